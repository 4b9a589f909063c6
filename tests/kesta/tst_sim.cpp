// ctest-label: bus
// The module simulator checked on its own, with hand-built frames and no
// part of the bus library: framing, the scan read over TCP, UDP and a
// pseudo-terminal, faults, both bootloaders, and the kesta-sim program.
#include "flashtest.h"

#include "simbus.h"
#include "simconfig.h"
#include "simframecodec.h"
#include "simserver.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkDatagram>
#include <QProcess>
#include <QSerialPort>
#include <QTcpSocket>
#include <QUdpSocket>

namespace {

constexpr int kReplyWaitMs = 3000;      // a reply over loopback comes in far less
constexpr int kRebootWaitMs = 3000;     // longest wait for a rebooted module
constexpr int kProgramStartMs = 10000;  // kesta-sim up and listening
constexpr int kRebootDelayMs = 300;     // reboot delay of the simulated modules

QByteArray hex(const char *text)
{
    return QByteArray::fromHex(text);
}

// A scan read: register 0x61 of module 1 from source id 250.
const char kScanReadModule1[] = "0D01FA0461E2640A";
// Module 1 (type 0x1234) answering it.
const char kScanReplyModule1[] = "0DFA01086134126F550A";

// Intel-HEX record payload (count, address, type, data, checksum).
QByteArray hexRecord(quint16 address, quint8 type, const QByteArray &data)
{
    QByteArray record;
    record.append(char(data.size()));
    // Unlike the telegram payloads, which are low byte first, the address goes high byte first.
    record.append(char(address >> 8));
    record.append(char(address & 0xFF));
    record.append(char(type));
    record.append(data);
    // The checksum makes the low byte of the record's whole sum 0. For 02 00 00 02 00 00 the sum
    // is 4, and 0x100 - 4 gives 0xFC; a sum of 0 gives 0x100, which the cast cuts to 0.
    quint8 sum = 0;
    for (char c : record)
        sum = quint8(sum + quint8(c));
    record.append(char(quint8(0x100 - sum)));
    return record;
}

// Segment 0, segment 0x1000, the version string 2.08-B3 at 0x1DFC0, end of file.
QList<QByteArray> avrImage()
{
    // The third record's address is relative to the segment before it: 0x1000 * 16 + 0xDFC0 =
    // 0x1DFC0. Length 8 takes in the zero byte after the seven characters of the version.
    return {hexRecord(0x0000, 0x02, hex("0000")), hexRecord(0x0000, 0x02, hex("1000")),
            hexRecord(0xDFC0, 0x00, QByteArray("2.08-B3", 8)), hexRecord(0x0000, 0x01, QByteArray())};
}

// Version 2.07 differs from the 2.08 in avrImage, so a changed version shows that the upload took
// effect. The type reads 41 00 in telegrams, low byte first.
tSimModuleConfig avrModule(quint8 address)
{
    tSimModuleConfig m;
    m.address = address;
    m.moduleType = 0x0041;
    m.appVersion = QStringLiteral("2.07");
    m.bootVersion = QStringLiteral("1.05");
    m.rebootDelayMs = kRebootDelayMs;
    return m;
}

// Type 0x23 is what makes this a PIC module; no family is set anywhere.
tSimModuleConfig picModule(quint8 address)
{
    tSimModuleConfig m;
    m.address = address;
    m.moduleType = 0x0023;
    m.appVersion = QStringLiteral("1.0A");
    m.bootVersion = QStringLiteral("1.05");
    m.rebootDelayMs = kRebootDelayMs;
    return m;
}

// One request through the bus, as a transport hands it over.
tSimAction exchange(SimBus &bus, quint8 address, quint8 type, quint8 reg, const QByteArray &payload = {})
{
    SimFrameCodec codec;
    const QList<tSimFrame> frames = codec.feed(SimFrameCodec::buildTelegram(address, 250, type, reg, payload));
    if (frames.size() != 1)
        return {};
    return bus.handleFrame(frames.first());
}

// The reply's body, or empty when there is none or it is damaged.
QByteArray replyBody(const tSimAction &action)
{
    if (action.kind != tSimAction::Reply)
        return {};
    SimFrameCodec codec;
    const QList<tSimFrame> frames = codec.feed(action.bytes);
    // A damaged reply looks like a missing one here; callers that must tell them apart look at
    // action.kind as well.
    if (frames.size() != 1 || frames.first().status != SimFrameOk)
        return {};
    return frames.first().body;
}

int replyType(const tSimAction &action)
{
    const QByteArray body = replyBody(action);
    // The cast keeps types from 0x80 up positive, so -1 can only mean that no intact reply came.
    return body.isEmpty() ? -1 : quint8(body.at(SimWire::kBodyType));
}

QByteArray replyPayload(const tSimAction &action)
{
    const QByteArray body = replyBody(action);
    // Bytes 0 to 3 are destination, source, type and register, and the last two are the checksum:
    // a scan reply body of 8 bytes leaves 2. The size is checked first, because mid takes a
    // negative length as everything to the end.
    return body.size() < SimWire::kMinBodyBytes ? QByteArray() : body.mid(4, body.size() - 6);
}

// Gives -1 for silence, damage, a refusal and an empty reply alike. Each call is a telegram of its
// own and can use up a fault's skip or count.
int readStatus(SimBus &bus, quint8 address)
{
    const tSimAction action = exchange(bus, address, SimWire::kTypeRead, SimWire::kRegUploadStatus);
    const QByteArray payload = replyPayload(action);
    return replyType(action) == SimWire::kReplyRead && !payload.isEmpty() ? quint8(payload.at(0)) : -1;
}

} // namespace

// The tests climb in four steps: the codec alone, a SimBus called directly through exchange, a
// SimServer reached over real sockets or a pseudo-terminal, and the built program as a child
// process. The config parser is tested beside them. A test builds its own bus or server, so no
// modules or faults carry over.
class TestSim : public QObject
{
    Q_OBJECT

private slots:
    void framesMatchWorkedExamples_data();
    void framesMatchWorkedExamples();
    void decoderJoinsChunksSplitInsideAnEscape();
    void scanReadIsAnsweredOverEachTransport_data();
    void scanReadIsAnsweredOverEachTransport();
    void disconnectFaultClosesTheTcpConnection();
    void lateReplyHoldsBackTheModulesNextRequest_data();
    void lateReplyHoldsBackTheModulesNextRequest();
    void floodFaultTurnsTheLineIntoNoise_data();
    void floodFaultTurnsTheLineIntoNoise();
    void faultsBendReplies_data();
    void faultsBendReplies();
    void avrTransferIsReceivedByteExactAndRebootsIntoNewVersion();
    void picTransferNeedsAccessCodeAndBootloadMode();
    void transferFaultsShowInStatusRegister_data();
    void transferFaultsShowInStatusRegister();
    void configErrorsAreNamed_data();
    void configErrorsAreNamed();
    void commandLineSpecsParse();
    void programListsTransportsAnswersAndEndsWithStdin();
};

void TestSim::framesMatchWorkedExamples_data()
{
    QTest::addColumn<int>("destination");
    QTest::addColumn<int>("source");
    QTest::addColumn<int>("type");
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<QByteArray>("frame");
    // Read as start 0D, destination 01, source FA (250), type 04, register 61, checksum E2 64, end
    // 0A.
    QTest::newRow("scan-read-module-1") << 1 << 250 << 4 << QByteArray() << hex(kScanReadModule1);
    // 0D starts a frame, so as an address it is sent as 5E 4D: the escape byte, then 0x0D + 0x40.
    QTest::newRow("scan-read-escaped-address") << 0x0D << 251 << 4 << QByteArray() << hex("0D5E4DFB04619A660A");
    QTest::newRow("read-reply") << 250 << 1 << 8 << hex("3412") << hex(kScanReplyModule1);
}

void TestSim::framesMatchWorkedExamples()
{
    QFETCH(int, destination);
    QFETCH(int, source);
    QFETCH(int, type);
    QFETCH(QByteArray, payload);
    QFETCH(QByteArray, frame);
    // 0x31C3 is the well-known check value of CRC-16/XMODEM for these nine digits, so the checksum
    // is tested against something other than the simulator's own output.
    QCOMPARE(SimFrameCodec::crc("123456789"), quint16(0x31C3));
    QCOMPARE(SimFrameCodec::buildTelegram(quint8(destination), quint8(source), quint8(type), 0x61, payload).toHex(),
             frame.toHex());
    SimFrameCodec codec;
    const QList<tSimFrame> frames = codec.feed(frame);
    QCOMPARE(frames.size(), 1);
    QCOMPARE(int(frames.first().status), int(SimFrameOk));
    QCOMPARE(quint8(frames.first().body.at(0)), quint8(destination));
}

void TestSim::decoderJoinsChunksSplitInsideAnEscape()
{
    const QByteArray frame = hex("0D5E4DFB04619A660A");
    SimFrameCodec codec;
    // The first chunk ends on 5E, so the codec has to remember across calls that the next byte,
    // 4D, stands for 0D.
    QVERIFY(codec.feed(hex("FF00") + frame.left(2)).isEmpty()); // noise, start, escape byte
    const QList<tSimFrame> frames = codec.feed(frame.mid(2));
    QCOMPARE(frames.size(), 1);
    QCOMPARE(frames.first().body.toHex(), hex("0DFB04619A66").toHex());
    // The same codec goes on after a good frame. Two bytes between start and end are too few for a
    // frame, so they are reported as garbage and not dropped.
    QCOMPARE(int(codec.feed(hex("0D01FA0A")).first().status), int(SimFrameGarbage));
    QCOMPARE(int(codec.feed(hex("0D01FA0461E2650A")).first().status), int(SimFrameCrcError));
}

void TestSim::scanReadIsAnsweredOverEachTransport_data()
{
    QTest::addColumn<QString>("transport");
    QTest::addColumn<int>("moduleType");
    QTest::addColumn<int>("address");
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QByteArray>("reply");
    QTest::newRow("tcp-avr") << "tcp" << 0x1234 << 1 << hex(kScanReadModule1) << hex(kScanReplyModule1);
    QTest::newRow("udp-avr") << "udp" << 0x1234 << 1 << hex(kScanReadModule1) << hex(kScanReplyModule1);
    QTest::newRow("pty-avr") << "pty" << 0x1234 << 1 << hex(kScanReadModule1) << hex(kScanReplyModule1);
    // A PIC module answers its one-byte type and its address (0x0D, escaped).
    QTest::newRow("tcp-pic-escaped") << "tcp" << 0x23 << 0x0D << hex("0D5E4DFB04619A660A")
                                     << hex("0DFB5E4D0861235E4DD8E40A");
    QTest::newRow("no-module-no-reply") << "tcp" << 0x1234 << 2 << hex(kScanReadModule1) << QByteArray();
}

void TestSim::scanReadIsAnsweredOverEachTransport()
{
    QFETCH(QString, transport);
    QFETCH(int, moduleType);
    QFETCH(int, address);
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, reply);

    SimServer sim;
    tSimModuleConfig module;
    module.address = quint8(address);
    module.moduleType = quint16(moduleType);
    QVERIFY(sim.bus()->addModule(module));

    QByteArray received;
    if (transport == QLatin1String("tcp")) {
        QVERIFY2(sim.startTcp(), qPrintable(sim.errorString()));
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, sim.tcpPort());
        QVERIFY(socket.waitForConnected(kReplyWaitMs));
        socket.write(request);
        // Waiting for the received frame and not for an answer also works in the row where no
        // reply comes.
        QTRY_COMPARE_WITH_TIMEOUT(sim.bus()->framesReceived(), 1, kReplyWaitMs);
        // The macro evaluates its expression repeatedly with the event loop running in between;
        // adding to received joins a reply that arrives in pieces.
        if (!reply.isEmpty())
            QTRY_VERIFY_WITH_TIMEOUT((received += socket.readAll()).size() >= reply.size(), kReplyWaitMs);
    } else if (transport == QLatin1String("udp")) {
        QVERIFY2(sim.startUdp(), qPrintable(sim.errorString()));
        QUdpSocket socket;
        // Binding to port 0 lets the system pick the port the reply datagram returns to.
        QVERIFY(socket.bind(QHostAddress(QHostAddress::LocalHost), 0));
        socket.writeDatagram(request, QHostAddress::LocalHost, sim.udpPort());
        QTRY_VERIFY_WITH_TIMEOUT(socket.hasPendingDatagrams(), kReplyWaitMs);
        received = socket.receiveDatagram().data();
    } else {
        QVERIFY2(sim.startPty(), qPrintable(sim.errorString()));
        QSerialPort port(sim.ptyPath());
        QVERIFY2(port.open(QIODevice::ReadWrite), qPrintable(port.errorString()));
        port.write(request);
        QTRY_VERIFY_WITH_TIMEOUT((received += port.readAll()).size() >= reply.size(), kReplyWaitMs);
    }
    QCOMPARE(received.toHex(), reply.toHex());
    // Counted by the address asked, whether a module is there or not.
    const quint8 asked = quint8(SimFrameCodec().feed(request).first().body.at(SimWire::kBodyDestination));
    QCOMPARE(sim.bus()->telegramCount(asked, SimWire::kRegModuleType, SimWire::kTypeRead), 1);
}

void TestSim::disconnectFaultClosesTheTcpConnection()
{
    SimServer sim;
    tSimModuleConfig module = avrModule(1);
    QVERIFY(sim.bus()->addModule(module));
    tSimFault fault;
    fault.kind = SimFaultDisconnect;
    fault.skip = 1; // the second telegram
    QVERIFY(sim.bus()->addFault(1, fault));
    QVERIFY2(sim.startTcp(), qPrintable(sim.errorString()));
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, sim.tcpPort());
    QVERIFY(socket.waitForConnected(kReplyWaitMs));
    socket.write(hex(kScanReadModule1));
    QByteArray received;
    // 10 bytes are a whole scan reply, so the first telegram is answered normally before the fault
    // is due.
    QTRY_VERIFY_WITH_TIMEOUT((received += socket.readAll()).size() >= 10, kReplyWaitMs);
    socket.write(hex(kScanReadModule1));
    QTRY_COMPARE_WITH_TIMEOUT(socket.state(), QAbstractSocket::UnconnectedState, kReplyWaitMs);
    QCOMPARE(sim.bus()->faults(1).first().fired, 1);
    QCOMPARE(sim.bus()->telegramCount(1), 2);
}

// A late reply goes out `value` ms after the module's own reply delay, and
// the module answers one request at a time: a request that arrives while its
// reply is still on its way is handled right after that reply was sent. A
// request for another module is not held back.
void TestSim::lateReplyHoldsBackTheModulesNextRequest_data()
{
    QTest::addColumn<QString>("transport");
    QTest::addColumn<int>("lateCount");
    QTest::addColumn<int>("secondAddress");
    QTest::addColumn<QString>("replyOrder"); // destinations of the replies, in arrival order

    // The two requests come from source ids 250 and 251, and a reply goes to its request's source,
    // so the destinations tell which request was answered first.
    QTest::newRow("tcp-once") << "tcp" << 1 << 1 << "250 251";
    QTest::newRow("udp-once") << "udp" << 1 << 1 << "250 251";
    QTest::newRow("pty-once") << "pty" << 1 << 1 << "250 251";
    // Both replies are late here, so the second waits for the first and is then delayed itself;
    // the order stays the same.
    QTest::newRow("tcp-twice-in-a-row") << "tcp" << 2 << 1 << "250 251";
    // Module 2 is asked second but answers after its own 10 ms, well ahead of module 1 with 310
    // ms.
    QTest::newRow("tcp-other-module-not-held") << "tcp" << 1 << 2 << "251 250";
}

void TestSim::lateReplyHoldsBackTheModulesNextRequest()
{
    QFETCH(QString, transport);
    QFETCH(int, lateCount);
    QFETCH(int, secondAddress);
    QFETCH(QString, replyOrder);

    constexpr int kDelayMs = 10;
    constexpr int kLateMs = 300;
    SimServer sim;
    for (quint8 address : {quint8(1), quint8(2)}) {
        tSimModuleConfig module = avrModule(address);
        module.replyDelayMs = kDelayMs;
        QVERIFY(sim.bus()->addModule(module));
    }
    tSimFault late;
    late.kind = SimFaultLateReply;
    late.reg = SimWire::kRegModuleType;
    late.count = lateCount;
    late.value = kLateMs;
    QVERIFY(sim.bus()->addFault(1, late));

    // The first read, and at once the next one, as the PC sends it after
    // giving up on the first.
    const QByteArray first = SimFrameCodec::buildTelegram(1, 250, SimWire::kTypeRead, SimWire::kRegModuleType);
    const QByteArray second = SimFrameCodec::buildTelegram(quint8(secondAddress), 251, SimWire::kTypeRead,
                                                           SimWire::kRegModuleType);
    QByteArray received;
    QTcpSocket tcp;
    QUdpSocket udp;
    QScopedPointer<QSerialPort> serial;
    // Hides the transport from the wait below, which drains whatever has arrived on each look.
    std::function<void()> collect;
    if (transport == QLatin1String("tcp")) {
        QVERIFY2(sim.startTcp(), qPrintable(sim.errorString()));
        tcp.connectToHost(QHostAddress::LocalHost, sim.tcpPort());
        QVERIFY(tcp.waitForConnected(kReplyWaitMs));
        tcp.write(first);
        // The first telegram is pushed out and seen by the bus before the second is written, so
        // TCP cannot hand both over in one piece.
        tcp.flush();
        QTRY_COMPARE_WITH_TIMEOUT(sim.bus()->framesReceived(), 1, kReplyWaitMs);
        tcp.write(second);
        collect = [&] { received += tcp.readAll(); };
    } else if (transport == QLatin1String("udp")) {
        QVERIFY2(sim.startUdp(), qPrintable(sim.errorString()));
        QVERIFY(udp.bind(QHostAddress(QHostAddress::LocalHost), 0));
        udp.writeDatagram(first, QHostAddress::LocalHost, sim.udpPort());
        QTRY_COMPARE_WITH_TIMEOUT(sim.bus()->framesReceived(), 1, kReplyWaitMs);
        udp.writeDatagram(second, QHostAddress::LocalHost, sim.udpPort());
        collect = [&] {
            while (udp.hasPendingDatagrams())
                received += udp.receiveDatagram().data();
        };
    } else {
        QVERIFY2(sim.startPty(), qPrintable(sim.errorString()));
        serial.reset(new QSerialPort(sim.ptyPath()));
        QVERIFY2(serial->open(QIODevice::ReadWrite), qPrintable(serial->errorString()));
        serial->write(first);
        QTRY_COMPARE_WITH_TIMEOUT(sim.bus()->framesReceived(), 1, kReplyWaitMs);
        serial->write(second);
        collect = [&] { received += serial->readAll(); };
    }
    // Twice the sample reply of 10 bytes, so the wait is for at least 20.
    const int replyBytes = 2 * hex(kScanReplyModule1).size();
    // The comma runs collect before the size is looked at. The limit allows for two late replies
    // in a row: 3000 + 2 * 300 = 3600 ms.
    QTRY_VERIFY_WITH_TIMEOUT((collect(), received.size() >= replyBytes), kReplyWaitMs + 2 * kLateMs);

    QStringList order;
    for (const tSimFrame &frame : SimFrameCodec().feed(received))
        order << QString::number(quint8(frame.body.at(SimWire::kBodyDestination)));
    QCOMPARE(order.join(QLatin1Char(' ')), replyOrder);

    // When the second request was taken up, by the bus's own clock.
    const QList<tSimTelegram> log = sim.bus()->telegramLog();
    QCOMPARE(log.size(), 2);
    const qint64 handledAfterMs = log[1].atMs - log[0].atMs;
    // Held back, the second request is handled no sooner than 10 + 300 ms after the first; 1 ms is
    // taken off for clock rounding, leaving 309. For module 2 the gap has to stay below 310.
    if (secondAddress == 1)
        QVERIFY2(handledAfterMs >= kDelayMs + kLateMs - 1, qPrintable(QString::number(handledAfterMs)));
    else
        QVERIFY2(handledAfterMs < kDelayMs + kLateMs, qPrintable(QString::number(handledAfterMs)));
    // The fault belongs to module 1, so with two late replies it fires twice, and a second request
    // to module 2 leaves it at one.
    QCOMPARE(sim.bus()->faults(1).first().fired, secondAddress == 1 ? lateCount : 1);
}

void TestSim::floodFaultTurnsTheLineIntoNoise_data()
{
    QTest::addColumn<QString>("transport");
    QTest::newRow("tcp") << "tcp";
    QTest::newRow("udp") << "udp";
    QTest::newRow("pty") << "pty";
}

// The second telegram fires the fault: its line answers nothing from then
// on and brings random bytes, far more than any reply, for as long as they
// are read.
void TestSim::floodFaultTurnsTheLineIntoNoise()
{
    QFETCH(QString, transport);
    constexpr int kNoiseBytes = 1 << 20;
    SimServer sim;
    QVERIFY(sim.bus()->addModule(avrModule(1)));
    tSimFault flood;
    flood.kind = SimFaultFlood;
    // The first telegram passes the fault by and is answered, which shows that the line worked
    // before the flood.
    flood.skip = 1;
    QVERIFY(sim.bus()->addFault(1, flood));

    const QByteArray request = hex(kScanReadModule1);
    QByteArray received;
    QTcpSocket tcp;
    QUdpSocket udp;
    QScopedPointer<QSerialPort> serial;
    std::function<void()> send;
    std::function<void()> collect;
    if (transport == QLatin1String("tcp")) {
        QVERIFY2(sim.startTcp(), qPrintable(sim.errorString()));
        // Its buffer bounded, as the flood may come faster than it is read.
        tcp.setReadBufferSize(kNoiseBytes);
        tcp.connectToHost(QHostAddress::LocalHost, sim.tcpPort());
        QVERIFY(tcp.waitForConnected(kReplyWaitMs));
        send = [&] { tcp.write(request); };
        collect = [&] { received += tcp.readAll(); };
    } else if (transport == QLatin1String("udp")) {
        QVERIFY2(sim.startUdp(), qPrintable(sim.errorString()));
        QVERIFY(udp.bind(QHostAddress(QHostAddress::LocalHost), 0));
        send = [&] { udp.writeDatagram(request, QHostAddress::LocalHost, sim.udpPort()); };
        // A bounded number per look: the flood may come faster than this
        // loop takes it.
        collect = [&] {
            for (int i = 0; i < 1000 && udp.hasPendingDatagrams(); ++i)
                received += udp.receiveDatagram().data();
        };
    } else {
        QVERIFY2(sim.startPty(), qPrintable(sim.errorString()));
        serial.reset(new QSerialPort(sim.ptyPath()));
        serial->setReadBufferSize(kNoiseBytes);
        QVERIFY2(serial->open(QIODevice::ReadWrite), qPrintable(serial->errorString()));
        send = [&] { serial->write(request); };
        collect = [&] { received += serial->readAll(); };
    }

    send();
    const QByteArray reply = SimFrameCodec::buildTelegram(250, 1, SimWire::kReplyRead,
                                                          SimWire::kRegModuleType, hex("4100"));
    QTRY_VERIFY_WITH_TIMEOUT((collect(), received.size() >= reply.size()), kReplyWaitMs);
    QCOMPARE(received.toHex(), reply.toHex());
    // From here on received holds noise only, so the sizes below count flood bytes.
    received.clear();
    send();
    QTRY_VERIFY_WITH_TIMEOUT((collect(), received.size() >= kNoiseBytes), kReplyWaitMs);
    // Noise, not a stream of replies: no intact frame answers anything.
    for (const tSimFrame &frame : SimFrameCodec().feed(received.left(kNoiseBytes)))
        QVERIFY(frame.status != SimFrameOk || quint8(frame.body.at(0)) != 250);

    // A request now reaches no module.
    send();
    QTRY_VERIFY_WITH_TIMEOUT((collect(), received.size() >= 2 * kNoiseBytes), kReplyWaitMs);
    // Three requests were sent, but the count stays at 2.
    QCOMPARE(sim.bus()->telegramCount(1), 2);
    QCOMPARE(sim.bus()->faults(1).first().fired, 1);
    // The server may have sent more than was read, as bytes can wait in buffers or be lost with
    // UDP, but not less.
    QVERIFY(sim.bus()->floodBytes() >= received.size());
}

void TestSim::faultsBendReplies_data()
{
    QTest::addColumn<bool>("pic");
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("reg");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("skip");
    QTest::addColumn<QString>("replies"); // one word per read of `reg`

    // An AVR module refuses a register it lacks, while a PIC module does not answer at all; the
    // nack-unknown fault makes a PIC module refuse like an AVR one, here once.
    QTest::newRow("avr-nacks-missing-register") << false << int(SimFaultNone) << 0x84 << 0 << 0 << "nack nack";
    QTest::newRow("pic-silent-on-missing-register") << true << int(SimFaultNone) << 0x84 << 0 << 0 << "none";
    QTest::newRow("pic-nack-unknown") << true << int(SimFaultNackUnknown) << 0x84 << 1 << 0 << "nack none";
    // Count -1 sets no limit: both reads are refused.
    QTest::newRow("nack-chosen-register") << false << int(SimFaultNackRegister) << 0x64 << -1 << 0 << "nack nack";
    QTest::newRow("busy-twice") << false << int(SimFaultBusy) << 0xFF << 2 << 0 << "busy busy read";
    // One telegram is skipped, then the fault fires once, and the third read is answered again.
    QTest::newRow("drop-second-reply") << false << int(SimFaultDropReply) << 0x61 << 1 << 1 << "read none read";
    QTest::newRow("silent-once") << false << int(SimFaultSilent) << 0x61 << 1 << 0 << "none read";
    QTest::newRow("corrupt-crc") << false << int(SimFaultCorruptCrc) << 0x61 << 1 << 0 << "damaged read";
    // Module 5 answers as 6, and in the next row a request from 250 is answered to 251: both ids
    // are one too high.
    QTest::newRow("wrong-source-id") << false << int(SimFaultWrongSourceId) << 0x61 << 1 << 0 << "from-6 read";
    QTest::newRow("wrong-master-id") << false << int(SimFaultWrongMasterId) << 0x61 << 1 << 0 << "to-251 read";
    QTest::newRow("empty-reply") << false << int(SimFaultEmptyReply) << 0x61 << 1 << 0 << "empty read";
}

void TestSim::faultsBendReplies()
{
    QFETCH(bool, pic);
    QFETCH(int, kind);
    QFETCH(int, reg);
    QFETCH(int, count);
    QFETCH(int, skip);
    QFETCH(QString, replies);

    constexpr quint8 kAddress = 5;
    SimBus bus;
    QVERIFY(bus.addModule(pic ? picModule(kAddress) : avrModule(kAddress)));
    if (kind != SimFaultNone) {
        tSimFault fault;
        fault.kind = SimFaults(kind);
        fault.reg = reg;
        fault.count = count;
        fault.skip = skip;
        QVERIFY(bus.addFault(kAddress, fault));
    }
    QStringList seen;
    const QStringList expected = replies.split(QLatin1Char(' '));
    for (int i = 0; i < expected.size(); ++i) {
        const tSimAction action = exchange(bus, kAddress, SimWire::kTypeRead, quint8(reg));
        const QByteArray body = replyBody(action);
        // The order matters. No reply and a damaged one both leave the body empty, so the action's
        // kind decides first, and the bytes of the body are read only after the empty case is
        // ruled out. A wrong id is reported before the reply type is looked at.
        if (action.kind != tSimAction::Reply)
            seen << QStringLiteral("none");
        else if (body.isEmpty())
            seen << QStringLiteral("damaged");
        else if (quint8(body.at(SimWire::kBodySource)) != kAddress)
            seen << QStringLiteral("from-%1").arg(quint8(body.at(SimWire::kBodySource)));
        else if (quint8(body.at(SimWire::kBodyDestination)) != 250)
            seen << QStringLiteral("to-%1").arg(quint8(body.at(SimWire::kBodyDestination)));
        else if (replyType(action) == SimWire::kReplyRead && replyPayload(action).isEmpty())
            seen << QStringLiteral("empty");
        else
            seen << (replyType(action) == SimWire::kReplyRead   ? QStringLiteral("read")
                     : replyType(action) == SimWire::kReplyBusy ? QStringLiteral("busy")
                     : replyType(action) == SimWire::kReplyNack ? QStringLiteral("nack")
                                                                : QString::number(replyType(action)));
    }
    QCOMPARE(seen.join(QLatin1Char(' ')), replies);
    // A telegram counts even when its reply was dropped or damaged or the module kept silent.
    QCOMPARE(bus.telegramCount(kAddress, reg), expected.size());
}

void TestSim::avrTransferIsReceivedByteExactAndRebootsIntoNewVersion()
{
    constexpr quint8 kAddress = 5;
    SimBus bus;
    QVERIFY(bus.addModule(avrModule(kAddress)));
    const QList<QByteArray> image = avrImage();

    // The status reads 0 before the entry, 1 after it, 2 while records come in and 0 again after
    // the last.
    QCOMPARE(readStatus(bus, kAddress), 0);
    // The entry carries the module type low byte first: 42 00 is 0x0042 and does not fit this
    // 0x0041 module. The refusal leaves it ready for the right entry that follows.
    QCOMPARE(replyType(exchange(bus, kAddress, SimWire::kTypeWrite, SimWire::kRegUploadEntry, hex("4200"))),
             int(SimWire::kReplyNack)); // another module type's image
    QCOMPARE(replyType(exchange(bus, kAddress, SimWire::kTypeWrite, SimWire::kRegUploadEntry, hex("4100"))),
             int(SimWire::kReplyWriteAck));
    // 04 00 is 4, the number of records in avrImage.
    QCOMPARE(replyType(exchange(bus, kAddress, SimWire::kTypeWrite, SimWire::kRegRecordCount, hex("0400"))),
             int(SimWire::kReplyWriteAck));
    QCOMPARE(readStatus(bus, kAddress), 1);
    for (int i = 0; i < image.size(); ++i) {
        QCOMPARE(replyType(exchange(bus, kAddress, SimWire::kTypeWrite, SimWire::kRegUploadRecord, image.at(i))),
                 int(SimWire::kReplyWriteAck));
        // With four records, i + 1 is 4 only after the end-of-file record, so three reads give 2
        // and the last gives 0.
        QCOMPARE(readStatus(bus, kAddress), i + 1 < image.size() ? 2 : 0);
    }
    QCOMPARE(bus.records(kAddress), image);
    QCOMPARE(bus.recordLines(kAddress).first(), QStringLiteral(":020000020000FC"));
    QCOMPARE(bus.completedTransfers(kAddress), 1);
    QCOMPARE(bus.recordCount(kAddress), 4);

    // Rebooting: silent, then back with the version the image carries.
    QCOMPARE(int(exchange(bus, kAddress, SimWire::kTypeRead, SimWire::kRegModuleType).kind), int(tSimAction::None));
    // Each try sends a new read, which stays unanswered until the 300 ms reboot delay is over.
    QTRY_VERIFY_WITH_TIMEOUT(exchange(bus, kAddress, SimWire::kTypeRead, SimWire::kRegModuleType).kind
                                 == tSimAction::Reply,
                             kRebootWaitMs);
    const QByteArray version = replyPayload(exchange(bus, kAddress, SimWire::kTypeRead, SimWire::kRegFirmwareVer));
    // The version text follows two bytes, low byte first: D0 00 is 208, the digits of 2.08. The
    // zero byte stored in the image is not part of the reply.
    QCOMPARE(version.toHex(), (hex("D000") + "2.08-B3").toHex());
    QCOMPARE(bus.bootVersion(kAddress), QStringLiteral("1.05"));
}

void TestSim::picTransferNeedsAccessCodeAndBootloadMode()
{
    constexpr quint8 kAddress = 7;
    tSimModuleConfig module = picModule(kAddress);
    module.accessCode = QStringLiteral("KESTAPIC");
    // The image below carries no version text, so the version shown after the upload is set here.
    module.appVersionAfterUpload = QStringLiteral("1.0B");
    SimBus bus;
    QVERIFY(bus.addModule(module));
    const QList<QByteArray> image = {hexRecord(0x0000, 0x00, hex("0102")), hexRecord(0x0000, 0x01, {})};

    // PIC versions are two bytes: application low, high; bootloader minor, major.
    QCOMPARE(replyPayload(exchange(bus, kAddress, SimWire::kTypeRead, SimWire::kRegFirmwareVer)).toHex(),
             QByteArray("0a01"));
    QCOMPARE(replyPayload(exchange(bus, kAddress, SimWire::kTypeRead, SimWire::kRegBootloadVer)).toHex(),
             QByteArray("0501"));

    // Without the right code the bootload-mode write does nothing.
    exchange(bus, kAddress, SimWire::kTypeWrite, SimWire::kRegAccess, "WRONGPIC");
    exchange(bus, kAddress, SimWire::kTypeWrite, SimWire::kRegSpeedCap, hex("00BB"));
    QCOMPARE(readStatus(bus, kAddress), 0);

    // The code has to come before the mode write, which takes the place of the AVR module's upload
    // entry. The replies to both are not checked; the status read after them shows the result.
    exchange(bus, kAddress, SimWire::kTypeWrite, SimWire::kRegAccess, "KESTAPIC");
    exchange(bus, kAddress, SimWire::kTypeWrite, SimWire::kRegSpeedCap, hex("00BB"));
    QCOMPARE(readStatus(bus, kAddress), 1);
    for (int i = 0; i < image.size(); ++i) {
        QCOMPARE(replyType(exchange(bus, kAddress, SimWire::kTypeWrite, SimWire::kRegUploadRecord, image.at(i))),
                 int(SimWire::kReplyWriteAck));
        QCOMPARE(readStatus(bus, kAddress), i + 1 < image.size() ? 2 : 0);
    }
    QCOMPARE(bus.records(kAddress), image);
    // The attempt with the wrong code is not counted as an entry.
    QCOMPARE(bus.entryAttempts(kAddress), 1);
    QTRY_VERIFY_WITH_TIMEOUT(exchange(bus, kAddress, SimWire::kTypeRead, SimWire::kRegModuleType).kind
                                 == tSimAction::Reply,
                             kRebootWaitMs);
    QCOMPARE(replyPayload(exchange(bus, kAddress, SimWire::kTypeRead, SimWire::kRegFirmwareVer)).toHex(),
             QByteArray("0b01"));

    // A failed transfer ends with the code in lower case: the attempt is
    // given up and, with records written, the application is missing.
    exchange(bus, kAddress, SimWire::kTypeWrite, SimWire::kRegAccess, "KESTAPIC");
    exchange(bus, kAddress, SimWire::kTypeWrite, SimWire::kRegSpeedCap, hex("00BB"));
    // Only the first of two records is sent, so the transfer is still open when the lower-case
    // code arrives.
    exchange(bus, kAddress, SimWire::kTypeWrite, SimWire::kRegUploadRecord, image.first());
    exchange(bus, kAddress, SimWire::kTypeWrite, SimWire::kRegAccess, "kestapic");
    QCOMPARE(bus.lowerCaseAccessCodes(kAddress), 1);
    QCOMPARE(readStatus(bus, kAddress), 5);
}

void TestSim::transferFaultsShowInStatusRegister_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("value");
    QTest::addColumn<int>("skip");
    QTest::addColumn<QString>("statuses"); // after the entry, then after each of the three records
    QTest::addColumn<int>("completed");

    // The row to compare the others with: 1 after the entry, 2 after two records and 0 after the
    // end-of-file record, which completes the transfer.
    QTest::newRow("no-fault") << int(SimFaultNone) << 0 << 0 << "1 2 2 0" << 1;
    QTest::newRow("entry-not-taken") << int(SimFaultEntryNotTaken) << 0 << 0 << "0 0 0 0" << 0;
    // Value 1 is the number of records taken before the restart; status 5 then stays, and later
    // records do not complete the transfer.
    QTest::newRow("bootloader-restart-after-1") << int(SimFaultBootloaderRestart) << 1 << 0 << "1 5 5 5" << 0;
    // Here the value is the status itself: after the last record 2 remains in place of 0.
    QTest::newRow("status-2-after-last") << int(SimFaultStatusAfterLast) << 2 << 0 << "1 2 2 2" << 0;
    QTest::newRow("fail-first-time") << int(SimFaultFailFirstTime) << 0 << 0 << "1 4 4 4" << 0;
    // The one skipped is an upload attempt, and this test makes only one, so the fault does not
    // fire.
    QTest::newRow("fail-first-time-skips-one") << int(SimFaultFailFirstTime) << 0 << 1 << "1 2 2 0" << 1;
    // Here skip counts status reads: the one after the entry passes with 1, the next shows the
    // value 3, and the third is normal again.
    QTest::newRow("busy-status-once") << int(SimFaultUploadStatus) << 3 << 1 << "1 3 2 0" << 1;
    // Value 2 lets two records through with their status reads; the module falls silent with the
    // third.
    QTest::newRow("silent-after-2-records") << int(SimFaultSilentMidTransfer) << 2 << 0 << "1 2 2 none" << 0;
}

void TestSim::transferFaultsShowInStatusRegister()
{
    QFETCH(int, kind);
    QFETCH(int, value);
    QFETCH(int, skip);
    QFETCH(QString, statuses);
    QFETCH(int, completed);

    constexpr quint8 kAddress = 9;
    tSimModuleConfig module = avrModule(kAddress);
    module.rebootDelayMs = 0;
    SimBus bus;
    QVERIFY(bus.addModule(module));
    if (kind != SimFaultNone) {
        tSimFault fault;
        fault.kind = SimFaults(kind);
        fault.value = value;
        fault.skip = skip;
        QVERIFY(bus.addFault(kAddress, fault));
    }
    QStringList seen;
    // The record count register is not written in this test, so in the no-fault row the
    // end-of-file record alone completes the transfer.
    exchange(bus, kAddress, SimWire::kTypeWrite, SimWire::kRegUploadEntry, hex("4100"));
    // Leaving out the first segment record keeps four statuses per row: one after the entry and
    // one after each record.
    const QList<QByteArray> image = avrImage().mid(1); // three records, the last one end of file
    seen << QString::number(readStatus(bus, kAddress));
    for (const QByteArray &record : image) {
        exchange(bus, kAddress, SimWire::kTypeWrite, SimWire::kRegUploadRecord, record);
        const int status = readStatus(bus, kAddress);
        seen << (status < 0 ? QStringLiteral("none") : QString::number(status));
    }
    QCOMPARE(seen.join(QLatin1Char(' ')), statuses);
    QCOMPARE(bus.completedTransfers(kAddress), completed);
}

void TestSim::configErrorsAreNamed_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("error");
    QTest::newRow("unknown-module-key") << QByteArray(R"({"modules":[{"address":1,"colour":"red"}]})")
                                        << "module: unknown key \"colour\"";
    QTest::newRow("address-out-of-range") << QByteArray(R"({"modules":[{"address":256}]})")
                                          << "module: \"address\" must lie in 0..255";
    // The list of names is built from simFaultNames, so a new fault kind does not break this row.
    QTest::newRow("unknown-fault-kind") << QByteArray(R"({"faults":[{"address":1,"kind":"gremlins"}]})")
                                        << "fault: \"kind\" must be one of " + simFaultNames().join(", ");
    // The rest of this message is the JSON parser's own text; offset 1 is just past the single
    // brace.
    QTest::newRow("not-json") << QByteArray("{") << "configuration: unterminated object at offset 1";
}

void TestSim::configErrorsAreNamed()
{
    QFETCH(QByteArray, json);
    QFETCH(QString, error);
    tSimConfig config;
    QString reason;
    QVERIFY(!SimConfig::parseJson(json, &config, &reason));
    QCOMPARE(reason, error);
}

void TestSim::commandLineSpecsParse()
{
    QString reason;
    tSimModuleConfig module;
    // Fields are separated by commas, numbers may be hexadecimal, and a plus sign joins the
    // entries of a list.
    QVERIFY2(SimConfig::parseModuleSpec("address=0x10,type=0x23,appVersion=1.0A,lacks=0x6B+0x62", &module, &reason),
             qPrintable(reason));
    QCOMPARE(int(module.address), 16);
    QVERIFY(module.isPic());
    QCOMPARE(module.lacks, (QList<quint8>{0x6B, 0x62}));
    tSimFaultEntry fault;
    QVERIFY2(SimConfig::parseFaultSpec("address=16,kind=drop-reply,register=0xFE,skip=2", &fault, &reason),
             qPrintable(reason));
    QCOMPARE(int(fault.fault.kind), int(SimFaultDropReply));
    QCOMPARE(fault.fault.reg, 0xFE);
    QCOMPARE(fault.fault.skip, 2);
}

void TestSim::programListsTransportsAnswersAndEndsWithStdin()
{
    QProcess program;
    // Port 0 lets the system choose free ports, which the LISTEN lines then report. The 60000 ms
    // idle limit lies far above the waits of this test, so the exit at the end comes from the
    // closed stdin.
    program.start(QStringLiteral(KESTA_SIM_PROGRAM),
                  {QStringLiteral("--module"), QStringLiteral("address=1,type=0x1234"), QStringLiteral("--tcp"),
                   QStringLiteral("0"), QStringLiteral("--udp"), QStringLiteral("0"), QStringLiteral("--pty"),
                   QStringLiteral("--idle-exit-ms"), QStringLiteral("60000")});
    QVERIFY2(program.waitForStarted(kProgramStartMs), qPrintable(program.errorString()));
    QStringList lines;
    // Output can come in several pieces, so lines are collected over the tries until READY is
    // among them.
    QTRY_VERIFY_WITH_TIMEOUT((lines << QString::fromLatin1(program.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts)).contains("READY"),
                             kProgramStartMs);
    // Three LISTEN lines, in the order tcp, udp, pty, then READY.
    QCOMPARE(lines.size(), 4);
    QVERIFY(lines.at(0).startsWith("LISTEN tcp 127.0.0.1:"));
    QVERIFY(lines.at(1).startsWith("LISTEN udp 127.0.0.1:"));
    QVERIFY(lines.at(2).startsWith("LISTEN pty /dev/"));
    // Section -1 is the text after the last colon: a line ending in ":40000" gives 40000.
    const quint16 port = quint16(lines.at(0).section(':', -1).toUInt());

    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    QVERIFY(socket.waitForConnected(kReplyWaitMs));
    socket.write(hex(kScanReadModule1));
    QByteArray received;
    QTRY_VERIFY_WITH_TIMEOUT((received += socket.readAll()).size() >= 10, kReplyWaitMs);
    QCOMPARE(received.toHex(), hex(kScanReplyModule1).toHex());

    program.write("stats\n");
    QByteArray statsLine;
    QTRY_VERIFY_WITH_TIMEOUT((statsLine += program.readAllStandardOutput()).endsWith('\n'), kReplyWaitMs);
    QVERIFY(statsLine.startsWith("STATS "));
    // Drops the six characters of "STATS ", leaving a JSON object.
    const QJsonObject stats = QJsonDocument::fromJson(statsLine.mid(6)).object();
    QCOMPARE(stats.value("frames").toInt(), 1);

    // Closing stdin is the request to end; the program must then finish by itself with code 0.
    program.closeWriteChannel();
    QVERIFY(program.waitForFinished(kProgramStartMs));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
    const QStringList tail = QString::fromLatin1(program.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    QCOMPARE(tail.last(), QStringLiteral("EXIT stdin closed"));
}

FLASH_TEST_MAIN(TestSim)
#include "tst_sim.moc"
