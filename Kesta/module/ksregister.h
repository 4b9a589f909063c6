#pragma once
// KSRegister: the standing request object for one register of one module.
//
// A module object keeps one per register it uses; the controller keeps one of
// its own through which it sends every telegram. A register object holds what
// is to be done (read on request, repeated reading, queued writes, indexed
// reading), how failures are treated (retry budgets and flags the controller
// consults) and the last outcome of a read and of a write. The controller
// hands each outcome back through readResult() / writeResult(); the object
// stores it and tells its listeners through sigRegisterRead / sigRegisterWrite.
//
// Every member is guarded by the object's own non-recursive read-write lock.
// Signals are emitted only after the lock has been released, so a listener
// may call straight back into the object.

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QMetaType>
#include <QObject>
#include <QReadWriteLock>

// How a register's data is laid out, for readers outside the bus engine. The
// bus engine only stores the value and carries it with every read outcome.
enum RegDataTypes : int {
    RegDataNone = 0,      // not specified
    RegDataRaw = 1,       // bytes as the module sends them (versions, single bytes)
    RegDataCode = 2,      // a type or state code (module type, system type, upload status)
    RegDataSigned = 3,    // a signed 8-bit number (serial speed capability)
    RegDataUnsigned = 4,  // an unsigned little-endian number (status bits, error code, intervals)
    RegDataLogIndex = 6,  // a 32-bit log index or record count
    RegDataText = 12,     // a zero-terminated text (serial numbers, user area)
};

// Outcome of a read.
enum RegGetStatusTypes : int {
    RegGetOk = 0,       // done
    RegGetBusy = 1,     // the module was busy
    RegGetNack = 2,     // the module refused the request
    RegGetCrcError = 3, // CRC error, reported by the module or found in its reply
    RegGetTimeout = 4,  // no reply in time; also the value before any outcome
    RegGetComError = 5, // any other communication failure
};

// Outcome of a write; the same values as the read outcome.
enum RegSetStatusTypes : int {
    RegSetOk = 0,       // done
    RegSetBusy = 1,     // the module was busy
    RegSetNack = 2,     // the module refused the request
    RegSetCrcError = 3, // CRC error, reported by the module or found in its reply
    RegSetTimeout = 4,  // no reply in time; also the value before any outcome
    RegSetComError = 5, // any other communication failure
};

// Kind of a write; decides the telegram type of the write.
enum RegWriteTypes : int {
    RegWriteNormal = 0, // telegram type 5
    RegWriteType1 = 1,  // telegram type 6
    RegWriteType2 = 2,  // telegram type 7
    RegWriteType3 = 3,  // telegram type 9
};

// A register's polling priority; only ever raised by its module.
enum PriorityTypes : int {
    PriorityNormal = 0, // read by the discovery sequence
    PriorityHigh = 1,   // polled again and again in normal mode
};

// One queued write.
struct tWriteContent
{
    quint32 index = 0;     // index for an indexed register (sent to 0x8F first); 0 otherwise
    QByteArray content;    // the data to write
    quint8 msgType = 0;    // telegram type 5, 6, 7 or 9, from the write kind
    bool dedicated = false; // queued by setDedicatedWriteContent
};

// One dedicated index range, served once.
struct tDedicatedIndex
{
    quint32 firstIndex = 0;
    quint32 lastIndex = 0;
    qint32 postpone_ms = 0; // milliseconds to wait before the range is served
};

Q_DECLARE_METATYPE(RegDataTypes)
Q_DECLARE_METATYPE(RegGetStatusTypes)
Q_DECLARE_METATYPE(RegSetStatusTypes)
Q_DECLARE_METATYPE(RegWriteTypes)
Q_DECLARE_METATYPE(PriorityTypes)

class KSRegister : public QObject
{
    Q_OBJECT

public:
    // Telegram types of the four write kinds.
    enum WriteTelegramTypes : quint8 {
        kMsgTypeWriteNormal = 5, // RegWriteNormal, and every unknown kind
        kMsgTypeWrite1 = 6,      // RegWriteType1
        kMsgTypeWrite2 = 7,      // RegWriteType2
        kMsgTypeWrite3 = 9,      // RegWriteType3
    };
    // Writes a register keeps pending at most.
    static constexpr int kWriteQueueLimit = 100;
    // Default retry budgets.
    static constexpr int kDefaultTimeoutRetries = 4;
    static constexpr int kDefaultCrcRetries = 4;
    static constexpr int kDefaultBusyRetries = 9;
    static constexpr int kDefaultComRetries = 4;

    KSRegister(uchar deviceId, uchar registerId, PriorityTypes priority, RegDataTypes dataType,
               QObject *parent = nullptr);
    explicit KSRegister(QObject *parent = nullptr);
    ~KSRegister() override;

    // Registers the bus enumerations of register requests as meta-types
    // under their own names (idempotent).
    static void registerMetaTypes();

    // Telegram type of a write kind, and the write kind of a telegram type.
    static quint8 msgTypeForWriteType(RegWriteTypes writeType);
    static RegWriteTypes writeTypeForMsgType(quint8 msgType);

    // ---- Read accessors (read lock) ----------------------------------
    uchar getDeviceId() const;
    uchar getRegisterId() const;
    PriorityTypes getPriorityLevel() const;
    RegDataTypes getRegisterDataType() const;
    int getExtendedTimeout() const;
    bool getIsIndex() const;
    bool getDedicatedIndexActive() const;
    uint getNextIndex() const;
    bool getIsLive() const;
    bool getIgnoreTimeout() const;
    bool getIgnoreReadAfterWrite() const;
    bool getTreatNackAsBusy() const;
    bool getReadRequest() const;
    QByteArray getReadData() const;
    uint getReadIndex() const;
    RegGetStatusTypes getReadStatus() const;
    RegSetStatusTypes getWriteStatus() const;
    // The write queue is not empty.
    bool hasWriteContent() const;
    // The first queued write is a dedicated one; false when none is queued.
    bool isDedicatedWriteContent() const;
    // Number of queued writes.
    int writeQueueSize() const;

    // Valid flag of the owning module's register map: true from creation,
    // cleared when the module removes the register from its map.
    bool isValid() const;
    void setValid(bool valid);

    // ---- Write queue --------------------------------------------------
    // A copy of the first queued write (it stays queued); an empty entry when
    // none. Without the write queue enabled only the newest write is kept.
    tWriteContent getWriteContent();
    // Removes the first queued write; reports the number left.
    void removeWriteContent();
    // Empties the queue; reports 0.
    void clearWriteContent();

    // ---- Retry budgets -------------------------------------------------
    // Take one retry of a kind: true (and one retry spent) while the live
    // counter is above 0.
    bool takeTimeoutRetry();
    bool takeCRCRetry();
    bool takeBusyRetry();
    bool takeCOMRetry();
    // Set a live counter; a negative value loads the budget.
    void setTimeoutRetryCounter(int counter);
    void setCRCRetryCounter(int counter);
    void setBusyRetryCounter(int counter);
    void setCOMRetryCounter(int counter);

    // ---- Outcomes, called by the controller in its thread --------------
    void readResult(RegGetStatusTypes status, const QByteArray &data, uint index, bool forced);
    void writeResult(RegSetStatusTypes status, const QByteArray &data, uint index, uchar msgType);

public slots:
    void setDeviceId(uchar Id);
    void setRegisterId(uchar Id);
    void setPriorityLevel(PriorityTypes priority);
    void setRegisterDataType(RegDataTypes dataType);
    void setIsIndex(bool status, bool dedicated, bool restart, uint firstIndex, uint lastIndex,
                    uint indexSteps = 1);
    void setDedicatedIndex(uint firstIndex, uint lastIndex, int postpone_ms);
    void setIsLive(bool alive);
    void setIgnoreTimeout(bool ignore);
    void setIgnoreReadAfterWrite(bool ignore);
    void setTreatNackAsBusy(bool state);
    void setWriteQueueEnabled(bool enabled);
    void setExtendedTimeout(int timeout_ms);
    void setTimeoutRetries(int retries);
    void setCRCRetries(int retries);
    void setBusyRetries(int retries);
    void setCOMRetries(int retries);
    void setReadRequest();
    void setRetryCounters();
    bool setWriteContent(QByteArray content, RegWriteTypes writeType = RegWriteNormal,
                         uint index = 0);
    bool setDedicatedWriteContent(QByteArray content, RegWriteTypes writeType = RegWriteNormal,
                                  uint index = 0);

signals:
    void sigRegisterDeviceIdChanged(uchar oldId, uchar newId);
    void sigRegisterIdChanged(uchar oldId, uchar newId);
    void sigRegisterPriorityChanged(PriorityTypes regPriority);
    void sigRegisterDataTypeChanged(RegDataTypes dataType);
    void sigRegisterIsIndexChanged(bool status, bool dedicated, uint firstIndex, uint lastIndex,
                                   uint indexSteps);
    void sigRegisterIsLiveChanged(bool alive);
    void sigRegisterIgnoreTimeoutChanged(bool ignore);
    void sigRegisterIgnoreReadAfterWriteChanged(bool ignore);
    void sigRegisterTimeoutRetriesChanged(int retries);
    void sigRegisterCRCRetriesChanged(int retries);
    void sigRegisterBusyRetriesChanged(int retries);
    void sigRegisterCOMRetriesChanged(int retries);
    // Declared for listeners; nothing in the bus engine emits these two.
    void sigRegisterDisableWrQueueChanged(bool disable);
    void sigRegisterWriteOverflow(KSRegister *reg, QByteArray content, RegWriteTypes writeType,
                                  uint index);

    void sigRegisterRead(KSRegister *reg, RegGetStatusTypes status, RegDataTypes dataType,
                         QByteArray readData, uint readIndex, bool requested);
    void sigRegisterWrite(KSRegister *reg, RegSetStatusTypes status, QByteArray writeData,
                          uint writeIndex, uchar writeType);
    void sigRegisterWriteQueueStatus(KSRegister *reg, uchar queueSize);

private:
    // One retry budget and its live counter.
    struct tRetryBudget
    {
        int budget = 0;
        int counter = 0;
        bool take();
        void setCounter(int value) { counter = value < 0 ? budget : value; }
        void reload() { counter = budget; }
    };

    bool queueWrite(const QByteArray &content, RegWriteTypes writeType, uint index,
                    bool dedicated);
    bool setRetryBudget(tRetryBudget &budget, int retries);
    void loadRetryCountersLocked();
    // The two stepping halves of an indexed read outcome; lock held.
    void stepNormalRange(quint32 index);
    void stepDedicatedRange(quint32 index);

    mutable QReadWriteLock lock; // not recursive
    uchar registerId = 0;
    uchar deviceId = 0;
    PriorityTypes priority = PriorityNormal;
    RegDataTypes dataType = RegDataNone;
    QList<tDedicatedIndex> dedicatedIndexList;
    bool dedicatedLoaded = false;
    bool isIndex = false;
    bool indexRestart = false;
    bool dedicatedActive = false;
    quint32 indexSteps = 1;
    quint32 firstIndex = 0;
    quint32 lastIndex = 0;
    quint32 dedicatedFirst = 0;
    quint32 dedicatedLast = 0;
    QElapsedTimer postponeTimer;
    qint32 postponeMs = 0;
    quint32 nextIndex = 0;
    quint32 resumeIndex = 0;
    bool isLive = true;
    bool ignoreTimeout = false;
    bool ignoreReadAfterWrite = false;
    bool treatNackAsBusy = false;
    bool writeQueueEnabled = false;
    int extendedTimeout = 0;
    tRetryBudget timeoutRetries{kDefaultTimeoutRetries, 0};
    tRetryBudget crcRetries{kDefaultCrcRetries, 0};
    tRetryBudget busyRetries{kDefaultBusyRetries, 0};
    tRetryBudget comRetries{kDefaultComRetries, 0};
    bool readRequest = false;
    RegGetStatusTypes readStatus = RegGetTimeout;
    quint32 readIndex = 0;
    QByteArray readData;
    RegSetStatusTypes writeStatus = RegSetTimeout;
    quint32 writeIndex = 0;
    QByteArray writeData;
    RegWriteTypes writeType = RegWriteNormal;
    QList<tWriteContent> writeQueue;
    bool valid = true;
};
