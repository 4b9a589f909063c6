#include "runmodes.h"

#include "applog.h"
#include "consoleattach.h"
#include "consoleoutput.h"
#include "mainconsole.h"
#include "mainwindow.h"
#include "terminationsignals.h"

#include <QApplication>
#include <QTimer>

namespace {
// The automatic run starts this long after the event loop.
constexpr int kWindowStartDelayMs = 100;
} // namespace

int endInterruptedStart(int signalNumber, bool quiet)
{
    const QString line = MainConsole::interruptionLine(signalNumber);
    if (!quiet)
        ConsoleOutput::writeOut(line + QStringLiteral("\r\n"));
    // No event loop ran: the log takes this line and "Application params:
    // ..." in their order when it saves itself at process exit.
    _AppLog::instance()->WriteLogLine(line);
    return TerminationSignals::exitCodeOf(signalNumber);
}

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
