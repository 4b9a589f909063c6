// KSController: the module map, the exclusive module and the relays of module
// events to the manager.
//
// The map holds one module object per bus address. Entries are never removed
// while the controller lives: a module that leaves the bus is marked absent
// (KSDevice::setDevicePresent) and every reader skips it; a later creation at
// the same address replaces the entry, the absent object staying a child of
// the controller until the controller goes.
#include "kscontroller.h"

#include "kshandler.h"

#include <QReadLocker>
#include <QThread>
#include <QWriteLocker>

namespace {

// Number of bus addresses, 0 to 255.
constexpr int kAddressCount = 256;

bool isAddress(int address)
{
    return address >= 0 && address < kAddressCount;
}

// The modes of a running transfer; leaving them otherwise than through the
// transfer's end releases the bus.
bool isTransferMode(DevModes mode)
{
    return mode == DevModeUploadStart || mode == DevModeUploading;
}

} // namespace

// ---- Readers (any thread) ---------------------------------------------------

KSDevice *KSController::presentDeviceLocked(quint8 devId) const
{
    const QPointer<KSDevice> device = devices.value(devId);
    if (!device || !device->getDevicePresent())
        return nullptr;
    return device.data();
}

bool KSController::deviceExists(uchar devId) const
{
    QReadLocker locker(&lock);
    return presentDeviceLocked(devId) != nullptr;
}

KSDevice *KSController::deviceGet(uchar devId) const
{
    QReadLocker locker(&lock);
    return presentDeviceLocked(devId);
}

QList<KSDevice *> KSController::deviceGetAll(ushort devType) const
{
    QList<KSDevice *> result;
    QReadLocker locker(&lock);
    for (auto it = devices.cbegin(); it != devices.cend(); ++it) {
        KSDevice *device = presentDeviceLocked(it.key());
        if (device && (devType == 0 || device->getDeviceType() == devType))
            result << device;
    }
    return result;
}

QList<quint8> KSController::deviceGetAllIds(DevModes mode) const
{
    QList<quint8> result;
    QReadLocker locker(&lock);
    for (auto it = devices.cbegin(); it != devices.cend(); ++it) {
        KSDevice *device = presentDeviceLocked(it.key());
        if (device && (mode == kAnyDeviceMode || device->getDeviceMode() == mode))
            result << it.key();
    }
    return result;
}

QList<quint16> KSController::deviceGetAllTypes() const
{
    QList<quint16> result;
    result.reserve(kAddressCount);
    QReadLocker locker(&lock);
    for (int address = 0; address < kAddressCount; ++address) {
        KSDevice *device = presentDeviceLocked(quint8(address));
        result << (device ? device->getDeviceType() : quint16(0));
    }
    return result;
}

bool KSController::isUploadActive() const
{
    QReadLocker locker(&lock);
    for (auto it = devices.cbegin(); it != devices.cend(); ++it) {
        KSDevice *device = presentDeviceLocked(it.key());
        if (device && device->getDeviceMode() == DevModeUploading)
            return true;
    }
    return false;
}

// ---- Creating and removing (controller's thread) ---------------------------

KSDevice *KSController::deviceCreate(uchar devId, ushort devType, bool liveMode, bool enabled,
                                     QString Description)
{
    KSDevice *existing = nullptr;
    KSDevice *created = nullptr;
    {
        QWriteLocker locker(&lock);
        Q_ASSERT_X(QThread::currentThread() == this->thread(), "Kesta\\kscontroller",
                   "QThread::currentThread() == this->thread()");
        existing = presentDeviceLocked(devId);
        if (!existing) {
            // Constructed and connected under the lock: no reader sees a
            // half-wired module.
            created = new KSDevice(devId, devType, liveMode, enabled, Description, this);
            // The PIC bootloader access code is a site setting of the bus library.
            if (handler)
                created->setPicAccessCode(handler->getPicAccessCode());
            devices.insert(devId, created);
            connect(created, &KSDevice::sigDeviceModeChanged, this,
                    &KSController::slotDeviceModeChanged);
            connect(created, &KSDevice::sigDeviceUploadStarted, this,
                    &KSController::slotDeviceUploadStarted);
            connect(created, &KSDevice::sigDeviceUploadProgress, this,
                    &KSController::slotDeviceUploadProgress);
            connect(created, &KSDevice::sigDeviceUploadEnded, this,
                    &KSController::slotDeviceUploadEnded);
            // The device logger's connections belong here, once it exists.
            connect(created, &KSDevice::sigDeviceLogOptimizedChanged, this,
                    &KSController::slotDeviceLogOptimizedChanged);
        }
    }

    KSDevice *result = existing;
    if (existing) {
        existing->deviceSetLive(liveMode);
        existing->deviceSetEnabled(enabled);
        existing->setDeviceDesc(Description);
    } else {
        result = created;
        emit sigDeviceCreated(pipename, created->getDeviceId(), created->getDeviceType(),
                              created->getDeviceSysType());
    }

    // PIC modules answer only the fixed master id; from now on every
    // telegram of this controller carries it, until the next open.
    if (KSHandler::isPicModuleType(devType))
        fixedMasterId = true;
    return result;
}

void KSController::deviceRemove(uchar devId)
{
    KSDevice *removed = nullptr;
    {
        QWriteLocker locker(&lock);
        removed = presentDeviceLocked(devId);
        if (removed)
            removed->setDevicePresent(false);
    }
    if (removed)
        emit sigDeviceRemoved(pipename, removed->getDeviceId(), removed->getDeviceType(),
                              removed->getDeviceSysType());
}

void KSController::deviceRemoveAll()
{
    QList<quint8> addresses;
    {
        QReadLocker locker(&lock);
        addresses = devices.keys();
    }
    for (quint8 address : qAsConst(addresses))
        deviceRemove(address);
}

void KSController::addPreDefinedDevice(uchar devId, ushort devType)
{
    predefinedDevices.insert(devId, devType);
}

QString KSController::getLogDatabasePath() const
{
    return handler ? handler->getLogDatabasePath() : QString();
}

void KSController::cloudConnectionEnable(bool enable)
{
    emit sigCloudConnectionEnable(enable);
}

// ---- Exclusive module (controller's thread) ----------------------------------

void KSController::setExclusiveDevice(int address)
{
    {
        QReadLocker locker(&lock);
        exclusiveDevice = (isAddress(address) && presentDeviceLocked(quint8(address)))
                              ? qint16(address)
                              : kNoDevice;
    }
    const qint16 exclusive = exclusiveDevice;
    const QList<KSDevice *> present = deviceGetAll();
    for (KSDevice *device : present) {
        if (exclusive == kNoDevice)
            device->deviceSetEnabled(true);
        else
            device->deviceSetEnabled(device->getDeviceId() == exclusive);
    }
}

void KSController::releaseExclusiveDevice(KSDevice *leaving)
{
    exclusiveDevice = kNoDevice;
    exclusiveForUpload = false;
    const QList<KSDevice *> present = deviceGetAll();
    for (KSDevice *device : present) {
        if (device != leaving)
            device->deviceSetEnabled(true);
    }
}

// ---- Module events (controller's thread) -------------------------------------

void KSController::slotDeviceModeChanged(KSDevice *device, DevModes oldMode, DevModes newMode,
                                         DevErrors error)
{
    Q_UNUSED(oldMode)
    Q_UNUSED(error)
    if (!device)
        return;
    const quint8 address = device->getDeviceId();

    // A transfer left without its end (the module was disabled or forced into
    // another mode) never reports sigDeviceUploadEnded: the bus is released
    // here, or the rest of it would stay disabled.
    if (exclusiveForUpload && exclusiveDevice == address && !isTransferMode(newMode))
        releaseExclusiveDevice(device);

    // Serial speed change: a capable module that became ready asks for its
    // speed, one that timed out for the basic speed.
    if (newMode != DevModeNormal && newMode != DevModeTimeout)
        return;
    const signed char speedCap = device->getModuleSpeedCap();
    if (!KSHandler::isSpeedCapableType(device->getDeviceType()) || speedCap == 0
        || !speedChangeAllowed || !isSerial)
        return;
    speedCapTarget = newMode == DevModeNormal ? speedCap : 0;
    speedChangePending = true;
    speedChangeDeviceId = address;
}

void KSController::slotDeviceUploadStarted(KSDevice *device)
{
    if (!device)
        return;
    setExclusiveDevice(device->getDeviceId());
    exclusiveForUpload = exclusiveDevice != kNoDevice;
    emit sigDeviceUploadStarted(pipename, device->getDeviceId(), device->getDeviceType(),
                                device->getDeviceSysType());
}

void KSController::slotDeviceUploadProgress(KSDevice *device, int percent)
{
    if (!device)
        return;
    emit sigDeviceUploadProgress(pipename, device->getDeviceId(), device->getDeviceType(),
                                 device->getDeviceSysType(), percent);
}

void KSController::slotDeviceUploadEnded(KSDevice *device, DevUplErrorTypes result)
{
    if (!device)
        return;
    // A late end of a transfer that already lost its hold must not release
    // the hold another module has taken since.
    if (exclusiveDevice == kNoDevice || exclusiveDevice == device->getDeviceId())
        releaseExclusiveDevice(nullptr);
    emit sigDeviceUploadEnded(pipename, device->getDeviceId(), device->getDeviceType(),
                              device->getDeviceSysType(), result);
}

void KSController::slotDeviceLogOptimizedChanged(KSDevice *device, bool optimized)
{
    if (!device)
        return;
    // A log download never takes the bus from a running transfer, nor gives
    // the transfer's hold away.
    if (exclusiveForUpload)
        return;
    setExclusiveDevice(optimized ? int(device->getDeviceId()) : -1);
}
