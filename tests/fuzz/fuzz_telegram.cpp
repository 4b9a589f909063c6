// Fuzz target of the telegram receiver: a request, then arbitrary byte
// chunks from an in-memory pipe. Every request must end in exactly one final
// state, a reply body never exceeds 255 bytes, and the outcome's fields match
// the request. With the chain flag the result handler sends the next request
// at once from inside the receiver, as the controller does.
//
// Input: flags (bit 0 fixed master id, bit 1 chain), module address,
// register, telegram type, payload length (low 3 bits) and payload, then
// chunks, each a length byte and that many bytes.

#include "fuzzsupport.h"
#include "ksmsgservice.h"
#include "kspipe.h"

#include <QByteArray>
#include <QVector>

#include <cstddef>
#include <cstdint>

namespace {

constexpr int kReplyTimeoutMs = 5000; // never runs out: the event loop is not spun
constexpr int kMaxChainedRequests = 8;
constexpr int kMaxReplyPayloadBytes = KSMsgService::kMaxBodyBytes - KSMsgService::kMinBodyBytes;

class MemoryPipe : public KSPipe
{
    Q_OBJECT

public:
    MemoryPipe()
        : KSPipe(QStringLiteral("fuzz0"), kReplyTimeoutMs)
    {
    }
    bool open() override
    {
        setOpenResult(true, QString());
        return true;
    }
    void close() override { setOpenFlag(false); }
    QByteArray readAll() override
    {
        QByteArray bytes;
        bytes.swap(pending);
        return bytes;
    }
    qint64 bytesAvailable() override { return pending.size(); }
    void feed(const QByteArray &bytes)
    {
        pending += bytes;
        emit sigRxBytesReady();
    }

    QByteArray pending;

public slots:
    void slotSendTxBytes(const char *, int) override {}
    void slotDiscardTxBytes() override {}
    void slotDiscardRxBytes() override { pending.clear(); }
};

struct tRequest
{
    bool masterId66 = false;
    uchar devId = 0;
    uchar regId = 0;
    uchar msgType = 0;
    QByteArray payload;
};

bool isFinal(RxStates state)
{
    return state >= RxOk && state <= RxSyncError;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::application();
    if (size < 5)
        return 0;
    const bool chain = data[0] & 0x02;
    tRequest request;
    request.masterId66 = data[0] & 0x01;
    request.devId = data[1];
    request.regId = data[2];
    request.msgType = data[3];
    size_t pos = 5;
    const size_t payloadLength = qMin<size_t>(data[4] & 0x07, size - pos);
    request.payload = QByteArray(reinterpret_cast<const char *>(data + pos), int(payloadLength));
    pos += payloadLength;

    MemoryPipe pipe;
    KSMsgService service(&pipe);
    QVector<int> outcomes; // final states reported per request index
    uint sent = 0;

    auto send = [&]() {
        outcomes.append(0);
        service.slotSendMessage(request.masterId66, kReplyTimeoutMs, request.devId, request.regId,
                                request.msgType, request.payload, sent++);
    };

    QObject::connect(&service, &KSMsgService::sigReceiverStatus, &service,
                     [&](uchar deviceId, uchar registerId, uchar msgType, RxStates status,
                         QByteArray msgData, uint msgIndex) {
                         FUZZ_CHECK(msgIndex < sent);
                         FUZZ_CHECK(msgIndex == sent - 1); // only the current request answers
                         FUZZ_CHECK(++outcomes[int(msgIndex)] == 1);
                         FUZZ_CHECK(isFinal(status));
                         FUZZ_CHECK(deviceId == request.devId);
                         FUZZ_CHECK(registerId == request.regId);
                         if (status == RxOk) {
                             FUZZ_CHECK(msgData.size() <= kMaxReplyPayloadBytes);
                         } else {
                             FUZZ_CHECK(msgType == MsgTypeRxError);
                             FUZZ_CHECK(msgData.isEmpty());
                         }
                         FUZZ_CHECK(service.rxState() == status);
                         // The controller sends the next telegram from here.
                         if (chain && sent < uint(kMaxChainedRequests))
                             send();
                     });

    send();
    while (pos < size) {
        const size_t length = qMin<size_t>(data[pos], size - pos - 1);
        ++pos;
        pipe.feed(QByteArray(reinterpret_cast<const char *>(data + pos), int(length)));
        pos += length;
        const RxStates state = service.rxState();
        FUZZ_CHECK(state == RxWaitStart || state == RxCollecting || isFinal(state));
    }
    // The reply time-out ends whatever is still waiting (a chained request
    // sent from the time-out's handler included; the chain is bounded).
    while (!isFinal(service.rxState()))
        service.slotRxMessageTimeout();
    FUZZ_CHECK(isFinal(service.rxState()));
    // A second time-out after the end changes nothing.
    service.slotRxMessageTimeout();
    for (int count : qAsConst(outcomes))
        FUZZ_CHECK(count == 1);
    return 0;
}

#include "fuzz_telegram.moc"
