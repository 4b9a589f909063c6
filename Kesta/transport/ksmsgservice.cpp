#include "ksmsgservice.h"

#include "kspipe.h"

#include <QMetaMethod>
#include <QTime>
#include <QTimer>

namespace {

// Largest escaped frame of a full reply body: every body byte escaped, plus
// the start and end byte. Used to size the frame buffer once.
constexpr int kMaxEscapedFrameBytes = 2 * KSMsgService::kMaxBodyBytes + 2;

constexpr char kHexDigits[] = "0123456789ABCDEF";

// Body offsets of the unescaped frame.
enum BodyOffsets : int {
    BodyDestination = 0, // request: module address; reply: the request's source id
    BodySource = 1,      // request: source id; reply: the answering module's address
    BodyType = 2,        // telegram or reply type
    BodyRegister = 3,    // register id (not compared in replies)
    BodyPayload = 4,     // first payload byte
};
constexpr int kCrcBytes = 2;

} // namespace

KSMsgService::KSMsgService(KSPipe *pipe, QObject *parent)
    : QObject(parent)
    , m_pipe(pipe)
{
    registerMetaTypes();
    if (m_pipe) {
        m_pipeName = m_pipe->pipeName();
        connect(m_pipe.data(), &KSPipe::sigRxBytesReady, this, &KSMsgService::slotRxBytesReceived);
        connect(m_pipe.data(), &KSPipe::sigTxBytesSend, this, &KSMsgService::slotTxBytesSend);
    }

    m_txFrame.reserve(kMaxEscapedFrameBytes);
    // One more than the largest body: the byte that makes the overrun.
    m_rxBuffer.reserve(kMaxBodyBytes + 1);

    m_replyTimer = new QTimer(this);
    m_replyTimer->setSingleShot(true);
    connect(m_replyTimer, &QTimer::timeout, this, &KSMsgService::slotRxMessageTimeout);

    m_reportTimer = new QTimer(this);
    connect(m_reportTimer, &QTimer::timeout, this, &KSMsgService::slotEmitMessageServiceReport);
    m_reportTimer->start(kReportIntervalMs);
    m_clock.start();
}

KSMsgService::~KSMsgService() = default;

void KSMsgService::registerMetaTypes()
{
    qRegisterMetaType<RxStates>("RxStates");
}

// ---- Frame building -------------------------------------------------------

quint16 KSMsgService::crcUpdate(quint16 crc, quint8 byte)
{
    crc = quint16((crc >> 8) | (crc << 8));
    crc ^= byte;
    crc ^= quint16((crc & 0xFF) >> 4);
    crc ^= quint16(crc << 12);
    crc ^= quint16((crc & 0xFF) << 5);
    return crc;
}

quint16 KSMsgService::crc16(const QByteArray &data)
{
    quint16 crc = 0;
    for (const char c : data)
        crc = crcUpdate(crc, quint8(c));
    return crc;
}

void KSMsgService::appendEscaped(QByteArray &frame, quint8 byte)
{
    if (byte == FrameStart || byte == FrameEnd || byte == FrameEscape) {
        frame.append(char(FrameEscape));
        frame.append(char(quint8(byte + kEscapeOffset)));
    } else {
        frame.append(char(byte));
    }
}

void KSMsgService::buildFrameInto(QByteArray &frame, quint16 &crc, quint8 devId, quint8 sourceId,
                                  quint8 msgType, quint8 regId, const QByteArray &payload)
{
    crc = 0;
    frame.resize(0);
    frame.append(char(FrameStart));
    const quint8 header[] = {devId, sourceId, msgType, regId};
    for (const quint8 byte : header) {
        crc = crcUpdate(crc, byte);
        appendEscaped(frame, byte);
    }
    for (const char c : payload) {
        crc = crcUpdate(crc, quint8(c));
        appendEscaped(frame, quint8(c));
    }
    appendEscaped(frame, quint8(crc >> 8));
    appendEscaped(frame, quint8(crc & 0xFF));
    frame.append(char(FrameEnd));
}

QByteArray KSMsgService::buildFrame(quint8 devId, quint8 sourceId, quint8 msgType, quint8 regId,
                                    const QByteArray &payload)
{
    QByteArray frame;
    quint16 crc = 0;
    buildFrameInto(frame, crc, devId, sourceId, msgType, regId, payload);
    return frame;
}

void KSMsgService::advanceSourceId(bool masterId66)
{
    if (m_sourceId >= kFirstRollingSourceId && m_sourceId < kLastRollingSourceId)
        ++m_sourceId;
    else
        m_sourceId = kFirstRollingSourceId;
    if (masterId66)
        m_sourceId = kFixedMasterId;
}

// ---- Sending --------------------------------------------------------------

void KSMsgService::slotSendMessage(bool masterId66, int msgTimeout, uchar devId, uchar regId,
                                   uchar msgType, QByteArray msgData, uint msgIndex)
{
    m_masterId66 = masterId66;
    m_msgTimeout = msgTimeout;
    m_devId = devId;
    m_regId = regId;
    m_msgType = msgType;
    m_msgData = msgData;
    m_msgIndex = msgIndex;
    slotResendMessage();
}

void KSMsgService::slotResendMessage()
{
    // Nothing read from here on belongs to the new request until its frame
    // is on its way; a chunk being parsed by a caller up the stack is dropped.
    ++m_txGeneration;
    m_rxState = RxIdle;
    m_rxSkipped = 0;

    advanceSourceId(m_masterId66);
    buildFrameInto(m_txFrame, m_txCrc, m_devId, m_sourceId, m_msgType, m_regId, m_msgData);

    // Stale input must not be taken for the reply.
    if (m_pipe)
        m_pipe->slotDiscardRxBytes();
    emitMessageTrace(QStringLiteral("TX:"), m_txFrame);
    if (m_pipe)
        m_pipe->slotDiscardTxBytes();
    m_rxState = RxWaitStart;
    m_replyTimer->start(m_msgTimeout);
    if (m_pipe)
        m_pipe->slotSendTxBytes(m_txFrame.constData(), m_txFrame.size());
    m_txBytesSec += m_txFrame.size();
    ++m_txTlgsSec;
}

void KSMsgService::slotTxBytesSend(qlonglong byteCount)
{
    Q_UNUSED(byteCount)
    // A frame written in several chunks gets the whole time-out after its
    // last chunk.
    if (m_replyTimer->isActive() && m_replyTimer->remainingTime() > 0)
        m_replyTimer->start();
}

// ---- Receiving ------------------------------------------------------------

void KSMsgService::slotRxBytesReceived()
{
    const QByteArray chunk = m_pipe ? m_pipe->readAll() : QByteArray();
    const quint32 generation = m_txGeneration;
    emitMessageTrace(QStringLiteral("RX:"), chunk);
    // Every byte counts, also those dropped after a final state.
    m_rxBytesSec += chunk.size();
    if (generation != m_txGeneration)
        return;

    const char *bytes = chunk.constData();
    const int count = chunk.size();
    for (int i = 0; i < count; ++i) {
        if (m_rxState != RxWaitStart && m_rxState != RxCollecting)
            return;
        // A final state ends the chunk: the handler of the outcome may
        // already have sent the next request. A skipped reply does not end
        // it, but whoever follows its trace must not make the rest of the
        // chunk count for a request sent meanwhile either.
        if (receiveByte(quint8(bytes[i])) || generation != m_txGeneration)
            return;
    }
    readOnLater();
}

void KSMsgService::readOnLater()
{
    // Once per pass of the event loop at most, so that the reply timer and
    // everything else of the thread keep their turn while a peer floods the
    // line. Bytes after a final state stay in the pipe until the next
    // request drops them.
    if (m_readQueued || !m_pipe || (m_rxState != RxWaitStart && m_rxState != RxCollecting)
        || m_pipe->bytesAvailable() <= 0)
        return;
    m_readQueued = true;
    // What waits in the pipe then belongs to the request in flight then, as
    // the bytes of a ready-read signal do.
    QMetaObject::invokeMethod(
        this,
        [this]() {
            m_readQueued = false;
            if (m_rxState == RxWaitStart || m_rxState == RxCollecting)
                slotRxBytesReceived();
        },
        Qt::QueuedConnection);
}

bool KSMsgService::receiveByte(quint8 byte)
{
    if (m_rxState == RxWaitStart) {
        if (byte == FrameStart) {
            m_rxState = RxCollecting;
            m_rxBuffer.resize(0);
            m_rxEscape = false;
            m_rxCrc = 0;
        }
        return false;
    }

    // RxCollecting
    if (byte == FrameEnd) {
        // The reply timer runs on until the frame is judged: a reply meant
        // for another request is skipped and the wait goes on within the
        // request's own time-out.
        m_rxState = RxComplete;
        return checkReply();
    }
    if (byte == FrameEscape) {
        m_rxEscape = true;
    } else {
        if (m_rxEscape) {
            byte = quint8(byte - kEscapeOffset);
            m_rxEscape = false;
        }
        m_rxBuffer.append(char(byte));
        m_rxCrc = crcUpdate(m_rxCrc, byte);
    }
    if (m_rxBuffer.size() > kMaxBodyBytes) {
        m_replyTimer->stop();
        ++m_overrunErrSec;
        reportError(RxOverrun, "ERROR: overrun");
        return true;
    }
    return false;
}

bool KSMsgService::checkReply()
{
    // A damaged frame may be this request's own reply: it ends the exchange,
    // and the controller's retry is the answer to it.
    const int length = m_rxBuffer.size();
    if (length < kMinBodyBytes) {
        ++m_garbageErrSec;
        reportError(RxGarbage, "ERROR: garbage");
        return true;
    }
    if (m_rxCrc != 0) {
        ++m_crcErrSec;
        reportError(RxCrcError, "ERROR: crc");
        return true;
    }

    if (!answersThisRequest()) {
        skipReply();
        return false;
    }

    m_replyTimer->stop();
    ++m_rxTlgsSec;
    m_rxState = RxOk;
    const quint8 replyType = quint8(m_rxBuffer.at(BodyType));
    const QByteArray payload = m_rxBuffer.mid(BodyPayload, length - BodyPayload - kCrcBytes);
    emit sigReceiverStatus(m_devId, m_regId, replyType, RxOk, payload, m_msgIndex);
    return true;
}

bool KSMsgService::answersThisRequest()
{
    // Addressed to the source id of this request ...
    const quint8 destination = quint8(m_rxBuffer.at(BodyDestination));
    if (destination != m_sourceId)
        return false;

    // ... from the module asked (or from its new address after an address
    // change, or from the any-module address) and of a type that can answer
    // it. The register byte is not compared: modules may answer with another.
    const quint8 source = quint8(m_rxBuffer.at(BodySource));
    const quint8 replyType = quint8(m_rxBuffer.at(BodyType));
    const quint8 regId = quint8(m_rxBuffer.at(BodyRegister));
    const bool fixedId = m_sourceId == kFixedMasterId;
    const bool addressChange = m_msgType == MsgTypeWrite && m_regId == kAddressRegister
                               && !m_msgData.isEmpty();
    const bool fromAsked = source == m_devId
                           || (addressChange && source == quint8(m_msgData.at(0)))
                           || source == kAnyModuleAddress;
    if (!fromAsked || !replyTypeAnswers(replyType, m_msgType)) {
        // On the fixed id this may be an answer still expected for an
        // earlier request: it has come now and is not expected any more.
        if (fixedId)
            takeDueAnswer(source, regId, replyType);
        return false;
    }

    // ... and, on the fixed id, not the answer of an earlier request that ran
    // out of time. Every reply carries the same destination there, so the
    // register byte of an answer still expected is what tells it apart; a
    // reply with this request's own register is always taken.
    if (fixedId && regId != m_regId && takeDueAnswer(source, regId, replyType))
        return false;
    // While requests for one register follow each other, each taking the
    // answer of the one before, the answer still due for that register
    // goes on being expected from this reply on.
    if (fixedId)
        renewDueAnswer(source, regId, replyType);
    return true;
}

bool KSMsgService::replyTypeAnswers(quint8 replyType, quint8 requestType)
{
    // A refusal, a CRC error and a busy answer fit any request; an echo of a
    // request (types 4 to 7 and 9) and an unknown type answer none.
    switch (replyType) {
    case MsgTypeNack:
    case MsgTypeCrcError:
    case MsgTypeBusy:
        return true;
    case MsgTypeReadReply:
        return requestType == MsgTypeRead;
    case MsgTypeWriteAck:
        return requestType == MsgTypeWrite || requestType == MsgTypeWrite1
               || requestType == MsgTypeWrite2 || requestType == MsgTypeWrite3;
    default:
        return false;
    }
}

void KSMsgService::noteDueAnswer()
{
    const qint64 now = m_clock.elapsed();
    const qint64 until = now + qint64(kDueAnswerTimeouts) * qMax(m_msgTimeout, 0);
    const auto live = [now](const tDueAnswer &due) { return due.count > 0 && due.untilMs >= now; };
    // A free place if there is one, else the answer expected for the
    // shortest time gives way.
    tDueAnswer *slot = &m_dueAnswers.front();
    for (tDueAnswer &due : m_dueAnswers) {
        if (live(due) && due.devId == m_devId && due.regId == m_regId
            && due.msgType == m_msgType) {
            // A repeat of a request whose answer is still expected: both
            // answers may come.
            due.count = qMin(due.count + 1, kMaxDueCount);
            due.untilMs = until;
            return;
        }
        if (live(*slot) && (!live(due) || due.untilMs < slot->untilMs))
            slot = &due;
    }
    slot->devId = m_devId;
    slot->regId = m_regId;
    slot->msgType = m_msgType;
    slot->count = 1;
    slot->untilMs = until;
}

bool KSMsgService::takeDueAnswer(quint8 source, quint8 regId, quint8 replyType)
{
    const qint64 now = m_clock.elapsed();
    for (tDueAnswer &due : m_dueAnswers) {
        if (due.count > 0 && due.untilMs >= now && due.devId == source && due.regId == regId
            && replyTypeAnswers(replyType, due.msgType)) {
            --due.count;
            return true;
        }
    }
    return false;
}

void KSMsgService::renewDueAnswer(quint8 source, quint8 regId, quint8 replyType)
{
    const qint64 now = m_clock.elapsed();
    for (tDueAnswer &due : m_dueAnswers) {
        if (due.count > 0 && due.untilMs >= now && due.devId == source && due.regId == regId
            && replyTypeAnswers(replyType, due.msgType))
            due.untilMs = now + qint64(kDueAnswerTimeouts) * qMax(m_msgTimeout, 0);
    }
}

void KSMsgService::skipReply()
{
    // A reply meant for an earlier request (a late one, or the answer to a
    // request sent again after its time-out) is not this request's outcome:
    // it is counted and traced as a sync error, and the receiver waits for
    // the next start byte. The reply timer keeps running as it was.
    ++m_syncErrSec;
    ++m_rxSkipped;
    m_rxState = RxWaitStart;
    emitMessageTrace(QStringLiteral("ERROR: sync."), QByteArray());
}

void KSMsgService::reportError(RxStates state, const char *errorText)
{
    m_replyTimer->stop();
    m_rxState = state;
    emitMessageTrace(QString::fromLatin1(errorText), QByteArray());
    emit sigReceiverStatus(m_devId, m_regId, MsgTypeRxError, state, QByteArray(), m_msgIndex);
}

void KSMsgService::slotRxMessageTimeout()
{
    if (m_rxState != RxWaitStart && m_rxState != RxCollecting)
        return;
    // On the fixed id the answer of this request may still come, while the
    // next request waits: it is expected for a while, to be skipped then.
    if (m_sourceId == kFixedMasterId)
        noteDueAnswer();
    if (m_rxSkipped > 0) {
        // Only replies meant for other requests came: the exchange ends as
        // the sync error it is. That error was counted and traced when its
        // reply was skipped, so only the outcome is reported now.
        m_rxState = RxSyncError;
        emit sigReceiverStatus(m_devId, m_regId, MsgTypeRxError, RxSyncError, QByteArray(),
                               m_msgIndex);
        return;
    }
    ++m_timeoutErrSec;
    reportError(RxTimeout, "ERROR: timeout");
}

// ---- Trace and report -----------------------------------------------------

QString KSMsgService::hexTrace(const QByteArray &bytes)
{
    // Four characters per byte shown; the sizes stay far from int's range
    // whatever the chunk.
    constexpr int kCharsPerByte = 4;
    const qsizetype total = bytes.size();
    const int shown = int(qMin<qsizetype>(total, kTraceHeadBytes));
    const QString rest = total > shown
                             ? QStringLiteral("... %1 more bytes").arg(qint64(total - shown))
                             : QString();
    QString text(shown * kCharsPerByte + rest.size(), Qt::Uninitialized);
    QChar *out = text.data();
    const char *in = bytes.constData();
    for (int i = 0; i < shown; ++i) {
        const quint8 byte = quint8(in[i]);
        *out++ = QLatin1Char(kHexDigits[byte >> 4]);
        *out++ = QLatin1Char(kHexDigits[byte & 0x0F]);
        *out++ = QLatin1Char('h');
        *out++ = QLatin1Char(' ');
    }
    for (const QChar c : rest)
        *out++ = c;
    return text;
}

void KSMsgService::setTraceFollowedCheck(std::function<bool()> followed)
{
    m_traceFollowed = std::move(followed);
}

bool KSMsgService::traceFollowed() const
{
    static const QMetaMethod traceSignal = QMetaMethod::fromSignal(&KSMsgService::sigKestaMessageData);
    return isSignalConnected(traceSignal) && (!m_traceFollowed || m_traceFollowed());
}

void KSMsgService::emitMessageTrace(const QString &header, const QByteArray &bytes)
{
    // A line nobody follows is not built: a peer that floods the line would
    // otherwise cost a text of four characters per byte for nothing.
    if (!traceFollowed())
        return;
    // The name is kept from construction, so a trace still names the port
    // after its pipe is gone.
    const QString name = (m_pipe ? m_pipe->pipeName() : m_pipeName) + QLatin1Char(' ')
                         + QTime::currentTime().toString(QStringLiteral("hh:mm:ss.zzz"));
    emit sigKestaMessageData(name, header, hexTrace(bytes));
}

void KSMsgService::slotEmitMessageServiceReport()
{
    emit sigMessageServiceReport(m_txTlgsSec, m_rxTlgsSec, m_txBytesSec, m_rxBytesSec,
                                 m_timeoutErrSec, m_crcErrSec, m_garbageErrSec, m_overrunErrSec,
                                 m_syncErrSec);
    m_txTlgsSec = 0;
    m_rxTlgsSec = 0;
    m_txBytesSec = 0;
    m_rxBytesSec = 0;
    m_timeoutErrSec = 0;
    m_crcErrSec = 0;
    m_garbageErrSec = 0;
    m_overrunErrSec = 0;
    m_syncErrSec = 0;
}
