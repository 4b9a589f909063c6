// ctest-label: unit
// The device logger (index arithmetic, progress, fetch rule, download states,
// a fetch from a module into a real SQLite file, cloud indexes, reset) and
// the export of a stored module log to a file.
#include "flashtest.h"
#include "kscontroller.h"
#include "ksdevice.h"
#include "ksdevicelogger.h"
#include "kshandler.h"
#include "ksloghandler.h"
#include "logdatabasefixture.h"
#include "modulebench.h"
#include "simbus.h"
#include "simframecodec.h"

#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

namespace {

// Upper bounds on bench passes. A wait that never comes true ends as a failed QVERIFY instead of
// hanging the test run.
constexpr int kDiscoveryPasses = 100;
constexpr int kFetchPasses = 400;
constexpr quint8 kAddress = 12;
// Name of the connection this file uses for its own SQL. It is separate from
// KSLogHandler::kConnectionName, so a test can prepare and inspect a database without creating the
// connection the export looks for.
const char kFixtureConnection[] = "devlog-fixture";

// A fast or slow record: 2 bytes, the runtime (32-bit little-endian), a tag.
QByteArray runtimeRecord(quint32 runtime, quint32 tag)
{
    // The offsets follow from the field sizes: 2 bytes at 0, 4 bytes at 2, 4 bytes at 6, so 10
    // bytes in all. The tag keeps records with the same runtime distinguishable when their bytes
    // are compared.
    QByteArray r;
    KSHandler::setUInt16(r, 0xA55A, 0);
    KSHandler::setUInt32(r, runtime, 2);
    KSHandler::setUInt32(r, tag, 6);
    return r;
}

// Reads of one log record register from the bench, as their indexes.
QList<quint32> recordReads(const ModuleBench &bench, quint8 reg)
{
    // Order and duplicates are kept, so comparing this list with an expected one checks the
    // sequence of requests and also that no record was read twice.
    QList<quint32> out;
    for (const ModuleBench::tTelegram &t : bench.telegrams()) {
        // Writes are left out because only reads ask the module for a record.
        if (!t.write && t.reg == reg)
            out << t.index;
    }
    return out;
}

// Call this before the bench runs: the mode change during discovery is what starts the logger's
// states, and a signal sent before the connection is lost. Only the fast and slow logs are wired
// here; the main log test calls the slots directly.
void connectLogger(KSDevice *d, KSDeviceLogger *logger)
{
    QObject::connect(d, &KSDevice::sigDeviceModeChanged, logger,
                     &KSDeviceLogger::slotDeviceModeChanged);
    QObject::connect(d, &KSDevice::sigDeviceFastLogReStart, logger,
                     &KSDeviceLogger::slotDeviceFastLogReStart);
    QObject::connect(d, &KSDevice::sigDeviceFastLogStatus, logger,
                     &KSDeviceLogger::slotDeviceFastLogStatus);
    QObject::connect(d, &KSDevice::sigDeviceFastLogRead, logger,
                     &KSDeviceLogger::slotDeviceFastLogSave);
    QObject::connect(d, &KSDevice::sigDeviceSlowLogStatus, logger,
                     &KSDeviceLogger::slotDeviceSlowLogStatus);
    QObject::connect(d, &KSDevice::sigDeviceSlowLogRead, logger,
                     &KSDeviceLogger::slotDeviceSlowLogSave);
}

// A module of type 0x31 with a fast log (tail..head-1 filled, last index
// count-1) and a slow log, on the module bench.
ScriptedModule fastLogModule(quint32 tail, quint32 head, quint32 count,
                             const QMap<quint32, QByteArray> &records)
{
    // The head is the index after the newest record, so tail 10 and head 20 mean records 10 to 19.
    // With a wrapped ring the head is below the tail, as in tail 25, head 4, count 30, where the
    // last index is 29.
    ScriptedModule m = ScriptedModule::avr(kAddress, 0x31);
    ScriptedModule::tLogRegisters primary;
    primary.head = primary.tail = primary.interval = true;
    primary.headIndex = head;
    primary.tailIndex = tail;
    ScriptedModule::tLogRegisters secondary;
    // The secondary log has its registers, but its indexes keep their defaults and it gets no
    // records, so only the primary log has something to fetch.
    secondary.head = secondary.tail = secondary.interval = true;
    m.setPrimaryLog(primary);
    m.setSecondaryLog(secondary);
    m.setLogParameters(count, 100);
    m.primaryRecords = records;
    return m;
}

} // namespace

// Qt Test runs each private slot in turn and calls the slot with the suffix _data first to fill
// the table for its test. Tests share the temporary folder and the fixture connection name, so
// each one that needs a database makes a new one with makeDatabase(), and cleanup() releases the
// connections afterwards.
class TestDeviceLog : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void newestAndNextIndex_data();
    void newestAndNextIndex();
    void progress_data();
    void progress();
    void fetchRule_data();
    void fetchRule();

    void emptyPathOpensNothingAndAsksForTheTail();
    void fetchFromModuleIntoDatabaseAndCatchUp();
    void cloudIndexesOfEqualRuntimesAndBeyondOneHundred();
    void restartClearsTheLog();
    void failedStatusStopsTheLog();

    void exportWritesRingOrder_data();
    void exportWritesRingOrder();
    void exportFailuresLeaveExistingFileIntact_data();
    void exportFailuresLeaveExistingFileIntact();
    void exportWithoutConnection();

    void simulatedModuleServesLogRegisters();

private:
    QString makeDatabase();
    void fixtureExec(const QString &sql, const QVariantList &values = QVariantList());
    QList<QVariantList> fixtureRows(const QString &sql, const QVariantList &values);

    // Lives as long as the test object, so files written by an earlier test or data row are still
    // there for later ones. File names therefore carry a counter, a fault name or a data tag.
    QTemporaryDir tmp;
    int dbCount = 0;
    QString fixturePath;
};

// Runs once before the first test. If a check fails here, Qt Test runs none of the test functions,
// which is right for a missing SQLite driver or temporary folder.
void TestDeviceLog::initTestCase()
{
    QVERIFY(tmp.isValid());
    KSDeviceLogger::registerMetaTypes();
    QVERIFY(QSqlDatabase::isDriverAvailable("QSQLITE"));
}

// Runs after each test function and each data row, also after a failed one. The test path is
// static and would otherwise carry over into the next test's logger. The connections are checked
// first because several tests never add them.
void TestDeviceLog::cleanup()
{
    KSDeviceLogger::setTestDatabasePath(QString());
    if (QSqlDatabase::contains(kFixtureConnection))
        QSqlDatabase::removeDatabase(kFixtureConnection);
    if (QSqlDatabase::contains(KSLogHandler::kConnectionName))
        QSqlDatabase::removeDatabase(KSLogHandler::kConnectionName);
}

// Creates a new database file and leaves the fixture connection open on it. QVERIFY returns
// without a value and cannot be used in a function with a result, so failure is reported as an
// empty string that the caller has to check.
QString TestDeviceLog::makeDatabase()
{
    // The counter is raised before use, giving devlog-1.sqlite, devlog-2.sqlite and so on. Each
    // test starts with empty tables even though the folder is shared.
    fixturePath = tmp.filePath(QStringLiteral("devlog-%1.sqlite").arg(++dbCount));
    if (!flashtest::createLogDatabase(fixturePath))
        return QString();
    QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", kFixtureConnection);
    db.setDatabaseName(fixturePath);
    return db.open() ? fixturePath : QString();
}

// Values are bound in the order of the question marks. A failed check is recorded as a test
// failure but returns only from this helper, so the calling test goes on with its next line.
void TestDeviceLog::fixtureExec(const QString &sql, const QVariantList &values)
{
    QSqlQuery q(QSqlDatabase::database(kFixtureConnection));
    QVERIFY2(q.prepare(sql), qPrintable(q.lastError().text()));
    for (const QVariant &v : values)
        q.addBindValue(v);
    QVERIFY2(q.exec(), qPrintable(q.lastError().text()));
}

// Returns one list per row, with the columns in the order of the SELECT. A query that fails to run
// gives an empty list, the same result as a query without matches.
QList<QVariantList> TestDeviceLog::fixtureRows(const QString &sql, const QVariantList &values)
{
    QList<QVariantList> rows;
    QSqlQuery q(QSqlDatabase::database(kFixtureConnection));
    q.prepare(sql);
    for (const QVariant &v : values)
        q.addBindValue(v);
    if (!q.exec())
        return rows;
    while (q.next()) {
        QVariantList row;
        for (int c = 0; c < q.record().count(); ++c)
            row << q.value(c);
        rows << row;
    }
    return rows;
}

// ---- Index arithmetic ----------------------------------------------------------

void TestDeviceLog::newestAndNextIndex_data()
{
    // Enumerations travel as int, so they need no declaration to QVariant; the test casts them
    // back. In the rows h is the head, t the tail, d the last index, and i the index whose
    // successor is wanted.
    QTest::addColumn<int>("logType");
    QTest::addColumn<uint>("h");
    QTest::addColumn<uint>("t");
    QTest::addColumn<uint>("d");
    QTest::addColumn<int>("length");
    QTest::addColumn<uint>("newest");
    QTest::addColumn<uint>("i");
    QTest::addColumn<uint>("next");
    // With the head at 0 there is no head - 1, so the newest is the last index, 100. The successor
    // of 100 is 1 and not 0: index 0 is not used again once the ring has wrapped.
    QTest::newRow("fast head 0: newest is d, after d comes 1")
        << int(FastLog) << 0u << 10u << 100u << 0 << 100u << 100u << 1u;
    QTest::newRow("fast inside") << int(FastLog) << 20u << 10u << 100u << 0 << 19u << 15u << 16u;
    // Records 10 to 19 are filled, so 25 lies outside them and the walk restarts at tail 10.
    QTest::newRow("fast beyond head goes to tail")
        << int(FastLog) << 20u << 10u << 100u << 0 << 19u << 25u << 10u;
    // Filled are 90 to 100 and 1 to 4. Index 50 lies in the gap between them, so the next one is
    // tail 90 and not 51.
    QTest::newRow("slow wrapped gap goes to tail")
        << int(SlowLog) << 5u << 90u << 100u << 0 << 4u << 50u << 90u;
    QTest::newRow("slow wrapped end to 1") << int(SlowLog) << 5u << 90u << 100u << 0 << 4u << 100u
                                           << 1u;
    // The main log does not wrap to the last index: with head 0 the newest stays 0, although d is
    // 50. The successor is plainly i + 1, here 7 to 8, even beyond the head.
    QTest::newRow("main head 0") << int(MainLog) << 0u << 0u << 50u << 0 << 0u << 7u << 8u;
    QTest::newRow("main") << int(MainLog) << 30u << 0u << 50u << 0 << 29u << 29u << 30u;
    // The text log counts in steps of the text length: newest is 100 - 16 = 84, and 32 + 16 = 48
    // follows 32. In the next row the head 10 is less than one length, and the result is held at 0
    // instead of wrapping below zero.
    QTest::newRow("text by length") << int(TextLog) << 100u << 0u << 0u << 16 << 84u << 32u << 48u;
    QTest::newRow("text shorter head") << int(TextLog) << 10u << 0u << 0u << 16 << 0u << 0u << 16u;
}

void TestDeviceLog::newestAndNextIndex()
{
    QFETCH(int, logType);
    QFETCH(uint, h);
    QFETCH(uint, t);
    QFETCH(uint, d);
    QFETCH(int, length);
    QFETCH(uint, newest);
    QFETCH(uint, i);
    QFETCH(uint, next);
    QCOMPARE(KSDeviceLogger::newestIndex(LogTypes(logType), h, d, length), newest);
    QCOMPARE(KSDeviceLogger::nextIndexOf(LogTypes(logType), i, h, t, d, length), next);
}

void TestDeviceLog::progress_data()
{
    // Here a is the index reached, t the tail, n the newest and d the last index. Without a wrap
    // the position is a - t and the size n - t, so 15 in 10 to 20 is 5 of 10, or 50 %.
    QTest::addColumn<uint>("a");
    QTest::addColumn<uint>("t");
    QTest::addColumn<uint>("n");
    QTest::addColumn<uint>("d");
    QTest::addColumn<uint>("position");
    QTest::addColumn<uint>("size");
    QTest::addColumn<double>("percent");
    QTest::newRow("half") << 15u << 10u << 20u << 100u << 5u << 10u << 50.0;
    QTest::newRow("newest is 100 %") << 20u << 10u << 20u << 100u << 10u << 10u << 100.0;
    QTest::newRow("at tail is 0") << 10u << 10u << 20u << 100u << 0u << 10u << 0.0;
    // An index outside the filled range counts as position 0, so a stale index reports no progress
    // rather than more than 100 %.
    QTest::newRow("beyond newest") << 30u << 10u << 20u << 100u << 0u << 10u << 0.0;
    // With the newest below the tail, the size is 100 - 90 + 5 = 15. Index 95 is 5 past the tail;
    // index 3 in the next row is 100 - 90 + 3 = 13 past it.
    QTest::newRow("wrapped before end") << 95u << 90u << 5u << 100u << 5u << 15u << 100.0 / 3;
    QTest::newRow("wrapped after end") << 3u << 90u << 5u << 100u << 13u << 15u << 1300.0 / 15;
    QTest::newRow("wrapped in gap") << 50u << 90u << 5u << 100u << 0u << 15u << 0.0;
    // 99999 of 100000 is 99.999 %, which would show as 100.00 with two decimals. The value is held
    // at 99.99, so 100 is kept for the newest record itself.
    QTest::newRow("almost full is 99.99")
        << 99999u << 0u << 100000u << 200000u << 99999u << 100000u << 99.99;
    // Tail and newest are equal, so the size is 0. The result has to be 0 % and not a division by
    // zero.
    QTest::newRow("empty log") << 10u << 10u << 10u << 100u << 0u << 0u << 0.0;
}

void TestDeviceLog::progress()
{
    QFETCH(uint, a);
    QFETCH(uint, t);
    QFETCH(uint, n);
    QFETCH(uint, d);
    QFETCH(uint, position);
    QFETCH(uint, size);
    QFETCH(double, percent);
    const KSDeviceLogger::tLogProgress p = KSDeviceLogger::logProgress(a, t, n, d);
    QCOMPARE(p.position, position);
    QCOMPARE(p.size, size);
    QCOMPARE(p.percent, percent);
}

void TestDeviceLog::fetchRule_data()
{
    QTest::addColumn<int>("logType");
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("pcb");
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("optimized");
    QTest::addColumn<bool>("allowed");
    // The fast and slow rows are allowed in modes 2 and 0, without the optimized flag. The rows
    // below show that the main and text logs depend on module type, board version, mode and that
    // flag.
    QTest::newRow("fast always") << int(FastLog) << 0x80 << 3 << 2 << false << true;
    QTest::newRow("slow always") << int(SlowLog) << 0x31 << 3 << 0 << false << true;
    QTest::newRow("main 0x80 normal waits") << int(MainLog) << 0x80 << 3 << 3 << false << false;
    QTest::newRow("main 0x80 optimized") << int(MainLog) << 0x80 << 3 << 4 << true << true;
    // Mode 4 alone is not enough for type 0x80. This row differs from the one above only in the
    // flag, and that turns the answer to false.
    QTest::newRow("main 0x80 mode 4 other log") << int(MainLog) << 0x80 << 3 << 4 << false
                                                << false;
    QTest::newRow("text 0x60 normal waits") << int(TextLog) << 0x60 << 3 << 3 << false << false;
    // Type 0x31 may fetch main and text records without the flag in modes 3 and 4, but not in mode
    // 2, as the next two rows show.
    QTest::newRow("main 0x31 normal") << int(MainLog) << 0x31 << 3 << 3 << false << true;
    QTest::newRow("text 0x31 downloading") << int(TextLog) << 0x31 << 3 << 4 << false << true;
    QTest::newRow("main 0x31 analyze") << int(MainLog) << 0x31 << 3 << 2 << false << false;
    // For type 0x77 the pcb value decides: with the same mode and flag, 2 has to wait and 3 may
    // fetch.
    QTest::newRow("main 0x77 pcb 2 waits") << int(MainLog) << 0x77 << 2 << 3 << false << false;
    QTest::newRow("main 0x77 pcb 3") << int(MainLog) << 0x77 << 3 << 3 << false << true;
}

void TestDeviceLog::fetchRule()
{
    QFETCH(int, logType);
    QFETCH(int, type);
    QFETCH(int, pcb);
    QFETCH(int, mode);
    QFETCH(bool, optimized);
    QFETCH(bool, allowed);
    QCOMPARE(KSDeviceLogger::fetchAllowed(LogTypes(logType), quint16(type), quint8(pcb),
                                          DevModes(mode), optimized),
             allowed);
}

// ---- Download states ----------------------------------------------------------------

void TestDeviceLog::emptyPathOpensNothingAndAsksForTheTail()
{
    KSController controller(nullptr, "devlog-empty", false, false);
    QVERIFY(controller.getLogDatabasePath().isEmpty());
    KSDeviceLogger logger(&controller);
    QVERIFY(logger.getDatabasePath().isEmpty());
    // Starting with an empty path must leave the database closed, while the download states still
    // have to work for the rest of this test.
    logger.slotStartDeviceLogging();
    QVERIFY(!logger.isDatabaseOpen());

    QMap<quint32, QByteArray> records;
    for (quint32 i = 10; i < 20; ++i)
        records.insert(i, runtimeRecord(i, i));
    KSDevice d(kAddress, 0x31, true, true, "log");
    ModuleBench bench(&d, fastLogModule(10, 20, 100, records));
    connectLogger(&d, &logger);
    QVERIFY(bench.runUntil([&]() { return d.getDeviceMode() == DevModeNormal; },
                           kDiscoveryPasses));
    QVERIFY(d.hasFastLog());
    const QString id = d.getUniqueId();
    // The first report after mode 3 only arms the next one; nothing is read.
    QVERIFY(bench.runUntil(
        [&]() { return logger.getDownloadState(FastLog, id) == KSLoggerData::DownloadUpToDate; },
        12));
    // The extra passes give an unwanted read time to appear on the bus; checking at once could
    // pass merely because the request had not been sent yet.
    bench.runPasses(6);
    QVERIFY(recordReads(bench, 0x87).isEmpty());

    // Each further report asks for the tail; the record cannot be stored.
    QSignalSpy progress(&d, &KSDevice::sigDeviceFastLogStatusChanged);
    // Two rounds show that the logger does not move on: nothing was stored, so both times it asks
    // for tail 10 again and not for 11. Fetching is awaited first, because the state is already up
    // to date at the start of a round and the second wait would otherwise end at once.
    for (int round = 0; round < 2; ++round) {
        bench.clearLog();
        d.requestFastLogStatus();
        QVERIFY(bench.runUntil(
            [&]() {
                return logger.getDownloadState(FastLog, id) == KSLoggerData::DownloadFetching;
            },
            12));
        QVERIFY(bench.runUntil(
            [&]() {
                return logger.getDownloadState(FastLog, id) == KSLoggerData::DownloadUpToDate;
            },
            12));
        QCOMPARE(recordReads(bench, 0x87), QList<quint32>{10});
    }
    // Progress is still reported: record 10 of 10..19, active.
    QVERIFY(!progress.isEmpty());
    const QList<QVariant> last = progress.last();
    // Position is 10 - 10 = 0 and size is 19 - 10 = 9, the distance from tail to newest and not
    // the number of records, which is 10.
    QCOMPARE(last.at(2).toUInt(), 0u);
    QCOMPARE(last.at(3).toUInt(), 9u);
    QCOMPARE(last.at(4).toBool(), true);
}

void TestDeviceLog::fetchFromModuleIntoDatabaseAndCatchUp()
{
    const QString path = makeDatabase();
    QVERIFY(!path.isEmpty());
    // The controller's own logger keeps the system's empty path.
    KSController controller(nullptr, "devlog-fetch", false, false);
    // Set after the controller is built and before the local logger, so that only the logger under
    // test works on this file.
    KSDeviceLogger::setTestDatabasePath(path);
    KSDeviceLogger logger(&controller);
    logger.slotStartDeviceLogging();
    QVERIFY(logger.isDatabaseOpen());

    // Ring of last index 29 that has wrapped: tail 25, head 4 (newest 3);
    // the index after the last one is 1.
    QMap<quint32, QByteArray> records;
    QList<quint32> order{25, 26, 27, 28, 29, 1, 2, 3};
    // Runtimes grow in ring order.
    QMap<quint32, quint32> runtimeOf;
    for (quint32 i : order) {
        // The map's size is read before the insert, so the runtimes count up from 1000: index 25
        // gets 1000, 29 gets 1004, 1 gets 1005 and 3 gets 1007.
        runtimeOf.insert(i, 1000 + quint32(runtimeOf.size()));
        records.insert(i, runtimeRecord(runtimeOf.value(i), i));
    }
    // Expected runtimes of the two records that are added to the module further down. They are not
    // in the records map yet, so the first fetch must not see them.
    runtimeOf.insert(4, 2000);
    runtimeOf.insert(5, 2001);
    KSDevice d(kAddress, 0x31, true, true, "log");
    ModuleBench bench(&d, fastLogModule(25, 4, 30, records));
    connectLogger(&d, &logger);
    QSignalSpy progress(&d, &KSDevice::sigDeviceFastLogStatusChanged);
    QVERIFY(bench.runUntil([&]() { return d.getDeviceMode() == DevModeNormal; },
                           kDiscoveryPasses));
    const QString id = d.getUniqueId();
    QVERIFY(bench.runUntil(
        [&]() { return logger.getDownloadState(FastLog, id) == KSLoggerData::DownloadUpToDate; },
        12));
    d.requestFastLogStatus();
    QVERIFY(bench.runUntil(
        [&]() {
            return logger.getDownloadState(FastLog, id) == KSLoggerData::DownloadFetching;
        },
        12));
    // Eight records are fetched one by one, so this wait gets a far larger limit than the state
    // changes above.
    QVERIFY(bench.runUntil(
        [&]() { return logger.getDownloadState(FastLog, id) == KSLoggerData::DownloadUpToDate; },
        kFetchPasses));

    // One request at a time, in ring order from the tail to the newest.
    QCOMPARE(recordReads(bench, 0x87), order);
    const QList<QVariantList> rows = fixtureRows(
        "SELECT LogIndex, Runtime, RuntimeSeq, LogData FROM ksdevicelog "
        "WHERE UniqueId = ? AND LogType = ? ORDER BY Runtime",
        {id, int(FastLog)});
    QCOMPARE(rows.size(), order.size());
    for (int r = 0; r < rows.size(); ++r) {
        // Rows are matched by their log index and not by position, so each runtime and each
        // record's bytes are checked against the index they were stored under. All runtimes
        // differ, and RuntimeSeq stays 0.
        const quint32 index = rows.at(r).at(0).toUInt();
        QCOMPARE(rows.at(r).at(1).toUInt(), runtimeOf.value(index));
        QCOMPARE(rows.at(r).at(2).toUInt(), 0u);
        QCOMPARE(rows.at(r).at(3).toByteArray(), records.value(index));
    }
    const QList<QVariantList> status = fixtureRows(
        "SELECT LogIndex, LogHeadIndex, LogTailIndex, LogLastIndex FROM ksdevice "
        "WHERE UniqueId = ? AND LogType = ?",
        {id, int(FastLog)});
    QCOMPARE(status.size(), 1);
    // The stored head is 3, the newest index, while the module's head register holds 4. LogIndex
    // is also 3, which means the log is complete; 25 and 29 are the tail and the last index.
    QCOMPARE(status.at(0), (QVariantList{3, 3, 25, 29}));
    QCOMPARE(progress.last().at(1).toDouble(), 100.0);
    QCOMPARE(progress.last().at(4).toBool(), true);

    // Two new records: the stored newest is compared, then the new ones fetched.
    bench.clearLog();
    bench.editModule([](ScriptedModule &m) {
        m.primaryRecords.insert(4, runtimeRecord(2000, 4));
        m.primaryRecords.insert(5, runtimeRecord(2001, 5));
        // The head register moves from 4 to 6, so the newest index becomes 5. It is changed
        // together with the records, so the device cannot ask for one that is not there yet.
        m.setUInt(0x84, 6, 4);
    });
    bench.runPasses(6); // the head register is polled
    d.requestFastLogStatus();
    // The state is still up to date from the first fetch, so the test first waits until it leaves
    // that value. Any other state counts, since the comparison of the stored record comes before
    // the new fetches.
    QVERIFY(bench.runUntil(
        [&]() {
            return logger.getDownloadState(FastLog, id) != KSLoggerData::DownloadUpToDate;
        },
        12));
    QVERIFY(bench.runUntil(
        [&]() { return logger.getDownloadState(FastLog, id) == KSLoggerData::DownloadUpToDate; },
        kFetchPasses));
    QCOMPARE(recordReads(bench, 0x87), (QList<quint32>{3, 4, 5}));
    // Record 3 was read a second time, yet there are 8 + 2 = 10 rows: comparing it did not store
    // it again.
    QCOMPARE(fixtureRows("SELECT COUNT(*) FROM ksdevicelog WHERE UniqueId = ?", {id})
                 .at(0)
                 .at(0)
                 .toInt(),
             order.size() + 2);
    // Every record of a lower runtime got its cloud index; the newest waits.
    const QList<QVariantList> cloud = fixtureRows(
        "SELECT LogIndex, CloudIndex FROM ksdevicelog WHERE UniqueId = ? ORDER BY Runtime",
        {id});
    for (const QVariantList &row : cloud) {
        const qint64 runtime = runtimeOf.value(row.at(0).toUInt());
        // A cloud index is runtime x 100 + 99 when a runtime occurs once: index 25 with runtime
        // 1000 gets 100099. Index 5 has the highest runtime and stays at -1, because another
        // record of the same runtime could still follow.
        QCOMPARE(row.at(1).toLongLong(), row.at(0).toUInt() == 5 ? -1 : runtime * 100 + 99);
    }

    logger.slotStopDeviceLogging();
    QVERIFY(!logger.isDatabaseOpen());
    // Stopping also forgets the states, and -1 is the answer for a log without one.
    QCOMPARE(logger.getDownloadState(FastLog, id), -1);
}

void TestDeviceLog::cloudIndexesOfEqualRuntimesAndBeyondOneHundred()
{
    const QString path = makeDatabase();
    QVERIFY(!path.isEmpty());
    // The controller's own logger keeps the system's empty path.
    KSController controller(nullptr, "devlog-cloud", false, false);
    KSDeviceLogger::setTestDatabasePath(path);
    KSDeviceLogger logger(&controller);
    logger.slotStartDeviceLogging();
    KSDevice d(kAddress, 0x31, true, true, "log");
    // No bench runs here and nothing is discovered, so the flag is set by hand.
    d.setHasFastLog(true);
    // The id holds apostrophes, which would end a text literal early if the id were pasted into an
    // SQL statement.
    const QString id = QStringLiteral("T0031M'quote'P00000000C00000000");
    const quint32 d100 = 1000;

    // Fetching state without a stored row: the report asks for the tail.
    logger.slotDeviceFastLogStatus(&d, id, 500, 1, d100, true); // 2 -> 3
    logger.slotDeviceFastLogStatus(&d, id, 500, 1, d100, true); // 3 -> 6
    QCOMPARE(logger.getDownloadState(FastLog, id), int(KSLoggerData::DownloadFetching));
    // Hands a record straight to the save slot, as if the module had answered. The index doubles
    // as the tag, so records of equal runtime still differ in their bytes.
    auto store = [&](quint32 index, quint32 runtime) {
        logger.slotDeviceFastLogSave(&d, id, 500, 1, index, runtimeRecord(runtime, index));
    };
    // A missing row ends as 0 through the two value() calls, which differs from -1 and from the
    // indexes expected below.
    auto cloudOf = [&](quint32 index) {
        return fixtureRows("SELECT CloudIndex FROM ksdevicelog WHERE UniqueId = ? AND "
                           "LogIndex = ?",
                           {id, index})
            .value(0)
            .value(0)
            .toLongLong();
    };
    store(1, 5);
    store(2, 5);
    QCOMPARE(cloudOf(1), -1);
    // The higher runtime 6 closes runtime 5, whose records are now numbered downwards from 5 x 100
    // + 99: index 2 gets 599 and index 1 gets 598. Record 3 now waits itself.
    store(3, 6);
    QCOMPARE(cloudOf(2), 599); // the later-stored one first
    QCOMPARE(cloudOf(1), 598);
    QCOMPARE(cloudOf(3), -1);

    // 105 records of one large runtime: no wrap, and no repeated index.
    const quint32 big = 50000000; // x 100 is beyond 32 bits
    for (quint32 i = 10; i < 115; ++i)
        store(i, big);
    // Closes the large runtime. Its 105 records are numbered from the last one down: 114 gets
    // suffix 99, 113 gets 98, and 15 gets 0. That uses up the 100 suffixes and leaves indexes 10
    // to 14 over.
    store(200, big + 1);
    QCOMPARE(cloudOf(114), qint64(big) * 100 + 99);
    QCOMPARE(cloudOf(15), qint64(big) * 100 + 0);
    QCOMPARE(cloudOf(3), 699);
    // Waiting records share the value -1, so they are left out of the search for duplicates.
    const QList<QVariantList> dup = fixtureRows(
        "SELECT CloudIndex, COUNT(*) FROM ksdevicelog WHERE UniqueId = ? AND CloudIndex <> -1 "
        "GROUP BY CloudIndex HAVING COUNT(*) > 1",
        {id});
    QVERIFY(dup.isEmpty());
    const QList<QVariantList> overflow = fixtureRows(
        "SELECT COUNT(*), MIN(CloudIndex) FROM ksdevicelog WHERE UniqueId = ? AND "
        "CloudIndex >= ?",
        {id, KSDeviceLogger::kCloudOverflowBase});
    // The five records left over, 10 to 14, are numbered from kCloudOverflowBase upwards instead
    // of running into the range of the runtime below. The first of them takes the base itself.
    QCOMPARE(overflow.at(0).at(0).toInt(), 5);
    QCOMPARE(overflow.at(0).at(1).toLongLong(), KSDeviceLogger::kCloudOverflowBase);
}

void TestDeviceLog::restartClearsTheLog()
{
    const QString path = makeDatabase();
    QVERIFY(!path.isEmpty());
    // The controller's own logger keeps the system's empty path.
    KSController controller(nullptr, "devlog-reset", false, false);
    KSDeviceLogger::setTestDatabasePath(path);
    KSDeviceLogger logger(&controller);
    logger.slotStartDeviceLogging();
    KSDevice d(kAddress, 0x31, true, true, "log");
    const QString id = d.getUniqueId();
    fixtureExec("INSERT INTO ksdevicelog (UniqueId, LogType, LogIndex, LogData) VALUES (?,?,?,?)",
                {id, int(SlowLog), 4, QByteArray("x")});
    // A record of another log under the same module and index. It has to survive, which shows that
    // the reset is limited by log type.
    fixtureExec("INSERT INTO ksdevicelog (UniqueId, LogType, LogIndex, LogData) VALUES (?,?,?,?)",
                {id, int(FastLog), 4, QByteArray("keep")});
    fixtureExec("INSERT INTO ksdevice VALUES (?,?,?,?,?,?)", {id, int(SlowLog), 4, 5, 0, 99});

    // A restart takes two steps: this call puts the log into the restart state, and the next
    // status report moves it on to new. The tables are checked only after both calls.
    logger.slotDeviceSlowLogReStart(&d, id);
    QCOMPARE(logger.getDownloadState(SlowLog, id), int(KSLoggerData::DownloadRestart));
    logger.slotDeviceSlowLogStatus(&d, id, 7, 2, 99, true);
    QCOMPARE(logger.getDownloadState(SlowLog, id), int(KSLoggerData::DownloadNew));
    QCOMPARE(fixtureRows("SELECT LogType FROM ksdevicelog WHERE UniqueId = ?", {id}),
             (QList<QVariantList>{{int(FastLog)}}));
    // LogIndex is back at 0, since nothing of the new log has been fetched, while head, tail and
    // last index are those of the report: 7, 2 and 99.
    QCOMPARE(fixtureRows("SELECT LogIndex, LogHeadIndex, LogTailIndex, LogLastIndex FROM "
                         "ksdevice WHERE UniqueId = ? AND LogType = ?",
                         {id, int(SlowLog)}),
             (QList<QVariantList>{{0, 7, 2, 99}}));
    // The test itself adds no row to ksclouddevice, so the reset must leave one there, with the
    // cloud index at 0.
    QCOMPARE(fixtureRows("SELECT CloudIndex FROM ksclouddevice WHERE UniqueId = ? AND "
                         "LogType = ?",
                         {id, int(SlowLog)}),
             (QList<QVariantList>{{0}}));
}

void TestDeviceLog::failedStatusStopsTheLog()
{
    KSController controller(nullptr, "devlog-fail", false, false);
    KSDeviceLogger logger(&controller);
    KSDevice d(kAddress, 0x31, true, true, "log");
    const QString id = d.getUniqueId();
    // The logger was never started and has no database; the states are kept in memory regardless.
    // One mode change sets all four logs to new.
    logger.slotDeviceModeChanged(&d, DevModeAnalyze, DevModeNormal, DevErrNone);
    for (LogTypes log : {FastLog, SlowLog, MainLog, TextLog})
        QCOMPARE(logger.getDownloadState(log, id), int(KSLoggerData::DownloadNew));
    logger.slotDeviceMainLogStatus(&d, id, 5, 0, 0, false);
    QCOMPARE(logger.getDownloadState(MainLog, id), int(KSLoggerData::DownloadNoLog));
    // A later good report does not bring the log back. It takes another mode change, as the last
    // two lines show.
    logger.slotDeviceMainLogStatus(&d, id, 5, 0, 0, true);
    QCOMPARE(logger.getDownloadState(MainLog, id), int(KSLoggerData::DownloadNoLog));
    logger.slotDeviceModeChanged(&d, DevModeTimeout, DevModeNormal, DevErrNone);
    QCOMPARE(logger.getDownloadState(MainLog, id), int(KSLoggerData::DownloadNew));
}

// ---- Export ---------------------------------------------------------------------------

namespace {

// Contains both kinds of quotes. Cut off at the apostrophe it would read T0031M1234, the id of the
// other module in the export test, so mishandled quoting would pull in that module's record.
const char kExportId[] = "T0031M1234'\"0P00000000C00000000";

} // namespace

void TestDeviceLog::exportWritesRingOrder_data()
{
    QTest::addColumn<uint>("head");
    QTest::addColumn<uint>("tail");
    QTest::addColumn<uint>("last");
    QTest::addColumn<QByteArray>("content");
    // The head is the newest index here and belongs to the export: 2 to 5 gives four records. In
    // the wrapped row the order is 6 to 9, then 0 and 1; unlike the fast log's ring, index 0
    // follows the last one.
    QTest::newRow("head 5 tail 2") << 5u << 2u << 9u << QByteArray("r2r3r4r5");
    QTest::newRow("wrapped head 1 tail 6 last 9") << 1u << 6u << 9u
                                                  << QByteArray("r6r7r8r9r0r1");
}

void TestDeviceLog::exportWritesRingOrder()
{
    QFETCH(uint, head);
    QFETCH(uint, tail);
    QFETCH(uint, last);
    QFETCH(QByteArray, content);
    QVERIFY(!makeDatabase().isEmpty());
    const QString id = QString::fromLatin1(kExportId);
    // Records 0..9 stored in scrambled order, plus another module's and log's.
    for (int i : {7, 3, 0, 9, 5, 1, 8, 2, 6, 4})
        fixtureExec("INSERT INTO ksdevicelog (UniqueId, LogType, LogIndex, LogData) "
                    "VALUES (?,?,?,?)",
                    {id, int(MainLog), i, QByteArray("r") + QByteArray::number(i)});
    fixtureExec("INSERT INTO ksdevicelog (UniqueId, LogType, LogIndex, LogData) VALUES (?,?,?,?)",
                {id, int(FastLog), 3, QByteArray("other log")});
    fixtureExec("INSERT INTO ksdevicelog (UniqueId, LogType, LogIndex, LogData) VALUES (?,?,?,?)",
                {"T0031M1234", int(MainLog), 3, QByteArray("other module")});
    fixtureExec("INSERT INTO ksdevice VALUES (?,?,?,?,?,?)",
                {id, int(MainLog), 4, head, tail, last});

    // Only registers the connection and its file name under the name the handler looks up; it is
    // not opened here.
    QSqlDatabase kesta = QSqlDatabase::addDatabase("QSQLITE", KSLogHandler::kConnectionName);
    kesta.setDatabaseName(fixturePath);
    kesta = QSqlDatabase(); // opened on demand by the export

    KSLogHandler handler;
    quint32 s = 0, h = 0, t = 0, l = 0;
    quint16 size = 0;
    QVERIFY(handler.getLogStatus(MainLog, id, s, h, t, l, size));
    // The status index is the stored LogIndex, 4. The size is that of the record at this index,
    // "r4", so 2 bytes.
    QCOMPARE(s, 4u);
    QCOMPARE(size, quint16(2));
    // A folder that does not exist yet is created.
    const QString file = tmp.filePath(QStringLiteral("new/folder/%1.bin").arg(QTest::currentDataTag()));
    QCOMPARE(handler.saveLog(id, file, MainLog),
             QStringLiteral("Saving Main log %1 successfully saved!").arg(id));
    QFile f(file);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), content);
}

void TestDeviceLog::exportFailuresLeaveExistingFileIntact_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("reason");
    QTest::newRow("head equals tail") << "empty" << "No log data!";
    QTest::newRow("record at status index missing") << "norecord"
                                                    << "Failed getting log status from database!";
    QTest::newRow("no status row") << "norow" << "Failed getting log status from database!";
}

void TestDeviceLog::exportFailuresLeaveExistingFileIntact()
{
    QFETCH(QString, fault);
    QFETCH(QString, reason);
    QVERIFY(!makeDatabase().isEmpty());
    const QString id = QString::fromLatin1(kExportId);
    // Each fault leaves out or changes one thing: "norecord" has no record at status index 2,
    // "norow" has no ksdevice row, and "empty" has both but sets the head to 2, equal to the tail.
    if (fault != "norecord")
        fixtureExec("INSERT INTO ksdevicelog (UniqueId, LogType, LogIndex, LogData) "
                    "VALUES (?,?,?,?)",
                    {id, int(TextLog), 2, QByteArray("text")});
    if (fault != "norow")
        fixtureExec("INSERT INTO ksdevice VALUES (?,?,?,?,?,?)",
                    {id, int(TextLog), 2, fault == "empty" ? 2 : 6, 2, 9});
    QSqlDatabase::addDatabase("QSQLITE", KSLogHandler::kConnectionName)
        .setDatabaseName(fixturePath);

    const QString file = tmp.filePath(QStringLiteral("existing-%1.txt").arg(fault));
    {
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("precious");
    }
    KSLogHandler handler;
    QCOMPARE(handler.saveLog(id, file, TextLog),
             QStringLiteral("Saving Text log %1 failed: %2").arg(id, reason));
    QFile f(file);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), QByteArray("precious"));
    // Counts the files of that name with and without the ending. A temporary file left beside the
    // target, with something added after .txt, would raise only the first count. Files of earlier
    // rows are in both.
    QCOMPARE(QDir(tmp.path()).entryList({"existing-*"}, QDir::Files).size(),
             QDir(tmp.path()).entryList({"existing-*.txt"}, QDir::Files).size());
}

void TestDeviceLog::exportWithoutConnection()
{
    // Nothing in the system adds "Kesta": every export fails on the status,
    // and no file is created.
    KSLogHandler handler;
    const QString file = tmp.filePath("never.bin");
    // An unknown log type is no special case: 9 merely appears in the message as part of the name,
    // and the failure is the same status error.
    QCOMPARE(handler.saveLog("T0031", file, 9),
             QStringLiteral("Saving Unknown logId 9 T0031 failed: Failed getting log status "
                            "from database!"));
    QVERIFY(!QFile::exists(file));
}

// ---- Simulated module --------------------------------------------------------------

namespace {

// One request through the simulated bus; the reply's type and payload.
QPair<int, QByteArray> simExchange(SimBus &bus, quint8 address, quint8 type, quint8 reg,
                                   const QByteArray &payload = QByteArray())
{
    // Builds the request, feeds it to the bus as a decoded frame and decodes the answer again. The
    // type -1 stands for everything that is not exactly one intact reply, so a silent bus cannot
    // be confused with a refusal, which has a type of its own.
    SimFrameCodec codec;
    const QList<tSimFrame> frames =
        codec.feed(SimFrameCodec::buildTelegram(address, 250, type, reg, payload));
    if (frames.size() != 1)
        return {-1, QByteArray()};
    const tSimAction action = bus.handleFrame(frames.first());
    if (action.kind != tSimAction::Reply)
        return {-1, QByteArray()};
    // A new codec decodes the reply, so nothing left over from the request can mix with it.
    const QList<tSimFrame> replies = SimFrameCodec().feed(action.bytes);
    if (replies.size() != 1 || replies.first().status != SimFrameOk)
        return {-1, QByteArray()};
    const QByteArray body = replies.first().body;
    // The payload is the body without its first 4 and last 2 bytes: a body of 10 bytes carries 4.
    // The cast to quint8 keeps types from 0x80 upwards positive, so none of them can look like the
    // -1 above.
    return {quint8(body.at(SimWire::kBodyType)), body.mid(4, body.size() - 6)};
}

QByteArray le32(quint32 value)
{
    QByteArray b;
    KSHandler::setUInt32(b, value, 0);
    return b;
}

} // namespace

void TestDeviceLog::simulatedModuleServesLogRegisters()
{
    SimBus bus;
    tSimModuleConfig m;
    m.address = 9;
    m.moduleType = 0x31;
    m.primaryLog.recordCount = 30;
    m.primaryLog.tail = 25;
    m.primaryLog.head = 4; // wrapped: 25..29, 0..3
    m.secondaryLog.recordCount = 8;
    m.secondaryLog.head = 3;
    // Without a tail register, a read of it has to be refused with a NACK; the check below relies
    // on this.
    m.secondaryLog.hasTail = false;
    QVERIFY(bus.addModule(m));
    using namespace SimWire;
    QCOMPARE(simExchange(bus, 9, kTypeRead, kRegPrimaryLogHead),
             qMakePair(int(kReplyRead), le32(4)));
    QCOMPARE(simExchange(bus, 9, kTypeRead, kRegPrimaryLogTail),
             qMakePair(int(kReplyRead), le32(25)));
    // One register answers with both record counts, the primary's 30 followed by the secondary's
    // 8, 4 bytes each.
    QCOMPARE(simExchange(bus, 9, kTypeRead, kRegLogParameters),
             qMakePair(int(kReplyRead), le32(30) + le32(8)));
    QCOMPARE(simExchange(bus, 9, kTypeRead, kRegSecondaryLogTail).first, int(kReplyNack));

    // A record is read at the index register; indexes the ring does not keep are refused.
    QCOMPARE(simExchange(bus, 9, kTypeWrite, kRegIndex, le32(2)).first, int(kReplyWriteAck));
    const QPair<int, QByteArray> record = simExchange(bus, 9, kTypeRead, kRegPrimaryLogRecord);
    QCOMPARE(record.first, int(kReplyRead));
    QCOMPARE(record.second, SimModule::logRecord(2, 16));
    // In the simulated records the runtime equals the index, and it sits at the offset where the
    // logger expects it.
    QCOMPARE(KSHandler::getUInt32(record.second, KSDeviceLogger::kRecordRuntimeOffset), 2u);
    // Index 10 lies in the gap 4 to 24. The write is still acknowledged; the refusal comes only
    // when the record is read. For the secondary log, 10 is beyond its 8 records.
    QCOMPARE(simExchange(bus, 9, kTypeWrite, kRegIndex, le32(10)).first, int(kReplyWriteAck));
    QCOMPARE(simExchange(bus, 9, kTypeRead, kRegPrimaryLogRecord).first, int(kReplyNack));
    QCOMPARE(simExchange(bus, 9, kTypeRead, kRegSecondaryLogRecord).first, int(kReplyNack));
    // The same index register serves both logs, and index 0 is a valid record of the secondary
    // log.
    QCOMPARE(simExchange(bus, 9, kTypeWrite, kRegIndex, le32(0)).first, int(kReplyWriteAck));
    QCOMPARE(simExchange(bus, 9, kTypeRead, kRegSecondaryLogRecord).second,
             SimModule::logRecord(0, 16));
}

// The class with Q_OBJECT is defined in this source file and not in a header, so its generated moc
// code has to be included after it.
FLASH_TEST_MAIN(TestDeviceLog)
#include "tst_devicelog.moc"
