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

#include <algorithm>

using namespace UploadHandlerWaits;

namespace {

const QString kDevIdPrefix = QStringLiteral("DevId-");
const QString kDeviceTypeKey = QStringLiteral("DeviceType");
const QString kVersionKey = QStringLiteral("Version");
const QString kRetriesKey = QStringLiteral("Retries");

// The entries of a temporary port go by its bus endpoint, the one its bus
// lock names ("tcp:127.0.0.1:10001"), as "tcp://127.0.0.1:10001" in the
// list: no port name holds a '/', so such a key never meets a configured
// port's entries. A settings group cannot hold a '/' either: in the file
// the endpoint itself is a group, of a group of its own.
bool isEndpointKey(const QString &key)
{
    return key.contains(QLatin1Char('/'));
}

QString endpointKey(const tPipeDetails &port)
{
    const QString endpoint = KSBusLock::endpointOf(port);
    const int colon = endpoint.indexOf(QLatin1Char(':'));
    return endpoint.left(colon) + QStringLiteral("://") + endpoint.mid(colon + 1);
}

QString endpointGroup(const QString &key)
{
    QString group = key;
    const int separator = group.indexOf(QLatin1String("://"));
    if (separator >= 0)
        group.replace(separator, 3, QLatin1Char(':'));
    return group.remove(QLatin1Char('/'));
}

// The entry key of an endpoint's group; empty for a group that names none.
QString endpointKeyOfGroup(const QString &group)
{
    const int colon = group.indexOf(QLatin1Char(':'));
    return colon < 0 ? QString() : group.left(colon) + QStringLiteral("://") + group.mid(colon + 1);
}

// Drops group and every setting under it.
void removeGroup(StoredSettings::tSettings &settings, const QString &group)
{
    settings.remove(group);
    const QString prefix = group + QLatin1Char('/');
    auto setting = settings.lowerBound(prefix);
    while (setting != settings.end() && setting.key().startsWith(prefix))
        setting = settings.erase(setting);
}

// The modules of group: each group "<port>/<module>" under it is one, at the
// address that its name gives after "DevId-" (0 when that is no number),
// listed under keyOfGroup of its port's group (the group's own name when
// null).
void readGroup(const StoredSettings::tSettings &settings, const QString &group,
               QString (*keyOfGroup)(const QString &), tFailedDeviceMap *list)
{
    const QString prefix = group + QLatin1Char('/');
    QString last;
    for (auto setting = settings.lowerBound(prefix);
         setting != settings.cend() && setting.key().startsWith(prefix); ++setting) {
        const QStringList parts = setting.key().mid(prefix.size()).split(QLatin1Char('/'));
        // A setting right under a port or a module names no module.
        if (parts.size() < 3)
            continue;
        const QString module = prefix + parts.at(0) + QLatin1Char('/') + parts.at(1) + QLatin1Char('/');
        // The settings of one module follow each other in the map.
        if (module == last)
            continue;
        last = module;
        const QString key = keyOfGroup ? keyOfGroup(parts.at(0)) : parts.at(0);
        if (key.isEmpty())
            continue;
        tFailedDevice entry;
        entry.moduleType = quint16(settings.value(module + kDeviceTypeKey).toInt());
        entry.version = settings.value(module + kVersionKey).toString();
        entry.retries = settings.value(module + kRetriesKey).toInt();
        (*list)[key].insert(quint8(parts.at(1).mid(kDevIdPrefix.size()).toInt()), entry);
    }
}

// The list as the settings hold it.
tFailedDeviceMap readFailedDevices(const StoredSettings::tSettings &settings)
{
    tFailedDeviceMap list;
    readGroup(settings, QString::fromLatin1(UploadHandler::kFailedDevicesGroup), nullptr, &list);
    readGroup(settings, QString::fromLatin1(UploadHandler::kFailedEndpointsGroup),
              endpointKeyOfGroup, &list);
    return list;
}

// Replaces both groups by list.
void writeFailedDevices(StoredSettings::tSettings &settings, const tFailedDeviceMap &list)
{
    const QString ports = QString::fromLatin1(UploadHandler::kFailedDevicesGroup);
    const QString endpoints = QString::fromLatin1(UploadHandler::kFailedEndpointsGroup);
    removeGroup(settings, ports);
    removeGroup(settings, endpoints);
    for (auto port = list.cbegin(); port != list.cend(); ++port) {
        const QString group = isEndpointKey(port.key())
                                  ? endpoints + QLatin1Char('/') + endpointGroup(port.key())
                                  : ports + QLatin1Char('/') + port.key();
        for (auto device = port.value().cbegin(); device != port.value().cend(); ++device) {
            const QString prefix = group + QLatin1Char('/') + kDevIdPrefix
                                   + QString::number(device.key()) + QLatin1Char('/');
            settings.insert(prefix + kDeviceTypeKey, int(device.value().moduleType));
            settings.insert(prefix + kVersionKey, device.value().version);
            settings.insert(prefix + kRetriesKey, device.value().retries);
        }
    }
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
    // A file that cannot be read holds no list (its save tells why).
    StoredSettings::tSettings settings;
    StoredSettings(failedDevicesFilePath()).read(&settings, nullptr);
    failedDevices = readFailedDevices(settings);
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
    // The settings are read again under the file's lock: this run's changes
    // go into the list as other runs left it.
    const bool saved = StoredSettings(path).update(
        [this, &stored, &created](StoredSettings::tSettings &settings) {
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

QString UploadHandler::failedListKey(const QString &pipename) const
{
    // Every temporary port is named alike ("UploaderPort" of -p tcp,...),
    // on whichever bus it is: its modules go by the bus endpoint.
    if (!handler)
        return pipename;
    const tPipeDetails port = handler->temporaryPortGet(pipename);
    if (!port.isValid())
        return pipename;
    return endpointKey(port);
}

bool UploadHandler::changeFailedDevices(tFailedDeviceChange change)
{
    change.pipename = failedListKey(change.pipename);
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
    // The port's entries in the list: a configured port's by its name, a
    // temporary port's by its bus endpoint (which no other bus shares).
    const QString listKey = failedListKey(pipename);
    const bool temporary = listKey != pipename;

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
            const bool configured = temporary || handler->portGetAll(false).contains(pipename);
            const bool remembered =
                failedDevices.contains(listKey) && !failedDevices.value(listKey).isEmpty();
            if (!configured || !remembered) {
                // The port's entries as this run knows them: one another
                // run adds meanwhile is its own.
                const QList<quint8> addresses = failedDevices.value(listKey).keys();
                for (quint8 gone : addresses) {
                    tFailedDeviceChange change;
                    change.kind = tFailedDeviceChange::Remove;
                    change.pipename = listKey;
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
            const auto &devices = failedDevices[listKey];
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
