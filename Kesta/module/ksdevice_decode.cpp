// KSDevice: decoding of the register replies into the module's members.
//
// Each mapped register reports the final outcome of every read (after the
// controller's retries) to one of these slots. Successful replies are
// decoded and stored through setters that emit when the value changed or the
// read was explicitly requested; failures mark the register not live (the
// module does not have it) or rest the module in mode 5 "Timeout", after
// which its discovery starts again.
#include "ksdevice.h"

#include "kshandler.h"

#include <QReadLocker>
#include <QWriteLocker>

#include <limits>

namespace {

// Module type whose system type register carries no system type.
constexpr quint16 kTypeWithoutSysType = 0x6A;
// Serial numbers keep at most this many characters.
constexpr int kSerialMaxLength = 8;
// Length of the log index, interval and parameter replies.
constexpr int kLogIndexReplyLength = 4;
constexpr int kLogIntervalReplyLength = 2;
constexpr int kLogParametersReplyLength = 8;

// Stores value in member under the lock; true when the change is to be
// reported (the value differs, or the read was requested).
template <typename T>
bool storeValue(QReadWriteLock &lock, T &member, const T &value, bool requested)
{
    QWriteLocker locker(&lock);
    const bool changed = !(member == value);
    member = value;
    return changed || requested;
}

// The bytes before the first zero byte (all when there is none).
QByteArray untilZero(const QByteArray &data)
{
    const int end = data.indexOf('\0');
    return end < 0 ? data : data.left(end);
}

// Digits of an AVR version text read as a decimal number: '.' is skipped,
// the first other character ends it ("1.05" gives 105). A number above
// 65535 saturates at 65535.
quint16 avrVersionNumber(const QByteArray &text)
{
    quint32 value = 0;
    for (const char c : text) {
        if (c == '.')
            continue;
        if (c < '0' || c > '9')
            break;
        value = value * 10 + quint32(c - '0');
        if (value > std::numeric_limits<quint16>::max())
            return std::numeric_limits<quint16>::max();
    }
    return quint16(value);
}

// A version number as major.minor with two decimals ("1.05" for 105).
QString versionNumberText(quint32 number)
{
    return QString::number(double(number) / 100.0, 'f', 2);
}

} // namespace

bool KSDevice::isPicModule() const
{
    return KSHandler::isPicModuleType(getDeviceType());
}

void KSDevice::applyReadFailure(KSRegister *reg, RegGetStatusTypes status,
                                bool timeoutMarksNotLive)
{
    switch (status) {
    case RegGetNack:
        // The module does not have this register.
        reg->setIsLive(false);
        break;
    case RegGetTimeout:
        if (timeoutMarksNotLive || isPicModule())
            reg->setIsLive(false);
        else
            changeModeKeepUpload(DevModeTimeout, DevErrTimeoutOnRead);
        break;
    case RegGetOk:
    case RegGetBusy:
    case RegGetCrcError:
    case RegGetComError:
        // Busy, CRC and communication retries are spent: nothing more.
        break;
    }
}

// ---- Store-and-emit setters --------------------------------------------------

void KSDevice::setAccessStatus(uchar value, bool requested)
{
    if (storeValue(lock, accessStatus, value, requested))
        emit sigDeviceAccessCodeChanged(this, value);
}

void KSDevice::setErrorCode(ushort value, bool requested)
{
    if (storeValue(lock, errorCode, value, requested))
        emit sigDeviceErrorCodeChanged(this, value);
}

void KSDevice::setPcbVersion(uchar value, bool requested)
{
    if (storeValue(lock, pcbVersion, value, requested))
        emit sigDevicePCBVersionChanged(this, value);
}

void KSDevice::setStatusBits(uint value, bool requested)
{
    if (storeValue(lock, statusBits, value, requested))
        emit sigDeviceStatusBitsChanged(this, value);
}

void KSDevice::setSysType(uchar value, bool requested)
{
    if (storeValue(lock, sysType, value, requested))
        emit sigDeviceSysTypeChanged(this, value);
}

void KSDevice::setSpeedCap(signed char value, bool requested)
{
    if (storeValue(lock, speedCap, value, requested))
        emit sigDeviceModuleSpeedCapChanged(this, value);
}

void KSDevice::setModuleSerial(const QString &value, bool requested)
{
    if (storeValue(lock, moduleSerial, value, requested))
        emit sigDeviceModuleSerialChanged(this, value);
}

void KSDevice::setPcbSerial(const QString &value, bool requested)
{
    if (storeValue(lock, pcbSerial, value, requested))
        emit sigDevicePCBSerialChanged(this, value);
}

void KSDevice::setUserArea(const QString &value, bool requested)
{
    if (storeValue(lock, userArea, value, requested))
        emit sigDeviceUserAreaChanged(this, value);
}

void KSDevice::setBootloadVersion(ushort value, const QString &text, bool forced)
{
    bool report;
    {
        QWriteLocker locker(&lock);
        report = forced || bootloadVer != value || bootloadStr != text;
        bootloadVer = value;
        bootloadStr = text;
    }
    if (report)
        emit sigDeviceBlVerChanged(this, value, text);
}

void KSDevice::setFirmwareVersion(ushort value, const QString &text, bool forced)
{
    bool report;
    {
        QWriteLocker locker(&lock);
        report = forced || firmwareVer != value || firmwareStr != text;
        firmwareVer = value;
        firmwareStr = text;
    }
    if (report)
        emit sigDeviceFwVerChanged(this, value, text);
}

// ---- Identity and state registers ------------------------------------------------

void KSDevice::onRegAccessCodeRead(KSRegister *reg, RegGetStatusTypes status, RegDataTypes,
                                   QByteArray readData, uint, bool requested)
{
    if (status != RegGetOk)
        applyReadFailure(reg, status, false);
    else if (!readData.isEmpty())
        setAccessStatus(KSHandler::getUInt8(readData, 0), requested);
}

void KSDevice::onRegErrorCodeRead(KSRegister *reg, RegGetStatusTypes status, RegDataTypes,
                                  QByteArray readData, uint, bool requested)
{
    if (status != RegGetOk)
        applyReadFailure(reg, status, false);
    else if (!readData.isEmpty())
        setErrorCode(KSHandler::getUInt16(readData, 0), requested);
}

void KSDevice::onRegPCBVersionRead(KSRegister *reg, RegGetStatusTypes status, RegDataTypes,
                                   QByteArray readData, uint, bool requested)
{
    if (status != RegGetOk)
        applyReadFailure(reg, status, false);
    else if (!readData.isEmpty())
        setPcbVersion(KSHandler::getUInt8(readData, 0), requested);
}

void KSDevice::onRegStatusBitsRead(KSRegister *reg, RegGetStatusTypes status, RegDataTypes,
                                   QByteArray readData, uint, bool requested)
{
    if (status != RegGetOk)
        applyReadFailure(reg, status, false);
    else if (!readData.isEmpty())
        setStatusBits(KSHandler::getUInt32(readData, 0), requested);
}

void KSDevice::onRegModSpeedCapRead(KSRegister *reg, RegGetStatusTypes status, RegDataTypes,
                                    QByteArray readData, uint, bool requested)
{
    if (status != RegGetOk) {
        applyReadFailure(reg, status, false);
    } else if (!readData.isEmpty()) {
        // PIC modules cannot change the serial speed.
        const signed char value
            = isPicModule() ? 0 : static_cast<signed char>(KSHandler::getUInt8(readData, 0));
        setSpeedCap(value, requested);
    }
}

void KSDevice::onRegSysTypeRead(KSRegister *reg, RegGetStatusTypes status, RegDataTypes,
                                QByteArray readData, uint, bool requested)
{
    const bool pic = isPicModule();
    if (status == RegGetOk) {
        if (readData.isEmpty())
            return;
        const bool noSysType = pic || getDeviceType() == kTypeWithoutSysType;
        setSysType(noSysType ? 0 : KSHandler::getUInt8(readData, 0), requested);
        return;
    }
    if (status == RegGetNack || (status == RegGetTimeout && pic)) {
        setSysType(0, requested);
        reg->setIsLive(false);
        return;
    }
    applyReadFailure(reg, status, false);
}

void KSDevice::onRegBootloadVerRead(KSRegister *reg, RegGetStatusTypes status, RegDataTypes,
                                    QByteArray readData, uint, bool requested)
{
    if (status != RegGetOk) {
        applyReadFailure(reg, status, false);
        return;
    }
    if (readData.isEmpty())
        return;
    if (isPicModule()) {
        // Minor part, then major part.
        const quint32 minor = KSHandler::getUInt8(readData, 0);
        const quint32 major = readData.size() > 1 ? KSHandler::getUInt8(readData, 1) : 0;
        const quint32 number = minor + 100 * major;
        setBootloadVersion(quint16(number), versionNumberText(number), requested);
    } else {
        // A version text such as "1.05".
        setBootloadVersion(avrVersionNumber(readData), QString::fromLatin1(readData), requested);
    }
}

void KSDevice::onRegFirmwareVerRead(KSRegister *reg, RegGetStatusTypes status, RegDataTypes,
                                    QByteArray readData, uint, bool requested)
{
    if (status != RegGetOk) {
        applyReadFailure(reg, status, false);
        return;
    }
    if (readData.isEmpty())
        return;
    const quint16 raw = KSHandler::getUInt16(readData, 0);
    if (isPicModule()) {
        const quint32 low = raw & 0xFF;
        const quint32 high = raw >> 8;
        const quint32 number = low + 100 * high;
        const QString rawText
            = QStringLiteral("%1.%2")
                  .arg(QString::number(high, 16).toUpper(),
                       QString::number(low, 16).toUpper().rightJustified(2, QLatin1Char('0')));
        setFirmwareVersion(quint16(number),
                           QStringLiteral("%1 / (%2)").arg(rawText, versionNumberText(number)),
                           requested);
    } else {
        // The version number, then its text.
        setFirmwareVersion(raw, QString::fromLatin1(readData.mid(2)), requested);
    }
}

void KSDevice::onRegModSerialRead(KSRegister *reg, RegGetStatusTypes status, RegDataTypes,
                                  QByteArray readData, uint, bool requested)
{
    if (status != RegGetOk)
        applyReadFailure(reg, status, false);
    else if (!readData.isEmpty())
        setModuleSerial(QString::fromLatin1(untilZero(readData).left(kSerialMaxLength)),
                        requested);
}

void KSDevice::onRegPCBSerialRead(KSRegister *reg, RegGetStatusTypes status, RegDataTypes,
                                  QByteArray readData, uint, bool requested)
{
    if (status != RegGetOk)
        applyReadFailure(reg, status, false);
    else if (!readData.isEmpty())
        setPcbSerial(QString::fromLatin1(untilZero(readData).left(kSerialMaxLength)), requested);
}

void KSDevice::onRegUserAreaRead(KSRegister *reg, RegGetStatusTypes status, RegDataTypes,
                                 QByteArray readData, uint, bool requested)
{
    if (status != RegGetOk) {
        // Relaxed analysis tolerates a silent user area, as on PIC modules.
        applyReadFailure(reg, status, getRelaxedAnalyzeMode());
        return;
    }
    if (!readData.isEmpty())
        setUserArea(QString::fromLocal8Bit(untilZero(readData)), requested);
}

// ---- Module type and upload status ------------------------------------------------

void KSDevice::onRegModuleTypeRead(KSRegister *reg, RegGetStatusTypes status, RegDataTypes,
                                   QByteArray readData, uint, bool requested)
{
    if (status == RegGetOk && !readData.isEmpty()) {
        // A PIC module answers with its one-byte type and its bus address.
        QByteArray data = readData;
        if (data.size() == 2 && KSHandler::isPicModuleType(quint8(data.at(0)))
            && quint8(data.at(1)) == reg->getDeviceId())
            data.chop(1);
        const ushort newType = KSHandler::getUInt16(data, 0);
        bool report;
        ushort oldType = 0;
        {
            QWriteLocker locker(&lock);
            report = requested || newType != deviceType;
            if (report) {
                upload->setDeviceType(newType); // drops an image of another type
                oldType = deviceType;
                deviceType = newType;
            }
        }
        if (report)
            emit sigDeviceTypeChanged(this, oldType, newType);
        changeModeKeepUpload(DevModeAnalyze, DevErrNone, DevModeAnalyzeType);
        return;
    }

    // Every failure, an empty reply included. A PIC module may not answer
    // its type register: its discovery goes on with the type it was
    // created with. The register is never marked not live.
    if (isPicModule() && getDeviceMode() == DevModeAnalyzeType)
        changeModeKeepUpload(DevModeAnalyze, DevErrNone, DevModeAnalyzeType);
    else
        changeModeKeepUpload(DevModeTimeout, DevErrTimeoutOnRead);
}

void KSDevice::onRegUploadStatusRead(KSRegister *reg, RegGetStatusTypes status, RegDataTypes,
                                     QByteArray readData, uint, bool)
{
    if (status == RegGetTimeout) {
        // Every module, PIC modules included, rests.
        changeModeKeepUpload(DevModeTimeout, DevErrTimeoutOnRead);
        return;
    }
    if (status == RegGetNack) {
        reg->setIsLive(false);
        return;
    }
    if (status != RegGetOk || readData.isEmpty())
        return;

    const quint8 value = KSHandler::getUInt8(readData, 0);
    if (value == kUplStatusIdle)
        return;
    if (value == kUplStatusStart) {
        // The bootloader waits for a transfer. Unless one is already under
        // way, the transfer starts from its first state: with no image held it
        // ends in mode 7 "Upload error", where a new upload is accepted.
        {
            QWriteLocker locker(&lock);
            if (mode != DevModeUploadStart && mode != DevModeUploading)
                uploadState = 0;
        }
        changeMode(DevModeUploadStart, DevErrNone, UplNoError, false);
    } else if (value >= kUplStatusErrorFirst && value <= kUplStatusErrorLast) {
        changeMode(DevModePowerCycleNeeded, DevErrUpload, UplModuleSaysError, false);
    } else if (value == kUplStatusNeedsFw) {
        changeMode(DevModeUploadNeedsFw, DevErrNone, UplNoError, false);
    } else {
        changeModeKeepUpload(DevModeTimeout, DevErrComOnRead);
    }
}

// ---- Log registers ---------------------------------------------------------------

void KSDevice::storeLogIndex(quint32 tLogRecord::*index, bool tLogRecord::*known, bool primary,
                             RegGetStatusTypes status, const QByteArray &data, KSRegister *reg)
{
    if (status != RegGetOk) {
        applyReadFailure(reg, status, false);
        return;
    }
    if (data.size() != kLogIndexReplyLength)
        return;
    QWriteLocker locker(&lock);
    tLogRecord &record = primary ? primaryLog : secondaryLog;
    record.*index = KSHandler::getUInt32(data, 0);
    record.*known = true;
}

void KSDevice::storeLogInterval(bool primary, RegGetStatusTypes status, const QByteArray &data,
                                KSRegister *reg)
{
    if (status != RegGetOk) {
        applyReadFailure(reg, status, false);
        return;
    }
    if (data.size() != kLogIntervalReplyLength)
        return;
    // Only that the register answered matters; the interval is not kept.
    QWriteLocker locker(&lock);
    (primary ? primaryLog : secondaryLog).intervalKnown = true;
}

void KSDevice::onRegPrimaryLogHeadRead(KSRegister *reg, RegGetStatusTypes status, RegDataTypes,
                                       QByteArray readData, uint, bool)
{
    storeLogIndex(&tLogRecord::headIndex, &tLogRecord::headKnown, true, status, readData, reg);
}

void KSDevice::onRegPrimaryLogTailRead(KSRegister *reg, RegGetStatusTypes status, RegDataTypes,
                                       QByteArray readData, uint, bool)
{
    storeLogIndex(&tLogRecord::tailIndex, &tLogRecord::tailKnown, true, status, readData, reg);
}

void KSDevice::onRegPrimaryLogIntervalRead(KSRegister *reg, RegGetStatusTypes status,
                                           RegDataTypes, QByteArray readData, uint, bool)
{
    storeLogInterval(true, status, readData, reg);
}

void KSDevice::onRegSecondaryLogHeadRead(KSRegister *reg, RegGetStatusTypes status, RegDataTypes,
                                         QByteArray readData, uint, bool)
{
    storeLogIndex(&tLogRecord::headIndex, &tLogRecord::headKnown, false, status, readData, reg);
}

void KSDevice::onRegSecondaryLogTailRead(KSRegister *reg, RegGetStatusTypes status, RegDataTypes,
                                         QByteArray readData, uint, bool)
{
    storeLogIndex(&tLogRecord::tailIndex, &tLogRecord::tailKnown, false, status, readData, reg);
}

void KSDevice::onRegSecondaryLogIntervalRead(KSRegister *reg, RegGetStatusTypes status,
                                             RegDataTypes, QByteArray readData, uint, bool)
{
    storeLogInterval(false, status, readData, reg);
}

void KSDevice::onRegLogParametersRead(KSRegister *reg, RegGetStatusTypes status, RegDataTypes,
                                      QByteArray readData, uint, bool)
{
    if (status != RegGetOk) {
        applyReadFailure(reg, status, false);
        return;
    }
    if (readData.size() != kLogParametersReplyLength)
        return;
    // Record counts of the primary and the secondary log.
    const quint32 primaryCount = KSHandler::getUInt32(readData, 0);
    const quint32 secondaryCount = KSHandler::getUInt32(readData, 4);
    if (primaryCount == 0 || secondaryCount == 0)
        return;
    QWriteLocker locker(&lock);
    primaryLog.lastIndex = primaryCount - 1;
    secondaryLog.lastIndex = secondaryCount - 1;
    primaryLog.parametersKnown = true;
    secondaryLog.parametersKnown = true;
}
