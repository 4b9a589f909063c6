// ctest-label: acceptance
// Closing the window ends the program. The built program in a real window
// (an X display of the test's own, Xvfb) connects to a stored port of a
// simulated bus through its automatic run; the count-down after the run is
// cancelled, so the window stays open with its port open, idle; then the
// window is closed: by the title bar's close, by SIGTERM, by SIGHUP, also
// after the bus's peer has gone, and by SIGTERM while the count-down runs.
// Each time the program ends within a few seconds with the run's exit code,
// its log saved, and a console run on the same bus right after gets the
// bus. Where no X server can be started, the signal rows run offscreen
// (their signal comes during the count-down there).

#include "flashtest.h"

#include "consolerun.h"
#include "oldermodules.h"
#include "programenvironment.h"
#include "simbus.h"
#include "simserver.h"
#include "simtypes.h"

#include <QElapsedTimer>
#include <QProcess>

#include <csignal>
#include <memory>
#include <vector>

// Last: it brings Xlib's names.
#include "testdisplay.h"

namespace {

constexpr int kRunTimeoutMs = 90000;  // scan, upgrade, the close
// From the close request to the end of the program: a close that ends
// takes well under a second; the count-down alone would take 10 s.
constexpr qint64 kEndsWithinMs = 8000;
// The window stays open this long after the count-down was cancelled
// before it is closed (the upload handler's look at the modules after the
// cancel is over by then).
constexpr qint64 kIdleMs = 700;
// After the peer has gone, the program has noticed within this time.
constexpr qint64 kPeerGoneMs = 1500;
// Offscreen, the signal comes this long after the transfer ended: the
// count-down has begun by then.
constexpr qint64 kCountDownBegunMs = 2500;
constexpr int kPollMs = 5;
constexpr int kConsoleRunMs = 60000;
constexpr quint8 kModuleAddress = 2;
constexpr int kReplyTimeoutMs = 250;
const QString kPortName = QStringLiteral("Bench");
const char kMainTitle[] = "Flashwright - Version";
const char kCountDownTitle[] = "Flashwright - Auto Shutdown";

enum eCloseBy { CloseByTitleBar, CloseBySignal };

enum eStage {
    StageRunning,     // the automatic run: connect, scan, upgrade
    StageCountDown,   // the count-down is shown, left to run (signal rows)
    StageCancelled,   // the count-down was cancelled: the window idles
    StagePeerGone,    // the simulator stopped
    StageRequested,   // the close request was made
};

struct tQuitRow
{
    const char *name;
    eCloseBy by;
    int signalNumber;  // for CloseBySignal
    bool older;        // an older module (upgraded) or a current one (skipped)
    bool peerGone;     // the simulator stops before the close
    bool duringCountDown; // the request comes while the count-down runs
    int exitCode;
};

const tQuitRow kRows[] = {
    {"title-bar close after an upgrade", CloseByTitleBar, 0, true, false, false, 0},
    {"SIGTERM after an upgrade", CloseBySignal, SIGTERM, true, false, false, 0},
    {"SIGHUP with the module current", CloseBySignal, SIGHUP, false, false, false, 1},
    {"title-bar close after the peer has gone", CloseByTitleBar, 0, true, true, false, 0},
    {"SIGTERM during the count-down", CloseBySignal, SIGTERM, true, false, true, 0},
};

struct tQuitRun
{
    const tQuitRow *row = nullptr;
    std::unique_ptr<SimServer> sim;
    std::unique_ptr<QTemporaryDir> home;
    std::unique_ptr<flashtest::ConsoleRun> window;
    std::unique_ptr<flashtest::XClient> x;
    eStage stage = StageRunning;
    QElapsedTimer sinceStage;
    qint64 endedAfterMs = -1; // from the close request
};

} // namespace

class TestWindowQuit : public QObject
{
    Q_OBJECT

private:
    flashtest::TestDisplay display;

    bool onX() const { return !display.name().isEmpty(); }

    bool start(tQuitRun &run)
    {
        tSimModuleConfig module = flashtest::olderModule(kModuleAddress, flashtest::kAvrType);
        if (!run.row->older) {
            // The package's own versions: nothing to upgrade.
            module.appVersion = QStringLiteral("3.12-152");
            module.bootVersion = QStringLiteral("1.05-12");
        }
        run.sim.reset(new SimServer);
        run.sim->bus()->addModule(module);
        if (!run.sim->startTcp())
            return false;
        run.home.reset(new QTemporaryDir);
        run.window.reset(new flashtest::ConsoleRun(run.home->path()));
        run.window->storeTcpPort(kPortName, run.sim->tcpPort(), kReplyTimeoutMs, kModuleAddress,
                                 kModuleAddress);
        if (onX()) {
            QProcessEnvironment env = flashtest::programEnvironment(run.home->path());
            env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
            env.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(display.name()));
            env.remove(QStringLiteral("WAYLAND_DISPLAY"));
            run.window->process.setProcessEnvironment(env);
            run.x.reset(new flashtest::XClient(display.name()));
            if (!run.x->isOpen())
                return false;
        }
        run.window->start({QStringLiteral("-a"), QStringLiteral("-p"), kPortName});
        run.sinceStage.start();
        return run.window->process.waitForStarted();
    }

    void enter(tQuitRun &run, eStage stage)
    {
        run.stage = stage;
        run.sinceStage.restart();
    }

    void requestClose(tQuitRun &run, Window main)
    {
        if (run.row->by == CloseByTitleBar)
            run.x->requestClose(main);
        else
            run.window->signal(run.row->signalNumber);
        enter(run, StageRequested);
    }

    // One look at a run: act at its next moment.
    void step(tQuitRun &run)
    {
        const qint64 pid = run.window->pid();
        switch (run.stage) {
        case StageRunning:
            if (!onX()) {
                // Offscreen: the count-down is not seen; it has begun a
                // while after the module's transfer.
                if (run.sim->bus()->completedTransfers(kModuleAddress) > 0)
                    enter(run, StageCountDown);
                return;
            }
            if (const Window box = run.x->find(pid, kCountDownTitle)) {
                if (run.row->duringCountDown) {
                    enter(run, StageCountDown);
                } else {
                    run.x->requestClose(box); // the count-down's Cancel
                    enter(run, StageCancelled);
                }
            }
            return;
        case StageCountDown:
            if (onX() || run.sinceStage.elapsed() >= kCountDownBegunMs)
                requestClose(run, 0);
            return;
        case StageCancelled: {
            if (run.sinceStage.elapsed() < kIdleMs || run.x->find(pid, kCountDownTitle))
                return;
            const Window main = run.x->find(pid, kMainTitle);
            if (!main)
                return;
            if (run.row->peerGone) {
                run.sim->stop();
                enter(run, StagePeerGone);
                return;
            }
            requestClose(run, main);
            return;
        }
        case StagePeerGone:
            if (run.sinceStage.elapsed() >= kPeerGoneMs) {
                if (const Window main = run.x->find(pid, kMainTitle))
                    requestClose(run, main);
            }
            return;
        case StageRequested:
            // A program that did not end by then never does.
            if (run.sinceStage.elapsed() > kEndsWithinMs)
                run.window->process.kill();
            return;
        }
    }

private slots:
    void initTestCase() { flashtest::defaultTerminationSignals(); }

    void closingTheWindowEndsTheProgramAndFreesTheBus()
    {
        if (!onX())
            qWarning("no X server (%s): the signal rows run offscreen", display.error().constData());
        std::vector<tQuitRun> runs;
        for (const tQuitRow &row : kRows) {
            if (!onX() && (row.by == CloseByTitleBar || !row.older))
                continue;
            tQuitRun run;
            run.row = &row;
            runs.push_back(std::move(run));
        }
        for (tQuitRun &run : runs)
            QVERIFY2(start(run), run.row->name);

        QElapsedTimer timer;
        timer.start();
        // A run is over once its end after the request is taken down.
        auto over = [](tQuitRun &run) {
            if (run.window->process.state() == QProcess::Running)
                return false;
            if (run.stage == StageRequested && run.endedAfterMs < 0)
                run.endedAfterMs = run.sinceStage.elapsed();
            return true;
        };
        for (;;) {
            bool anyRunning = false;
            for (tQuitRun &run : runs) {
                if (!over(run)) {
                    anyRunning = true;
                    step(run);
                }
            }
            if (!anyRunning || timer.elapsed() >= kRunTimeoutMs)
                break;
            QTest::qWait(kPollMs);
        }

        for (tQuitRun &run : runs) {
            const QByteArray name(run.row->name);
            run.window->finished();
            const QByteArray context = name + "\n" + run.window->contextWithLog();
            if (run.window->process.state() != QProcess::NotRunning) {
                run.window->process.kill();
                run.window->process.waitForFinished();
            }
            QVERIFY2(run.stage == StageRequested, ("never closed: " + context).constData());
            QVERIFY2(run.endedAfterMs >= 0 && run.endedAfterMs < kEndsWithinMs,
                     (QByteArray::number(run.endedAfterMs) + " ms after the request: " + context)
                         .constData());
            QVERIFY2(run.window->endedWith(run.row->exitCode), context.constData());
            QVERIFY2(run.window->logFile().contains("***** Application shutdown *****"),
                     context.constData());
            QVERIFY2(!run.window->err.contains("QEventLoop")
                         && !run.window->err.contains("startTimer"),
                     context.constData());
            if (run.row->older)
                QCOMPARE(run.sim->bus()->completedTransfers(kModuleAddress), 1);
            if (run.row->peerGone)
                continue;

            // The bus is free: a console run on it right after gets it.
            flashtest::ConsoleRun console(run.home->path());
            console.start(flashtest::ConsoleRun::upgradeArguments(
                QStringLiteral("tcp,127.0.0.1:%1").arg(run.sim->tcpPort())));
            QVERIFY(console.process.waitForFinished(kConsoleRunMs));
            console.finished();
            QVERIFY2(console.endedWith(1) && !console.err.contains("in use"),
                     (name + ": the console run after it\n" + console.context()).constData());
        }
    }
};

FLASH_TEST_MAIN(TestWindowQuit)
#include "tst_windowquit.moc"
