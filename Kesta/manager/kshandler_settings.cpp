// KSHandler: effective scan settings, the log line, and the port and
// collection operations forwarded to the port registry.
#include "kshandler.h"

#include "ksbuslock.h"

#include <QMutexLocker>

namespace {

// Effective values while the forced full-range scan is on.
constexpr quint8 kFullRangeFirstAddr = 0;
// 255 is the largest quint8, so the range 0 to 255 takes in every address that type can hold.
constexpr quint8 kFullRangeLastAddr = 255;

} // namespace

// ---- Effective scan settings ------------------------------------------------

void KSHandler::recomputeScanSettingsLocked()
{
    // The caller must already hold settingsLock, as loadSettings and setForcedFullRangeScan do;
    // this method takes no lock itself. Without a registry the cached members stay as they are,
    // and the getters apply the forced values on their own.
    if (!pipeListHandler)
        return;
    // The timeout is outside the forced scan: it comes from the registry in both modes.
    serialportTimeout = pipeListHandler->getSerialportTimeout();
    // Forcing overwrites only the cached members and leaves the registry alone, so the next pass
    // with the flag off brings the registry's settings back.
    if (forcedFullRangeScan) {
        advancedSettingsEnabled = true;
        fixedMasterId = true;
        specificScan = true;
        specificScanStart = kFullRangeFirstAddr;
        specificScanEnd = kFullRangeLastAddr;
    } else {
        advancedSettingsEnabled = pipeListHandler->getAdvancedSettingsEnabled();
        fixedMasterId = pipeListHandler->getFixedMasterId();
        specificScan = pipeListHandler->getSpecificScan();
        pipeListHandler->getSpecificScanRange(specificScanStart, specificScanEnd);
    }
}

// The getter refreshes the cached member on each call: the forced value comes first, then the
// registry's, and the last cached value serves only when there is no registry. A change made
// directly in the registry is therefore seen at the next call.
bool KSHandler::getAdvancedSettingsEnabled()
{
    // Even reading needs the lock, because the refresh below writes the member.
    QMutexLocker locker(&settingsLock);
    if (forcedFullRangeScan)
        advancedSettingsEnabled = true;
    else if (pipeListHandler)
        advancedSettingsEnabled = pipeListHandler->getAdvancedSettingsEnabled();
    return advancedSettingsEnabled;
}

bool KSHandler::getFixedMasterId()
{
    QMutexLocker locker(&settingsLock);
    if (forcedFullRangeScan)
        fixedMasterId = true;
    else if (pipeListHandler)
        fixedMasterId = pipeListHandler->getFixedMasterId();
    return fixedMasterId;
}

bool KSHandler::getSpecificScan()
{
    QMutexLocker locker(&settingsLock);
    if (forcedFullRangeScan)
        specificScan = true;
    else if (pipeListHandler)
        specificScan = pipeListHandler->getSpecificScan();
    return specificScan;
}

void KSHandler::getSpecificScanRange(quint8 &start, quint8 &end)
{
    // Both ends are refreshed and copied out under one lock. If another thread changes 10 to 20
    // into 30 to 40 through setSpecificScanRange, the caller gets one pair or the other, not 10 to
    // 40.
    QMutexLocker locker(&settingsLock);
    if (forcedFullRangeScan) {
        specificScanStart = kFullRangeFirstAddr;
        specificScanEnd = kFullRangeLastAddr;
    } else if (pipeListHandler) {
        pipeListHandler->getSpecificScanRange(specificScanStart, specificScanEnd);
    }
    start = specificScanStart;
    end = specificScanEnd;
}

quint8 KSHandler::getSerialportTimeout()
{
    QMutexLocker locker(&settingsLock);
    // No forced branch here: the forced scan does not touch the timeout.
    if (pipeListHandler)
        serialportTimeout = pipeListHandler->getSerialportTimeout();
    return serialportTimeout;
}

// While the scan is forced, a new value still reaches the registry, but getAdvancedSettingsEnabled
// goes on returning true until forcing ends. The three setters that follow behave alike towards
// their getters.
void KSHandler::setAdvancedSettingsEnabled(bool enabled)
{
    QMutexLocker locker(&settingsLock);
    advancedSettingsEnabled = enabled;
    if (pipeListHandler)
        pipeListHandler->setAdvancedSettingsEnabled(enabled);
}

void KSHandler::setFixedMasterId(bool fixed)
{
    QMutexLocker locker(&settingsLock);
    fixedMasterId = fixed;
    if (pipeListHandler)
        pipeListHandler->setFixedMasterId(fixed);
}

void KSHandler::setSpecificScan(bool specific)
{
    QMutexLocker locker(&settingsLock);
    specificScan = specific;
    if (pipeListHandler)
        pipeListHandler->setSpecificScan(specific);
}

void KSHandler::setSpecificScanRange(quint8 start, quint8 end)
{
    // The two ends are stored as given, with no check here that start is not above end. With
    // forcing on, setting 10 to 20 still reads back as 0 to 255.
    QMutexLocker locker(&settingsLock);
    specificScanStart = start;
    specificScanEnd = end;
    if (pipeListHandler)
        pipeListHandler->setSpecificScanRange(start, end);
}

void KSHandler::setSerialportTimeout(quint8 timeoutMs)
{
    QMutexLocker locker(&settingsLock);
    // Unlike the other setters, this one changes nothing without a registry, so the cached timeout
    // keeps its previous value.
    if (!pipeListHandler)
        return;
    pipeListHandler->setSerialportTimeout(timeoutMs);
    // Reading the value back makes the cache hold what the registry reports rather than simply the
    // argument.
    serialportTimeout = pipeListHandler->getSerialportTimeout();
}

void KSHandler::loadSettings()
{
    // Loading and recomputing share one lock, so no getter runs between the two. A forced scan
    // stays in force across a load, since the flag is not part of what is loaded here.
    QMutexLocker locker(&settingsLock);
    if (pipeListHandler)
        pipeListHandler->loadSettings();
    recomputeScanSettingsLocked();
}

void KSHandler::saveSettings()
{
    // No cached member is read or written, so settingsLock is not taken. What gets saved is the
    // registry's own state; the forced values are not passed to it.
    if (pipeListHandler)
        pipeListHandler->saveSettings();
}

void KSHandler::setForcedFullRangeScan(bool forced)
{
    {
        // The inner scope releases settingsLock before the signal goes out: directly connected
        // slots run inside the emit and may call getters that take the same lock.
        QMutexLocker locker(&settingsLock);
        forcedFullRangeScan = forced;
        recomputeScanSettingsLocked();
    }
    emit sigShowForcedFullRangeScan(forced);
}

bool KSHandler::getForcedFullRangeScan() const
{
    QMutexLocker locker(&settingsLock);
    return forcedFullRangeScan;
}

QString KSHandler::getPicAccessCode() const
{
    // Without a registry the built-in default code applies, so maskAccessCode still has a code to
    // look for.
    return pipeListHandler ? pipeListHandler->getPicAccessCode()
                           : QLatin1String(KSPipeListHandler::kDefaultPicAccessCode);
}

QString KSHandler::maskAccessCode(const QString &text) const
{
    // The code is fetched anew for each text, so a changed code is masked from the next log line
    // on.
    return KSPipeListHandler::maskAccessCode(text, getPicAccessCode());
}

// ---- Log line and log database ----------------------------------------------

void KSHandler::writeLogMessage(const QString &logMessage)
{
    // Emitted from the caller's thread: receivers in the main thread get it
    // queued, with the text copied.
    emit sigWriteLogMessage(maskAccessCode(logMessage));
}

QString KSHandler::getLogDatabasePath() const
{
    return logDatabasePath;
}

// ---- Ports and collections ------------------------------------------------------
// The registry serializes its own operations; the results pass unchanged.

QString KSHandler::collectionCreate(const QString &collection)
{
    // Without a registry the five operations that change a collection do nothing and return this
    // same text, creation included.
    return pipeListHandler ? pipeListHandler->collectionCreate(collection)
                           : tr("Collection name not found");
}

QString KSHandler::collectionRename(const QString &oldName, const QString &newName)
{
    return pipeListHandler ? pipeListHandler->collectionRename(oldName, newName)
                           : tr("Collection name not found");
}

QString KSHandler::collectionRemove(const QString &collection)
{
    return pipeListHandler ? pipeListHandler->collectionRemove(collection)
                           : tr("Collection name not found");
}

QString KSHandler::collectionAddPorts(const QString &collection, const QStringList &ports)
{
    return pipeListHandler ? pipeListHandler->collectionAddPorts(collection, ports)
                           : tr("Collection name not found");
}

QString KSHandler::collectionRemovePorts(const QString &collection, const QStringList &ports)
{
    return pipeListHandler ? pipeListHandler->collectionRemovePorts(collection, ports)
                           : tr("Collection name not found");
}

QStringList KSHandler::collectionGetAll() const
{
    return pipeListHandler ? pipeListHandler->collectionGetAll() : QStringList();
}

QStringList KSHandler::collectionGetPorts(const QString &collection)
{
    return pipeListHandler ? pipeListHandler->collectionGetPorts(collection) : QStringList();
}

bool KSHandler::collectionIsUnavailable(const QString &collection)
{
    // The fallbacks lean the same way: without a registry a collection counts as unavailable, and
    // collectionPortAvailable answers false.
    return pipeListHandler ? pipeListHandler->collectionIsUnavailable(collection) : true;
}

bool KSHandler::collectionPortAvailable(const QString &collection, const QString &port)
{
    return pipeListHandler ? pipeListHandler->collectionPortAvailable(collection, port) : false;
}

tPipeDetails KSHandler::portGet(const QString &name)
{
    return pipeListHandler ? pipeListHandler->portGet(name) : tPipeDetails();
}

tPipeDetails KSHandler::temporaryPortGet(const QString &name) const
{
    return pipeListHandler ? pipeListHandler->temporaryPortGet(name) : tPipeDetails();
}

QString KSHandler::portHeldBy(const QString &name)
{
    // The holder is looked up by the port's endpoint, not its name, so the name must first resolve
    // to a valid record. An invalid one, such as an unknown name may give, yields an empty string
    // without asking KSBusLock.
    const tPipeDetails record = portGet(name);
    return record.isValid() ? KSBusLock::holderOf(KSBusLock::endpointOf(record)) : QString();
}

QStringList KSHandler::portGetAll(bool includeTemporary)
{
    return pipeListHandler ? pipeListHandler->portGetAll(includeTemporary) : QStringList();
}

QString KSHandler::portGetDescription(const QString &name)
{
    return pipeListHandler ? pipeListHandler->portGetDescription(name) : QString();
}

QString KSHandler::portFindSerialDevice(const QString &devicePath)
{
    return pipeListHandler ? pipeListHandler->portFindSerialDevice(devicePath) : QString();
}

NetworkPipeResults KSHandler::portSetNetwork(const QString &name, const QString &hostAddress,
                                             int hostPort, const QString &clientAddress,
                                             int clientPort, int protocol, int timeout,
                                             bool temporary)
{
    // Adding, removing and renaming a port all report NetworkPipeNotFound when there is no
    // registry.
    return pipeListHandler ? pipeListHandler->portSetNetwork(name, hostAddress, hostPort,
                                                             clientAddress, clientPort, protocol,
                                                             timeout, temporary)
                           : NetworkPipeNotFound;
}

NetworkPipeResults KSHandler::portRemove(const QString &name)
{
    return pipeListHandler ? pipeListHandler->portRemove(name) : NetworkPipeNotFound;
}

NetworkPipeResults KSHandler::portRename(const QString &oldName, const QString &newName)
{
    return pipeListHandler ? pipeListHandler->portRename(oldName, newName) : NetworkPipeNotFound;
}

QString KSHandler::resultText(NetworkPipeResults result)
{
    // The text comes from a static function, so results returned for want of a registry can be put
    // into words too.
    return KSPipeListHandler::resultText(result);
}

QString KSHandler::resultText(NetworkPipeResults result, const QString &name)
{
    return KSPipeListHandler::resultText(result, name);
}
