// ctest-label: unit
// Register requests: retry budgets, read reporting, the write queue, index
// stepping and the order of the result signals.
#include "flashtest.h"
#include "ksregister.h"

#include <QElapsedTimer>
#include <QSignalSpy>

namespace {

using TakeFn = bool (KSRegister::*)();
using SetCounterFn = void (KSRegister::*)(int);
using SetBudgetFn = void (KSRegister::*)(int);

// Bundles the members that handle one kind of retry, so that one test body can serve several
// kinds. setCounter changes the retries left right now; setBudget changes the amount that a reload
// puts back.
struct RetryKind
{
    TakeFn take;
    SetCounterFn setCounter;
    SetBudgetFn setBudget;
};

// Picks the members by the name used in the data rows. Any name other than timeout, crc or busy
// ends up with the COM members, so a new kind needs a branch of its own.
RetryKind retryKind(const QString &name)
{
    if (name == QLatin1String("timeout"))
        return {&KSRegister::takeTimeoutRetry, &KSRegister::setTimeoutRetryCounter,
                &KSRegister::setTimeoutRetries};
    if (name == QLatin1String("crc"))
        return {&KSRegister::takeCRCRetry, &KSRegister::setCRCRetryCounter,
                &KSRegister::setCRCRetries};
    if (name == QLatin1String("busy"))
        return {&KSRegister::takeBusyRetry, &KSRegister::setBusyRetryCounter,
                &KSRegister::setBusyRetries};
    return {&KSRegister::takeCOMRetry, &KSRegister::setCOMRetryCounter,
            &KSRegister::setCOMRetries};
}

// Takes retries until one is refused and returns how many were granted. This uses up the counter:
// a second call returns 0 unless the counter was loaded in between.
int countRetries(KSRegister &reg, TakeFn take)
{
    int n = 0;
    // The cap of 1000 turns a counter that never runs out into a wrong count, so the test fails
    // instead of hanging.
    while ((reg.*take)() && n < 1000)
        ++n;
    return n;
}

// A postpone time of 0 ms is over once the clock has moved on.
void letClockMove()
{
    QElapsedTimer t;
    t.start();
    // hasExpired(2) becomes true only after more than 2 ms, so a clock that counts in milliseconds
    // has surely advanced.
    while (!t.hasExpired(2)) {
    }
}

} // namespace

// Drives KSRegister objects directly, without a device: the tests feed in outcomes through
// readResult and writeResult and then look at the getters and at signals caught by QSignalSpy.
// Each test creates its own register, so counters, queues and index positions do not leak from one
// to the next. The one shared step is the meta-type registration in initTestCase, which Qt Test
// runs first. Time matters only for dedicated index ranges, where the test waits for the clock
// itself.
class TestRegister : public QObject
{
    Q_OBJECT

private slots:
    // The spies store signal arguments as QVariant, and for the enum types this needs them
    // registered before the first spy is used.
    void initTestCase();

    void newRegisterHasNoOutcomeAndNoRetries();
    void retryBudgetsGrantTheirCount_data();
    void retryBudgetsGrantTheirCount();
    void negativeCounterReloadsBudget_data();
    void negativeCounterReloadsBudget();
    void setRegisterIdReloadsCountersAndClearsFlags();
    void budgetSignalsOnlyOnChange();

    void repeatedReadReportsOnlyChanges();
    void requestedAndForcedReadsAlwaysReport();

    void writeQueueKeepsNewestOrAll_data();
    void writeQueueKeepsNewestOrAll();
    void writeQueueRefusesTheHundredAndFirst();
    void writeKindGivesTelegramType_data();
    void writeKindGivesTelegramType();
    void writeOutcomeReportsWriteKind_data();
    void writeOutcomeReportsWriteKind();
    void writeQueueStatusReportsSizeLeft();
    void dedicatedWriteIsFlagged();

    void indexStepping_data();
    void indexStepping();
    void requestedIndexedPassReportsEveryOutcome();
    void setIsIndexWithSameValuesDoesNothing();
    void requestedReadRestartsMultiIndexRange();
    void dedicatedRangeIsServedOnceThenNormalRangeResumes();

    void listenersMayCallBackIntoTheRegister();
    void setterSignalsOnlyOnChange();
};

void TestRegister::initTestCase()
{
    KSRegister::registerMetaTypes();
    KSRegister::registerMetaTypes(); // idempotent
    QVERIFY(QMetaType::type("RegGetStatusTypes") != QMetaType::UnknownType);
    QVERIFY(QMetaType::type("RegSetStatusTypes") != QMetaType::UnknownType);
    QVERIFY(QMetaType::type("RegWriteTypes") != QMetaType::UnknownType);
    QVERIFY(QMetaType::type("PriorityTypes") != QMetaType::UnknownType);
    QVERIFY(QMetaType::type("RegDataTypes") != QMetaType::UnknownType);
}

void TestRegister::newRegisterHasNoOutcomeAndNoRetries()
{
    KSRegister reg(5, 0x61, PriorityNormal, RegDataCode);
    QCOMPARE(reg.getDeviceId(), uchar(5));
    QCOMPARE(reg.getRegisterId(), uchar(0x61));
    // With no outcome yet, both directions read as timed out; there is no separate status for a
    // register that was never used.
    QCOMPARE(reg.getReadStatus(), RegGetTimeout);
    QCOMPARE(reg.getWriteStatus(), RegSetTimeout);
    QVERIFY(reg.getIsLive());
    QVERIFY(!reg.getReadRequest());
    QVERIFY(!reg.hasWriteContent());
    QVERIFY(!reg.isDedicatedWriteContent());
    // The counters start at zero although the budgets already have defaults. No retry is granted
    // until the counters are loaded.
    QVERIFY(!reg.takeTimeoutRetry());
    QVERIFY(!reg.takeCRCRetry());
    QVERIFY(!reg.takeBusyRetry());
    QVERIFY(!reg.takeCOMRetry());

    KSRegister plain;
    QCOMPARE(plain.getDeviceId(), uchar(0));
    QCOMPARE(plain.getRegisterId(), uchar(0));
    QCOMPARE(plain.getPriorityLevel(), PriorityNormal);
    QCOMPARE(plain.getRegisterDataType(), RegDataNone);
}

void TestRegister::retryBudgetsGrantTheirCount_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("budget"); // -1: keep the default
    QTest::addColumn<int>("granted");
    // With the default budget, four timeout retries are granted and the fifth is refused.
    QTest::newRow("timeout-default") << "timeout" << -1 << 4;
    QTest::newRow("crc-default") << "crc" << -1 << 4;
    QTest::newRow("busy-default") << "busy" << -1 << 9;
    QTest::newRow("com-default") << "com" << -1 << 4;
    QTest::newRow("busy-set-2") << "busy" << 2 << 2;
    QTest::newRow("timeout-set-0") << "timeout" << 0 << 0;
    // A negative budget behaves like 0. The row uses -5 because -1 already means that the default
    // is kept.
    QTest::newRow("crc-negative-budget") << "crc" << -5 << 0;
}

void TestRegister::retryBudgetsGrantTheirCount()
{
    QFETCH(QString, kind);
    QFETCH(int, budget);
    QFETCH(int, granted);
    const RetryKind k = retryKind(kind);
    KSRegister reg(1, 0x66, PriorityHigh, RegDataUnsigned);
    if (budget != -1)
        (reg.*k.setBudget)(budget);
    // Setting a budget does not touch the running counter, so even a budget of 2 grants nothing at
    // this point.
    QCOMPARE(countRetries(reg, k.take), 0); // nothing until loaded
    reg.setRetryCounters();
    QCOMPARE(countRetries(reg, k.take), granted);
    // A refusal is final: asking again neither reloads the counter nor lets it go below zero and
    // start over.
    QVERIFY(!(reg.*k.take)());
}

void TestRegister::negativeCounterReloadsBudget_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("budget");
    QTest::newRow("timeout") << "timeout" << 4;
    QTest::newRow("crc") << "crc" << 4;
    QTest::newRow("busy") << "busy" << 9;
    QTest::newRow("com") << "com" << 4;
}

void TestRegister::negativeCounterReloadsBudget()
{
    QFETCH(QString, kind);
    QFETCH(int, budget);
    const RetryKind k = retryKind(kind);
    KSRegister reg(1, 0x66, PriorityHigh, RegDataUnsigned);
    (reg.*k.setCounter)(-1);
    // A counter of -1 is a request to reload, so the full budget is granted, for example 9 for
    // busy.
    QCOMPARE(countRetries(reg, k.take), budget);
    (reg.*k.setCounter)(2);
    // A value of zero or more is taken as it stands, whatever the budget is.
    QCOMPARE(countRetries(reg, k.take), 2);
    (reg.*k.setCounter)(0);
    QVERIFY(!(reg.*k.take)());
}

void TestRegister::setRegisterIdReloadsCountersAndClearsFlags()
{
    KSRegister reg;
    QSignalSpy idSpy(&reg, &KSRegister::sigRegisterIdChanged);
    reg.setIgnoreReadAfterWrite(true);
    reg.setTreatNackAsBusy(true);
    reg.setIgnoreTimeout(true);
    reg.setExtendedTimeout(2000);
    reg.setIsIndex(true, false, false, 3, 3);
    // The old id is 0 here, so this is a real change and the signal carries the old id first and
    // the new one second.
    reg.setRegisterId(0xFE);
    QCOMPARE(idSpy.count(), 1);
    QCOMPARE(idSpy.at(0).at(0).value<uchar>(), uchar(0));
    QCOMPARE(idSpy.at(0).at(1).value<uchar>(), uchar(0xFE));

    // Spend some retries and set the flags again; the same id resets all.
    QVERIFY(reg.takeBusyRetry());
    // With the counter emptied, the 4 timeout retries counted at the end can only come from a
    // reload.
    reg.setTimeoutRetryCounter(0);
    reg.setIgnoreReadAfterWrite(true);
    reg.setTreatNackAsBusy(true);
    reg.setIgnoreTimeout(true);
    reg.setExtendedTimeout(500);
    reg.setIsIndex(true, false, false, 7, 7);
    // Only the signal depends on the id being different. Counters, flags, index mode and extended
    // timeout are reset even when the same id is set again.
    reg.setRegisterId(0xFE);
    QCOMPARE(idSpy.count(), 1); // unchanged id: no signal
    QVERIFY(!reg.getIgnoreReadAfterWrite());
    QVERIFY(!reg.getTreatNackAsBusy());
    QVERIFY(!reg.getIgnoreTimeout());
    QVERIFY(!reg.getIsIndex());
    QCOMPARE(reg.getExtendedTimeout(), 0);
    // One busy retry was spent above, so without the reload this would be 8.
    QCOMPARE(countRetries(reg, &KSRegister::takeBusyRetry), 9);
    QCOMPARE(countRetries(reg, &KSRegister::takeTimeoutRetry), 4);
    QCOMPARE(countRetries(reg, &KSRegister::takeCRCRetry), 4);
    QCOMPARE(countRetries(reg, &KSRegister::takeCOMRetry), 4);
}

void TestRegister::budgetSignalsOnlyOnChange()
{
    KSRegister reg;
    QSignalSpy spy(&reg, &KSRegister::sigRegisterBusyRetriesChanged);
    // 9 is already the default busy budget, so nothing changes and nothing is reported.
    reg.setBusyRetries(9);
    QCOMPARE(spy.count(), 0);
    reg.setBusyRetries(3);
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(0).toInt(), 3);
}

void TestRegister::repeatedReadReportsOnlyChanges()
{
    KSRegister reg(2, 0x66, PriorityHigh, RegDataUnsigned);
    QSignalSpy spy(&reg, &KSRegister::sigRegisterRead);
    // The first outcome is reported; the identical one after it is not.
    reg.readResult(RegGetOk, QByteArray("\x01\x02", 2), 0, false);
    reg.readResult(RegGetOk, QByteArray("\x01\x02", 2), 0, false);
    QCOMPARE(spy.count(), 1);
    // These three outcomes differ from the one before in one respect each: data, then status, then
    // index. Each is enough for a report, which makes 1 + 3 = 4.
    reg.readResult(RegGetOk, QByteArray("\x01\x03", 2), 0, false);
    reg.readResult(RegGetBusy, QByteArray("\x01\x03", 2), 0, false);
    reg.readResult(RegGetBusy, QByteArray("\x01\x03", 2), 1, false);
    QCOMPARE(spy.count(), 4);
    const QList<QVariant> &last = spy.last();
    // The arguments are checked in signal order: register, status, data type, data, index, and
    // whether the read was requested.
    QCOMPARE(last.at(0).value<KSRegister *>(), &reg);
    QCOMPARE(last.at(1).value<RegGetStatusTypes>(), RegGetBusy);
    QCOMPARE(last.at(2).value<RegDataTypes>(), RegDataUnsigned);
    QCOMPARE(last.at(3).toByteArray(), QByteArray("\x01\x03", 2));
    QCOMPARE(last.at(4).toUInt(), 1u);
    QCOMPARE(last.at(5).toBool(), false);
    QCOMPARE(reg.getReadStatus(), RegGetBusy);
    QCOMPARE(reg.getReadIndex(), 1u);
}

void TestRegister::requestedAndForcedReadsAlwaysReport()
{
    KSRegister reg(2, 0x6D, PriorityNormal, RegDataRaw);
    QSignalSpy spy(&reg, &KSRegister::sigRegisterRead);
    reg.readResult(RegGetOk, "1.05", 0, false);
    reg.setReadRequest();
    QVERIFY(reg.getReadRequest());
    // The data is unchanged, yet the pending request makes the outcome count. Reporting it also
    // uses up the request.
    reg.readResult(RegGetOk, "1.05", 0, false);
    QCOMPARE(spy.count(), 2);
    QCOMPARE(spy.at(0).at(5).toBool(), false);
    QCOMPARE(spy.at(1).at(5).toBool(), true);
    QVERIFY(!reg.getReadRequest());

    reg.readResult(RegGetOk, "1.05", 0, false);
    QCOMPARE(spy.count(), 2);
    // The last argument forces a report but does not make the read a requested one, so the flag in
    // the signal stays false.
    reg.readResult(RegGetOk, "1.05", 0, true);
    QCOMPARE(spy.count(), 3);
    QCOMPARE(spy.at(2).at(5).toBool(), false);
}

void TestRegister::writeQueueKeepsNewestOrAll_data()
{
    QTest::addColumn<bool>("queueEnabled");
    QTest::addColumn<QByteArray>("sent");
    QTest::addColumn<int>("left");
    // Without the queue a new write replaces the waiting one, so of three writes only the third is
    // left.
    QTest::newRow("newest-only") << false << QByteArray("third") << 1;
    // With the queue the writes are kept and handed out oldest first.
    QTest::newRow("queue-enabled") << true << QByteArray("first") << 3;
}

void TestRegister::writeQueueKeepsNewestOrAll()
{
    QFETCH(bool, queueEnabled);
    QFETCH(QByteArray, sent);
    QFETCH(int, left);
    KSRegister reg(3, 0x30, PriorityNormal, RegDataUnsigned);
    reg.setWriteQueueEnabled(queueEnabled);
    QVERIFY(reg.setWriteContent("first", RegWriteNormal, 1));
    QVERIFY(reg.setWriteContent("second", RegWriteNormal, 2));
    QVERIFY(reg.setWriteContent("third", RegWriteNormal, 3));
    const tWriteContent w = reg.getWriteContent();
    QCOMPARE(w.content, sent);
    QCOMPARE(reg.writeQueueSize(), left);
    // The write stays queued until it is removed.
    QCOMPARE(reg.getWriteContent().content, sent);
    QVERIFY(reg.hasWriteContent());
}

void TestRegister::writeQueueRefusesTheHundredAndFirst()
{
    KSRegister reg(3, 0x30, PriorityNormal, RegDataUnsigned);
    reg.setWriteQueueEnabled(true);
    for (int i = 0; i < KSRegister::kWriteQueueLimit; ++i)
        QVERIFY(reg.setWriteContent(QByteArray::number(i)));
    // A full queue refuses the new entry and returns false; it does not push out the oldest one,
    // as the last check shows.
    QVERIFY(!reg.setWriteContent("overflow"));
    // Dedicated writes count against the same limit and get no extra room.
    QVERIFY(!reg.setDedicatedWriteContent("overflow"));
    QCOMPARE(reg.writeQueueSize(), 100);
    QCOMPARE(reg.getWriteContent().content, QByteArray("0"));
}

void TestRegister::writeKindGivesTelegramType_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("msgType");
    QTest::newRow("normal") << 0 << 5;
    QTest::newRow("kind-1") << 1 << 6;
    QTest::newRow("kind-2") << 2 << 7;
    // The mapping is not simply kind + 5: kind 3 gives 9, and 8 is not used.
    QTest::newRow("kind-3") << 3 << 9;
    // A kind outside the known ones is sent as a normal write, type 5.
    QTest::newRow("unknown-kind") << 17 << 5;
}

void TestRegister::writeKindGivesTelegramType()
{
    QFETCH(int, kind);
    QFETCH(int, msgType);
    KSRegister reg(3, 0x30, PriorityNormal, RegDataUnsigned);
    // The cast lets the row with 17 through, which is no named kind. The index 42 must come back
    // untouched.
    QVERIFY(reg.setWriteContent("x", RegWriteTypes(kind), 42));
    const tWriteContent w = reg.getWriteContent();
    QCOMPARE(int(w.msgType), msgType);
    QCOMPARE(w.index, 42u);
    QVERIFY(!w.dedicated);
}

// This is the reverse of the mapping from kind to telegram type. Types that belong to no kind,
// such as 8 and 200, are reported as kind 0.
void TestRegister::writeOutcomeReportsWriteKind_data()
{
    QTest::addColumn<int>("msgType");
    QTest::addColumn<int>("kind");
    QTest::newRow("type-5") << 5 << 0;
    QTest::newRow("type-6") << 6 << 1;
    QTest::newRow("type-7") << 7 << 2;
    QTest::newRow("type-9") << 9 << 3;
    QTest::newRow("type-8") << 8 << 0;
    QTest::newRow("type-200") << 200 << 0;
}

void TestRegister::writeOutcomeReportsWriteKind()
{
    QFETCH(int, msgType);
    QFETCH(int, kind);
    KSRegister reg(3, 0x30, PriorityNormal, RegDataUnsigned);
    QSignalSpy spy(&reg, &KSRegister::sigRegisterWrite);
    reg.writeResult(RegSetOk, "data", 7, uchar(msgType));
    // Unlike reads, writes are not compared with the outcome before, so two equal results give two
    // signals.
    reg.writeResult(RegSetOk, "data", 7, uchar(msgType)); // always reported
    QCOMPARE(spy.count(), 2);
    const QList<QVariant> &args = spy.at(0);
    QCOMPARE(args.at(0).value<KSRegister *>(), &reg);
    QCOMPARE(args.at(1).value<RegSetStatusTypes>(), RegSetOk);
    QCOMPARE(args.at(2).toByteArray(), QByteArray("data"));
    QCOMPARE(args.at(3).toUInt(), 7u);
    // The signal carries the kind of write as a uchar, not the telegram type that was passed in.
    QCOMPARE(int(args.at(4).value<uchar>()), kind);
    QCOMPARE(reg.getWriteStatus(), RegSetOk);
}

void TestRegister::writeQueueStatusReportsSizeLeft()
{
    KSRegister reg(3, 0x30, PriorityNormal, RegDataUnsigned);
    reg.setWriteQueueEnabled(true);
    QSignalSpy spy(&reg, &KSRegister::sigRegisterWriteQueueStatus);
    reg.setWriteContent("a");
    reg.setWriteContent("b");
    reg.setWriteContent("c");
    QCOMPARE(spy.count(), 0); // queuing reports nothing
    // Removing takes the oldest entry, a, so the signal reports 2 left and b is next.
    reg.removeWriteContent();
    QCOMPARE(spy.count(), 1);
    QCOMPARE(int(spy.at(0).at(1).value<uchar>()), 2);
    QCOMPARE(reg.getWriteContent().content, QByteArray("b"));
    // Clearing drops both remaining entries but sends a single signal with 0 left.
    reg.clearWriteContent();
    QCOMPARE(spy.count(), 2);
    QCOMPARE(int(spy.at(1).at(1).value<uchar>()), 0);
    reg.removeWriteContent(); // empty: still reports
    QCOMPARE(spy.count(), 3);
    QCOMPARE(int(spy.at(2).at(1).value<uchar>()), 0);
    // Asking an empty queue for a write is allowed and gives a blank one. Its type 0 differs from
    // the types of real writes, which are 5, 6, 7 and 9.
    const tWriteContent none = reg.getWriteContent();
    QVERIFY(none.content.isEmpty());
    QCOMPARE(int(none.msgType), 0);
    QCOMPARE(none.index, 0u);
}

void TestRegister::dedicatedWriteIsFlagged()
{
    KSRegister reg(3, 0x30, PriorityNormal, RegDataUnsigned);
    reg.setWriteQueueEnabled(true);
    QVERIFY(reg.setDedicatedWriteContent("d", RegWriteType2, 9));
    // This normal write waits behind the dedicated one. The flag describes the entry at the front,
    // so it stays set until that entry is removed.
    reg.setWriteContent("n");
    QVERIFY(reg.isDedicatedWriteContent());
    const tWriteContent w = reg.getWriteContent();
    QVERIFY(w.dedicated);
    QCOMPARE(int(w.msgType), 7);
    reg.removeWriteContent();
    QVERIFY(!reg.isDedicatedWriteContent());
}

// Each row lists the indexes whose outcomes are fed in, and for each of them the index expected
// next. Both lists must have the same length, as the test walks them together.
void TestRegister::indexStepping_data()
{
    QTest::addColumn<uint>("first");
    QTest::addColumn<uint>("last");
    QTest::addColumn<uint>("steps");
    QTest::addColumn<QList<uint>>("outcomes");
    QTest::addColumn<QList<uint>>("nextAfter");
    QTest::addColumn<int>("completesAt"); // position of the outcome that ends the pass
    // With first and last equal the index stays at 10, and one outcome completes the pass.
    QTest::newRow("single-index") << 10u << 10u << 1u << QList<uint>{10} << QList<uint>{10} << 0;
    // After 8 the next step would give 10, which is beyond 9, so the range starts again at 0.
    // Index 9 is never read, and the outcome for 8 ends the pass.
    QTest::newRow("range-0-9-step-2")
        << 0u << 9u << 2u << QList<uint>{0, 2, 4, 6, 8} << QList<uint>{2, 4, 6, 8, 0} << 4;
    QTest::newRow("range-0-3-step-1")
        << 0u << 3u << 1u << QList<uint>{0, 1, 2, 3} << QList<uint>{1, 2, 3, 0} << 3;
    // Index 9 lies outside 5 to 7. Its outcome only leads to the first index and does not count,
    // so the pass runs over 5, 6 and 7 and ends at position 3.
    QTest::newRow("restart-until-first")
        << 5u << 7u << 1u << QList<uint>{9, 5, 6, 7} << QList<uint>{5, 6, 7, 5} << 3;
}

void TestRegister::indexStepping()
{
    QFETCH(uint, first);
    QFETCH(uint, last);
    QFETCH(uint, steps);
    QFETCH(QList<uint>, outcomes);
    QFETCH(QList<uint>, nextAfter);
    QFETCH(int, completesAt);
    KSRegister reg(4, 0x87, PriorityNormal, RegDataRaw);
    reg.setIsIndex(true, false, false, first, last, steps);
    QVERIFY(reg.getIsIndex());
    QCOMPARE(reg.getNextIndex(), first);
    reg.setReadRequest();
    for (int i = 0; i < outcomes.size(); ++i) {
        reg.readResult(RegGetOk, QByteArray::number(outcomes.at(i)), outcomes.at(i), false);
        QCOMPARE(reg.getNextIndex(), nextAfter.at(i));
        // The request stays open through the whole pass and is cleared by the outcome that
        // completes it, for example at i = 4 for the range 0 to 9 in steps of 2.
        QCOMPARE(reg.getReadRequest(), i < completesAt);
    }
}

void TestRegister::requestedIndexedPassReportsEveryOutcome()
{
    KSRegister reg(4, 0x87, PriorityNormal, RegDataRaw);
    reg.setIsIndex(true, false, false, 0, 2, 1);
    QSignalSpy spy(&reg, &KSRegister::sigRegisterRead);
    reg.setReadRequest();
    for (uint i = 0; i < 3; ++i)
        reg.readResult(RegGetOk, "same", i, false);
    QCOMPARE(spy.count(), 3);
    // The request covers the whole pass, so all three outcomes are marked as requested, not just
    // the first.
    for (int i = 0; i < 3; ++i)
        QCOMPARE(spy.at(i).at(5).toBool(), true);
    // The pass is complete: the same outcome again reports nothing.
    reg.readResult(RegGetOk, "same", 2, false);
    QCOMPARE(spy.count(), 3);
}

void TestRegister::setIsIndexWithSameValuesDoesNothing()
{
    KSRegister reg(4, 0x87, PriorityNormal, RegDataRaw);
    QSignalSpy spy(&reg, &KSRegister::sigRegisterIsIndexChanged);
    reg.setIsIndex(true, false, false, 0, 9, 2);
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(0).toBool(), true);
    QCOMPARE(spy.at(0).at(1).toBool(), false);
    QCOMPARE(spy.at(0).at(2).toUInt(), 0u);
    QCOMPARE(spy.at(0).at(3).toUInt(), 9u);
    QCOMPARE(spy.at(0).at(4).toUInt(), 2u);
    // Moves the stepping away from the first index, so that a restart by the next setIsIndex call
    // would show.
    reg.readResult(RegGetOk, "a", 0, false);
    QCOMPARE(reg.getNextIndex(), 2u);
    reg.setIsIndex(true, false, true, 0, 9, 2); // restart alone is no difference
    QCOMPARE(spy.count(), 1);
    QCOMPARE(reg.getNextIndex(), 2u); // the stepping is left alone
    // A different step width is a real change: it is reported, and the stepping goes back to the
    // first index.
    reg.setIsIndex(true, false, false, 0, 9, 3);
    QCOMPARE(spy.count(), 2);
    QCOMPARE(reg.getNextIndex(), 0u);
}

void TestRegister::requestedReadRestartsMultiIndexRange()
{
    KSRegister reg(4, 0x87, PriorityNormal, RegDataRaw);
    reg.setIsIndex(true, false, false, 0, 3, 1);
    // Without a pending request the range is simply walked through, from 0 to 1 to 2.
    reg.readResult(RegGetOk, "a", 0, false);
    reg.readResult(RegGetOk, "b", 1, false);
    QCOMPARE(reg.getNextIndex(), 2u);
    // A request in the middle of a pass goes back to the first index.
    reg.setReadRequest();
    // Index 2 would normally lead to 3. The pending request sends the stepping to 0 instead and
    // stays open, because a requested pass has to begin at the first index.
    reg.readResult(RegGetOk, "c", 2, false);
    QCOMPARE(reg.getNextIndex(), 0u);
    QVERIFY(reg.getReadRequest());
    // This outcome is the real start of the requested pass, so stepping goes on to 1.
    reg.readResult(RegGetOk, "a", 0, false);
    QCOMPARE(reg.getNextIndex(), 1u);
}

void TestRegister::dedicatedRangeIsServedOnceThenNormalRangeResumes()
{
    KSRegister reg(4, 0x87, PriorityNormal, RegDataRaw);
    reg.setIsIndex(true, false, false, 0, 9, 1);
    // The last argument is the postpone time. With 0 ms the range is due as soon as the clock has
    // moved.
    reg.setDedicatedIndex(100, 102, 0);
    QList<uint> read;
    uint index = reg.getNextIndex();
    // Seven rounds cover two normal reads before the dedicated range, its three indexes, and two
    // normal reads after it.
    for (int i = 0; i < 7; ++i) {
        // Without the wait a round could finish within the same millisecond, and the point where
        // the dedicated range starts would vary from run to run.
        letClockMove();
        read << index;
        reg.readResult(RegGetOk, QByteArray::number(index), index, false);
        // The next index must be fetched after readResult, since it is the outcome that moves the
        // stepping on.
        index = reg.getNextIndex();
        if (i == 1)
            QVERIFY(reg.getDedicatedIndexActive());
    }
    // Loaded after index 0, started after index 1, then index 2 follows.
    QCOMPARE(read, (QList<uint>{0, 1, 100, 101, 102, 2, 3}));
    // The range is dropped after one pass and does not come round again.
    QVERIFY(!reg.getDedicatedIndexActive());
}

void TestRegister::listenersMayCallBackIntoTheRegister()
{
    // The lock is not recursive: a direct listener that reads or changes the
    // object would hang if a signal came while the lock is held.
    KSRegister reg(6, 0x6D, PriorityNormal, RegDataRaw);
    QStringList order;
    // The test object and the register live in the same thread, so the listener runs directly
    // inside readResult, before that call returns.
    connect(&reg, &KSRegister::sigRegisterRead, this, [&](KSRegister *r) {
        order << QStringLiteral("read:%1").arg(QString::fromLatin1(r->getReadData()));
        // The new request must survive the end of readResult, so the old one has to be cleared
        // before the signal is sent.
        r->setReadRequest();
    });
    connect(&reg, &KSRegister::sigRegisterWrite, this, [&](KSRegister *r) {
        order << QStringLiteral("write:%1").arg(int(r->getWriteStatus()));
        // Removing the write sends the queue signal from within this listener, so the queue entry
        // directly follows the write entry in the list.
        r->removeWriteContent();
    });
    connect(&reg, &KSRegister::sigRegisterWriteQueueStatus, this,
            [&](KSRegister *r, uchar left) {
                // Both values must be 0: by the time of the signal the entry is gone, and the
                // getter agrees with the number that was sent.
                order << QStringLiteral("queue:%1:%2").arg(left).arg(r->hasWriteContent());
            });
    connect(&reg, &KSRegister::sigRegisterIsLiveChanged, this,
            [&](bool alive) { order << QStringLiteral("live:%1:%2").arg(alive).arg(reg.getIsLive()); });
    connect(&reg, &KSRegister::sigRegisterIdChanged, this, [&](uchar, uchar id) {
        // The entry holds the result of a comparison, not an id: a 1 means that the getter already
        // returns the new id.
        order << QStringLiteral("id:%1").arg(reg.getRegisterId() == id);
    });

    reg.readResult(RegGetOk, "A", 0, false);
    QVERIFY(reg.getReadRequest()); // set again by the listener
    reg.setWriteContent("w");
    reg.writeResult(RegSetNack, "w", 0, 5);
    reg.setIsLive(false);
    reg.setRegisterId(0x64);
    // The 2 after write is the numeric value of RegSetNack, so renumbering that enum would change
    // this list.
    QCOMPARE(order, (QStringList{"read:A", "write:2", "queue:0:0", "live:0:0", "id:1"}));
}

void TestRegister::setterSignalsOnlyOnChange()
{
    KSRegister reg(6, 0x6D, PriorityNormal, RegDataRaw);
    QSignalSpy dev(&reg, &KSRegister::sigRegisterDeviceIdChanged);
    QSignalSpy prio(&reg, &KSRegister::sigRegisterPriorityChanged);
    QSignalSpy type(&reg, &KSRegister::sigRegisterDataTypeChanged);
    QSignalSpy live(&reg, &KSRegister::sigRegisterIsLiveChanged);
    QSignalSpy ign(&reg, &KSRegister::sigRegisterIgnoreTimeoutChanged);
    QSignalSpy raw(&reg, &KSRegister::sigRegisterIgnoreReadAfterWriteChanged);
    // These six calls repeat what the constructor was given or what a new register starts with.
    reg.setDeviceId(6);
    reg.setPriorityLevel(PriorityNormal);
    reg.setRegisterDataType(RegDataRaw);
    reg.setIsLive(true);
    reg.setIgnoreTimeout(false);
    reg.setIgnoreReadAfterWrite(false);
    QCOMPARE(dev.count() + prio.count() + type.count() + live.count() + ign.count() + raw.count(),
             0);
    reg.setDeviceId(7);
    reg.setPriorityLevel(PriorityHigh);
    reg.setRegisterDataType(RegDataText);
    reg.setIgnoreTimeout(true);
    reg.setIgnoreReadAfterWrite(true);
    QCOMPARE(dev.count(), 1);
    // The device id signal carries the old value and then the new one, while the priority and data
    // type signals start with the new value.
    QCOMPARE(dev.at(0).at(0).value<uchar>(), uchar(6));
    QCOMPARE(dev.at(0).at(1).value<uchar>(), uchar(7));
    QCOMPARE(prio.at(0).at(0).value<PriorityTypes>(), PriorityHigh);
    QCOMPARE(type.at(0).at(0).value<RegDataTypes>(), RegDataText);
    QCOMPARE(ign.count(), 1);
    QCOMPARE(raw.count(), 1);
}

FLASH_TEST_MAIN(TestRegister)
#include "tst_register.moc"
