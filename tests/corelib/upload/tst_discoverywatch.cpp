// ctest-label: unit
// The watch that a wait for modules asks whether their bus is still reading
// them, on a clock of the test's own and buses described by numbers: how
// long it waits without progress (its own time, or one silent register of
// every module of the busiest bus when that is longer) and where it stops
// a bus that keeps moving on (its own time plus a whole discovery of the
// largest bus with every read silent).

#include "flashtest.h"

#include "discoverywatch.h"

#include <QVector>

namespace {

using tBusLook = DiscoveryWatch::tBusLook;

// The ready check's own time without progress.
constexpr int kOwnQuietMs = 10000;

// A bus of the test: its modules, reply time-out and progress count.
struct tFakeBus
{
    int modules;
    int replyTimeoutMs;
};

// Buses and a clock that the test moves by hand.
class FakeBuses
{
public:
    explicit FakeBuses(const QVector<tFakeBus> &buses) : buses(buses) {}

    DiscoveryWatch watch(int quietMs)
    {
        return DiscoveryWatch(
            [this]() {
                QVector<tBusLook> looks;
                for (const tFakeBus &bus : qAsConst(buses)) {
                    tBusLook look;
                    look.modules = bus.modules;
                    look.replyTimeoutMs = bus.replyTimeoutMs;
                    look.progress = progress;
                    looks.append(look);
                }
                return looks;
            },
            quietMs, [this]() { return nowMs; });
    }

    // Moves the clock on in look-sized steps until the watch gives up or
    // limitMs have passed; advanceEveryMs > 0 moves a module on that often.
    // Returns the time at which the watch gave up, or -1.
    qint64 runUntilGivenUp(DiscoveryWatch &watch, qint64 limitMs, qint64 advanceEveryMs)
    {
        const qint64 start = nowMs;
        qint64 nextAdvance = advanceEveryMs > 0 ? start + advanceEveryMs : -1;
        while (nowMs - start <= limitMs) {
            if (!watch.keepWaiting())
                return nowMs - start;
            nowMs += DiscoveryWatch::kSampleIntervalMs;
            if (nextAdvance >= 0 && nowMs >= nextAdvance) {
                ++progress;
                nextAdvance += advanceEveryMs;
            }
        }
        return -1;
    }

    QVector<tFakeBus> buses;
    quint64 progress = 1;
    qint64 nowMs = 1000;
};

} // namespace

Q_DECLARE_METATYPE(QVector<tFakeBus>)

class TestDiscoveryWatch : public QObject
{
    Q_OBJECT

private slots:
    // With nothing moving on, the wait ends after its quiet time: its own,
    // or five silent reads of every module on the busiest bus when longer.
    void quietTimeCoversOneSilentRegisterOfTheBusiestBus_data()
    {
        QTest::addColumn<QVector<tFakeBus>>("buses");
        QTest::addColumn<qint64>("quietMs");
        QTest::newRow("small-bus-own-time") << QVector<tFakeBus>{{2, 100}} << qint64(kOwnQuietMs);
        QTest::newRow("nine-modules-250ms") << QVector<tFakeBus>{{9, 250}} << qint64(9 * 5 * 250);
        QTest::newRow("full-rack-250ms") << QVector<tFakeBus>{{16, 250}} << qint64(16 * 5 * 250);
        QTest::newRow("largest-time-out-255ms")
            << QVector<tFakeBus>{{16, 255}} << qint64(16 * 5 * 255);
        QTest::newRow("busiest-of-two-buses")
            << QVector<tFakeBus>{{16, 150}, {6, 250}} << qint64(16 * 5 * 150);
        QTest::newRow("no-bus") << QVector<tFakeBus>{} << qint64(kOwnQuietMs);
    }
    void quietTimeCoversOneSilentRegisterOfTheBusiestBus()
    {
        QFETCH(QVector<tFakeBus>, buses);
        QFETCH(qint64, quietMs);
        FakeBuses fake(buses);
        DiscoveryWatch watch = fake.watch(kOwnQuietMs);
        QCOMPARE(watch.quietLimitMs(), quietMs);
        const qint64 gaveUp = fake.runUntilGivenUp(watch, 10 * quietMs, 0);
        QVERIFY2(gaveUp >= quietMs && gaveUp < quietMs + DiscoveryWatch::kSampleIntervalMs,
                 qPrintable(QStringLiteral("gave up after %1 ms").arg(gaveUp)));
    }

    // Progress restarts the quiet time: a bus whose modules move on just
    // within it is waited for, one that stops for longer is not.
    void progressWithinTheQuietTimeKeepsTheWaitGoing()
    {
        FakeBuses fake({{9, 250}});
        DiscoveryWatch watch = fake.watch(kOwnQuietMs);
        const qint64 quiet = 9 * 5 * 250;
        // A move every quiet time less one look, for a minute.
        QCOMPARE(fake.runUntilGivenUp(watch, 60000, quiet - DiscoveryWatch::kSampleIntervalMs),
                 qint64(-1));
        // Then nothing: the wait ends one quiet time after the last move.
        const qint64 gaveUp = fake.runUntilGivenUp(watch, 10 * quiet, 0);
        QVERIFY2(gaveUp > 0 && gaveUp <= quiet, qPrintable(QString::number(gaveUp)));
    }

    // A bus that keeps moving on (a module starting its discovery over and
    // over) is waited for until the bus's own bound: the wait's time plus a
    // whole discovery of its modules, every one of the 21 reads silent for
    // five attempts. A healthy full rack at the largest time-out is read in
    // far less.
    void upperBoundComesFromTheLargestBus_data()
    {
        QTest::addColumn<QVector<tFakeBus>>("buses");
        QTest::addColumn<qint64>("boundMs");
        QTest::newRow("one-module-20ms")
            << QVector<tFakeBus>{{1, 20}} << qint64(kOwnQuietMs + 21 * 5 * 1 * 20);
        QTest::newRow("full-rack-250ms")
            << QVector<tFakeBus>{{16, 250}} << qint64(kOwnQuietMs + 21 * 5 * 16 * 250);
        QTest::newRow("largest-of-two-buses")
            << QVector<tFakeBus>{{2, 250}, {16, 100}} << qint64(kOwnQuietMs + 21 * 5 * 16 * 100);
    }
    void upperBoundComesFromTheLargestBus()
    {
        QFETCH(QVector<tFakeBus>, buses);
        QFETCH(qint64, boundMs);
        FakeBuses fake(buses);
        DiscoveryWatch watch = fake.watch(kOwnQuietMs);
        QCOMPARE(watch.upperBoundMs(), boundMs);
        // A move every second, for ever: the guard is twice the bound.
        const qint64 gaveUp = fake.runUntilGivenUp(watch, 2 * boundMs, 1000);
        QVERIFY2(gaveUp >= boundMs && gaveUp < boundMs + DiscoveryWatch::kSampleIntervalMs,
                 qPrintable(QStringLiteral("gave up after %1 ms").arg(gaveUp)));
    }

    // A full rack, sixteen PIC modules at 250 ms, read in lockstep: each
    // module's eight silent registers cost five reads of every module, so
    // the bus moves on only every 20 s, and its discovery takes some 160 s.
    // The wait sees it through.
    void fullRackAtASlowLineIsWaitedFor()
    {
        FakeBuses fake({{16, 250}});
        DiscoveryWatch watch = fake.watch(kOwnQuietMs);
        const qint64 silentRound = 16 * 5 * 250;
        QCOMPARE(fake.runUntilGivenUp(watch, 8 * silentRound, silentRound - 100), qint64(-1));
    }

    // A bus that closes during the wait leaves the bound it gave.
    void boundDoesNotShrinkWhenABusGoes()
    {
        FakeBuses fake({{16, 250}});
        DiscoveryWatch watch = fake.watch(kOwnQuietMs);
        const qint64 bound = watch.upperBoundMs();
        fake.buses.clear();
        ++fake.progress;
        fake.nowMs += DiscoveryWatch::kSampleIntervalMs;
        QVERIFY(watch.keepWaiting());
        QCOMPARE(watch.upperBoundMs(), bound);
        QCOMPARE(watch.quietLimitMs(), qint64(kOwnQuietMs));
    }
};

FLASH_TEST_MAIN(TestDiscoveryWatch)
#include "tst_discoverywatch.moc"
