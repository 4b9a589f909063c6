// A chart image written by the chart's own save button (through its file
// dialog) into the gallery folder, loaded back and shown.
#include "chartdemo.h"
#include "gallery.h"

#include "wavelengthchart.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QTimer>

#include <memory>

namespace {

constexpr int kPollMs = 20;

QWidget *buildChartSave()
{
    const QString folder = QCoreApplication::arguments().value(1, QStringLiteral("gallery"));
    const QString file = QDir(folder).absoluteFilePath(QStringLiteral("chartsave-image.png"));
    QFile::remove(file);

    std::unique_ptr<WavelengthChart> chart(gallery::demoChart());
    chart->show();
    for (int i = 0; i < 5; ++i)
        QApplication::processEvents();

    // The save button opens a modal file dialog: answer it with the file.
    QTimer answer;
    answer.setInterval(kPollMs);
    QObject::connect(&answer, &QTimer::timeout, [&] {
        auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        answer.stop();
        dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"))->setText(file);
        static_cast<QDialog *>(dialog)->accept();
    });
    answer.start();
    chart->getSaveButton()->click();
    answer.stop();

    auto *image = new QLabel;
    image->setPixmap(QPixmap(file));
    return gallery::column(QStringLiteral("Chart saved through its save button"), {
        gallery::captioned(QDir(folder).relativeFilePath(file), image),
    });
}

} // namespace

GALLERY_PAGE("chartsave", buildChartSave)
