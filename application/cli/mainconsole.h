#pragma once
// MainConsole: the console mode's runner. It writes the status and progress
// lines of the upload handler and of the unattended run to the standard
// output, starts the run from the event loop, prints the outcome, closes all
// ports and ends the process with the exit code.
//
// Status lines go out as "%1\r\n" (and to the application log), progress
// lines as "\r%1\r" so that they overwrite each other; on a terminal a
// progress line is cut to the terminal's width (ConsoleOutput). With quiet
// nothing is written at all. A port closed for an I/O error ("Closing
// communication on ...") is reported as a status line too, so that the
// cause stands before the modules' results.
//
// SIGINT, SIGTERM and SIGHUP end the run as a failure that keeps its log: a
// status line (also in the log) names the signal; the run stops at once,
// every port being asked to close, which ends its scans and transfers (a
// module cut off in its transfer is failed as one whose port was lost is);
// once the ports have closed the process ends with 128 + the signal's
// number, the application log saving itself on the way out. A second
// request (another signal, or the same one more than a moment later: a
// hang-up's SIGHUPs are one request) ends the process at once.
//
// Main thread only; a local object of main without a parent.

#include <QObject>
#include <QPointer>
#include <QString>

class CommandLineHandler;
class KSHandler;
class TerminationSignals;
class UploadHandler;

class MainConsole : public QObject
{
    Q_OBJECT

public:
    MainConsole(KSHandler *handler, UploadHandler *uploadHandler, CommandLineHandler *cliHandler,
                bool quiet, QObject *parent = nullptr);

    // The text of a process exit code ("Upload completed.", ...); empty for
    // a value that is not an exit code.
    static QString exitCodeText(int code);
    // The exit code of a run result: the run's internal results (no run
    // asked for, scan aborted without modules) become "No modules found.".
    static int exitCodeOf(int runResult);
    // Whether the final line is printed for a run result (not for the
    // internal results).
    static bool printsFinalText(int runResult);
    // Whether a line of the bus library's log is the notice of a port closed
    // for an I/O error ("Closing communication on %1 due to: %2").
    static bool isLostLinkLine(const QString &logLine);
    // The status line of a run a signal ended: "Run interrupted by SIGTERM.".
    static QString interruptionLine(int signalNumber);

public slots:
    // Runs the unattended run and ends the process; invoked once by main's
    // single shot inside the event loop.
    void slotStartConsole();

private slots:
    void slotOutputStatusMessage(QString message);
    void slotOutputProgressMessage(QString progressMessage);
    void slotBusLogMessage(QString logMessage);
    void slotTerminationSignal(int signalNumber);

private:
    // Closes every port and ends the process with code, or with the exit
    // code of the signal that interrupted the run.
    [[noreturn]] void finish(int code);

    KSHandler *handler = nullptr;
    QPointer<UploadHandler> uploadHandler;
    QPointer<CommandLineHandler> cliHandler;
    bool quiet = false;
    TerminationSignals *terminationSignals = nullptr;
    bool runGoing = false;     // inside cliHandler->run()
    bool finishing = false;    // closing the ports before the end
    int interruptSignal = 0;   // the signal that interrupted the run, 0 while none
};
