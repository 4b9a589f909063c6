// KSDevice: construction, read operations, register map, mode setter,
// enabling, upload start, counters, options, log requests and the service
// step.
#include "ksdevice.h"

#include "kshandler.h"

#include <QMetaType>
#include <QReadLocker>
#include <QThread>
#include <QWriteLocker>

#include <algorithm>

namespace {

// Registers T under name unless the meta-type system already knows that name, so repeated calls
// cost one lookup. Queued signals find an argument's type by its name, so the name has to be
// spelled the way the signals spell it.
template <typename T>
void registerOnce(const char *name)
{
    if (QMetaType::type(name) == QMetaType::UnknownType)
        qRegisterMetaType<T>(name);
}

// Latin-1 bytes of a serial number, cut or filled with '0' to 8 characters.
QByteArray identityPart(const QString &serial)
{
    // A serial fills a fixed-width field of the unique id: "AB12" becomes "AB120000" and
    // "1234567890" is cut to "12345678". An empty serial gives eight zeros, so the id keeps its
    // length.
    constexpr int kIdentityPartLength = 8;
    QByteArray bytes = serial.toLatin1().left(kIdentityPartLength);
    while (bytes.size() < kIdentityPartLength)
        bytes.append('0');
    return bytes;
}

// Value of one hexadecimal digit in either letter case: '7' gives 7, 'B' and 'b' give 11. Any
// other character gives -1, which hexToBytes uses to tell a bad digit from a real zero.
int hexNibble(QChar c)
{
    const ushort u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    return -1;
}

} // namespace

// The starting mode is set in the initializer list, so no mode signal goes out for it. An enabled
// module starts in DevModeAnalyzeType, where the first serviceStep() asks for the module type; a
// disabled one starts in DevModeDisabled, where serviceStep() returns no register.
KSDevice::KSDevice(uchar deviceId_, ushort deviceType_, bool live_, bool enabled_,
                   QString description_, QObject *parent)
    : QObject(parent)
    , deviceId(deviceId_)
    , enabled(enabled_)
    , live(live_)
    , description(description_)
    , deviceType(deviceType_)
    , mode(enabled_ ? DevModeAnalyzeType : DevModeDisabled)
    , nextService(0) // already due
{
    upload = new KSUpload(deviceType, this);

    // This register is built directly and not through registerCreate(), so it is not in the
    // registers map: registerGetAll(), registerGetUrgent() and the id lists do not report it.
    auxRegister = new KSRegister(this);
    auxRegister->setDeviceId(deviceId);

    // The register map, in this order; each result goes to its slot.
    struct tRegisterEntry
    {
        quint8 id;
        PriorityTypes priority;
        RegDataTypes dataType;
        bool live;
        // A pointer to member, so that one table row can name the field of the current object that
        // receives the new register. The table itself holds no object and can be static, shared by
        // all modules.
        KSRegister *KSDevice::*member;
        void (KSDevice::*slot)(KSRegister *, RegGetStatusTypes, RegDataTypes, QByteArray, uint,
                               bool);
    };
    // A row ties an id to both its field and its read slot. A wrong pairing still compiles,
    // because the fields share one type and so do the slots, so check both when adding or moving a
    // row.
    static const tRegisterEntry kRegisterMap[] = {
        {kRegUploadStatus, PriorityHigh, RegDataCode, true, &KSDevice::regUploadStatus,
         &KSDevice::onRegUploadStatusRead},
        {kRegModuleType, PriorityNormal, RegDataCode, false, &KSDevice::regModuleType,
         &KSDevice::onRegModuleTypeRead},
        {kRegSysType, PriorityNormal, RegDataCode, false, &KSDevice::regSysType,
         &KSDevice::onRegSysTypeRead},
        {kRegPcbVersion, PriorityNormal, RegDataRaw, false, &KSDevice::regPcbVersion,
         &KSDevice::onRegPCBVersionRead},
        {kRegStatusBits, PriorityHigh, RegDataUnsigned, false, &KSDevice::regStatusBits,
         &KSDevice::onRegStatusBitsRead},
        {kRegErrorCode, PriorityHigh, RegDataUnsigned, false, &KSDevice::regErrorCode,
         &KSDevice::onRegErrorCodeRead},
        {kRegAccessCode, PriorityNormal, RegDataRaw, false, &KSDevice::regAccessCode,
         &KSDevice::onRegAccessCodeRead},
        {kRegBootloaderVersion, PriorityNormal, RegDataRaw, false, &KSDevice::regBootloadVer,
         &KSDevice::onRegBootloadVerRead},
        {kRegFirmwareVersion, PriorityNormal, RegDataRaw, false, &KSDevice::regFirmwareVer,
         &KSDevice::onRegFirmwareVerRead},
        {kRegModuleSerial, PriorityNormal, RegDataText, false, &KSDevice::regModuleSerial,
         &KSDevice::onRegModSerialRead},
        {kRegPcbSerial, PriorityNormal, RegDataText, false, &KSDevice::regPcbSerial,
         &KSDevice::onRegPCBSerialRead},
        {kRegUserArea, PriorityNormal, RegDataText, false, &KSDevice::regUserArea,
         &KSDevice::onRegUserAreaRead},
        {kRegSpeedCap, PriorityNormal, RegDataSigned, false, &KSDevice::regSpeedCap,
         &KSDevice::onRegModSpeedCapRead},
        {kRegPrimaryLogHead, PriorityNormal, RegDataLogIndex, false,
         &KSDevice::regPrimaryLogHead, &KSDevice::onRegPrimaryLogHeadRead},
        {kRegPrimaryLogTail, PriorityNormal, RegDataLogIndex, false,
         &KSDevice::regPrimaryLogTail, &KSDevice::onRegPrimaryLogTailRead},
        {kRegPrimaryLogInterval, PriorityNormal, RegDataUnsigned, false,
         &KSDevice::regPrimaryLogInterval, &KSDevice::onRegPrimaryLogIntervalRead},
        {kRegSecondaryLogHead, PriorityNormal, RegDataLogIndex, false,
         &KSDevice::regSecondaryLogHead, &KSDevice::onRegSecondaryLogHeadRead},
        {kRegSecondaryLogTail, PriorityNormal, RegDataLogIndex, false,
         &KSDevice::regSecondaryLogTail, &KSDevice::onRegSecondaryLogTailRead},
        {kRegSecondaryLogInterval, PriorityNormal, RegDataUnsigned, false,
         &KSDevice::regSecondaryLogInterval, &KSDevice::onRegSecondaryLogIntervalRead},
        {kRegLogParameters, PriorityNormal, RegDataLogIndex, false, &KSDevice::regLogParameters,
         &KSDevice::onRegLogParametersRead},
    };
    // All registers exist and all fields are set before the second loop connects the first slot,
    // so a slot that looks at another register's field does not meet an unset pointer.
    for (const tRegisterEntry &entry : kRegisterMap)
        this->*entry.member = registerCreate(entry.id, entry.priority, entry.dataType, entry.live);
    // With a direct connection the slot runs inside the emit, in the emitting thread, so the
    // result has been handled by the time the emit returns.
    for (const tRegisterEntry &entry : kRegisterMap)
        connect(this->*entry.member, &KSRegister::sigRegisterRead, this, entry.slot,
                Qt::DirectConnection);
}

// The live registers are collected under the lock but released after it, so the lock is free again
// before the registers are touched. Entries whose object is already gone are null in the QPointer
// map and are skipped.
KSDevice::~KSDevice()
{
    QList<KSRegister *> alive;
    {
        QWriteLocker locker(&lock);
        for (const QPointer<KSRegister> &reg : qAsConst(registers)) {
            if (reg)
                alive.append(reg.data());
        }
        // An upload still prepared or requested is dropped together with the module, under the
        // same lock that guards both in requestUpload() and changeMode().
        upload->reset();
        uploadRequested = false;
    }
    for (KSRegister *reg : qAsConst(alive))
        reg->deleteLater();
}

// Has to run before these types travel through a queued connection, since Qt cannot copy an
// argument of an unregistered type into an event. Calling it again does no harm, because
// registerOnce() skips known names.
void KSDevice::registerMetaTypes()
{
    registerOnce<DevModes>("DevModes");
    registerOnce<DevErrors>("DevErrors");
    registerOnce<KSCloudConnection::tCloudConnectionState>(
        "KSCloudConnection::tCloudConnectionState");
}

// ---- Read operations --------------------------------------------------------

#define KSDEVICE_READ(type, name, member) \
    type KSDevice::name() const \
    { \
        QReadLocker locker(&lock); \
        return member; \
    }

// Each getter copies its value while the read lock is held; the return value is built before the
// locker is destroyed. Two getters called in a row may still see different states, so code that
// needs several matching values must read them under one lock, as getUniqueId() does.
KSDEVICE_READ(uchar, getDeviceId, deviceId)
KSDEVICE_READ(ushort, getDeviceType, deviceType)
KSDEVICE_READ(uchar, getDeviceSysType, sysType)
KSDEVICE_READ(bool, getDeviceEnabled, enabled)
KSDEVICE_READ(bool, getDeviceLive, live)
KSDEVICE_READ(QString, getDeviceDesc, description)
KSDEVICE_READ(DevModes, getDeviceMode, mode)
KSDEVICE_READ(DevErrors, getDeviceError, error)
KSDEVICE_READ(DevUplErrorTypes, getUploadError, uploadError)
KSDEVICE_READ(uchar, getPCBVersion, pcbVersion)
KSDEVICE_READ(uint, getStatusBits, statusBits)
KSDEVICE_READ(ushort, getErrorCode, errorCode)
KSDEVICE_READ(uchar, getAccessStatus, accessStatus)
KSDEVICE_READ(ushort, getBootloadVer, bootloadVer)
KSDEVICE_READ(ushort, getFirmwareVer, firmwareVer)
KSDEVICE_READ(QString, getBootloadStr, bootloadStr)
KSDEVICE_READ(QString, getFirmwareStr, firmwareStr)
KSDEVICE_READ(QString, getModuleSerial, moduleSerial)
KSDEVICE_READ(QString, getPCBSerial, pcbSerial)
KSDEVICE_READ(QString, getUserArea, userArea)
KSDEVICE_READ(signed char, getModuleSpeedCap, speedCap)
KSDEVICE_READ(bool, getRelaxedAnalyzeMode, relaxedAnalyze)
KSDEVICE_READ(qulonglong, getBusyCount, busyCount)
KSDEVICE_READ(qulonglong, getTimeoutCount, timeoutCount)
KSDEVICE_READ(qulonglong, getNackCount, nackCount)
KSDEVICE_READ(qulonglong, getCrcCount, crcCount)
KSDEVICE_READ(qulonglong, getComCount, comCount)
KSDEVICE_READ(tFirmwareDetails, getUploadDetails, upload->getFirmwareDetails())
KSDEVICE_READ(int, getAnalyzeState, analyzeState)
KSDEVICE_READ(int, getUploadState, uploadState)
KSDEVICE_READ(quint32, getDiscoveryAdvances, discoveryAdvances)
KSDEVICE_READ(bool, getDevicePresent, present)

#undef KSDEVICE_READ

void KSDevice::setDevicePresent(bool value)
{
    QWriteLocker locker(&lock);
    present = value;
}

// Builds the id from the type and both serial numbers, all read under one lock so that they belong
// together. Takes the read lock itself, so a caller must not hold the write lock, or the thread
// would block itself.
QString KSDevice::getUniqueId() const
{
    ushort type;
    QString serial;
    QString pcb;
    {
        QReadLocker locker(&lock);
        type = deviceType;
        serial = moduleSerial;
        pcb = pcbSerial;
    }
    // Type 0x4B with module serial "AB12" and PCB serial "1234567890" gives
    // "T004BMAB120000P12345678C00000000". The arguments go into a single arg() call because
    // chained calls would also replace a "%1" that happens to stand in a serial.
    return QStringLiteral("T%1M%2P%3C%4")
        .arg(QString::number(type, 16).toUpper().rightJustified(4, QLatin1Char('0')),
             QString::fromLatin1(identityPart(serial)), QString::fromLatin1(identityPart(pcb)),
             QStringLiteral("00000000"));
}

// Decodes pairs of hexadecimal digits beginning at character start. A pair that is incomplete,
// outside the text or not hexadecimal leaves its byte at zero, so a caller cannot tell bad input
// from real zeros by the result.
QByteArray KSDevice::hexToBytes(const QString &text, int start)
{
    // The length comes from the whole text, not from the part after start. "4B45" with start 0
    // gives 4B 45; "0x4B45" with start 2 gives three bytes, 4B 45 00, as the third pair would
    // begin at 6, past the end.
    QByteArray bytes(text.size() / 2, '\0');
    for (int i = 0; i < bytes.size(); ++i) {
        const int pos = start + 2 * i;
        if (pos < 0 || pos + 1 >= text.size())
            continue;
        const int high = hexNibble(text.at(pos));
        const int low = hexNibble(text.at(pos + 1));
        if (high >= 0 && low >= 0)
            bytes[i] = char(high * 16 + low);
    }
    return bytes;
}

// ---- Register map -------------------------------------------------------------

KSRegister *KSDevice::registerCreate(uchar regId, PriorityTypes priority, RegDataTypes dataType,
                                     bool regLive)
{
    // A QObject can be given a parent only in the parent's own thread, and new registers are
    // created with this module as their parent.
    Q_ASSERT(QThread::currentThread() == this->thread());
    KSRegister *existing = nullptr;
    KSRegister *created = nullptr;
    {
        QWriteLocker locker(&lock);
        const QPointer<KSRegister> reg = registers.value(regId);
        // A removed register stays in the map with its valid flag off, so presence alone is not
        // enough. Only a valid one is reused; otherwise a new object takes over the id.
        if (reg && reg->isValid()) {
            existing = reg.data();
        } else {
            // Replaces a removed register of the same id.
            created = new KSRegister(deviceId, regId, priority, dataType, this);
            registers.insert(regId, created);
        }
    }
    if (created) {
        created->setIsLive(regLive); // may emit: outside the lock
        return created;
    }
    // For a register that is already there, the priority is raised but not lowered, so a second
    // user cannot slow down the first. The data type follows the latest call, and regLive is not
    // applied.
    if (existing->getPriorityLevel() < priority)
        existing->setPriorityLevel(priority);
    existing->setRegisterDataType(dataType);
    return existing;
}

bool KSDevice::registerExists(uchar regId) const
{
    return registerGet(regId) != nullptr;
}

// Returns null for an unknown id as well as for a removed register. The pointer outlives the lock
// but stays the module's property: the caller must not delete it or keep it beyond the module's
// life.
KSRegister *KSDevice::registerGet(uchar regId) const
{
    QReadLocker locker(&lock);
    const QPointer<KSRegister> reg = registers.value(regId);
    return (reg && reg->isValid()) ? reg.data() : nullptr;
}

QList<KSRegister *> KSDevice::registerGetAll() const
{
    QReadLocker locker(&lock);
    QList<KSRegister *> list;
    for (const QPointer<KSRegister> &reg : registers) { // ascending ids
        if (reg && reg->isValid())
            list.append(reg.data());
    }
    return list;
}

QList<quint8> KSDevice::registerGetAllIds() const
{
    QReadLocker locker(&lock);
    QList<quint8> ids;
    for (auto it = registers.cbegin(); it != registers.cend(); ++it) {
        if (it.value() && it.value()->isValid())
            ids.append(it.key());
    }
    return ids;
}

// Unlike the overload without a priority, this one also leaves out registers that are not live, so
// a register created with regLive false is missing here until it is made live.
QList<quint8> KSDevice::registerGetAllIds(PriorityTypes priority) const
{
    QReadLocker locker(&lock);
    QList<quint8> ids;
    for (auto it = registers.cbegin(); it != registers.cend(); ++it) {
        const KSRegister *reg = it.value().data();
        if (reg && reg->isValid() && reg->getPriorityLevel() == priority && reg->getIsLive())
            ids.append(it.key());
    }
    return ids;
}

// Searches in three passes so that the kind of work counts before the register id; within a pass
// the lowest id wins. If register 5 has a plain read request and register 9 a dedicated write,
// register 9 is returned, where a single loop over all conditions would pick register 5.
KSRegister *KSDevice::registerGetUrgent() const
{
    const QList<KSRegister *> all = registerGetAll();
    for (KSRegister *reg : all) {
        if (reg->isDedicatedWriteContent())
            return reg;
    }
    // Reached when no register has a dedicated write waiting; an active dedicated index comes
    // before ordinary reads and writes.
    for (KSRegister *reg : all) {
        if (reg->getDedicatedIndexActive())
            return reg;
    }
    for (KSRegister *reg : all) {
        if (reg->hasWriteContent() || reg->getReadRequest())
            return reg;
    }
    return nullptr;
}

void KSDevice::registerRemove(uchar regId)
{
    QWriteLocker locker(&lock);
    const QPointer<KSRegister> reg = registers.value(regId);
    // The object is marked invalid and not deleted, because the register fields of this class and
    // other holders of the pointer may still refer to it. From here on the lookups treat the id as
    // absent, and registerCreate() may fill it anew.
    if (reg)
        reg->setValid(false);
}

void KSDevice::registerRemoveAll()
{
    QWriteLocker locker(&lock);
    for (const QPointer<KSRegister> &reg : qAsConst(registers)) {
        if (reg)
            reg->setValid(false);
    }
}

// ---- Mode setter ------------------------------------------------------------

void KSDevice::setMode(DevModes newMode, DevErrors newError, DevUplErrorTypes newUploadError)
{
    // Passes false for keepUploadError, so the upload error given here replaces the stored one.
    changeMode(newMode, newError, newUploadError, false);
}

// Central mode change. With onlyFrom at 0 or above, the change happens only if the module is still
// in that mode, so a decision made on an older reading cannot overwrite a newer mode. With
// keepUploadError the stored upload error stays and newUploadError is ignored.
void KSDevice::changeMode(DevModes newMode, DevErrors newError, DevUplErrorTypes newUploadError,
                          bool keepUploadError, int onlyFrom)
{
    // Reads mode, error and uploadError without locking, so it may be called only while the lock
    // is held. With keepUploadError it compares the upload error with itself, leaving mode and
    // error to decide.
    auto unchanged = [&]() {
        const DevUplErrorTypes upl = keepUploadError ? uploadError : newUploadError;
        return mode == newMode && error == newError && uploadError == upl;
    };

    quint64 changesSeen = 0;
    // Going to Normal takes two lock sections with the signal between them. The first section
    // repeats the tests of the second, so that no ready signal goes out for a change already known
    // to be refused.
    if (newMode == DevModeNormal) {
        // sigDeviceReady goes out before the mode becomes Normal, but never
        // while the lock is held: a direct receiver may call back.
        {
            QReadLocker locker(&lock);
            if (unchanged() || (onlyFrom >= 0 && mode != onlyFrom))
                return;
            // The counter also catches a change away and back, which comparing modes would miss.
            // If it reads 7 here and a receiver of sigDeviceReady switches to another mode and
            // returns, it reads 9 below and this change is dropped.
            changesSeen = modeChanges;
        }
        emit sigDeviceReady(this);
    }

    DevModes oldMode;
    {
        QWriteLocker locker(&lock);
        // Tested again under the write lock, since the state may have moved since the first test.
        // For the other modes this is the one test made.
        if (unchanged() || (onlyFrom >= 0 && mode != onlyFrom))
            return;
        // Another thread (or a receiver of sigDeviceReady) changed the mode
        // meanwhile: that later change stands.
        if (newMode == DevModeNormal && modeChanges != changesSeen)
            return;
        // Work tied to entering a mode happens in the same lock section as the change itself, so
        // no other thread sees the new mode with a stale upload request or rest time.
        switch (newMode) {
        case DevModeDisabled:
        case DevModeAnalyzeType:
        case DevModeAnalyze:
        case DevModeUploadError:
        case DevModeUploadComplete:
        case DevModeUploadNeedsFw:
        case DevModePowerCycleNeeded:
            // These modes end or rule out a transfer, so the prepared upload and a waiting request
            // are both dropped. UploadStart and Uploading are kept apart below, because a reset
            // there would discard the upload in progress.
            upload->reset();
            uploadRequested = false;
            break;
        case DevModeTimeout:
            // Starts the rest period: until this deadline passes, serviceStep() returns null at
            // once. After that, serviceStep() leads the module from the time-out back to type
            // analysis.
            nextService.setRemainingTime(kTimeoutRestMs, Qt::PreciseTimer);
            break;
        case DevModeNormal:
        case DevModeDownloadingLog:
            // The discovery is complete: a later one counts its steps afresh.
            discoveryReached = 0;
            break;
        case DevModeUploadStart:
        case DevModeUploading:
            break;
        }
        if (!keepUploadError)
            uploadError = newUploadError;
        oldMode = mode;
        mode = newMode;
        error = newError;
        // Counts changes of error or upload error too, not just of the mode, so that the check for
        // a change to Normal notices them as well.
        ++modeChanges;
    }
    // Sent after the lock is released so that a receiver may call back. A new error within the
    // same mode is stored but does not send this signal.
    if (oldMode != newMode)
        emit sigDeviceModeChanged(this, oldMode, newMode, newError);
}

// ---- Enabling -------------------------------------------------------------------

void KSDevice::deviceSetEnabled(bool devEnabled)
{
    {
        QWriteLocker locker(&lock);
        if (enabled == devEnabled)
            return;
        // Stored before the mode changes, so that a receiver of the mode signal already reads the
        // new value from getDeviceEnabled().
        enabled = devEnabled;
        // Enabled again, the module is read from its first step on.
        discoveryReached = 0;
    }
    // Both directions pass through a mode that resets the upload, so neither disabling nor
    // enabling carries a waiting transfer over. The enable signal follows the mode signal.
    changeMode(devEnabled ? DevModeAnalyzeType : DevModeDisabled, DevErrNone, UplNoError, false);
    emit sigDeviceEnableChanged(this, devEnabled);
}

void KSDevice::deviceSetLive(bool value)
{
    {
        // Test and store share one write lock, so of two threads setting the same value just one
        // sends the signal.
        QWriteLocker locker(&lock);
        if (live == value)
            return;
        live = value;
    }
    emit sigDeviceLiveChanged(this, value);
}

void KSDevice::setDeviceDesc(QString text)
{
    {
        QWriteLocker locker(&lock);
        if (description == text)
            return;
        description = text;
    }
    emit sigDeviceDescChanged(this, text);
}

// ---- Upload start -------------------------------------------------------------

bool KSDevice::requestUpload(const tFirmwareData &firmware)
{
    {
        QWriteLocker locker(&lock);
        // An upload may start from normal operation, after a failed upload or when the module
        // waits for firmware. In any other mode the call returns false and leaves everything as it
        // is, including an earlier request.
        if (mode != DevModeNormal && mode != DevModeUploadError && mode != DevModeUploadNeedsFw)
            return false;
        // The module type is compared first, so firmware for another type is refused without being
        // handed to the upload object. A refusal here also withdraws an earlier request that was
        // still waiting.
        if (firmware.moduleType != deviceType || !upload->setFirmware(firmware)) {
            uploadRequested = false;
            return false;
        }
        // The flag lets serviceStep() begin the transfer from Normal or UploadNeedsFw; a state of
        // 0 makes the upload steps start from the beginning.
        uploadRequested = true;
        uploadState = 0;
    }
    // The part about to be replaced no longer has a known version.
    if (firmware.programType != ProgramTypeApplication)
        setBootloadVersion(0, QString(), true);
    else
        setFirmwareVersion(0, QString(), true);
    // Clears the last upload error. UploadStart is one of the modes that do not reset the upload
    // object, so the firmware accepted above stays in place. A true result means the upload was
    // accepted; the transfer itself runs later, in the service steps.
    changeMode(DevModeUploadStart, DevErrNone, UplNoError, false);
    emit sigDeviceUploadRequested(this);
    return true;
}

// ---- Counters -----------------------------------------------------------------

void KSDevice::incCounter(CounterKinds kind, const QString &message)
{
    // The new value is kept in a local copy for the signal. If two threads count at once, from 4
    // to 5 and then to 6, their signals carry 5 and 6; reading the member again after unlocking
    // could report 6 twice.
    qulonglong count = 0;
    {
        QWriteLocker locker(&lock);
        switch (kind) {
        case BusyCounter:
            count = ++busyCount;
            busyMsg = message;
            break;
        case TimeoutCounter:
            count = ++timeoutCount;
            timeoutMsg = message;
            break;
        case NackCounter:
            count = ++nackCount;
            nackMsg = message;
            break;
        case CrcCounter:
            count = ++crcCount;
            crcMsg = message;
            break;
        case ComCounter:
            count = ++comCount;
            comMsg = message;
            break;
        }
    }
    // A second switch, outside the lock, because a receiver connected directly may read the
    // counters back and would block on a write lock still held.
    switch (kind) {
    case BusyCounter:
        emit sigDeviceBusyCountChanged(this, count, message);
        break;
    case TimeoutCounter:
        emit sigDeviceTimeoutCountChanged(this, count, message);
        break;
    case NackCounter:
        emit sigDeviceNackCountChanged(this, count, message);
        break;
    case CrcCounter:
        emit sigDeviceCrcCountChanged(this, count, message);
        break;
    case ComCounter:
        emit sigDeviceComCountChanged(this, count, message);
        break;
    }
}

void KSDevice::incBusyCount(QString message)
{
    incCounter(BusyCounter, message);
}

void KSDevice::incTimeoutCount(QString message)
{
    incCounter(TimeoutCounter, message);
}

void KSDevice::incNackCount(QString message)
{
    incCounter(NackCounter, message);
}

void KSDevice::incCrcCount(QString message)
{
    incCounter(CrcCounter, message);
}

void KSDevice::incComCount(QString message)
{
    incCounter(ComCounter, message);
}

// ---- Options --------------------------------------------------------------------

void KSDevice::setForcedMode(DevModes newMode)
{
    changeModeKeepUpload(newMode, DevErrNone);
}

void KSDevice::setRelaxedAnalyzeMode(bool relaxed)
{
    QWriteLocker locker(&lock);
    relaxedAnalyze = relaxed;
}

// ---- Logs -------------------------------------------------------------------------

bool KSDevice::logPresentLocked(LogKinds log) const
{
    // Reads the flags without locking, so the caller must hold the lock, for reading or for
    // writing.
    switch (log) {
    case FastLog:
        return haveFastLog;
    case SlowLog:
        return haveSlowLog;
    case MainLog:
        return haveMainLog;
    case TextLog:
        return haveTextLog;
    }
    return false;
}

// Four kinds of log share two records: fast and main use the primary one, slow and text the
// secondary one. This works because a module has at most one log of each pair, which setHasLog()
// ensures. The caller holds the lock for as long as it uses the reference.
KSDevice::tLogRecord &KSDevice::logRecord(LogKinds log)
{
    return (log == FastLog || log == MainLog) ? primaryLog : secondaryLog;
}

const KSDevice::tLogRecord &KSDevice::logRecord(LogKinds log) const
{
    return (log == FastLog || log == MainLog) ? primaryLog : secondaryLog;
}

bool KSDevice::hasFastLog() const
{
    QReadLocker locker(&lock);
    return haveFastLog;
}

bool KSDevice::hasMainLog() const
{
    QReadLocker locker(&lock);
    return haveMainLog;
}

bool KSDevice::hasSlowLog() const
{
    QReadLocker locker(&lock);
    return haveSlowLog;
}

bool KSDevice::hasTextLog() const
{
    QReadLocker locker(&lock);
    return haveTextLog;
}

bool KSDevice::logOptimized(LogKinds log) const
{
    QReadLocker locker(&lock);
    // The presence test comes first because the record is shared: without it, asking for the fast
    // log of a module with a main log would return the main log's flag.
    return logPresentLocked(log) && logRecord(log).optimized;
}

bool KSDevice::getFastLogOptimized() const
{
    return logOptimized(FastLog);
}

bool KSDevice::getMainLogOptimized() const
{
    return logOptimized(MainLog);
}

bool KSDevice::getSlowLogOptimized() const
{
    return logOptimized(SlowLog);
}

bool KSDevice::getTextLogOptimized() const
{
    return logOptimized(TextLog);
}

bool KSDevice::getLogOptimized() const
{
    QReadLocker locker(&lock);
    return primaryLog.optimized || secondaryLog.optimized;
}

double KSDevice::logStatus(LogKinds log, quint32 &logPos, quint32 &logSize) const
{
    QReadLocker locker(&lock);
    if (!logPresentLocked(log)) {
        // Both outputs are set on this path too, so a caller may pass uninitialized variables.
        logPos = 0;
        logSize = 0;
        return 0.0;
    }
    const tLogRecord &record = logRecord(log);
    logPos = record.logPos;
    logSize = record.logSize;
    return record.percent;
}

double KSDevice::getFastLogStatus(quint32 &logPos, quint32 &logSize) const
{
    return logStatus(FastLog, logPos, logSize);
}

double KSDevice::getMainLogStatus(quint32 &logPos, quint32 &logSize) const
{
    return logStatus(MainLog, logPos, logSize);
}

double KSDevice::getSlowLogStatus(quint32 &logPos, quint32 &logSize) const
{
    return logStatus(SlowLog, logPos, logSize);
}

double KSDevice::getTextLogStatus(quint32 &logPos, quint32 &logSize) const
{
    return logStatus(TextLog, logPos, logSize);
}

// Leaves a request in the record for a later service step and returns at once. One index is held
// per record: asking for 10 and then for 20 before the first is served leaves 20.
void KSDevice::requestLogData(LogKinds log, uint firstIndex)
{
    QWriteLocker locker(&lock);
    // A request for an absent log is dropped, as it would otherwise land in the record of the
    // other log of the pair.
    if (!logPresentLocked(log))
        return;
    tLogRecord &record = logRecord(log);
    record.requestedIndex = firstIndex;
    record.dataRequested = true;
}

void KSDevice::requestLogStatus(LogKinds log)
{
    QWriteLocker locker(&lock);
    if (logPresentLocked(log))
        logRecord(log).statusRequested = true;
}

// The last index of a data request is not used: one record is read per
// request, and the device logger asks for the next one.
void KSDevice::requestFastLogData(uint firstIndex, uint)
{
    requestLogData(FastLog, firstIndex);
}

void KSDevice::requestSlowLogData(uint firstIndex, uint)
{
    requestLogData(SlowLog, firstIndex);
}

void KSDevice::requestMainLogData(uint firstIndex, uint)
{
    requestLogData(MainLog, firstIndex);
}

void KSDevice::requestTextLogData(uint firstIndex, uint)
{
    requestLogData(TextLog, firstIndex);
}

void KSDevice::requestFastLogStatus()
{
    requestLogStatus(FastLog);
}

void KSDevice::requestSlowLogStatus()
{
    requestLogStatus(SlowLog);
}

void KSDevice::requestMainLogStatus()
{
    requestLogStatus(MainLog);
}

void KSDevice::requestTextLogStatus()
{
    requestLogStatus(TextLog);
}

void KSDevice::emitHasLogChanged(LogKinds log, bool hasLog)
{
    switch (log) {
    case FastLog:
        emit sigDeviceHasFastLogChanged(this, hasLog);
        break;
    case SlowLog:
        emit sigDeviceHasSlowLogChanged(this, hasLog);
        break;
    case MainLog:
        emit sigDeviceHasMainLogChanged(this, hasLog);
        break;
    case TextLog:
        emit sigDeviceHasTextLogChanged(this, hasLog);
        break;
    }
}

void KSDevice::emitLogOptimizedChanged(LogKinds log, bool optimized)
{
    switch (log) {
    case FastLog:
        emit sigDeviceFastLogOptimizedChanged(this, optimized);
        break;
    case SlowLog:
        emit sigDeviceSlowLogOptimizedChanged(this, optimized);
        break;
    case MainLog:
        emit sigDeviceMainLogOptimizedChanged(this, optimized);
        break;
    case TextLog:
        emit sigDeviceTextLogOptimizedChanged(this, optimized);
        break;
    }
}

void KSDevice::emitLogStatus(LogKinds log, quint32 head, quint32 tail, quint32 last,
                             bool success)
{
    // getUniqueId() takes the read lock, so this must be called without the write lock held; the
    // same holds for emitLogRead().
    const QString id = getUniqueId();
    switch (log) {
    case FastLog:
        emit sigDeviceFastLogStatus(this, id, head, tail, last, success);
        break;
    case SlowLog:
        emit sigDeviceSlowLogStatus(this, id, head, tail, last, success);
        break;
    case MainLog:
        emit sigDeviceMainLogStatus(this, id, head, tail, last, success);
        break;
    case TextLog:
        emit sigDeviceTextLogStatus(this, id, head, tail, last, success);
        break;
    }
}

void KSDevice::emitLogRead(LogKinds log, quint32 head, quint32 tail, quint32 recordIndex,
                           const QByteArray &data)
{
    const QString id = getUniqueId();
    switch (log) {
    case FastLog:
        emit sigDeviceFastLogRead(this, id, head, tail, recordIndex, data);
        break;
    case SlowLog:
        emit sigDeviceSlowLogRead(this, id, head, tail, recordIndex, data);
        break;
    case MainLog:
        emit sigDeviceMainLogRead(this, id, head, tail, recordIndex, data);
        break;
    case TextLog:
        emit sigDeviceTextLogRead(this, id, head, tail, recordIndex, data);
        break;
    }
}

// Turning a log on turns its partner off: with the fast log present, setting the main log leaves
// the main log alone and sends one signal, for the main log. Turning a log off does not touch the
// partner.
void KSDevice::setHasLog(LogKinds log, bool hasLog)
{
    {
        QWriteLocker locker(&lock);
        bool *flag = nullptr;
        bool *partner = nullptr; // the other log of the same record
        switch (log) {
        case FastLog:
            flag = &haveFastLog;
            partner = &haveMainLog;
            break;
        case MainLog:
            flag = &haveMainLog;
            partner = &haveFastLog;
            break;
        case SlowLog:
            flag = &haveSlowLog;
            partner = &haveTextLog;
            break;
        case TextLog:
            flag = &haveTextLog;
            partner = &haveSlowLog;
            break;
        }
        // Setting the value a log already has sends no signal and leaves the partner's flag alone.
        if (*flag == hasLog)
            return;
        *flag = hasLog;
        if (hasLog)
            *partner = false; // silently: the two logs of a record exclude each other
    }
    emitHasLogChanged(log, hasLog);
}

void KSDevice::setHasFastLog(bool hasLog)
{
    setHasLog(FastLog, hasLog);
}

void KSDevice::setHasMainLog(bool hasLog)
{
    setHasLog(MainLog, hasLog);
}

void KSDevice::setHasSlowLog(bool hasLog)
{
    setHasLog(SlowLog, hasLog);
}

void KSDevice::setHasTextLog(bool hasLog)
{
    setHasLog(TextLog, hasLog);
}

void KSDevice::setLogOptimized(LogKinds log, bool optimize)
{
    bool oldFlag;
    bool combined;
    DevModes current;
    {
        QWriteLocker locker(&lock);
        if (!logPresentLocked(log))
            return;
        tLogRecord &record = logRecord(log);
        oldFlag = record.optimized;
        record.optimized = optimize;
        combined = primaryLog.optimized || secondaryLog.optimized;
        // The mode is copied in the same lock section as the flags, so that the decision below
        // rests on values that belong together.
        current = mode;
    }
    if (optimize != oldFlag)
        emitLogOptimizedChanged(log, optimize);
    if (combined == oldFlag)
        return;
    emit sigDeviceLogOptimizedChanged(this, combined);
    // The last argument names the mode the decision was based on, since the lock was released in
    // between and the signals above may have led a receiver to change the mode.
    if (current == DevModeNormal && combined)
        changeModeKeepUpload(DevModeDownloadingLog, DevErrNone, DevModeNormal);
    else if (current == DevModeDownloadingLog && !combined)
        changeModeKeepUpload(DevModeNormal, DevErrNone, DevModeDownloadingLog);
}

void KSDevice::setDeviceOptimizedFastLogDownload(bool optimize)
{
    setLogOptimized(FastLog, optimize);
}

void KSDevice::setDeviceOptimizedSlowLogDownload(bool optimize)
{
    setLogOptimized(SlowLog, optimize);
}

void KSDevice::setDeviceOptimizedMainLogDownload(bool optimize)
{
    setLogOptimized(MainLog, optimize);
}

void KSDevice::setDeviceOptimizedTextLogDownload(bool optimize)
{
    setLogOptimized(TextLog, optimize);
}

// A report for a log the module does not have is ignored, for all four logs.
void KSDevice::setLogDownloadStatus(LogKinds log, double percent, uint logPos, uint logSize,
                                    bool active)
{
    {
        QWriteLocker locker(&lock);
        if (!logPresentLocked(log))
            return;
        // All four values are stored together, so logStatus() cannot return the position of one
        // report with the size of another.
        tLogRecord &record = logRecord(log);
        record.percent = percent;
        record.logPos = logPos;
        record.logSize = logSize;
        record.active = active;
    }
    switch (log) {
    case FastLog:
        emit sigDeviceFastLogStatusChanged(this, percent, logPos, logSize, active);
        break;
    case SlowLog:
        emit sigDeviceSlowLogStatusChanged(this, percent, logPos, logSize, active);
        break;
    case MainLog:
        emit sigDeviceMainLogStatusChanged(this, percent, logPos, logSize, active);
        break;
    case TextLog:
        emit sigDeviceTextLogStatusChanged(this, percent, logPos, logSize, active);
        break;
    }
}

void KSDevice::setDeviceStatusFastLogDownload(double percent, uint logPos, uint logSize,
                                              bool active)
{
    setLogDownloadStatus(FastLog, percent, logPos, logSize, active);
}

void KSDevice::setDeviceStatusSlowLogDownload(double percent, uint logPos, uint logSize,
                                              bool active)
{
    setLogDownloadStatus(SlowLog, percent, logPos, logSize, active);
}

void KSDevice::setDeviceStatusMainLogDownload(double percent, uint logPos, uint logSize,
                                              bool active)
{
    setLogDownloadStatus(MainLog, percent, logPos, logSize, active);
}

void KSDevice::setDeviceStatusTextLogDownload(double percent, uint logPos, uint logSize,
                                              bool active)
{
    setLogDownloadStatus(TextLog, percent, logPos, logSize, active);
}

// ---- Cloud reports ----------------------------------------------------------------

void KSDevice::setCloudStatusFastLogUpload(double percent, uint cloudPos, uint cloudSize,
                                           bool active)
{
    // Cloud reports are passed on as signals without being stored or locked. Unlike
    // setLogDownloadStatus(), they are not checked against the logs the module has, so a report
    // for an absent log is passed on too.
    emit sigCloudFastLogStatusChanged(this, percent, cloudPos, cloudSize, active);
}

void KSDevice::setCloudStatusSlowLogUpload(double percent, uint cloudPos, uint cloudSize,
                                           bool active)
{
    emit sigCloudSlowLogStatusChanged(this, percent, cloudPos, cloudSize, active);
}

void KSDevice::setCloudStatusMainLogUpload(double percent, uint cloudPos, uint cloudSize,
                                           bool active)
{
    emit sigCloudMainLogStatusChanged(this, percent, cloudPos, cloudSize, active);
}

void KSDevice::setCloudStatusTextLogUpload(double percent, uint cloudPos, uint cloudSize,
                                           bool active)
{
    emit sigCloudTextLogStatusChanged(this, percent, cloudPos, cloudSize, active);
}

void KSDevice::setCloudConnectedStatus(KSCloudConnection::tCloudConnectionState state,
                                       QString message)
{
    emit sigCloudConnectedStatusChanged(this, state, message);
}

// ---- Service step -------------------------------------------------------------

// analyzeState changes only in the module's thread; the lock is for readers
// in other threads.
void KSDevice::setAnalyzeState(int state)
{
    QWriteLocker locker(&lock);
    analyzeState = state;
    // Counts real progress of the discovery, not repeated steps. After states 1, 2 and 3 the count
    // has grown by three; going back to 1 and up to 3 again adds nothing, and state 4 adds one. A
    // jump from 1 to 4 counts once.
    if ((mode == DevModeAnalyzeType || mode == DevModeAnalyze) && state > discoveryReached) {
        discoveryReached = state;
        ++discoveryAdvances;
    }
}

// Flags the register for reading and makes it the result of the current service step. A null
// register, as registerGet() returns for a removed one, is ignored, so the step then yields
// nothing to read. A later call in the same step replaces the result of an earlier one.
void KSDevice::requestRead(KSRegister *reg)
{
    if (!reg)
        return;
    reg->setReadRequest();
    reg->setRetryCounters();
    nextRegister = reg;
}

// Performs one step of the module's state machine and returns the register to be handled next, or
// null when there is none. The caller has to call it again and again; steps that just change the
// mode return null, and the work of the new mode begins with the next call.
KSRegister *KSDevice::serviceStep()
{
    // After registerRemoveAll() the module stands still: without a valid register not even the
    // mode changes below are made.
    if (registerGetAllIds().isEmpty())
        return nullptr;

    DevModes current;
    {
        QReadLocker locker(&lock);
        // The module rests after a time-out, whatever its mode meanwhile.
        if (!nextService.hasExpired())
            return nullptr;
        current = mode;
    }
    // Clears the result of the previous step, so that a step which requests nothing does not
    // return an old register again.
    nextRegister.clear();

    // In modes 3 and 10 a flagged upload request starts the transfer.
    auto takeUploadRequest = [this]() {
        QWriteLocker locker(&lock);
        // Test and reset happen under one write lock, so a request is taken once. The flag may
        // also have been withdrawn since the mode was read, in which case the caller carries on
        // without an upload.
        if (!uploadRequested || !upload)
            return false;
        uploadRequested = false;
        uploadState = 0;
        return true;
    };

    switch (current) {
    case DevModeDisabled:
    case DevModeUploadError:
        break;
    case DevModeAnalyzeType:
        // The type comes first; state 1 records that its read has been requested and counts as the
        // first advance of a new discovery.
        requestRead(registerGet(kRegModuleType));
        setAnalyzeState(1);
        break;
    case DevModeAnalyze:
    case DevModeDownloadingLog:
        analyzeStep();
        break;
    case DevModeNormal:
        if (takeUploadRequest())
            uploadStep();
        else
            analyzeStep();
        break;
    case DevModeTimeout:
        // Reached after the rest period has passed, since the deadline test above returns earlier.
        // The module is then identified from the start, as another one may have taken its place.
        changeModeKeepUpload(DevModeAnalyzeType, DevErrNone, DevModeTimeout);
        break;
    case DevModeUploadStart:
    case DevModeUploading:
        // The request flag is not consulted here: the mode alone says that an upload is under way.
        uploadStep();
        break;
    case DevModeUploadComplete:
        // New firmware may have changed what the module reports, so it is analyzed again. The
        // change applies only if the mode is still UploadComplete; a mode set by another thread
        // meanwhile is kept.
        changeMode(DevModeAnalyzeType, DevErrNone, UplNoError, false, DevModeUploadComplete);
        break;
    case DevModeUploadNeedsFw:
        // Without a waiting request nothing is read and the module stays in this mode until
        // requestUpload() supplies firmware.
        if (takeUploadRequest())
            uploadStep();
        break;
    case DevModePowerCycleNeeded:
        // Asks for the upload status on every step while this mode lasts. State 0 lies below any
        // state reached, so this waiting does not count as discovery progress.
        requestRead(registerGet(kRegUploadStatus));
        setAnalyzeState(0);
        break;
    }
    // nextRegister is a guarded pointer, so a register destroyed during the step comes back as
    // null and not as a dangling address.
    return nextRegister.data();
}
