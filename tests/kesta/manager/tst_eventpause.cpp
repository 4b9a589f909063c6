// The event pause: a wait's sleep between its looks. It handles events and
// sleeps meanwhile (no core spent), ends at once when woken, and where no
// event loop can run (no application object, or one being destroyed, as in
// a destructor of one of its children) it is a plain sleep of its time that
// never waits for ever.
//
// The test makes and destroys its own application objects, so it has no
// application object of QtTest's.
#include "flashtest.h"

#include "eventpause.h"
#include "qtnotes.h"
#include "watchdog.h"

#include <QElapsedTimer>
#include <QTimer>

#include <ctime>
#include <memory>

namespace {

constexpr int kPauseMs = 400;
// A sleeping pause spends next to nothing of its core; a spinning one all
// of it. The limit leaves a loaded machine's scheduling far behind.
constexpr double kMostCpuShare = 0.40;
constexpr int kWakeAfterMs = 50;
constexpr int kLongPauseMs = 10000;
// A pause may end this much later than its time on a loaded machine.
constexpr int kLateMs = 1500;

qint64 threadCpuNs()
{
    timespec now = {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// A child of the application object that pauses in its destructor, while
// the application object goes.
class PausesWhenDestroyed : public QObject
{
public:
    PausesWhenDestroyed(QObject *parent, qint64 *tookMs) : QObject(parent), m_tookMs(tookMs) {}
    ~PausesWhenDestroyed() override
    {
        QElapsedTimer elapsed;
        elapsed.start();
        EventPause().pause(kPauseMs);
        *m_tookMs = elapsed.elapsed();
    }

private:
    qint64 *m_tookMs;
};

} // namespace

class TestEventPause : public QObject
{
    Q_OBJECT

private slots:
    void pauseSleepsAndAWakeEndsIt()
    {
        const std::unique_ptr<QCoreApplication> app = flashtest::makeCoreApplication();
        EventPause pause;
        QElapsedTimer elapsed;
        elapsed.start();
        const qint64 cpuBefore = threadCpuNs();
        pause.pause(kPauseMs);
        const qint64 cpuMs = (threadCpuNs() - cpuBefore) / 1000000;
        const qint64 tookMs = elapsed.elapsed();
        QVERIFY2(tookMs >= kPauseMs - 10 && tookMs < kPauseMs + kLateMs,
                 qPrintable(QString::number(tookMs)));
        QVERIFY2(double(cpuMs) < kMostCpuShare * double(tookMs),
                 qPrintable(QStringLiteral("%1 ms of CPU in %2 ms").arg(cpuMs).arg(tookMs)));

        QTimer::singleShot(kWakeAfterMs, app.get(), [&pause] { pause.wake(); });
        elapsed.restart();
        pause.pause(kLongPauseMs);
        QVERIFY2(elapsed.elapsed() < kLongPauseMs / 2, qPrintable(QString::number(elapsed.elapsed())));
    }

    void pauseWhereNoEventLoopCanRunSleepsItsTime_data()
    {
        QTest::addColumn<bool>("applicationGoing");
        QTest::newRow("no application object") << false;
        QTest::newRow("the application object going") << true;
    }

    void pauseWhereNoEventLoopCanRunSleepsItsTime()
    {
        QFETCH(bool, applicationGoing);
        flashtest::QtNotes notes;
        qint64 tookMs = -1;
        flashtest::Watchdog watchdog(kLongPauseMs, "the pause");
        if (applicationGoing) {
            std::unique_ptr<QCoreApplication> app = flashtest::makeCoreApplication();
            new PausesWhenDestroyed(app.get(), &tookMs);
            app.reset();
        } else {
            QElapsedTimer elapsed;
            elapsed.start();
            EventPause().pause(kPauseMs);
            tookMs = elapsed.elapsed();
        }
        notes.stop();

        QVERIFY2(tookMs >= kPauseMs - 10 && tookMs < kPauseMs + kLateMs,
                 qPrintable(QString::number(tookMs)));
        QVERIFY2(notes.texts().isEmpty(), qPrintable(notes.texts().join(QLatin1Char('\n'))));
    }
};

FLASH_TEST_MAIN_OWN_APPLICATIONS(TestEventPause)

#include "tst_eventpause.moc"
