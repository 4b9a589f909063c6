/*
 * Plays the module side of the bus for one device, without a port or a controller. Each pass()
 * takes the next request from the device, serve() turns it into index, write and read telegrams,
 * and exchange() puts each of them to the scripted module and applies the retry rules. Results go
 * back through the request's register object, and failures are counted on the device. The module,
 * the telegram log and the counters are shared with the test's thread under one mutex, which is
 * taken per telegram and not for a whole request.
 */
#include "modulebench.h"

#include "ksdevice.h"

#include <QMutexLocker>
#include <QTimer>

namespace {

// Register ids of the module side.
enum BenchRegisters : quint8 {
    kRegLogAck = 0x30,
    kRegModuleType = 0x61,
    kRegPcbVersion = 0x62,
    kRegAccess = 0x63,
    kRegFirmware = 0x64,
    kRegModuleSerial = 0x65,
    kRegStatusBits = 0x66,
    kRegErrorCode = 0x67,
    kRegSpeed = 0x68,
    kRegSysType = 0x6B,
    kRegBootloader = 0x6D,
    kRegPcbSerial = 0x6E,
    kRegPrimaryHead = 0x84,
    kRegPrimaryTail = 0x85,
    kRegPrimaryInterval = 0x86,
    kRegPrimaryRecord = 0x87,
    kRegSecondaryHead = 0x88,
    kRegSecondaryTail = 0x89,
    kRegSecondaryInterval = 0x8A,
    kRegSecondaryRecord = 0x8B,
    kRegUserArea = 0x8D,
    kRegLogParameters = 0x8E,
    kRegUploadStatus = 0xFF,
};

// Low byte first, with higher bytes cut off: 210 in two bytes is D2 00. The count must not exceed
// 4, the width of the value.
QByteArray littleEndian(quint32 value, int bytes)
{
    QByteArray out;
    for (int i = 0; i < bytes; ++i)
        out.append(char((value >> (8 * i)) & 0xFF));
    return out;
}

// Missing high bytes count as zero and bytes after the fourth are ignored, so D2 00 gives 210 and
// empty data gives 0.
quint32 fromLittleEndian(const QByteArray &data)
{
    quint32 value = 0;
    for (int i = 0; i < data.size() && i < 4; ++i)
        value |= quint32(quint8(data.at(i))) << (8 * i);
    return value;
}

} // namespace

// ---- ScriptedModule -------------------------------------------------------------

ScriptedModule ScriptedModule::avr(quint8 address, quint16 type)
{
    ScriptedModule m;
    m.address = address;
    // A read of a register without a value is refused at once here, whereas pic() lets it time
    // out; the two kinds therefore take different retry paths in exchange().
    m.missingAnswer = RegGetNack;
    m.setUInt(kRegModuleType, type, 2);
    m.setAvrBootloaderVersion("1.05");
    m.setUploadStatus(0);
    m.setUInt(kRegSysType, 1, 1);
    m.setUInt(kRegPcbVersion, 3, 1);
    m.setUInt(kRegStatusBits, 0x00010002, 4);
    m.setUInt(kRegErrorCode, 0, 2);
    m.setUInt(kRegAccess, 0, 1);
    m.setAvrFirmwareVersion(210, "2.10");
    m.setText(kRegModuleSerial, "M1234");
    m.setText(kRegPcbSerial, "P5678");
    m.setText(kRegUserArea, "bench");
    m.setUInt(kRegSpeed, 2, 1);
    // Writes to other registers are refused, apart from the index register and those with a
    // scripted answer.
    m.writable << kRegLogAck;
    return m;
}

ScriptedModule ScriptedModule::pic(quint8 address, quint8 type)
{
    ScriptedModule m;
    m.address = address;
    m.missingAnswer = RegGetTimeout;
    // The type byte followed by the module's own address.
    m.registers.insert(kRegModuleType, QByteArray(1, char(type)) + char(address));
    m.setPicBootloaderVersion(1, 5);
    m.setUploadStatus(0);
    m.setUInt(kRegPcbVersion, 1, 1);
    m.setUInt(kRegStatusBits, 0, 4);
    m.setUInt(kRegErrorCode, 0, 2);
    m.setUInt(kRegAccess, 0, 1);
    m.setPicFirmwareVersion(0x01, 0x0A);
    m.setText(kRegModuleSerial, "C0FFEE");
    m.setText(kRegPcbSerial, "B42");
    return m;
}

void ScriptedModule::setAvrBootloaderVersion(const QByteArray &text)
{
    registers.insert(kRegBootloader, text);
}

// The number comes first as two bytes and the text follows without a closing zero: 210 and "2.10"
// give D2 00 and then the four characters.
void ScriptedModule::setAvrFirmwareVersion(quint16 number, const QByteArray &text)
{
    registers.insert(kRegFirmware, littleEndian(number, 2) + text);
}

// Stored minor first, so version 1.5 is 05 01.
void ScriptedModule::setPicBootloaderVersion(quint8 major, quint8 minor)
{
    registers.insert(kRegBootloader, QByteArray(1, char(minor)) + char(major));
}

void ScriptedModule::setPicFirmwareVersion(quint8 high, quint8 low)
{
    registers.insert(kRegFirmware, QByteArray(1, char(low)) + char(high));
}

// The closing zero is part of the stored value: "bench" takes six bytes.
void ScriptedModule::setText(quint8 reg, const QByteArray &text)
{
    registers.insert(reg, text + '\0');
}

void ScriptedModule::setUInt(quint8 reg, quint32 value, int bytes)
{
    registers.insert(reg, littleEndian(value, bytes));
}

void ScriptedModule::setUploadStatus(quint8 status)
{
    registers.insert(kRegUploadStatus, QByteArray(1, char(status)));
}

void ScriptedModule::setLogParameters(quint32 primaryCount, quint32 secondaryCount)
{
    registers.insert(kRegLogParameters,
                     littleEndian(primaryCount, 4) + littleEndian(secondaryCount, 4));
}

// Removing the three registers first makes each call replace the whole set. A register whose flag
// is off is then really missing, and a read of it gets the missing-register answer. The records
// themselves are left as they are.
void ScriptedModule::setPrimaryLog(const tLogRegisters &log)
{
    registers.remove(kRegPrimaryHead);
    registers.remove(kRegPrimaryTail);
    registers.remove(kRegPrimaryInterval);
    if (log.head)
        setUInt(kRegPrimaryHead, log.headIndex, 4);
    if (log.tail)
        setUInt(kRegPrimaryTail, log.tailIndex, 4);
    // The flag decides only whether the register exists; its value is fixed at 60, stored as 3C
    // 00.
    if (log.interval)
        setUInt(kRegPrimaryInterval, 60, 2);
}

void ScriptedModule::setSecondaryLog(const tLogRegisters &log)
{
    registers.remove(kRegSecondaryHead);
    registers.remove(kRegSecondaryTail);
    registers.remove(kRegSecondaryInterval);
    if (log.head)
        setUInt(kRegSecondaryHead, log.headIndex, 4);
    if (log.tail)
        setUInt(kRegSecondaryTail, log.tailIndex, 4);
    if (log.interval)
        setUInt(kRegSecondaryInterval, 600, 2);
}

// Queued answers go first and are used up one per telegram; after that the fixed answer repeats
// without end. Reads and writes draw on the same queue, so with two entries a write takes the
// first and its read-back the second.
bool ScriptedModule::takeScripted(quint8 reg, BenchAnswer &answer)
{
    auto it = script.find(reg);
    if (it != script.end() && !it->isEmpty()) {
        answer = it->takeFirst();
        return true;
    }
    auto fixedIt = fixed.constFind(reg);
    if (fixedIt != fixed.constEnd()) {
        answer = *fixedIt;
        return true;
    }
    return false;
}

BenchAnswer ScriptedModule::read(quint8 reg)
{
    BenchAnswer answer;
    if (takeScripted(reg, answer))
        return answer;
    if (reg == kRegPrimaryRecord || reg == kRegSecondaryRecord) {
        const QMap<quint32, QByteArray> &records
            = reg == kRegPrimaryRecord ? primaryRecords : secondaryRecords;
        // The record is chosen by the index register, so an index write has to come first. An
        // unknown index is refused even on a module whose missing registers time out.
        if (!records.contains(index))
            return BenchAnswer::nack();
        return BenchAnswer::ok(records.value(index));
    }
    if (registers.contains(reg))
        return BenchAnswer::ok(registers.value(reg));
    return {missingAnswer, QByteArray()};
}

BenchAnswer ScriptedModule::write(quint8 reg, const QByteArray &data)
{
    BenchAnswer answer;
    // A scripted answer replaces the effect as well: even a scripted success stores neither the
    // data nor the index.
    if (takeScripted(reg, answer))
        return answer;
    if (reg == ModuleBench::kIndexRegister) {
        index = fromLittleEndian(data);
        return BenchAnswer::ok();
    }
    if (writable.contains(reg)) {
        registers.insert(reg, data);
        return BenchAnswer::ok();
    }
    return BenchAnswer::nack();
}

// ---- ModuleBench -------------------------------------------------------------

ModuleBench::ModuleBench(KSDevice *dev, const ScriptedModule &mod, QObject *parent)
    : QObject(parent)
    , device(dev)
    , module(mod)
{
}

ModuleBench::~ModuleBench() = default;

// Another call restarts the same timer with the new interval; a second connection would double the
// passes per tick.
void ModuleBench::start(int intervalMs)
{
    if (!timer) {
        timer = new QTimer(this); // in the bench's thread
        connect(timer, &QTimer::timeout, this, [this]() { pass(); });
    }
    timer->start(intervalMs);
}

void ModuleBench::stop()
{
    if (timer)
        timer->stop();
}

// Serves at most one request, which may take several telegrams. False means that there was no
// device or nothing to do; an idle pass is still counted.
bool ModuleBench::pass()
{
    if (!device)
        return false;
    KSRegister *reg = device->serviceStep();
    {
        // The lock ends before serve(), because exchange() takes the same mutex for each telegram.
        QMutexLocker locker(&mutex);
        ++passes;
        if (reg)
            handedOut.append(reg->getRegisterId());
    }
    if (!reg)
        return false;
    serve(reg);
    return true;
}

// The condition is checked before each pass and once after the last, so it is tested even with
// maxPasses 0. It runs without the mutex and may use the log getters.
bool ModuleBench::runUntil(const std::function<bool()> &condition, int maxPasses)
{
    for (int i = 0; i < maxPasses; ++i) {
        if (condition())
            return true;
        pass();
    }
    return condition();
}

void ModuleBench::runPasses(int count)
{
    for (int i = 0; i < count; ++i)
        pass();
}

// The edit falls between two telegrams, not necessarily between two requests. It runs with the
// mutex held, so it must not call functions of the bench that lock it.
void ModuleBench::editModule(const std::function<void(ScriptedModule &)> &edit)
{
    QMutexLocker locker(&mutex);
    edit(module);
}

QList<ModuleBench::tTelegram> ModuleBench::telegrams() const
{
    QMutexLocker locker(&mutex);
    return log;
}

// Lists telegrams, so a read that was retried twice appears three times; requests() has one entry
// per request handed out, writes included.
QList<quint8> ModuleBench::readRegisters() const
{
    QMutexLocker locker(&mutex);
    QList<quint8> ids;
    for (const tTelegram &t : log) {
        if (!t.write)
            ids.append(t.reg);
    }
    return ids;
}

QList<quint8> ModuleBench::requests() const
{
    QMutexLocker locker(&mutex);
    return handedOut;
}

int ModuleBench::passCount() const
{
    QMutexLocker locker(&mutex);
    return passes;
}

// The pass count goes on; only the two lists are emptied.
void ModuleBench::clearLog()
{
    QMutexLocker locker(&mutex);
    log.clear();
    handedOut.clear();
}

void ModuleBench::record(const tTelegram &telegram)
{
    log.append(telegram); // mutex held by the caller
}

// Sends one telegram until it is answered or its retries run out, and returns the last answer. The
// retry budgets belong to the register object, so the index and data telegrams of one request draw
// on the same ones.
BenchAnswer ModuleBench::exchange(KSRegister *reg, bool write, const QByteArray &payload,
                                  quint8 telegramReg, const QString &what)
{
    // The controller's texts name the request's register, "Register 0x%1 read".
    const QString hexId
        = QString::number(reg->getRegisterId(), 16).toUpper().rightJustified(2, QLatin1Char('0'));
    // True when the index register is written only to prepare access to another register.
    const bool indexWrite = telegramReg == kIndexRegister && reg->getRegisterId() != kIndexRegister;
    int ignoredTimeouts = 0;
    for (;;) {
        BenchAnswer answer;
        {
            QMutexLocker locker(&mutex);
            // The module is asked again on each attempt, so a script of busy and then ok gives two
            // log entries and one busy count.
            answer = write ? module.write(telegramReg, payload) : module.read(telegramReg);
            tTelegram t;
            t.write = write;
            t.reg = telegramReg;
            // Taken after the module has answered, so an accepted index write is logged with the
            // new index.
            t.index = module.indexRegister();
            t.data = write ? payload : answer.data;
            t.answer = answer.status;
            t.extendedTimeoutMs = reg->getExtendedTimeout();
            record(t);
        }
        const QString text = QStringLiteral("Register 0x%1%2").arg(hexId, what);
        switch (answer.status) {
        case RegGetOk:
            return answer;
        case RegGetBusy:
            // Counted before a retry is asked for, so the last attempt counts too: two granted
            // retries make three busy counts.
            device->incBusyCount(text);
            if (reg->takeBusyRetry())
                continue;
            return answer;
        case RegGetNack:
            // A refused index write stays a refusal even if the register treats a nack as busy. In
            // the busy case only counting and retrying change; the caller still gets the nack
            // status.
            if (!indexWrite && reg->getTreatNackAsBusy()) {
                device->incBusyCount(QStringLiteral("Register 0x%1 (nack as busy)%2")
                                         .arg(hexId, what));
                if (reg->takeBusyRetry())
                    continue;
                return answer;
            }
            device->incNackCount(text);
            return answer; // a refusal is never retried
        case RegGetCrcError:
            device->incCrcCount(text);
            if (reg->takeCRCRetry())
                continue;
            return answer;
        case RegGetTimeout:
            if (reg->getIgnoreTimeout()) {
                // Ignored time-outs are not counted on the device and use no retry. The limit is
                // the number of telegrams sent: with 3, the third time-out is returned.
                if (++ignoredTimeouts < kIgnoredTimeoutLimit)
                    continue;
                return answer;
            }
            device->incTimeoutCount(text);
            if (reg->takeTimeoutRetry())
                continue;
            return answer;
        case RegGetComError:
            device->incComCount(text);
            if (reg->takeCOMRetry())
                continue;
            return answer;
        }
        return answer;
    }
}

void ModuleBench::serve(KSRegister *reg)
{
    const quint8 id = reg->getRegisterId();
    const QString readText = QStringLiteral(" read");
    const QString indexReadText = QStringLiteral(".(Wr 0x8F) read");

    if (reg->hasWriteContent()) {
        // A copy, because the index is still needed for the read-back after the content has been
        // removed from the register.
        const tWriteContent w = reg->getWriteContent();
        if (reg->getIsIndex()) {
            const BenchAnswer ia = exchange(reg, true, littleEndian(w.index, 4), kIndexRegister,
                                            QStringLiteral(".(Wr 0x8F) write"));
            // Without the index the data would go to the wrong record, so the write ends here and
            // the index bytes are reported as the failed content.
            if (ia.status != RegGetOk) {
                reg->writeResult(RegSetStatusTypes(ia.status), littleEndian(w.index, 4), w.index,
                                 KSRegister::kMsgTypeWriteNormal);
                reg->removeWriteContent();
                return;
            }
        }
        const BenchAnswer a = exchange(reg, true, w.content, id, QStringLiteral(" write"));
        reg->writeResult(RegSetStatusTypes(a.status), w.content, w.index, w.msgType);
        // Removed whatever the outcome, so a failed write is not sent again from the same content.
        reg->removeWriteContent();
        // A refused write is read back as well, which shows the device the value the module really
        // holds. After busy, CRC, time-out or port errors there is no read-back. A pending read
        // request brings it about even when the register skips reading after writes.
        if ((a.status == RegGetOk || a.status == RegGetNack)
            && (!reg->getIgnoreReadAfterWrite() || reg->getReadRequest())) {
            // Read-back, reported forced.
            if (reg->getIsIndex()) {
                const BenchAnswer ia = exchange(reg, true, littleEndian(w.index, 4),
                                                kIndexRegister, indexReadText);
                // If the index fails, the result is reported as not forced, unlike the read-back
                // below.
                if (ia.status != RegGetOk) {
                    reg->readResult(ia.status, QByteArray(), w.index, false);
                    return;
                }
            }
            const BenchAnswer rb = exchange(reg, false, QByteArray(), id, readText);
            // Data is passed on only with an ok status; a scripted failure that carries bytes is
            // reported empty.
            reg->readResult(rb.status, rb.status == RegGetOk ? rb.data : QByteArray(), w.index,
                            true);
        }
        return;
    }

    quint32 index = 0;
    if (reg->getIsIndex()) {
        // Fetched once per request and kept, so the index sent to the module is also the one
        // reported with the result. Registers without an index report 0.
        index = reg->getNextIndex();
        const BenchAnswer ia
            = exchange(reg, true, littleEndian(index, 4), kIndexRegister, indexReadText);
        if (ia.status != RegGetOk) {
            reg->readResult(ia.status, QByteArray(), index, false);
            return;
        }
    }
    const BenchAnswer a = exchange(reg, false, QByteArray(), id, readText);
    reg->readResult(a.status, a.status == RegGetOk ? a.data : QByteArray(), index, false);
}
