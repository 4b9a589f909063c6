// Saving a wavelength chart as an image file.
#include "wavelengthchart.h"

#include "vltrchart.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPixmap>

namespace {

constexpr int kImageQuality = 100;

// The image format for a file name, from its ending in any letter case;
// PNG for every other name.
const char *imageFormat(const QString &fileName)
{
    if (fileName.endsWith(QLatin1String(".jpg"), Qt::CaseInsensitive)
        || fileName.endsWith(QLatin1String(".jpeg"), Qt::CaseInsensitive))
        return "JPG";
    if (fileName.endsWith(QLatin1String(".bmp"), Qt::CaseInsensitive))
        return "BMP";
    return "PNG";
}

} // namespace

void WavelengthChart::priSaveChartClicked(bool checked)
{
    Q_UNUSED(checked)
    // The picture shows the chart as it was when the button was pressed.
    const QPixmap image = grab(chart->boundingRect().toRect());

    const QString fileName = QFileDialog::getSaveFileName(
        this, tr("Save chart as image file"), chartSaveFolder,
        tr("Image files (*.png *.jpg *.jpeg *.bmp)"), nullptr,
        QFileDialog::DontUseNativeDialog);
    if (fileName.isEmpty())
        return;

    const QFileInfo info(fileName);
    chartSaveFolder = info.absolutePath();
    emit sigChartSaveFoldernameChanged(chartSaveFolder);

    QDir folder(info.path());
    if (!folder.exists()) {
        const QMessageBox::StandardButton answer = QMessageBox::warning(
            this, tr("Warning"),
            tr("The directory \"%1\" does not exist.\nShould we create it?").arg(folder.absolutePath()),
            QMessageBox::Ok | QMessageBox::Cancel);
        if (answer != QMessageBox::Ok)
            return;
        folder.mkpath(QStringLiteral("."));
    }

    if (!image.save(fileName, imageFormat(fileName), kImageQuality))
        QMessageBox::critical(this, tr("Warning"), tr("Saving chart as image, failed!"),
                              QMessageBox::Ok);
}
