#pragma once
// CommandLineHandler: the unattended run that the command line asks for.
//
// run() first retries, port by port, the modules whose last upgrade failed;
// then, when an automatic upgrade or the console mode was asked for, it opens
// the ports (all known ports, or the one named), waits for the bus scan,
// checks that every module found is ready, applies a forced firmware choice
// and upgrades all modules. Its result becomes the console's exit code
// (MainConsole) or decides the window's automatic shutdown.
//
// The waits are busy loops: each pass processes all pending events once and
// checks an elapsed timer, so the queued notifications of the port threads
// and the window stay alive meanwhile.
//
// Main thread only.

#include "eventpause.h"
#include "uploadhandler.h"

#include <QElapsedTimer>
#include <QMap>
#include <QObject>
#include <QString>
#include <QTimer>

class CommandLineParser;
class KSHandler;

class CommandLineHandler : public QObject
{
    Q_OBJECT

public:
    // Results of run besides the upgrade's own (0, 1, 101, 200).
    static constexpr int kResultNoModules = 100;       // no module found
    static constexpr int kResultNotReady = 108;        // modules stayed not ready
    static constexpr int kResultPortOpenFailed = 255;  // no port opened, or the scan never ended
    static constexpr int kResultNotRequested = 256;    // no automatic run asked for: nothing opened
    static constexpr int kResultScanAborted = 257;     // as 100, after an aborted scan
    static constexpr int kResultInterrupted = 258;     // the run was told to stop (abort)

    // Waits of the run.
    static constexpr int kPortOpenWaitMs = 5000;       // for a scan to start
    static constexpr int kBusScanWaitMs = 150000;      // for all scans to end
    static constexpr int kDevicesReadyWaitMs = 10000;  // for every module to be ready
    // While an abort waits for the run to return, every port is asked to
    // close this often: one whose opening was under way opens after the
    // first request, and is closed at the next.
    static constexpr int kAbortCloseIntervalMs = 50;
    // Longest sleep of a waiting step before it looks again; what the step
    // waits for (a scan starting or ending, a port failing, an abort) wakes
    // it earlier.
    static constexpr int kLookIntervalMs = 50;

    // Steps of run (there is no step 2).
    enum eRunStates : int {
        RunStateStart = 0,
        RunStateWaitPorts = 1,
        RunStateWaitScan = 3,
        RunStateReadyCheck = 4,
        RunStateUpgrade = 5,
    };

    CommandLineHandler(KSHandler *handler, UploadHandler *uploadHandler, CommandLineParser *parser,
                       QObject *parent = nullptr);

    // Carries out the run; 0, 1, 100, 101, 108, 200, 255, 256, 257, or 258
    // after an abort. Called once, from the event loop.
    int run();

    // Stops the run under way as soon as it can, for the console's end on a
    // signal: every port is asked to close, which ends the scans and the
    // transfers (a module cut off in its transfer is failed and listed as
    // one whose port was lost is) and makes the recovery and the upgrade
    // return; run then returns kResultInterrupted. Returns at once; called
    // from within the run's event processing.
    void abort();

signals:
    void sigStatusMessage(QString message);
    void sigBusScanMessage(QString message);

private slots:
    void slotControllerOpenFail(QString pipename, QString errMsg);
    void slotBusScanningStarted();
    void slotControllerBusScanProgress(QString pipename, uchar curDevId, uchar maxDevId);
    void slotControllerBusScanEnded(QString pipename, bool aborted);
    void slotBusScanningCompleted(bool aborted);

private:
    // Waits until every module of every port is in a mode that lets the
    // upgrade begin, while their buses still move on and up to
    // kDevicesReadyWaitMs once nothing does, within the bound the buses give
    // (DiscoveryWatch); sleeps between its looks. Reports the modules that
    // are not ready.
    bool checkDevicesReady();
    // The forced module and version of the parser, before the upgrade; 101
    // when the forced module has no firmware in the package, else 0.
    int applyForcedChoice();
    // The number of modules of all controllers.
    int moduleCount() const;
    // The steps of run.
    int runSteps(UploadHandler::RunHold &hold);
    void closeAllPorts();
    // Handles events until wake() or until ms have passed: a wait sleeps
    // between its looks instead of spinning.
    void pause(int ms);
    // Ends the pause in progress, so that its step looks at once.
    void wake();

    KSHandler *handler = nullptr;
    UploadHandler *uploadHandler = nullptr;
    CommandLineParser *parser = nullptr;
    int state = RunStateStart;
    QElapsedTimer stepTimer;
    bool scanning = false;
    bool scanAborted = false;
    QMap<QString, quint8> currentAddresses;
    QMap<QString, quint8> lastAddresses;
    bool abortRequested = false;
    QTimer abortCloseTimer; // repeats the close requests of an abort
    EventPause waitPause; // the waits' sleep between their looks
};
