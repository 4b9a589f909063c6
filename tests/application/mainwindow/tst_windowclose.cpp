// ctest-label: acceptance
// The built program's automatic run in a real window (an X display of the
// test's own, Xvfb) and a user who tries to close it meanwhile: the title
// bar's close request (WM_DELETE_WINDOW) and Ctrl+Q, again and again from
// the window's appearance until the upgrade's end, at least once between
// the scan and the module's transfer. Every request is refused (the warning
// box each close request brings up is answered), the run goes on to its
// end: the count-down after a good upgrade, which ends the program with 0;
// after a failed one (200) the window stays open, and closing it then ends
// the program with the run's code, not with 0.

#include "flashtest.h"

#include "oldermodules.h"
#include "programenvironment.h"
#include "simbus.h"
#include "simserver.h"
#include "simtypes.h"

#include <QElapsedTimer>
#include <QProcess>

#include <memory>
#include <vector>

// Last: it brings Xlib's names.
#include "testdisplay.h"

using flashtest::XClient;

namespace {

constexpr int kRunTimeoutMs = 90000;   // scan, upgrade and the 10 s count-down
constexpr int kRequestIntervalMs = 40; // between two close attempts
constexpr int kPollMs = 5;
constexpr quint8 kModuleAddress = 2;
// The module's answers are slowed down so that its identification after
// the scan (which the run waits for before the transfer) takes a while.
constexpr int kReplyDelayMs = 6;
const char kMainTitle[] = "Flashwright - Version";
const char kCountDownTitle[] = "Flashwright - Auto Shutdown";
const char kWarningTitle[] = "Warning";
const char kPowerCycleTitle[] = "** Uploading error **";

struct tCloseRun
{
    const char *name = "";
    bool failMidway = false; // the module falls silent during its transfer
    int exitCode = 0;
    std::unique_ptr<SimServer> sim;
    std::unique_ptr<QTemporaryDir> home;
    std::unique_ptr<QProcess> process;
    std::unique_ptr<XClient> x;
    int requests = 0;         // close attempts (both kinds) during the run
    int betweenScanAndTransfer = 0;
    int warnings = 0;         // warning boxes answered
    bool closedDuringRun = false;
    bool countDownSeen = false;
    bool powerCycleSeen = false;
    bool finalCloseSent = false;
};

} // namespace

class TestWindowClose : public QObject
{
    Q_OBJECT

private:
    const QString program = QStringLiteral(FLASHWRIGHT_EXECUTABLE);
    flashtest::TestDisplay display;
    QByteArray displayName;

    bool start(tCloseRun &run)
    {
        tSimModuleConfig module = flashtest::olderModule(kModuleAddress, flashtest::kAvrType);
        module.replyDelayMs = kReplyDelayMs;
        run.sim.reset(new SimServer);
        run.sim->bus()->addModule(module);
        if (run.failMidway) {
            tSimFault fault;
            fault.kind = SimFaultSilentMidTransfer;
            fault.value = 3; // records accepted before it falls silent
            run.sim->bus()->addFault(kModuleAddress, fault);
        }
        if (!run.sim->startTcp())
            return false;
        run.home.reset(new QTemporaryDir);
        QProcessEnvironment env = flashtest::programEnvironment(run.home->path());
        // Only the module's address: the scan ends when it has answered.
        flashtest::writeScanSettings(run.home->path() + QStringLiteral("/config"), kModuleAddress,
                                     kModuleAddress);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(displayName));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        run.x.reset(new XClient(displayName));
        if (!run.x->isOpen())
            return false;
        run.process.reset(new QProcess);
        run.process->setProcessEnvironment(env);
        run.process->start(program, {QStringLiteral("-a"), QStringLiteral("-p"),
                                     QStringLiteral("tcp,127.0.0.1:%1").arg(run.sim->tcpPort())});
        return run.process->waitForStarted();
    }

    // One look at the run: answer the boxes, try to close while the run
    // goes on, close once it has ended with the window left open.
    void step(tCloseRun &run, QElapsedTimer &sinceRequest)
    {
        const qint64 pid = run.process->processId();
        XClient &x = *run.x;
        SimBus *bus = run.sim->bus();
        if (Window box = x.find(pid, kWarningTitle)) {
            ++run.warnings;
            x.requestClose(box); // Ok is the box's only button
            return;
        }
        if (Window box = x.find(pid, kPowerCycleTitle)) {
            run.powerCycleSeen = true;
            x.requestClose(box);
            return;
        }
        if (x.find(pid, kCountDownTitle)) {
            run.countDownSeen = true; // it ends the program by itself
            return;
        }
        const Window main = x.find(pid, kMainTitle);
        const bool transferOver = bus->completedTransfers(kModuleAddress) > 0 || run.powerCycleSeen;
        if (!main) {
            if (run.requests > 0 && !transferOver)
                run.closedDuringRun = true;
            return;
        }
        if (transferOver) {
            // After the failed run the window stays; now it may be closed.
            if (run.failMidway && run.powerCycleSeen && !run.finalCloseSent
                && sinceRequest.elapsed() > kRequestIntervalMs * 10) {
                run.finalCloseSent = true;
                x.pressCtrlQ(main);
            }
            return;
        }
        if (sinceRequest.elapsed() < kRequestIntervalMs)
            return;
        sinceRequest.restart();
        const bool scanned = bus->telegramCount(kModuleAddress, 0x61) > 0;
        if (scanned && bus->entryAttempts(kModuleAddress) == 0)
            ++run.betweenScanAndTransfer;
        if (run.requests % 2 == 0)
            x.requestClose(main);
        else
            x.pressCtrlQ(main);
        ++run.requests;
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(!display.name().isEmpty(), display.error().constData());
        displayName = display.name();
    }

    void closeRequestsDuringTheAutomaticRunAreRefused()
    {
        std::vector<tCloseRun> runs(2);
        runs[0].name = "upgrade";
        runs[0].exitCode = 0;
        runs[1].name = "failed-upgrade";
        runs[1].failMidway = true;
        runs[1].exitCode = 200;
        for (tCloseRun &run : runs)
            QVERIFY2(start(run), run.name);

        std::vector<QElapsedTimer> sinceRequest(runs.size());
        for (QElapsedTimer &timer : sinceRequest)
            timer.start();
        QElapsedTimer timer;
        timer.start();
        auto running = [&runs]() {
            for (const tCloseRun &run : runs) {
                if (run.process->state() != QProcess::NotRunning)
                    return true;
            }
            return false;
        };
        while (running() && timer.elapsed() < kRunTimeoutMs) {
            for (size_t i = 0; i < runs.size(); ++i) {
                if (runs[i].process->state() == QProcess::Running)
                    step(runs[i], sinceRequest[i]);
            }
            QTest::qWait(kPollMs);
        }

        for (tCloseRun &run : runs) {
            const QByteArray err = run.process->readAllStandardError();
            QVERIFY2(run.process->state() == QProcess::NotRunning,
                     (QByteArray(run.name) + ": still running\n" + err).constData());
            QVERIFY2(!run.closedDuringRun,
                     (QByteArray(run.name) + ": the window closed during the run\n" + err).constData());
            QVERIFY2(run.betweenScanAndTransfer > 0,
                     (QByteArray(run.name) + ": no request between scan and transfer").constData());
            // The close requests were answered with the warning (not each:
            // while a warning is shown, the window ignores the next one).
            QVERIFY2(run.warnings > 0, run.name);
            QCOMPARE(run.process->exitStatus(), QProcess::NormalExit);
            QVERIFY2(run.process->exitCode() == run.exitCode,
                     (QByteArray(run.name) + ": exit code "
                      + QByteArray::number(run.process->exitCode()) + "\n" + err)
                         .constData());
        }
        QVERIFY(runs[0].countDownSeen);
        QCOMPARE(runs[0].sim->bus()->completedTransfers(kModuleAddress), 1);
        QVERIFY(runs[1].powerCycleSeen);
        QVERIFY(!runs[1].countDownSeen);
        QVERIFY(runs[1].finalCloseSent);
    }
};

FLASH_TEST_MAIN(TestWindowClose)
#include "tst_windowclose.moc"
