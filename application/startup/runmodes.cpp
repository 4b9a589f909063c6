#include "runmodes.h"

#include "applog.h"
#include "consoleattach.h"
#include "mainwindow.h"

#include <QApplication>
#include <QTimer>

namespace {
// The automatic run starts this long after the event loop.
constexpr int kWindowStartDelayMs = 100;
} // namespace

int startWindow(const tRunContext &context)
{
    detachFromConsole();
    MainWindow mainWindow(context.handler, context.uploadHandler, context.parser,
                          context.cliHandler);
    QTimer::singleShot(kWindowStartDelayMs, &mainWindow, &MainWindow::slotStartGUI);
    // The log's last save, while the window and its log pane still exist.
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, _AppLog::instance(),
                     &_AppLog::SaveLog);
    mainWindow.show();
    return mainWindow.programExitCode(QApplication::exec());
}
