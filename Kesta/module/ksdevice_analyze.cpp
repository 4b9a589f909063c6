// KSDevice: the discovery sequence and the normal-mode service.
//
// analyzeStep() reads a newly found module's identity and state registers in
// a fixed order, one per service pass, works out which logs the module keeps
// and moves it from mode 2 "Analyze" to 3 "Normal" or 4 "Downloading Log".
// From then on the same machine polls the priority-1 registers, re-reads one
// priority-0 register per log phase, reads the log records the device logger
// asks for and sends the log status reports it works on.
//
// States: 0..19 discovery reads, 20 log decision, 21 normal service, 22/24/26/28
// waiting for a fast/slow/main/text record, 23/25/27/29 the optimized window
// of that log. A value above 29 does nothing.
#include "ksdevice.h"

#include "kshandler.h"

#include <QReadLocker>
#include <QWriteLocker>

namespace {

enum AnalyzeStates : int {
    kStateFirstRead = 0,      // read the module type register again
    kStateLastRead = 19,      // read the secondary log interval
    kStateDecideLogs = 20,    // decide the logs, nothing sent
    kStateNormal = 21,        // end of the discovery, then normal-mode service
    kStateFastRecord = 22,    // waiting for a fast-log record
    kStateFastWindow = 23,    // optimized fast-log download
    kStateSlowRecord = 24,    // waiting for a slow-log record
    kStateSlowWindow = 25,    // optimized slow-log download
    kStateMainRecord = 26,    // waiting for a main-log record
    kStateMainWindow = 27,    // optimized main-log download
    kStateTextRecord = 28,    // waiting for a text-log record
    kStateTextWindow = 29,    // optimized text-log download
};

// The discovery reads, by state.
constexpr quint8 kDiscoveryOrder[] = {
    KSDevice::kRegModuleType,           KSDevice::kRegBootloaderVersion,
    KSDevice::kRegUploadStatus,         KSDevice::kRegSysType,
    KSDevice::kRegPcbVersion,           KSDevice::kRegStatusBits,
    KSDevice::kRegErrorCode,            KSDevice::kRegAccessCode,
    KSDevice::kRegFirmwareVersion,      KSDevice::kRegModuleSerial,
    KSDevice::kRegPcbSerial,            KSDevice::kRegUserArea,
    KSDevice::kRegSpeedCap,             KSDevice::kRegLogParameters,
    KSDevice::kRegPrimaryLogHead,       KSDevice::kRegPrimaryLogTail,
    KSDevice::kRegPrimaryLogInterval,   KSDevice::kRegSecondaryLogHead,
    KSDevice::kRegSecondaryLogTail,     KSDevice::kRegSecondaryLogInterval,
};
static_assert(sizeof(kDiscoveryOrder) == kStateLastRead + 1, "one read per discovery state");
static_assert(KSDevice::kDiscoveryReads == int(sizeof(kDiscoveryOrder)) + 1,
              "the type read of mode 1 and one read per discovery state");

// Module whose logs are always the main log and the text log.
constexpr quint16 kTypeMainAndTextLog = 0x83;
// Module type whose older firmware answers some main-log records busy or
// with one byte; such records are passed on empty.
constexpr quint16 kTypeEmptyRecords = 0x34;
constexpr quint16 kEmptyRecordsLastFirmware = 107;
// Records at indexes with these low bits clear are affected.
constexpr quint32 kEmptyRecordIndexMask = 0xFFF;
// Modules that get the register 0x30 write after main-log and text-log
// records, and read those records with NACK treated as busy.
constexpr quint16 kLogAckTypes[] = {0x60, 0x71, 0x80, 0x84};
constexpr quint16 kTypeLogAckByPcb = 0x77;
constexpr quint8 kLogAckLastPcbVersion = 2;
// Fast and slow log records of this length carry a 4-byte prefix.
constexpr int kPrefixedRecordLength = 36;
constexpr int kRecordPrefixLength = 4;

int recordState(int log)
{
    static const int kStates[] = {kStateFastRecord, kStateSlowRecord, kStateMainRecord,
                                  kStateTextRecord};
    return kStates[log];
}

int windowState(int log)
{
    return recordState(log) + 1;
}

} // namespace

void KSDevice::analyzeStep()
{
    const int state = analyzeState;
    if (state >= kStateFirstRead && state <= kStateLastRead) {
        discoveryRead(state);
    } else {
        switch (state) {
        case kStateDecideLogs:
            decideLogs();
            break;
        case kStateNormal:
            normalService();
            break;
        case kStateFastRecord:
            recordResult(FastLog);
            break;
        case kStateSlowRecord:
            recordResult(SlowLog);
            break;
        case kStateMainRecord:
            recordResult(MainLog);
            break;
        case kStateTextRecord:
            recordResult(TextLog);
            break;
        case kStateFastWindow:
            optimizedWindow(FastLog);
            break;
        case kStateSlowWindow:
            optimizedWindow(SlowLog);
            break;
        case kStateMainWindow:
            optimizedWindow(MainLog);
            break;
        case kStateTextWindow:
            optimizedWindow(TextLog);
            break;
        default:
            break;
        }
    }
    // Every request leaves with its full retry budgets.
    if (nextRegister)
        nextRegister->setRetryCounters();
}

// ---- Discovery -------------------------------------------------------------------

void KSDevice::discoveryRead(int state)
{
    {
        // The log registers are read afresh: forget what they said before.
        QWriteLocker locker(&lock);
        switch (state) {
        case 13:
            primaryLog.lastIndex = kUnknownLogLastIndex;
            secondaryLog.lastIndex = kUnknownLogLastIndex;
            primaryLog.parametersKnown = false;
            secondaryLog.parametersKnown = false;
            break;
        case 14:
        case 17:
            (state == 14 ? primaryLog : secondaryLog).headKnown = false;
            (state == 14 ? primaryLog : secondaryLog).headIndex = 0;
            break;
        case 15:
        case 18:
            (state == 15 ? primaryLog : secondaryLog).tailKnown = false;
            (state == 15 ? primaryLog : secondaryLog).tailIndex = 0;
            break;
        case 16:
        case 19:
            (state == 16 ? primaryLog : secondaryLog).intervalKnown = false;
            break;
        default:
            break;
        }
    }
    if (KSRegister *reg = registerGet(kDiscoveryOrder[state])) {
        reg->setReadRequest();
        if (state != kStateFirstRead) // the module type register keeps its live flag
            reg->setIsLive(true);
        nextRegister = reg;
    }
    setAnalyzeState(state + 1);
}

void KSDevice::decideLogs()
{
    tLogRecord primary;
    tLogRecord secondary;
    ushort type;
    {
        QReadLocker locker(&lock);
        primary = primaryLog;
        secondary = secondaryLog;
        type = deviceType;
    }

    // Applies the choice for one record: chosen is one of its two logs, or
    // -1 for none. A log that is not chosen has its optimized download
    // switched off while it is still present, so that the switch-off is
    // reported and a mode 4 does not outlive the log.
    auto apply = [this](LogKinds first, LogKinds second, int chosen) {
        for (const LogKinds log : {first, second}) {
            if (log != chosen)
                setLogOptimized(log, false);
        }
        const bool isPrimary = first == FastLog;
        if (chosen < 0) {
            for (const LogKinds log : {first, second}) {
                setHasLog(log, false);
                setLogOptimized(log, false);
                emitLogStatus(log, 0, 0, 0, false);
            }
            QWriteLocker locker(&lock);
            (isPrimary ? primaryLog : secondaryLog).statusRequested = false;
            return;
        }
        const LogKinds log = LogKinds(chosen);
        const LogKinds other = log == first ? second : first;
        setHasLog(log, true);
        quint32 head;
        quint32 tail;
        quint32 last;
        {
            QReadLocker locker(&lock);
            const tLogRecord &record = logRecord(log);
            head = record.headIndex;
            tail = record.tailIndex;
            last = record.lastIndex;
        }
        emitLogStatus(log, head, tail, last, true);
        setHasLog(other, false);
        setLogOptimized(other, false);
        emitLogStatus(other, 0, 0, 0, false);
        QWriteLocker locker(&lock);
        logRecord(log).statusRequested = true;
    };

    // Primary log: fast when head, tail and interval answered, main when
    // head and interval answered without a tail.
    int primaryChoice = -1;
    if (type == kTypeMainAndTextLog)
        primaryChoice = MainLog;
    else if (primary.headKnown && primary.tailKnown && primary.intervalKnown)
        primaryChoice = FastLog;
    else if (primary.headKnown && primary.intervalKnown && !primary.tailKnown)
        primaryChoice = MainLog;
    apply(FastLog, MainLog, primaryChoice);

    // Secondary log: slow only beside a fast log, text only beside a main log.
    int secondaryChoice = -1;
    if (type == kTypeMainAndTextLog)
        secondaryChoice = TextLog;
    else if (secondary.headKnown && secondary.tailKnown && secondary.intervalKnown
             && hasFastLog())
        secondaryChoice = SlowLog;
    else if (secondary.headKnown && !secondary.tailKnown && !secondary.intervalKnown
             && hasMainLog())
        secondaryChoice = TextLog;
    apply(SlowLog, TextLog, secondaryChoice);

    pollPhase = 0;
    setAnalyzeState(kStateNormal);
}

// ---- Normal-mode service -------------------------------------------------------

void KSDevice::normalService()
{
    // End of the discovery.
    if (getDeviceMode() == DevModeAnalyze)
        changeModeKeepUpload(getLogOptimized() ? DevModeDownloadingLog : DevModeNormal,
                             DevErrNone, DevModeAnalyze);

    // An urgent request comes before everything.
    if (KSRegister *urgent = registerGetUrgent()) {
        nextRegister = urgent;
        return;
    }
    if (!getDeviceLive())
        return;

    // Every live priority-1 register once per cycle, none while a log is
    // downloaded optimized.
    const QList<quint8> fastIds
        = getLogOptimized() ? QList<quint8>() : registerGetAllIds(PriorityHigh);
    if (fastPollCursor < fastIds.size()) {
        nextRegister = registerGet(fastIds.at(fastPollCursor));
        ++fastPollCursor;
        return;
    }

    // Log phases: primary, none, secondary.
    auto servePhase = [this](bool primary) {
        LogKinds log;
        bool requested = false;
        bool reportStatus;
        quint32 head = 0;
        quint32 tail = 0;
        quint32 last = 0;
        QElapsedTimer &statusTimer = primary ? primaryStatusTimer : secondaryStatusTimer;
        {
            QWriteLocker locker(&lock);
            if (primary) {
                if (!haveFastLog && !haveMainLog)
                    return;
                log = haveFastLog ? FastLog : MainLog;
            } else {
                if (!haveSlowLog && !haveTextLog)
                    return;
                log = haveSlowLog ? SlowLog : TextLog;
            }
            tLogRecord &record = logRecord(log);
            if (record.dataRequested) {
                record.dataRequested = false;
                record.readIndex = record.requestedIndex;
                requested = true;
            }
        }
        if (requested)
            startRecordRead(log);
        {
            QWriteLocker locker(&lock);
            tLogRecord &record = logRecord(log);
            reportStatus = record.statusRequested || !statusTimer.isValid()
                           || statusTimer.elapsed() > kLogStatusIntervalMs;
            if (reportStatus) {
                record.statusRequested = false;
                head = record.headIndex;
                tail = record.tailIndex;
                last = record.lastIndex;
            }
        }
        if (reportStatus) {
            emitLogStatus(log, head, tail, last, true);
            statusTimer.restart();
        }
    };
    if (pollPhase == 0)
        servePhase(true);
    else if (pollPhase == 2)
        servePhase(false);

    // Nothing else to send: the next live priority-0 register.
    if (!nextRegister) {
        const QList<quint8> slowIds = registerGetAllIds(PriorityNormal);
        if (slowPollCursor >= slowIds.size())
            slowPollCursor = 0;
        if (!slowIds.isEmpty())
            nextRegister = registerGet(slowIds.at(slowPollCursor));
        ++slowPollCursor;
    }

    ++pollPhase;
    if (pollPhase > 2) {
        pollPhase = 0;
        fastPollCursor = 0;
    }
}

// ---- Log records ---------------------------------------------------------------

bool KSDevice::needsLogAck() const
{
    QReadLocker locker(&lock);
    for (const quint16 type : kLogAckTypes) {
        if (deviceType == type)
            return true;
    }
    return deviceType == kTypeLogAckByPcb && pcbVersion <= kLogAckLastPcbVersion;
}

bool KSDevice::isEmptyRecordType() const
{
    QReadLocker locker(&lock);
    return deviceType == kTypeEmptyRecords && firmwareVer <= kEmptyRecordsLastFirmware;
}

// One record at the log's readIndex, read through the auxiliary register.
void KSDevice::startRecordRead(LogKinds log)
{
    const bool primary = log == FastLog || log == MainLog;
    quint32 index;
    {
        QReadLocker locker(&lock);
        index = logRecord(log).readIndex;
    }
    auxRegister->setRegisterId(primary ? kRegPrimaryLogRecord : kRegSecondaryLogRecord);
    auxRegister->setReadRequest();
    auxRegister->clearWriteContent();
    auxRegister->setIsIndex(true, false, false, index, index, 1);
    if ((log == MainLog || log == TextLog) && needsLogAck())
        auxRegister->setTreatNackAsBusy(true);
    nextRegister = auxRegister;
    setAnalyzeState(recordState(log));
    (primary ? primaryStatusTimer : secondaryStatusTimer).restart();
}

// The register 0x30 write: the unsigned 32-bit value 0.
void KSDevice::queueLogAckWrite()
{
    auxRegister->setRegisterId(kRegLogAck);
    auxData.clear();
    KSHandler::setUInt32(auxData, 0, 0);
    auxRegister->setWriteContent(auxData, RegWriteNormal, 0);
    nextRegister = auxRegister;
    setAnalyzeState(kStateNormal);
}

// The module refused the log's records: it does not have this log.
void KSDevice::removeLog(LogKinds log)
{
    // Switched off while the log is still present, so that the switch-off is
    // reported (and mode 4 and the controller's exclusive service end).
    setLogOptimized(log, false);
    setHasLog(log, false);
    {
        QWriteLocker locker(&lock);
        tLogRecord &record = logRecord(log);
        record.statusRequested = false;
        record.dataRequested = false;
    }
    emitLogStatus(log, 0, 0, 0, false);
}

void KSDevice::recordResult(LogKinds log)
{
    if (auxRegister->getReadRequest())
        return; // the read is still under way
    auxData = auxRegister->getReadData();
    auxIndex = auxRegister->getReadIndex();
    const RegGetStatusTypes status = auxRegister->getReadStatus();

    quint32 head;
    quint32 tail;
    quint32 readIndex;
    {
        QReadLocker locker(&lock);
        const tLogRecord &record = logRecord(log);
        head = record.headIndex;
        tail = record.tailIndex;
        readIndex = record.readIndex;
    }
    const bool emptyRecordRule = log == MainLog && (readIndex & kEmptyRecordIndexMask) == 0
                                 && isEmptyRecordType();

    if (status == RegGetOk || (status == RegGetBusy && emptyRecordRule)) {
        switch (log) {
        case FastLog:
        case SlowLog:
            if (auxData.size() == kPrefixedRecordLength)
                auxData.remove(0, kRecordPrefixLength);
            break;
        case MainLog:
            if (emptyRecordRule && (status == RegGetBusy || auxData.size() == 1))
                auxData.clear();
            break;
        case TextLog: {
            // The text log ends at its head. A record that starts past the
            // head would give a negative cut: it is kept whole.
            const quint64 end = quint64(readIndex) + quint64(auxData.size());
            if (end >= head && readIndex <= head)
                auxData.truncate(int(head - readIndex));
            break;
        }
        }
        emitLogRead(log, head, tail, auxIndex, auxData);
        if (logOptimized(log)) {
            analyzeTimer.restart();
            setAnalyzeState(windowState(log));
            optimizedWindow(log);
        } else if ((log == MainLog || log == TextLog) && needsLogAck()) {
            queueLogAckWrite();
        } else {
            setAnalyzeState(kStateNormal);
            normalService();
        }
        return;
    }

    if (status == RegGetNack)
        removeLog(log);
    // Any other failure drops the request; the device logger asks again
    // after the next status report.
    setAnalyzeState(kStateNormal);
    normalService();
}

void KSDevice::optimizedWindow(LogKinds log)
{
    const qint64 window = log == FastLog ? kFastLogWindowMs : kLogWindowMs;
    if (logOptimized(log) && analyzeTimer.isValid() && analyzeTimer.elapsed() < window) {
        bool requested = false;
        {
            QWriteLocker locker(&lock);
            tLogRecord &record = logRecord(log);
            if (record.dataRequested) {
                record.dataRequested = false;
                record.readIndex = record.requestedIndex;
                requested = true;
            }
        }
        if (requested)
            startRecordRead(log);
        return; // otherwise wait in this state
    }
    // Window over, or optimized download switched off.
    if ((log == MainLog || log == TextLog) && needsLogAck()) {
        queueLogAckWrite();
    } else {
        setAnalyzeState(kStateNormal);
        normalService();
    }
}
