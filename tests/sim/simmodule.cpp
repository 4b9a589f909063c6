#include "simmodule.h"

#include "simframecodec.h"

#include <QRegularExpression>

#include <algorithm>

using namespace SimWire;

namespace {

// Registers every module can be read from. Log registers (0x84..0x8F) are
// not simulated yet, so a module lacks them: AVR modules refuse them with a
// NACK and PIC modules stay silent, as a module without logs does.
const quint8 kAvrReadable[] = {kRegModuleType, kRegPcbVersion,  kRegAccess,    kRegFirmwareVer,
                               kRegModuleSerial, kRegStatusBits, kRegErrorCode, kRegSpeedCap,
                               kRegSysType,    kRegBootloadVer, kRegPcbSerial, kRegUserArea,
                               kRegUploadStatus};
// A PIC module has no speed capability: register 0x68 reads 0 and takes
// the bootload-mode write. It has no user area either: like the log
// registers, 0x8D gets no answer, so a PIC's discovery spends the whole
// retry budget on eight silent registers, as a real one does.
const quint8 kPicReadable[] = {kRegModuleType, kRegPcbVersion,  kRegAccess,    kRegFirmwareVer,
                               kRegModuleSerial, kRegStatusBits, kRegErrorCode, kRegSpeedCap,
                               kRegSysType,    kRegBootloadVer, kRegPcbSerial, kRegUploadStatus};
// Registers that take writes beyond the readable ones.
const quint8 kAvrWritable[] = {kRegAddress, kRegAccess, kRegSpeedCap, kRegRecordCount, kRegUploadEntry,
                               kRegUploadRecord};
const quint8 kPicWritable[] = {kRegAddress, kRegAccess, kRegSpeedCap, kRegUploadRecord};

constexpr quint32 kVersionStringAddress = 0x1DFC0; // absolute address of the version string
constexpr quint8 kHexExtSegmentAddress = 0x02;     // Intel-HEX extended segment address record
constexpr quint8 kHexExtLinearAddress = 0x04;      // Intel-HEX extended linear address record
const char kInfoMarker[] = {char(0x31), char(0x41), char(0x59), char(0x27)}; // information structure
constexpr int kInfoStructBytes = 17;               // marker 4, id 2, type 2, program 1, version 2, build 4, check 2

void appendUInt16(QByteArray &data, quint16 value)
{
    data.append(char(value & 0xFF));
    data.append(char(value >> 8));
}

void appendUInt32(QByteArray &data, quint32 value)
{
    for (int i = 0; i < 4; ++i)
        data.append(char((value >> (8 * i)) & 0xFF));
}

quint16 readUInt16(const QByteArray &data, int index)
{
    const quint8 lo = index < data.size() ? quint8(data.at(index)) : 0;
    const quint8 hi = index + 1 < data.size() ? quint8(data.at(index + 1)) : 0;
    return quint16(lo | (hi << 8));
}

// Text registers: the text's bytes and a terminating zero byte.
QByteArray textBytes(const QString &text)
{
    QByteArray data = text.toLatin1();
    data.append('\0');
    return data;
}

// An AVR module's version number: the digits of its text with the points
// skipped, up to the first other character (2.07-A1 gives 207).
quint16 avrVersionNumber(const QString &text)
{
    quint32 number = 0;
    for (QChar c : text) {
        if (c == QLatin1Char('.'))
            continue;
        if (!c.isDigit())
            break;
        number = (number * 10 + quint32(c.digitValue())) & 0xFFFF;
    }
    return quint16(number);
}

// The two parts of a version text "A.B..."; `base` reads each part's
// leading digits in that base (10 or 16). Missing parts read 0.
void versionParts(const QString &text, int base, quint8 *major, quint8 *minor)
{
    const int point = text.indexOf(QLatin1Char('.'));
    auto leading = [base](const QString &part) {
        int end = 0;
        while (end < part.size()) {
            const QChar c = part.at(end);
            const bool ok = base == 16 ? (c.isDigit() || QStringLiteral("abcdefABCDEF").contains(c))
                                       : c.isDigit();
            if (!ok)
                break;
            ++end;
        }
        return quint8(part.left(end).toUInt(nullptr, base) & 0xFF);
    };
    *major = leading(point < 0 ? text : text.left(point));
    *minor = point < 0 ? 0 : leading(text.mid(point + 1));
}

// An Intel-HEX record as the bootloader checks it: the count byte matches
// the length and all bytes, checksum included, add up to 0.
bool recordIsSound(const QByteArray &record)
{
    if (record.size() < kHexRecordOverhead)
        return false;
    if (quint8(record.at(0)) + kHexRecordOverhead != record.size())
        return false;
    quint8 sum = 0;
    for (char c : record)
        sum = quint8(sum + quint8(c));
    return sum == 0;
}

} // namespace

SimModule::SimModule(const tSimModuleConfig &config)
    : m_config(config)
{
    if (m_config.registers.isEmpty()) {
        if (m_config.isPic()) {
            for (quint8 reg : kPicReadable)
                m_readable.insert(reg);
        } else {
            for (quint8 reg : kAvrReadable)
                m_readable.insert(reg);
        }
    } else {
        for (quint8 reg : m_config.registers)
            m_readable.insert(reg);
    }
    m_writable = m_readable;
    if (m_config.isPic()) {
        for (quint8 reg : kPicWritable)
            m_writable.insert(reg);
    } else {
        for (quint8 reg : kAvrWritable)
            m_writable.insert(reg);
    }
    // The log registers of the configured logs, the log parameters, the
    // index register and the acknowledge write.
    const auto addLog = [this](const tSimLog &log, quint8 head, quint8 tail, quint8 interval,
                               quint8 record) {
        if (log.recordCount == 0)
            return;
        m_readable << head << interval << record << kRegLogParameters << kRegIndex;
        if (log.hasTail)
            m_readable << tail;
        m_writable << kRegIndex << kRegLogClear;
    };
    addLog(m_config.primaryLog, kRegPrimaryLogHead, kRegPrimaryLogTail, kRegPrimaryLogInterval,
           kRegPrimaryLogRecord);
    addLog(m_config.secondaryLog, kRegSecondaryLogHead, kRegSecondaryLogTail,
           kRegSecondaryLogInterval, kRegSecondaryLogRecord);
    for (quint8 reg : m_config.lacks) {
        m_readable.remove(reg);
        m_writable.remove(reg);
    }
}

// ---- Faults -------------------------------------------------------------------

tSimFault *SimModule::fire(SimFaults kind, int reg)
{
    for (tSimFault &fault : m_faults) {
        if (fault.kind != kind || fault.count == 0)
            continue;
        if (fault.reg >= 0 && fault.reg != reg)
            continue;
        if (fault.skip > 0) {
            --fault.skip;
            return nullptr;
        }
        if (fault.count > 0)
            --fault.count;
        ++fault.fired;
        return &fault;
    }
    return nullptr;
}

tSimFault *SimModule::fireAt(SimFaults kind, int reg, int value)
{
    for (tSimFault &fault : m_faults) {
        if (fault.kind != kind || fault.count == 0 || fault.value != value)
            continue;
        if (fault.reg >= 0 && fault.reg != reg)
            continue;
        if (fault.skip > 0) {
            --fault.skip;
            return nullptr;
        }
        if (fault.count > 0)
            --fault.count;
        ++fault.fired;
        return &fault;
    }
    return nullptr;
}

// ---- Requests -----------------------------------------------------------------

bool SimModule::isSilent(qint64 nowMs) const
{
    return m_silentForever || (m_silentUntilMs >= 0 && nowMs < m_silentUntilMs);
}

void SimModule::goSilent(qint64 nowMs, int durationMs)
{
    if (durationMs < 0) {
        m_silentForever = true;
    } else {
        m_silentUntilMs = nowMs + durationMs;
    }
}

tSimAction SimModule::handleRequest(const tSimTelegram &request, qint64 nowMs,
                                    const AddressFree &addressFree, int *replyType)
{
    *replyType = -1;
    if (isSilent(nowMs))
        return {};
    if (m_config.onlyFixedMasterId && request.source != kFixedMasterId)
        return {};
    if (fire(SimFaultSilent, request.reg))
        return {};
    if (fire(SimFaultFlood, request.reg)) {
        tSimAction action;
        action.kind = tSimAction::Flood;
        return action;
    }

    const quint8 from = m_config.address; // before an address change moves the module
    tReply reply;
    if (fire(SimFaultBusy, request.reg)) {
        reply.send = true;
        reply.type = kReplyBusy;
    } else if (fire(SimFaultNackRegister, request.reg)) {
        reply.send = true;
        reply.type = kReplyNack;
    } else {
        reply = dispatch(request, nowMs, addressFree);
    }
    if (!reply.send)
        return {};

    // An address change answers from the new address.
    quint8 source = (request.type == kTypeWrite && request.reg == kRegAddress) ? m_config.address : from;
    const bool isRecordWrite = request.type == kTypeWrite && request.reg == kRegUploadRecord;

    tSimAction action;
    if (fire(SimFaultDisconnect, request.reg)) {
        m_lastRecordReplyLost = isRecordWrite;
        action.kind = tSimAction::Disconnect;
        return action;
    }
    if (fire(SimFaultDropReply, request.reg)) {
        m_lastRecordReplyLost = isRecordWrite;
        return {};
    }
    if (reply.type == kReplyRead && fire(SimFaultEmptyReply, request.reg))
        reply.payload.clear();
    quint8 destination = request.source;
    if (fire(SimFaultWrongSourceId, request.reg))
        source = quint8(source + 1);
    if (fire(SimFaultWrongMasterId, request.reg))
        destination = destination == 0xFF ? 0xFE : quint8(destination + 1);

    QByteArray body;
    body.append(char(destination));
    body.append(char(source));
    body.append(char(reply.type));
    body.append(char(request.reg));
    body.append(reply.payload);
    if (fire(SimFaultCorruptCrc, request.reg)) {
        m_lastRecordReplyLost = isRecordWrite;
        action.bytes = SimFrameCodec::encodeWithCrc(body, quint16(SimFrameCodec::crc(body) ^ 0x0101));
    } else {
        action.bytes = SimFrameCodec::encode(body);
    }
    action.kind = tSimAction::Reply;
    action.delayMs = m_config.replyDelayMs + reply.extraDelayMs;
    if (const tSimFault *late = fire(SimFaultLateReply, request.reg)) {
        action.delayMs += qMax(0, late->value);
        // The PC may have given up on the reply and send the record again.
        m_lastRecordReplyLost = isRecordWrite;
    }
    *replyType = reply.type;
    return action;
}

tSimAction SimModule::handleDamagedRequest(const tSimTelegram &request, qint64 nowMs, int *replyType)
{
    *replyType = -1;
    if (isSilent(nowMs))
        return {};
    if (m_config.onlyFixedMasterId && request.source != kFixedMasterId)
        return {};
    tSimAction action;
    action.kind = tSimAction::Reply;
    action.bytes = SimFrameCodec::buildTelegram(request.source, m_config.address, kReplyCrcError, request.reg);
    action.delayMs = m_config.replyDelayMs;
    *replyType = kReplyCrcError;
    return action;
}

SimModule::tReply SimModule::dispatch(const tSimTelegram &request, qint64 nowMs,
                                      const AddressFree &addressFree)
{
    switch (request.type) {
    case kTypeRead:
        return readRegister(request.reg, nowMs);
    case kTypeWrite:
        return writeRegister(request.reg, request.payload, nowMs, addressFree);
    case kTypeWrite1:
    case kTypeWrite2:
    case kTypeWrite3:
        // Nothing in the system sends these write types; a module refuses
        // them as it refuses a register it does not have.
        return missing(request.reg);
    default:
        // A module never answers reply telegrams or unknown types.
        return {};
    }
}

SimModule::tReply SimModule::missing(quint8 reg)
{
    tReply reply;
    if (!isPic() || fire(SimFaultNackUnknown, reg)) {
        reply.send = true;
        reply.type = kReplyNack;
    }
    return reply; // a PIC module stays silent
}

// ---- Register reads -------------------------------------------------------------

QByteArray SimModule::firmwareVersionBytes() const
{
    QByteArray data;
    if (m_appMissing) {
        // No application: version 0 and no text.
        appendUInt16(data, 0);
        return data;
    }
    if (isPic()) {
        quint8 high = 0;
        quint8 low = 0;
        versionParts(m_config.appVersion, 16, &high, &low);
        data.append(char(low));
        data.append(char(high));
    } else {
        appendUInt16(data, avrVersionNumber(m_config.appVersion));
        data.append(m_config.appVersion.toLatin1());
    }
    return data;
}

QByteArray SimModule::bootloaderVersionBytes() const
{
    if (!isPic())
        return m_config.bootVersion.toLatin1();
    quint8 major = 0;
    quint8 minor = 0;
    versionParts(m_config.bootVersion, 10, &major, &minor);
    QByteArray data;
    data.append(char(minor));
    data.append(char(major));
    return data;
}

SimModule::tReply SimModule::readRegister(quint8 reg, qint64 nowMs)
{
    if (!m_readable.contains(reg))
        return missing(reg);

    tReply reply;
    reply.send = true;
    reply.type = kReplyRead;
    QByteArray &data = reply.payload;
    switch (reg) {
    case kRegModuleType:
        if (isPic()) {
            // A PIC module answers its one-byte type and its own address.
            data.append(char(m_config.moduleType & 0xFF));
            data.append(char(m_config.address));
        } else {
            appendUInt16(data, m_config.moduleType);
        }
        break;
    case kRegPcbVersion:
        data.append(char(m_config.pcbVersion));
        break;
    case kRegAccess:
        data.append(char(m_config.accessStatus));
        break;
    case kRegFirmwareVer:
        data = firmwareVersionBytes();
        break;
    case kRegModuleSerial:
        data = textBytes(m_config.moduleSerial);
        break;
    case kRegStatusBits:
        appendUInt32(data, m_config.statusBits);
        break;
    case kRegErrorCode:
        appendUInt16(data, m_config.errorCode);
        break;
    case kRegSpeedCap:
        data.append(char(isPic() ? 0 : m_config.speedCap));
        break;
    case kRegSysType:
        data.append(char(m_config.sysType));
        break;
    case kRegBootloadVer:
        data = bootloaderVersionBytes();
        break;
    case kRegPcbSerial:
        data = textBytes(m_config.pcbSerial);
        break;
    case kRegUserArea:
        data = textBytes(m_config.userArea);
        break;
    case kRegUploadStatus:
        return readUploadStatus(nowMs);
    case kRegPrimaryLogHead:
        appendUInt32(data, m_config.primaryLog.head);
        break;
    case kRegPrimaryLogTail:
        appendUInt32(data, m_config.primaryLog.tail);
        break;
    case kRegPrimaryLogInterval:
        appendUInt16(data, m_config.primaryLog.interval);
        break;
    case kRegSecondaryLogHead:
        appendUInt32(data, m_config.secondaryLog.head);
        break;
    case kRegSecondaryLogTail:
        appendUInt32(data, m_config.secondaryLog.tail);
        break;
    case kRegSecondaryLogInterval:
        appendUInt16(data, m_config.secondaryLog.interval);
        break;
    case kRegLogParameters:
        appendUInt32(data, m_config.primaryLog.recordCount);
        appendUInt32(data, m_config.secondaryLog.recordCount);
        break;
    case kRegIndex:
        appendUInt32(data, m_logIndex);
        break;
    case kRegPrimaryLogRecord:
        return readLogRecord(m_config.primaryLog);
    case kRegSecondaryLogRecord:
        return readLogRecord(m_config.secondaryLog);
    default:
        // A register named in the configuration without content of its own
        // reads one zero byte.
        data.append('\0');
        break;
    }
    return reply;
}

quint8 SimModule::uploadStatus() const
{
    switch (m_boot) {
    case BootApplication:
        return (m_appMissing && !m_idleAfterRefusal) ? kStatusNeedsFirmware : kStatusIdle;
    case BootWaitFirst:
        return kStatusReadyFirst;
    case BootReceiving:
        return kStatusReadyNext;
    case BootComplete:
        return m_insistStatus >= 0 ? quint8(m_insistStatus) : quint8(kStatusIdle);
    case BootError:
        return kStatusError;
    }
    return kStatusIdle;
}

SimModule::tReply SimModule::readUploadStatus(qint64 nowMs)
{
    tReply reply;
    reply.send = true;
    reply.type = kReplyRead;
    if (tSimFault *fault = fire(SimFaultUploadStatus, kRegUploadStatus)) {
        reply.payload.append(char(fault->value));
        return reply;
    }

    if (m_boot == BootWaitFirst || m_boot == BootReceiving) {
        if (!m_failChecked && !m_records.isEmpty()) {
            m_failChecked = true;
            if (fire(SimFaultFailFirstTime, kRegUploadStatus)) {
                m_boot = BootError;
                m_appMissing = true;
            }
        }
    }
    if ((m_boot == BootWaitFirst || m_boot == BootReceiving) && m_restartCheckedAt != m_records.size()) {
        m_restartCheckedAt = m_records.size();
        if (fireAt(SimFaultBootloaderRestart, kRegUploadStatus, m_records.size())) {
            // The bootloader starts over: the application is gone and the
            // next entry command begins a new attempt.
            m_boot = BootApplication;
            m_appMissing = true;
            m_idleAfterRefusal = false;
            reply.payload.append(char(kStatusNeedsFirmware));
            return reply;
        }
    }
    if (m_boot == BootComplete && m_insistStatus < 0) {
        if (tSimFault *fault = fire(SimFaultStatusAfterLast, kRegUploadStatus)) {
            m_insistStatus = fault->value > 0 ? fault->value : kStatusReadyNext;
        } else {
            // The last record was taken: report idle, then reboot into the
            // new firmware, silent for the reboot delay.
            reply.extraDelayMs = m_config.finalStatusDelayMs;
            finishTransfer(nowMs + m_config.finalStatusDelayMs);
            reply.payload.append(char(kStatusIdle));
            return reply;
        }
    }
    reply.payload.append(char(uploadStatus()));
    return reply;
}

// ---- Register writes --------------------------------------------------------------

SimModule::tReply SimModule::writeRegister(quint8 reg, const QByteArray &payload, qint64 nowMs,
                                           const AddressFree &addressFree)
{
    if (!m_writable.contains(reg))
        return missing(reg);

    tReply ack;
    ack.send = true;
    ack.type = kReplyWriteAck;
    switch (reg) {
    case kRegAddress:
        if (payload.isEmpty() || !addressFree(quint8(payload.at(0)))) {
            tReply nack;
            nack.send = true;
            nack.type = kReplyNack;
            return nack;
        }
        m_config.address = quint8(payload.at(0));
        return ack;
    case kRegAccess:
        return isPic() ? writeAccessCode(payload) : ack;
    case kRegSpeedCap:
        // AVR: the PC announces the line speed it switches to; the simulated
        // line has no speed, so the write is only acknowledged.
        return isPic() ? writeBootloadMode(payload) : ack;
    case kRegUploadEntry:
        return writeEntry(payload);
    case kRegRecordCount:
        return writeRecordCount(payload);
    case kRegUploadRecord:
        return writeRecord(payload, nowMs);
    case kRegIndex:
        m_logIndex = 0;
        for (int i = 0; i < 4 && i < payload.size(); ++i)
            m_logIndex |= quint32(quint8(payload.at(i))) << (8 * i);
        return ack;
    default:
        // Other registers the module has take writes without effect.
        return ack;
    }
}

bool SimModule::inSession() const
{
    return m_boot == BootWaitFirst || m_boot == BootReceiving;
}

void SimModule::startSession(int programType, quint16 encoding)
{
    m_boot = BootWaitFirst;
    m_records.clear();
    m_recordCount = -1;
    m_programType = programType;
    m_encoding = encoding;
    m_insistStatus = -1;
    m_failChecked = false;
    m_restartCheckedAt = -1;
    m_idleAfterRefusal = false;
    m_lastRecordReplyLost = false;
}

SimModule::tReply SimModule::writeEntry(const QByteArray &payload)
{
    ++m_entryAttempts;
    m_entryCommands.append(payload);
    tReply reply;
    reply.send = true;
    // The entry command names the module type the image is for; another
    // module type's image is refused.
    if (payload.size() < 2 || readUInt16(payload, 0) != m_config.moduleType) {
        reply.type = kReplyNack;
        return reply;
    }
    reply.type = kReplyWriteAck;
    if (fire(SimFaultEntryNotTaken, kRegUploadEntry)) {
        leaveBootloader();
        m_idleAfterRefusal = true;
        return reply;
    }
    const int programType = payload.size() >= 3 ? quint8(payload.at(2)) : -1;
    const quint16 encoding = payload.size() >= 5 ? readUInt16(payload, 3) : 0;
    startSession(programType, encoding);
    return reply;
}

SimModule::tReply SimModule::writeRecordCount(const QByteArray &payload)
{
    tReply reply;
    reply.send = true;
    reply.type = kReplyWriteAck;
    // A count outside a transfer has nothing to count; it is acknowledged
    // and forgotten.
    if (inSession() && payload.size() >= 2)
        m_recordCount = readUInt16(payload, 0);
    return reply;
}

SimModule::tReply SimModule::writeRecord(const QByteArray &payload, qint64 nowMs)
{
    ++m_recordWrites;
    tReply reply;
    reply.send = true;
    if (!inSession()) {
        reply.type = kReplyNack; // no transfer running
        return reply;
    }
    if (tSimFault *fault = fireAt(SimFaultSilentMidTransfer, kRegUploadRecord, m_records.size())) {
        goSilent(nowMs, fault->durationMs);
        return {};
    }
    reply.type = kReplyWriteAck;

    // After a reply that never reached the PC, the PC sends the same record
    // again; the bootloader writes it to the same place, so it counts once.
    const bool repeat = m_lastRecordReplyLost && !m_records.isEmpty() && m_records.last() == payload;
    m_lastRecordReplyLost = false;
    if (repeat)
        return reply;

    // The bootloader checks each plain record's length and checksum (the PC
    // does not); an enciphered record is taken as it comes. A bad record
    // fails the transfer with status 4, so the PC stops instead of sending
    // the same bad record again and again.
    if (m_encoding == 0 && !recordIsSound(payload)) {
        m_boot = BootError;
        m_appMissing = true;
        return reply;
    }
    m_records.append(payload);
    m_boot = BootReceiving;
    const bool endOfFile = payload.size() > 3 && quint8(payload.at(3)) == kHexRecordEndOfFile;
    // The last record is the counted one when a count was written, else the
    // end-of-file record.
    if ((m_recordCount >= 0 && m_records.size() >= m_recordCount) || (m_recordCount < 0 && endOfFile))
        m_boot = BootComplete;
    return reply;
}

SimModule::tReply SimModule::writeAccessCode(const QByteArray &payload)
{
    tReply reply;
    reply.send = true;
    reply.type = kReplyWriteAck;
    const QString code = QString::fromLatin1(payload);
    static const QRegularExpression upper(QStringLiteral("^[A-Z]{8}$"));
    static const QRegularExpression lower(QStringLiteral("^[a-z]{8}$"));
    const QString expected = m_config.accessCode;
    if (upper.match(code).hasMatch() && (expected.isEmpty() || code == expected)) {
        m_accessGranted = true;
    } else if (lower.match(code).hasMatch() && (expected.isEmpty() || code == expected.toLower())) {
        // The code in lower case closes access again after a failed
        // transfer: the bootloader gives up the attempt.
        ++m_lowerCaseCodes;
        m_accessGranted = false;
        leaveBootloader();
    } else {
        m_accessGranted = false;
    }
    return reply;
}

SimModule::tReply SimModule::writeBootloadMode(const QByteArray &payload)
{
    tReply reply;
    reply.send = true;
    reply.type = kReplyWriteAck;
    // Without the access code just before, the write has no effect.
    const bool bootloadMode = payload.size() >= 2 && payload.at(0) == 0
                              && quint8(payload.at(1)) == kPicBootloadModeByte;
    if (!bootloadMode || !m_accessGranted)
        return reply;
    m_accessGranted = false;
    ++m_entryAttempts;
    m_entryCommands.append(payload);
    if (fire(SimFaultEntryNotTaken, kRegSpeedCap)) {
        leaveBootloader();
        m_idleAfterRefusal = true;
        return reply;
    }
    startSession(-1, 0);
    return reply;
}

void SimModule::leaveBootloader()
{
    if (m_boot == BootApplication)
        return;
    if (m_boot == BootComplete && m_insistStatus < 0) {
        finishTransfer(-1);
        return;
    }
    // An abandoned attempt leaves no usable application once records were
    // written (or the bootloader failed): status 5 until a transfer ends.
    if (!m_records.isEmpty() || m_boot == BootError)
        m_appMissing = true;
    m_boot = BootApplication;
}

void SimModule::finishTransfer(qint64 silentFromMs)
{
    bool bootloader = false;
    QString imageText;
    int imageProgramType = -1;
    const bool haveImageVersion = imageVersion(m_records, &imageText, &imageProgramType);
    switch (m_config.uploadTarget) {
    case SimTargetApplication:
        bootloader = false;
        break;
    case SimTargetBootloader:
        bootloader = true;
        break;
    case SimTargetAuto:
        if (m_programType >= 0)
            bootloader = m_programType != 0;
        else
            bootloader = imageProgramType > 0;
        break;
    }
    const QString configured = bootloader ? m_config.bootVersionAfterUpload : m_config.appVersionAfterUpload;
    const QString newVersion = !configured.isEmpty() ? configured : (haveImageVersion ? imageText : QString());
    if (!newVersion.isEmpty()) {
        if (bootloader)
            m_config.bootVersion = newVersion;
        else
            m_config.appVersion = newVersion;
    }
    ++m_completed;
    m_boot = BootApplication;
    m_appMissing = false;
    m_idleAfterRefusal = false;
    m_accessGranted = false;
    if (silentFromMs >= 0 && m_config.rebootDelayMs > 0)
        m_silentUntilMs = silentFromMs + m_config.rebootDelayMs;
}

void SimModule::powerCycle(qint64 nowMs)
{
    if (m_boot != BootApplication) {
        if (m_boot == BootComplete && m_insistStatus < 0)
            finishTransfer(-1);
        else
            leaveBootloader();
        m_boot = BootApplication;
    }
    m_silentForever = false;
    m_silentUntilMs = m_config.rebootDelayMs > 0 ? nowMs + m_config.rebootDelayMs : -1;
    m_accessGranted = false;
    m_idleAfterRefusal = false;
    m_insistStatus = -1;
}

// ---- Helpers for tests ------------------------------------------------------------

QString SimModule::hexLine(const QByteArray &record)
{
    return QLatin1Char(':') + QString::fromLatin1(record.toHex().toUpper());
}

bool SimModule::imageVersion(const QList<QByteArray> &records, QString *versionText, int *programType)
{
    *programType = -1;
    versionText->clear();
    quint32 segmentBase = 0;
    bool structureSearch = false;
    bool stringSearch = false;
    static const QRegularExpression versionPattern(QStringLiteral("^\\d+\\.\\d+(-\\S+)?"));
    for (const QByteArray &record : records) {
        if (record.size() < kHexRecordOverhead)
            continue;
        const int count = quint8(record.at(0));
        const quint16 address = quint16((quint8(record.at(1)) << 8) | quint8(record.at(2)));
        const quint8 type = quint8(record.at(3));
        const QByteArray data = record.mid(4, qMin(count, record.size() - kHexRecordOverhead));

        if (structureSearch && data.size() >= kInfoStructBytes
            && data.startsWith(QByteArray(kInfoMarker, sizeof(kInfoMarker)))) {
            const int version = readUInt16(data, 9);
            const quint32 build = quint32(quint8(data.at(11))) | (quint32(quint8(data.at(12))) << 8)
                                  | (quint32(quint8(data.at(13))) << 16) | (quint32(quint8(data.at(14))) << 24);
            *programType = quint8(data.at(8)) != 0 ? 1 : 0;
            *versionText = QString::number(version / 100.0, 'f', 2) + QLatin1Char('-') + QString::number(build);
            return true;
        }
        if (stringSearch && segmentBase + address == kVersionStringAddress) {
            const int zero = data.indexOf('\0');
            const QString text = QString::fromLatin1(zero < 0 ? data : data.left(zero));
            const QRegularExpressionMatch match = versionPattern.match(text);
            if (match.hasMatch()) {
                *versionText = match.captured(0);
                return true;
            }
        }
        if (count == 2 && address == 0 && data.size() >= 2) {
            if (type == kHexExtSegmentAddress) {
                segmentBase = ((quint32(quint8(data.at(0))) << 8) | quint8(data.at(1))) * 16;
                stringSearch = true;
                structureSearch = false;
            } else if (type == kHexExtLinearAddress) {
                structureSearch = true;
                stringSearch = false;
            }
        }
    }
    return false;
}

// ---- Logs ------------------------------------------------------------------------

QByteArray SimModule::logRecord(quint32 index, int recordSize)
{
    QByteArray record;
    record.append(char(0xA5));
    record.append(char(0x5A));
    appendUInt32(record, index);
    for (int i = record.size(); i < recordSize; ++i)
        record.append(char(quint8(index + quint32(i))));
    return record.left(std::max(recordSize, 6));
}

// The record at the index register when the ring keeps it, else a refusal.
SimModule::tReply SimModule::readLogRecord(const tSimLog &log)
{
    const quint32 i = m_logIndex;
    const bool kept = i < log.recordCount
                      && (log.tail <= log.head ? (log.tail <= i && i < log.head)
                                               : (i >= log.tail || i < log.head));
    tReply reply;
    reply.send = true;
    if (!kept) {
        reply.type = kReplyNack;
        return reply;
    }
    reply.type = kReplyRead;
    reply.payload = logRecord(i, log.recordSize);
    return reply;
}
