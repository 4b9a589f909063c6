// The gallery's page registry, layout helpers and main: builds each page
// with the widget library's style sheet, shows it offscreen and saves
// <output folder>/<page>.png. A page that cannot be drawn (an empty or
// single-coloured picture, a failed write) makes the program fail.
#include "gallery.h"

#include "ctrllibresources.h"

#include <QApplication>
#include <QDir>
#include <QEvent>
#include <QHoverEvent>
#include <QMouseEvent>
#include <QTimer>
#include <QFile>
#include <QFontDatabase>
#include <QFrame>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QTemporaryDir>
#include <QTextStream>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>
#include <memory>

namespace gallery {

namespace {

QList<Page> &registry()
{
    static QList<Page> list;
    return list;
}

bool isBlank(const QImage &image)
{
    if (image.isNull() || image.width() < 2 || image.height() < 2)
        return true;
    const QRgb first = image.pixel(0, 0);
    for (int y = 0; y < image.height(); y += 2) {
        for (int x = 0; x < image.width(); x += 2) {
            if (image.pixel(x, y) != first)
                return false;
        }
    }
    return true;
}

} // namespace

bool registerPage(const QString &name, PageBuilder build)
{
    registry().append(Page{name, std::move(build)});
    return true;
}

QList<Page> pages()
{
    QList<Page> list = registry();
    std::sort(list.begin(), list.end(),
              [](const Page &a, const Page &b) { return a.name < b.name; });
    return list;
}

QWidget *captioned(const QString &caption, QWidget *widget)
{
    auto *box = new QWidget;
    auto *layout = new QVBoxLayout(box);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->setSpacing(2);
    layout->addWidget(widget, 0, Qt::AlignLeft);
    auto *label = new QLabel(caption);
    label->setStyleSheet(QStringLiteral("color: #707070; font-size: 9pt;"));
    layout->addWidget(label, 0, Qt::AlignLeft);
    return box;
}

QWidget *row(const QString &caption, const QList<QWidget *> &widgets)
{
    auto *box = new QWidget;
    auto *layout = new QHBoxLayout(box);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->setSpacing(12);
    auto *label = new QLabel(caption);
    label->setMinimumWidth(110);
    label->setStyleSheet(QStringLiteral("color: #404040; font-size: 9pt;"));
    layout->addWidget(label);
    for (QWidget *widget : widgets)
        layout->addWidget(widget);
    layout->addStretch(1);
    return box;
}

QWidget *column(const QString &title, const QList<QWidget *> &rows)
{
    auto *box = new QFrame;
    auto *layout = new QVBoxLayout(box);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->setSpacing(6);
    auto *label = new QLabel(title);
    label->setStyleSheet(QStringLiteral("font-weight: bold; font-size: 11pt;"));
    layout->addWidget(label);
    for (QWidget *widget : rows)
        layout->addWidget(widget);
    layout->addStretch(1);
    return box;
}

namespace {

// Keeps a widget "under the mouse". Showing a window sends enter and leave
// events by the real cursor position, which would clear the flag again, and
// a push button styled by a sheet shows hover only after a mouse move of
// its own: hover and move events are sent once the widget is shown.
class HoverKeeper : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        auto *widget = static_cast<QWidget *>(watched);
        switch (event->type()) {
        case QEvent::Leave:
        case QEvent::HoverLeave:
            widget->setAttribute(Qt::WA_UnderMouse, true);
            return true;
        case QEvent::Show:
            widget->setAttribute(Qt::WA_UnderMouse, true);
            QTimer::singleShot(0, widget, [widget] {
                const QPointF centre = QRectF(widget->rect()).center();
                QHoverEvent enter(QEvent::HoverEnter, centre, QPointF(-1, -1));
                QCoreApplication::sendEvent(widget, &enter);
                QHoverEvent move(QEvent::HoverMove, centre, centre);
                QCoreApplication::sendEvent(widget, &move);
                QMouseEvent mouse(QEvent::MouseMove, centre, Qt::NoButton, Qt::NoButton, Qt::NoModifier);
                QCoreApplication::sendEvent(widget, &mouse);
                widget->update();
            });
            break;
        default:
            break;
        }
        return false;
    }
};

} // namespace

void forceHover(QWidget *widget)
{
    widget->setAttribute(Qt::WA_UnderMouse, true);
    widget->installEventFilter(new HoverKeeper(widget));
    widget->update();
}

} // namespace gallery

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Without a runtime folder (as under ctest or in CI) Qt makes one of its
    // own in the system's temporary folder and leaves it there; this one,
    // owner-only as Qt wants it, goes at exit, after the application.
    if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) {
        static QTemporaryDir runtime(QDir::tempPath() + QStringLiteral("/flash-gallery-XXXXXX"));
        if (runtime.isValid())
            qputenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit());
    }
    QApplication app(argc, argv);
    ctrlLibInitResources();

    const QStringList args = app.arguments();
    const QString outDir = args.size() > 1 ? args.at(1) : QStringLiteral("gallery");
    if (!QDir().mkpath(outDir)) {
        std::fprintf(stderr, "gallery: cannot create the folder %s\n", qPrintable(outDir));
        return 1;
    }

    QFile sheet(QStringLiteral(":/CtrlLib/css/stylesheet.qss"));
    if (!sheet.open(QIODevice::ReadOnly | QIODevice::Text)) {
        std::fprintf(stderr, "gallery: the library's style sheet is missing\n");
        return 1;
    }
    app.setStyleSheet(QString::fromUtf8(sheet.readAll()));
    // The sheet names the library's own faces; an application loads them.
    const QStringList fonts = QDir(QStringLiteral(":/CtrlLib/fonts/fonts")).entryList(QDir::Files);
    for (const QString &font : fonts)
        QFontDatabase::addApplicationFont(QStringLiteral(":/CtrlLib/fonts/fonts/") + font);

    int failures = 0;
    const QList<gallery::Page> list = gallery::pages();
    for (const gallery::Page &page : list) {
        std::unique_ptr<QWidget> widget(page.build());
        if (!widget) {
            std::fprintf(stderr, "gallery: page %s built nothing\n", qPrintable(page.name));
            ++failures;
            continue;
        }
        widget->setWindowTitle(page.name);
        widget->setAutoFillBackground(true);
        widget->adjustSize();
        widget->show();
        // Let layouts settle, timers start and the first paints happen.
        for (int i = 0; i < 5; ++i)
            QApplication::processEvents();
        const QImage image = widget->grab().toImage();
        const QString file = QDir(outDir).filePath(page.name + QStringLiteral(".png"));
        if (gallery::isBlank(image)) {
            std::fprintf(stderr, "gallery: page %s drew nothing\n", qPrintable(page.name));
            ++failures;
        } else if (!image.save(file)) {
            std::fprintf(stderr, "gallery: cannot write %s\n", qPrintable(file));
            ++failures;
        } else {
            std::printf("gallery: %s (%dx%d)\n", qPrintable(file), image.width(), image.height());
        }
    }
    std::printf("gallery: %d pages, %d failed\n", int(list.size()), failures);
    return failures == 0 ? 0 : 1;
}
