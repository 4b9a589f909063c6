// ctest-label: unit
// The signals that ask the program to end reach the event loop as a Qt
// signal, each with its number, and the handlers go again with the object;
// with SecondSignalEndsProcess a second signal ends the process at once
// with 128 + its number (in a child process of the test).

#include "flashtest.h"

#include "terminationsignals.h"

#include <QSignalSpy>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr int kDeliveryTimeoutMs = 5000;

} // namespace

class TestTerminationSignals : public QObject
{
    Q_OBJECT

private slots:
    void eachSignalIsReportedInTheEventLoop_data()
    {
        QTest::addColumn<int>("signalNumber");
        QTest::addColumn<QString>("name");
        QTest::newRow("interrupt") << int(SIGINT) << QStringLiteral("SIGINT");
        QTest::newRow("terminate") << int(SIGTERM) << QStringLiteral("SIGTERM");
        QTest::newRow("hang-up") << int(SIGHUP) << QStringLiteral("SIGHUP");
    }

    void eachSignalIsReportedInTheEventLoop()
    {
        QFETCH(int, signalNumber);
        QFETCH(QString, name);
        struct sigaction before = {};
        sigaction(signalNumber, nullptr, &before);
        {
            TerminationSignals watcher(TerminationSignals::SecondSignalReported);
            QVERIFY(watcher.isInstalled());
            QSignalSpy received(&watcher, &TerminationSignals::sigReceived);
            // raise() runs the handler before it returns; the report comes
            // only from the event loop.
            raise(signalNumber);
            QCOMPARE(received.count(), 0);
            QTRY_COMPARE_WITH_TIMEOUT(received.count(), 1, kDeliveryTimeoutMs);
            QCOMPARE(received.at(0).at(0).toInt(), signalNumber);
            // Without SecondSignalEndsProcess every later signal is
            // reported too.
            raise(signalNumber);
            QTRY_COMPARE_WITH_TIMEOUT(received.count(), 2, kDeliveryTimeoutMs);
            QCOMPARE(TerminationSignals::signalName(signalNumber), name);
            QCOMPARE(TerminationSignals::exitCodeOf(signalNumber), 128 + signalNumber);
        }
        struct sigaction after = {};
        sigaction(signalNumber, nullptr, &after);
        QVERIFY(after.sa_handler == before.sa_handler);
    }

    // A child of the test takes SIGINT and goes on, then SIGTERM ends it
    // with 143 in the handler, before any event loop could run.
    void secondSignalEndsTheProcessAtOnce()
    {
        TerminationSignals watcher(TerminationSignals::SecondSignalEndsProcess);
        QVERIFY(watcher.isInstalled());
        const pid_t child = fork();
        QVERIFY(child >= 0);
        if (child == 0) {
            raise(SIGINT);
            raise(SIGTERM);
            _exit(0); // not reached when the second signal ends the process
        }
        int status = 0;
        QCOMPARE(waitpid(child, &status, 0), child);
        QVERIFY(WIFEXITED(status));
        QCOMPARE(WEXITSTATUS(status), 128 + SIGTERM);
    }
};

FLASH_TEST_MAIN(TestTerminationSignals)
#include "tst_terminationsignals.moc"
