// ctest-label: bus
// The device logger end to end: a controller scans a simulated module over
// TCP, follows its fast log's status reports and copies the records into a
// real SQLite file; then the export writes them to a file.
#include "busrig.h"
#include "flashtest.h"
#include "ksdevice.h"
#include "ksdevicelogger.h"
#include "kshandler.h"
#include "ksloghandler.h"
#include "logdatabasefixture.h"
#include "simbus.h"
#include "simserver.h"

#include <QSqlDatabase>
#include <QSqlQuery>

#include <memory>

namespace {

constexpr int kReplyTimeoutMs = 30;     // the port's reply time-out
constexpr int kDiscoveryWaitMs = 10000; // scan and discovery of the module
// Two status reports (about 2000 ms apart) and the records that follow.
constexpr int kFetchWaitMs = 15000;
constexpr quint8 kAddress = 7;
const char kFixture[] = "devlog-sim-fixture";

} // namespace

class TestDeviceLogSim : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void fetchesModuleLogIntoDatabaseAndExportsIt();

private:
    QTemporaryDir tmp;
};

void TestDeviceLogSim::initTestCase()
{
    QVERIFY(tmp.isValid());
    BusRig::registerMetaTypes();
    KSDeviceLogger::registerMetaTypes();
}

void TestDeviceLogSim::fetchesModuleLogIntoDatabaseAndExportsIt()
{
    const QString path = tmp.filePath("devicelog.sqlite");
    QVERIFY(flashtest::createLogDatabase(path));
    // The test's own connection to the fixture, to read what the logger stored.
    QSqlDatabase fixture = QSqlDatabase::addDatabase("QSQLITE", kFixture);
    fixture.setDatabaseName(path);
    QVERIFY(fixture.open());
    KSDeviceLogger::setTestDatabasePath(path);

    // A fast log of 50 records keeping 10..21, and a slow log.
    tSimModuleConfig m;
    m.address = kAddress;
    m.moduleType = 0x31;
    m.moduleSerial = QStringLiteral("4711");
    m.primaryLog.recordCount = 50;
    m.primaryLog.tail = 10;
    m.primaryLog.head = 22;
    m.secondaryLog.recordCount = 20;
    m.secondaryLog.tail = 0;
    m.secondaryLog.head = 0;
    SimServer sim;
    sim.bus()->addModule(m);
    QVERIFY(sim.startTcp());

    auto handler = std::make_unique<KSHandler>();
    BusRig::addNetworkPort(handler.get(), "LogBus", sim.tcpPort(), 0, kReplyTimeoutMs);
    BusRig::setSpecificRange(handler.get(), kAddress, kAddress);
    {
        // Live mode: the module is polled, its log status reported every 2000 ms.
        BusRig rig(handler.get(), "LogBus", true, true);
        QVERIFY(rig.open());
        QVERIFY(rig.waitScanEnded());
        QVERIFY(rig.waitMode(kAddress, DevModeNormal, kDiscoveryWaitMs));
        KSDevice *device = rig.controller()->deviceGet(kAddress);
        QVERIFY(device);
        QVERIFY(device->hasFastLog());
        const QString id = device->getUniqueId();
        QCOMPARE(id, QStringLiteral("T0031M47110000P00000000C00000000"));

        QSqlDatabase db = QSqlDatabase::database(kFixture);
        auto storedCount = [&]() {
            QSqlQuery q(db);
            q.prepare("SELECT COUNT(*) FROM ksdevicelog WHERE UniqueId = ? AND LogType = ?");
            q.addBindValue(id);
            q.addBindValue(int(FastLog));
            return q.exec() && q.next() ? q.value(0).toInt() : -1;
        };
        QTRY_COMPARE_WITH_TIMEOUT(storedCount(), 12, kFetchWaitMs);
        QSqlQuery q(db);
        q.prepare("SELECT LogIndex, LogData FROM ksdevicelog WHERE UniqueId = ? AND LogType = ? "
                  "ORDER BY LogIndex");
        q.addBindValue(id);
        q.addBindValue(int(FastLog));
        QVERIFY(q.exec());
        quint32 expected = 10;
        while (q.next()) {
            QCOMPARE(q.value(0).toUInt(), expected);
            QCOMPARE(q.value(1).toByteArray(), SimModule::logRecord(expected, 16));
            ++expected;
        }
        quint32 position = 0;
        quint32 size = 0;
        QTRY_COMPARE_WITH_TIMEOUT(device->getFastLogStatus(position, size), 100.0, kFetchWaitMs);
        QCOMPARE(position, 11u);
        QCOMPARE(size, 11u);
        QVERIFY(rig.close());
    }

    // The export reads the rows the logger stored.
    QSqlDatabase::addDatabase("QSQLITE", KSLogHandler::kConnectionName).setDatabaseName(path);
    KSLogHandler exporter;
    const QString file = tmp.filePath("fast.bin");
    const QString id = QStringLiteral("T0031M47110000P00000000C00000000");
    QCOMPARE(exporter.saveLog(id, file, FastLog),
             QStringLiteral("Saving Fast log %1 successfully saved!").arg(id));
    QByteArray expectedFile;
    for (quint32 i = 10; i <= 21; ++i)
        expectedFile += SimModule::logRecord(i, 16);
    QFile f(file);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), expectedFile);
    KSDeviceLogger::setTestDatabasePath(QString());
}

FLASH_TEST_MAIN(TestDeviceLogSim)
#include "tst_devicelog_sim.moc"
