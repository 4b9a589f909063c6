// ctest-label: unit
// The signals that ask the program to end reach the event loop as a Qt
// signal, each with its number, and the handlers go again with the object.
// A signal that was ignored when the handlers were installed stays ignored.
// The same signal again within a moment is the same request; another signal,
// or the same one later, is a new request, which with
// SecondSignalEndsProcess ends the process at once with 128 + its number (in
// a child process of the test). A request that comes after install() and
// before the object exists is kept for it. A listener (a dialog's) changes
// neither the process's policy nor the signals' handling.

#include "flashtest.h"

#include "programenvironment.h"
#include "terminationsignals.h"

#include <QSignalSpy>

#include <csignal>
#include <ctime>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr int kDeliveryTimeoutMs = 5000;
// Past the moment in which a repeat is the same request.
constexpr int kLaterMs = TerminationSignals::kSameRequestMs + 200;
// Well inside it, where a window cut short would take the repeat for a new
// request.
constexpr int kRepeatMs = 800;
// A child whose pause before a repeat lasted this long cannot tell: it ends
// with kPauseOverran and is tried again, at most kPauseAttempts times.
constexpr qint64 kRepeatBoundMs = TerminationSignals::kSameRequestMs - 100;
constexpr int kPauseOverran = 77;
constexpr int kPauseAttempts = 5;
// A child that could not set up what it checks.
constexpr int kChildFailed = 78;

QList<int> reportedSignals(const QSignalSpy &received)
{
    QList<int> numbers;
    for (const QList<QVariant> &arguments : received)
        numbers << arguments.at(0).toInt();
    return numbers;
}

qint64 monotonicMs()
{
    struct timespec now = {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return qint64(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

void pauseMs(int ms)
{
    struct timespec pause = {ms / 1000, long(ms % 1000) * 1000000L};
    while (nanosleep(&pause, &pause) != 0) {
    }
}

} // namespace

class TestTerminationSignals : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Started as a background job this process has SIGINT ignored,
        // which the handlers would keep.
        flashtest::defaultTerminationSignals();
    }

    void eachSignalIsReportedInTheEventLoop_data()
    {
        QTest::addColumn<int>("signalNumber");
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("nextSignal");
        QTest::newRow("interrupt") << int(SIGINT) << QStringLiteral("SIGINT") << int(SIGTERM);
        QTest::newRow("terminate") << int(SIGTERM) << QStringLiteral("SIGTERM") << int(SIGHUP);
        QTest::newRow("hang-up") << int(SIGHUP) << QStringLiteral("SIGHUP") << int(SIGINT);
    }

    void eachSignalIsReportedInTheEventLoop()
    {
        QFETCH(int, signalNumber);
        QFETCH(QString, name);
        QFETCH(int, nextSignal);
        struct sigaction before = {};
        sigaction(signalNumber, nullptr, &before);
        {
            TerminationSignals watcher;
            QVERIFY(watcher.isInstalled());
            QSignalSpy received(&watcher, &TerminationSignals::sigReceived);
            // raise() runs the handler before it returns; the report comes
            // only from the event loop.
            raise(signalNumber);
            QCOMPARE(received.count(), 0);
            QTRY_COMPARE_WITH_TIMEOUT(received.count(), 1, kDeliveryTimeoutMs);
            QCOMPARE(received.at(0).at(0).toInt(), signalNumber);
            QCOMPARE(TerminationSignals::requestedSignal(), signalNumber);
            // Without SecondSignalEndsProcess a later request is reported
            // too.
            raise(nextSignal);
            QTRY_COMPARE_WITH_TIMEOUT(received.count(), 2, kDeliveryTimeoutMs);
            QCOMPARE(received.at(1).at(0).toInt(), nextSignal);
            QCOMPARE(TerminationSignals::signalName(signalNumber), name);
            QCOMPARE(TerminationSignals::exitCodeOf(signalNumber), 128 + signalNumber);
        }
        struct sigaction after = {};
        sigaction(signalNumber, nullptr, &after);
        QVERIFY(after.sa_handler == before.sa_handler);
    }

    void ignoredSignalStaysIgnored_data()
    {
        QTest::addColumn<int>("ignored");
        QTest::addColumn<int>("probe");
        QTest::newRow("nohup: hang-up") << int(SIGHUP) << int(SIGTERM);
        QTest::newRow("background job: ctrl-c") << int(SIGINT) << int(SIGTERM);
        QTest::newRow("terminate") << int(SIGTERM) << int(SIGHUP);
    }

    // The ignored signal is raised first, then one that is handled: only
    // that one is reported, in the same read of the socket.
    void ignoredSignalStaysIgnored()
    {
        QFETCH(int, ignored);
        QFETCH(int, probe);
        struct sigaction ignore = {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        struct sigaction before = {};
        sigaction(ignored, &ignore, &before);
        {
            TerminationSignals watcher;
            QVERIFY(watcher.isInstalled());
            struct sigaction during = {};
            sigaction(ignored, nullptr, &during);
            QVERIFY(during.sa_handler == SIG_IGN);
            QSignalSpy received(&watcher, &TerminationSignals::sigReceived);
            raise(ignored);
            raise(probe);
            QTRY_VERIFY_WITH_TIMEOUT(received.count() > 0, kDeliveryTimeoutMs);
            QCOMPARE(reportedSignals(received), QList<int>{probe});
        }
        struct sigaction after = {};
        sigaction(ignored, &before, &after);
        QVERIFY(after.sa_handler == SIG_IGN);
    }

    // The shell's SIGHUP and the kernel's when a terminal closes, Ctrl+C
    // pressed twice at once: each pair is one request.
    void repeatOfTheSameSignalIsOneReport()
    {
        TerminationSignals watcher;
        QVERIFY(watcher.isInstalled());
        QSignalSpy received(&watcher, &TerminationSignals::sigReceived);
        raise(SIGHUP);
        raise(SIGHUP);
        raise(SIGINT);
        raise(SIGINT);
        QTRY_VERIFY_WITH_TIMEOUT(received.count() >= 2, kDeliveryTimeoutMs);
        QCOMPARE(reportedSignals(received), (QList<int>{SIGHUP, SIGINT}));
    }

    void secondRequestEndsTheProcess_data()
    {
        QTest::addColumn<int>("first");
        QTest::addColumn<int>("pause");
        QTest::addColumn<int>("second");
        QTest::addColumn<int>("exitCode");
        QTest::newRow("another signal at once") << int(SIGINT) << 0 << int(SIGTERM) << 128 + SIGTERM;
        QTest::newRow("terminal closed: two SIGHUPs") << int(SIGHUP) << 1 << int(SIGHUP) << 0;
        QTest::newRow("ctrl-c twice 5 ms apart") << int(SIGINT) << 5 << int(SIGINT) << 0;
        QTest::newRow("the same signal 800 ms later") << int(SIGHUP) << kRepeatMs << int(SIGHUP) << 0;
        QTest::newRow("the same signal later") << int(SIGHUP) << kLaterMs << int(SIGHUP) << 128 + SIGHUP;
    }

    // A child of the test takes the first signal and goes on; the second
    // ends it with its code in the handler, before any event loop could
    // run, unless it is the same request (the child then ends with 0). A
    // child whose pause ran too long to tell a repeat (a loaded machine) says
    // so and is tried again.
    void secondRequestEndsTheProcess()
    {
        QFETCH(int, first);
        QFETCH(int, pause);
        QFETCH(int, second);
        QFETCH(int, exitCode);
        const bool repeat = exitCode == 0;
        int status = 0;
        for (int attempt = 0; attempt < kPauseAttempts; ++attempt) {
            const pid_t child = fork();
            QVERIFY(child >= 0);
            if (child == 0) {
                TerminationSignals::install(TerminationSignals::SecondSignalEndsProcess);
                const qint64 start = monotonicMs();
                raise(first);
                pauseMs(pause);
                if (repeat && monotonicMs() - start >= kRepeatBoundMs)
                    _exit(kPauseOverran);
                raise(second);
                _exit(0);
            }
            QCOMPARE(waitpid(child, &status, 0), child);
            QVERIFY(WIFEXITED(status));
            if (WEXITSTATUS(status) != kPauseOverran)
                break;
        }
        QVERIFY2(WEXITSTATUS(status) != kPauseOverran, "every pause ran past the repeat window");
        QCOMPARE(WEXITSTATUS(status), exitCode);
    }

    void aListenerLeavesTheProcessPolicy_data()
    {
        QTest::addColumn<bool>("listenerGone");
        QTest::newRow("while it listens") << false;
        QTest::newRow("after it went") << true;
    }

    // A dialog listens for a while: the process's handlers stay, so a
    // second request still ends it at once, and a signal ignored at the
    // start stays ignored.
    void aListenerLeavesTheProcessPolicy()
    {
        QFETCH(bool, listenerGone);
        const pid_t child = fork();
        QVERIFY(child >= 0);
        if (child == 0) {
            std::signal(SIGHUP, SIG_IGN);
            TerminationSignals::install(TerminationSignals::SecondSignalEndsProcess);
            auto *listener = new TerminationSignals;
            if (!listener->isInstalled())
                _exit(kChildFailed);
            if (listenerGone)
                delete listener;
            struct sigaction hangUp = {};
            sigaction(SIGHUP, nullptr, &hangUp);
            struct sigaction terminate = {};
            sigaction(SIGTERM, nullptr, &terminate);
            if (hangUp.sa_handler != SIG_IGN || terminate.sa_handler == SIG_DFL)
                _exit(kChildFailed);
            raise(SIGHUP);
            raise(SIGINT);
            raise(SIGTERM);
            _exit(0);
        }
        int status = 0;
        QCOMPARE(waitpid(child, &status, 0), child);
        QVERIFY(WIFEXITED(status));
        QCOMPARE(WEXITSTATUS(status), 128 + SIGTERM);
    }

    // main installs the handlers before the package parse, which runs
    // without an event loop; the object that reports made later still gets
    // the request. The window mode then has every request reported.
    void requestBeforeTheObjectIsKeptForIt()
    {
        QVERIFY(TerminationSignals::install(TerminationSignals::SecondSignalEndsProcess));
        QCOMPARE(TerminationSignals::requestedSignal(), 0);
        raise(SIGTERM);
        QCOMPARE(TerminationSignals::requestedSignal(), int(SIGTERM));
        QVERIFY(TerminationSignals::install(TerminationSignals::SecondSignalReported));
        TerminationSignals watcher;
        QVERIFY(watcher.isInstalled());
        QSignalSpy received(&watcher, &TerminationSignals::sigReceived);
        QTRY_COMPARE_WITH_TIMEOUT(received.count(), 1, kDeliveryTimeoutMs);
        QCOMPARE(received.at(0).at(0).toInt(), int(SIGTERM));
        // Reported now, not the end of this process.
        raise(SIGINT);
        QTRY_COMPARE_WITH_TIMEOUT(received.count(), 2, kDeliveryTimeoutMs);
        QCOMPARE(received.at(1).at(0).toInt(), int(SIGINT));
    }
};

FLASH_TEST_MAIN(TestTerminationSignals)
#include "tst_terminationsignals.moc"
