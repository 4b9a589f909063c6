#pragma once
// KSMsgService: the telegram layer of one open port.
//
// It frames a request (start byte, escaped body with CRC-16/XMODEM, end
// byte), writes it through the port's pipe, collects and checks the reply
// and reports exactly one outcome per request through sigReceiverStatus.
// An intact reply that answers another request (a late reply, or the answer
// to an earlier send of a request sent again) is skipped, and the wait for
// this request's own reply goes on within its time-out. On the fixed master
// id every reply carries the same destination, so the service also keeps a
// short record of the fixed-id requests that ran out of time and whose
// answers may still come, and skips those answers when they turn up.
// It traces every frame sent, every chunk read and every receive error, and
// reports nine traffic counters once a second. The trace text is built only
// while someone follows the trace, and a chunk longer than a whole escaped
// frame is traced as its first bytes and a count of the rest. The pipe
// hands over bounded chunks; while a reply is awaited and more bytes wait in
// the pipe, the next chunk is read from the event loop, so that the reply
// time-out still runs out under a stream of garbage. One request is
// outstanding at a time; retries are the controller's business.

#include <QByteArray>
#include <QElapsedTimer>
#include <QMetaType>
#include <QObject>
#include <QPointer>
#include <QString>

#include <array>
#include <functional>

class KSPipe;
class QTimer;

// Receiver states; 4 to 9 are final and reported through sigReceiverStatus.
enum RxStates : int {
    RxIdle = 0,       // nothing sent yet
    RxWaitStart = 1,  // request sent, waiting for the start byte
    RxCollecting = 2, // start byte seen, collecting the body
    RxComplete = 3,   // end byte seen, checks running
    RxOk = 4,         // reply accepted
    RxTimeout = 5,    // the reply time-out ran out while waiting
    RxCrcError = 6,   // CRC residue not 0
    RxGarbage = 7,    // fewer than 6 body bytes between start and end byte
    RxOverrun = 8,    // more than 255 body bytes collected
    RxSyncError = 9,  // only replies meant for other requests came before the time-out
};
Q_DECLARE_METATYPE(RxStates)

// Telegram types: requests (PC to module) and replies (module to PC).
enum MsgTypes : quint8 {
    MsgTypeNack = 0,       // reply: the module refuses the request
    MsgTypeCrcError = 1,   // reply: the module saw a CRC error
    MsgTypeBusy = 2,       // reply: the module is busy
    MsgTypeWriteAck = 3,   // reply: write accepted
    MsgTypeRead = 4,       // request: read a register, empty payload
    MsgTypeWrite = 5,      // request: write a register (write type 0)
    MsgTypeWrite1 = 6,     // request: write of write type 1
    MsgTypeWrite2 = 7,     // request: write of write type 2
    MsgTypeReadReply = 8,  // reply: read reply, payload is the register data
    MsgTypeWrite3 = 9,     // request: write of write type 3
    MsgTypeRxError = 0xFF, // never on the wire: no valid reply, see the state
};

class KSMsgService : public QObject
{
    Q_OBJECT

public:
    // Wire bytes of a frame.
    enum FrameBytes : quint8 {
        FrameStart = 0x0D,  // start byte, never escaped
        FrameEnd = 0x0A,    // end byte, never escaped
        FrameEscape = 0x5E, // escape prefix; the next byte is sent plus 0x40
    };
    static constexpr quint8 kEscapeOffset = 0x40;
    // Rolling source ids run 250..255; the fixed master id is 0x42.
    static constexpr quint8 kFirstRollingSourceId = 250;
    static constexpr quint8 kLastRollingSourceId = 255;
    static constexpr quint8 kFixedMasterId = 0x42;
    // Body: destination, source, type, register, payload, CRC high, CRC low.
    static constexpr int kMinBodyBytes = 6;
    static constexpr int kMaxBodyBytes = 255;
    static constexpr int kReportIntervalMs = 1000;
    // A reply from this address is accepted for any destination.
    static constexpr quint8 kAnyModuleAddress = 0xFF;
    // Writing this register changes the module's address; the reply then
    // comes from the new address, the first payload byte.
    static constexpr quint8 kAddressRegister = 0x60;
    // How long the answer of a fixed-id request that ran out of time is
    // still expected, in reply time-outs of that request from its time-out.
    static constexpr int kDueAnswerTimeouts = 4;
    // Fixed-id requests whose answers are expected at once; a further one
    // takes the place of the one expected for the shortest time.
    static constexpr int kMaxDueAnswers = 8;
    // Answers counted as due for one request (itself and its repeats).
    static constexpr int kMaxDueCount = 8;
    // Bytes of a chunk that its trace shows in full: a whole escaped frame
    // (every body byte escaped, start and end byte). The bytes after them
    // are only counted.
    static constexpr int kTraceHeadBytes = 2 * kMaxBodyBytes + 2;

    KSMsgService(KSPipe *pipe, QObject *parent = nullptr);
    ~KSMsgService() override;

    // Registers RxStates for queued signals; may be called more than once.
    static void registerMetaTypes();

    // One byte of the table-free CRC-16/XMODEM update.
    static quint16 crcUpdate(quint16 crc, quint8 byte);
    // CRC-16/XMODEM of a whole array (check value 0x31C3 for "123456789").
    static quint16 crc16(const QByteArray &data);
    // The escaped frame of one telegram, start and end byte included.
    static QByteArray buildFrame(quint8 devId, quint8 sourceId, quint8 msgType, quint8 regId,
                                 const QByteArray &payload);
    // Trace text of wire bytes: "0Dh 01h ... 0Ah " (each byte followed by
    // "h "). Of more than kTraceHeadBytes bytes only those are written so,
    // followed by "... <n> more bytes".
    static QString hexTrace(const QByteArray &bytes);

    // For a listener that only passes the trace on (the controller relays
    // it to its own listeners): tells whether anyone follows the trace
    // beyond that listener. Called in the service's thread, once per trace
    // line; it must be cheap and thread-safe. Without it the trace is built
    // whenever sigKestaMessageData has a receiver.
    void setTraceFollowedCheck(std::function<bool()> followed);
    // Whether a trace line would reach anyone now.
    bool traceFollowed() const;

    RxStates rxState() const { return m_rxState; }
    quint8 sourceId() const { return m_sourceId; }

public slots:
    void slotSendMessage(bool masterId66, int msgTimeout, uchar devId, uchar regId, uchar msgType,
                         QByteArray msgData, uint msgIndex);
    void slotResendMessage();
    void slotRxBytesReceived();
    void slotRxMessageTimeout();
    void slotTxBytesSend(qlonglong byteCount);
    void slotEmitMessageServiceReport();

signals:
    void sigReceiverStatus(uchar deviceId, uchar registerId, uchar msgType, RxStates msgStatus,
                           QByteArray msgData, uint msgIndex);
    void sigKestaMessageData(QString pipeName, QString msgHeader, QString msgData);
    void sigMessageServiceReport(int txTlgsSec, int rxTlgsSec, int txBytesSec, int rxBytesSec,
                                 int timeoutErrSec, int crcErrSec, int garbageErrSec,
                                 int overrunErrSec, int syncErrSec);

private:
    static void appendEscaped(QByteArray &frame, quint8 byte);
    static void buildFrameInto(QByteArray &frame, quint16 &crc, quint8 devId, quint8 sourceId,
                               quint8 msgType, quint8 regId, const QByteArray &payload);
    void advanceSourceId(bool masterId66);
    // Runs one byte through the receiver; true once a final state is reached.
    bool receiveByte(quint8 byte);
    // Judges an intact frame at its end byte; true once the exchange is over.
    bool checkReply();
    // Whether an intact reply answers the request in flight.
    bool answersThisRequest();
    // Whether a reply type can answer a request of the given telegram type.
    static bool replyTypeAnswers(quint8 replyType, quint8 requestType);
    // Notes that the fixed-id request in flight ran out of time: its answer
    // may still come while later requests wait.
    void noteDueAnswer();
    // Takes one expected answer that a reply from `source` with this
    // register and type would be; false when none is expected.
    bool takeDueAnswer(quint8 source, quint8 regId, quint8 replyType);
    // A reply from `source` with this register and type was taken for the
    // request in flight: an answer still due for that register is expected
    // for four more time-outs from now.
    void renewDueAnswer(quint8 source, quint8 regId, quint8 replyType);
    void skipReply();
    // Reads the next chunk from the event loop when a reply is still awaited
    // and the pipe holds more bytes; one such read is queued at a time.
    void readOnLater();
    // The one error path: counts nothing itself, traces the error text and
    // reports the final state with an empty payload.
    void reportError(RxStates state, const char *errorText);
    void emitMessageTrace(const QString &header, const QByteArray &bytes);

    QPointer<KSPipe> m_pipe;
    QString m_pipeName;
    std::function<bool()> m_traceFollowed;
    bool m_readQueued = false;
    QTimer *m_replyTimer = nullptr;
    QTimer *m_reportTimer = nullptr;

    // The stored request, as last passed to slotSendMessage.
    bool m_masterId66 = false;
    int m_msgTimeout = 0;
    quint8 m_devId = 0;
    quint8 m_regId = 0;
    quint8 m_msgType = 0;
    QByteArray m_msgData;
    quint32 m_msgIndex = 0;

    // Source id of the telegram last sent; 0 before the first one.
    quint8 m_sourceId = 0;
    QByteArray m_txFrame;
    quint16 m_txCrc = 0;
    // Bumped by every frame sent, so that a chunk read for an earlier
    // request is never parsed against a request sent from a handler.
    quint32 m_txGeneration = 0;

    RxStates m_rxState = RxIdle;
    QByteArray m_rxBuffer;
    bool m_rxEscape = false;
    quint16 m_rxCrc = 0;
    // Replies skipped during this request because they answered another one.
    int m_rxSkipped = 0;

    // Answers still expected for fixed-id requests that ran out of time:
    // from which module, for which register and kind of request, how many,
    // and until when (ms on m_clock).
    struct tDueAnswer
    {
        quint8 devId = 0;
        quint8 regId = 0;
        quint8 msgType = 0;
        int count = 0;
        qint64 untilMs = 0;
    };
    std::array<tDueAnswer, kMaxDueAnswers> m_dueAnswers{};
    QElapsedTimer m_clock;

    int m_txTlgsSec = 0;
    int m_rxTlgsSec = 0;
    int m_txBytesSec = 0;
    int m_rxBytesSec = 0;
    int m_timeoutErrSec = 0;
    int m_crcErrSec = 0;
    int m_garbageErrSec = 0;
    int m_overrunErrSec = 0;
    int m_syncErrSec = 0;
};
