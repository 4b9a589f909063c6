/*
 * Keeps the state of one register request: the read flag, a queue of writes, retry counters, index
 * ranges and the latest outcomes. Callers set the request up through the slots and the write
 * queue. Whoever carries it out looks at the front write, takes retries from the counters, and
 * hands results to readResult() or writeResult(), which store them, choose the next index and
 * signal. One read-write lock guards the shared fields, and change signals go out after it is
 * released. setRegisterId() resets flags and counters, so it has to come before the other
 * settings.
 */
#include "ksregister.h"

#include <QMetaType>
#include <QReadLocker>
#include <QWriteLocker>

namespace {

// The name is looked up first, so a repeated call leaves the existing registration alone. The
// string has to match the type name as the signals spell it, because Qt finds the types of queued
// arguments by name.
template <typename T>
void registerOnce(const char *name)
{
    if (QMetaType::type(name) == QMetaType::UnknownType)
        qRegisterMetaType<T>(name);
}

} // namespace

// Both ids are uchar, so swapped arguments compile without complaint: the device comes first here,
// although the initializer list names the register first.
KSRegister::KSRegister(uchar deviceId_, uchar registerId_, PriorityTypes priority_,
                       RegDataTypes dataType_, QObject *parent)
    : QObject(parent)
    , registerId(registerId_)
    , deviceId(deviceId_)
    , priority(priority_)
    , dataType(dataType_)
{
}

KSRegister::KSRegister(QObject *parent)
    : QObject(parent)
{
}

KSRegister::~KSRegister()
{
    // Waits for a method that still holds the lock in another thread. The locker is gone before
    // the members, the lock among them, are destroyed.
    QWriteLocker locker(&lock);
    writeQueue.clear();
    dedicatedIndexList.clear();
}

void KSRegister::registerMetaTypes()
{
    registerOnce<RegSetStatusTypes>("RegSetStatusTypes");
    registerOnce<RegGetStatusTypes>("RegGetStatusTypes");
    registerOnce<RegWriteTypes>("RegWriteTypes");
    registerOnce<PriorityTypes>("PriorityTypes");
    registerOnce<RegDataTypes>("RegDataTypes");
}

quint8 KSRegister::msgTypeForWriteType(RegWriteTypes type)
{
    switch (type) {
    case RegWriteType1:
        return kMsgTypeWrite1;
    case RegWriteType2:
        return kMsgTypeWrite2;
    case RegWriteType3:
        return kMsgTypeWrite3;
    case RegWriteNormal:
        // The normal type leaves the switch and shares the final return with values outside the
        // enumeration. Having no default lets the compiler warn when a new write type is not
        // handled.
        break;
    }
    return kMsgTypeWriteNormal;
}

RegWriteTypes KSRegister::writeTypeForMsgType(quint8 msgType)
{
    switch (msgType) {
    case kMsgTypeWrite1:
        return RegWriteType1;
    case kMsgTypeWrite2:
        return RegWriteType2;
    case kMsgTypeWrite3:
        return RegWriteType3;
    // An unknown message type counts as a normal write, so writeResult() has a valid type to
    // report for whatever byte it is given.
    default:
        return RegWriteNormal;
    }
}

// ---- Read accessors -------------------------------------------------------

uchar KSRegister::getDeviceId() const
{
    QReadLocker locker(&lock);
    return deviceId;
}

uchar KSRegister::getRegisterId() const
{
    QReadLocker locker(&lock);
    return registerId;
}

PriorityTypes KSRegister::getPriorityLevel() const
{
    QReadLocker locker(&lock);
    return priority;
}

RegDataTypes KSRegister::getRegisterDataType() const
{
    QReadLocker locker(&lock);
    return dataType;
}

int KSRegister::getExtendedTimeout() const
{
    QReadLocker locker(&lock);
    return extendedTimeout;
}

bool KSRegister::getIsIndex() const
{
    QReadLocker locker(&lock);
    return isIndex;
}

bool KSRegister::getDedicatedIndexActive() const
{
    QReadLocker locker(&lock);
    return dedicatedActive;
}

uint KSRegister::getNextIndex() const
{
    QReadLocker locker(&lock);
    return nextIndex;
}

bool KSRegister::getIsLive() const
{
    QReadLocker locker(&lock);
    return isLive;
}

bool KSRegister::getIgnoreTimeout() const
{
    QReadLocker locker(&lock);
    return ignoreTimeout;
}

bool KSRegister::getIgnoreReadAfterWrite() const
{
    QReadLocker locker(&lock);
    return ignoreReadAfterWrite;
}

bool KSRegister::getTreatNackAsBusy() const
{
    QReadLocker locker(&lock);
    return treatNackAsBusy;
}

bool KSRegister::getReadRequest() const
{
    QReadLocker locker(&lock);
    return readRequest;
}

QByteArray KSRegister::getReadData() const
{
    // Each getter locks separately, so data, index and status fetched in three calls may belong to
    // different outcomes if another one arrives in between. sigRegisterRead carries a matching
    // set.
    QReadLocker locker(&lock);
    return readData;
}

uint KSRegister::getReadIndex() const
{
    QReadLocker locker(&lock);
    return readIndex;
}

RegGetStatusTypes KSRegister::getReadStatus() const
{
    // This is the last stored outcome. setReadRequest() does not reset it, so it says something
    // about a new request only once readResult() has run.
    QReadLocker locker(&lock);
    return readStatus;
}

RegSetStatusTypes KSRegister::getWriteStatus() const
{
    QReadLocker locker(&lock);
    return writeStatus;
}

bool KSRegister::hasWriteContent() const
{
    QReadLocker locker(&lock);
    return !writeQueue.isEmpty();
}

bool KSRegister::isDedicatedWriteContent() const
{
    // Looks at the front entry alone. With the queue disabled, getWriteContent() may drop that
    // entry in favour of a newer one, and the answer can change with it.
    QReadLocker locker(&lock);
    return !writeQueue.isEmpty() && writeQueue.first().dedicated;
}

int KSRegister::writeQueueSize() const
{
    QReadLocker locker(&lock);
    return writeQueue.size();
}

bool KSRegister::isValid() const
{
    QReadLocker locker(&lock);
    return valid;
}

void KSRegister::setValid(bool value)
{
    QWriteLocker locker(&lock);
    valid = value;
}

// ---- Slots ----------------------------------------------------------------

void KSRegister::setDeviceId(uchar Id)
{
    uchar oldId;
    {
        QWriteLocker locker(&lock);
        if (deviceId == Id)
            return;
        oldId = deviceId;
        deviceId = Id;
    }
    // Emitted outside the locker's scope, so a directly connected slot can call the getters
    // without blocking on a lock its own thread holds. The locals carry this call's values even if
    // another thread has changed the id since.
    emit sigRegisterDeviceIdChanged(oldId, Id);
}

// Unlike the other setters this one does its work for an unchanged id too, so flags, timeout
// extension and retry counters set before the call are lost. The write queue, the read request and
// the last outcomes are kept.
void KSRegister::setRegisterId(uchar Id)
{
    uchar oldId;
    {
        QWriteLocker locker(&lock);
        oldId = registerId;
        registerId = Id;
        // A re-targeted request starts afresh, whether the id changed or not.
        loadRetryCountersLocked();
        // These flags are cleared without their own change signals; a listener learns of the reset
        // only through sigRegisterIdChanged, and only when the id differs.
        ignoreReadAfterWrite = false;
        treatNackAsBusy = false;
        ignoreTimeout = false;
        // The range limits stay as they were, yet setIsIndex(true, ...) with the same range still
        // takes effect afterwards, because its comparison includes isIndex.
        isIndex = false;
        indexRestart = false;
        extendedTimeout = 0;
    }
    if (oldId != Id)
        emit sigRegisterIdChanged(oldId, Id);
}

void KSRegister::setPriorityLevel(PriorityTypes value)
{
    {
        QWriteLocker locker(&lock);
        if (priority == value)
            return;
        priority = value;
    }
    emit sigRegisterPriorityChanged(value);
}

void KSRegister::setRegisterDataType(RegDataTypes value)
{
    {
        QWriteLocker locker(&lock);
        if (dataType == value)
            return;
        dataType = value;
    }
    emit sigRegisterDataTypeChanged(value);
}

void KSRegister::setIsIndex(bool status, bool dedicated, bool restart, uint first, uint last,
                            uint steps)
{
    bool newIsIndex;
    bool newDedicated;
    {
        QWriteLocker locker(&lock);
        // restart is not compared, so a call that differs only there changes nothing. dedicated is
        // compared with the running state, so repeating a dedicated call after its range has
        // finished starts the range again.
        if (status == isIndex && dedicated == dedicatedActive && first == firstIndex
            && last == lastIndex && steps == indexSteps)
            return;
        isIndex = status;
        dedicatedActive = status && dedicated;
        // A range of several indexes restarts in any case: 0 to 9 sets the flag even with restart
        // false, while 3 to 3 sets it only on request.
        indexRestart = status && (restart || first != last);
        firstIndex = first;
        dedicatedFirst = first;
        lastIndex = last;
        dedicatedLast = last;
        postponeMs = 0;
        postponeTimer.start();
        indexSteps = steps;
        nextIndex = first;
        resumeIndex = first;
        // Dedicated ranges still waiting are dropped, so setDedicatedIndex() has to be called
        // after setIsIndex().
        dedicatedIndexList.clear();
        newIsIndex = isIndex;
        newDedicated = dedicatedActive;
    }
    emit sigRegisterIsIndexChanged(newIsIndex, newDedicated, first, last, steps);
}

void KSRegister::setDedicatedIndex(uint first, uint last, int postpone_ms)
{
    // Only queues the range. readResult() picks it up on a later outcome, provided the register is
    // in index mode.
    QWriteLocker locker(&lock);
    dedicatedIndexList.append(tDedicatedIndex{first, last, postpone_ms});
}

void KSRegister::setIsLive(bool alive)
{
    {
        QWriteLocker locker(&lock);
        if (isLive == alive)
            return;
        isLive = alive;
    }
    emit sigRegisterIsLiveChanged(alive);
}

void KSRegister::setIgnoreTimeout(bool ignore)
{
    {
        QWriteLocker locker(&lock);
        if (ignoreTimeout == ignore)
            return;
        ignoreTimeout = ignore;
    }
    emit sigRegisterIgnoreTimeoutChanged(ignore);
}

void KSRegister::setIgnoreReadAfterWrite(bool ignore)
{
    {
        QWriteLocker locker(&lock);
        if (ignoreReadAfterWrite == ignore)
            return;
        ignoreReadAfterWrite = ignore;
    }
    emit sigRegisterIgnoreReadAfterWriteChanged(ignore);
}

void KSRegister::setTreatNackAsBusy(bool state)
{
    QWriteLocker locker(&lock);
    treatNackAsBusy = state;
}

void KSRegister::setWriteQueueEnabled(bool enabled)
{
    // Entries already queued stay for now; getWriteContent() trims them at its next call.
    QWriteLocker locker(&lock);
    writeQueueEnabled = enabled;
}

void KSRegister::setExtendedTimeout(int timeout_ms)
{
    QWriteLocker locker(&lock);
    extendedTimeout = timeout_ms;
}

// Changes the budget and not the running counter, which follows at the next reload. The result
// tells the callers whether to signal, which they do once the lock taken here is released.
bool KSRegister::setRetryBudget(tRetryBudget &budget, int retries)
{
    QWriteLocker locker(&lock);
    if (budget.budget == retries)
        return false;
    budget.budget = retries;
    return true;
}

void KSRegister::setTimeoutRetries(int retries)
{
    if (setRetryBudget(timeoutRetries, retries))
        emit sigRegisterTimeoutRetriesChanged(retries);
}

void KSRegister::setCRCRetries(int retries)
{
    if (setRetryBudget(crcRetries, retries))
        emit sigRegisterCRCRetriesChanged(retries);
}

void KSRegister::setBusyRetries(int retries)
{
    if (setRetryBudget(busyRetries, retries))
        emit sigRegisterBusyRetriesChanged(retries);
}

void KSRegister::setCOMRetries(int retries)
{
    if (setRetryBudget(comRetries, retries))
        emit sigRegisterCOMRetriesChanged(retries);
}

void KSRegister::setReadRequest()
{
    QWriteLocker locker(&lock);
    // readResult() lowers the flag again: at the next outcome for a plain register, successful or
    // not, and at the end of the pass for an index range.
    readRequest = true;
    // A requested pass over a range of several indexes starts at its first.
    if (isIndex && lastIndex > firstIndex)
        indexRestart = true;
}

void KSRegister::setRetryCounters()
{
    QWriteLocker locker(&lock);
    loadRetryCountersLocked();
}

// The caller must hold the write lock. Taking it here would block setRegisterId() on itself, as a
// QReadWriteLock is not recursive by default.
void KSRegister::loadRetryCountersLocked()
{
    timeoutRetries.reload();
    crcRetries.reload();
    busyRetries.reload();
    comRetries.reload();
}

// ---- Write queue ----------------------------------------------------------

bool KSRegister::queueWrite(const QByteArray &content, RegWriteTypes type, uint index,
                            bool dedicated)
{
    QWriteLocker locker(&lock);
    // A full queue refuses the new write and keeps the old ones. The limit also counts while the
    // queue is disabled, since trimming waits for getWriteContent().
    if (writeQueue.size() >= kWriteQueueLimit)
        return false;
    tWriteContent entry;
    entry.index = index;
    entry.content = content;
    entry.msgType = msgTypeForWriteType(type);
    entry.dedicated = dedicated;
    writeQueue.append(entry);
    return true;
}

bool KSRegister::setWriteContent(QByteArray content, RegWriteTypes type, uint index)
{
    return queueWrite(content, type, index, false);
}

bool KSRegister::setDedicatedWriteContent(QByteArray content, RegWriteTypes type, uint index)
{
    return queueWrite(content, type, index, true);
}

// The entry stays at the front until removeWriteContent(), so the same write can be fetched again
// for a retry. An empty queue yields a default entry, which only hasWriteContent() tells apart
// from a real one.
tWriteContent KSRegister::getWriteContent()
{
    QWriteLocker locker(&lock);
    if (writeQueue.isEmpty())
        return tWriteContent();
    // Without the queue only the newest write counts.
    if (!writeQueueEnabled) {
        // With A, B and C waiting, A and B are discarded and C is returned. This change to the
        // queue is why the method needs the write lock.
        while (writeQueue.size() > 1)
            writeQueue.removeFirst();
    }
    return writeQueue.first();
}

void KSRegister::removeWriteContent()
{
    int left;
    {
        QWriteLocker locker(&lock);
        // The queue may have been cleared since the write was fetched, and removeFirst() must not
        // be called on an empty list. The signal goes out either way.
        if (!writeQueue.isEmpty())
            writeQueue.removeFirst();
        left = writeQueue.size();
    }
    emit sigRegisterWriteQueueStatus(this, uchar(left));
}

void KSRegister::clearWriteContent()
{
    {
        QWriteLocker locker(&lock);
        writeQueue.clear();
    }
    emit sigRegisterWriteQueueStatus(this, 0);
}

// ---- Retry budgets --------------------------------------------------------

bool KSRegister::tRetryBudget::take()
{
    // A counter of 2 grants two retries and refuses the third. Zero or a negative value grants
    // none. The callers hold the write lock, so test and decrement cannot be split by another
    // thread.
    if (counter <= 0)
        return false;
    --counter;
    return true;
}

bool KSRegister::takeTimeoutRetry()
{
    QWriteLocker locker(&lock);
    return timeoutRetries.take();
}

bool KSRegister::takeCRCRetry()
{
    QWriteLocker locker(&lock);
    return crcRetries.take();
}

bool KSRegister::takeBusyRetry()
{
    QWriteLocker locker(&lock);
    return busyRetries.take();
}

bool KSRegister::takeCOMRetry()
{
    QWriteLocker locker(&lock);
    return comRetries.take();
}

void KSRegister::setTimeoutRetryCounter(int counter)
{
    // Overrides the count for the current request only; the next setRegisterId() or
    // setRetryCounters() reloads it. Zero means the next takeTimeoutRetry() is refused.
    QWriteLocker locker(&lock);
    timeoutRetries.setCounter(counter);
}

void KSRegister::setCRCRetryCounter(int counter)
{
    QWriteLocker locker(&lock);
    crcRetries.setCounter(counter);
}

void KSRegister::setBusyRetryCounter(int counter)
{
    QWriteLocker locker(&lock);
    busyRetries.setCounter(counter);
}

void KSRegister::setCOMRetryCounter(int counter)
{
    QWriteLocker locker(&lock);
    comRetries.setCounter(counter);
}

// ---- Outcomes -------------------------------------------------------------

// Normal range: read cyclically from firstIndex to lastIndex.
void KSRegister::stepNormalRange(quint32 d)
{
    // Runs under the caller's write lock. A result for the first index shows that a pending
    // restart has happened. Any other index was already under way when the restart was asked for:
    // with range 0 to 9 and a result for 4, the walk goes back to 0.
    if (d == firstIndex) {
        indexRestart = false;
    } else if (indexRestart) {
        nextIndex = firstIndex;
        return;
    }
    // d + indexSteps - 1 is the last index this read covered. For 0 to 9 in steps of 4, results
    // for 0 and 4 lead to 4 and 8; the read at 8 reaches 11, so the pass ends and the next one
    // begins at 0.
    if (d + indexSteps - 1 < lastIndex) {
        nextIndex += indexSteps;
    } else {
        // The pass is complete.
        nextIndex = firstIndex;
        readRequest = false;
    }
}

// Dedicated range: read once, then the normal range resumes.
void KSRegister::stepDedicatedRange(quint32 d)
{
    if (d == dedicatedFirst) {
        indexRestart = false;
    } else if (indexRestart) {
        nextIndex = dedicatedFirst;
        return;
    }
    if (d + indexSteps - 1 < dedicatedLast) {
        nextIndex += indexSteps;
    } else {
        // The entry stays in the list while its range is served and leaves it here. The list is
        // empty when setIsIndex() started the dedicated range directly.
        if (!dedicatedIndexList.isEmpty())
            dedicatedIndexList.removeFirst();
        dedicatedLoaded = false;
        dedicatedActive = false;
        nextIndex = resumeIndex;
        readRequest = false;
    }
}

void KSRegister::readResult(RegGetStatusTypes status, const QByteArray &data, uint index,
                            bool forced)
{
    bool report = false;
    bool requested;
    RegGetStatusTypes outStatus;
    RegDataTypes outType;
    QByteArray outData;
    quint32 outIndex;
    {
        QWriteLocker locker(&lock);
        // Saved before the flag is cleared below, so the signal can tell a requested read from a
        // cyclic one.
        requested = readRequest;
        // A cyclic read that brings the same data, index and status again stays silent. A pending
        // request or forced makes it report regardless.
        if (data != readData || index != readIndex || status != readStatus || readRequest
            || forced) {
            readStatus = status;
            readIndex = index;
            readData = data;
            report = true;
        }

        if (!isIndex) {
            readRequest = false;
        } else {
            const quint32 d = index;
            // The comparison is strict: a postponement of 500 ms ends at 501. A timer that was
            // never started counts as over.
            const bool postponeOver
                = !postponeTimer.isValid() || postponeTimer.elapsed() > qint64(postponeMs);
            if (postponeOver) {
                if (dedicatedActive) {
                    // A dedicated range is being served: step it below.
                } else if (dedicatedIndexList.isEmpty()) {
                    // setIsIndex() may have emptied the list after a range was loaded, so the mark
                    // must not carry over to the next entry.
                    dedicatedLoaded = false;
                } else if (dedicatedLoaded) {
                    // The loaded range starts now, at its first index; the
                    // normal range resumes after the index just read.
                    dedicatedActive = true;
                    indexRestart = true;
                    // For 0 to 9 in steps of 4, a result for 4 resumes at 8, and one for 8 resumes
                    // at 0. The restart flag makes stepDedicatedRange() below go to the dedicated
                    // range's first index.
                    resumeIndex = (d + indexSteps - 1 < lastIndex) ? d + indexSteps : firstIndex;
                } else {
                    // Loading and starting take separate outcomes: this one copies the limits and
                    // starts the wait, and a later one, after the wait, activates the range. The
                    // normal range is stepped meanwhile.
                    const tDedicatedIndex &entry = dedicatedIndexList.first();
                    dedicatedFirst = entry.firstIndex;
                    dedicatedLast = entry.lastIndex;
                    postponeMs = entry.postpone_ms;
                    postponeTimer.restart();
                    dedicatedLoaded = true;
                    indexRestart = true;
                    resumeIndex = (d + indexSteps - 1 < lastIndex) ? d + indexSteps : firstIndex;
                }
            }
            if (dedicatedActive)
                stepDedicatedRange(d);
            else
                stepNormalRange(d);
        }

        // Copied under the lock so that the signal carries one matching set, whatever another
        // thread stores before it is emitted.
        outStatus = readStatus;
        outType = dataType;
        outData = readData;
        outIndex = readIndex;
    }
    if (report)
        emit sigRegisterRead(this, outStatus, outType, outData, outIndex, requested);
}

// Unlike readResult() it signals every outcome, changed or not. The write queue is left alone, so
// dropping the finished entry takes a separate removeWriteContent() call.
void KSRegister::writeResult(RegSetStatusTypes status, const QByteArray &data, uint index,
                             uchar msgType)
{
    RegWriteTypes kind;
    {
        QWriteLocker locker(&lock);
        writeStatus = status;
        writeIndex = index;
        writeData = data;
        writeType = writeTypeForMsgType(msgType);
        kind = writeType;
    }
    emit sigRegisterWrite(this, status, data, index, uchar(kind));
}
