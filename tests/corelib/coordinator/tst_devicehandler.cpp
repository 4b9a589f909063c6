// ctest-label: bus
// The device coordinator driven by the bus manager's own signals over
// simulated TCP buses: opening and scanning fill the tree under each port
// and write the log lines (none in quiet mode); a shutdown, an aborted scan
// and a lone failed opening close the ports fully and empty the tree, a
// refused port beside a good one leaves the good one connected (also when
// its thread comes to the request only after the refused one is gone); a
// report that arrives while a port is being closed brings no row back; the
// open and close requests act only in their connect state and open the
// listed serial ports with the saved network ports; the firmware-choice
// relays reach the matching rows, a transfer's start and end every row of
// its port; while one module of a port uploads, the other rows of the port
// announce their choice disabled; the control panel
// of a framework window and the splitter state written back at the end.
#include "devicehandler.h"

#include "applog.h"
#include "centertabwidget.h"
#include "controllerdata.h"
#include "devicedata.h"
#include "devicehandlerdata.h"
#include "firmwarefixtures.h"
#include "flashtest.h"
#include "foreignporthold.h"
#include "kscontroller.h"
#include "ksdevice.h"
#include "kshandler.h"
#include "ksbuslock.h"
#include "maincontrolpanel.h"
#include "programenvironment.h"
#include "serialportenumerator.h"
#include "simbus.h"
#include "simbusfixture.h"
#include "simserver.h"
#include "threadhold.h"
#include "uploadhandler.h"
#include "vltrmainwindow.h"

#include <QSignalSpy>
#include <QSplitter>
#include <QTabWidget>
#include <QTimer>

#include <algorithm>

using namespace bustest;
using namespace fwtest;

namespace {

constexpr int kCloseWaitMs = 5000;   // a few 100 ms passes and a full close
constexpr int kUploadWaitMs = 20000; // one transfer and the module's rediscovery
constexpr int kRebootDelayMs = 50;   // the simulated module's silence after a transfer
constexpr quint8 kScanFirst = 1;
constexpr quint8 kScanLast = 3;
constexpr quint8 kLongScanLast = 60; // long enough to stop the scan half-way
constexpr int kConnectRounds = 3;    // Connect and disconnect cycles of one test

constexpr quint16 kTypeA = 0x0041;
constexpr quint16 kTypeB = 0x00AC;
constexpr int kUploadRequestRole = Qt::UserRole + 3;
const QString kPortA = QStringLiteral("BusA");
const QString kPortB = QStringLiteral("BusB");
const QString kAppOld = QStringLiteral("2.07");
const QString kAppNew = QStringLiteral("2.08");
const QString kBootOld = QStringLiteral("1.05");
const QString kBootNew = QStringLiteral("1.06");
const QString kSplitterKey = QStringLiteral("ControlPanel/Splitter");

tSimModuleConfig module(quint8 address, quint16 type = kTypeA)
{
    return simModule(address, type, kAppOld, kBootOld, kAppNew, kBootNew, kRebootDelayMs);
}

QStringList sorted(QStringList list)
{
    list.sort();
    return list;
}

} // namespace

class TestDeviceHandler : public QObject, private SimBusFixture
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void openScanAndShutdownFollowTheBus_data();
    void openScanAndShutdownFollowTheBus();
    void abortedScanClosesEverything();
    void loneOpenFailureClosesThePort();
    void refusedPortBesideAGoodOneLeavesItConnected_data();
    void refusedPortBesideAGoodOneLeavesItConnected();
    void portInUseByAnotherRunFailsToOpen();
    void reportDuringCloseBringsNoRowBack_data();
    void reportDuringCloseBringsNoRowBack();
    void openAndCloseRequestsFollowTheConnectState();
    void firmwareRelaysReachTheMatchingRows_data();
    void firmwareRelaysReachTheMatchingRows();
    void uploadDisablesTheChoiceOfThePortsOtherRows();
    void frameworkWindowGetsTheControlPanel();
    void splitterStateIsWrittenBackUnchanged();

private:
    void makeCoordinator(bool quiet, VLTRMainWindow *window = nullptr);
    // Opens the ports the way the window does and waits until connected.
    void openAndWaitConnected(const QStringList &ports);
    QList<quint8> rowAddresses(const QString &port) const;
    DeviceData *row(const QString &port, quint8 address) const;
    QStringList portRows() const;
    QStringList linesOf(const QString &port) const;
    QList<int> states() const;
    bool controllerRecordExists(const QString &port) const;
    // A TCP port to 127.0.0.1 that refuses the connection.
    void addRefusedPort(const QString &name);

    FixtureDir dir;
    std::unique_ptr<flashtest::ClosedPort> refused;
    DeviceHandler *coordinator = nullptr;
    DeviceHandlerData *tree = nullptr;
    std::unique_ptr<QSignalSpy> stateSpy;
    QStringList logLines;
    QMetaObject::Connection logConnection;
};

void TestDeviceHandler::initTestCase()
{
    QCoreApplication::setOrganizationName(QStringLiteral("Veltrano"));
    QCoreApplication::setApplicationName(QStringLiteral("Flashwright"));
    KSHandler::registerMetaTypes();
    KSDevice::registerMetaTypes();
    DHDataItem::registerMetaTypes();
    DeviceHandlerData::registerMetaTypes();
    DeviceData::registerMetaTypes();
    registerFirmwareMetaTypes();
    // Every line the coordinator writes passes this signal, unstamped.
    logConnection = connect(_AppLog::instance(), &_AppLog::sigWriteLogLine, this,
                            [this](QString line) { logLines << line; });
}

void TestDeviceHandler::init()
{
    logLines.clear();
    programSettings().remove(kSplitterKey);
    setUpBus(kScanFirst, kScanLast);
    loadPackage(dir, "coordinator.pkg",
                QStringList()
                    + block(header("0x0041", "0", "0", kAppNew, ""), transferImage(kTypeA, false))
                    + block(header("0x0041", "0", "1", kBootNew, ""), transferImage(kTypeA, true))
                    + block(header("0x00AC", "0", "0", kAppNew, ""), transferImage(kTypeB, false)));
}

void TestDeviceHandler::cleanup()
{
    stateSpy.reset();
    delete coordinator; // the tree goes with it
    coordinator = nullptr;
    tree = nullptr;
    tearDownBus();
    refused.reset();
}

void TestDeviceHandler::makeCoordinator(bool quiet, VLTRMainWindow *window)
{
    coordinator = new DeviceHandler(window, handler, nullptr, upload, quiet);
    tree = coordinator->deviceHandlerData();
    QVERIFY(tree);
    stateSpy = std::make_unique<QSignalSpy>(coordinator, &DeviceHandler::sigConnectStateChanged);
}

void TestDeviceHandler::openAndWaitConnected(const QStringList &ports)
{
    handler->ControllerOpenAll(ports, true, true);
    QTRY_VERIFY_WITH_TIMEOUT(states().contains(DeviceHandler::Connected), kReadyWaitMs);
}

QList<quint8> TestDeviceHandler::rowAddresses(const QString &port) const
{
    QList<quint8> addresses;
    for (ControllerData *portRow : tree->getControllerDataList()) {
        if (portRow->getName() != port)
            continue;
        for (DeviceData *r : tree->getDeviceDataChildren(portRow))
            addresses << r->getDeviceId();
    }
    return addresses;
}

DeviceData *TestDeviceHandler::row(const QString &port, quint8 address) const
{
    for (DeviceData *r : tree->getDeviceDataList(port))
        if (r->getDeviceId() == address)
            return r;
    return nullptr;
}

QStringList TestDeviceHandler::portRows() const
{
    QStringList names;
    for (ControllerData *p : tree->getControllerDataList())
        names << p->getName();
    return names;
}

QStringList TestDeviceHandler::linesOf(const QString &port) const
{
    QStringList lines;
    for (const QString &line : logLines)
        if (line.contains(port))
            lines << line;
    return lines;
}

QList<int> TestDeviceHandler::states() const
{
    QList<int> list;
    if (stateSpy)
        for (const QList<QVariant> &signal : *stateSpy)
            list << signal.at(0).value<DeviceHandler::eConnectState>();
    return list;
}

bool TestDeviceHandler::controllerRecordExists(const QString &port) const
{
    for (KSController *controller : handler->controllerGetAll(false))
        if (controller && controller->getPipeName() == port)
            return true;
    return false;
}

void TestDeviceHandler::addRefusedPort(const QString &name)
{
    refused = std::make_unique<flashtest::ClosedPort>();
    QVERIFY(refused->port() != 0);
    QCOMPARE(int(handler->portSetNetwork(name, "127.0.0.1", 0, "127.0.0.1", refused->port(), 0,
                                         kReplyTimeoutMs, false)),
             0);
}

// ---- Ports and scans ----------------------------------------------------------------

void TestDeviceHandler::openScanAndShutdownFollowTheBus_data()
{
    QTest::addColumn<bool>("quiet");
    QTest::newRow("logging") << false;
    QTest::newRow("quiet") << true;
}

void TestDeviceHandler::openScanAndShutdownFollowTheBus()
{
    QFETCH(bool, quiet);
    QVERIFY(addBus(kPortA, false, {module(1), module(2)}));
    QVERIFY(addBus(kPortB, false, {module(3, kTypeB)}));
    makeCoordinator(quiet);

    openAndWaitConnected({kPortA, kPortB});
    QCOMPARE(states(), QList<int>{DeviceHandler::Connected});
    QCOMPARE(portRows(), (QStringList{kPortA, kPortB}));
    QCOMPARE(rowAddresses(kPortA), (QList<quint8>{1, 2}));
    QCOMPARE(rowAddresses(kPortB), QList<quint8>{3});

    // The window's disconnect only shuts the ports down; the coordinator
    // then closes them fully and empties the tree.
    handler->ControllerShutdownAll();
    QTRY_COMPARE_WITH_TIMEOUT(states().last(), int(DeviceHandler::Disconnected), kCloseWaitMs);
    QVERIFY(portRows().isEmpty());
    QVERIFY(!handler->isAnyControllerOpen());
    QTRY_VERIFY_WITH_TIMEOUT(handler->controllerGetAll(false).isEmpty(), kCloseWaitMs);

    if (quiet) {
        QCOMPARE(logLines, QStringList());
        return;
    }
    QCOMPARE(linesOf(kPortA),
             (QStringList{"Open communication on BusA was successfull", "Bus scanning started on BusA",
                          "Bus scan on BusA, type 0x0041 found at address 1",
                          "Bus scan on BusA, type 0x0041 found at address 2",
                          "Bus scanning completed on BusA", "BusA closed"}));
    QCOMPARE(linesOf(kPortB),
             (QStringList{"Open communication on BusB was successfull", "Bus scanning started on BusB",
                          "Bus scan on BusB, type 0x00AC found at address 3",
                          "Bus scanning completed on BusB", "BusB closed"}));
    const int allCompleted = logLines.indexOf("Bus scanning completed on all ports");
    QVERIFY(allCompleted > logLines.indexOf("Bus scanning completed on BusA"));
    QVERIFY(allCompleted > logLines.indexOf("Bus scanning completed on BusB"));
    QCOMPARE(logLines.count("Bus scanning completed on all ports"), 1);
    QCOMPARE(logLines.last(), QStringLiteral("All ports closed"));
}

void TestDeviceHandler::abortedScanClosesEverything()
{
    handler->setSpecificScanRange(kScanFirst, kLongScanLast);
    QVERIFY(addBus(kPortA, false, {module(1), module(2)}));
    makeCoordinator(false);
    // The scan is stopped as soon as it finds its first module.
    connect(handler, &KSHandler::sigControllerBusScanDeviceFound, coordinator, [this]() {
        if (KSController *controller = handler->controllerGet(kPortA))
            controller->stopBusScan();
    });
    QSignalSpy inserted(tree, &DeviceHandlerData::sigSelModelEndInsertRows);

    handler->ControllerOpenAll({kPortA}, true, true);
    QTRY_VERIFY_WITH_TIMEOUT(states().contains(DeviceHandler::Disconnected), kReadyWaitMs);
    QVERIFY(inserted.size() >= 2); // the port row and its first module row were there
    QCOMPARE(states(), QList<int>{DeviceHandler::Disconnected});
    QVERIFY(portRows().isEmpty());
    QTRY_VERIFY_WITH_TIMEOUT(handler->controllerGetAll(false).isEmpty(), kCloseWaitMs);
    QVERIFY(logLines.contains("Bus scanning aborted on BusA"));
    QVERIFY(logLines.contains("Bus scanning aborted on all ports"));
    QVERIFY(!logLines.contains("Bus scanning completed on all ports"));
}

void TestDeviceHandler::loneOpenFailureClosesThePort()
{
    addRefusedPort("Refused");
    makeCoordinator(false);
    QSignalSpy inserted(tree, &DeviceHandlerData::sigSelModelBeginInsertRows);

    handler->ControllerOpenAll({"Refused"}, true, true);
    QTRY_VERIFY_WITH_TIMEOUT(states().contains(DeviceHandler::Disconnected), kCloseWaitMs);
    QCOMPARE(inserted.size(), 0);
    QVERIFY(portRows().isEmpty());
    QVERIFY(handler->controllerGetAll(false).isEmpty());
    QVERIFY(!states().contains(DeviceHandler::Connected));
    QVERIFY(!logLines.isEmpty());
    QVERIFY2(logLines.first().startsWith("Open communication on Refused failed: "),
             qPrintable(logLines.first()));
    QVERIFY(logLines.first().size() > QStringLiteral("Open communication on Refused failed: ").size());
}

void TestDeviceHandler::refusedPortBesideAGoodOneLeavesItConnected_data()
{
    QTest::addColumn<bool>("goodHeld");
    QTest::addColumn<int>("rounds");
    QTest::newRow("as-it-comes") << false << kConnectRounds;
    // The good port's thread has not come to its request yet when the
    // refused port has failed, been closed and been taken out.
    QTest::newRow("good-port-held") << true << 1;
}

// The window's Connect to a port that refuses the connection beside one
// whose modules answer: the refused port is taken out, the good one stays
// open, is scanned and connects; no pass closes everything.
void TestDeviceHandler::refusedPortBesideAGoodOneLeavesItConnected()
{
    QFETCH(bool, goodHeld);
    QFETCH(int, rounds);
    QVERIFY(addBus(kPortA, false, {module(1), module(2)}));
    addRefusedPort("Refused");

    std::unique_ptr<flashtest::ThreadHold> hold;
    if (goodHeld) {
        // An opening and shutdown before the coordinator exists leave the
        // good port's thread idle, to be held (the coordinator would end it).
        QSignalSpy completed(handler, &KSHandler::sigBusScanningCompleted);
        QSignalSpy closed(handler, &KSHandler::sigPortsClosed);
        handler->ControllerOpenAll({kPortA}, true, true);
        QTRY_COMPARE_WITH_TIMEOUT(completed.size(), 1, kReadyWaitMs);
        QPointer<KSController> good = handler->controllerGet(kPortA);
        QVERIFY(good);
        handler->ControllerShutdownAll();
        QTRY_COMPARE_WITH_TIMEOUT(closed.size(), 1, kCloseWaitMs);
        hold = std::make_unique<flashtest::ThreadHold>(good);
        QVERIFY(hold->waitHeld(kCloseWaitMs));
    }
    makeCoordinator(false);

    for (int round = 0; round < rounds; ++round) {
        stateSpy->clear();
        logLines.clear();
        handler->ControllerOpenAll({"Refused", kPortA}, true, true);
        if (hold) {
            // The refused port's thread ends with its full close.
            QPointer<QThread> refusedThread = handler->findChild<QThread *>("Refused");
            QVERIFY(refusedThread);
            QTRY_VERIFY_WITH_TIMEOUT(refusedThread.isNull(), kCloseWaitMs);
            QVERIFY(!linesOf(kPortA).contains("Open communication on BusA was successfull"));
            hold->release();
        }
        QTRY_VERIFY2_WITH_TIMEOUT(states().contains(DeviceHandler::Connected),
                                  qPrintable(QStringLiteral("round %1: ").arg(round)
                                             + logLines.join(" | ")),
                                  kReadyWaitMs);
        QCOMPARE(states(), QList<int>{DeviceHandler::Connected});
        QCOMPARE(portRows(), QStringList{kPortA});
        QCOMPARE(rowAddresses(kPortA), (QList<quint8>{1, 2}));
        QVERIFY(handler->controllerGet(kPortA));
        QVERIFY(!logLines.contains("All ports closed"));
        const QStringList refusedLines = linesOf("Refused");
        // A failed opening counts as a scan that ended.
        QVERIFY2(refusedLines.size() == 3
                     && refusedLines.first().startsWith("Open communication on Refused failed: ")
                     && refusedLines.mid(1)
                            == QStringList({"Bus scanning completed on Refused", "Refused closed"}),
                 qPrintable(refusedLines.join(" | ")));

        // The window's disconnect ends the round.
        handler->ControllerShutdownAll();
        QTRY_COMPARE_WITH_TIMEOUT(states().last(), int(DeviceHandler::Disconnected), kCloseWaitMs);
        QVERIFY(portRows().isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(handler->controllerGetAll(false).isEmpty(), kCloseWaitMs);
    }
}

// The window's Connect to a port whose bus another run of the program has
// open: the port fails to open, the log line naming that run.
void TestDeviceHandler::portInUseByAnotherRunFailsToOpen()
{
    QVERIFY(addBus(kPortA, false, {module(1)}));
    flashtest::ForeignPortHold other(KSBusLock::endpointOf(handler->portGet(kPortA)));
    QVERIFY(other.isHeld());
    makeCoordinator(false);

    handler->ControllerOpenAll({kPortA}, true, true);
    QTRY_VERIFY_WITH_TIMEOUT(states().contains(DeviceHandler::Disconnected), kCloseWaitMs);
    QVERIFY(portRows().isEmpty());
    QVERIFY(!logLines.isEmpty());
    QCOMPARE(logLines.first(), QStringLiteral("Open communication on %1 failed: The port is in "
                                              "use by %2.")
                                   .arg(kPortA, other.holder()));
}

// A module report delivered while the coordinator's full close of a port
// runs (the close processes events) must not leave a row of that port.
void TestDeviceHandler::reportDuringCloseBringsNoRowBack_data()
{
    QTest::addColumn<bool>("closeAll");
    QTest::newRow("close-everything") << true;
    QTest::newRow("close-queued-port") << false;
}

void TestDeviceHandler::reportDuringCloseBringsNoRowBack()
{
    QFETCH(bool, closeAll);
    bool delivered = false;
    bool armed = false;
    // Armed by the tree change that comes right before the pass's full
    // close; the zero timer fires inside the close's event processing.
    auto armReport = [&]() {
        if (armed)
            return;
        armed = true;
        QTimer::singleShot(0, handler, [&]() {
            emit handler->sigControllerBusScanDeviceFound(kPortA, 5, kTypeA);
            delivered = true;
        });
    };

    if (closeAll) {
        // An aborted scan leaves the port open for the close-everything pass.
        handler->setSpecificScanRange(kScanFirst, kLongScanLast);
        QVERIFY(addBus(kPortA, false, {module(1), module(2)}));
        makeCoordinator(true);
        connect(handler, &KSHandler::sigControllerBusScanDeviceFound, coordinator, [this]() {
            if (KSController *controller = handler->controllerGet(kPortA))
                controller->stopBusScan();
        });
        connect(tree, &DeviceHandlerData::sigEndResetModel, coordinator, armReport);
        handler->ControllerOpenAll({kPortA}, true, true);
        QTRY_VERIFY_WITH_TIMEOUT(states().contains(DeviceHandler::Disconnected), kReadyWaitMs);
        QVERIFY(delivered);
        QVERIFY(portRows().isEmpty());
        // No later pass changes that.
        QTRY_VERIFY_WITH_TIMEOUT(handler->controllerGetAll(false).isEmpty(), kCloseWaitMs);
        QVERIFY(portRows().isEmpty());
        return;
    }

    QVERIFY(addBus(kPortA, false, {module(1)}));
    QVERIFY(addBus(kPortB, false, {module(1)}));
    makeCoordinator(true);
    openAndWaitConnected({kPortA, kPortB});
    connect(tree, &DeviceHandlerData::sigSelModelEndRemoveRows, coordinator, armReport);
    // Port A begins to close: its rows go, then it is closed fully.
    handler->ControllerShutdownAll({kPortA});
    QTRY_VERIFY_WITH_TIMEOUT(delivered && !controllerRecordExists(kPortA), kCloseWaitMs);
    QCOMPARE(portRows(), QStringList{kPortB});
    QCOMPARE(rowAddresses(kPortB), QList<quint8>{1});
    QCOMPARE(coordinator->getConnectState(), DeviceHandler::Connected);
}

void TestDeviceHandler::openAndCloseRequestsFollowTheConnectState()
{
    // The system lists one serial port (that cannot open); a saved and a
    // temporary network port exist.
    SerialPortEnumerator::setSuppliedPorts({tSerialPortEntry{"ttySIMX0", "", false, 0, false, 0}});
    QVERIFY(addBus(kPortA, false, {module(1)}));
    SimServer *temporary = addBus(kPortB, false, {module(1)});
    QVERIFY(temporary);
    QCOMPARE(int(handler->portSetNetwork("Temporary", "127.0.0.1", 0, "127.0.0.1",
                                         temporary->tcpPort(), 0, kReplyTimeoutMs, true)),
             0);
    QVERIFY(int(handler->portRemove(kPortB)) == 0);
    makeCoordinator(true);
    QSignalSpy opening(handler, &KSHandler::sigControllerOpening);

    // Disconnected: a close request does nothing.
    coordinator->slotClosePorts();
    QCOMPARE(states(), QList<int>{});

    coordinator->slotOpenPorts({});
    QCOMPARE(states(), QList<int>{DeviceHandler::Connecting});
    // Connecting: neither request does anything.
    coordinator->slotOpenPorts({});
    coordinator->slotClosePorts();
    QCOMPARE(states(), QList<int>{DeviceHandler::Connecting});

    QTRY_VERIFY_WITH_TIMEOUT(states().contains(DeviceHandler::Connected), kReadyWaitMs);
    QStringList opened;
    for (const QList<QVariant> &signal : opening)
        opened << signal.at(0).toString();
    QCOMPARE(sorted(opened), (QStringList{kPortA, "ttySIMX0"}));
    QCOMPARE(portRows(), QStringList{kPortA});

    // Connected: an open request does nothing, a close request shuts down.
    const int openings = opening.size();
    coordinator->slotOpenPorts({kPortA});
    QCOMPARE(opening.size(), openings);
    QCOMPARE(states(), (QList<int>{DeviceHandler::Connecting, DeviceHandler::Connected}));
    coordinator->slotClosePorts();
    QCOMPARE(states().last(), int(DeviceHandler::Disconnecting));
    QTRY_COMPARE_WITH_TIMEOUT(states().last(), int(DeviceHandler::Disconnected), kCloseWaitMs);
    QVERIFY(portRows().isEmpty());
    QTRY_VERIFY_WITH_TIMEOUT(handler->controllerGetAll(false).isEmpty(), kCloseWaitMs);
}

// ---- Firmware choice ----------------------------------------------------------------------

void TestDeviceHandler::firmwareRelaysReachTheMatchingRows_data()
{
    // Rows: A1 and A2 of type 0x0041 on BusA, B3 of type 0x00AC on BusB.
    QTest::addColumn<QString>("signal");
    QTest::addColumn<QString>("argument");
    QTest::addColumn<QStringList>("announced");
    QTest::newRow("fw-available-type") << "availableFW" << "0041"
                                       << QStringList{"A1:20", "A2:20"};
    QTest::newRow("fw-available-all") << "availableFW" << "0000"
                                      << QStringList{"A1:20", "A2:20", "B3:20"};
    QTest::newRow("bl-available-type") << "availableBL" << "00AC" << QStringList{"B3:24"};
    QTest::newRow("available-no-row") << "availableFW" << "0099" << QStringList{};
    QTest::newRow("fw-selected") << "selectedFW" << "A2" << QStringList{"A2:21", "A2:20"};
    QTest::newRow("bl-selected") << "selectedBL" << "B3" << QStringList{"B3:25", "B3:24"};
    QTest::newRow("selected-no-row") << "selectedFW" << "none" << QStringList{};
    // A transfer's start and end on a port: every module row of that port.
    QTest::newRow("upload-started") << "uploadStarted" << kPortA
                                    << QStringList{"A1:20", "A1:24", "A2:20", "A2:24"};
    QTest::newRow("upload-ended") << "uploadEnded" << kPortB << QStringList{"B3:20", "B3:24"};
}

void TestDeviceHandler::firmwareRelaysReachTheMatchingRows()
{
    QFETCH(QString, signal);
    QFETCH(QString, argument);
    QFETCH(QStringList, announced);
    QVERIFY(addBus(kPortA, false, {module(1), module(2)}));
    QVERIFY(addBus(kPortB, false, {module(3, kTypeB)}));
    makeCoordinator(true);
    openAndWaitConnected({kPortA, kPortB});
    // A module reported again keeps its single row.
    emit handler->sigControllerBusScanDeviceFound(kPortA, 2, kTypeA);
    QCOMPARE(rowAddresses(kPortA), (QList<quint8>{1, 2}));

    const QMap<QString, DeviceData *> rows{{"A1", row(kPortA, 1)}, {"A2", row(kPortA, 2)},
                                           {"B3", row(kPortB, 3)}};
    for (DeviceData *r : rows)
        QVERIFY(r && r->getDevice());
    QStringList seen;
    {
        QObject scope; // the connection ends with it
        connect(tree, &DeviceHandlerData::sigDataChanged, &scope,
                [&](DHDataItem *item, int columnId) {
                    seen << QStringLiteral("%1:%2").arg(rows.key(static_cast<DeviceData *>(item)))
                                .arg(columnId);
                });
        // Through the upload handler's own signals, as connected.
        if (signal == "availableFW")
            emit upload->sigAvailableFWDetailsChanged(argument.toUShort(nullptr, 16));
        else if (signal == "availableBL")
            emit upload->sigAvailableBLDetailsChanged(argument.toUShort(nullptr, 16));
        else if (signal == "selectedFW")
            emit upload->sigSelectedFWVersionChanged(
                rows.contains(argument) ? rows[argument]->getDevice() : nullptr, kAppNew);
        else if (signal == "selectedBL")
            emit upload->sigSelectedBLVersionChanged(rows[argument]->getDevice(), kBootNew);
        else if (signal == "uploadStarted")
            emit handler->sigDeviceUploadStarted(argument, 1, kTypeA, 0);
        else
            emit handler->sigDeviceUploadEnded(argument, 3, kTypeB, 0, UplNoError);
    }
    QCOMPARE(seen, announced);
}

// End to end: while module 1 of a port uploads, module 2 of that port
// announces its firmware choice disabled (-1), and live again once the
// transfer is over.
void TestDeviceHandler::uploadDisablesTheChoiceOfThePortsOtherRows()
{
    QVERIFY(addBus(kPortA, false, {module(1), module(2)}));
    makeCoordinator(true);
    openAndWaitConnected({kPortA});
    QTRY_VERIFY_WITH_TIMEOUT(device(kPortA, 1) && device(kPortA, 2)
                                 && device(kPortA, 1)->getDeviceMode() == DevModeNormal
                                 && device(kPortA, 2)->getDeviceMode() == DevModeNormal,
                             kReadyWaitMs);
    DeviceData *uploading = row(kPortA, 1);
    DeviceData *other = row(kPortA, 2);
    QVERIFY(uploading && other);
    QVERIFY(other->data(DeviceData::ColFwAvailable, Qt::DisplayRole)
                .canConvert<tFirmwareDelegateDetails>());

    bool announcedDisabled = false;
    QVariant lastAnnounced;
    connect(other, &DHDataItem::sigDataChanged, coordinator, [&](DHDataItem *, int columnId) {
        if (columnId != DeviceData::ColFwAvailable)
            return;
        lastAnnounced = other->data(columnId, Qt::DisplayRole);
        if (lastAnnounced.userType() == QMetaType::Int && lastAnnounced.toInt() == -1)
            announcedDisabled = true;
    });

    // The editor's upload request, forwarded by the coordinator.
    const tFirmwareDetails details = upload->availableFWDetails(kTypeA, true).first();
    QVERIFY(uploading->setData(DeviceData::ColFwAvailable, QVariant::fromValue(details),
                               kUploadRequestRole));
    QTRY_COMPARE_WITH_TIMEOUT(serverOf(kPortA)->bus()->completedTransfers(1), 1, kUploadWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(device(kPortA, 1)->getDeviceMode() == DevModeNormal
                                 && device(kPortA, 1)->getFirmwareStr() == kAppNew,
                             kUploadWaitMs);
    QVERIFY(announcedDisabled);
    QTRY_VERIFY_WITH_TIMEOUT(lastAnnounced.canConvert<tFirmwareDelegateDetails>(), kUploadWaitMs);
}

// ---- Framework window and settings ----------------------------------------------------

void TestDeviceHandler::frameworkWindowGetsTheControlPanel()
{
    VLTRMainWindow window;
    QVERIFY(addBus(kPortA, false, {module(1)}));
    makeCoordinator(true, &window);
    QTabWidget *tabs = window.getCenterTabs()->getTabWidget();
    QCOMPARE(tabs->count(), 0);

    openAndWaitConnected({kPortA});
    QCOMPARE(tabs->count(), 1);
    QCOMPARE(tabs->tabText(0), QStringLiteral("Control Panel"));
    auto *panel = qobject_cast<MainControlPanel *>(tabs->widget(0));
    QVERIFY(panel);
    QCOMPARE(tree->getControlPanel(), panel);

    // The panel's splitter state is kept and written at the end.
    const QByteArray state = panel->getSplitter()->saveState();
    emit panel->splitterStateChanged(state);

    handler->ControllerShutdownAll();
    QTRY_COMPARE_WITH_TIMEOUT(states().last(), int(DeviceHandler::Disconnected), kCloseWaitMs);
    QCOMPARE(tabs->count(), 0);

    stateSpy.reset();
    delete coordinator;
    coordinator = nullptr;
    QCOMPARE(programSettings().value(kSplitterKey).toByteArray(), state);
}

void TestDeviceHandler::splitterStateIsWrittenBackUnchanged()
{
    const QByteArray stored("\x00\x01stored", 8);
    programSettings().setValue(kSplitterKey, stored);
    makeCoordinator(false);
    stateSpy.reset();
    delete coordinator;
    coordinator = nullptr;
    QCOMPARE(programSettings().value(kSplitterKey).toByteArray(), stored);
    QVERIFY(logLines.isEmpty());
}

FLASH_TEST_GUI_MAIN(TestDeviceHandler)
#include "tst_devicehandler.moc"
