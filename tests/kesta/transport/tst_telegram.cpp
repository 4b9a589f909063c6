// ctest-label: unit
// Telegram framing, escaping, CRC and source ids, and the receiver state
// machine of the telegram service, driven through an in-memory pipe.
#include "flashtest.h"
#include "ksmsgservice.h"
#include "kspipe.h"

#include <QRandomGenerator>

namespace {

constexpr int kWaitMs = 2000;       // longest wait for something that must happen
constexpr int kShortTimeoutMs = 20; // reply time-out of requests that must time out
constexpr int kLongTimeoutMs = 5000; // reply time-out of requests answered at once
// Reply time-out of the earlier fixed-id requests that run out of time: their
// answers stay expected for a few of these, which must outlast a loaded
// machine's delay between that time-out and the test's next step.
constexpr int kDueTimeoutMs = 100;
// Pause between same-register requests whose expected answer must be
// renewed: two of them outlast the four time-outs of kDueTimeoutMs.
constexpr int kRenewWaitMs = 250;

// A pipe in memory: what the service writes is recorded, what the test
// feeds is handed over on the next readAll().
class MemoryPipe : public KSPipe
{
    Q_OBJECT

public:
    explicit MemoryPipe(QObject *parent = nullptr)
        : KSPipe(QStringLiteral("mem0"), kLongTimeoutMs, parent)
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
        const QByteArray bytes = pending;
        pending.clear();
        return bytes;
    }
    qint64 bytesAvailable() override { return pending.size(); }

    // Hands bytes to the service as one chunk.
    void feed(const QByteArray &bytes)
    {
        pending += bytes;
        emit sigRxBytesReady();
    }

    QByteArray pending;
    QList<QByteArray> sent;
    int rxDiscards = 0;

public slots:
    void slotSendTxBytes(const char *txData, int count) override
    {
        sent << QByteArray(txData, count);
    }
    void slotDiscardTxBytes() override {}
    void slotDiscardRxBytes() override
    {
        ++rxDiscards;
        pending.clear();
    }
};

// A pipe that hands over at most `chunk` bytes per read, as a real pipe
// under a fast peer does, and that may have more bytes without end: `fill`
// is handed over whenever nothing else is pending.
class BoundedPipe : public MemoryPipe
{
public:
    explicit BoundedPipe(int chunkBytes)
        : chunk(chunkBytes)
    {
    }
    QByteArray readAll() override
    {
        ++reads;
        if (pending.isEmpty())
            return fill;
        const QByteArray bytes = pending.left(chunk);
        pending.remove(0, bytes.size());
        return bytes;
    }
    qint64 bytesAvailable() override { return pending.isEmpty() ? fill.size() : pending.size(); }

    const int chunk;
    QByteArray fill;
    int reads = 0;
};

struct Outcome
{
    int deviceId;
    int registerId;
    int msgType;
    RxStates state;
    QByteArray data;
    uint index;
};

// The service on a memory pipe, with its outcomes collected.
struct Bench
{
    Bench()
        : service(&pipe)
    {
        QObject::connect(&service, &KSMsgService::sigReceiverStatus, &service,
                         [this](uchar dev, uchar reg, uchar type, RxStates state,
                                QByteArray data, uint index) {
                             outcomes.append({dev, reg, type, state, data, index});
                         });
        QObject::connect(&service, &KSMsgService::sigKestaMessageData, &service,
                         [this](const QString &name, const QString &header, const QString &data) {
                             traces.append({name, header, data});
                         });
        pipe.open();
    }
    void read(quint8 dev, quint8 reg, int timeoutMs = kLongTimeoutMs, uint index = 7)
    {
        service.slotSendMessage(false, timeoutMs, dev, reg, MsgTypeRead, QByteArray(), index);
    }

    MemoryPipe pipe;
    KSMsgService service;
    QList<Outcome> outcomes;
    QList<QStringList> traces;
};

QByteArray hex(const char *text)
{
    return QByteArray::fromHex(QByteArray(text).replace(' ', ""));
}

// A reply frame as a module sends it; source id 250 answers the first
// request of a service.
QByteArray reply(quint8 dest, quint8 from, quint8 type, quint8 reg, const QByteArray &payload = {})
{
    return KSMsgService::buildFrame(dest, from, type, reg, payload);
}

// A frame around a raw, unescaped body with a correct CRC.
QByteArray rawFrame(const QByteArray &head)
{
    const quint16 crc = KSMsgService::crc16(head);
    QByteArray frame = QByteArray(1, '\x0D') + head;
    frame.append(char(crc >> 8)).append(char(crc & 0xFF)).append('\x0A');
    return frame;
}

// A request sent before the one under test: `answer` is fed as its reply
// (nothing when empty); it ends in `ends`: RxOk when the answer holds its
// reply, else RxTimeout, or RxSyncError when the answer holds only replies
// meant for other requests. The next request follows `waitAfterMs` later.
struct tEarlierRequest
{
    quint8 dev;
    quint8 reg;
    quint8 type;
    QByteArray answer;
    RxStates ends = RxTimeout;
    int waitAfterMs = 0;
};

} // namespace

Q_DECLARE_METATYPE(QList<QByteArray>)
Q_DECLARE_METATYPE(QList<tEarlierRequest>)

class TestTelegram : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void frameVectors_data();
    void frameVectors();
    void crcCheckValueAndResidue();
    void serviceSendsFrameWithTraceAndCounts();
    void sourceIdsRollAndFixedMasterId();

    void receiverOutcomes_data();
    void receiverOutcomes();
    void repliesForOtherRequestsAreSkipped_data();
    void repliesForOtherRequestsAreSkipped();
    void onlySkippedRepliesEndAsSyncErrorAtTheTimeout_data();
    void onlySkippedRepliesEndAsSyncErrorAtTheTimeout();
    void fixedIdSkipsAnswersStillDue_data();
    void fixedIdSkipsAnswersStillDue();
    void replyTimeoutInWaitAndCollecting_data();
    void replyTimeoutInWaitAndCollecting();
    void slowWriteRestartsReplyTimer();
    void nextRequestFromHandlerIgnoresRestOfChunk();
    void receiveTracesChunksAndErrors();
    void longChunkIsTracedAsItsHeadAndACount_data();
    void longChunkIsTracedAsItsHeadAndACount();
    void traceIsBuiltOnlyWhileSomeoneFollowsIt();
    void replyBehindMoreThanOneReadIsReadOnFromTheEventLoop();
    void endlessInputEndsInTheReceiversOwnErrors_data();
    void endlessInputEndsInTheReceiversOwnErrors();
    void reportCountsAndResets();
    void missingPipeEndsInTimeout();
};

void TestTelegram::initTestCase()
{
    KSMsgService::registerMetaTypes();
    KSMsgService::registerMetaTypes(); // idempotent
    QVERIFY(QMetaType::type("RxStates") != QMetaType::UnknownType);
}

// ---- Sending ----------------------------------------------------------------

void TestTelegram::frameVectors_data()
{
    QTest::addColumn<int>("dest");
    QTest::addColumn<int>("source");
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("reg");
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<QByteArray>("frame");

    QTest::newRow("read-module-1") << 0x01 << 250 << 4 << 0x61 << QByteArray()
                                   << hex("0D 01 FA 04 61 E2 64 0A");
    QTest::newRow("read-module-0x0D") << 0x0D << 251 << 4 << 0x61 << QByteArray()
                                      << hex("0D 5E 4D FB 04 61 9A 66 0A");
    QTest::newRow("read-reply") << 250 << 0x01 << 8 << 0x61 << hex("34 12")
                                << hex("0D FA 01 08 61 34 12 6F 55 0A");
    QTest::newRow("fixed-master-id") << 0x01 << 0x42 << 4 << 0x61 << QByteArray()
                                     << hex("0D 01 42 04 61 B5 3A 0A");
    QTest::newRow("dest-0x0A") << 0x0A << 250 << 4 << 0x61 << QByteArray()
                               << hex("0D 5E 4A FA 04 61 FC 7B 0A");
    QTest::newRow("dest-0x5E") << 0x5E << 250 << 4 << 0x61 << QByteArray()
                               << hex("0D 5E 9E FA 04 61 43 B1 0A");
    QTest::newRow("source-0x0D") << 250 << 0x0D << 8 << 0x61 << hex("01")
                                 << hex("0D FA 5E 4D 08 61 01 C1 E5 0A");
    QTest::newRow("source-0x0A") << 250 << 0x0A << 3 << 0x61 << QByteArray()
                                 << hex("0D FA 5E 4A 03 61 19 F3 0A");
    QTest::newRow("source-0x5E") << 250 << 0x5E << 3 << 0x61 << QByteArray()
                                 << hex("0D FA 5E 9E 03 61 9B FD 0A");
    QTest::newRow("payload-escapes") << 0x01 << 250 << 5 << 0x62 << hex("0D 0A 5E 4D")
                                     << hex("0D 01 FA 05 62 5E 4D 5E 4A 5E 9E 4D CF C5 0A");
    QTest::newRow("crc-high-0x0D") << 0x01 << 250 << 4 << 0x18 << QByteArray()
                                   << hex("0D 01 FA 04 18 5E 4D DA 0A");
    QTest::newRow("crc-low-0x0D") << 0x01 << 250 << 4 << 0x2C << QByteArray()
                                  << hex("0D 01 FA 04 2C 7B 5E 4D 0A");
    QTest::newRow("crc-high-0x0A") << 99 << 250 << 4 << 0x02 << QByteArray()
                                   << hex("0D 63 FA 04 02 5E 4A 1B 0A");
    QTest::newRow("crc-low-0x0A") << 0x01 << 250 << 4 << 0xC5 << QByteArray()
                                  << hex("0D 01 FA 04 C5 17 5E 4A 0A");
    QTest::newRow("crc-high-0x5E") << 127 << 250 << 4 << 0x02 << QByteArray()
                                   << hex("0D 7F FA 04 02 5E 9E 8E 0A");
    QTest::newRow("crc-low-0x5E") << 0x01 << 250 << 4 << 0x1C << QByteArray()
                                  << hex("0D 01 FA 04 1C 4D 5E 9E 0A");
}

void TestTelegram::frameVectors()
{
    QFETCH(int, dest);
    QFETCH(int, source);
    QFETCH(int, type);
    QFETCH(int, reg);
    QFETCH(QByteArray, payload);
    QFETCH(QByteArray, frame);
    QCOMPARE(KSMsgService::buildFrame(quint8(dest), quint8(source), quint8(type), quint8(reg),
                                      payload)
                 .toHex(' '),
             frame.toHex(' '));
}

void TestTelegram::crcCheckValueAndResidue()
{
    QCOMPARE(KSMsgService::crc16("123456789"), quint16(0x31C3));
    QCOMPARE(KSMsgService::crc16(QByteArray()), quint16(0));
    // Running the CRC over a body and its CRC leaves 0, as the receiver checks.
    QCOMPARE(KSMsgService::crc16(hex("01 FA 04 61 E2 64")), quint16(0));
    QCOMPARE(KSMsgService::crc16(hex("FA 01 08 61 34 12 6F 55")), quint16(0));
}

void TestTelegram::serviceSendsFrameWithTraceAndCounts()
{
    Bench bench;
    QSignalSpy report(&bench.service, &KSMsgService::sigMessageServiceReport);
    bench.read(0x01, 0x61);
    QCOMPARE(bench.pipe.sent, QList<QByteArray>{hex("0D 01 FA 04 61 E2 64 0A")});
    QCOMPARE(bench.pipe.rxDiscards, 1);
    QCOMPARE(bench.service.rxState(), RxWaitStart);
    QCOMPARE(bench.traces.size(), 1);
    QVERIFY2(QRegularExpression("^mem0 \\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d$")
                 .match(bench.traces[0][0]).hasMatch(),
             qPrintable(bench.traces[0][0]));
    QCOMPARE(bench.traces[0][1], QString("TX:"));
    QCOMPARE(bench.traces[0][2], QString("0Dh 01h FAh 04h 61h E2h 64h 0Ah "));

    // The escaped length counts: module 0x0D adds one byte.
    bench.read(0x0D, 0x61);
    QCOMPARE(bench.pipe.sent.last(), hex("0D 5E 4D FB 04 61 9A 66 0A"));
    bench.service.slotEmitMessageServiceReport();
    QCOMPARE(report.count(), 1);
    QCOMPARE(report[0][0].toInt(), 2);      // telegrams sent
    QCOMPARE(report[0][2].toInt(), 8 + 9); // bytes sent
}

void TestTelegram::sourceIdsRollAndFixedMasterId()
{
    Bench bench;
    QByteArray ids;
    for (int i = 0; i < 7; ++i) {
        bench.read(0x01, 0x61);
        ids.append(bench.pipe.sent.last().at(2));
    }
    QCOMPARE(ids.toHex(' '), QByteArray("fa fb fc fd fe ff fa"));

    bench.service.slotSendMessage(true, kLongTimeoutMs, 0x01, 0x61, MsgTypeRead, {}, 0);
    QCOMPARE(bench.pipe.sent.last(), hex("0D 01 42 04 61 B5 3A 0A"));
    bench.service.slotSendMessage(true, kLongTimeoutMs, 0x01, 0x61, MsgTypeRead, {}, 0);
    QCOMPARE(quint8(bench.pipe.sent.last().at(2)), quint8(0x42));
    bench.read(0x01, 0x61);
    QCOMPARE(quint8(bench.pipe.sent.last().at(2)), quint8(250));

    // A resend gets a new id: a late answer to the first frame is not taken.
    bench.service.slotResendMessage();
    QCOMPARE(quint8(bench.pipe.sent.last().at(2)), quint8(251));
}

// ---- Receiving --------------------------------------------------------------

void TestTelegram::receiverOutcomes_data()
{
    QTest::addColumn<int>("reqType");
    QTest::addColumn<int>("reqReg");
    QTest::addColumn<QByteArray>("reqData");
    QTest::addColumn<QList<QByteArray>>("chunks");
    QTest::addColumn<int>("state");
    QTest::addColumn<int>("replyType");
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<QString>("errorTrace");

    using Chunks = QList<QByteArray>;
    const QByteArray ok = reply(250, 0x01, 8, 0x61, hex("34 12"));
    const int read = MsgTypeRead;
    const int write = MsgTypeWrite;
    const QString none;

    QTest::newRow("read-reply") << read << 0x61 << QByteArray() << Chunks{ok} << int(RxOk) << 8
                                << hex("34 12") << none;
    QTest::newRow("six-byte-body-empty-payload")
        << write << 0x61 << hex("07") << Chunks{reply(250, 0x01, 3, 0x61)} << int(RxOk) << 3
        << QByteArray() << none;
    QTest::newRow("register-byte-not-compared")
        << read << 0x61 << QByteArray() << Chunks{reply(250, 0x01, 8, 0x99, hex("01"))}
        << int(RxOk) << 8 << hex("01") << none;
    QTest::newRow("nack-reply") << read << 0x61 << QByteArray()
                                << Chunks{reply(250, 0x01, 0, 0x61)} << int(RxOk) << 0
                                << QByteArray() << none;
    QTest::newRow("largest-body-255")
        << read << 0x61 << QByteArray() << Chunks{reply(250, 0x01, 8, 0x61, QByteArray(249, 'a'))}
        << int(RxOk) << 8 << QByteArray(249, 'a') << none;
    QTest::newRow("noise-before-start")
        << read << 0x61 << QByteArray() << Chunks{hex("FF 0A 5E 41 00") + ok} << int(RxOk) << 8
        << hex("34 12") << none;
    QTest::newRow("0x0D-inside-body-is-data")
        << read << 0x61 << QByteArray() << Chunks{rawFrame(hex("FA 01 08 61 0D"))} << int(RxOk)
        << 8 << hex("0D") << none;
    // 0D FA 01 08 61 5E | 4A 5E | 9E <crc> 0A: each cut right after an escape.
    const QByteArray escaped = reply(250, 0x01, 8, 0x61, hex("0A 5E"));
    QTest::newRow("escape-split-across-chunks")
        << read << 0x61 << QByteArray()
        << Chunks{escaped.left(6), escaped.mid(6, 2), escaped.mid(8)} << int(RxOk) << 8
        << hex("0A 5E") << none;
    QTest::newRow("byte-by-byte") << read << 0x61 << QByteArray() << [&ok] {
        Chunks chunks;
        for (const char c : ok)
            chunks << QByteArray(1, c);
        return chunks;
    }() << int(RxOk) << 8 << hex("34 12") << none;
    QTest::newRow("any-module-0xFF")
        << read << 0x61 << QByteArray() << Chunks{reply(250, 0xFF, 8, 0x61, hex("07"))}
        << int(RxOk) << 8 << hex("07") << none;
    QTest::newRow("address-change-reply-from-new-address")
        << write << 0x60 << hex("07") << Chunks{reply(250, 0x07, 3, 0x60)} << int(RxOk) << 3
        << QByteArray() << none;
    QTest::newRow("address-change-reply-from-old-address")
        << write << 0x60 << hex("07") << Chunks{reply(250, 0x01, 3, 0x60)} << int(RxOk) << 3
        << QByteArray() << none;
    QTest::newRow("busy-answers-a-write") << write << 0x62 << hex("07")
                                          << Chunks{reply(250, 0x01, 2, 0x62)} << int(RxOk) << 2
                                          << QByteArray() << none;
    QTest::newRow("crc-error-report-answers-a-read")
        << read << 0x61 << QByteArray() << Chunks{reply(250, 0x01, 1, 0x61)} << int(RxOk) << 1
        << QByteArray() << none;
    QTest::newRow("crc-error") << read << 0x61 << QByteArray()
                               << Chunks{hex("0D FA 01 08 61 34 13 6F 55 0A")} << int(RxCrcError)
                               << 0xFF << QByteArray() << "ERROR: crc";
    QTest::newRow("crc-checked-before-sync")
        << read << 0x61 << QByteArray() << Chunks{hex("0D FB 01 08 61 34 12 6F 55 0A")}
        << int(RxCrcError) << 0xFF << QByteArray() << "ERROR: crc";
    QTest::newRow("garbage-5-bytes") << read << 0x61 << QByteArray()
                                     << Chunks{hex("0D FA 01 08 61 34 0A")} << int(RxGarbage)
                                     << 0xFF << QByteArray() << "ERROR: garbage";
    QTest::newRow("garbage-start-end-only") << read << 0x61 << QByteArray() << Chunks{hex("0D 0A")}
                                            << int(RxGarbage) << 0xFF << QByteArray()
                                            << "ERROR: garbage";
    QTest::newRow("end-byte-right-after-escape")
        << read << 0x61 << QByteArray() << Chunks{hex("0D FA 01 08 5E 0A")} << int(RxGarbage)
        << 0xFF << QByteArray() << "ERROR: garbage";
    QTest::newRow("overrun-at-256")
        << read << 0x61 << QByteArray() << Chunks{hex("0D") + QByteArray(256, '\x11')}
        << int(RxOverrun) << 0xFF << QByteArray() << "ERROR: overrun";
    QTest::newRow("overrun-counts-unescaped-bytes")
        << read << 0x61 << QByteArray()
        << Chunks{hex("0D") + QByteArray(255, '\x11'), hex("5E"), hex("4D 0A")} << int(RxOverrun)
        << 0xFF << QByteArray() << "ERROR: overrun";
    QTest::newRow("second-reply-in-same-chunk-ignored")
        << read << 0x61 << QByteArray() << Chunks{ok + reply(250, 0x01, 8, 0x61, hex("99"))}
        << int(RxOk) << 8 << hex("34 12") << none;
    QTest::newRow("second-reply-in-next-chunk-ignored")
        << read << 0x61 << QByteArray() << Chunks{ok, reply(250, 0x01, 8, 0x61, hex("99"))}
        << int(RxOk) << 8 << hex("34 12") << none;
    QTest::newRow("reply-after-error-ignored")
        << read << 0x61 << QByteArray() << Chunks{hex("0D 0A"), ok} << int(RxGarbage) << 0xFF
        << QByteArray() << "ERROR: garbage";
}

void TestTelegram::receiverOutcomes()
{
    QFETCH(int, reqType);
    QFETCH(int, reqReg);
    QFETCH(QByteArray, reqData);
    QFETCH(QList<QByteArray>, chunks);
    QFETCH(int, state);
    QFETCH(int, replyType);
    QFETCH(QByteArray, payload);
    QFETCH(QString, errorTrace);

    Bench bench;
    bench.service.slotSendMessage(false, kLongTimeoutMs, 0x01, quint8(reqReg), quint8(reqType),
                                  reqData, 4711);
    for (const QByteArray &chunk : chunks)
        bench.pipe.feed(chunk);

    QCOMPARE(bench.outcomes.size(), 1);
    const Outcome &outcome = bench.outcomes.first();
    QCOMPARE(outcome.deviceId, 0x01);
    QCOMPARE(outcome.registerId, reqReg);
    QCOMPARE(outcome.msgType, replyType);
    QCOMPARE(int(outcome.state), state);
    QCOMPARE(outcome.data.toHex(' '), payload.toHex(' '));
    QCOMPARE(outcome.index, 4711u);
    QCOMPARE(int(bench.service.rxState()), state);

    QStringList errorTraces;
    for (const QStringList &trace : qAsConst(bench.traces)) {
        if (trace[1].startsWith("ERROR")) {
            errorTraces << trace[1];
            QCOMPARE(trace[2], QString());
        }
    }
    QCOMPARE(errorTraces, errorTrace.isEmpty() ? QStringList() : QStringList{errorTrace});

    // The exchange is over: a late time-out and a further reply change nothing.
    bench.service.slotRxMessageTimeout();
    bench.pipe.feed(reply(250, 0x01, 8, reqReg, hex("55")));
    QCOMPARE(bench.outcomes.size(), 1);
}

// A reply that passes the frame checks but answers another request (an
// earlier source id, another module, a type that cannot answer this
// request) is skipped: counted and traced as a sync error, and the wait
// goes on for this request's own reply.
void TestTelegram::repliesForOtherRequestsAreSkipped_data()
{
    QTest::addColumn<bool>("fixedId");
    QTest::addColumn<int>("reqType");
    QTest::addColumn<QByteArray>("reqData");
    QTest::addColumn<QList<QByteArray>>("chunks");
    QTest::addColumn<int>("state");
    QTest::addColumn<int>("replyType");
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<int>("skipped");

    using Chunks = QList<QByteArray>;
    const int read = MsgTypeRead;
    const int write = MsgTypeWrite;
    // The request goes to module 1, register 0x62, with source id 250 (or
    // 0x42); its predecessor carried 255.
    const QByteArray own = reply(250, 0x01, 8, 0x62, hex("34 12"));
    const QByteArray stale = reply(255, 0x01, 8, 0x62, hex("99"));

    QTest::newRow("stale-then-own-one-chunk")
        << false << read << QByteArray() << Chunks{stale + own} << int(RxOk) << 8
        << hex("34 12") << 1;
    QTest::newRow("stale-then-own-two-chunks")
        << false << read << QByteArray() << Chunks{stale, own} << int(RxOk) << 8 << hex("34 12")
        << 1;
    QTest::newRow("stale-split-own-in-its-last-chunk")
        << false << read << QByteArray() << Chunks{stale.left(4), stale.mid(4) + own.left(3), own.mid(3)}
        << int(RxOk) << 8 << hex("34 12") << 1;
    QTest::newRow("two-stale-then-own")
        << false << read << QByteArray() << Chunks{stale, reply(254, 0x01, 8, 0x62), own}
        << int(RxOk) << 8 << hex("34 12") << 2;
    QTest::newRow("other-module-then-the-one-asked")
        << false << read << QByteArray() << Chunks{reply(250, 0x02, 8, 0x62, hex("99")) + own}
        << int(RxOk) << 8 << hex("34 12") << 1;
    QTest::newRow("write-ack-to-a-read-then-read-reply")
        << false << read << QByteArray() << Chunks{reply(250, 0x01, 3, 0x62), own} << int(RxOk)
        << 8 << hex("34 12") << 1;
    QTest::newRow("read-reply-to-a-write-then-its-ack")
        << false << write << hex("07") << Chunks{reply(250, 0x01, 8, 0x62, hex("01")),
                                                  reply(250, 0x01, 3, 0x62)}
        << int(RxOk) << 3 << QByteArray() << 1;
    QTest::newRow("fixed-id-read-reply-to-a-write-then-its-ack")
        << true << write << hex("07") << Chunks{reply(0x42, 0x01, 8, 0xFF, hex("02"))
                                                 + reply(0x42, 0x01, 3, 0x62)}
        << int(RxOk) << 3 << QByteArray() << 1;
    QTest::newRow("fixed-id-write-ack-to-a-read-then-read-reply")
        << true << read << QByteArray() << Chunks{reply(0x42, 0x01, 3, 0xFE),
                                                   reply(0x42, 0x01, 8, 0x62, hex("34 12"))}
        << int(RxOk) << 8 << hex("34 12") << 1;
    // Only a reply type that can answer the request is taken: an echo of a
    // request (swapped on a two-wire line) or an unknown type is skipped.
    QTest::newRow("swapped-echo-of-a-read-then-read-reply")
        << false << read << QByteArray() << Chunks{reply(250, 0x01, 4, 0x62) + own} << int(RxOk)
        << 8 << hex("34 12") << 1;
    QTest::newRow("swapped-echo-of-a-write-then-its-ack")
        << false << write << hex("07") << Chunks{reply(250, 0x01, 5, 0x62, hex("07")),
                                                  reply(250, 0x01, 3, 0x62)}
        << int(RxOk) << 3 << QByteArray() << 1;
    QTest::newRow("fixed-id-unknown-types-then-read-reply")
        << true << read << QByteArray() << Chunks{reply(0x42, 0x01, 0x11, 0x62)
                                                   + reply(0x42, 0x01, 9, 0x62, hex("01")),
                                                   reply(0x42, 0x01, 8, 0x62, hex("34 12"))}
        << int(RxOk) << 8 << hex("34 12") << 2;
    QTest::newRow("nack-after-a-stale-reply")
        << false << write << hex("07") << Chunks{stale + reply(250, 0x01, 0, 0x62)} << int(RxOk)
        << 0 << QByteArray() << 1;
    // A damaged frame may be the request's own reply: it still ends the
    // exchange at once, whatever was skipped before it.
    QTest::newRow("crc-error-after-a-stale-reply")
        << false << read << QByteArray() << Chunks{stale + hex("0D FA 01 08 62 34 13 00 00 0A")}
        << int(RxCrcError) << 0xFF << QByteArray() << 1;
    QTest::newRow("garbage-after-a-stale-reply")
        << false << read << QByteArray() << Chunks{stale, hex("0D 0A") + own} << int(RxGarbage)
        << 0xFF << QByteArray() << 1;
}

void TestTelegram::repliesForOtherRequestsAreSkipped()
{
    QFETCH(bool, fixedId);
    QFETCH(int, reqType);
    QFETCH(QByteArray, reqData);
    QFETCH(QList<QByteArray>, chunks);
    QFETCH(int, state);
    QFETCH(int, replyType);
    QFETCH(QByteArray, payload);
    QFETCH(int, skipped);

    Bench bench;
    QSignalSpy report(&bench.service, &KSMsgService::sigMessageServiceReport);
    bench.service.slotEmitMessageServiceReport();
    report.clear();
    bench.service.slotSendMessage(fixedId, kLongTimeoutMs, 0x01, 0x62, quint8(reqType), reqData,
                                  4711);
    bench.traces.clear();
    for (int i = 0; i < chunks.size(); ++i) {
        bench.pipe.feed(chunks[i]);
        // Nothing is reported before the chunk that ends the exchange.
        QCOMPARE(bench.outcomes.size(), i + 1 < chunks.size() ? 0 : 1);
    }

    const Outcome &outcome = bench.outcomes.first();
    QCOMPARE(int(outcome.state), state);
    QCOMPARE(outcome.msgType, replyType);
    QCOMPARE(outcome.data.toHex(' '), payload.toHex(' '));
    QCOMPARE(outcome.deviceId, 0x01);
    QCOMPARE(outcome.registerId, 0x62);
    QCOMPARE(outcome.index, 4711u);

    QStringList errors;
    for (const QStringList &trace : qAsConst(bench.traces)) {
        if (trace[1] != QLatin1String("RX:"))
            errors << trace[1];
    }
    QStringList expected;
    for (int i = 0; i < skipped; ++i)
        expected << QStringLiteral("ERROR: sync.");
    if (state == RxCrcError)
        expected << QStringLiteral("ERROR: crc");
    if (state == RxGarbage)
        expected << QStringLiteral("ERROR: garbage");
    QCOMPARE(errors, expected);

    bench.service.slotEmitMessageServiceReport();
    QCOMPARE(report.count(), 1);
    QCOMPARE(report[0][1].toInt(), state == RxOk ? 1 : 0); // replies accepted
    QCOMPARE(report[0][4].toInt(), 0);                     // time-outs
    QCOMPARE(report[0][8].toInt(), skipped);               // sync errors

    // The exchange is over: its time-out and a further reply change nothing.
    bench.service.slotRxMessageTimeout();
    bench.pipe.feed(reply(fixedId ? 0x42 : 250, 0x01, quint8(reqType == MsgTypeRead ? 8 : 3), 0x62));
    QCOMPARE(bench.outcomes.size(), 1);
}

// A request that only sees replies meant for others ends at its time-out,
// as the sync error the skipped replies were; the time-out itself is not
// counted again, and the reply timer was never restarted by a skip.
void TestTelegram::onlySkippedRepliesEndAsSyncErrorAtTheTimeout_data()
{
    QTest::addColumn<int>("reqType");
    QTest::addColumn<int>("reqReg");
    QTest::addColumn<QByteArray>("reqData");
    QTest::addColumn<QByteArray>("foreign");

    QTest::newRow("wrong-source-id") << int(MsgTypeRead) << 0x61 << QByteArray()
                                     << reply(251, 0x01, 8, 0x61, hex("34 12"));
    QTest::newRow("wrong-module") << int(MsgTypeRead) << 0x61 << QByteArray()
                                  << reply(250, 0x02, 8, 0x61, hex("34 12"));
    QTest::newRow("address-change-reply-from-other-address")
        << int(MsgTypeWrite) << 0x60 << hex("07") << reply(250, 0x08, 3, 0x60);
    QTest::newRow("other-register-write-from-payload-address")
        << int(MsgTypeWrite) << 0x61 << hex("07") << reply(250, 0x07, 3, 0x61);
    QTest::newRow("read-reply-to-a-write")
        << int(MsgTypeWrite) << 0xFE << hex("00 01") << reply(250, 0x01, 8, 0xFE, hex("02"));
    QTest::newRow("write-ack-to-a-read")
        << int(MsgTypeRead) << 0xFF << QByteArray() << reply(250, 0x01, 3, 0xFF);
}

void TestTelegram::onlySkippedRepliesEndAsSyncErrorAtTheTimeout()
{
    QFETCH(int, reqType);
    QFETCH(int, reqReg);
    QFETCH(QByteArray, reqData);
    QFETCH(QByteArray, foreign);

    constexpr int kTimeoutMs = 400;
    Bench bench;
    QSignalSpy report(&bench.service, &KSMsgService::sigMessageServiceReport);
    QTimer *replyTimer = nullptr;
    for (QTimer *timer : bench.service.findChildren<QTimer *>()) {
        if (timer->isSingleShot())
            replyTimer = timer;
    }
    QVERIFY(replyTimer);
    bench.service.slotEmitMessageServiceReport();
    report.clear();

    QElapsedTimer sinceSend;
    bench.service.slotSendMessage(false, kTimeoutMs, 0x01, quint8(reqReg), quint8(reqType),
                                  reqData, 12);
    sinceSend.start();
    bench.traces.clear();
    QTest::qWait(kTimeoutMs / 4);
    bench.pipe.feed(foreign);
    QVERIFY(bench.outcomes.isEmpty());
    QCOMPARE(bench.service.rxState(), RxWaitStart);
    QVERIFY(replyTimer->isActive());
    // Not restarted: what is left is at most the time-out less what passed
    // (a coarse timer may be set up to 5 % later).
    const qint64 limitMs = kTimeoutMs + kTimeoutMs / 20 - sinceSend.elapsed() + 2;
    QVERIFY2(replyTimer->remainingTime() <= limitMs,
             qPrintable(QStringLiteral("%1 > %2").arg(replyTimer->remainingTime()).arg(limitMs)));
    QCOMPARE(bench.traces.size(), 2);
    QCOMPARE(bench.traces[1][1], QString("ERROR: sync."));
    QCOMPARE(bench.traces[1][2], QString());

    QTRY_COMPARE_WITH_TIMEOUT(bench.outcomes.size(), 1, kTimeoutMs + kWaitMs);
    QVERIFY(sinceSend.elapsed() >= kTimeoutMs - 5);
    const Outcome &outcome = bench.outcomes.first();
    QCOMPARE(outcome.state, RxSyncError);
    QCOMPARE(outcome.msgType, 0xFF);
    QCOMPARE(outcome.deviceId, 0x01);
    QCOMPARE(outcome.registerId, reqReg);
    QCOMPARE(outcome.data, QByteArray());
    QCOMPARE(outcome.index, 12u);
    QCOMPARE(bench.service.rxState(), RxSyncError);
    QCOMPARE(bench.traces.size(), 2); // the sync error was traced once, at its reply

    // The service's own report may have come in between: add them all up.
    bench.service.slotEmitMessageServiceReport();
    int timeouts = 0;
    int syncErrors = 0;
    for (const QList<QVariant> &counts : qAsConst(report)) {
        timeouts += counts[4].toInt();
        syncErrors += counts[8].toInt();
    }
    QCOMPARE(timeouts, 0);
    QCOMPARE(syncErrors, 1);

    // The next request starts clean: silence is a time-out again.
    bench.read(0x01, quint8(reqReg), kShortTimeoutMs);
    QTRY_COMPARE_WITH_TIMEOUT(bench.outcomes.size(), 2, kWaitMs);
    QCOMPARE(bench.outcomes[1].state, RxTimeout);
}

// On the fixed id every reply carries the same destination. A request that
// ran out of time leaves its answer expected for a few of its time-outs, and
// such an answer is skipped when it turns up during a request for another
// register; a reply with the register of the request in flight is taken.
void TestTelegram::fixedIdSkipsAnswersStillDue_data()
{
    QTest::addColumn<bool>("fixedId");
    QTest::addColumn<QList<tEarlierRequest>>("earlier");
    QTest::addColumn<int>("waitMs");
    QTest::addColumn<int>("dev");
    QTest::addColumn<int>("reg");
    QTest::addColumn<int>("reqType");
    QTest::addColumn<QList<QByteArray>>("chunks");
    QTest::addColumn<int>("replyType");
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<int>("skipped");

    using Chunks = QList<QByteArray>;
    using Earlier = QList<tEarlierRequest>;
    const quint8 read = MsgTypeRead;
    const quint8 write = MsgTypeWrite;
    const quint8 id = KSMsgService::kFixedMasterId;
    // Module 1 answers its bootloader version (0x6D) late; the request in
    // flight reads its upload status (0xFF).
    const QByteArray lateVersion = reply(id, 0x01, 8, 0x6D, hex("05 01"));
    const QByteArray status = reply(id, 0x01, 8, 0xFF, hex("01"));
    const tEarlierRequest versionTimedOut{0x01, 0x6D, read, {}};
    const tEarlierRequest typeTimedOut{0x01, 0x61, read, {}};

    QTest::newRow("late-answer-of-a-read-of-another-register")
        << true << Earlier{versionTimedOut} << 0 << 0x01 << 0xFF << int(read)
        << Chunks{lateVersion + status} << 8 << hex("01") << 1;
    // Each expected answer is taken once: a second reply with that
    // register byte answers the request in flight.
    QTest::newRow("an-expected-answer-is-used-up-once-it-came")
        << true << Earlier{versionTimedOut} << 0 << 0x01 << 0xFF << int(read)
        << Chunks{lateVersion + reply(id, 0x01, 8, 0x6D, hex("03"))} << 8 << hex("03") << 1;
    // Two different registers in a row: both answers are expected.
    QTest::newRow("two-registers-timed-out-one-after-the-other")
        << true << Earlier{versionTimedOut, typeTimedOut} << 0 << 0x01 << 0xFF << int(read)
        << Chunks{lateVersion, reply(id, 0x01, 8, 0x61, hex("21 01")), status} << 8 << hex("01")
        << 2;
    // A request whose wait saw only replies for others ends as a sync
    // error; its own answer may still come.
    QTest::newRow("answer-still-expected-after-a-sync-error")
        << true
        << Earlier{{0x01, 0x6D, read, reply(id, 0x02, 8, 0x6D, hex("01 01")), RxSyncError}} << 0
        << 0x01 << 0xFF << int(read) << Chunks{lateVersion, status} << 8 << hex("01") << 1;
    // The late acknowledgement of a write comes while a read is in flight:
    // it cannot answer the read and is skipped, and it is no longer
    // expected, so the acknowledgement of the next write is taken although
    // it carries the same register byte.
    QTest::newRow("late-write-acknowledgement-during-a-read-is-used-up")
        << true
        << Earlier{{0x01, 0x63, write, {}},
                   {0x01, 0xFF, read, reply(id, 0x01, 3, 0x63) + status, RxOk}}
        << 0 << 0x01 << 0x68 << int(write) << Chunks{reply(id, 0x01, 3, 0x63)} << 3
        << QByteArray() << 0;
    // Reads of one register follow each other, each taking the answer of
    // the one before: every reply taken with that register renews how long
    // the answer still due is expected, longer than four time-outs after
    // the first one ran out, so the next read of another register does
    // not take it.
    QTest::newRow("same-register-requests-renew-their-expected-answer")
        << true
        << Earlier{{0x01, 0x6D, read, {}, RxTimeout, kRenewWaitMs},
                   {0x01, 0x6D, read, lateVersion, RxOk, kRenewWaitMs}}
        << 0 << 0x01 << 0xFF << int(read) << Chunks{lateVersion, status} << 8 << hex("01") << 1;
    QTest::newRow("answers-of-a-read-and-its-repeat")
        << true << Earlier{versionTimedOut, versionTimedOut} << 0 << 0x01 << 0xFF << int(read)
        << Chunks{lateVersion, lateVersion + status} << 8 << hex("01") << 2;
    // The repeat took the first send's late answer; its own answer comes
    // during the next request.
    QTest::newRow("repeat-took-the-late-answer-its-own-comes-next")
        << true << Earlier{versionTimedOut, {0x01, 0x6D, read, lateVersion, RxOk}} << 0 << 0x01 << 0xFF
        << int(read) << Chunks{lateVersion, status} << 8 << hex("01") << 1;
    QTest::newRow("late-acknowledge-of-a-write-to-another-register")
        << true << Earlier{{0x01, 0x63, write, {}}} << 0 << 0x01 << 0x68 << int(write)
        << Chunks{reply(id, 0x01, 3, 0x63) + reply(id, 0x01, 3, 0x68)} << 3 << QByteArray() << 1;
    QTest::newRow("late-busy-answer-of-a-read")
        << true << Earlier{versionTimedOut} << 0 << 0x01 << 0xFF << int(read)
        << Chunks{reply(id, 0x01, 2, 0x6D), status} << 8 << hex("01") << 1;
    // What is taken as it always was.
    QTest::newRow("reply-with-the-register-in-flight-is-taken")
        << true << Earlier{{0x01, 0xFF, read, {}}} << 0 << 0x01 << 0xFF << int(read)
        << Chunks{reply(id, 0x01, 8, 0xFF, hex("03")), status} << 8 << hex("03") << 0;
    QTest::newRow("due-answer-of-another-module-not-taken-for-this-one")
        << true << Earlier{{0x02, 0x6D, read, {}}} << 0 << 0x01 << 0xFF << int(read)
        << Chunks{reply(id, 0x01, 8, 0x6D, hex("07")), status} << 8 << hex("07") << 0;
    QTest::newRow("write-acknowledge-not-taken-for-a-due-read")
        << true << Earlier{{0x01, 0x63, read, {}}} << 0 << 0x01 << 0x68 << int(write)
        << Chunks{reply(id, 0x01, 3, 0x63), status} << 3 << QByteArray() << 0;
    QTest::newRow("answer-that-never-came-is-no-longer-expected")
        << true << Earlier{versionTimedOut}
        << (KSMsgService::kDueAnswerTimeouts + 2) * kDueTimeoutMs << 0x01 << 0xFF << int(read)
        << Chunks{lateVersion, status} << 8 << hex("05 01") << 0;
    QTest::newRow("rolling-ids-keep-nothing-due")
        << false << Earlier{versionTimedOut} << 0 << 0x01 << 0xFF << int(read)
        << Chunks{reply(251, 0x01, 8, 0x6D, hex("05 01")), status} << 8 << hex("05 01") << 0;
    // Module 0x42 asked on the fixed id sees its own request come back.
    QTest::newRow("read-of-module-0x42-skips-its-own-echo")
        << true << Earlier{} << 0 << 0x42 << 0x61 << int(read)
        << Chunks{KSMsgService::buildFrame(0x42, id, read, 0x61, {}),
                  reply(id, 0x42, 8, 0x61, hex("21 42"))}
        << 8 << hex("21 42") << 1;
}

void TestTelegram::fixedIdSkipsAnswersStillDue()
{
    QFETCH(bool, fixedId);
    QFETCH(QList<tEarlierRequest>, earlier);
    QFETCH(int, waitMs);
    QFETCH(int, dev);
    QFETCH(int, reg);
    QFETCH(int, reqType);
    QFETCH(QList<QByteArray>, chunks);
    QFETCH(int, replyType);
    QFETCH(QByteArray, payload);
    QFETCH(int, skipped);

    Bench bench;
    for (const tEarlierRequest &request : qAsConst(earlier)) {
        const int before = bench.outcomes.size();
        bench.service.slotSendMessage(fixedId, kDueTimeoutMs, request.dev, request.reg,
                                      request.type, request.type == MsgTypeRead ? QByteArray()
                                                                                : hex("07"),
                                      1);
        if (!request.answer.isEmpty())
            bench.pipe.feed(request.answer);
        QTRY_COMPARE_WITH_TIMEOUT(bench.outcomes.size(), before + 1, kWaitMs);
        QCOMPARE(bench.outcomes.last().state, request.ends);
        if (request.waitAfterMs > 0)
            QTest::qWait(request.waitAfterMs);
    }
    if (waitMs > 0)
        QTest::qWait(waitMs);

    QSignalSpy report(&bench.service, &KSMsgService::sigMessageServiceReport);
    bench.service.slotEmitMessageServiceReport();
    report.clear();
    bench.outcomes.clear();
    bench.service.slotSendMessage(fixedId, kLongTimeoutMs, quint8(dev), quint8(reg),
                                  quint8(reqType),
                                  reqType == MsgTypeRead ? QByteArray() : hex("00 BB"), 9);
    for (int i = 0; i < chunks.size() && bench.outcomes.isEmpty(); ++i)
        bench.pipe.feed(chunks[i]);

    QCOMPARE(bench.outcomes.size(), 1);
    const Outcome &outcome = bench.outcomes.first();
    QCOMPARE(outcome.state, RxOk);
    QCOMPARE(outcome.msgType, replyType);
    QCOMPARE(outcome.data.toHex(' '), payload.toHex(' '));
    QCOMPARE(outcome.deviceId, dev);
    QCOMPARE(outcome.registerId, reg);
    bench.service.slotEmitMessageServiceReport();
    QCOMPARE(report.count(), 1);
    QCOMPARE(report[0][8].toInt(), skipped); // sync errors
}

void TestTelegram::replyTimeoutInWaitAndCollecting_data()
{
    QTest::addColumn<QByteArray>("partial");
    QTest::newRow("silence") << QByteArray();
    QTest::newRow("noise-only") << hex("11 22 0A");
    QTest::newRow("frame-cut-short") << hex("0D FA 01 08");
}

void TestTelegram::replyTimeoutInWaitAndCollecting()
{
    QFETCH(QByteArray, partial);
    Bench bench;
    bench.read(0x05, 0x62, kShortTimeoutMs, 9);
    if (!partial.isEmpty())
        bench.pipe.feed(partial);
    QTRY_COMPARE_WITH_TIMEOUT(bench.outcomes.size(), 1, kWaitMs);
    const Outcome &outcome = bench.outcomes.first();
    QCOMPARE(outcome.state, RxTimeout);
    QCOMPARE(outcome.msgType, 0xFF);
    QCOMPARE(outcome.deviceId, 0x05);
    QCOMPARE(outcome.registerId, 0x62);
    QCOMPARE(outcome.data, QByteArray());
    QCOMPARE(outcome.index, 9u);
    QCOMPARE(bench.traces.last()[1], QString("ERROR: timeout"));
    QCOMPARE(bench.traces.last()[2], QString());

    // The rest of a reply after the time-out is dropped.
    bench.pipe.feed(reply(250, 0x05, 8, 0x62, hex("01")));
    QCOMPARE(bench.outcomes.size(), 1);
}

void TestTelegram::slowWriteRestartsReplyTimer()
{
    Bench bench;
    constexpr int kTimeoutMs = 300;
    constexpr int kElapseMs = 100; // time that passes before a chunk is written
    bench.read(0x01, 0x61, kTimeoutMs);
    QTimer *replyTimer = nullptr;
    for (QTimer *timer : bench.service.findChildren<QTimer *>()) {
        if (timer->isSingleShot())
            replyTimer = timer;
    }
    QVERIFY(replyTimer);
    QVERIFY(replyTimer->isActive());

    // Each written chunk gives the reply the whole time-out again.
    // (Timers may run a little early or late; the margins allow for it.)
    QTest::qWait(kElapseMs);
    const int before = replyTimer->remainingTime();
    QVERIFY2(before <= kTimeoutMs - kElapseMs / 2, qPrintable(QString::number(before)));
    emit bench.pipe.sigTxBytesSend(4);
    const int after = replyTimer->remainingTime();
    QVERIFY2(after > kTimeoutMs - kElapseMs / 4, qPrintable(QString::number(after)));
    QVERIFY(bench.outcomes.isEmpty());
    QTRY_COMPARE_WITH_TIMEOUT(bench.outcomes.size(), 1, kWaitMs);
    QCOMPARE(bench.outcomes.first().state, RxTimeout);

    // Once the exchange is over a written chunk starts no timer.
    emit bench.pipe.sigTxBytesSend(4);
    QVERIFY(!replyTimer->isActive());
}

void TestTelegram::nextRequestFromHandlerIgnoresRestOfChunk()
{
    Bench bench;
    // The controller sends its next request from inside the outcome handler.
    int handled = 0;
    QObject::connect(&bench.service, &KSMsgService::sigReceiverStatus, &bench.service,
                     [&bench, &handled] {
                         if (++handled == 1)
                             bench.read(0x02, 0x62);
                     });
    bench.read(0x01, 0x61);
    // One chunk: the reply to the first request, then bytes that would pass
    // as the reply to the second (source id 251, module 2).
    bench.pipe.feed(reply(250, 0x01, 8, 0x61, hex("34 12"))
                    + reply(251, 0x02, 8, 0x62, hex("AA")));
    QCOMPARE(bench.outcomes.size(), 1);
    QCOMPARE(bench.outcomes[0].state, RxOk);
    QCOMPARE(bench.outcomes[0].data, hex("34 12"));
    QCOMPARE(bench.pipe.sent.size(), 2);
    QCOMPARE(bench.service.rxState(), RxWaitStart);

    // The second request is answered by what arrives after it was sent.
    bench.pipe.feed(reply(251, 0x02, 8, 0x62, hex("BB")));
    QCOMPARE(bench.outcomes.size(), 2);
    QCOMPARE(bench.outcomes[1].state, RxOk);
    QCOMPARE(bench.outcomes[1].deviceId, 0x02);
    QCOMPARE(bench.outcomes[1].data, hex("BB"));
}

void TestTelegram::receiveTracesChunksAndErrors()
{
    Bench bench;
    bench.read(0x01, 0x61);
    bench.traces.clear();
    emit bench.pipe.sigRxBytesReady(); // nothing there: traced all the same
    bench.pipe.feed(hex("0D FA 01"));
    bench.pipe.feed(hex("08 61 5E"));
    bench.pipe.feed(hex("4A 0A"));
    QCOMPARE(bench.traces.size(), 5);
    QCOMPARE(bench.traces[0][1], QString("RX:"));
    QCOMPARE(bench.traces[0][2], QString());
    QCOMPARE(bench.traces[1][2], QString("0Dh FAh 01h "));
    QCOMPARE(bench.traces[2][2], QString("08h 61h 5Eh "));
    QCOMPARE(bench.traces[3][2], QString("4Ah 0Ah "));
    QCOMPARE(bench.traces[4][1], QString("ERROR: garbage"));
    QCOMPARE(bench.traces[4][2], QString());
}

void TestTelegram::longChunkIsTracedAsItsHeadAndACount_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<QString>("tail");
    // A whole escaped frame of the longest body is traced byte by byte.
    QTest::newRow("longest-frame") << 2 * 255 + 2 << QString();
    QTest::newRow("one-byte-more") << 2 * 255 + 3 << QString("... 1 more bytes");
    QTest::newRow("flood-chunk") << 70000 << QString("... 69488 more bytes");
}

void TestTelegram::longChunkIsTracedAsItsHeadAndACount()
{
    QFETCH(int, size);
    QFETCH(QString, tail);
    QByteArray chunk(size, '\0');
    for (int i = 0; i < size; ++i)
        chunk[i] = char(i * 7);
    QString head;
    for (int i = 0; i < qMin(size, 512); ++i)
        head += QString::asprintf("%02Xh ", quint8(chunk.at(i)));

    Bench bench;
    bench.read(0x01, 0x61);
    bench.traces.clear();
    bench.pipe.feed(chunk);
    QVERIFY(!bench.traces.isEmpty());
    QCOMPARE(bench.traces[0][1], QString("RX:"));
    QCOMPARE(bench.traces[0][2], head + tail);
}

// The relay's own listeners decide: with nobody following beyond it, no
// trace line is built or emitted, and the exchange goes on as before.
void TestTelegram::traceIsBuiltOnlyWhileSomeoneFollowsIt()
{
    Bench bench;
    bool followed = false;
    int asked = 0;
    bench.service.setTraceFollowedCheck([&]() {
        ++asked;
        return followed;
    });
    bench.read(0x01, 0x61, kShortTimeoutMs);
    bench.pipe.feed(hex("0D 0A"));
    bench.read(0x01, 0x61);
    bench.pipe.feed(reply(251, 0x01, 8, 0x61, hex("34 12")));
    QCOMPARE(bench.outcomes.size(), 2);
    QCOMPARE(bench.outcomes[0].state, RxGarbage);
    QCOMPARE(bench.outcomes[1].state, RxOk);
    QVERIFY(bench.traces.isEmpty());
    QVERIFY(asked > 0);
    QVERIFY(!bench.service.traceFollowed());

    followed = true;
    QVERIFY(bench.service.traceFollowed());
    bench.read(0x01, 0x61);
    QCOMPARE(bench.traces.size(), 1);
    QCOMPARE(bench.traces[0][1], QString("TX:"));
}

// The reply comes after more bytes than one read hands over; nothing more
// arrives to say so. The service reads on from the event loop and finds it.
void TestTelegram::replyBehindMoreThanOneReadIsReadOnFromTheEventLoop()
{
    BoundedPipe pipe(1000);
    pipe.open();
    KSMsgService service(&pipe);
    QSignalSpy status(&service, &KSMsgService::sigReceiverStatus);
    service.slotSendMessage(false, kLongTimeoutMs, 0x01, 0x61, MsgTypeRead, {}, 1);
    pipe.feed(QByteArray(4500, '\x11') + reply(250, 0x01, 8, 0x61, hex("34 12")));
    QCOMPARE(status.count(), 0); // one read of five so far
    QTRY_COMPARE_WITH_TIMEOUT(status.count(), 1, kWaitMs);
    QCOMPARE(status[0][3].value<RxStates>(), RxOk);
    QCOMPARE(status[0][4].toByteArray(), hex("34 12"));
    QCOMPARE(pipe.reads, 5);
}

void TestTelegram::endlessInputEndsInTheReceiversOwnErrors_data()
{
    QTest::addColumn<QByteArray>("fill");
    QTest::addColumn<QList<int>>("states");
    // Bytes without a start byte keep coming: the reply time-out still
    // runs out between the reads.
    QTest::newRow("no-start-byte") << QByteArray(4096, '\x11') << QList<int>{RxTimeout};
    // Noise with start and end bytes anywhere: a frame that is damaged,
    // short or overlong.
    QByteArray noise(4096, '\0');
    QRandomGenerator random(42);
    for (char &c : noise)
        c = char(random.bounded(256));
    QTest::newRow("noise") << noise << QList<int>{RxCrcError, RxGarbage, RxOverrun};
}

void TestTelegram::endlessInputEndsInTheReceiversOwnErrors()
{
    QFETCH(QByteArray, fill);
    QFETCH(QList<int>, states);
    BoundedPipe pipe(fill.size());
    pipe.fill = fill;
    pipe.open();
    KSMsgService service(&pipe);
    QSignalSpy status(&service, &KSMsgService::sigReceiverStatus);
    service.slotSendMessage(false, kShortTimeoutMs, 0x01, 0x61, MsgTypeRead, {}, 1);
    emit pipe.sigRxBytesReady();
    QTRY_COMPARE_WITH_TIMEOUT(status.count(), 1, kWaitMs);
    QVERIFY2(states.contains(status[0][3].value<RxStates>()),
             qPrintable(QString::number(status[0][3].value<RxStates>())));
    // A final state ends the reading: the rest waits for the next request.
    const int reads = pipe.reads;
    QCoreApplication::processEvents();
    QCOMPARE(pipe.reads, reads);
}

void TestTelegram::reportCountsAndResets()
{
    Bench bench;
    QSignalSpy report(&bench.service, &KSMsgService::sigMessageServiceReport);
    bench.service.slotEmitMessageServiceReport();
    report.clear();

    const QByteArray ok = reply(250, 0x01, 8, 0x61, hex("34 12")); // 10 bytes
    bench.read(0x01, 0x61);                                       // 250, 8 bytes
    bench.pipe.feed(hex("77") + ok);                               // ok; 11 bytes
    bench.read(0x01, 0x61);                                       // 251
    bench.pipe.feed(hex("0D FB 01 08 61 00 00 00 00 0A"));         // crc; 10 bytes
    bench.read(0x01, 0x61);                                       // 252
    bench.pipe.feed(hex("0D 0A"));                                 // garbage; 2 bytes
    bench.read(0x01, 0x61);                                       // 253
    bench.pipe.feed(hex("0D") + QByteArray(300, '\x11'));          // overrun; 301 bytes
    bench.read(0x01, 0x61, kShortTimeoutMs);                      // 254
    bench.pipe.feed(reply(254, 0x09, 8, 0x61));                    // sync; 8 bytes
    QTRY_COMPARE_WITH_TIMEOUT(bench.outcomes.size(), 5, kWaitMs);  // ... at its time-out
    bench.read(0x01, 0x61, kShortTimeoutMs);                      // 255: time-out
    QTRY_COMPARE_WITH_TIMEOUT(bench.outcomes.size(), 6, kWaitMs);

    bench.service.slotEmitMessageServiceReport();
    QCOMPARE(report.count(), 1);
    const QList<int> expected{6, 1, 6 * 8, 11 + 10 + 2 + 301 + 8, 1, 1, 1, 1, 1};
    QList<int> counters;
    for (const QVariant &value : report[0])
        counters << value.toInt();
    QCOMPARE(counters, expected);

    // Quiet second: nine zeros, sent by the service's own timer.
    report.clear();
    QTRY_COMPARE_WITH_TIMEOUT(report.count(), 1, kWaitMs);
    counters.clear();
    for (const QVariant &value : report[0])
        counters << value.toInt();
    QCOMPARE(counters, (QList<int>{0, 0, 0, 0, 0, 0, 0, 0, 0}));
}

void TestTelegram::missingPipeEndsInTimeout()
{
    KSMsgService service(nullptr);
    QSignalSpy status(&service, &KSMsgService::sigReceiverStatus);
    QSignalSpy trace(&service, &KSMsgService::sigKestaMessageData);
    service.slotSendMessage(false, kShortTimeoutMs, 0x01, 0x61, MsgTypeRead, {}, 3);
    service.slotRxBytesReceived();
    QTRY_COMPARE_WITH_TIMEOUT(status.count(), 1, kWaitMs);
    QCOMPARE(status[0][3].value<RxStates>(), RxTimeout);
    QCOMPARE(trace.first()[1].toString(), QString("TX:"));
}

FLASH_TEST_MAIN(TestTelegram)
#include "tst_telegram.moc"
