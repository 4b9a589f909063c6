// UploadHandler: module records, scan following and firmware choice.

#include "uploadhandler.h"
#include "uploadhandler_p.h"

#include "firmwarehandler.h"
#include "kscontroller.h"
#include "kshandler.h"
#include "versionorder.h"

#include <QRegularExpression>

namespace {

// A version such as 1.05, optionally a dash and a build label, ending at
// white space or at the end of the text.
const QRegularExpression &versionExpression()
{
    // Built once, on the first call, and shared afterwards. The part after the point admits
    // hexadecimal digits and the label admits commas and square brackets. "1.05-123 rest" gives
    // version "1.05" and build "123". "1.05x" and "1.05-" do not match at all, because white space
    // or the end of the text must follow the version or its label.
    static const QRegularExpression expression(
        QStringLiteral("^(?<version>\\d+\\.[0-9a-fA-F]+)(-(?<build>[a-zA-Z0-9,\\[,\\]]+)){0,1}(\\s|$)"),
        QRegularExpression::CaseInsensitiveOption);
    return expression;
}

} // namespace

UploadHandler::UploadHandler(KSHandler *ksHandler, FirmwareHandler *firmware, QObject *parent)
    : QObject(parent), handler(ksHandler), firmwareHandler(firmware)
{
    // Registration comes before the first connect, since a queued signal can carry only argument
    // types known to Qt's meta-type system.
    registerMetaTypes();
    registerFirmwareMetaTypes();
    // Without a bus manager no scan is followed, so records come only from direct calls of
    // addDeviceRecord.
    if (handler) {
        connect(handler, &KSHandler::sigBusScanningStarted, this,
                &UploadHandler::slotBusScanningStarted);
        connect(handler, &KSHandler::sigControllerBusScanDeviceFound, this,
                &UploadHandler::slotControllerBusScanDeviceFound);
        connect(handler, &KSHandler::sigBusScanningCompleted, this,
                &UploadHandler::slotBusScanningCompleted);
        connect(handler, &KSHandler::sigControllerClosed, this,
                &UploadHandler::slotControllerClosed);
    }
}

// Frees the records, which the port entries own through plain pointers. An entry is taken out of
// ports before it goes to retiredPorts, so it is in one of the two containers and is deleted once.
UploadHandler::~UploadHandler()
{
    for (tUploadPort *port : qAsConst(ports)) {
        qDeleteAll(port->modules);
        delete port;
    }
    ports.clear();
    for (tUploadPort *port : qAsConst(retiredPorts)) {
        qDeleteAll(port->modules);
        delete port;
    }
    retiredPorts.clear();
}

void UploadHandler::registerMetaTypes()
{
    qRegisterMetaType<UploadHandler::eUploadState>("UploadHandler::eUploadState");
    qRegisterMetaType<UploadHandler::eUploadStatus>("UploadHandler::eUploadStatus");
    qRegisterMetaType<UploadHandler::eUploadRequest>("UploadHandler::eUploadRequest");
    registerFirmwareMetaTypes();
    KSDevice::registerMetaTypes();
}

// ---- Firmware package ----------------------------------------------------

bool UploadHandler::loadFirmwareFile(const QString &fileName, QStringList *errors)
{
    bool result = false;
    if (firmwareHandler)
        result = firmwareHandler->parseFirmwareFile(fileName, errors);
    refreshFirmwareSelections();
    return result;
}

void UploadHandler::refreshFirmwareSelections()
{
    // Copy the list of records first: the signals may reach code that
    // processes events.
    QList<QPair<QPointer<KSDevice>, quint16>> modules;
    for (tUploadPort *port : qAsConst(ports)) {
        for (tUploadDevice *record : qAsConst(port->modules))
            modules.append(qMakePair(record->device, record->moduleType));
    }
    // The two type signals go out before the record is looked up, and their slots may drop it. The
    // loop therefore keeps the guarded module pointer instead of a record pointer, which could be
    // freed by then.
    for (const auto &entry : qAsConst(modules)) {
        emit sigAvailableFWDetailsChanged(entry.second);
        emit sigAvailableBLDetailsChanged(entry.second);
        KSDevice *device = entry.first.data();
        // Looked up only now, after the signals. A module that was deleted gives a null pointer,
        // for which findRecord returns null, and the entry is skipped.
        tUploadDevice *record = findRecord(device);
        if (!record)
            continue;
        // A forced or skipped part chosen earlier does not survive a new scan or package; both
        // parts go back to "only when newer".
        record->blRequest = UploadRequestNone;
        record->fwRequest = UploadRequestNone;
        QString fwVersion;
        QString blVersion;
        // Order 1 lists the newest image first, so the first entry is the one wanted. With no
        // package or no image of the type the text stays empty, and selectVersion then clears the
        // earlier choice.
        if (firmwareHandler && firmwareHandler->isLoaded()) {
            const QList<tFirmwareData> fw =
                firmwareHandler->firmwareDataList(record->moduleType, ProgramTypeApplication, 1);
            if (!fw.isEmpty())
                fwVersion = fw.first().versionBuildText();
            const QList<tFirmwareData> bl =
                firmwareHandler->firmwareDataList(record->moduleType, ProgramTypeBootloader, 1);
            if (!bl.isEmpty())
                blVersion = bl.first().versionBuildText();
        }
        // Each call finds the record again through device. If a slot of the first selection signal
        // drops the record, the second call returns false and touches nothing.
        selectFWVersion(device, fwVersion, UploadRequestNone);
        selectBLVersion(device, blVersion, UploadRequestNone);
    }
}

// ---- Store pass-throughs -------------------------------------------------

tFirmwareDetailsList UploadHandler::availableBLDetails(quint16 moduleType, int order) const
{
    return firmwareDetailsList(moduleType, ProgramTypeBootloader, order);
}

tFirmwareDetailsList UploadHandler::availableFWDetails(quint16 moduleType, int order) const
{
    return firmwareDetailsList(moduleType, ProgramTypeApplication, order);
}

tFirmwareDetailsList UploadHandler::firmwareDetailsList(quint16 moduleType, int programType,
                                                        int order) const
{
    if (!firmwareHandler)
        return {};
    return firmwareHandler->firmwareDetailsList(moduleType, programType, order);
}

QStringList UploadHandler::availableVersions(quint16 moduleType, int programType, int order) const
{
    if (!firmwareHandler)
        return {};
    return firmwareHandler->availableVersions(moduleType, programType, order);
}

QString UploadHandler::uploaderInfoBuild() const
{
    return firmwareHandler ? firmwareHandler->uploaderInfoBuild() : QString();
}

QString UploadHandler::uploaderInfoDate() const
{
    return firmwareHandler ? firmwareHandler->uploaderInfoDate() : QString();
}

QString UploadHandler::uploaderInfoProductName() const
{
    return firmwareHandler ? firmwareHandler->uploaderInfoProductName() : QString();
}

void UploadHandler::listAvailableFirmwares(QStringList *lines) const
{
    if (firmwareHandler && lines)
        firmwareHandler->listAvailableFirmwares(*lines);
}

// ---- Choice per module -----------------------------------------------------

bool UploadHandler::selectBLVersion(KSDevice *device, const QString &version, int request)
{
    return selectVersion(device, version, request, ProgramTypeBootloader);
}

bool UploadHandler::selectFWVersion(KSDevice *device, const QString &version, int request)
{
    return selectVersion(device, version, request, ProgramTypeApplication);
}

// Shared body of both selections: it looks for the image in the store, keeps a copy of its details
// in the record and tells the result by signal. The copy means that the record holds no pointer
// into the store's list.
bool UploadHandler::selectVersion(KSDevice *device, const QString &version, int request,
                                  int programType)
{
    // A record is found only while its guarded pointer still equals device, so device can be
    // dereferenced below without a null check of its own.
    tUploadDevice *record = findRecord(device);
    if (!record)
        return false;
    // Every program type other than the application counts as the bootloader part, here and in the
    // choice of the signal.
    const bool bootloader = programType != ProgramTypeApplication;
    tFirmwareDetails chosen;
    bool found = false;
    if (!version.isEmpty() && firmwareHandler) {
        const tFirmwareDetailsList images =
            firmwareHandler->firmwareDetailsList(device->getDeviceType(), programType, 1);
        for (const tFirmwareDetails &image : images) {
            if (image.versionBuildText().compare(version, Qt::CaseInsensitive) == 0) {
                chosen = image;
                found = true;
                break;
            }
        }
    }
    // Without a match, chosen is still a default record, so storing it clears the earlier image.
    // The request falls back to none with it, so that a force is not left standing without an
    // image.
    if (bootloader) {
        record->selectedBL = chosen;
        record->blRequest = found ? request : int(UploadRequestNone);
    } else {
        record->selectedFW = chosen;
        record->fwRequest = found ? request : int(UploadRequestNone);
    }
    // The signal is sent after the record is updated, so a slot that asks for the selected version
    // gets the new one. An empty text tells that the choice was cleared.
    const QString text = found ? chosen.versionBuildText() : QString();
    if (bootloader)
        emit sigSelectedBLVersionChanged(device, text);
    else
        emit sigSelectedFWVersionChanged(device, text);
    return found;
}

tFirmwareDetails UploadHandler::selectedBLDetails(KSDevice *device) const
{
    const tUploadDevice *record = findRecord(device);
    return record ? record->selectedBL : tFirmwareDetails();
}

tFirmwareDetails UploadHandler::selectedFWDetails(KSDevice *device) const
{
    const tUploadDevice *record = findRecord(device);
    return record ? record->selectedFW : tFirmwareDetails();
}

QString UploadHandler::selectedBLVersion(KSDevice *device) const
{
    const tUploadDevice *record = findRecord(device);
    return record ? record->selectedBL.versionBuildText() : QString();
}

QString UploadHandler::selectedFWVersion(KSDevice *device) const
{
    const tUploadDevice *record = findRecord(device);
    return record ? record->selectedFW.versionBuildText() : QString();
}

QString UploadHandler::moduleTypeText(quint16 moduleType)
{
    // Type 0x2A gives "0x002A-" and the type's name. Only the digits are put in upper case, so the
    // "0x" stays as it is. Both texts go in with one arg call, so a percent sign in the name is
    // not taken for a place marker.
    return QStringLiteral("0x%1-%2")
        .arg(QStringLiteral("%1").arg(moduleType, 4, 16, QLatin1Char('0')).toUpper(),
             KSHandler::moduleTypeText(moduleType, 0));
}

// ---- Version texts -----------------------------------------------------------

bool UploadHandler::splitVersionBuild(const QString &text, QString &version, QString &build)
{
    // Cleared first, so that a text without a version leaves both results empty. For the same
    // reason text must not be the same object as version or build: it would be emptied before it
    // is matched.
    version.clear();
    build.clear();
    const QRegularExpressionMatch match = versionExpression().match(text);
    if (!match.hasMatch())
        return false;
    version = match.captured(QStringLiteral("version"));
    build = match.captured(QStringLiteral("build"));
    return true;
}

QString UploadHandler::normalizeVersionText(const QString &text)
{
    QString version;
    QString build;
    // "1.05-123 rest" becomes "1.05-123". Texts brought to this form can be compared with the
    // version-build text of an image, whatever followed the version in the module's answer.
    if (!splitVersionBuild(text, version, build))
        return text;
    return tFirmwareDetails::versionBuildText(version, build);
}

bool UploadHandler::isNewerVersion(const QString &available, const QString &current)
{
    QString availableVersion;
    QString availableBuild;
    QString currentVersion;
    QString currentBuild;
    // A text that does not start with a version gives an empty version,
    // older than any other.
    splitVersionBuild(available, availableVersion, availableBuild);
    // The results of both calls are ignored on purpose, because a failed split already leaves the
    // empty version that the comparison needs. Only a strictly greater order counts, so equal
    // versions with equal builds are not newer.
    splitVersionBuild(current, currentVersion, currentBuild);
    // The store's order: numeric parts as numbers, others as text; equal
    // versions by their builds.
    return VersionOrder::compareVersionBuild(availableVersion, availableBuild, currentVersion,
                                             currentBuild)
           > 0;
}

// ---- Records -------------------------------------------------------------------

bool UploadHandler::addDeviceRecord(const QString &pipename, KSController *controller,
                                    KSDevice *device, quint8 address, quint16 deviceType)
{
    // Tested before the port entry is made, so a port whose modules could not be had gets no
    // entry.
    if (!device)
        return false;
    // The entry is made with the first module reported for the port; later modules join it, and
    // the controller given with the first one stays.
    tUploadPort *port = ports.value(pipename, nullptr);
    if (!port) {
        port = new tUploadPort;
        port->controller = controller;
        port->pipename = pipename;
        port->portState = PortStateStart;
        ports.insert(pipename, port);
    }
    auto *record = new tUploadDevice;
    record->device = device;
    record->address = address;
    record->moduleType = deviceType;

    // Follow the module first, then take its present state: the module
    // lives in its port's thread and may announce a mode or a version at
    // any moment, and one announced between taking the state and
    // connecting would be lost (a bootloader version read by the discovery
    // just then would leave the record without it, and the bootloader
    // would be written again). What it announces after connecting arrives
    // queued and in order, so its last announcement stands.
    connect(device, &KSDevice::sigDeviceModeChanged, this, &UploadHandler::slotDeviceModeChanged);
    connect(device, &KSDevice::sigDeviceTypeChanged, this, &UploadHandler::slotDeviceTypeChanged);
    connect(device, &KSDevice::sigDeviceFwVerChanged, this,
            &UploadHandler::slotDeviceFwVerChanged);
    connect(device, &KSDevice::sigDeviceBlVerChanged, this,
            &UploadHandler::slotDeviceBlVerChanged);
    connect(device, &KSDevice::sigDeviceUploadStarted, this,
            &UploadHandler::slotDeviceUploadStarted);
    connect(device, &KSDevice::sigDeviceUploadProgress, this,
            &UploadHandler::slotDeviceUploadProgress);
    // The module's own answers replace the type given by the scan. The version texts are
    // normalised just as the version slots do it, so it makes no difference by which way a version
    // reached the record.
    record->mode = device->getDeviceMode();
    record->moduleType = device->getDeviceType();
    record->blVersionText = normalizeVersionText(device->getBootloadStr());
    record->fwVersionText = normalizeVersionText(device->getFirmwareStr());

    // The record has to be in the list before the event loop delivers the module's first queued
    // signal: the slots search through findRecord and ignore a module without a record.
    port->modules.append(record);
    return true;
}

QStringList UploadHandler::portNames() const
{
    return ports.keys();
}

const tUploadDevice *UploadHandler::deviceRecord(KSDevice *device) const
{
    return findRecord(device);
}

tUploadPort *UploadHandler::portEntry(const QString &pipename) const
{
    return ports.value(pipename, nullptr);
}

tUploadDevice *UploadHandler::recordAt(const QString &pipename, int index) const
{
    const tUploadPort *port = portEntry(pipename);
    // With three modules the indexes 0 to 2 are valid; 3 or a negative one gives null, as an
    // unknown port does.
    if (!port || index < 0 || index >= port->modules.size())
        return nullptr;
    return port->modules.at(index);
}

tUploadDevice *UploadHandler::findRecord(KSDevice *device, tUploadPort **portOut) const
{
    // Reset before the search, so that a failed lookup does not leave the caller with a port from
    // an earlier one.
    if (portOut)
        *portOut = nullptr;
    // Needed for more than the caller's mistakes: a record whose module object was deleted holds a
    // null pointer, and a search for null would match it.
    if (!device)
        return nullptr;
    for (tUploadPort *port : ports) {
        for (tUploadDevice *record : qAsConst(port->modules)) {
            if (record->device == device) {
                if (portOut)
                    *portOut = port;
                return record;
            }
        }
    }
    return nullptr;
}

// Takes over an entry that the caller has already removed from ports; left in the map, it could
// still be found after its deletion. When no run is going, port is freed on return and must not be
// used again.
void UploadHandler::retirePort(tUploadPort *port)
{
    // The marks are set before the wake, so that a loop which looks again on waking finds its
    // record dropped.
    port->dropped = true;
    for (tUploadDevice *record : qAsConst(port->modules))
        record->dropped = true;
    // A loop waiting on one of these records ends at once.
    UploadHandlerWaits::wakeIdleWait();
    // A run may still hold pointers to these records further up the call stack, so they are only
    // put aside here; deleteRetired frees them when the outermost run ends.
    if (busyDepth > 0) {
        retiredPorts.append(port);
        return;
    }
    qDeleteAll(port->modules);
    delete port;
}

void UploadHandler::dropPort(const QString &pipename)
{
    tUploadPort *port = ports.take(pipename);
    if (port)
        retirePort(port);
}

void UploadHandler::dropAllPorts()
{
    // The map is emptied before the first entry is retired, so that no lookup can reach an entry
    // already freed.
    const QList<tUploadPort *> all = ports.values();
    ports.clear();
    for (tUploadPort *port : all)
        retirePort(port);
}

// depth is busyDepth or holdDepth. The signal marks only the change from idle to busy: a run that
// starts inside a hold raises busyDepth from 0 to 1 but reports nothing, since the hold has
// already done so.
void UploadHandler::enterBusy(int &depth)
{
    const bool wasBusy = isBusy();
    ++depth;
    if (!wasBusy)
        emit sigBusyChanged(true);
}

void UploadHandler::leaveRun()
{
    // Counted down first, because deleteRetired does nothing while busyDepth is above zero. For an
    // inner run that is still so, and the outer run's records stay.
    --busyDepth;
    deleteRetired();
    if (busyDepth > 0)
        return;
    emit sigRunEnded();
    // Asked again after sigRunEnded: a hold that still lives, or one taken by a slot of that
    // signal, keeps the handler busy, and idle is then not reported.
    if (!isBusy())
        emit sigBusyChanged(false);
}

UploadHandler::RunHold::RunHold(UploadHandler *handler) : handler(handler)
{
    if (handler)
        handler->enterBusy(handler->holdDepth);
}

UploadHandler::RunHold::~RunHold()
{
    if (!handler)
        return;
    // Holds are counted, so the last one to go reports idle, and only when no run is going either.
    // No retired entry needs deleting here, since that depends on busyDepth alone.
    --handler->holdDepth;
    if (!handler->isBusy())
        emit handler->sigBusyChanged(false);
}

template <typename Call>
int UploadHandler::RunHold::holderCall(int resultWhenGone, Call call)
{
    if (!handler)
        return resultWhenGone;
    // Marks the call as the holder's own. With holdDepth 1 and busyDepth 0, refusesNewRun gives
    // true while holdCallDepth is 0 and false once it is 1. A run already going still refuses the
    // call, as busyDepth is tested by itself.
    ++handler->holdCallDepth;
    const int result = call(handler.data());
    // The call processes events, and the handler may be destroyed meanwhile. The guarded pointer
    // is then null, and there is no counter left to put back.
    if (handler)
        --handler->holdCallDepth;
    return result;
}

int UploadHandler::RunHold::uploadAll()
{
    return holderCall(kResultSkipped, [](UploadHandler *upload) { return upload->uploadAll(); });
}

int UploadHandler::RunHold::recoverFailedDevices(const QString &pipename)
{
    return holderCall(kResultFailed, [&pipename](UploadHandler *upload) {
        return upload->recoverFailedDevices(pipename);
    });
}

void UploadHandler::deleteRetired()
{
    if (busyDepth > 0)
        return;
    // The member list is emptied before the entries are freed, so it does not hold pointers to
    // deleted entries at any moment.
    const QList<tUploadPort *> retired = retiredPorts;
    retiredPorts.clear();
    for (tUploadPort *port : retired) {
        qDeleteAll(port->modules);
        delete port;
    }
}

// ---- Scan following --------------------------------------------------------------

void UploadHandler::slotBusScanningStarted()
{
    // Set before the wake, so that a wait that looks again sees the scan as running. The old
    // records are then dropped, and the scan builds new ones module by module.
    scanRunning = true;
    // A recovery waits for the scan to start and to end.
    UploadHandlerWaits::wakeIdleWait();
    dropAllPorts();
    emit sigStatusMessage(tr("Busscanning started."));
}

void UploadHandler::slotControllerBusScanDeviceFound(QString pipename, uchar deviceId,
                                                     ushort deviceType)
{
    if (!handler)
        return;
    KSController *controller = handler->controllerGet(pipename);
    // A module object that cannot be had is skipped: the record needs its
    // mode, type, versions and signals.
    KSDevice *device = controller ? handler->deviceGet(controller, deviceId) : nullptr;
    addDeviceRecord(pipename, controller, device, deviceId, deviceType);
}

void UploadHandler::slotBusScanningCompleted(bool aborted)
{
    scanRunning = false;
    UploadHandlerWaits::wakeIdleWait();
    // Records made during the scan carry no chosen images until this refresh. An aborted scan may
    // have met only some of the modules, so its records are dropped rather than offered for an
    // upgrade.
    if (!aborted) {
        emit sigStatusMessage(tr("Busscanning completed."));
        refreshFirmwareSelections();
    } else {
        emit sigStatusMessage(tr("Busscanning aborted."));
        dropAllPorts();
    }
}

void UploadHandler::slotControllerClosed(QString pipename)
{
    // A PIC module whose application was being written when its port went
    // away is left without a working application, and its record goes with
    // the port before the upgrade machine could see the module go absent.
    // It is failed and listed as a transfer that ended in mode 0 would be,
    // so that the next recovery of the port finds it.
    if (tUploadPort *port = ports.value(pipename)) {
        // This has to come before dropPort, which takes the records out of reach and, with no run
        // going, deletes them.
        for (tUploadDevice *record : qAsConst(port->modules)) {
            if (record->state != UploadStateFwWait
                || !KSHandler::isPicModuleType(record->moduleType))
                continue;
            record->fwStatus = UploadStatusFailed;
            record->state = UploadStateFwFailed;
            // The last argument says that this was not a failure to start, so it is not counted as
            // one towards the limit at which a remembered module is dropped.
            addFailedDevice(pipename, record->address, record->moduleType,
                            record->selectedFW.versionBuildText(), false);
        }
    }
    dropPort(pipename);
}

// ---- Module signals ------------------------------------------------------------

void UploadHandler::slotDeviceModeChanged(KSDevice *device, DevModes, DevModes newMode, DevErrors)
{
    tUploadDevice *record = findRecord(device);
    if (!record)
        return;
    // While a part's transfer is awaited, a failure mode is kept until the
    // upgrade machine has seen it: a module that fails and at once moves on
    // (mode 7, then 10 "Upload needs FW" after its status read) would
    // otherwise leave the machine waiting for a mode that never comes.
    const bool waiting =
        record->state == UploadStateBlWait || record->state == UploadStateFwWait;
    // With mode 7 kept, a following 10 is ignored while a following 4 is taken, as that is a
    // failure mode too. Outside the two wait states every mode is taken as it comes.
    if (waiting && isTransferFailureMode(record->mode) && !isTransferFailureMode(newMode))
        return;
    record->mode = newMode;
    // A module whose transfer is being started or awaited moves its upgrade
    // on with this mode: the waiting loop looks at once.
    if (waiting || record->state == UploadStateBlStart || record->state == UploadStateFwStart)
        UploadHandlerWaits::wakeIdleWait();
}

bool UploadHandler::isTransferFailureMode(DevModes mode)
{
    switch (mode) {
    // This is also the mode a new record starts with, so a record reads as failed until the mode
    // of its module has been taken over.
    case DevModeDisabled:
    case DevModeDownloadingLog:
    case DevModeTimeout:
    case DevModeUploadError:
    case DevModePowerCycleNeeded:
        return true;
    default:
        return false;
    }
}

void UploadHandler::slotDeviceTypeChanged(KSDevice *device, ushort, ushort newTypeId)
{
    // Only the type is renewed. The images already chosen stay until the next selection or
    // refresh.
    if (tUploadDevice *record = findRecord(device))
        record->moduleType = newTypeId;
}

void UploadHandler::slotDeviceBlVerChanged(KSDevice *device, ushort, QString bootloadStr)
{
    if (tUploadDevice *record = findRecord(device))
        record->blVersionText = normalizeVersionText(bootloadStr);
}

void UploadHandler::slotDeviceFwVerChanged(KSDevice *device, ushort, QString firmwareStr)
{
    if (tUploadDevice *record = findRecord(device))
        record->fwVersionText = normalizeVersionText(firmwareStr);
}
