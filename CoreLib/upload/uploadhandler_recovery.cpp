// UploadHandler: the failed-device list and the recovery.

#include "uploadhandler_p.h"

#include "discoverywatch.h"
#include "firmwarehandler.h"
#include "ksbuslock.h"
#include "kscontroller.h"
#include "kshandler.h"

#include "storedfilereport.h"
#include "storedsettings.h"

#include <QElapsedTimer>
#include <QSettings>

#include <algorithm>

using namespace UploadHandlerWaits;

namespace {

const QString kDevIdPrefix = QStringLiteral("DevId-");
const QString kDeviceTypeKey = QStringLiteral("DeviceType");
const QString kVersionKey = QStringLiteral("Version");
const QString kRetriesKey = QStringLiteral("Retries");

// The list as the settings hold it.
tFailedDeviceMap readFailedDevices(QSettings &settings)
{
    tFailedDeviceMap list;
    settings.beginGroup(QString::fromLatin1(UploadHandler::kFailedDevicesGroup));
    const QStringList portGroups = settings.childGroups();
    for (const QString &pipename : portGroups) {
        // A key written as "FailedDevices\\DeviceType" makes a group without a
        // name; entering it would list the ports themselves as modules.
        if (pipename.isEmpty())
            continue;
        settings.beginGroup(pipename);
        const QStringList deviceGroups = settings.childGroups();
        for (const QString &group : deviceGroups) {
            if (group.isEmpty())
                continue;
            settings.beginGroup(group);
            // The address is the group name after "DevId-"; not a number: 0.
            const quint8 address = quint8(group.mid(kDevIdPrefix.size()).toInt());
            tFailedDevice entry;
            entry.moduleType = quint16(settings.value(kDeviceTypeKey, 0).toInt());
            entry.version = settings.value(kVersionKey, QString()).toString();
            entry.retries = settings.value(kRetriesKey, 0).toInt();
            list[pipename].insert(address, entry);
            settings.endGroup();
        }
        settings.endGroup();
    }
    settings.endGroup();
    return list;
}

// Replaces the whole group by list.
void writeFailedDevices(QSettings &settings, const tFailedDeviceMap &list)
{
    settings.remove(QString::fromLatin1(UploadHandler::kFailedDevicesGroup));
    settings.beginGroup(QString::fromLatin1(UploadHandler::kFailedDevicesGroup));
    for (auto port = list.cbegin(); port != list.cend(); ++port) {
        for (auto device = port.value().cbegin(); device != port.value().cend(); ++device) {
            const QString prefix =
                port.key() + QLatin1Char('/') + kDevIdPrefix + QString::number(device.key())
                + QLatin1Char('/');
            settings.setValue(prefix + kDeviceTypeKey, int(device.value().moduleType));
            settings.setValue(prefix + kVersionKey, device.value().version);
            settings.setValue(prefix + kRetriesKey, device.value().retries);
        }
    }
    settings.endGroup();
}

// The list's rules for one change; true when an add made a new entry.
bool applyFailedDeviceChange(tFailedDeviceMap &list, const tFailedDeviceChange &change)
{
    auto port = list.find(change.pipename);
    const bool present = port != list.end() && port.value().contains(change.address);
    if (change.kind == tFailedDeviceChange::Remove) {
        if (present) {
            port.value().remove(change.address);
            if (port.value().isEmpty())
                list.erase(port);
        }
        return false;
    }
    if (present) {
        // An entry already there keeps its first module type and version;
        // only a failure to start counts, and the fifth one drops it.
        tFailedDevice &entry = port.value()[change.address];
        if (change.startFailed)
            ++entry.retries;
        if (entry.retries >= UploadHandler::kMaxFailedDeviceRetries) {
            port.value().remove(change.address);
            if (port.value().isEmpty())
                list.erase(port);
        }
        return false;
    }
    tFailedDevice entry;
    entry.moduleType = change.moduleType;
    entry.version = change.version;
    entry.retries = 0;
    list[change.pipename].insert(change.address, entry);
    return true;
}

} // namespace

// ---- The list in the settings file ---------------------------------------------

QString UploadHandler::failedDevicesFilePath()
{
    return StoredSettings::userFilePath(QString::fromLatin1(kSettingsOrganisation),
                                        QString::fromLatin1(kSettingsApplication));
}

void UploadHandler::loadFailedDevices()
{
    failedDevicesLoaded = true;
    {
        QSettings settings(failedDevicesFilePath(), QSettings::IniFormat);
        // QSettings parses an INI section only when a key is asked for under
        // the section's own name: a section written by hand as
        // "[UploadHandler/FailedDevices/ttyS0/DevId-5]" would be missed by
        // childGroups(). Listing every key once parses all sections.
        (void)settings.allKeys();
        failedDevices = readFailedDevices(settings);
    }
    // What this run changed and could not store yet still holds.
    for (const tFailedDeviceChange &change : qAsConst(pendingFailedDeviceChanges))
        applyFailedDeviceChange(failedDevices, change);
}

bool UploadHandler::saveFailedDevices()
{
    return storeFailedDevices(nullptr);
}

bool UploadHandler::storeFailedDevices(bool *lastCreated)
{
    if (pendingFailedDeviceChanges.isEmpty())
        return true;
    const QString path = failedDevicesFilePath();
    tFailedDeviceMap stored;
    bool created = false;
    QString reason;
    // The settings are read again under the file's lock (StoredSettings
    // parses every section first): this run's changes go into the list as
    // other runs left it.
    const bool saved = StoredSettings(path).update(
        [this, &stored, &created](QSettings &settings) {
            stored = readFailedDevices(settings);
            for (const tFailedDeviceChange &change : qAsConst(pendingFailedDeviceChanges))
                created = applyFailedDeviceChange(stored, change);
            writeFailedDevices(settings, stored);
        },
        &reason);
    StoredFileReport *report = StoredFileReport::instance();
    if (!saved) {
        // The changes stay pending, and the in-memory list holds them.
        bool adds = false;
        for (const tFailedDeviceChange &change : qAsConst(pendingFailedDeviceChanges))
            adds = adds || change.kind == tFailedDeviceChange::Add;
        if (report)
            report->saveFailed(
                path, reason,
                adds ? tr("Modules whose upgrade failed will not be recovered at the next start.")
                     : tr("Modules already recovered may be upgraded again at the next start."));
        return false;
    }
    failedDevices = stored;
    failedDevicesLoaded = true;
    pendingFailedDeviceChanges.clear();
    if (lastCreated)
        *lastCreated = created;
    if (report)
        report->saveSucceeded(path);
    return true;
}

void UploadHandler::ensureFailedDevicesLoaded()
{
    // The in-memory list starts as stored, so that a change that cannot be
    // stored still leaves what earlier runs stored in it.
    if (!failedDevicesLoaded)
        loadFailedDevices();
}

tFailedDeviceMap UploadHandler::failedDeviceList()
{
    ensureFailedDevicesLoaded();
    return failedDevices;
}

bool UploadHandler::changeFailedDevices(const tFailedDeviceChange &change)
{
    ensureFailedDevicesLoaded();
    bool created = applyFailedDeviceChange(failedDevices, change);
    pendingFailedDeviceChanges.append(change);
    bool storedCreated = false;
    if (storeFailedDevices(&storedCreated))
        created = storedCreated;
    return created;
}

void UploadHandler::addFailedDevice(const QString &pipename, quint8 address, quint16 moduleType,
                                    const QString &version, bool startFailed)
{
    tFailedDeviceChange change;
    change.kind = tFailedDeviceChange::Add;
    change.pipename = pipename;
    change.address = address;
    change.moduleType = moduleType;
    change.version = version;
    change.startFailed = startFailed;
    changeFailedDevices(change);
}

void UploadHandler::removeFailedDevice(const QString &pipename, quint8 address)
{
    tFailedDeviceChange change;
    change.kind = tFailedDeviceChange::Remove;
    change.pipename = pipename;
    change.address = address;
    changeFailedDevices(change);
}

void UploadHandler::storeFailedEntryAhead(tUploadDevice *record, const QString &pipename,
                                          const tFirmwareDetails &image)
{
    // As a failure after a good start is added: a new entry with the image's
    // version and no retry, an entry already there unchanged.
    tFailedDeviceChange change;
    change.kind = tFailedDeviceChange::Add;
    change.pipename = pipename;
    change.address = record->address;
    change.moduleType = record->moduleType;
    change.version = image.versionBuildText();
    change.startFailed = false;
    record->failedEntryWrittenAhead = changeFailedDevices(change);
}

// ---- Recovery ------------------------------------------------------------------------

int UploadHandler::recoverFailedDevices(const QString &pipename)
{
    // Inside a running upgrade, or between the calls of a held run, the
    // recovery would open its port under it and close every port at its
    // end: refused, and the caller must not open the port either.
    if (refusesNewRun()) {
        emit sigStatusMessage(
            tr("Recovery on port %1 refused: an upgrade is already running").arg(pipename));
        return kResultFailed;
    }
    UploadBusyGuard guard(this);
    loadFailedDevices();
    if (handler)
        handler->clearPreDefinedDevices();

    int result = kResultSkipped;
    quint8 address = 0;
    quint16 moduleType = 0;
    QString version;

    recoveryState = RecoveryStateStart;
    while (recoveryState != RecoveryStateFinished) {
        switch (recoveryState) {
        case RecoveryStateStart: {
            if (!handler || failedDevices.isEmpty()) {
                result = kResultSkipped;
                recoveryState = RecoveryStateFinished;
                break;
            }
            const bool configured = handler->portGetAll(false).contains(pipename);
            const bool remembered =
                failedDevices.contains(pipename) && !failedDevices.value(pipename).isEmpty();
            if (!configured || !remembered) {
                // The port's entries as this run knows them: one another
                // run adds meanwhile is its own.
                const QList<quint8> addresses = failedDevices.value(pipename).keys();
                for (quint8 gone : addresses) {
                    tFailedDeviceChange change;
                    change.kind = tFailedDeviceChange::Remove;
                    change.pipename = pipename;
                    change.address = gone;
                    applyFailedDeviceChange(failedDevices, change);
                    pendingFailedDeviceChanges.append(change);
                }
                saveFailedDevices();
                result = kResultSkipped;
                recoveryState = RecoveryStateFinished;
                break;
            }
            // Another run of the program has the port open (it may be
            // upgrading that very module): the module is left to it and
            // stays listed.
            const QString holder = handler->portHeldBy(pipename);
            if (!holder.isEmpty()) {
                emit sigStatusMessage(tr("Recovering on port %1 skipped: %2")
                                          .arg(pipename, KSBusLock::inUseText(holder)));
                result = kResultSkipped;
                recoveryState = RecoveryStateFinished;
                break;
            }
            const auto &devices = failedDevices[pipename];
            address = devices.firstKey();
            moduleType = devices.first().moduleType;
            version = devices.first().version;
            handler->addPreDefinedDevice(pipename, address, moduleType);
            emit sigStatusMessage(tr("%1 at addr %2 on port %3 - Recovering started")
                                      .arg(moduleTypeText(moduleType))
                                      .arg(address)
                                      .arg(pipename));
            scanRunning = false;
            handler->ControllerOpenAll(QStringList{pipename}, true, true);
            recoveryTimer.start();
            recoveryState = RecoveryStateWaitScanStart;
            break;
        }

        case RecoveryStateWaitScanStart:
            if (recoveryTimer.elapsed() > kRecoveryScanStartWaitMs || scanRunning)
                recoveryState = RecoveryStateWaitScanEnd;
            else
                idleWait();
            break;

        case RecoveryStateWaitScanEnd: {
            if (scanRunning) {
                if (recoveryTimer.elapsed() > kRecoveryScanEndWaitMs) {
                    result = kResultFailed;
                    recoveryState = RecoveryStateFinished;
                } else {
                    idleWait();
                }
                break;
            }
            const QList<KSController *> controllers =
                handler ? handler->controllerGetAll(true) : QList<KSController *>();
            int modules = 0;
            for (KSController *controller : controllers)
                modules += controller->deviceGetAllIds(KSController::kAnyDeviceMode).size();
            if (controllers.isEmpty() || modules == 0) {
                result = kResultSkipped;
                recoveryState = RecoveryStateFinished;
            } else {
                recoveryState = RecoveryStateWaitReady;
            }
            break;
        }

        case RecoveryStateWaitReady:
            waitDevicesReady();
            recoveryState = RecoveryStateUpload;
            break;

        case RecoveryStateUpload: {
            result = kResultSkipped;
            KSController *controller = handler ? handler->controllerGet(pipename) : nullptr;
            KSDevice *device = controller ? handler->deviceGet(controller, address) : nullptr;
            if (device && device->getDeviceType() == moduleType) {
                const QStringList versions =
                    availableVersions(moduleType, ProgramTypeApplication, 0);
                QString use;
                if (versions.contains(version))
                    use = version;
                else if (!versions.isEmpty())
                    use = versions.first();
                if (!use.isEmpty())
                    result = uploadFailedDevice(pipename, address, moduleType,
                                                ProgramTypeApplication, use);
            }
            recoveryState = RecoveryStateFinished;
            break;
        }

        default:
            recoveryState = RecoveryStateFinished;
            break;
        }
        if (recoveryState != RecoveryStateFinished)
            processPendingEvents();
    }

    if (handler) {
        handler->ControllerCloseAll(QStringList());
        handler->clearPreDefinedDevices();
    }
    return result;
}

int UploadHandler::uploadFailedDevice(const QString &pipename, quint8 address, quint16 moduleType,
                                      int programType, const QString &version)
{
    tUploadPort *port = portEntry(pipename);
    if (!port) {
        emit sigStatusMessage(tr("Port name %1 not found").arg(pipename));
        // Nothing was uploaded: not a success.
        return kResultNoModules;
    }
    tUploadDevice *record = nullptr;
    for (tUploadDevice *candidate : qAsConst(port->modules)) {
        if (candidate->address == address && candidate->moduleType == moduleType) {
            record = candidate;
            break;
        }
    }
    if (!record) {
        emit sigStatusMessage(tr("No matching device found at address %1 on port %2")
                                  .arg(address)
                                  .arg(pipename));
        return kResultNoModules;
    }
    UploadBusyGuard guard(this);
    port->portIndex = port->modules.indexOf(record);

    KSDevice *device = record->device.data();
    if (programType == ProgramTypeApplication) {
        if (!selectFWVersion(device, version, UploadRequestForce)) {
            emit sigStatusMessage(
                linePrefix(record, pipename)
                + tr("No matching Application found with version %1").arg(version));
            return kResultNoModules;
        }
        record->blRequest = UploadRequestSkip;
    } else {
        if (!selectBLVersion(device, version, UploadRequestForce)) {
            emit sigStatusMessage(linePrefix(record, pipename)
                                  + tr("No matching Bootloader found with version %1").arg(version));
            return kResultNoModules;
        }
        record->fwRequest = UploadRequestSkip;
    }

    const bool finished = runSingleDevice(record, port);
    emitResultLine(record, pipename);
    if (!finished || isFailedStatus(record->blStatus) || isFailedStatus(record->fwStatus)) {
        emit sigStatusMessage(tr("Failed to upload firmware to 1 module."));
        emit sigPowercyclingNeeded();
        return kResultFailed;
    }
    if (record->blStatus == UploadStatusDone || record->fwStatus == UploadStatusDone) {
        emit sigStatusMessage(tr("Successfully uploaded firmware to 1 module."));
        return kResultCompleted;
    }
    emit sigStatusMessage(tr("Upload skipped for 1 module."));
    return kResultSkipped;
}

bool UploadHandler::waitDevicesReady()
{
    if (!handler)
        return true;
    QMap<QString, bool> ready;
    const QList<KSController *> controllers = handler->controllerGetAll(false);
    for (KSController *controller : controllers) {
        if (!handler->deviceGetAll(controller, 0).isEmpty())
            ready.insert(controller->getPipeName(), false);
    }
    if (ready.isEmpty())
        return true;
    // As long as the bus is still reading its modules (see DiscoveryWatch).
    DiscoveryWatch watch(handler, kDevicesReadyWaitMs);

    auto position = ready.begin();
    bool allReady = false;
    while (true) {
        const QString pipename = position.key();
        bool portReady = true;
        KSController *controller = handler ? handler->controllerGet(pipename) : nullptr;
        // A port whose controller closed meanwhile has nothing left to wait
        // for: it counts as ready.
        if (controller) {
            const QList<KSDevice *> devices = handler->deviceGetAll(controller, 0);
            for (KSDevice *device : devices) {
                const DevModes mode = device->getDeviceMode();
                if (mode != DevModeNormal && mode != DevModeUploadError
                    && mode != DevModeUploadNeedsFw && mode != DevModePowerCycleNeeded) {
                    portReady = false;
                    break;
                }
            }
        }
        position.value() = portReady;
        ++position;
        if (position == ready.end())
            position = ready.begin();
        allReady = std::all_of(ready.cbegin(), ready.cend(), [](bool flag) { return flag; });
        if (allReady || !watch.keepWaiting())
            break;
        processPendingEvents();
        idleWait();
    }
    return allReady;
}
