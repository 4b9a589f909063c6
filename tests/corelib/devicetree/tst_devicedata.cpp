// ctest-label: bus
// The module row: the copy of its module taken at construction (the
// module's own address and type win over the constructor's), a row made
// when the scan reports the module following its discovery, mode, enable
// and version changes live over a simulated TCP bus, the firmware-choice
// cells announced only for the part being uploaded, the unique id refreshed
// on reaching "Normal", and a row whose port closed keeping its copy.
// Without a bus: which cells each module signal announces, the ten most
// recent counter messages, the cloud percentage, repeated log and cloud
// reports announcing nothing, and a row built without a module object.
#include "devicedata.h"
#include "devicehandlerdata.h"
#include "firmwarefixtures.h"
#include "firmwarehandler.h"
#include "flashtest.h"
#include "kscontroller.h"
#include "ksdevice.h"
#include "kshandler.h"
#include "simbus.h"
#include "simbusfixture.h"

#include <QThread>
#include "simserver.h"
#include "uploadhandler.h"

#include <QSignalSpy>

#include <functional>

using namespace bustest;
using namespace fwtest;

namespace {

constexpr int kRebootDelayMs = 50;   // the simulated module's silence after a transfer
constexpr int kUploadWaitMs = 20000; // one transfer and the module's rediscovery
// The scan range given to setUpBus(). The modules that the tests put on the bus have addresses 1
// and 2; a test with a further address has to widen the range.
constexpr quint8 kScanFirst = 1;
constexpr quint8 kScanLast = 2;

// The same type appears as the text "0x0041" in the package headers built in init(). Both have to
// agree, or the upload test finds no firmware for the module.
constexpr quint16 kAvrType = 0x0041;
const QString kPort = QStringLiteral("BusTcp");
// The old versions are what a simulated module reports at first, the new ones what it reports
// after a transfer. The new ones are also the versions in the package loaded by init().
const QString kAppOld = QStringLiteral("2.07");
const QString kAppNew = QStringLiteral("2.08");
const QString kBootOld = QStringLiteral("1.05");
const QString kBootNew = QStringLiteral("1.06");

tSimModuleConfig avrModule(quint8 address)
{
    return simModule(address, kAvrType, kAppOld, kBootOld, kAppNew, kBootNew, kRebootDelayMs);
}

} // namespace

// A step done to a row; the test class is a friend of the row, so the
// steps may call its slots and read its copy.
using RowStep = std::function<void(DeviceData *)>;
// Lets a RowStep be stored in a QVariant, which QTest::addColumn and QFETCH need to carry the
// function from the data table to the test.
Q_DECLARE_METATYPE(RowStep)

class TestDeviceData : public QObject, private SimBusFixture
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    // ---- Without a bus ------------------------------------------------------
    void rowWithoutPortKeepsConstructorValues();
    void moduleSignalAnnouncesItsCells_data();
    void moduleSignalAnnouncesItsCells();
    void slotsStoreTheSignalledValues();
    void counterKeepsTheTenMostRecentMessages();
    void cloudPercentageAveragesPresentLogs_data();
    void cloudPercentageAveragesPresentLogs();
    void headerApplyToggleSetsTheSharedState();

    // ---- Over a simulated bus -------------------------------------------------
    void rowCopiesTheModuleAtConstruction();
    void rowMadeAtScanFollowsDiscoveryAndEnabling();
    void uniqueIdIsRefreshedOnlyOnReachingNormal();
    void uploadAnnouncesOnlyThePartBeingUploaded_data();
    void uploadAnnouncesOnlyThePartBeingUploaded();
    void rowKeepsItsCopyWhenThePortCloses();
    void rowsKeepTheOrderOfTheirRequests_data();
    void rowsKeepTheOrderOfTheirRequests();

private:
    // Starts the simulator with modules at the given addresses, opens the
    // port with a scan and waits until each module is in mode 3 with its
    // versions read.
    void openBus(const QList<quint8> &addresses);
    // Fixes the port to kPort and hides the fixture's function of the same name, so the tests name
    // only the address.
    KSDevice *device(quint8 address) const { return SimBusFixture::device(kPort, address); }

    // A raw pointer because the moment of deletion matters: cleanup() has to delete the tree
    // before it takes down the bus.
    DeviceHandlerData *tree = nullptr;
    FixtureDir dir;
};

// The types have to be registered before signals carrying them are queued between threads or
// recorded by a spy, so this happens once, ahead of every test.
void TestDeviceData::initTestCase()
{
    KSHandler::registerMetaTypes();
    KSDevice::registerMetaTypes();
    DHDataItem::registerMetaTypes();
    DeviceHandlerData::registerMetaTypes();
    DeviceData::registerMetaTypes();
    registerFirmwareMetaTypes();
}

// setUpBus() has to come first, since the handler and the upload handler passed to the tree belong
// to the fixture. The package holds one application and one bootloader block for kAvrType; the
// third header field, "0" or "1", goes with the flag of transferImage().
void TestDeviceData::init()
{
    setUpBus(kScanFirst, kScanLast);
    loadPackage(dir, "rows.pkg",
                QStringList()
                    + block(header("0x0041", "0", "0", kAppNew, ""), transferImage(kAvrType, false))
                    + block(header("0x0041", "0", "1", kBootNew, ""), transferImage(kAvrType, true)));
    tree = new DeviceHandlerData(nullptr, handler, nullptr, upload);
}

// The tree refers to the handler and the upload handler, so it is deleted while both still exist.
void TestDeviceData::cleanup()
{
    delete tree; // the rows go with it
    tree = nullptr;
    tearDownBus();
}

// All modules are of one kind and differ only in their address. The port is always kPort, the name
// that device() looks up.
void TestDeviceData::openBus(const QList<quint8> &addresses)
{
    QList<tSimModuleConfig> modules;
    for (quint8 address : addresses)
        modules << avrModule(address);
    openTcpBus(kPort, modules);
}

// ---- Without a bus ----------------------------------------------------------------

void TestDeviceData::rowWithoutPortKeepsConstructorValues()
{
    // The spy listens to the tree and not to the row, because it has to exist before the row is
    // constructed to catch an announcement made during construction.
    QSignalSpy changed(tree, &DeviceHandlerData::sigDataChanged);
    DeviceData *row = tree->addDeviceData("NoSuchPort", 7, 0x0123);
    QVERIFY(row);
    QVERIFY(!row->getDevice());
    QCOMPARE(row->getDeviceId(), quint8(7));
    QCOMPARE(row->getDeviceType(), quint16(0x0123));
    QCOMPARE(row->mode, DevModeDisabled);
    QCOMPARE(row->modeText, QStringLiteral("Disabled"));
    QCOMPARE(row->errorText, QStringLiteral("No error"));
    QCOMPARE(row->uploadErrorText, KSHandler::uploadErrorText(UplNoError));
    QVERIFY(row->uniqueId.isEmpty());
    QCOMPARE(row->uploadPercent, 0);
    // QSize(-1, -1) is the size of a default-constructed QSize, which Qt regards as invalid: no
    // editor size has been set yet.
    QCOMPARE(row->fwEditorSize, QSize(-1, -1));
    QCOMPARE(row->blEditorSize, QSize(-1, -1));
    QCOMPARE(int(row->cloudState), 5);
    QVERIFY(!row->apply);
    QVERIFY(!row->isUploading(0));
    QVERIFY(!row->isUploading(1));
    QCOMPARE(changed.size(), 0); // construction announces nothing
}

// Every step runs on a fresh row without a module and passes a null sender, so the slots must not
// use the sender unchecked. The expected ids are complete and in the order of emission; a cell
// added to a slot has to be added here at the same place.
void TestDeviceData::moduleSignalAnnouncesItsCells_data()
{
    QTest::addColumn<RowStep>("step");
    QTest::addColumn<QList<int>>("columns");

    QTest::newRow("address-only-3")
        << RowStep([](DeviceData *r) { r->onKSDeviceIdChanged(nullptr, 7, 9); }) << QList<int>{3};
    // Column 7 depends on the type as well as on the system type, so both signals announce it
    // after their own cell.
    QTest::newRow("type") << RowStep([](DeviceData *r) { r->onKSDeviceTypeChanged(nullptr, 1, 2); })
                          << QList<int>{5, 7};
    QTest::newRow("system-type")
        << RowStep([](DeviceData *r) { r->onKSDeviceSysTypeChanged(nullptr, 4); })
        << QList<int>{6, 7};
    // A mode change touches the most cells of any step here. It ends with 20 and 24, the choice
    // cells of both parts, whether or not something is being uploaded.
    QTest::newRow("mode")
        << RowStep([](DeviceData *r) {
               r->onKSDeviceModeChanged(nullptr, DevModeDisabled, DevModeTimeout,
                                        DevErrTimeoutOnRead);
           })
        << QList<int>{8, 9, 10, 11, 14, 15, 50, 51, 52, 53, 55, 20, 24};
    QTest::newRow("enabled")
        << RowStep([](DeviceData *r) { r->onKSDeviceEnableChanged(nullptr, true); })
        << QList<int>{12};
    QTest::newRow("firmware-version")
        << RowStep([](DeviceData *r) { r->onKSDeviceFwVerChanged(nullptr, 208, kAppNew); })
        << QList<int>{18, 19};
    QTest::newRow("bootloader-version")
        << RowStep([](DeviceData *r) { r->onKSDeviceBlVerChanged(nullptr, 106, kBootNew); })
        << QList<int>{22, 23};
    QTest::newRow("module-serial")
        << RowStep([](DeviceData *r) { r->onKSDeviceModuleSerialChanged(nullptr, "M1"); })
        << QList<int>{26};
    QTest::newRow("pcb-serial")
        << RowStep([](DeviceData *r) { r->onKSDevicePCBSerialChanged(nullptr, "P1"); })
        << QList<int>{27};
    QTest::newRow("pcb-version")
        << RowStep([](DeviceData *r) { r->onKSDevicePCBVersionChanged(nullptr, 3); })
        << QList<int>{28};
    // The user area is announced in its own cell 29 and also in 52 and 55, two of the cells that a
    // mode or icon change announces too.
    QTest::newRow("user-area")
        << RowStep([](DeviceData *r) { r->onKSDeviceUserAreaChanged(nullptr, "bench"); })
        << QList<int>{29, 52, 55};
    QTest::newRow("speed-capability")
        << RowStep([](DeviceData *r) { r->onKSDeviceModuleSpeedCapChanged(nullptr, 2); })
        << QList<int>{30};
    QTest::newRow("status-bits")
        << RowStep([](DeviceData *r) { r->onKSDeviceStatusBitsChanged(nullptr, 0x10002); })
        << QList<int>{31};
    QTest::newRow("error-code")
        << RowStep([](DeviceData *r) { r->onKSDeviceErrorCodeChanged(nullptr, 0x0102); })
        << QList<int>{32};
    QTest::newRow("access")
        << RowStep([](DeviceData *r) { r->onKSDeviceAccessCodeChanged(nullptr, 1); })
        << QList<int>{33, 34};
    // This and the next four steps cover the five counters, each of which announces one cell of
    // its own, from 35 to 39.
    QTest::newRow("busy") << RowStep([](DeviceData *r) {
        r->onKSDeviceBusyCountChanged(nullptr, 1, "b");
    }) << QList<int>{35};
    QTest::newRow("timeout") << RowStep([](DeviceData *r) {
        r->onKSDeviceTimeoutCountChanged(nullptr, 1, "t");
    }) << QList<int>{36};
    QTest::newRow("nack") << RowStep([](DeviceData *r) {
        r->onKSDeviceNackCountChanged(nullptr, 1, "n");
    }) << QList<int>{37};
    QTest::newRow("crc") << RowStep([](DeviceData *r) {
        r->onKSDeviceCrcCountChanged(nullptr, 1, "c");
    }) << QList<int>{38};
    QTest::newRow("com") << RowStep([](DeviceData *r) {
        r->onKSDeviceComCountChanged(nullptr, 1, "o");
    }) << QList<int>{39};
    // Whether a log exists and how full it is share one cell per log, 40 to 43, so the status
    // steps further down announce the same ids as these four.
    QTest::newRow("has-fast-log")
        << RowStep([](DeviceData *r) { r->onKSDeviceHasFastLogChanged(nullptr, true); })
        << QList<int>{40};
    QTest::newRow("has-slow-log")
        << RowStep([](DeviceData *r) { r->onKSDeviceHasSlowLogChanged(nullptr, true); })
        << QList<int>{41};
    QTest::newRow("has-main-log")
        << RowStep([](DeviceData *r) { r->onKSDeviceHasMainLogChanged(nullptr, true); })
        << QList<int>{42};
    QTest::newRow("has-text-log")
        << RowStep([](DeviceData *r) { r->onKSDeviceHasTextLogChanged(nullptr, true); })
        << QList<int>{43};
    QTest::newRow("fast-log-status") << RowStep([](DeviceData *r) {
        r->onKSDeviceFastLogStatusChanged(nullptr, 50.0, 5, 10, true);
    }) << QList<int>{40};
    QTest::newRow("text-log-status") << RowStep([](DeviceData *r) {
        r->onKSDeviceTextLogStatusChanged(nullptr, 50.0, 5, 10, true);
    }) << QList<int>{43};
    // A fresh row starts with zeros and an inactive log, so this report brings nothing new and
    // must stay silent.
    QTest::newRow("log-status-repeated-announces-nothing") << RowStep([](DeviceData *r) {
        r->onKSDeviceSlowLogStatusChanged(nullptr, 0.0, 0, 0, false);
    }) << QList<int>{};
    // One differing value is enough: percentage, position and size repeat the initial zeros, and
    // only the active flag changes.
    QTest::newRow("only-active-changed") << RowStep([](DeviceData *r) {
        r->onKSDeviceMainLogStatusChanged(nullptr, 0.0, 0, 0, true);
    }) << QList<int>{42};
    // The overall cloud cell 48 comes first and the cell of the single log follows, here 44 for
    // the fast log and 47 in the next step for the text log.
    QTest::newRow("fast-cloud") << RowStep([](DeviceData *r) {
        r->onKSCloudFastLogStatusChanged(nullptr, 10.0, 1, 10, true);
    }) << QList<int>{48, 44};
    QTest::newRow("text-cloud") << RowStep([](DeviceData *r) {
        r->onKSCloudTextLogStatusChanged(nullptr, 10.0, 1, 10, true);
    }) << QList<int>{48, 47};
    QTest::newRow("cloud-repeated-announces-nothing") << RowStep([](DeviceData *r) {
        r->onKSCloudSlowLogStatusChanged(nullptr, 0.0, 0, 0, false);
    }) << QList<int>{};
    QTest::newRow("cloud-connection-changed") << RowStep([](DeviceData *r) {
        r->onKSCloudConnectedChanged(nullptr, KSCloudConnection::tCloudConnectionState(1), "up");
    }) << QList<int>{48};
    // A fresh row already has the state CloudNotConnected with an empty message. Repeating both
    // announces nothing, while the next step changes the message alone and is announced.
    QTest::newRow("cloud-connection-repeated") << RowStep([](DeviceData *r) {
        r->onKSCloudConnectedChanged(nullptr, KSCloudConnection::CloudNotConnected, QString());
    }) << QList<int>{};
    QTest::newRow("cloud-message-changed") << RowStep([](DeviceData *r) {
        r->onKSCloudConnectedChanged(nullptr, KSCloudConnection::CloudNotConnected, "offline");
    }) << QList<int>{48};
    // Without a module object no part counts as uploading.
    QTest::newRow("upload-requested")
        << RowStep([](DeviceData *r) { r->onKSDeviceUploadRequested(nullptr); }) << QList<int>{};
    QTest::newRow("upload-started")
        << RowStep([](DeviceData *r) { r->onKSDeviceUploadStarted(nullptr); }) << QList<int>{};
    // Only cell 10 is announced, because no part counts as uploading without a module. With a real
    // upload a choice cell follows, see uploadAnnouncesOnlyThePartBeingUploaded().
    QTest::newRow("upload-progress")
        << RowStep([](DeviceData *r) { r->onKSDeviceUploadProgress(nullptr, 40); })
        << QList<int>{10};
    // The end of an upload announces both choice cells, 20 and 24, after 16 and 17, without asking
    // which part was uploaded.
    QTest::newRow("upload-ended")
        << RowStep([](DeviceData *r) { r->onKSDeviceUploadEnded(nullptr, UplSyncError); })
        << QList<int>{16, 17, 20, 24};
    QTest::newRow("icon-changed")
        << RowStep([](DeviceData *r) { r->onDHDataItemIconChanged(); })
        << QList<int>{10, 11, 34, 50, 51, 52, 53, 54, 55};
}

void TestDeviceData::moduleSignalAnnouncesItsCells()
{
    QFETCH(RowStep, step);
    QFETCH(QList<int>, columns);
    DeviceData *row = tree->addDeviceData("NoSuchPort", 7, 0x0123);
    // Attached after construction and before the step, so it records the announcements of the step
    // alone.
    QSignalSpy changed(row, &DHDataItem::sigDataChanged);
    step(row);
    QCOMPARE(columnIds(changed), columns);
    // The cast gives both sides of QCOMPARE the same type, DHDataItem pointer, which the macro
    // needs.
    for (const QList<QVariant> &signal : changed)
        QCOMPARE(signal.at(0).value<DHDataItem *>(), static_cast<DHDataItem *>(row));
}

// Nearly every slot gets a value that a fresh row does not have, so a slot that stores nothing
// shows up. The announcements of these slots are checked in moduleSignalAnnouncesItsCells().
void TestDeviceData::slotsStoreTheSignalledValues()
{
    DeviceData *row = tree->addDeviceData("NoSuchPort", 7, 0x0123);
    row->onKSDeviceIdChanged(nullptr, 7, 9);
    row->onKSDeviceTypeChanged(nullptr, 0x0123, 0x0041);
    row->onKSDeviceSysTypeChanged(nullptr, 4);
    row->onKSDeviceModeChanged(nullptr, DevModeDisabled, DevModeUploadError, DevErrUpload);
    row->onKSDeviceEnableChanged(nullptr, true);
    row->onKSDeviceFwVerChanged(nullptr, 208, kAppNew);
    row->onKSDeviceBlVerChanged(nullptr, 106, kBootNew);
    row->onKSDeviceModuleSerialChanged(nullptr, "12345678");
    row->onKSDevicePCBSerialChanged(nullptr, "87654321");
    row->onKSDevicePCBVersionChanged(nullptr, 3);
    row->onKSDeviceUserAreaChanged(nullptr, "bench");
    // A negative value, to show that the capability is kept as a signed number and does not come
    // back as 255.
    row->onKSDeviceModuleSpeedCapChanged(nullptr, -1);
    // 0x10002 has a bit above the lower 16, so it survives only if the field is wider than 16
    // bits.
    row->onKSDeviceStatusBitsChanged(nullptr, 0x10002);
    row->onKSDeviceErrorCodeChanged(nullptr, 0x0102);
    row->onKSDeviceAccessCodeChanged(nullptr, 1);
    row->onKSDeviceFastLogStatusChanged(nullptr, 45.2, 452, 1000, true);
    row->onKSDeviceUploadProgress(nullptr, 40);
    row->onKSDeviceUploadEnded(nullptr, UplSyncError);

    QCOMPARE(row->getDeviceId(), quint8(9));
    QCOMPARE(row->getDeviceType(), quint16(0x0041));
    QCOMPARE(row->sysType, quint8(4));
    QCOMPARE(row->mode, DevModeUploadError);
    QCOMPARE(row->modeText, QStringLiteral("Upload error"));
    QCOMPARE(row->error, DevErrUpload);
    QCOMPARE(row->errorText, QStringLiteral("Upload error"));
    QVERIFY(row->enabled);
    QCOMPARE(row->firmwareVer, quint16(208));
    QCOMPARE(row->firmwareStr, kAppNew);
    QCOMPARE(row->bootloadVer, quint16(106));
    QCOMPARE(row->bootloadStr, kBootNew);
    QCOMPARE(row->moduleSerial, QStringLiteral("12345678"));
    QCOMPARE(row->pcbSerial, QStringLiteral("87654321"));
    QCOMPARE(row->pcbVersion, quint8(3));
    QCOMPARE(row->userArea, QStringLiteral("bench"));
    QCOMPARE(row->speedCap, qint8(-1));
    QCOMPARE(row->statusBits, quint32(0x10002));
    QCOMPARE(row->errorCode, quint16(0x0102));
    QCOMPARE(row->accessStatus, quint8(1));
    QCOMPARE(row->logs[FastLog].percent, 45.2);
    QCOMPARE(row->logs[FastLog].logPos, quint32(452));
    QCOMPARE(row->logs[FastLog].logSize, quint32(1000));
    QVERIFY(row->logs[FastLog].active);
    QCOMPARE(row->uploadPercent, 40);
    QCOMPARE(row->uploadError, UplSyncError);
    QCOMPARE(row->uploadErrorText, KSHandler::uploadErrorText(UplSyncError));
    // Without a module object the unique id is not re-read on "Normal".
    row->onKSDeviceModeChanged(nullptr, DevModeUploadError, DevModeNormal, DevErrNone);
    QVERIFY(row->uniqueId.isEmpty());
}

void TestDeviceData::counterKeepsTheTenMostRecentMessages()
{
    DeviceData *row = tree->addDeviceData("NoSuchPort", 7, 0x0123);
    QStringList expected;
    // Eleven messages are one more than a counter keeps. Its count is not limited and reaches 11,
    // while the list holds "busy 2" to "busy 11", oldest first.
    for (int i = 1; i <= 11; ++i) {
        row->onKSDeviceBusyCountChanged(nullptr, qulonglong(i), QStringLiteral("busy %1").arg(i));
        expected << QStringLiteral("busy %1").arg(i);
    }
    expected.removeFirst(); // the eleventh message pushed out the first
    QCOMPARE(row->busy.count, quint64(11));
    QCOMPARE(row->busy.messages, expected);
    // The counters are kept apart.
    row->onKSDeviceCrcCountChanged(nullptr, 4, "crc");
    QCOMPARE(row->crc.count, quint64(4));
    QCOMPARE(row->crc.messages, QStringList{"crc"});
    // The list has exactly ten entries here, which ties the constant to the number used in the
    // loop above.
    QCOMPARE(row->busy.messages.size(), DeviceData::kMaxCounterMessages);
}

void TestDeviceData::cloudPercentageAveragesPresentLogs_data()
{
    // Per log, fast, slow, main, text: whether the module has it and its
    // cloud percentage.
    QTest::addColumn<QList<bool>>("hasLog");
    QTest::addColumn<QList<double>>("percent");
    QTest::addColumn<double>("expected");

    // The mean is taken over the logs that the module has: (50 + 25) / 2 = 37.5. Dividing by all
    // four would give 18.75.
    QTest::newRow("two-logs-mean")
        << QList<bool>{true, true, false, false} << QList<double>{50, 25, 0, 0} << 37.5;
    // No log means nothing to divide by. The result is 0 even though cloud percentages were
    // reported.
    QTest::newRow("no-log-present")
        << QList<bool>{false, false, false, false} << QList<double>{50, 25, 0, 0} << 0.0;
    // The cap applies to the overall value only. The log itself keeps the reported 150, as the
    // test checks for the main log.
    QTest::newRow("single-log-above-100-capped")
        << QList<bool>{false, false, true, false} << QList<double>{0, 0, 150, 0} << 100.0;
    QTest::newRow("huge-value-capped")
        << QList<bool>{true, false, false, false} << QList<double>{1e12, 0, 0, 0} << 100.0;
    // The 90 reported for the absent slow log is left out, so the result is 20 and not the mean of
    // 55.
    QTest::newRow("absent-log-does-not-count")
        << QList<bool>{true, false, false, false} << QList<double>{20, 90, 0, 0} << 20.0;
    // 100 / 3 is 33.333..., rounded to two decimals. QCOMPARE allows doubles only a tiny relative
    // difference, so an unrounded mean would not match 33.33.
    QTest::newRow("rounded-to-hundredths")
        << QList<bool>{true, true, true, false} << QList<double>{100, 0, 0, 0} << 33.33;
}

void TestDeviceData::cloudPercentageAveragesPresentLogs()
{
    QFETCH(QList<bool>, hasLog);
    QFETCH(QList<double>, percent);
    QFETCH(double, expected);
    DeviceData *row = tree->addDeviceData("NoSuchPort", 7, 0x0123);
    // All four presence flags and all four percentages are sent in every case, so the data rows
    // with absent logs also show that the values of those logs are ignored.
    row->onKSDeviceHasFastLogChanged(nullptr, hasLog.at(0));
    row->onKSDeviceHasSlowLogChanged(nullptr, hasLog.at(1));
    row->onKSDeviceHasMainLogChanged(nullptr, hasLog.at(2));
    row->onKSDeviceHasTextLogChanged(nullptr, hasLog.at(3));
    row->onKSCloudFastLogStatusChanged(nullptr, percent.at(0), 1, 10, true);
    row->onKSCloudSlowLogStatusChanged(nullptr, percent.at(1), 1, 10, true);
    row->onKSCloudMainLogStatusChanged(nullptr, percent.at(2), 1, 10, true);
    row->onKSCloudTextLogStatusChanged(nullptr, percent.at(3), 1, 10, true);
    QCOMPARE(row->cloudPercent, expected);
    QCOMPARE(row->logs[MainLog].cloudPercent, percent.at(2));
    QCOMPARE(row->logs[MainLog].cloudPos, quint32(1));
    QCOMPARE(row->logs[MainLog].cloudSize, quint32(10));
    QVERIFY(row->logs[MainLog].cloudActive);
}

// The state is static and shared by all rows: set through one row, it is reset through another.
// The last toggle also puts it back to false, which matters because deleting the tree does not
// reset static state and the first check expects false.
void TestDeviceData::headerApplyToggleSetsTheSharedState()
{
    DeviceData *first = tree->addDeviceData("NoSuchPort", 7, 0x0123);
    DeviceData *second = tree->addDeviceData("NoSuchPort", 8, 0x0123);
    QVERIFY(!DeviceData::headerApplyState());
    first->onHeaderApplyToggle(true);
    QVERIFY(DeviceData::headerApplyState());
    second->onHeaderApplyToggle(false);
    QVERIFY(!DeviceData::headerApplyState());
}

// ---- Over a simulated bus ----------------------------------------------------------

void TestDeviceData::rowCopiesTheModuleAtConstruction()
{
    openBus({1});
    KSDevice *module = device(1);
    QVERIFY(module);
    module->incBusyCount("busy once"); // counts are copied, their messages are not

    // A wrong type given to the constructor: the module's own wins.
    DeviceData *row = tree->addDeviceData(kPort, 1, 0x9999);
    // Identity, versions and serial numbers are compared with the module itself and not only with
    // constants, so the copy has to match whatever the module holds at this moment.
    QCOMPARE(row->getDevice(), module);
    QCOMPARE(row->getDeviceId(), quint8(1));
    QCOMPARE(row->getDeviceType(), kAvrType);
    QCOMPARE(row->mode, DevModeNormal);
    QCOMPARE(row->modeText, QStringLiteral("Normal"));
    QVERIFY(row->enabled);
    QCOMPARE(row->firmwareStr, kAppOld);
    QCOMPARE(row->firmwareVer, module->getFirmwareVer());
    QCOMPARE(row->bootloadStr, kBootOld);
    QCOMPARE(row->bootloadVer, module->getBootloadVer());
    QCOMPARE(row->sysType, module->getDeviceSysType());
    QCOMPARE(row->moduleSerial, module->getModuleSerial());
    QCOMPARE(row->pcbSerial, module->getPCBSerial());
    QCOMPARE(row->statusBits, quint32(module->getStatusBits()));
    QCOMPARE(row->accessStatus, module->getAccessStatus());
    QCOMPARE(row->uniqueId, module->getUniqueId());
    QCOMPARE(row->uniqueId.size(), 32);
    QCOMPARE(row->busy.count, quint64(module->getBusyCount()));
    // The count is at least 1 from the call above, made before the row existed. Busy answers on
    // the bus may add to it, so no exact number is expected.
    QVERIFY(row->busy.count >= 1);
    QVERIFY(row->busy.messages.isEmpty());
    QCOMPARE(row->logs[FastLog].hasLog, module->hasFastLog());
    QCOMPARE(row->controller.data(), handler->controllerGet(kPort));

    // The same address a second time is the same row and the same module.
    QCOMPARE(tree->addDeviceData(kPort, 1, kAvrType), row);
}

void TestDeviceData::rowMadeAtScanFollowsDiscoveryAndEnabling()
{
    // Rows are made the way the coordinator makes them: when the scan
    // reports a module, before its discovery has read the identity.
    // The connections to locals end with the scope object.
    QObject scope;
    DeviceData *row = nullptr;
    QList<int> announced;
    // Connected before openBus(), because the scan runs within that call. The scope as context
    // object makes the lambda run in the test's thread, where the tree lives, even if the signal
    // comes from another thread.
    connect(handler, &KSHandler::sigControllerBusScanDeviceFound, &scope,
            [&](QString pipename, uchar deviceId, ushort deviceType) {
                row = tree->addDeviceData(pipename, deviceId, deviceType);
                // Connected right after the row is made, so the changes that discovery brings are
                // recorded from the start.
                connect(row, &DHDataItem::sigDataChanged, &scope,
                        [&](DHDataItem *, int columnId) { announced << columnId; });
            });
    openBus({2});
    QVERIFY(row);
    QVERIFY(row->getDevice());
    // Mode and versions arrive as separate signals, so each is waited for on its own and nothing
    // depends on which comes first.
    QTRY_COMPARE_WITH_TIMEOUT(row->mode, DevModeNormal, kReadyWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(row->firmwareStr, kAppOld, kReadyWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(row->bootloadStr, kBootOld, kReadyWaitMs);
    QCOMPARE(row->getDeviceId(), quint8(2));
    QCOMPARE(row->modeText, QStringLiteral("Normal"));
    QCOMPARE(row->uniqueId, row->getDevice()->getUniqueId());

    // Disabling and enabling from the main thread come back as signals.
    announced.clear();
    // The row is not touched directly: the module is told to change, and the row has to follow
    // through its signals. The list was cleared just before, so the cells found in it stem from
    // this change and not from discovery.
    row->getDevice()->deviceSetEnabled(false);
    QTRY_COMPARE_WITH_TIMEOUT(row->mode, DevModeDisabled, kReadyWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(!row->enabled, kReadyWaitMs);
    QVERIFY(announced.contains(int(DeviceData::ColEnabled)));
    QVERIFY(announced.contains(int(DeviceData::ColModeValue)));
    row->getDevice()->deviceSetEnabled(true);
    QTRY_VERIFY_WITH_TIMEOUT(row->enabled, kReadyWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(row->mode, DevModeNormal, kReadyWaitMs);
}

void TestDeviceData::uniqueIdIsRefreshedOnlyOnReachingNormal()
{
    openBus({1});
    DeviceData *row = tree->addDeviceData(kPort, 1, kAvrType);
    KSDevice *module = row->getDevice();
    QVERIFY(module);
    const QString id = module->getUniqueId();

    // A marker no module would report, so a re-read of the id becomes visible. It stays through
    // the change to a time-out and is replaced when the new mode is "Normal".
    row->uniqueId = QStringLiteral("stale");
    row->onKSDeviceModeChanged(module, DevModeNormal, DevModeTimeout, DevErrTimeoutOnRead);
    QCOMPARE(row->uniqueId, QStringLiteral("stale"));
    row->onKSDeviceModeChanged(module, DevModeTimeout, DevModeNormal, DevErrNone);
    QCOMPARE(row->uniqueId, id);
    row->uniqueId = QStringLiteral("stale again");
    // Only the new mode decides: a report from "Normal" to "Normal" refreshes the id as well.
    row->onKSDeviceModeChanged(module, DevModeNormal, DevModeNormal, DevErrNone);
    QCOMPARE(row->uniqueId, id);
}

// The same test runs once per part with the two cells swapped, so each choice cell is seen both as
// the one to be announced and as the one that has to stay quiet.
void TestDeviceData::uploadAnnouncesOnlyThePartBeingUploaded_data()
{
    QTest::addColumn<bool>("bootloader");
    QTest::addColumn<int>("ownCell");
    QTest::addColumn<int>("otherCell");
    QTest::newRow("application") << false << int(DeviceData::ColFwAvailable)
                                 << int(DeviceData::ColBlAvailable);
    QTest::newRow("bootloader") << true << int(DeviceData::ColBlAvailable)
                                << int(DeviceData::ColFwAvailable);
}

void TestDeviceData::uploadAnnouncesOnlyThePartBeingUploaded()
{
    QFETCH(bool, bootloader);
    QFETCH(int, ownCell);
    QFETCH(int, otherCell);
    openBus({1});
    DeviceData *row = tree->addDeviceData(kPort, 1, kAvrType);
    KSDevice *module = row->getDevice();
    QVERIFY(module);
    QObject scope; // the connections to locals end with it
    QList<int> announced;
    connect(row, &DHDataItem::sigDataChanged, &scope,
            [&](DHDataItem *, int columnId) { announced << columnId; });
    // Recorded from the module itself, to prove that progress was reported at all before the row's
    // announcements are judged.
    QList<int> percents;
    connect(module, &KSDevice::sigDeviceUploadProgress, &scope,
            [&](KSDevice *, int percent) { percents << percent; });

    // Taking the first entry needs a list that is not empty. The package loaded in init() provides
    // one entry per part for this type.
    const tFirmwareDetails details = bootloader ? upload->availableBLDetails(kAvrType, true).first()
                                                : upload->availableFWDetails(kAvrType, true).first();
    upload->slotUploadRequested(module, details);
    QTRY_COMPARE_WITH_TIMEOUT(serverOf(kPort)->bus()->completedTransfers(1), 1, kUploadWaitMs);

    // A progress report announces 10, then the choice cell of each part
    // being uploaded; a mode change (8, 9, 10, ...) announces both cells.
    QVERIFY(!percents.isEmpty());
    int progressWithCell = 0;
    for (int i = 0; i < announced.size(); ++i) {
        // Cell 10 begins a progress report unless 9 stands directly before it, since a mode change
        // runs 8, 9, 10, 11 and so on. Such a 10 is skipped, because a mode change may announce
        // both choice cells.
        if (announced.at(i) != DeviceData::ColModeIcon || (i > 0 && announced.at(i - 1) == 9))
            continue;
        QList<int> cells;
        // Collects the choice cells directly behind the 10. For an application upload, 10, 20
        // gives a list with the application's cell, and the next id that is no choice cell ends
        // it.
        for (int j = i + 1; j < announced.size()
                            && (announced.at(j) == ownCell || announced.at(j) == otherCell);
             ++j)
            cells << announced.at(j);
        QVERIFY2(!cells.contains(otherCell), "progress announced the other part's cell");
        // An empty list is accepted: cell 10 is also announced on its own or followed by other
        // cells, for example when an icon changes. Only reports with a choice cell are counted.
        if (!cells.isEmpty()) {
            QCOMPARE(cells, QList<int>{ownCell});
            ++progressWithCell;
        }
    }
    // Without this the loop could pass with no progress report that named a part, and the test
    // would prove nothing.
    QVERIFY(progressWithCell > 0);
    // A fresh row already shows the text for UplNoError, so the result is read only after the
    // announcement that the upload has ended.
    QTRY_VERIFY_WITH_TIMEOUT(announced.contains(int(DeviceData::ColUplErrorText)), kUploadWaitMs);
    QCOMPARE(row->uploadError, UplNoError);

    // The module comes back with its new version and the row follows.
    if (bootloader)
        QTRY_COMPARE_WITH_TIMEOUT(row->bootloadStr, kBootNew, kUploadWaitMs);
    else
        QTRY_COMPARE_WITH_TIMEOUT(row->firmwareStr, kAppNew, kUploadWaitMs);
    // The version can arrive before the module is back in "Normal", so the mode has its own wait.
    // After that neither part may count as uploading.
    QTRY_COMPARE_WITH_TIMEOUT(row->mode, DevModeNormal, kUploadWaitMs);
    QVERIFY(!row->isUploading(0));
    QVERIFY(!row->isUploading(1));
}

void TestDeviceData::rowKeepsItsCopyWhenThePortCloses()
{
    openBus({1});
    DeviceData *row = tree->addDeviceData(kPort, 1, kAvrType);
    QVERIFY(row->getDevice());
    // Taken before the port closes, since afterwards there is no module left to ask.
    const QString id = row->uniqueId;
    handler->ControllerCloseAll({kPort});
    // The row's module pointer becomes null when the port closes, without any call on the row.
    // What was copied at construction stays readable.
    QTRY_VERIFY_WITH_TIMEOUT(!row->getDevice(), kReadyWaitMs);
    QCOMPARE(row->firmwareStr, kAppOld);
    QCOMPARE(row->uniqueId, id);
    QVERIFY(!row->isUploading(0));
    // Late reports from nowhere still update the copy without a module.
    row->onKSDeviceUploadProgress(nullptr, 10);
    QCOMPARE(row->uploadPercent, 10);
}

// The second column lists the rows expected afterwards, in order. Address 1 is requested by the
// outer call and the nested address during it, so a nested 2 has to come second although its
// request is handled while the first is still running.
void TestDeviceData::rowsKeepTheOrderOfTheirRequests_data()
{
    QTest::addColumn<quint8>("nestedAddress");
    QTest::addColumn<QList<quint8>>("rowAddresses");
    // The next module found while the first one's row is being built.
    QTest::newRow("another-module") << quint8(2) << QList<quint8>{1, 2};
    // The same module reported again meanwhile: still one row.
    QTest::newRow("same-module") << quint8(1) << QList<quint8>{1};
}

// Building a row waits for its module in the port's thread and delivers the
// bus manager's reports meanwhile, where the coordinator adds the rows of
// the modules they report.
void TestDeviceData::rowsKeepTheOrderOfTheirRequests()
{
    QFETCH(quint8, nestedAddress);
    QFETCH(QList<quint8>, rowAddresses);
    openBus({1, 2});
    KSController *controller = handler->controllerGet(kPort);
    QVERIFY(controller);
    // The port's thread is held up a moment, so that the wait lasts; the
    // report queued for the bus manager is delivered within it.
    QMetaObject::invokeMethod(controller, []() { QThread::msleep(50); }, Qt::QueuedConnection);
    // Filled only by the queued call below, which runs when events are delivered in this thread.
    // Nothing but the wait inside addDeviceData() does so before the check.
    DeviceData *nested = nullptr;
    QMetaObject::invokeMethod(
        handler, [&]() { nested = tree->addDeviceData(kPort, nestedAddress, kAvrType); },
        Qt::QueuedConnection);
    DeviceData *first = tree->addDeviceData(kPort, 1, kAvrType);
    // A null nested row would mean that the queued call did not run during the construction of the
    // first one, and the order below would not have been tested.
    QVERIFY(first && nested);

    QList<quint8> addresses;
    for (DeviceData *row : tree->getDeviceDataList(kPort))
        addresses << row->getDeviceId();
    QCOMPARE(addresses, rowAddresses);
    // With the same address both requests have to return one row: the nested call and the outer
    // one may not each build their own.
    if (nestedAddress == 1)
        QCOMPARE(nested, first);
    // In the trees too: one row per module, in address order.
    DHDataItem *portRow = first->getParent(DHDataItem::kStatusTree);
    QVERIFY(portRow);
    // The list of rows and the tree are separate structures, so the number of children is checked
    // as well; a duplicate could appear in just one of them.
    QCOMPARE(portRow->getChildren(DHDataItem::kStatusTree).size(), rowAddresses.size());
}

FLASH_TEST_GUI_MAIN(TestDeviceData)
#include "tst_devicedata.moc"
