// ctest-label: bus
// The bus scan against the module simulator: the probe of address 128 and
// the range it decides, the ranges of the scan settings and of predefined
// modules, the fixed master id, the retry of a failed read, PIC type answers,
// manual and automatic mode, an empty bus closing itself, an aborted scan,
// and scan plus discovery end to end over TCP, UDP and a pseudo-terminal.
#include "busrig.h"
#include "flashtest.h"
#include "kshandler.h"
#include "serialportenumerator.h"
#include "simbus.h"
#include "simserver.h"

#include <QSettings>

#include <memory>

namespace {

// Empty addresses cost a reply time-out each (twice: a failed read is
// repeated), so the sweeps of a bus where nothing answers run with short
// ones over loopback: no reply there can come late.
constexpr int kSweepTimeoutMs = 5;
// Where modules answer and the reads are counted: a reply later than the
// time-out would be asked for again.
constexpr int kCountedTimeoutMs = BusRig::kCountedReplyTimeoutMs;
constexpr int kReplyTimeoutMs = 50;      // where modules answer and no read is counted
constexpr int kSerialTimeoutMs = 50;     // the registry's serial time-out (25 at least)
constexpr int kDiscoveryWaitMs = 10000;
// The simulator logs a read when its thread takes the frame. After a read
// that met silence the scan may end before that on a busy machine, so the
// log of a silent sweep is compared once it is complete (or this is over).
constexpr int kLogWaitMs = 2000;
constexpr int kRebootDelayMs = 20;

constexpr quint8 kRegModuleType = 0x61;
constexpr quint8 kTypeRead = 4;
constexpr quint8 kFixedMasterId = 0x42;

tSimModuleConfig module(quint8 address, quint16 type)
{
    tSimModuleConfig m;
    m.address = address;
    m.moduleType = type;
    m.rebootDelayMs = kRebootDelayMs;
    if (m.isPic()) {
        m.appVersion = QStringLiteral("1.0A");
        m.bootVersion = QStringLiteral("1.05");
    } else {
        m.appVersion = QStringLiteral("2.07");
        m.bootVersion = QStringLiteral("1.05");
    }
    m.moduleSerial = QStringLiteral("SN%1").arg(address);
    return m;
}

// Addresses of the type-register reads in the order they went out.
QList<int> scanReads(SimBus *bus)
{
    QList<int> out;
    for (const tSimTelegram &t : bus->telegramLog()) {
        if (t.reg == kRegModuleType && t.type == kTypeRead)
            out << t.destination;
    }
    return out;
}

// Each address of first..last read twice (no answer, one repetition).
QList<int> readTwice(int first, int last)
{
    QList<int> out;
    for (int a = first; a <= last; ++a)
        out << a << a;
    return out;
}

// The first `count` type-register reads.
QList<int> scanReadsUntil(SimBus *bus, int count)
{
    return scanReads(bus).mid(0, count);
}

// Modules without a type register at first..last (but `except`): they
// refuse its read at once, so a long sweep waits for no reply time-out.
void addRefusingModules(SimBus *bus, int first, int last, int except = -1)
{
    for (int a = first; a <= last; ++a) {
        if (a == except)
            continue;
        tSimModuleConfig m = module(quint8(a), 0x41);
        m.lacks = {kRegModuleType};
        bus->addModule(m);
    }
}

QList<int> range(int first, int last)
{
    QList<int> out;
    for (int a = first; a <= last; ++a)
        out << a;
    return out;
}

} // namespace

class TestControllerScan : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void probeWithoutAnswerAt128ScansShortRange();
    void answerAt128ScansLongRange_data();
    void answerAt128ScansLongRange();
    void refusalAt128DecidesAtOnce();
    void rangesFromScanSettings_data();
    void rangesFromScanSettings();
    void predefinedPicModuleIsCreatedWithoutRead();
    void typeAnswers_data();
    void typeAnswers();
    void emptyBusClosesInAutomaticMode();
    void stopBusScanEndsAborted();
    void scanAndDiscoveryEndToEnd_data();
    void scanAndDiscoveryEndToEnd();

private:
    std::unique_ptr<SimServer> sim;
    QPointer<KSHandler> handler;
};

void TestControllerScan::initTestCase()
{
    BusRig::registerMetaTypes();
}

void TestControllerScan::init()
{
    QFile::remove(QSettings(QSettings::IniFormat, QSettings::UserScope, "Veltrano", "Veltrano").fileName());
    SerialPortEnumerator::setSuppliedPorts({});
    sim = std::make_unique<SimServer>();
    handler = new KSHandler;
    QVERIFY(sim->startTcp());
}

void TestControllerScan::cleanup()
{
    delete handler;
    sim.reset();
    SerialPortEnumerator::clearSuppliedPorts();
}

void TestControllerScan::probeWithoutAnswerAt128ScansShortRange()
{
    // 128 stays silent: its read is repeated once. The others refuse or answer.
    sim->bus()->addModule(module(3, 0x41));
    addRefusingModules(sim->bus(), 1, 40, 3);
    BusRig::addNetworkPort(handler, "Bus", sim->tcpPort(), 0, kCountedTimeoutMs);
    BusRig rig(handler, "Bus", false, false);
    QVERIFY(rig.open());
    rig.controller()->startBusScan();
    QVERIFY(rig.waitScanEnded());

    QList<int> expected{128, 128};
    expected << range(1, 40);
    QCOMPARE(scanReads(sim->bus()), expected);
    // Progress: 128 of 160 first, then 1 of 40 onward.
    QCOMPARE(rig.events().progress.first(), qMakePair(128, 160));
    QCOMPARE(rig.events().progress.at(1), qMakePair(1, 40));
    QCOMPARE(rig.events().progress.last(), qMakePair(40, 40));
    QCOMPARE(rig.events().progress.size(), 41);
    // Manual mode: found, not created.
    QCOMPARE(rig.events().found, (QList<QPair<int, int>>{{3, 0x41}}));
    QVERIFY(rig.events().created.isEmpty());
    QCOMPARE(rig.events().events.mid(0, 4), QStringList({"opening", "opened", "scanstarted", "scanended 0"}));
    // Telegrams use the rolling source ids.
    for (const tSimTelegram &t : sim->bus()->telegramLog())
        QVERIFY(t.source != kFixedMasterId);
}

void TestControllerScan::answerAt128ScansLongRange_data()
{
    QTest::addColumn<bool>("autoMode");
    QTest::addColumn<int>("reportsOf128");
    QTest::newRow("automatic-creates-once") << true << 1;
    QTest::newRow("manual-reports-probe-and-sweep") << false << 2;
}

void TestControllerScan::answerAt128ScansLongRange()
{
    QFETCH(bool, autoMode);
    QFETCH(int, reportsOf128);
    sim->bus()->addModule(module(128, 0x41));
    addRefusingModules(sim->bus(), 1, 160, 128);
    BusRig::addNetworkPort(handler, "Bus", sim->tcpPort(), 0, kCountedTimeoutMs);
    BusRig rig(handler, "Bus", autoMode, false);
    QVERIFY(rig.open());
    if (!autoMode)
        rig.controller()->startBusScan();
    QVERIFY(rig.waitScanEnded());

    // The sweep reads 128 again; refusals are not repeated. Only the scan's
    // reads are compared: the created module's discovery reads the type
    // register afterwards.
    QList<int> expected{128};
    expected << range(1, 160);
    QCOMPARE(scanReadsUntil(sim->bus(), expected.size()), expected);
    QCOMPARE(rig.events().found.count(qMakePair(128, 0x41)), reportsOf128);
    QCOMPARE(rig.events().found.size(), reportsOf128);
    QCOMPARE(rig.events().created.size(), autoMode ? 1 : 0);
    QCOMPARE(rig.events().progress.at(1), qMakePair(1, 160));
    QCOMPARE(rig.events().progress.last(), qMakePair(160, 160));
}

void TestControllerScan::refusalAt128DecidesAtOnce()
{
    // The refusal at 128 is an answer: not asked again, and no module there
    // means the short range. Every other address refuses as well, so a
    // repeated read or the long range shows in the reads at once.
    sim->bus()->addModule(module(128, 0x41));
    tSimFault refuse;
    refuse.kind = SimFaultNackRegister;
    refuse.reg = kRegModuleType;
    refuse.count = -1;
    sim->bus()->addFault(128, refuse);
    addRefusingModules(sim->bus(), 1, 160, 128);
    BusRig::addNetworkPort(handler, "Bus", sim->tcpPort(), 0, kCountedTimeoutMs);
    BusRig rig(handler, "Bus", true, false);
    QVERIFY(rig.open());
    QVERIFY(rig.waitScanEnded());

    QList<int> expected{128};
    expected << range(1, 40);
    QCOMPARE(scanReads(sim->bus()), expected);
    QVERIFY(rig.events().found.isEmpty());
}

void TestControllerScan::rangesFromScanSettings_data()
{
    QTest::addColumn<bool>("advanced");
    QTest::addColumn<bool>("fixedMasterId");
    QTest::addColumn<bool>("specific");
    QTest::addColumn<bool>("forcedFullRange");
    QTest::addColumn<QList<int>>("reads");
    QTest::addColumn<bool>("fixedSource");

    QList<int> probe{128, 128};
    QTest::newRow("fixed-master-id-short-range-no-probe")
        << true << true << false << false << readTwice(1, 40) << true;
    QTest::newRow("specific-range") << true << false << true << false << readTwice(10, 14) << false;
    QTest::newRow("specific-range-with-fixed-master-id")
        << true << true << true << false << readTwice(10, 14) << true;
    QTest::newRow("settings-unused-without-advanced")
        << false << true << true << false << (probe + readTwice(1, 40)) << false;
    // Every address refuses there: each is read once.
    QTest::newRow("forced-full-range") << false << false << false << true << range(0, 255) << true;
}

void TestControllerScan::rangesFromScanSettings()
{
    QFETCH(bool, advanced);
    QFETCH(bool, fixedMasterId);
    QFETCH(bool, specific);
    QFETCH(bool, forcedFullRange);
    QFETCH(QList<int>, reads);
    QFETCH(bool, fixedSource);

    handler->setAdvancedSettingsEnabled(advanced);
    handler->setFixedMasterId(fixedMasterId);
    handler->setSpecificScan(specific);
    handler->setSpecificScanRange(10, 14);
    handler->setForcedFullRangeScan(forcedFullRange);
    // Where every address refuses, the replies must not miss the time-out.
    if (forcedFullRange)
        addRefusingModules(sim->bus(), 0, 255);
    BusRig::addNetworkPort(handler, "Bus", sim->tcpPort(), 0,
                           forcedFullRange ? kCountedTimeoutMs : kSweepTimeoutMs);
    BusRig rig(handler, "Bus", false, false);
    QVERIFY(rig.open());
    rig.controller()->startBusScan();
    QVERIFY(rig.waitScanEnded());

    QTRY_COMPARE_WITH_TIMEOUT(scanReads(sim->bus()), reads, kLogWaitMs);
    for (const tSimTelegram &t : sim->bus()->telegramLog())
        QCOMPARE(t.source == kFixedMasterId, fixedSource);
    QCOMPARE(rig.events().progress.last(), qMakePair(reads.last(), reads.last()));
}

void TestControllerScan::predefinedPicModuleIsCreatedWithoutRead()
{
    // The module there reports another type: the scan takes the declared one.
    tSimModuleConfig pic = module(7, 0x23);
    pic.onlyFixedMasterId = true;
    sim->bus()->addModule(pic);
    BusRig::addNetworkPort(handler, "Bus", sim->tcpPort(), 0, kReplyTimeoutMs);
    BusRig rig(handler, "Bus", false, false, {{7, 0x25}});
    QVERIFY(rig.open());
    rig.controller()->startBusScan();
    QVERIFY(rig.waitScanEnded());

    QCOMPARE(rig.events().progress, (QList<QPair<int, int>>{{7, 7}}));
    QCOMPARE(rig.events().found, (QList<QPair<int, int>>{{7, 0x25}}));
    // Created even in manual mode, and served with the fixed master id.
    QCOMPARE(rig.events().created, (QList<QPair<int, int>>{{7, 0x25}}));
    QVERIFY(rig.waitMode(7, DevModeNormal, kDiscoveryWaitMs));
    QCOMPARE(rig.controller()->deviceGet(7)->getDeviceType(), quint16(0x23));
    for (const tSimTelegram &t : sim->bus()->telegramLog())
        QCOMPARE(t.source, kFixedMasterId);
}

void TestControllerScan::typeAnswers_data()
{
    QTest::addColumn<int>("address");
    QTest::addColumn<int>("simType");
    QTest::addColumn<int>("foundType");
    // A PIC module answers its type byte and its own address.
    QTest::newRow("pic-type-and-own-address") << 5 << 0x23 << 0x23;
    QTest::newRow("avr-two-byte-type") << 6 << 0x0531 << 0x0531;
}

void TestControllerScan::typeAnswers()
{
    QFETCH(int, address);
    QFETCH(int, simType);
    QFETCH(int, foundType);
    sim->bus()->addModule(module(quint8(address), quint16(simType)));
    BusRig::addNetworkPort(handler, "Bus", sim->tcpPort(), 0, kReplyTimeoutMs);
    BusRig::setSpecificRange(handler, quint8(address), quint8(address));
    BusRig rig(handler, "Bus", false, false);
    QVERIFY(rig.open());
    rig.controller()->startBusScan();
    QVERIFY(rig.waitScanEnded());
    QCOMPARE(rig.events().found, (QList<QPair<int, int>>{{address, foundType}}));
}

void TestControllerScan::emptyBusClosesInAutomaticMode()
{
    BusRig::addNetworkPort(handler, "Bus", sim->tcpPort(), 0, kSweepTimeoutMs);
    BusRig::setSpecificRange(handler, 1, 3);
    BusRig rig(handler, "Bus", true, false);
    QVERIFY(rig.open());
    QTRY_COMPARE_WITH_TIMEOUT(rig.events().count("closed"), 1, BusRig::kStepWaitMs);
    QCOMPARE(rig.events().events,
             QStringList({"opening", "opened", "scanstarted", "scanended 0", "closing", "closed"}));
    QVERIFY(!rig.controller()->isOpened());
    QTRY_COMPARE_WITH_TIMEOUT(scanReads(sim->bus()), readTwice(1, 3), kLogWaitMs);
}

void TestControllerScan::stopBusScanEndsAborted()
{
    sim->bus()->addModule(module(2, 0x41));
    BusRig::addNetworkPort(handler, "Bus", sim->tcpPort(), 0, kReplyTimeoutMs);
    BusRig::setSpecificRange(handler, 1, 200);
    BusRig rig(handler, "Bus", true, false);
    QVERIFY(rig.open());
    QTRY_VERIFY_WITH_TIMEOUT(rig.events().progress.size() >= 5, BusRig::kStepWaitMs);
    rig.controller()->stopBusScan();
    QVERIFY(rig.waitScanEnded());
    QCOMPARE(rig.events().count("scanended 1"), 1);
    QVERIFY(rig.events().progress.size() < 200);
    // A module was found: the port stays open.
    QVERIFY(rig.controller()->isOpened());
    QCOMPARE(rig.events().created, (QList<QPair<int, int>>{{2, 0x41}}));
    // A new scan may be asked for, and stopped again.
    rig.controller()->startBusScan();
    QTRY_COMPARE_WITH_TIMEOUT(rig.events().count("scanstarted"), 2, BusRig::kStepWaitMs);
    rig.controller()->stopBusScan();
    QVERIFY(rig.waitScanEnded(1));
    QCOMPARE(rig.events().count("scanended 1"), 2);
}

void TestControllerScan::scanAndDiscoveryEndToEnd_data()
{
    QTest::addColumn<QString>("transport");
    QTest::newRow("tcp") << "tcp";
    QTest::newRow("udp") << "udp";
    QTest::newRow("pty") << "pty";
}

void TestControllerScan::scanAndDiscoveryEndToEnd()
{
    QFETCH(QString, transport);
    sim->bus()->addModule(module(3, 0x41));
    sim->bus()->addModule(module(4, 0x23));
    QString port = QStringLiteral("Bus");
    if (transport == "tcp") {
        BusRig::addNetworkPort(handler, port, sim->tcpPort(), 0, kReplyTimeoutMs);
    } else if (transport == "udp") {
        QVERIFY2(sim->startUdp(), qPrintable(sim->errorString()));
        BusRig::addNetworkPort(handler, port, sim->udpPort(), 1, kReplyTimeoutMs);
    } else {
        if (!sim->startPty())
            QSKIP("no pseudo-terminal available");
        port = sim->ptyPath();
        BusRig::addSerialPort(handler, port, kSerialTimeoutMs);
    }
    BusRig::setSpecificRange(handler, 1, 5);
    BusRig rig(handler, port, true, true);
    QVERIFY(rig.open());
    QVERIFY(rig.waitScanEnded());
    QCOMPARE(rig.events().found, (QList<QPair<int, int>>{{3, 0x41}, {4, 0x23}}));
    QCOMPARE(rig.events().created, (QList<QPair<int, int>>{{3, 0x41}, {4, 0x23}}));

    // The PIC module stays silent on the log registers it lacks: each costs
    // five reply time-outs of its discovery.
    QVERIFY(rig.waitMode(3, DevModeNormal, kDiscoveryWaitMs));
    QVERIFY(rig.waitMode(4, DevModeNormal, kDiscoveryWaitMs));
    KSDevice *avr = rig.controller()->deviceGet(3);
    KSDevice *pic = rig.controller()->deviceGet(4);
    QCOMPARE(avr->getDeviceType(), quint16(0x41));
    QCOMPARE(avr->getFirmwareStr(), QStringLiteral("2.07"));
    QCOMPARE(avr->getBootloadStr(), QStringLiteral("1.05"));
    QCOMPARE(avr->getModuleSerial(), QStringLiteral("SN3"));
    QCOMPARE(pic->getDeviceType(), quint16(0x23));
    QCOMPARE(pic->getModuleSerial(), QStringLiteral("SN4"));
    QVERIFY(!pic->getFirmwareStr().isEmpty());
    QCOMPARE(rig.controller()->deviceGetAllIds(DevModeNormal), (QList<quint8>{3, 4}));
}

FLASH_TEST_MAIN(TestControllerScan)
#include "tst_controller_scan.moc"
