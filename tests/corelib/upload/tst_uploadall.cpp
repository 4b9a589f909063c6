// ctest-label: bus
// Upgrades against simulated buses: upload all over a TCP and a UDP port
// (bootloader first, then application, a module already current skipped),
// one port's wait for a version not holding up the other port, a failed transfer stopping its port, a PIC module whose application
// upgrade fails being remembered and recovered on the next connection (its
// entry stored before the transfer begins), and
// a port cut off mid-transfer reported as a failure by upload all and by
// the single-module request, and requests that arrive while a run is going
// refused without touching it.
#include "firmwarefixtures.h"
#include "firmwarehandler.h"
#include "flashtest.h"
#include "kscontroller.h"
#include "ksdevice.h"
#include "kshandler.h"
#include "simbus.h"
#include "simbusfixture.h"
#include "simserver.h"
#include "uploadhandler.h"

#include <QSettings>
#include <QSignalSpy>
#include <QTimer>

using namespace bustest;
using namespace fwtest;

namespace {

constexpr int kRebootDelayMs = 50;      // the simulated modules' silence after a transfer
constexpr int kLongRebootDelayMs = 3000; // long enough for the rediscovery to time out
constexpr quint8 kScanFirst = 1;
constexpr quint8 kScanLast = 3;

constexpr quint16 kAvrType = 0x0041;
constexpr quint16 kPicType = 0x0023;

const QString kAvrAppOld = QStringLiteral("2.07");
const QString kAvrAppNew = QStringLiteral("2.08");
const QString kAvrBootOld = QStringLiteral("1.05");
const QString kAvrBootNew = QStringLiteral("1.06");
const QString kAvrBootImage = QStringLiteral("1.06-0"); // the image's version-build text
const QString kPicAppOld = QStringLiteral("1.0A");
const QString kPicAppNew = QStringLiteral("1.0B");

tSimModuleConfig avrModule(quint8 address, bool current = false)
{
    return simModule(address, kAvrType, current ? kAvrAppNew : kAvrAppOld,
                     current ? kAvrBootNew : kAvrBootOld, kAvrAppNew, kAvrBootNew, kRebootDelayMs);
}

tSimModuleConfig picModule(quint8 address)
{
    return simModule(address, kPicType, kPicAppOld, QStringLiteral("1.05"), kPicAppNew, QString(),
                     kRebootDelayMs);
}

} // namespace

class TestUploadAll : public QObject, private SimBusFixture
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void upgradesEveryModuleOnTwoPortsBootloaderFirst();
    void uploadAllAtTheScansEndComparesTheVersionsTheModulesReport();
    void aPortWaitingForAVersionHoldsUpNoOtherPort();
    void failedTransferStopsItsPortOnly();
    void failedPicApplicationIsRememberedAndRecovered();
    void picEntryIsStoredBeforeItsTransferBegins();
    void failureToStartAfterTheEntryStoredAheadCountsAsTheFirst();
    void recoveryOfUnconfiguredPortDropsItsEntries();
    void portCutOffMidTransferCountsAsFailed();
    void portCutOffAfterAModuleWasDoneCountsThatOneAsDone();
    void scanStartDuringRunDropsRecordsSafely();
    void singleRequestForcesItsPartAndSkipsTheOther();
    void singleRequestEndsWhenItsPortGoesAway();
    void requestsWhileARunIsGoingAreRefused_data();
    void requestsWhileARunIsGoingAreRefused();

private:
    // Opens the ports and waits until every module is discovered and its
    // record knows its mode and versions.
    void openAndWaitReady(const QStringList &ports, int modules);
    int recordCount() const;
    QStringList lines() const;

    QSignalSpy *status = nullptr;
    FixtureDir dir;
};

void TestUploadAll::init()
{
    programSettings().clear();
    setUpBus(kScanFirst, kScanLast);
    status = new QSignalSpy(upload, &UploadHandler::sigStatusMessage);

    loadPackage(dir, "upgrade.pkg",
                QStringList()
                    + block(header("0x0041", "0", "0", kAvrAppNew, ""), transferImage(kAvrType, false))
                    + block(header("0x0041", "0", "1", kAvrBootNew, ""), transferImage(kAvrType, true))
                    + block(header("0x0023", "0", "0", kPicAppNew, ""), transferImage(kPicType, false)));
}

void TestUploadAll::cleanup()
{
    delete status;
    status = nullptr;
    tearDownBus();
}

int TestUploadAll::recordCount() const
{
    int count = 0;
    for (const QString &port : upload->portNames()) {
        KSController *controller = handler->controllerGet(port);
        if (!controller)
            continue;
        for (KSDevice *module : handler->deviceGetAll(controller, 0)) {
            if (upload->deviceRecord(module))
                ++count;
        }
    }
    return count;
}

void TestUploadAll::openAndWaitReady(const QStringList &ports, int modules)
{
    handler->ControllerOpenAll(ports, true, false);
    QTRY_VERIFY_WITH_TIMEOUT(lines().contains("Busscanning completed."), kReadyWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(recordCount(), modules, kReadyWaitMs);
    auto ready = [this]() {
        for (const QString &port : upload->portNames()) {
            KSController *controller = handler->controllerGet(port);
            if (!controller)
                return false;
            for (KSDevice *module : handler->deviceGetAll(controller, 0)) {
                const tUploadDevice *record = upload->deviceRecord(module);
                if (!record || record->mode != DevModeNormal || record->fwVersionText.isEmpty()
                    || record->blVersionText.isEmpty())
                    return false;
            }
        }
        return true;
    };
    QTRY_VERIFY_WITH_TIMEOUT(ready(), kReadyWaitMs);
    status->clear();
}

QStringList TestUploadAll::lines() const
{
    QStringList result;
    for (const QList<QVariant> &signal : *status)
        result << signal.first().toString();
    return result;
}

// ---- Upload all ---------------------------------------------------------------------

void TestUploadAll::upgradesEveryModuleOnTwoPortsBootloaderFirst()
{
    SimServer *tcp = addBus("BusTcp", false, {avrModule(1), picModule(2)});
    SimServer *udp = addBus("BusUdp", true, {avrModule(1), avrModule(3, true)});
    QVERIFY(tcp && udp);
    openAndWaitReady({"BusTcp", "BusUdp"}, 4);
    QSignalSpy power(upload, &UploadHandler::sigPowercyclingNeeded);

    QCOMPARE(upload->uploadAll(), UploadHandler::kResultCompleted);
    QCOMPARE(power.size(), 0);

    const QString avrTcp = UploadHandler::moduleTypeText(kAvrType) + " at addr 1 on port BusTcp - ";
    const QString picTcp = UploadHandler::moduleTypeText(kPicType) + " at addr 2 on port BusTcp - ";
    const QString avrUdp = UploadHandler::moduleTypeText(kAvrType) + " at addr 1 on port BusUdp - ";
    const QString current = UploadHandler::moduleTypeText(kAvrType) + " at addr 3 on port BusUdp - ";
    const QStringList all = lines();
    // The bootloader before the application of the same module.
    const int blStarted = all.indexOf(avrTcp + "Upload started with Bootloader version 1.06-0");
    const int blDone = all.indexOf(avrTcp + "Upload completed with Bootloader version 1.06-0");
    const int fwStarted = all.indexOf(avrTcp + "Upload started with Application version 2.08");
    const int fwDone = all.indexOf(avrTcp + "Upload completed with Application version 2.08");
    QVERIFY2(blStarted >= 0 && blStarted < blDone && blDone < fwStarted && fwStarted < fwDone,
             qPrintable(all.join('\n')));
    QVERIFY(all.contains(picTcp + "Upload completed with Application version 1.0B"));
    QVERIFY(all.contains(avrUdp + "Upload completed with Application version 2.08"));
    // The summary: one line per module in port and list order, then the counts.
    const QStringList tail = all.mid(all.size() - 6);
    QCOMPARE(tail, (QStringList{
                       avrTcp + "Bootloader:Upload done - Application:Upload done",
                       picTcp + "Bootloader:No firmware - Application:Upload done",
                       avrUdp + "Bootloader:Upload done - Application:Upload done",
                       current + "Bootloader:No upload needed - Application:No upload needed",
                       "Successfully uploaded firmware to 3 modules.",
                       "Skipped upload to 1 module.",
                   }));
    QCOMPARE(tcp->bus()->completedTransfers(1), 2);
    QCOMPARE(tcp->bus()->completedTransfers(2), 1);
    QCOMPARE(udp->bus()->completedTransfers(1), 2);
    QCOMPARE(udp->bus()->completedTransfers(3), 0);
    QCOMPARE(tcp->bus()->appVersion(1), kAvrAppNew);
    QCOMPARE(tcp->bus()->bootVersion(1), kAvrBootNew);

    // Everything is current now: a second run skips all.
    QTRY_COMPARE_WITH_TIMEOUT(upload->deviceRecord(device("BusTcp", 2))->fwVersionText, kPicAppNew,
                              kReadyWaitMs);
    status->clear();
    QCOMPARE(upload->uploadAll(), UploadHandler::kResultSkipped);
    QCOMPARE(lines().last(), QStringLiteral("Skipped upload to 4 modules."));
}

void TestUploadAll::uploadAllAtTheScansEndComparesTheVersionsTheModulesReport()
{
    // Upload all the moment the scan has ended, before any module has been
    // read: a current module is left alone, an older one gets its images.
    // The decisions wait for the versions the modules report rather than
    // take a version not read yet for an old one.
    SimServer *tcp = addBus("BusTcp", false, {avrModule(1, true), avrModule(2)});
    QVERIFY(tcp);
    int result = -1;
    connect(handler, &KSHandler::sigBusScanningCompleted, upload,
            [&result, this]() { result = upload->uploadAll(); });
    handler->ControllerOpenAll({"BusTcp"}, true, false);
    QTRY_VERIFY_WITH_TIMEOUT(result >= 0, 4 * kReadyWaitMs);

    const QString current = UploadHandler::moduleTypeText(kAvrType) + " at addr 1 on port BusTcp - ";
    const QString older = UploadHandler::moduleTypeText(kAvrType) + " at addr 2 on port BusTcp - ";
    const QStringList all = lines();
    QCOMPARE(result, UploadHandler::kResultCompleted);
    QVERIFY2(all.contains(current + "Bootloader:No upload needed - Application:No upload needed"),
             qPrintable(all.join('\n')));
    QVERIFY2(all.contains(older + "Bootloader:Upload done - Application:Upload done"),
             qPrintable(all.join('\n')));
    QCOMPARE(tcp->bus()->completedTransfers(1), 0);
    QCOMPARE(tcp->bus()->completedTransfers(2), 2);
}

// BusA's module leaves its bootloader version unanswered until BusB's
// module has begun its transfer, so BusA's decision waits for that version;
// BusB's module is read already. The wait is BusA's own: BusB's module
// starts while BusA's module still waits for its decision, and both are
// upgraded.
void TestUploadAll::aPortWaitingForAVersionHoldsUpNoOtherPort()
{
    const QString waiting = UploadHandler::moduleTypeText(kAvrType) + " at addr 1 on port BusA - ";
    const QString other = UploadHandler::moduleTypeText(kAvrType) + " at addr 1 on port BusB - ";
    SimServer *slow = addBus("BusA", false, {avrModule(1)});
    SimServer *fast = addBus("BusB", true, {avrModule(1)});
    QVERIFY(slow && fast);
    tSimFault silent;
    silent.kind = SimFaultSilent;
    silent.reg = SimWire::kRegBootloadVer;
    silent.count = -1;
    slow->bus()->addFault(1, silent);

    handler->ControllerOpenAll({"BusA", "BusB"}, true, false);
    QTRY_VERIFY_WITH_TIMEOUT(lines().contains("Busscanning completed."), kReadyWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(recordCount(), 2, kReadyWaitMs);
    const tUploadDevice *otherRecord = upload->deviceRecord(device("BusB", 1));
    QTRY_VERIFY_WITH_TIMEOUT(otherRecord->mode == DevModeNormal
                                 && !otherRecord->blVersionText.isEmpty()
                                 && !otherRecord->fwVersionText.isEmpty(),
                             kReadyWaitMs);
    const tUploadDevice *waitingRecord = upload->deviceRecord(device("BusA", 1));
    QVERIFY(waitingRecord->blVersionText.isEmpty());

    bool otherStartedWhileWaiting = false;
    connect(upload, &UploadHandler::sigStatusMessage, this, [&](const QString &line) {
        if (line != other + "Upload started with Bootloader version 1.06-0")
            return;
        otherStartedWhileWaiting = waitingRecord->state == UploadHandler::UploadStateBlDecide
                                   && waitingRecord->blVersionText.isEmpty();
        // Now BusA's module answers.
        slow->bus()->clearFaults(1);
    });
    status->clear();
    QCOMPARE(upload->uploadAll(), UploadHandler::kResultCompleted);

    const QStringList all = lines();
    QVERIFY2(otherStartedWhileWaiting, qPrintable(all.join('\n')));
    QVERIFY2(all.contains(waiting + "Bootloader:Upload done - Application:Upload done"),
             qPrintable(all.join('\n')));
    QVERIFY2(all.contains(other + "Bootloader:Upload done - Application:Upload done"),
             qPrintable(all.join('\n')));
    QCOMPARE(slow->bus()->completedTransfers(1), 2);
    QCOMPARE(fast->bus()->completedTransfers(1), 2);
}

void TestUploadAll::failedTransferStopsItsPortOnly()
{
    // TCP: module 1 stays silent long after its bootloader transfer, so its
    // rediscovery times out (mode 5, "Upload failed"): the port stops and
    // module 2 is never reached. UDP: module 1's bootloader transfer fails
    // ("Powercycling needed"), which does not stop the port: module 2 is
    // upgraded.
    tSimModuleConfig sleepy = avrModule(1);
    sleepy.rebootDelayMs = kLongRebootDelayMs;
    SimServer *tcp = addBus("BusTcp", false, {sleepy, avrModule(2)});
    SimServer *udp = addBus("BusUdp", true, {avrModule(1), avrModule(2)});
    QVERIFY(tcp && udp);
    tSimFault fail;
    fail.kind = SimFaultFailFirstTime;
    fail.count = 1;
    udp->bus()->addFault(1, fail);
    openAndWaitReady({"BusTcp", "BusUdp"}, 4);
    QSignalSpy power(upload, &UploadHandler::sigPowercyclingNeeded);

    QCOMPARE(upload->uploadAll(), UploadHandler::kResultFailed);
    QCOMPARE(power.size(), 1);
    const QString prefix = UploadHandler::moduleTypeText(kAvrType) + " at addr %1 on port %2 - ";
    const QStringList all = lines();
    const QStringList tail = all.mid(all.size() - 6);
    QCOMPARE(tail, (QStringList{
                       prefix.arg(1).arg("BusTcp") + "Bootloader:Upload failed - Application:Unknown status",
                       // Never reached after the failure stopped the port.
                       prefix.arg(2).arg("BusTcp") + "Bootloader:Unknown status - Application:Unknown status",
                       prefix.arg(1).arg("BusUdp") + "Bootloader:Powercycling needed - Application:Unknown status",
                       prefix.arg(2).arg("BusUdp") + "Bootloader:Upload done - Application:Upload done",
                       "Successfully uploaded firmware to 1 module.",
                       "Failed to upload firmware to 3 modules.",
                   }));
    // The stopped port's failure line is not written; the power-cycle
    // failure ends its module's run with its failure line.
    QVERIFY(!all.contains(prefix.arg(1).arg("BusTcp") + "Upload failed with Bootloader version 1.06-0"));
    QVERIFY(all.contains(prefix.arg(1).arg("BusUdp") + "Upload failed with Bootloader version 1.06-0"));
    QCOMPARE(tcp->bus()->entryAttempts(2), 0);
    QCOMPARE(udp->bus()->completedTransfers(2), 2);
}

// ---- Failed-device list and recovery ---------------------------------------------------

void TestUploadAll::failedPicApplicationIsRememberedAndRecovered()
{
    tSimFault fail;
    fail.kind = SimFaultFailFirstTime;
    fail.count = 1;
    SimServer *tcp = addBus("BusTcp", false, {picModule(2)});
    QVERIFY(tcp);
    tcp->bus()->addFault(2, fail);
    openAndWaitReady({"BusTcp"}, 1);

    QCOMPARE(upload->uploadAll(), UploadHandler::kResultFailed);
    const QString prefix = UploadHandler::moduleTypeText(kPicType) + " at addr 2 on port BusTcp - ";
    QVERIFY2(lines().contains(prefix + "Upload failed with Application version 1.0B"),
             qPrintable(lines().join('\n')));
    QVERIFY2(lines().contains(prefix + "Bootloader:No firmware - Application:Powercycling needed"),
             qPrintable(lines().join('\n')));
    {
        QSettings settings = programSettings();
        QCOMPARE(settings.value("UploadHandler/FailedDevices/BusTcp/DevId-2/DeviceType").toInt(),
                 int(kPicType));
        QCOMPARE(settings.value("UploadHandler/FailedDevices/BusTcp/DevId-2/Version").toString(),
                 kPicAppNew);
        QCOMPARE(settings.value("UploadHandler/FailedDevices/BusTcp/DevId-2/Retries").toInt(), 0);
    }

    // The next connection: the window closes everything, then recovers.
    handler->ControllerCloseAll(QStringList());
    tcp->bus()->powerCycle(2);
    status->clear();
    // The recovery is one run for the window: busy once, until it returns.
    QSignalSpy busy(upload, &UploadHandler::sigBusyChanged);
    QCOMPARE(upload->recoverFailedDevices("BusTcp"), UploadHandler::kResultCompleted);
    QCOMPARE(busy.size(), 2);
    QCOMPARE(busy.at(0).at(0).toBool(), true);
    QCOMPARE(busy.at(1).at(0).toBool(), false);
    QVERIFY(!upload->isBusy());
    const QStringList all = lines();
    QCOMPARE(all.first(), prefix + "Recovering started");
    QVERIFY2(all.contains(prefix + "Upload completed with Application version 1.0B"),
             qPrintable(all.join('\n')));
    QCOMPARE(all.last(), QStringLiteral("Successfully uploaded firmware to 1 module."));
    QVERIFY(upload->failedDeviceList().isEmpty());
    QVERIFY(!programSettings().contains("UploadHandler/FailedDevices/BusTcp/DevId-2/Version"));
    // Every port is closed at the end.
    QVERIFY(handler->controllerGetAll(false).isEmpty());

    // Nothing left: the next recovery has nothing to do.
    QCOMPARE(upload->recoverFailedDevices("BusTcp"), UploadHandler::kResultSkipped);
}

// What a kill in the middle of the transfer would leave: the entry is in the
// settings file when the module reports the start of its transfer, and goes
// once the upgrade ended well.
void TestUploadAll::picEntryIsStoredBeforeItsTransferBegins()
{
    QVERIFY(addBus("BusTcp", false, {picModule(2)}));
    openAndWaitReady({"BusTcp"}, 1);
    const QString key = QStringLiteral("UploadHandler/FailedDevices/BusTcp/DevId-2/");
    QStringList atStart;
    connect(upload, &UploadHandler::sigProgressMessage, this, [&](const QString &line) {
        if (!line.endsWith(QLatin1String(" - Progress 0%")))
            return;
        QSettings settings = programSettings();
        atStart << settings.value(key + "DeviceType").toString()
                << settings.value(key + "Version").toString()
                << settings.value(key + "Retries").toString();
    });

    QCOMPARE(upload->uploadAll(), UploadHandler::kResultCompleted);
    QCOMPARE(atStart, (QStringList{QString::number(kPicType), kPicAppNew, "0"}));
    QVERIFY(!programSettings().contains(key + "Version"));
    QVERIFY(upload->failedDeviceList().isEmpty());
}

// A module that refuses its image (here: disabled, so that the start gives
// up after its wait) right after its entry was stored ahead has failed for
// the first time: a new entry without a retry. A later refusal counts one.
void TestUploadAll::failureToStartAfterTheEntryStoredAheadCountsAsTheFirst()
{
    QVERIFY(addBus("BusTcp", false, {picModule(2)}));
    openAndWaitReady({"BusTcp"}, 1);
    KSDevice *pic = device("BusTcp", 2);
    QVERIFY(pic);
    pic->deviceSetEnabled(false);
    const QString prefix = UploadHandler::moduleTypeText(kPicType) + " at addr 2 on port BusTcp - ";
    const QString key = QStringLiteral("UploadHandler/FailedDevices/BusTcp/DevId-2/");

    for (int run = 0; run < 2; ++run) {
        status->clear();
        QCOMPARE(upload->uploadAll(), UploadHandler::kResultFailed);
        const QStringList all = lines();
        QVERIFY2(all.contains(prefix + "Failed to start upload with Application version 1.0B"),
                 qPrintable(all.join('\n')));
        QVERIFY(all.contains(prefix + "Bootloader:No firmware - Application:Powercycling needed"));
        QSettings settings = programSettings();
        QCOMPARE(settings.value(key + "Version").toString(), kPicAppNew);
        QCOMPARE(settings.value(key + "Retries").toInt(), run);
    }
}

void TestUploadAll::recoveryOfUnconfiguredPortDropsItsEntries()
{
    QVERIFY(addBus("BusTcp", false, {avrModule(1)}));
    upload->addFailedDevice("Gone", 4, kPicType, "1.0B", false);
    upload->addFailedDevice("BusTcp", 9, kPicType, "1.0B", false);
    QCOMPARE(upload->recoverFailedDevices("Gone"), UploadHandler::kResultSkipped);
    QCOMPARE(upload->failedDeviceList().keys(), QStringList{"BusTcp"});
    QSettings settings = programSettings();
    settings.beginGroup("UploadHandler/FailedDevices");
    QCOMPARE(settings.childGroups(), QStringList{"BusTcp"});

    // Recovery outside any scan record: no port entry is a failure, not success.
    QCOMPARE(upload->uploadFailedDevice("BusTcp", 9, kPicType, 0, "1.0B"),
             UploadHandler::kResultNoModules);
    QCOMPARE(lines().last(), QStringLiteral("Port name BusTcp not found"));
}

// ---- A port going away mid-transfer ----------------------------------------------------

void TestUploadAll::portCutOffMidTransferCountsAsFailed()
{
    SimServer *tcp = addBus("BusTcp", false, {avrModule(1)});
    QVERIFY(tcp);
    openAndWaitReady({"BusTcp"}, 1);
    tSimFault drop;
    drop.kind = SimFaultDisconnect;
    drop.reg = 0xFE; // a record write of the bootloader transfer
    drop.skip = 2;
    drop.count = 1;
    tcp->bus()->addFault(1, drop);
    QSignalSpy power(upload, &UploadHandler::sigPowercyclingNeeded);

    QCOMPARE(upload->uploadAll(), UploadHandler::kResultFailed);
    QCOMPARE(power.size(), 1);
    QCOMPARE(lines().last(), QStringLiteral("Failed to upload firmware to 1 module."));
    QVERIFY(upload->portNames().isEmpty() || !handler->controllerGet("BusTcp"));
}

// The port closes during the second module's transfer: the first module's
// upgrade was over by then and stays a success; the second is a failure.
void TestUploadAll::portCutOffAfterAModuleWasDoneCountsThatOneAsDone()
{
    SimServer *tcp = addBus("BusTcp", false, {avrModule(1), avrModule(2)});
    QVERIFY(tcp);
    openAndWaitReady({"BusTcp"}, 2);
    tSimFault drop;
    drop.kind = SimFaultDisconnect;
    drop.reg = 0xFE;
    drop.skip = 2;
    drop.count = 1;
    tcp->bus()->addFault(2, drop);

    QCOMPARE(upload->uploadAll(), UploadHandler::kResultFailed);
    QVERIFY(tcp->bus()->completedTransfers(1) >= 1);
    const QStringList all = lines();
    QVERIFY2(all.contains("Successfully uploaded firmware to 1 module."), qPrintable(all.join('\n')));
    // The cut transfer's result names it failed, not started.
    const QStringList results = all.filter(" - Bootloader:");
    QCOMPARE(results.size(), 2);
    QVERIFY2(results[1].contains("at addr 2") && results[1].contains(":Upload failed")
                 && !results[1].contains("Upload started"),
             qPrintable(results[1]));
    QCOMPARE(all.last(), QStringLiteral("Failed to upload firmware to 1 module."));
}

void TestUploadAll::scanStartDuringRunDropsRecordsSafely()
{
    SimServer *tcp = addBus("BusTcp", false, {avrModule(1), avrModule(2)});
    QVERIFY(tcp);
    openAndWaitReady({"BusTcp"}, 2);
    // A new scan start reaches the handler while the first transfer runs:
    // every record goes, but the run still holds them.
    connect(upload, &UploadHandler::sigStatusMessage, this, [this](QString line) {
        if (line.contains("Upload started"))
            QMetaObject::invokeMethod(upload, "slotBusScanningStarted", Qt::QueuedConnection);
    });

    QCOMPARE(upload->uploadAll(), UploadHandler::kResultFailed);
    QVERIFY(upload->portNames().isEmpty());
    const QStringList all = lines();
    QCOMPARE(all.last(), QStringLiteral("Failed to upload firmware to 2 modules."));
    QVERIFY(all.contains("Busscanning started."));
    QCOMPARE(tcp->bus()->entryAttempts(2), 0);
}

void TestUploadAll::singleRequestForcesItsPartAndSkipsTheOther()
{
    // The module already runs 2.08: the request still sends it, and leaves
    // the (older) bootloader alone.
    tSimModuleConfig module = avrModule(1, true);
    module.bootVersion = kAvrBootOld;
    SimServer *tcp = addBus("BusTcp", false, {module});
    QVERIFY(tcp);
    openAndWaitReady({"BusTcp"}, 1);
    KSDevice *avr = device("BusTcp", 1);
    QVERIFY(avr);
    QSignalSpy progress(upload, &UploadHandler::sigProgressMessage);
    QSignalSpy power(upload, &UploadHandler::sigPowercyclingNeeded);

    upload->slotUploadRequested(avr, upload->availableFWDetails(kAvrType, 1).first());
    const QString prefix = UploadHandler::moduleTypeText(kAvrType) + " at addr 1 on port BusTcp - ";
    QCOMPARE(lines(), (QStringList{
                          prefix + "Upload started with Application version 2.08",
                          prefix + "Upload completed with Application version 2.08",
                          prefix + "Bootloader:Skipped - Application:Upload done",
                          "Successfully uploaded firmware to 1 module.",
                      }));
    QCOMPARE(power.size(), 0);
    QCOMPARE(tcp->bus()->completedTransfers(1), 1);
    QCOMPARE(tcp->bus()->bootVersion(1), kAvrBootOld);
    QVERIFY(!progress.isEmpty());
    QCOMPARE(progress.first().first().toString(), prefix + "Progress 0%");
    QCOMPARE(progress.last().first().toString(), prefix + "Progress 100%");
    // Both requests were consumed: the next run decides by the versions.
    QCOMPARE(upload->deviceRecord(avr)->blRequest, int(UploadHandler::UploadRequestNone));
    QCOMPARE(upload->deviceRecord(avr)->fwRequest, int(UploadHandler::UploadRequestNone));
}

void TestUploadAll::singleRequestEndsWhenItsPortGoesAway()
{
    SimServer *tcp = addBus("BusTcp", false, {avrModule(1)});
    QVERIFY(tcp);
    openAndWaitReady({"BusTcp"}, 1);
    KSDevice *module = device("BusTcp", 1);
    QVERIFY(module);
    tSimFault drop;
    drop.kind = SimFaultDisconnect;
    drop.reg = 0xFE;
    drop.skip = 2;
    drop.count = 1;
    tcp->bus()->addFault(1, drop);
    QSignalSpy power(upload, &UploadHandler::sigPowercyclingNeeded);

    const tFirmwareDetails wanted = upload->availableFWDetails(kAvrType, 1).first();
    upload->slotUploadRequested(module, wanted);
    QCOMPARE(power.size(), 1);
    const QStringList all = lines();
    QCOMPARE(all.last(), QStringLiteral("Failed to upload firmware to 1 module."));
    QVERIFY(all.contains(UploadHandler::moduleTypeText(kAvrType)
                         + " at addr 1 on port BusTcp - Upload started with Application version 2.08"));
}

// ---- Requests while a run is going -------------------------------------------------

void TestUploadAll::requestsWhileARunIsGoingAreRefused_data()
{
    QTest::addColumn<QString>("outer");
    QTest::addColumn<QString>("inner");
    QTest::addColumn<QString>("moment");

    // The outer runs: upload all, a module's own application upload, and a
    // caller's held run (the unattended run) that calls upload all itself.
    // The inner requests: the other module's application (a row's button),
    // the running module's bootloader, upload all, a recovery.
    // The moments: queued as the run starts (delivered while it waits for
    // the module to be ready), as the image is handed over, and after the
    // transfer while the module restarts.
    const QStringList outers{"upload-all", "module-upload", "held-run"};
    for (const QString &outer : outers) {
        QTest::newRow(qPrintable(outer + "/other-module/at-start"))
            << outer << "other-module" << "at-start";
        QTest::newRow(qPrintable(outer + "/other-module/restarting"))
            << outer << "other-module" << "restarting";
        QTest::newRow(qPrintable(outer + "/own-bootloader/handing-over"))
            << outer << "own-bootloader" << "handing-over";
        QTest::newRow(qPrintable(outer + "/own-bootloader/restarting"))
            << outer << "own-bootloader" << "restarting";
    }
    QTest::newRow("upload-all/upload-all/restarting") << "upload-all" << "upload-all" << "restarting";
    QTest::newRow("module-upload/upload-all/handing-over")
        << "module-upload" << "upload-all" << "handing-over";
    QTest::newRow("upload-all/recovery/restarting") << "upload-all" << "recovery" << "restarting";
    QTest::newRow("module-upload/recovery/at-start") << "module-upload" << "recovery" << "at-start";
    // Between a held run's own calls, while the caller waits for its ports
    // and scans: refused all the same.
    QTest::newRow("held-run/upload-all/at-start") << "held-run" << "upload-all" << "at-start";
    QTest::newRow("held-run/recovery/at-start") << "held-run" << "recovery" << "at-start";
}

void TestUploadAll::requestsWhileARunIsGoingAreRefused()
{
    QFETCH(QString, outer);
    QFETCH(QString, inner);
    QFETCH(QString, moment);

    SimServer *tcp = addBus("BusTcp", false, {avrModule(1), avrModule(2)});
    QVERIFY(tcp);
    openAndWaitReady({"BusTcp"}, 2);
    KSDevice *first = device("BusTcp", 1);
    KSDevice *second = device("BusTcp", 2);
    QVERIFY(first && second);
    // A remembered module, so that a recovery that ran would open and
    // close ports.
    upload->addFailedDevice("BusTcp", 2, kPicType, kPicAppNew, false);
    const tFirmwareDetails app = upload->availableFWDetails(kAvrType, 1).first();
    const tFirmwareDetails boot = upload->availableBLDetails(kAvrType, 1).first();
    QSignalSpy power(upload, &UploadHandler::sigPowercyclingNeeded);
    QSignalSpy started(handler, &KSHandler::sigDeviceUploadStarted);
    QSignalSpy ended(handler, &KSHandler::sigDeviceUploadEnded);

    // What a request that was not wholly refused would leave in the
    // records: both parts' requests and choices of both modules. Taken
    // right before and after the refused call, as the outer run's own
    // decide steps reset the requests later.
    auto recordState = [&]() {
        QStringList state;
        for (KSDevice *module : {first, second}) {
            const tUploadDevice *record = upload->deviceRecord(module);
            if (!record) {
                state << QStringLiteral("no record");
                continue;
            }
            state << QStringLiteral("%1 bl %2 %3 fw %4 %5")
                         .arg(record->address)
                         .arg(record->blRequest)
                         .arg(record->selectedBL.versionBuildText())
                         .arg(record->fwRequest)
                         .arg(record->selectedFW.versionBuildText());
        }
        return state;
    };
    QStringList beforeInner;
    QStringList afterInner;
    QSignalSpy closing(handler, &KSHandler::sigControllerClosing);
    int closingBeforeInner = -1;
    int innerResult = -1;
    bool innerSent = false;
    auto sendInner = [&]() {
        if (innerSent)
            return;
        innerSent = true;
        // Each arrives the way the window's would: queued, delivered while
        // the run processes events.
        QTimer::singleShot(0, this, [&, this]() {
            beforeInner = recordState();
            closingBeforeInner = closing.size();
            if (inner == "other-module")
                upload->slotUploadRequested(second, app);
            else if (inner == "own-bootloader")
                upload->slotUploadRequested(first, boot);
            else if (inner == "upload-all")
                innerResult = upload->uploadAll();
            else
                innerResult = upload->recoverFailedDevices("BusTcp");
            afterInner = recordState();
            // A recovery that ran would have closed every port by now.
            QCOMPARE(closing.size(), closingBeforeInner);
        });
    };
    QObject scope;
    connect(upload, &UploadHandler::sigStatusMessage, &scope, [&](const QString &line) {
        if (moment == "handing-over" && line.contains("at addr 1 ")
            && line.contains("Upload started with"))
            sendInner();
    });
    connect(handler, &KSHandler::sigDeviceUploadEnded, &scope, [&]() {
        if (moment == "restarting")
            sendInner();
    });
    connect(upload, &UploadHandler::sigBusyChanged, &scope, [&](bool busy) {
        if (busy && moment == "at-start")
            sendInner();
    });

    int result = -1;
    if (outer == "upload-all") {
        result = upload->uploadAll();
    } else if (outer == "module-upload") {
        upload->slotUploadRequested(first, app);
    } else {
        UploadHandler::RunHold hold(upload);
        // A request queued while the caller's run waits (for its ports, its
        // scans): delivered before the holder's own upload all starts.
        QVERIFY(upload->isBusy());
        QCoreApplication::processEvents();
        result = hold.uploadAll();
    }
    QVERIFY(innerSent);
    QCoreApplication::processEvents();
    QVERIFY(!upload->isBusy());

    const QString prefix = UploadHandler::moduleTypeText(kAvrType) + " at addr %1 on port BusTcp - ";
    // The outer run went on as if nothing had been asked, and reports so.
    const QStringList all = lines();
    QCOMPARE(power.size(), 0);
    QCOMPARE(started.size(), ended.size());
    if (outer == "module-upload") {
        QCOMPARE(tcp->bus()->completedTransfers(1), 1);
        QCOMPARE(tcp->bus()->completedTransfers(2), 0);
        QCOMPARE(tcp->bus()->bootVersion(1), kAvrBootOld);
        QCOMPARE(all.mid(all.size() - 2),
                 (QStringList{prefix.arg(1) + "Bootloader:Skipped - Application:Upload done",
                              "Successfully uploaded firmware to 1 module."}));
    } else {
        QCOMPARE(result, UploadHandler::kResultCompleted);
        QCOMPARE(tcp->bus()->completedTransfers(1), 2);
        QCOMPARE(tcp->bus()->completedTransfers(2), 2);
        QCOMPARE(all.mid(all.size() - 3),
                 (QStringList{prefix.arg(1) + "Bootloader:Upload done - Application:Upload done",
                              prefix.arg(2) + "Bootloader:Upload done - Application:Upload done",
                              "Successfully uploaded firmware to 2 modules."}));
    }
    QString refusal;
    if (inner == "other-module")
        refusal = prefix.arg(2) + "Upload request refused: an upgrade is already running";
    else if (inner == "own-bootloader")
        refusal = prefix.arg(1) + "Upload request refused: an upgrade is already running";
    else if (inner == "upload-all")
        refusal = "Upload All refused: an upgrade is already running";
    else
        refusal = "Recovery on port BusTcp refused: an upgrade is already running";
    QCOMPARE(all.filter("refused").size(), 1);
    QVERIFY2(all.contains(refusal), qPrintable(all.join('\n')));
    if (inner == "upload-all")
        QCOMPARE(innerResult, UploadHandler::kResultSkipped);
    if (inner == "recovery") {
        // The caller opens nothing under the run, and nothing was closed.
        QCOMPARE(innerResult, UploadHandler::kResultFailed);
        QVERIFY(handler->controllerGet("BusTcp"));
        QVERIFY(!all.filter("Recovering started").size());
    }

    QCOMPARE(tcp->bus()->appVersion(1), kAvrAppNew);
    // The refused request changed nothing, and nothing of it stayed behind
    // for the next run.
    QVERIFY(!beforeInner.isEmpty());
    QCOMPARE(afterInner, beforeInner);
    for (KSDevice *module : {first, second}) {
        QCOMPARE(upload->deviceRecord(module)->blRequest, int(UploadHandler::UploadRequestNone));
        QCOMPARE(upload->deviceRecord(module)->fwRequest, int(UploadHandler::UploadRequestNone));
    }
}

FLASH_TEST_MAIN(TestUploadAll)
#include "tst_uploadall.moc"
