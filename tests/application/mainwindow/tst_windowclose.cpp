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
#include <QStandardPaths>

#include <memory>
#include <vector>

// Xlib comes last: its macros (None, Bool, KeyPress, ...) clash with Qt's names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

namespace {

constexpr int kDisplayStartMs = 10000;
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

// A client connection to the test's display: finds the program's top-level
// windows and sends them what a window manager and a keyboard would.
class XClient
{
public:
    explicit XClient(const QByteArray &name) : display(XOpenDisplay(name.constData()))
    {
        // A window may go between listing it and asking for its properties:
        // that request then fails, which Xlib's default handler ends the
        // process for.
        XSetErrorHandler([](Display *, XErrorEvent *) { return 0; });
    }
    ~XClient()
    {
        if (display)
            XCloseDisplay(display);
    }
    XClient(const XClient &) = delete;
    XClient &operator=(const XClient &) = delete;

    bool isOpen() const { return display != nullptr; }

    // The viewable top-level window of the process whose title starts with
    // title; 0 when there is none.
    Window find(qint64 pid, const char *title)
    {
        Window rootReturn = 0;
        Window parentReturn = 0;
        Window *children = nullptr;
        unsigned int count = 0;
        Window found = 0;
        if (!XQueryTree(display, DefaultRootWindow(display), &rootReturn, &parentReturn, &children,
                        &count))
            return 0;
        for (unsigned int i = 0; i < count && !found; ++i) {
            if (windowPid(children[i]) == pid && isViewable(children[i])
                && windowTitle(children[i]).startsWith(QString::fromUtf8(title)))
                found = children[i];
        }
        if (children)
            XFree(children);
        return found;
    }

    bool isViewable(Window window)
    {
        XWindowAttributes attributes;
        return XGetWindowAttributes(display, window, &attributes)
               && attributes.map_state == IsViewable;
    }

    // What the title bar's close button asks for.
    void requestClose(Window window)
    {
        XEvent event = {};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] = long(XInternAtom(display, "WM_DELETE_WINDOW", False));
        event.xclient.data.l[1] = CurrentTime;
        XSendEvent(display, window, False, NoEventMask, &event);
        XFlush(display);
    }

    // Ctrl+Q typed into the window, which gets the keyboard first (as after
    // a click into it).
    void pressCtrlQ(Window window)
    {
        XSetInputFocus(display, window, RevertToParent, CurrentTime);
        XEvent event = {};
        event.xkey.display = display;
        event.xkey.window = window;
        event.xkey.root = DefaultRootWindow(display);
        event.xkey.time = CurrentTime;
        event.xkey.x = 1;
        event.xkey.y = 1;
        event.xkey.same_screen = True;
        event.xkey.keycode = XKeysymToKeycode(display, XK_q);
        event.xkey.state = ControlMask;
        event.xkey.type = KeyPress;
        XSendEvent(display, window, True, KeyPressMask, &event);
        event.xkey.type = KeyRelease;
        XSendEvent(display, window, True, KeyReleaseMask, &event);
        XFlush(display);
    }

private:
    qint64 windowPid(Window window)
    {
        Atom type = 0;
        int format = 0;
        unsigned long items = 0;
        unsigned long after = 0;
        unsigned char *data = nullptr;
        qint64 pid = -1;
        if (XGetWindowProperty(display, window, XInternAtom(display, "_NET_WM_PID", False), 0, 1,
                               False, XA_CARDINAL, &type, &format, &items, &after, &data)
                == Success
            && data && items == 1 && format == 32)
            pid = qint64(*reinterpret_cast<unsigned long *>(data));
        if (data)
            XFree(data);
        return pid;
    }

    QString windowTitle(Window window)
    {
        XTextProperty property = {};
        QString title;
        if (XGetTextProperty(display, window, &property,
                             XInternAtom(display, "_NET_WM_NAME", False))
            && property.value)
            title = QString::fromUtf8(reinterpret_cast<const char *>(property.value),
                                      int(property.nitems));
        if (property.value)
            XFree(property.value);
        return title;
    }

    Display *display = nullptr;
};

} // namespace

#undef None
#undef Bool
#undef Status
#undef KeyPress
#undef KeyRelease
#undef FocusIn
#undef FocusOut
#undef Expose
#undef Unsorted
#undef Always
#undef Success
#undef CursorShape

namespace {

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
    QProcess xServer;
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
        const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
        QVERIFY2(!xvfb.isEmpty(), "Xvfb is needed (scripts/setup.sh installs it)");
        // Xvfb writes the number of the display it chose.
        // -terminate: the server also ends when its last client goes, should
        // this test end without its clean-up.
        xServer.start(xvfb, {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-terminate"),
                             QStringLiteral("-screen"), QStringLiteral("0"),
                             QStringLiteral("1280x800x24"), QStringLiteral("-nolisten"),
                             QStringLiteral("tcp")});
        QVERIFY(xServer.waitForStarted());
        QElapsedTimer timer;
        timer.start();
        while (!xServer.canReadLine() && timer.elapsed() < kDisplayStartMs)
            xServer.waitForReadyRead(100);
        const QByteArray number = xServer.readLine().trimmed();
        QVERIFY2(!number.isEmpty(), xServer.readAllStandardError().constData());
        displayName = ":" + number;
    }

    void cleanupTestCase()
    {
        xServer.terminate();
        xServer.waitForFinished(kDisplayStartMs);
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
