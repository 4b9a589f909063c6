// ctest-label: bus
// The bus manager against simulated buses: several ports at once (TCP and
// UDP), each in a worker thread named after it, the bus-wide signals, close
// and shut down, a port asked to open that counts as open before its thread
// has come to the request (beside a refused port, and when the request
// comes just before the report of an earlier close), predefined modules,
// module access across threads, a peer
// dropping the connection mid-scan, and open/scan/close cycles that close
// right after a module answered while the main thread reaches the modules.
#include "flashtest.h"
#include "kscontroller.h"
#include "ksdevice.h"
#include "kshandler.h"
#include "ksloghandler.h"
#include "programenvironment.h"
#include "serialportenumerator.h"
#include "simbus.h"
#include "simserver.h"
#include "threadhold.h"
#include "watchdog.h"

#include <QElapsedTimer>
#include <QSettings>
#include <QThread>

#include <atomic>
#include <memory>
#include <vector>

namespace {

// Reply time-out of every test port: a machine busy with many test programs
// at once holds a simulator up for longer than the two reads a scan gives
// an address at 150 ms.
constexpr int kReplyTimeoutMs = 400;
constexpr int kScanWaitMs = 15000;      // a scan of a few addresses, with margin for a loaded machine
constexpr int kNotifyWaitMs = 5000;     // one lifecycle step, with margin
constexpr int kCloseBoundMs = 4400;     // 2000 + 2 x 200 + 2000 of ControllerCloseAll
constexpr int kInstantMs = 200;         // "returns at once"
// What a close that has to terminate a thread takes beyond its waits: the
// terminated thread's end, waited for, and the waits' passes over the
// events, on a loaded machine.
constexpr int kTerminatedCloseMarginMs = 1500;
constexpr int kStressCycles = 24;
constexpr int kStressBudgetMs = 30000;  // the watchdog's limit; the cycles take a few seconds
constexpr int kCloseRequestSpinMs = 50; // until the worker has taken a close request

constexpr quint8 kScanFirst = 1;
constexpr quint8 kScanLast = 3;

// One simulated bus with a module at each given address.
struct SimBusPort
{
    std::unique_ptr<SimServer> server;
    QString name;
};

} // namespace

// Records every manager signal, in order, as one line each.
class Events : public QObject
{
    Q_OBJECT
public:
    explicit Events(KSHandler *handler)
    {
        auto *h = handler;
        connect(h, &KSHandler::sigControllerOpening, this, [this](QString p) { add("opening " + p); });
        connect(h, &KSHandler::sigControllerOpened, this, [this](QString p) { add("opened " + p); });
        connect(h, &KSHandler::sigControllerOpenFail, this,
                [this](QString p, QString e) { add("openfail " + p + ": " + e); });
        connect(h, &KSHandler::sigControllerClosing, this, [this](QString p) { add("closing " + p); });
        connect(h, &KSHandler::sigControllerClosed, this, [this](QString p) { add("closed " + p); });
        connect(h, &KSHandler::sigControllerBusScanStarted, this,
                [this](QString p) { add("scanstarted " + p); });
        connect(h, &KSHandler::sigControllerBusScanEnded, this, [this](QString p, bool aborted) {
            add(QStringLiteral("scanended %1 %2").arg(p).arg(aborted));
        });
        connect(h, &KSHandler::sigControllerBusScanDeviceFound, this,
                [this](QString p, uchar id, ushort type) {
                    add(QStringLiteral("found %1 %2 0x%3").arg(p).arg(id).arg(type, 0, 16));
                });
        connect(h, &KSHandler::sigDeviceCreated, this, [this](QString p, uchar id, ushort type, uchar) {
            add(QStringLiteral("created %1 %2 0x%3").arg(p).arg(id).arg(type, 0, 16));
        });
        connect(h, &KSHandler::sigPortsOpening, this, [this] { add("portsOpening"); });
        connect(h, &KSHandler::sigPortsClosed, this, [this] { add("portsClosed"); });
        connect(h, &KSHandler::sigBusScanningStarted, this, [this] { add("busScanningStarted"); });
        connect(h, &KSHandler::sigBusScanningCompleted, this, [this](bool aborted) {
            add(QStringLiteral("busScanningCompleted %1").arg(aborted));
        });
        connect(h, &KSHandler::sigWriteLogMessage, this, [this](QString line) { logLines << line; });
    }

    int count(const QString &line) const { return lines.count(line); }
    int countPrefix(const QString &prefix) const
    {
        int n = 0;
        for (const QString &line : lines)
            n += line.startsWith(prefix) ? 1 : 0;
        return n;
    }
    int indexOf(const QString &line) const { return lines.indexOf(line); }
    // The lines without module and progress events: the lifecycle only.
    QStringList lifecycle() const
    {
        QStringList result;
        for (const QString &line : lines) {
            if (!line.startsWith("found ") && !line.startsWith("created "))
                result << line;
        }
        return result;
    }

    QStringList lines;
    QStringList logLines;

private:
    void add(const QString &line)
    {
        if (QThread::currentThread() != qApp->thread())
            lines << "WRONG THREAD " + line;
        else
            lines << line;
    }
};

class TestManager : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void busTypesAreRegisteredByName_data();
    void busTypesAreRegisteredByName();
    void portsOpenInOwnThreadsWithBusWideSignalsOnce_data();
    void portsOpenInOwnThreadsWithBusWideSignalsOnce();
    void reopenReusesRecordAndCompletesWithFirstNewScan();
    void failedOpenCountsAsEndedNotAborted();
    void failedOpenBesideGoodPortDoesNotHoldUpCompletion();
    void refusedPortBesideOneNotYetRunLeavesThePortsOpen();
    void openRequestBeforeTheClosedReportKeepsThePortOpen();
    void shutdownKeepsThreadsAndCloseDeletesThem();
    void unknownAndEmptyNamesAreIgnored();
    void peerDroppingMidScanEndsScanAborted();
    void predefinedDeviceReachesNewController();
    void deviceAccessAcrossThreads();
    void deviceCreateInsideBlockingNotificationFailsAtOnce();
    void saveLogPassesThroughUntilLogHandlerIsGone();
    void stressCloseRightAfterModuleAnswerNeverDeadlocks();
    void closeAllTerminatesHungThreadAndWaitsForIt();

private:
    // A simulator with modules of `type` at the addresses, reachable as a
    // TCP or UDP port of the given name.
    void addBus(const QString &name, bool udp, const QList<quint8> &addresses,
                quint16 type = 0x0041);
    // A TCP port to 127.0.0.1 that refuses the connection.
    void addRefusedPort(const QString &name);
    KSController *controllerOf(const QString &name) const { return handler->controllerGet(name); }
    // After the ports "Refused" and "Good" were asked to open: the scan
    // completes cleanly and finds Good's module at 2, and only the refused
    // port closed.
    void expectGoodScannedBesideRefused();
    QStringList names() const;

    KSHandler *handler = nullptr;
    Events *events = nullptr;
    std::vector<SimBusPort> buses;
    std::unique_ptr<flashtest::ClosedPort> refused;
};

void TestManager::initTestCase()
{
    // The manager's constructor registers the bus library's queued types.
    delete new KSHandler;
}

void TestManager::init()
{
    QFile::remove(QSettings(QSettings::IniFormat, QSettings::UserScope, "Veltrano", "Veltrano")
                      .fileName());
    SerialPortEnumerator::setSuppliedPorts({});
    handler = new KSHandler;
    // Only the simulated addresses are scanned.
    handler->setAdvancedSettingsEnabled(true);
    handler->setSpecificScan(true);
    handler->setSpecificScanRange(kScanFirst, kScanLast);
    events = new Events(handler);
}

void TestManager::cleanup()
{
    delete handler; // closes every port that is still open
    handler = nullptr;
    delete events;
    events = nullptr;
    buses.clear();
    refused.reset();
    SerialPortEnumerator::clearSuppliedPorts();
}

void TestManager::addBus(const QString &name, bool udp, const QList<quint8> &addresses,
                         quint16 type)
{
    SimBusPort bus;
    bus.server = std::make_unique<SimServer>();
    bus.name = name;
    for (quint8 address : addresses) {
        tSimModuleConfig module;
        module.address = address;
        module.moduleType = type;
        QVERIFY(bus.server->bus()->addModule(module));
    }
    if (udp) {
        QVERIFY2(bus.server->startUdp(), qPrintable(bus.server->errorString()));
        QCOMPARE(handler->portSetNetwork(name, "127.0.0.1", 0, "127.0.0.1",
                                         bus.server->udpPort(), 1, kReplyTimeoutMs, false),
                 NetworkPipeOk);
    } else {
        QVERIFY2(bus.server->startTcp(), qPrintable(bus.server->errorString()));
        QCOMPARE(handler->portSetNetwork(name, "127.0.0.1", 0, "127.0.0.1",
                                         bus.server->tcpPort(), 0, kReplyTimeoutMs, false),
                 NetworkPipeOk);
    }
    buses.push_back(std::move(bus));
}

void TestManager::addRefusedPort(const QString &name)
{
    refused = std::make_unique<flashtest::ClosedPort>();
    QVERIFY(refused->port() != 0);
    QCOMPARE(handler->portSetNetwork(name, "127.0.0.1", 0, "127.0.0.1", refused->port(), 0,
                                     kReplyTimeoutMs, false),
             NetworkPipeOk);
}

void TestManager::expectGoodScannedBesideRefused()
{
    QTRY_COMPARE_WITH_TIMEOUT(events->countPrefix("busScanningCompleted"), 1, kScanWaitMs);
    QCOMPARE(events->count("busScanningCompleted 0"), 1);
    QCOMPARE(events->count("found Good 2 0x41"), 1);
    QCOMPARE(events->count("portsClosed"), 0);
    QVERIFY(controllerOf("Good"));
    QVERIFY(!controllerOf("Refused"));
}

QStringList TestManager::names() const
{
    QStringList result;
    for (const SimBusPort &bus : buses)
        result << bus.name;
    return result;
}

void TestManager::busTypesAreRegisteredByName_data()
{
    QTest::addColumn<QString>("name");
    for (const char *name :
         {"DevModes", "DevErrors", "RegSetStatusTypes", "RegGetStatusTypes", "RegWriteTypes",
          "PriorityTypes", "RegDataTypes", "RxStates", "DevUplErrorTypes", "LogTypes",
          "NetworkPipeResults", "tFirmwareDetails", "tFirmwareDetailsList", "tFirmwareData",
          "KSCloudConnection::tCloudConnectionState"})
        QTest::newRow(name) << QString::fromLatin1(name);
}

void TestManager::busTypesAreRegisteredByName()
{
    QFETCH(QString, name);
    // Registered by the manager (initTestCase made one before any test).
    QVERIFY(QMetaType::type(name.toLatin1()) != QMetaType::UnknownType);
}

void TestManager::portsOpenInOwnThreadsWithBusWideSignalsOnce_data()
{
    QTest::addColumn<QStringList>("kinds");
    QTest::newRow("tcp+udp") << QStringList{"tcp", "udp"};
    QTest::newRow("tcp+udp+tcp") << QStringList{"tcp", "udp", "tcp"};
}

void TestManager::portsOpenInOwnThreadsWithBusWideSignalsOnce()
{
    QFETCH(QStringList, kinds);
    for (int i = 0; i < kinds.size(); ++i)
        addBus(QStringLiteral("Bus%1%2").arg(i).arg(kinds[i]), kinds[i] == "udp", {1, 3});
    const QStringList ports = names();

    handler->ControllerOpenAll(ports, true, false);
    QTRY_COMPARE_WITH_TIMEOUT(events->countPrefix("busScanningCompleted"), 1, kScanWaitMs);

    QCOMPARE(events->count("portsOpening"), 1);
    QCOMPARE(events->count("busScanningStarted"), 1);
    QCOMPARE(events->count("busScanningCompleted 0"), 1);
    QCOMPARE(events->countPrefix("WRONG THREAD"), 0);
    // The bus-wide start comes with the first port's scan start.
    int firstStart = 0;
    while (!events->lines[firstStart].startsWith("scanstarted "))
        ++firstStart;
    QCOMPARE(events->lines.value(firstStart + 1), QString("busScanningStarted"));
    QSet<QThread *> threads;
    for (const QString &port : ports) {
        // Completed only after every port's scan has ended.
        QVERIFY(events->indexOf("scanended " + port + " 0")
                < events->indexOf("busScanningCompleted 0"));
        QCOMPARE(events->count("found " + port + " 1 0x41"), 1);
        QCOMPARE(events->count("found " + port + " 3 0x41"), 1);
        KSController *controller = controllerOf(port);
        QVERIFY(controller);
        QCOMPARE(controller->thread()->objectName(), port);
        QVERIFY(controller->thread() != qApp->thread());
        QVERIFY(controller->thread()->isRunning());
        threads.insert(controller->thread());
    }
    QCOMPARE(threads.size(), ports.size());
    QCOMPARE(handler->controllerGetAll(true).size(), ports.size());
    QVERIFY(handler->isAnyControllerOpen());
    QVERIFY(!handler->isAnyUploadActive());

    // Closing the first port leaves the bus open; closing the rest closes it.
    QPointer<QThread> firstThread = controllerOf(ports.first())->thread();
    handler->ControllerCloseAll({ports.first()});
    QCOMPARE(events->count("closed " + ports.first()), 1);
    QCOMPARE(events->count("portsClosed"), 0);
    QVERIFY(!controllerOf(ports.first()));
    QTRY_VERIFY_WITH_TIMEOUT(firstThread.isNull(), kNotifyWaitMs);

    QElapsedTimer elapsed;
    elapsed.start();
    handler->ControllerCloseAll();
    QVERIFY(elapsed.elapsed() < kCloseBoundMs);
    QCOMPARE(events->count("portsClosed"), 1);
    QVERIFY(handler->controllerGetAll(false).isEmpty());
    QVERIFY(!handler->isAnyControllerOpen());
}

void TestManager::reopenReusesRecordAndCompletesWithFirstNewScan()
{
    addBus("BusA", false, {1, 2});
    addBus("BusB", true, {2});
    handler->ControllerOpenAll({"BusA", "BusB"}, true, false);
    QTRY_COMPARE_WITH_TIMEOUT(events->count("busScanningCompleted 0"), 1, kScanWaitMs);
    KSController *a = controllerOf("BusA");
    QThread *threadA = a->thread();
    QVERIFY(!a->getLiveMode());

    events->lines.clear();
    handler->ControllerOpenAll({"BusA", "BusB"}, true, true);
    QCOMPARE(controllerOf("BusA"), a);
    QCOMPARE(a->thread(), threadA);
    QVERIFY(a->getLiveMode());
    QTRY_COMPARE_WITH_TIMEOUT(events->countPrefix("busScanningCompleted"), 1, kScanWaitMs);
    // Both records still hold the end of their first scan: the first new
    // scan end completes the set.
    QCOMPARE(events->count("busScanningStarted"), 1);
    const int completed = events->indexOf("busScanningCompleted 0");
    int endsBefore = 0;
    for (int i = 0; i < completed; ++i)
        endsBefore += events->lines[i].startsWith("scanended ") ? 1 : 0;
    QCOMPARE(endsBefore, 1);
    QCOMPARE(events->count("portsOpening"), 0);
    QCOMPARE(events->countPrefix("opening "), 0);
}

void TestManager::failedOpenCountsAsEndedNotAborted()
{
    handler->ControllerOpenAll({"NoSuchPort"}, true, false);
    QTRY_COMPARE_WITH_TIMEOUT(events->count("portsClosed"), 1, kNotifyWaitMs);
    QCOMPARE(events->lifecycle(), (QStringList{"opening NoSuchPort", "portsOpening",
                                               "openfail NoSuchPort: NoSuchPort not found",
                                               "scanended NoSuchPort 0", "closing NoSuchPort",
                                               "closed NoSuchPort", "portsClosed"}));
    // The thread stays for another try until the record is closed.
    QVERIFY(!controllerOf("NoSuchPort"));
    QVERIFY(handler->controllerGetAll(false).isEmpty());
}

void TestManager::failedOpenBesideGoodPortDoesNotHoldUpCompletion()
{
    addBus("Good", false, {2});
    addRefusedPort("Refused");
    handler->ControllerOpenAll({"Refused", "Good"}, true, false);
    // The refused port closed again, the good one stays open.
    expectGoodScannedBesideRefused();
    QCOMPARE(events->countPrefix("openfail Refused: "), 1);
    QVERIFY(events->indexOf("scanended Good 0") < events->indexOf("busScanningCompleted 0"));
}

// The good port's thread has not come to its open request yet (a busy
// machine) while the refused port beside it opens, fails and closes: the
// good port, asked to open, still counts as open, and once its thread runs
// it opens and is scanned.
void TestManager::refusedPortBesideOneNotYetRunLeavesThePortsOpen()
{
    handler->setSpecificScanRange(2, 2); // no empty address: no read waits its time-out
    addBus("Good", false, {2});
    addRefusedPort("Refused");
    // A first opening and shutdown leave the good port's thread idle, so
    // that it can be held before the next request.
    handler->ControllerOpenAll({"Good"}, true, false);
    QTRY_COMPARE_WITH_TIMEOUT(events->count("busScanningCompleted 0"), 1, kScanWaitMs);
    QPointer<KSController> good = controllerOf("Good");
    QVERIFY(good);
    handler->ControllerShutdownAll();
    QTRY_COMPARE_WITH_TIMEOUT(events->count("portsClosed"), 1, kNotifyWaitMs);
    events->lines.clear();

    flashtest::ThreadHold hold(good);
    QVERIFY(hold.waitHeld(kNotifyWaitMs));
    handler->ControllerOpenAll({"Refused", "Good"}, true, false);
    QTRY_COMPARE_WITH_TIMEOUT(events->count("closed Refused"), 1, kNotifyWaitMs);
    QCOMPARE(events->countPrefix("openfail Refused: "), 1);
    QCOMPARE(events->count("opening Good"), 0); // still held
    QCOMPARE(events->count("portsClosed"), 0);
    QVERIFY(handler->isAnyControllerOpen());
    QCOMPARE(controllerOf("Good"), good.data());

    hold.release();
    expectGoodScannedBesideRefused();
    QCOMPARE(events->count("opened Good"), 1);
}

// An open request that comes after the controller took its port down but
// before its closed report was handled: the port opens again, and the bus
// never looked closed.
void TestManager::openRequestBeforeTheClosedReportKeepsThePortOpen()
{
    handler->setSpecificScanRange(2, 2); // no empty address: no read waits its time-out
    addBus("BusA", false, {2});
    handler->ControllerOpenAll({"BusA"}, true, false);
    QTRY_COMPARE_WITH_TIMEOUT(events->count("busScanningCompleted 0"), 1, kScanWaitMs);
    QPointer<KSController> a = controllerOf("BusA");
    QVERIFY(a);

    // The removal of the port's module is relayed just before the closed
    // report; the request waits (without handling events, so the report
    // stays unhandled) until the controller has closed the port.
    bool requested = false;
    QObject scope;
    connect(handler, &KSHandler::sigDeviceRemoved, &scope, [&]() {
        if (requested)
            return;
        requested = true;
        QElapsedTimer elapsed;
        elapsed.start();
        while (a && a->isOpened() && elapsed.elapsed() < kNotifyWaitMs)
            QThread::yieldCurrentThread();
        handler->ControllerOpenAll({"BusA"}, true, false);
    });
    events->lines.clear();
    handler->ControllerShutdownAll();
    QTRY_COMPARE_WITH_TIMEOUT(events->countPrefix("busScanningCompleted"), 1, kScanWaitMs);
    QVERIFY(requested);
    QCOMPARE(events->lifecycle(),
             (QStringList{"closing BusA", "closed BusA", "opening BusA", "opened BusA",
                          "scanstarted BusA", "busScanningStarted", "scanended BusA 0",
                          "busScanningCompleted 0"}));
    QCOMPARE(controllerOf("BusA"), a.data());
}

void TestManager::shutdownKeepsThreadsAndCloseDeletesThem()
{
    addBus("BusA", false, {1});
    addBus("BusB", true, {3});
    handler->ControllerOpenAll({"BusA", "BusB"}, true, false);
    QTRY_COMPARE_WITH_TIMEOUT(events->count("busScanningCompleted 0"), 1, kScanWaitMs);
    QPointer<KSController> a = controllerOf("BusA");
    QPointer<QThread> threadA = a->thread();
    QPointer<QThread> threadB = controllerOf("BusB")->thread();

    handler->ControllerShutdownAll();
    // Nothing waits: the records are still open until the closed notes come.
    QCOMPARE(handler->controllerGetAll(false).size(), 2);
    QTRY_COMPARE_WITH_TIMEOUT(events->count("portsClosed"), 1, kNotifyWaitMs);
    QVERIFY(handler->controllerGetAll(false).isEmpty());
    QVERIFY(threadA && threadA->isRunning());
    QVERIFY(threadB && threadB->isRunning());

    // A new opening reuses both threads and controllers.
    events->lines.clear();
    handler->ControllerOpenAll({"BusA", "BusB"}, true, false);
    QTRY_COMPARE_WITH_TIMEOUT(events->count("busScanningCompleted 0"), 1, kScanWaitMs);
    QCOMPARE(events->count("portsOpening"), 1);
    QCOMPARE(controllerOf("BusA"), a.data());
    QCOMPARE(controllerOf("BusA")->thread(), threadA.data());

    handler->ControllerCloseAll();
    QCOMPARE(events->count("portsClosed"), 1);
    QTRY_VERIFY_WITH_TIMEOUT(threadA.isNull() && threadB.isNull() && a.isNull(), kNotifyWaitMs);
}

void TestManager::unknownAndEmptyNamesAreIgnored()
{
    // Nothing to close: returns at once.
    QElapsedTimer elapsed;
    elapsed.start();
    handler->ControllerCloseAll();
    handler->ControllerCloseAll({"Nowhere"});
    handler->ControllerShutdownAll({"Nowhere"});
    QVERIFY(elapsed.elapsed() < kInstantMs);
    QVERIFY(events->lines.isEmpty());

    addBus("BusA", false, {2});
    handler->ControllerOpenAll({"", "BusA"}, true, false);
    QTRY_COMPARE_WITH_TIMEOUT(events->count("busScanningCompleted 0"), 1, kScanWaitMs);
    QCOMPARE(events->countPrefix("opening "), 1);
    QCOMPARE(handler->controllerGetAll(false).size(), 1);

    // A name without a record leaves the open port alone.
    elapsed.restart();
    handler->ControllerCloseAll({"Nowhere"});
    handler->ControllerShutdownAll({"Nowhere"});
    QVERIFY(elapsed.elapsed() < kInstantMs);
    QVERIFY(controllerOf("BusA"));
    QCOMPARE(events->countPrefix("closing "), 0);

    // A controller of no record is not called: it lives in this very thread,
    // where a blocking call could never return.
    KSController stranger(handler, "BusA", false, false);
    QVERIFY(!handler->deviceGet(&stranger, 2));
    QVERIFY(handler->deviceGetAll(&stranger).isEmpty());
    QVERIFY(!handler->deviceCreate(&stranger, 2, 0x41, false, true));
    QVERIFY(!handler->controllerGet("Nowhere"));
}

void TestManager::peerDroppingMidScanEndsScanAborted()
{
    addBus("Drops", false, {1, 2, 3});
    tSimFault drop;
    drop.kind = SimFaultDisconnect;
    drop.reg = 0x61;
    drop.count = 1;
    buses.front().server->bus()->addFault(2, drop);

    handler->ControllerOpenAll({"Drops"}, true, false);
    QTRY_COMPARE_WITH_TIMEOUT(events->count("portsClosed"), 1, kScanWaitMs);
    QCOMPARE(events->count("scanended Drops 1"), 1);
    QCOMPARE(events->count("busScanningCompleted 1"), 1);
    QVERIFY(events->indexOf("busScanningCompleted 1") < events->indexOf("closing Drops"));
    QCOMPARE(events->count("found Drops 1 0x41"), 1);
    QCOMPARE(events->countPrefix("found Drops 3"), 0);
    QVERIFY(!events->logLines.isEmpty());
    QVERIFY2(events->logLines.first().startsWith("Closing communication on Drops due to: "),
             qPrintable(events->logLines.first()));

    // The record stays and the port can be opened again.
    events->lines.clear();
    handler->ControllerOpenAll({"Drops"}, true, false);
    QTRY_COMPARE_WITH_TIMEOUT(events->count("busScanningCompleted 0"), 1, kScanWaitMs);
    QCOMPARE(events->count("found Drops 3 0x41"), 1);
}

void TestManager::predefinedDeviceReachesNewController()
{
    addBus("BusA", false, {});
    handler->addPreDefinedDevice("BusA", 2, 0x30);
    handler->addPreDefinedDevice("Other", 3, 0x31);
    handler->ControllerOpenAll({"BusA"}, true, false);
    QTRY_COMPARE_WITH_TIMEOUT(events->count("created BusA 2 0x30"), 1, kScanWaitMs);
    KSController *controller = controllerOf("BusA");
    QVERIFY(controller);
    KSDevice *device = handler->deviceGet(controller, 2);
    QVERIFY(device);
    QCOMPARE(device->getDeviceType(), ushort(0x30));
    QCOMPARE(handler->deviceGetAll(controller).size(), 1);

    // Cleared predefined modules no longer reach a controller created later.
    handler->ControllerCloseAll();
    handler->clearPreDefinedDevices();
    events->lines.clear();
    handler->ControllerOpenAll({"BusA"}, true, false);
    QTRY_COMPARE_WITH_TIMEOUT(events->countPrefix("busScanningCompleted"), 1, kScanWaitMs);
    QCOMPARE(events->countPrefix("created "), 0);
}

void TestManager::deviceAccessAcrossThreads()
{
    addBus("BusA", false, {1, 3}, 0x0041);
    handler->ControllerOpenAll({"BusA"}, true, false);
    QTRY_COMPARE_WITH_TIMEOUT(events->count("busScanningCompleted 0"), 1, kScanWaitMs);
    KSController *controller = controllerOf("BusA");

    KSDevice *created = handler->deviceCreate(controller, 9, 0x0052, false, true, "spare");
    QVERIFY(created);
    QCOMPARE(created->thread(), controller->thread());
    QCOMPARE(created->getDeviceId(), uchar(9));
    QTRY_COMPARE_WITH_TIMEOUT(events->count("created BusA 9 0x52"), 1, kNotifyWaitMs);
    // The same address again: the same object, no new announcement.
    QCOMPARE(handler->deviceCreate(controller, 9, 0x0052, true, true, "spare"), created);

    QCOMPARE(handler->deviceGet(controller, 9), created);
    QVERIFY(handler->deviceGet(controller, 1));
    QVERIFY(!handler->deviceGet(controller, 2));
    QCOMPARE(handler->deviceGetAll(controller, 0).size(), 3);
    QCOMPARE(handler->deviceGetAll(controller, 0x0041).size(), 2);
    QCOMPARE(handler->deviceGetAll(controller, 0x0052), QList<KSDevice *>{created});
    QVERIFY(handler->deviceGetAll(controller, 0x0077).isEmpty());

    handler->ControllerCloseAll();
    QCOMPARE(events->count("created BusA 9 0x52"), 1);
}

void TestManager::deviceCreateInsideBlockingNotificationFailsAtOnce()
{
    addBus("BusA", false, {1});
    KSDevice *insideOpened = reinterpret_cast<KSDevice *>(1);
    QElapsedTimer elapsed;
    qint64 callMs = -1;
    connect(handler, &KSHandler::sigControllerOpened, this, [&](QString port) {
        // The controller's thread waits for this slot to return.
        elapsed.start();
        insideOpened = handler->deviceCreate(handler->controllerGet(port), 4, 0x41, false, true);
        callMs = elapsed.elapsed();
    });
    QTest::ignoreMessage(QtWarningMsg, "Invoke failed - deviceCreate");
    handler->ControllerOpenAll({"BusA"}, true, false);
    QTRY_COMPARE_WITH_TIMEOUT(events->count("busScanningCompleted 0"), 1, kScanWaitMs);
    QVERIFY(!insideOpened);
    QVERIFY(callMs >= 0 && callMs < kInstantMs);
    // Outside the notification the same call succeeds.
    QVERIFY(handler->deviceCreate(controllerOf("BusA"), 4, 0x41, false, true));
}

void TestManager::saveLogPassesThroughUntilLogHandlerIsGone()
{
    const QString file = flashtest::isolatedHome().filePath("fast.log");
    const QString id = "T0041M00000000P00000000C00000000";
    QString expected;
    {
        KSLogHandler reference;
        expected = reference.saveLog(id, file, 0);
    }
    QVERIFY(!expected.isEmpty());
    QCOMPARE(handler->saveLog(id, file, 0), expected);

    delete handler->findChild<KSLogHandler *>();
    QCOMPARE(handler->saveLog(id, file, 0), QString());
}

void TestManager::stressCloseRightAfterModuleAnswerNeverDeadlocks()
{
    addBus("StressTcp", false, {1, 2, 3});
    addBus("StressUdp", true, {1, 2, 3});
    const QStringList ports = names();

    int answersHandled = 0;
    int devicesCreated = 0;
    QObject scope; // the connection goes with the counters it writes
    connect(handler, &KSHandler::sigControllerBusScanDeviceFound, &scope,
            [&](QString port, uchar, ushort) {
                KSController *controller = handler->controllerGet(port);
                if (!controller)
                    return; // this port's close was already requested
                ++answersHandled;
                // Close right after the answer, and reach the modules while the
                // worker performs the close and waits in its notifications.
                handler->ControllerShutdownAll({port});
                QElapsedTimer spin;
                spin.start();
                while (controller->isCloseRequested() && spin.elapsed() < kCloseRequestSpinMs)
                    QThread::yieldCurrentThread();
                handler->deviceGetAll(controller);
                handler->deviceGet(controller, 1);
                if (handler->deviceCreate(controller, 7, 0x41, false, true))
                    ++devicesCreated;
            });

    flashtest::Watchdog watchdog(kStressBudgetMs, "deadlock: the main thread");
    QElapsedTimer elapsed;
    elapsed.start();
    for (int cycle = 0; cycle < kStressCycles; ++cycle) {
        const int closedBefore = events->count("portsClosed");
        handler->ControllerOpenAll(ports, true, false);
        QTRY_VERIFY_WITH_TIMEOUT(events->count("portsClosed") > closedBefore, kScanWaitMs);
        // Every other cycle forgets the records, the rest reuse the threads.
        if (cycle % 2 == 1)
            handler->ControllerCloseAll();
        QVERIFY(!handler->isAnyControllerOpen());
    }
    qInfo("%d cycles, %d answers closed at once, %d modules created, %lld ms", kStressCycles,
          answersHandled, devicesCreated, elapsed.elapsed());
    QVERIFY(answersHandled >= kStressCycles);
    QCOMPARE(events->countPrefix("WRONG THREAD"), 0);
    // Every scan start found its end, and the bus-wide pair matches.
    QCOMPARE(events->countPrefix("scanstarted "), events->countPrefix("scanended "));
    QCOMPARE(events->count("busScanningStarted"), events->countPrefix("busScanningCompleted"));
}

void TestManager::closeAllTerminatesHungThreadAndWaitsForIt()
{
    // Terminating cancels the thread wherever it is, inside ThreadSanitizer's
    // own bookkeeping too, which it then reports as a thread that ended with
    // its ignores enabled.
    if (qEnvironmentVariableIsSet("FLASH_TSAN"))
        QSKIP("terminating a thread is not run under ThreadSanitizer");
    addBus("Hangs", false, {1});
    handler->ControllerOpenAll({"Hangs"}, true, false);
    QTRY_COMPARE_WITH_TIMEOUT(events->count("busScanningCompleted 0"), 1, kScanWaitMs);
    KSController *controller = controllerOf("Hangs");
    QPointer<QThread> thread = controller->thread();

    // The worker hangs in its close: it never reports closed and never
    // returns to its event loop, so only a termination ends its thread.
    auto hang = std::make_shared<std::atomic<bool>>(true);
    connect(controller, &KSController::sigClosing, controller,
            [hang] {
                while (*hang)
                    QThread::msleep(1);
            },
            Qt::DirectConnection);

    QElapsedTimer elapsed;
    elapsed.start();
    handler->ControllerCloseAll();
    QVERIFY2(elapsed.elapsed() < kCloseBoundMs + kTerminatedCloseMarginMs,
             qPrintable(QString::number(elapsed.elapsed())));
    QVERIFY(handler->controllerGetAll(false).isEmpty());
    QVERIFY(!handler->controllerGet("Hangs"));
    // Terminated and waited for, so its deletion is safe.
    QTRY_VERIFY_WITH_TIMEOUT(thread.isNull(), kNotifyWaitMs);
}

FLASH_TEST_MAIN(TestManager)
#include "tst_manager.moc"
