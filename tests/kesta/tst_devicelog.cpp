// ctest-label: unit
// The export of a stored module log to a file, and the log registers of the
// simulated module.
#include "flashtest.h"
#include "ksloggerdata.h"
#include "kshandler.h"
#include "ksloghandler.h"
#include "simbus.h"
#include "simframecodec.h"

#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

namespace {

// The fixture helpers write through this connection, while the export reads the same file through
// one named KSLogHandler::kConnectionName. cleanup drops both.
const char kFixtureConnection[] = "devlog-fixture";

// The three tables with the unique keys the replacing inserts rely on.
bool createLogDatabase(const QString &path)
{
    bool ok = true;
    {
        // The handle and the query live in an inner block because Qt wants no copies of a
        // connection left when removeDatabase is called; otherwise it warns and the queries stop
        // working.
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "devlog-create");
        db.setDatabaseName(path);
        ok = db.open();
        QSqlQuery q(db);
        ok = ok && q.exec("PRAGMA journal_mode=WAL")
             && q.exec("CREATE TABLE ksdevice (UniqueId TEXT, LogType INTEGER, LogIndex INTEGER, "
                       "LogHeadIndex INTEGER, LogTailIndex INTEGER, LogLastIndex INTEGER, "
                       "UNIQUE (UniqueId, LogType))")
             && q.exec("CREATE TABLE ksdevicelog (UniqueId TEXT, LogType INTEGER, "
                       "LogIndex INTEGER, Runtime INTEGER, RuntimeSeq INTEGER, "
                       "CloudIndex INTEGER, LogData BLOB, UNIQUE (UniqueId, LogType, LogIndex))")
             && q.exec("CREATE TABLE ksclouddevice (UniqueId TEXT, LogType INTEGER, "
                       "CloudIndex INTEGER, UNIQUE (UniqueId, LogType))");
        db.close();
    }
    QSqlDatabase::removeDatabase("devlog-create");
    return ok;
}

} // namespace

// The two data-driven export tests make a fresh database per row with makeDatabase, fill it
// through the fixture connection and then let KSLogHandler read it through its own. The other two
// tests use no database file.
class TestDeviceLog : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    // Qt Test calls this after every test function and every data row, even after a failed one.
    void cleanup();

    void exportWritesRingOrder_data();
    void exportWritesRingOrder();
    void exportFailuresLeaveExistingFileIntact_data();
    void exportFailuresLeaveExistingFileIntact();
    void exportWithoutConnection();

    void simulatedModuleServesLogRegisters();

private:
    QString makeDatabase();
    // A failed check returns from this helper only; the test is marked as failed, but its caller
    // runs on to the next statement.
    void fixtureExec(const QString &sql, const QVariantList &values = QVariantList());
    QList<QVariantList> fixtureRows(const QString &sql, const QVariantList &values);

    QTemporaryDir tmp;
    int dbCount = 0;
    QString fixturePath;
};

void TestDeviceLog::initTestCase()
{
    QVERIFY(tmp.isValid());
    QVERIFY(QSqlDatabase::isDriverAvailable("QSQLITE"));
}

void TestDeviceLog::cleanup()
{
    // Tests that add no connection leave nothing to remove. Taking the handler's connection away
    // matters to exportWithoutConnection, which needs it absent.
    if (QSqlDatabase::contains(kFixtureConnection))
        QSqlDatabase::removeDatabase(kFixtureConnection);
    if (QSqlDatabase::contains(KSLogHandler::kConnectionName))
        QSqlDatabase::removeDatabase(KSLogHandler::kConnectionName);
}

QString TestDeviceLog::makeDatabase()
{
    fixturePath = tmp.filePath(QStringLiteral("devlog-%1.sqlite").arg(++dbCount));
    if (!createLogDatabase(fixturePath))
        return QString();
    QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", kFixtureConnection);
    db.setDatabaseName(fixturePath);
    return db.open() ? fixturePath : QString();
}

void TestDeviceLog::fixtureExec(const QString &sql, const QVariantList &values)
{
    QSqlQuery q(QSqlDatabase::database(kFixtureConnection));
    QVERIFY2(q.prepare(sql), qPrintable(q.lastError().text()));
    for (const QVariant &v : values)
        q.addBindValue(v);
    QVERIFY2(q.exec(), qPrintable(q.lastError().text()));
}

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

// ---- Export ---------------------------------------------------------------------------

namespace {

// Holds both a single and a double quote, so it only works where ids are bound to statements and
// not pasted into their text. Its first ten characters are also the id of the other module stored
// by exportWritesRingOrder.
const char kExportId[] = "T0031M1234'\"0P00000000C00000000";

} // namespace

void TestDeviceLog::exportWritesRingOrder_data()
{
    QTest::addColumn<uint>("head");
    QTest::addColumn<uint>("tail");
    QTest::addColumn<uint>("last");
    QTest::addColumn<QByteArray>("content");
    // Here the head names the last record exported, not the one after it: from 2 up to 5 gives
    // four records.
    QTest::newRow("head 5 tail 2") << 5u << 2u << 9u << QByteArray("r2r3r4r5");
    // With the tail above the head, the export runs from 6 to last, 9, and goes on from 0 to head,
    // 1: six records, r6 to r9, then r0 and r1.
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
    // Index 3 lies in the 2..5 range of the first row, so a query that left out the log type would
    // put this text into the file.
    fixtureExec("INSERT INTO ksdevicelog (UniqueId, LogType, LogIndex, LogData) VALUES (?,?,?,?)",
                {id, int(FastLog), 3, QByteArray("other log")});
    // Again index 3, now under an id that is a prefix of the exported one: matching by prefix or
    // leaving out the id would bring it in.
    fixtureExec("INSERT INTO ksdevicelog (UniqueId, LogType, LogIndex, LogData) VALUES (?,?,?,?)",
                {"T0031M1234", int(MainLog), 3, QByteArray("other module")});
    // The third value is the status index, 4, which is neither head nor tail; the ring limits
    // follow it as head, tail, last.
    fixtureExec("INSERT INTO ksdevice VALUES (?,?,?,?,?,?)",
                {id, int(MainLog), 4, head, tail, last});

    QSqlDatabase kesta = QSqlDatabase::addDatabase("QSQLITE", KSLogHandler::kConnectionName);
    kesta.setDatabaseName(fixturePath);
    kesta = QSqlDatabase(); // opened on demand by the export

    KSLogHandler handler;
    quint32 s = 0, h = 0, t = 0, l = 0;
    quint16 size = 0;
    // The index comes back as stored, 4. The size is that of the record at this index: "r4" has
    // two bytes.
    QVERIFY(handler.getLogStatus(MainLog, id, s, h, t, l, size));
    QCOMPARE(s, 4u);
    QCOMPARE(size, quint16(2));
    // A folder that does not exist yet is created.
    const QString file = tmp.filePath(QStringLiteral("new/folder/%1.bin").arg(QTest::currentDataTag()));
    QCOMPARE(handler.saveLog(id, file, MainLog),
             QStringLiteral("Saving Main log %1 successfully saved!").arg(id));
    QFile f(file);
    QVERIFY(f.open(QIODevice::ReadOnly));
    // The file holds the records end to end, with no header and no separators.
    QCOMPARE(f.readAll(), content);
}

void TestDeviceLog::exportFailuresLeaveExistingFileIntact_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("reason");
    // The record at 2 exists, yet head 2 and tail 2 mean an empty ring.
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
    if (fault != "norecord")
        fixtureExec("INSERT INTO ksdevicelog (UniqueId, LogType, LogIndex, LogData) "
                    "VALUES (?,?,?,?)",
                    {id, int(TextLog), 2, QByteArray("text")});
    // With "empty", head and tail are both 2; "norecord" gets head 6, so it fails for the absent
    // record and not for an empty ring.
    if (fault != "norow")
        fixtureExec("INSERT INTO ksdevice VALUES (?,?,?,?,?,?)",
                    {id, int(TextLog), 2, fault == "empty" ? 2 : 6, 2, 9});
    // The temporary handle refers to the registered connection, so the file name stays set after
    // the handle is gone.
    QSqlDatabase::addDatabase("QSQLITE", KSLogHandler::kConnectionName)
        .setDatabaseName(fixturePath);

    const QString file = tmp.filePath(QStringLiteral("existing-%1.txt").arg(fault));
    {
        // The block closes the file, which writes "precious" out before the export runs.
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
    // Compares two counts, as earlier rows leave their own existing-*.txt here. A leftover such as
    // existing-empty.txt.tmp would match the first pattern only.
    QCOMPARE(QDir(tmp.path()).entryList({"existing-*"}, QDir::Files).size(),
             QDir(tmp.path()).entryList({"existing-*.txt"}, QDir::Files).size());
}

void TestDeviceLog::exportWithoutConnection()
{
    // Nothing in the system adds "Kesta": every export fails on the status,
    // and no file is created.
    KSLogHandler handler;
    const QString file = tmp.filePath("never.bin");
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
    SimFrameCodec codec;
    const QList<tSimFrame> frames =
        codec.feed(SimFrameCodec::buildTelegram(address, 250, type, reg, payload));
    if (frames.size() != 1)
        return {-1, QByteArray()};
    const tSimAction action = bus.handleFrame(frames.first());
    if (action.kind != tSimAction::Reply)
        return {-1, QByteArray()};
    const QList<tSimFrame> replies = SimFrameCodec().feed(action.bytes);
    if (replies.size() != 1 || replies.first().status != SimFrameOk)
        return {-1, QByteArray()};
    const QByteArray body = replies.first().body;
    // Four bytes precede the payload (destination, source, type, register) and two checksum bytes
    // follow it, hence 6: a 10-byte body carries a 4-byte payload.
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
    constexpr int kRuntimeOffset = 2; // a fast or slow record's runtime
    SimBus bus;
    tSimModuleConfig m;
    m.address = 9;
    m.moduleType = 0x31;
    // 25..29 and 0..3 are nine records; the head, 4, is the first index outside the ring, unlike
    // in the export tests.
    m.primaryLog.recordCount = 30;
    m.primaryLog.tail = 25;
    m.primaryLog.head = 4; // wrapped: 25..29, 0..3
    m.secondaryLog.recordCount = 8;
    m.secondaryLog.head = 3;
    m.secondaryLog.hasTail = false;
    QVERIFY(bus.addModule(m));
    using namespace SimWire;
    QCOMPARE(simExchange(bus, 9, kTypeRead, kRegPrimaryLogHead),
             qMakePair(int(kReplyRead), le32(4)));
    QCOMPARE(simExchange(bus, 9, kTypeRead, kRegPrimaryLogTail),
             qMakePair(int(kReplyRead), le32(25)));
    QCOMPARE(simExchange(bus, 9, kTypeRead, kRegLogParameters),
             qMakePair(int(kReplyRead), le32(30) + le32(8)));
    QCOMPARE(simExchange(bus, 9, kTypeRead, kRegSecondaryLogTail).first, int(kReplyNack));

    // A record is read at the index register; indexes the ring does not keep are refused.
    QCOMPARE(simExchange(bus, 9, kTypeWrite, kRegIndex, le32(2)).first, int(kReplyWriteAck));
    // The module keeps the index between telegrams, so a record read depends on the last index
    // written.
    const QPair<int, QByteArray> record = simExchange(bus, 9, kTypeRead, kRegPrimaryLogRecord);
    QCOMPARE(record.first, int(kReplyRead));
    QCOMPARE(record.second, SimModule::logRecord(2, 16));
    QCOMPARE(KSHandler::getUInt32(record.second, kRuntimeOffset), 2u);
    // Writing index 10 is acknowledged; the refusal comes with the read. 10 lies between head 4
    // and tail 25 of the primary ring and beyond the secondary log's eight records.
    QCOMPARE(simExchange(bus, 9, kTypeWrite, kRegIndex, le32(10)).first, int(kReplyWriteAck));
    QCOMPARE(simExchange(bus, 9, kTypeRead, kRegPrimaryLogRecord).first, int(kReplyNack));
    QCOMPARE(simExchange(bus, 9, kTypeRead, kRegSecondaryLogRecord).first, int(kReplyNack));
    QCOMPARE(simExchange(bus, 9, kTypeWrite, kRegIndex, le32(0)).first, int(kReplyWriteAck));
    QCOMPARE(simExchange(bus, 9, kTypeRead, kRegSecondaryLogRecord).second,
             SimModule::logRecord(0, 16));
}

FLASH_TEST_MAIN(TestDeviceLog)
#include "tst_devicelog.moc"
