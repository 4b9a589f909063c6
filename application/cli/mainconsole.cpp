#include "mainconsole.h"

#include "applog.h"
#include "commandlinehandler.h"
#include "consoleoutput.h"
#include "exitcodes.h"
#include "kscontroller.h"
#include "kshandler.h"
#include "terminationsignals.h"
#include "uploadhandler.h"

#include <QStringList>

#include <cstdlib>

MainConsole::MainConsole(KSHandler *handler, UploadHandler *uploadHandler,
                         CommandLineHandler *cliHandler, bool quiet, QObject *parent)
    : QObject(parent), handler(handler), uploadHandler(uploadHandler), cliHandler(cliHandler),
      quiet(quiet)
{
    _AppLog *appLog = _AppLog::instance();
    // Status lines reach the console and the application log, progress
    // lines only the console.
    if (uploadHandler) {
        connect(uploadHandler, &UploadHandler::sigStatusMessage, this,
                &MainConsole::slotOutputStatusMessage);
        connect(uploadHandler, &UploadHandler::sigStatusMessage, appLog, &_AppLog::WriteLogLine);
        connect(uploadHandler, &UploadHandler::sigProgressMessage, this,
                &MainConsole::slotOutputProgressMessage);
    }
    if (cliHandler) {
        connect(cliHandler, &CommandLineHandler::sigStatusMessage, this,
                &MainConsole::slotOutputStatusMessage);
        connect(cliHandler, &CommandLineHandler::sigStatusMessage, appLog, &_AppLog::WriteLogLine);
        connect(cliHandler, &CommandLineHandler::sigBusScanMessage, this,
                &MainConsole::slotOutputProgressMessage);
    }
    // The bus library's own lines (a port closed on an I/O error, a skipped
    // announced serial line) reach the application log as in the window.
    if (handler) {
        connect(handler, &KSHandler::sigWriteLogMessage, appLog, &_AppLog::WriteLogLine);
        connect(handler, &KSHandler::sigWriteLogMessage, this, &MainConsole::slotBusLogMessage);
    }

    TerminationSignals::install(TerminationSignals::SecondSignalEndsProcess);
    terminationSignals = new TerminationSignals(this);
    connect(terminationSignals, &TerminationSignals::sigReceived, this,
            &MainConsole::slotTerminationSignal);
}

QString MainConsole::exitCodeText(int code)
{
    switch (code) {
    case ExitUploadCompleted:
        return tr("Upload completed.");
    case ExitUploadSkipped:
        return tr("Upload skipped.");
    case ExitNoModulesFound:
        return tr("No modules found.");
    case ExitNoCompatibleModules:
        return tr("No compatible modules found.");
    case ExitFirmwareNotCompatible:
        return tr("Firmware file not compatible.");
    case ExitFirmwareNotOpened:
        return tr("Unable to open firmware file.");
    case ExitVersionNotFound:
        return tr("Firmware version not found.");
    case ExitPortNotFound:
        return tr("Port not found.");
    case ExitParameterError:
        return tr("Parameter error.");
    case ExitNotAllReady:
        return tr("Not all modules in ready state.");
    case ExitUploadFailed:
        return tr("Upload failed. Please cycle power and try again.");
    case ExitPortOpenFailed:
        return tr("Port open failed.");
    default:
        return QString();
    }
}

int MainConsole::exitCodeOf(int runResult)
{
    if (runResult == CommandLineHandler::kResultNotRequested
        || runResult == CommandLineHandler::kResultScanAborted)
        return ExitNoModulesFound;
    return runResult;
}

bool MainConsole::printsFinalText(int runResult)
{
    switch (runResult) {
    case ExitUploadCompleted:
    case ExitUploadSkipped:
    case ExitNoModulesFound:
    case ExitNoCompatibleModules:
    case ExitNotAllReady:
    case ExitUploadFailed:
    case ExitPortOpenFailed:
        return true;
    default:
        return false;
    }
}

bool MainConsole::isLostLinkLine(const QString &logLine)
{
    const QString format = KSController::tr("Closing communication on %1 due to: %2");
    const int portAt = format.indexOf(QLatin1String("%1"));
    const int reasonAt = format.indexOf(QLatin1String("%2"));
    if (portAt < 0 || reasonAt < portAt)
        return false;
    const QString front = format.left(portAt);
    const QString middle = format.mid(portAt + 2, reasonAt - portAt - 2);
    return logLine.startsWith(front) && logLine.indexOf(middle, front.size() + 1) > 0;
}

QString MainConsole::interruptionLine(int signalNumber)
{
    return tr("Run interrupted by %1.").arg(TerminationSignals::signalName(signalNumber));
}

void MainConsole::slotStartConsole()
{
    runGoing = true;
    const int result = cliHandler ? cliHandler->run() : CommandLineHandler::kResultNotRequested;
    runGoing = false;
    // An interrupted run has no final text: the signal's line stands for it.
    if (interruptSignal == 0 && printsFinalText(result))
        slotOutputStatusMessage(exitCodeText(result));
    finish(exitCodeOf(result));
}

void MainConsole::finish(int code)
{
    finishing = true;
    // Every outcome closes the ports and waits for their threads first.
    if (handler)
        handler->ControllerCloseAll(QStringList());
    // A signal that came meanwhile decides the code as well.
    if (interruptSignal != 0)
        code = TerminationSignals::exitCodeOf(interruptSignal);
    // The log's last save, while its failure can still be told.
    _AppLog::instance()->SaveLog();
    // The event loop does not return to main: exit handlers and static
    // destructors run.
    std::exit(code);
}

void MainConsole::slotTerminationSignal(int signalNumber)
{
    // A second signal ended the process in the handler already.
    if (interruptSignal != 0)
        return;
    interruptSignal = signalNumber;
    const QString line = interruptionLine(signalNumber);
    slotOutputStatusMessage(line);
    _AppLog::instance()->WriteLogLine(line);
    if (runGoing) {
        // The run returns as soon as its ports are closed; slotStartConsole
        // then ends the process.
        if (cliHandler)
            cliHandler->abort();
        return;
    }
    // Before the run (or while the ports close after it) nothing is under
    // way that needs to end first.
    if (!finishing)
        finish(TerminationSignals::exitCodeOf(signalNumber));
}

void MainConsole::slotBusLogMessage(QString logMessage)
{
    // The log file holds it already; the console shows the cause of the
    // modules' failures that follow.
    if (isLostLinkLine(logMessage))
        slotOutputStatusMessage(logMessage);
}

void MainConsole::slotOutputStatusMessage(QString message)
{
    if (!quiet)
        ConsoleOutput::writeOut(QStringLiteral("%1\r\n").arg(message));
}

void MainConsole::slotOutputProgressMessage(QString progressMessage)
{
    if (!quiet)
        ConsoleOutput::writeProgress(progressMessage);
}
