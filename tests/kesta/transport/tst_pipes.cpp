// ctest-label: bus
// Serial and network pipes against real peers: a pseudo-terminal, a TCP
// server and a UDP socket, all on this machine (127.0.0.1 only).
#include "flashtest.h"
#include "ksnetworkpipe.h"
#include "ksserialpipe.h"
#include "ptypair.h"

#include <QElapsedTimer>
#include <memory>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUdpSocket>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr int kWaitMs = 3000;        // longest wait for something that must happen
constexpr int kReplyTimeoutMs = 200; // the ports' reply time-out
const QString kLoopback = QStringLiteral("127.0.0.1");
const QString kPipeName = QStringLiteral("Lab");

// A stream whose every byte follows from the one before it, so that any
// piece of it shows whether bytes were lost or reordered inside it.
QByteArray countingBytes(int size, int first = 0)
{
    QByteArray bytes(size, '\0');
    for (int i = 0; i < size; ++i)
        bytes[i] = char((first + i) % 251);
    return bytes;
}

bool isCounting(const QByteArray &bytes)
{
    for (int i = 1; i < bytes.size(); ++i) {
        if (quint8(bytes.at(i)) != (quint8(bytes.at(i - 1)) + 1) % 251)
            return false;
    }
    return true;
}

// A UDP port that nothing is bound to right now.
quint16 freeUdpPort()
{
    QUdpSocket probe;
    probe.bind(QHostAddress(kLoopback), 0);
    return probe.localPort();
}

// A TCP port that nothing listens on right now.
quint16 freeTcpPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress(kLoopback), 0);
    return probe.serverPort();
}

// A listener on 127.0.0.1 whose accept queue holds one connection and that
// never accepts: once one client waits in it, further connection attempts
// stay unanswered.
class SilentListener
{
public:
    SilentListener()
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (m_fd < 0 || ::bind(m_fd, reinterpret_cast<sockaddr *>(&address), length) != 0
            || ::listen(m_fd, 0) != 0
            || ::getsockname(m_fd, reinterpret_cast<sockaddr *>(&address), &length) != 0)
            return;
        m_port = ntohs(address.sin_port);
        m_filler.connectToHost(QHostAddress(kLoopback), m_port);
        m_filler.waitForConnected(kWaitMs);
    }
    ~SilentListener()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool isFull() const { return m_filler.state() == QAbstractSocket::ConnectedState; }
    quint16 port() const { return m_port; }

private:
    int m_fd = -1;
    quint16 m_port = 0;
    QTcpSocket m_filler;
};

} // namespace

class TestPipes : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    // Serial pipe on a pseudo-terminal.
    void serialOpensByNameOrPathWithoutModemLines_data();
    void serialOpensByNameOrPathWithoutModemLines();
    void serialWritesAndReads();
    void serialReopensWhenOpenedTwice();
    void serialSpeedChangeReopensAtBaudRate_data();
    void serialSpeedChangeReopensAtBaudRate();
    void serialSameSpeedLeavesPortAlone();
    void serialOpenFailureTextsWithoutFatalError_data();
    void serialOpenFailureTextsWithoutFatalError();
    void serialHangUpIsFatal();
    void serialClosedPipeIsSilent();
    void serialFatalErrorTable_data();
    void serialFatalErrorTable();
    void serialBufferHoldsOneReadAndDiscardKeepsTheLineReadable();

    // Network pipe.
    void tcpExchangesWithServer();
    void tcpRemoteCloseIsFatal();
    void tcpRefusedConnectionFailsOpenThenRecovers();
    void tcpConnectionNotEstablishedInTimeFailsOpen();
    void udpBindsLocalPortAndExchanges();
    void udpUnreachablePeerIsFatal();
    void udpBindFailureFailsOpen_data();
    void udpBindFailureFailsOpen();
    void networkBurstIsReadAndDroppedInBoundedChunks_data();
    void networkBurstIsReadAndDroppedInBoundedChunks();
    void networkFatalErrorTable_data();
    void networkFatalErrorTable();
    void socketErrorTextsNameTheAddress_data();
    void socketErrorTextsNameTheAddress();
    void localAddressListHasLoopback();
};

void TestPipes::initTestCase()
{
    qRegisterMetaType<QSerialPort::SerialPortError>("QSerialPort::SerialPortError");
    qRegisterMetaType<QAbstractSocket::SocketError>("QAbstractSocket::SocketError");
}

// ---- Serial -----------------------------------------------------------------

void TestPipes::serialOpensByNameOrPathWithoutModemLines_data()
{
    QTest::addColumn<bool>("fullPath");
    QTest::newRow("full-path") << true;
    QTest::newRow("name-below-dev") << false;
}

void TestPipes::serialOpensByNameOrPathWithoutModemLines()
{
    QFETCH(bool, fullPath);
    PtyPair pty;
    QVERIFY(pty.isValid());
    const QString name = fullPath ? pty.slavePath() : pty.slaveName();
    KSSerialPipe pipe(name, kReplyTimeoutMs);
    QSignalSpy fatal(&pipe, &KSPipe::sigFatalError);

    // The pseudo-terminal refuses DTR and RTS; the pipe opens all the same.
    QVERIFY2(pipe.open(), qPrintable(pipe.lastError()));
    QVERIFY(pipe.isOpen());
    QCOMPARE(pipe.lastError(), QString());
    QCOMPARE(pipe.pipeName(), name);
    QCOMPARE(pipe.speedCap(), qint8(0));
    QCOMPARE(pipe.timeout(), kReplyTimeoutMs);

    termios settings {};
    QVERIFY(pty.lineSettings(&settings));
    QCOMPARE(pty.outputBaudRate(), 115200);
    QCOMPARE(settings.c_cflag & CSIZE, tcflag_t(CS8));
    QCOMPARE(settings.c_cflag & PARENB, tcflag_t(0));
    QCOMPARE(settings.c_cflag & CSTOPB, tcflag_t(0));
    QCOMPARE(settings.c_cflag & CRTSCTS, tcflag_t(0));
    QCOMPARE(settings.c_iflag & (IXON | IXOFF), tcflag_t(0));

    pipe.close();
    QVERIFY(!pipe.isOpen());
    QCOMPARE(fatal.count(), 0);
}

void TestPipes::serialWritesAndReads()
{
    PtyPair pty;
    QVERIFY(pty.isValid());
    KSSerialPipe pipe(pty.slavePath(), kReplyTimeoutMs);
    QSignalSpy ready(&pipe, &KSPipe::sigRxBytesReady);
    QSignalSpy written(&pipe, &KSPipe::sigTxBytesSend);
    QVERIFY(pipe.open());

    const QByteArray frame = QByteArray::fromHex("0D01FA0461E2640A");
    pipe.slotSendTxBytes(frame.constData(), frame.size());
    QByteArray atDevice;
    QTRY_COMPARE_WITH_TIMEOUT((atDevice += pty.readAvailable()), frame, kWaitMs);
    // The line can carry the bytes before the pipe's event loop hears that
    // they were written.
    QTRY_VERIFY_WITH_TIMEOUT(!written.isEmpty(), kWaitMs);
    QCOMPARE(written.first().first().toLongLong(), qlonglong(frame.size()));

    QVERIFY(pty.write(QByteArray::fromHex("0DFA01086134126F550A")));
    QTRY_VERIFY_WITH_TIMEOUT(pipe.bytesAvailable() >= 10, kWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(!ready.isEmpty(), kWaitMs);
    QCOMPARE(pipe.readAll(), QByteArray::fromHex("0DFA01086134126F550A"));
    QCOMPARE(pipe.bytesAvailable(), qint64(0));

    // Input still waiting in the pipe is dropped on request.
    QVERIFY(pty.write("stale"));
    QTRY_COMPARE_WITH_TIMEOUT(pipe.bytesAvailable(), qint64(5), kWaitMs);
    pipe.slotDiscardRxBytes();
    QCOMPARE(pipe.bytesAvailable(), qint64(0));
    QCOMPARE(pipe.readAll(), QByteArray());
}

void TestPipes::serialReopensWhenOpenedTwice()
{
    PtyPair pty;
    QVERIFY(pty.isValid());
    KSSerialPipe pipe(pty.slavePath(), kReplyTimeoutMs);
    QVERIFY(pipe.open());
    // A second open closes the line first instead of failing on it.
    QVERIFY2(pipe.open(), qPrintable(pipe.lastError()));
    QVERIFY(pipe.isOpen());
    QVERIFY(pty.write("x"));
    QByteArray atPipe;
    QTRY_COMPARE_WITH_TIMEOUT((atPipe += pipe.readAll()), QByteArray("x"), kWaitMs);
}

void TestPipes::serialSpeedChangeReopensAtBaudRate_data()
{
    QTest::addColumn<int>("speedCap");
    QTest::addColumn<int>("baudRate");
    QTest::addColumn<int>("storedCap");
    QTest::newRow("cap-1") << 1 << 230400 << 1;
    QTest::newRow("cap-2") << 2 << 460800 << 2;
    QTest::newRow("cap-3") << 3 << 921600 << 3;
    QTest::newRow("cap-5-is-default") << 5 << 115200 << 0;
    QTest::newRow("cap-minus-1-is-default") << -1 << 115200 << 0;
}

void TestPipes::serialSpeedChangeReopensAtBaudRate()
{
    QFETCH(int, speedCap);
    QFETCH(int, baudRate);
    QFETCH(int, storedCap);
    PtyPair pty;
    QVERIFY(pty.isValid());
    KSSerialPipe pipe(pty.slavePath(), kReplyTimeoutMs);
    QSignalSpy fatal(&pipe, &KSPipe::sigFatalError);
    QVERIFY(pipe.open());
    QCOMPARE(pty.outputBaudRate(), 115200);

    pipe.slotChangeSpeed(qint8(speedCap));
    QVERIFY2(pipe.isOpen(), qPrintable(pipe.lastError()));
    QCOMPARE(pty.outputBaudRate(), baudRate);
    QCOMPARE(pipe.speedCap(), qint8(storedCap));

    // The reopened line carries data.
    pipe.slotSendTxBytes("ok", 2);
    QByteArray atDevice;
    QTRY_COMPARE_WITH_TIMEOUT((atDevice += pty.readAvailable()), QByteArray("ok"), kWaitMs);
    QCOMPARE(fatal.count(), 0);
}

void TestPipes::serialSameSpeedLeavesPortAlone()
{
    PtyPair pty;
    QVERIFY(pty.isValid());
    KSSerialPipe pipe(pty.slavePath(), kReplyTimeoutMs);
    QVERIFY(pipe.open());
    pipe.slotChangeSpeed(2);
    QCOMPARE(pipe.speedCap(), qint8(2));

    // Unread input survives a change to the speed in use; a reopen would
    // drop it.
    QVERIFY(pty.write("abc"));
    QTRY_COMPARE_WITH_TIMEOUT(pipe.bytesAvailable(), qint64(3), kWaitMs);
    pipe.slotChangeSpeed(2);
    QCOMPARE(pipe.bytesAvailable(), qint64(3));
    pipe.slotChangeSpeed(0);
    QCOMPARE(pipe.speedCap(), qint8(0));
    QCOMPARE(pipe.bytesAvailable(), qint64(0));
    QCOMPARE(pty.outputBaudRate(), 115200);
}

void TestPipes::serialOpenFailureTextsWithoutFatalError_data()
{
    QTest::addColumn<bool>("heldByOther");
    QTest::addColumn<QString>("text");
    QTest::newRow("held-by-another-holder")
        << true
        << "An error occurred while attempting to open an already opened device by another process "
           "or a user not having enough permission and credentials to open.";
    QTest::newRow("no-such-device")
        << false << "An error occurred while attempting to open a non-existing device.";
}

void TestPipes::serialOpenFailureTextsWithoutFatalError()
{
    QFETCH(bool, heldByOther);
    QFETCH(QString, text);
    PtyPair pty;
    QVERIFY(pty.isValid());
    KSSerialPipe holder(pty.slavePath(), kReplyTimeoutMs);
    if (heldByOther)
        QVERIFY(holder.open());

    // Opening takes a lock file named after the device in a folder every
    // process shares: the missing device's name is this process's own, so
    // that another test program's attempt cannot hold its lock just then.
    const QString missing =
        QStringLiteral("ttyKestaMissing%1").arg(QCoreApplication::applicationPid());
    const QString name = heldByOther ? pty.slavePath() : missing;
    KSSerialPipe pipe(name, kReplyTimeoutMs);
    QSignalSpy fatal(&pipe, &KSPipe::sigFatalError);
    QVERIFY(!pipe.open());
    QVERIFY(!pipe.isOpen());
    QCOMPARE(pipe.lastError(), text);
    // The failed open is reported by its result only, not as an I/O error.
    QCoreApplication::processEvents();
    QCOMPARE(fatal.count(), 0);
}

void TestPipes::serialHangUpIsFatal()
{
    PtyPair pty;
    QVERIFY(pty.isValid());
    KSSerialPipe pipe(pty.slavePath(), kReplyTimeoutMs);
    QSignalSpy fatal(&pipe, &KSPipe::sigFatalError);
    QVERIFY(pipe.open());

    // The line keeps failing every read until it is closed; the pipe
    // reports that once.
    pty.closeMaster();
    QTRY_COMPARE_WITH_TIMEOUT(fatal.count(), 1, kWaitMs);
    QCOMPARE(fatal.first().first().toString(),
             QString("An I/O error 8 occurred on pipe %1").arg(pty.slavePath()));
    for (int i = 0; i < 100; ++i)
        QCoreApplication::processEvents();
    QCOMPARE(fatal.count(), 1);
    // Closing is the controller's reaction, not the pipe's.
    QVERIFY(pipe.isOpen());
    pipe.close();
    QVERIFY(!pipe.isOpen());
}

void TestPipes::serialClosedPipeIsSilent()
{
    PtyPair pty;
    QVERIFY(pty.isValid());
    KSSerialPipe pipe(pty.slavePath(), kReplyTimeoutMs);
    QSignalSpy written(&pipe, &KSPipe::sigTxBytesSend);
    pipe.slotSendTxBytes("never", 5);
    pipe.slotDiscardRxBytes();
    pipe.slotDiscardTxBytes();
    QCOMPARE(pipe.readAll(), QByteArray());
    QCOMPARE(pipe.bytesAvailable(), qint64(0));

    QVERIFY(pipe.open());
    pipe.close();
    QVERIFY(pty.write("late"));
    pipe.slotSendTxBytes("never", 5);
    QCoreApplication::processEvents();
    QCOMPARE(pipe.readAll(), QByteArray());
    QCOMPARE(pipe.bytesAvailable(), qint64(0));
    QCOMPARE(written.count(), 0);
    QCOMPARE(pty.readAvailable(), QByteArray());
}

void TestPipes::serialFatalErrorTable_data()
{
    QTest::addColumn<int>("error");
    QTest::addColumn<bool>("fatal");
    QTest::newRow("no-error") << int(QSerialPort::NoError) << false;
    QTest::newRow("unsupported-operation") << int(QSerialPort::UnsupportedOperationError) << false;
    QTest::newRow("read") << int(QSerialPort::ReadError) << true;
    QTest::newRow("write") << int(QSerialPort::WriteError) << true;
    QTest::newRow("resource") << int(QSerialPort::ResourceError) << true;
    QTest::newRow("time-out") << int(QSerialPort::TimeoutError) << true;
    QTest::newRow("unknown") << int(QSerialPort::UnknownError) << true;
}

void TestPipes::serialFatalErrorTable()
{
    QFETCH(int, error);
    QFETCH(bool, fatal);
    PtyPair pty;
    QVERIFY(pty.isValid());
    KSSerialPipe pipe(pty.slavePath(), kReplyTimeoutMs);
    QSignalSpy spy(&pipe, &KSPipe::sigFatalError);
    const auto raise = [&pipe, error] {
        QVERIFY(QMetaObject::invokeMethod(&pipe, "slotError", Qt::DirectConnection,
                                          Q_ARG(QSerialPort::SerialPortError,
                                                QSerialPort::SerialPortError(error))));
    };
    raise(); // closed: nothing to close, nothing reported
    QCOMPARE(spy.count(), 0);
    QVERIFY(pipe.open());
    raise();
    QCOMPARE(spy.count(), fatal ? 1 : 0);
    if (fatal)
        QCOMPARE(spy.first().first().toString(),
                 QString("An I/O error %1 occurred on pipe %2").arg(error).arg(pty.slavePath()));
}

// A line that sends faster than it is read: the port's buffer takes one
// read's worth and then stops reading the line; a read hands that over, and
// dropping it gets the line read again.
void TestPipes::serialBufferHoldsOneReadAndDiscardKeepsTheLineReadable()
{
    PtyPair pty;
    QVERIFY(pty.isValid());
    KSSerialPipe pipe(pty.slavePath(), kReplyTimeoutMs);
    QVERIFY(pipe.open());
    qint64 sent = 0;
    const auto offer = [&]() { sent += pty.writeSome(countingBytes(4096, int(sent % 251))); };
    const auto fill = [&]() {
        offer();
        return pipe.bytesAvailable() >= KSPipe::kMaxReadBytes;
    };
    QTRY_VERIFY_WITH_TIMEOUT(fill(), kWaitMs);
    // The line keeps offering more; the buffer takes none of it.
    for (int i = 0; i < 50; ++i) {
        offer();
        QCoreApplication::processEvents();
    }
    QCOMPARE(pipe.bytesAvailable(), qint64(KSPipe::kMaxReadBytes));

    pipe.slotDiscardRxBytes();
    QCOMPARE(pipe.bytesAvailable(), qint64(0));
    // Read as the telegram service reads, when the pipe says bytes came;
    // whatever the line still held before the marker comes first.
    QByteArray atPipe;
    QMetaObject::Connection reader = connect(&pipe, &KSPipe::sigRxBytesReady, &pipe,
                                             [&]() { atPipe += pipe.readAll(); });
    QVERIFY(pty.write("marker"));
    QTRY_VERIFY_WITH_TIMEOUT(atPipe.endsWith("marker"), kWaitMs);
    disconnect(reader);

    QTRY_VERIFY_WITH_TIMEOUT(fill(), kWaitMs);
    const QByteArray chunk = pipe.readAll();
    QCOMPARE(chunk.size(), KSPipe::kMaxReadBytes);
    QVERIFY(isCounting(chunk));
}

// ---- Network ----------------------------------------------------------------

void TestPipes::tcpExchangesWithServer()
{
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress(kLoopback), 0));
    KSNetworkPipe pipe(kPipeName, kLoopback, 0, kLoopback, server.serverPort(), 0, kReplyTimeoutMs);
    QSignalSpy ready(&pipe, &KSPipe::sigRxBytesReady);
    QVERIFY2(pipe.open(), qPrintable(pipe.lastError()));
    QCOMPARE(pipe.lastError(), QString());
    QCOMPARE(pipe.speedCap(), qint8(0));
    QTRY_VERIFY_WITH_TIMEOUT(server.hasPendingConnections(), kWaitMs);
    QTcpSocket *peer = server.nextPendingConnection();

    const QByteArray frame = QByteArray::fromHex("0D01FA0461E2640A");
    pipe.slotSendTxBytes(frame.constData(), frame.size());
    // Nothing is dropped: the wait returns once the bytes are written.
    pipe.slotDiscardTxBytes();
    QByteArray atPeer;
    QTRY_COMPARE_WITH_TIMEOUT((atPeer += peer->readAll()), frame, kWaitMs);

    // With nothing pending the wait returns at once.
    QElapsedTimer clock;
    clock.start();
    pipe.slotDiscardTxBytes();
    QVERIFY(clock.elapsed() < kReplyTimeoutMs);

    peer->write(QByteArray::fromHex("0DFA01086134126F550A"));
    QTRY_COMPARE_WITH_TIMEOUT(pipe.bytesAvailable(), qint64(10), kWaitMs);
    QVERIFY(!ready.isEmpty());
    QCOMPARE(pipe.readAll(), QByteArray::fromHex("0DFA01086134126F550A"));

    peer->write("stale");
    QTRY_COMPARE_WITH_TIMEOUT(pipe.bytesAvailable(), qint64(5), kWaitMs);
    pipe.slotDiscardRxBytes();
    QCOMPARE(pipe.bytesAvailable(), qint64(0));

    pipe.close();
    QVERIFY(!pipe.isOpen());
    QCOMPARE(pipe.readAll(), QByteArray());
    pipe.slotSendTxBytes("never", 5);
    // The server sees the connection end and nothing more.
    QTRY_COMPARE_WITH_TIMEOUT(peer->state(), QAbstractSocket::UnconnectedState, kWaitMs);
    QCOMPARE(peer->readAll(), QByteArray());
}

void TestPipes::tcpRemoteCloseIsFatal()
{
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress(kLoopback), 0));
    KSNetworkPipe pipe(kPipeName, kLoopback, 0, kLoopback, server.serverPort(), 0, kReplyTimeoutMs);
    QSignalSpy fatal(&pipe, &KSPipe::sigFatalError);
    // Read as the telegram service does; the close shows up on a read.
    connect(&pipe, &KSPipe::sigRxBytesReady, &pipe, [&pipe] { pipe.readAll(); });
    QVERIFY(pipe.open());
    QTRY_VERIFY_WITH_TIMEOUT(server.hasPendingConnections(), kWaitMs);
    QTcpSocket *peer = server.nextPendingConnection();
    peer->close();
    QTRY_COMPARE_WITH_TIMEOUT(fatal.count(), 1, kWaitMs);
    QCOMPARE(fatal.first().first().toString(), QString("An I/O error 1 occurred on pipe Lab"));
}

void TestPipes::tcpRefusedConnectionFailsOpenThenRecovers()
{
    const quint16 port = freeTcpPort();
    KSNetworkPipe pipe(kPipeName, kLoopback, 0, kLoopback, port, 0, kReplyTimeoutMs);
    QSignalSpy fatal(&pipe, &KSPipe::sigFatalError);
    QVERIFY(!pipe.open());
    QVERIFY(!pipe.isOpen());
    QCOMPARE(pipe.lastError(), QString("The connection was refused by the peer (or timed out)."));
    QCoreApplication::processEvents();
    QCOMPARE(fatal.count(), 0);

    // The failed attempt leaves nothing behind: once the system listens,
    // the same pipe opens.
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress(kLoopback), port));
    QVERIFY2(pipe.open(), qPrintable(pipe.lastError()));
    QCOMPARE(pipe.lastError(), QString());
}

void TestPipes::tcpConnectionNotEstablishedInTimeFailsOpen()
{
    SilentListener listener;
    QVERIFY(listener.isFull());
    KSNetworkPipe pipe(kPipeName, kLoopback, 0, kLoopback, listener.port(), 0, kReplyTimeoutMs);
    QSignalSpy fatal(&pipe, &KSPipe::sigFatalError);
    QElapsedTimer clock;
    clock.start();
    QVERIFY(!pipe.open());
    QVERIFY(clock.elapsed() >= KSNetworkPipe::kConnectWaitMs - 50);
    QVERIFY(!pipe.isOpen());
    QCOMPARE(pipe.lastError(), QString("The socket operation timed out."));
    QCoreApplication::processEvents();
    QCOMPARE(fatal.count(), 0);
}

void TestPipes::udpBindsLocalPortAndExchanges()
{
    QUdpSocket peer;
    QVERIFY(peer.bind(QHostAddress(kLoopback), 0));
    const quint16 localPort = freeUdpPort();
    KSNetworkPipe pipe(kPipeName, kLoopback, localPort, kLoopback, peer.localPort(), 1,
                       kReplyTimeoutMs);
    QSignalSpy written(&pipe, &KSPipe::sigTxBytesSend);
    QVERIFY2(pipe.open(), qPrintable(pipe.lastError()));

    const QByteArray frame = QByteArray::fromHex("0D01FA0461E2640A");
    pipe.slotSendTxBytes(frame.constData(), frame.size());
    QCOMPARE(written.count(), 1);
    QCOMPARE(written.first().first().toLongLong(), qlonglong(frame.size()));
    QTRY_VERIFY_WITH_TIMEOUT(peer.hasPendingDatagrams(), kWaitMs);
    QByteArray datagram(int(peer.pendingDatagramSize()), '\0');
    QHostAddress sender;
    quint16 senderPort = 0;
    peer.readDatagram(datagram.data(), datagram.size(), &sender, &senderPort);
    QCOMPARE(datagram, frame);
    // The pipe sends from the local port it was given.
    QCOMPARE(senderPort, localPort);

    peer.writeDatagram(QByteArray::fromHex("0DFA0108"), sender, senderPort);
    peer.writeDatagram(QByteArray::fromHex("6134126F550A"), sender, senderPort);
    QByteArray atPipe;
    QTRY_COMPARE_WITH_TIMEOUT((atPipe += pipe.readAll()),
                              QByteArray::fromHex("0DFA01086134126F550A"), kWaitMs);

    peer.writeDatagram("stale", sender, senderPort);
    QTRY_VERIFY_WITH_TIMEOUT(pipe.bytesAvailable() > 0, kWaitMs);
    pipe.slotDiscardRxBytes();
    QCOMPARE(pipe.readAll(), QByteArray());

    // Closing releases the local port: the pipe opens again on it.
    pipe.close();
    QVERIFY2(pipe.open(), qPrintable(pipe.lastError()));
}

void TestPipes::networkBurstIsReadAndDroppedInBoundedChunks_data()
{
    QTest::addColumn<bool>("udp");
    QTest::newRow("tcp") << false;
    QTest::newRow("udp-datagrams") << true;
}

// A peer sends far more than one read may take before the pipe reads: each
// read hands over at most kMaxReadBytes (datagrams whole, in order), nothing
// of a stream is lost, and a discard drops one read's worth, not all.
void TestPipes::networkBurstIsReadAndDroppedInBoundedChunks()
{
    QFETCH(bool, udp);
    // UDP: what the system's receive buffer surely holds of datagrams that
    // wait unread; TCP: several reads' worth.
    constexpr int kDatagramBytes = 1400;
    constexpr int kDatagrams = 60;
    const int burst = udp ? kDatagrams * kDatagramBytes : 5 * KSPipe::kMaxReadBytes + 1000;
    const QByteArray stream = countingBytes(burst);

    QTcpServer server;
    QUdpSocket udpPeer;
    QTcpSocket *tcpPeer = nullptr;
    QHostAddress pipeAddress;
    quint16 pipePort = 0;
    std::unique_ptr<KSNetworkPipe> pipe;
    if (udp) {
        QVERIFY(udpPeer.bind(QHostAddress(kLoopback), 0));
        pipe.reset(new KSNetworkPipe(kPipeName, kLoopback, freeUdpPort(), kLoopback,
                                     udpPeer.localPort(), 1, kReplyTimeoutMs));
        QVERIFY2(pipe->open(), qPrintable(pipe->lastError()));
        pipe->slotSendTxBytes("hello", 5);
        QTRY_VERIFY_WITH_TIMEOUT(udpPeer.hasPendingDatagrams(), kWaitMs);
        char hello[5];
        udpPeer.readDatagram(hello, sizeof hello, &pipeAddress, &pipePort);
    } else {
        QVERIFY(server.listen(QHostAddress(kLoopback), 0));
        pipe.reset(new KSNetworkPipe(kPipeName, kLoopback, 0, kLoopback, server.serverPort(), 0,
                                     kReplyTimeoutMs));
        QVERIFY2(pipe->open(), qPrintable(pipe->lastError()));
        QTRY_VERIFY_WITH_TIMEOUT(server.hasPendingConnections(), kWaitMs);
        tcpPeer = server.nextPendingConnection();
    }
    const auto send = [&]() {
        if (!udp) {
            tcpPeer->write(stream);
            return;
        }
        for (int i = 0; i < kDatagrams; ++i)
            udpPeer.writeDatagram(stream.mid(i * kDatagramBytes, kDatagramBytes), pipeAddress,
                                  pipePort);
    };

    send();
    QTRY_VERIFY_WITH_TIMEOUT(pipe->bytesAvailable() > 0, kWaitMs);
    QByteArray atPipe;
    QList<int> chunkSizes;
    const auto readOn = [&]() {
        const QByteArray chunk = pipe->readAll();
        if (!chunk.isEmpty())
            chunkSizes << chunk.size();
        atPipe += chunk;
        return atPipe.size() >= burst || (udp && pipe->bytesAvailable() == 0);
    };
    QTRY_VERIFY_WITH_TIMEOUT(readOn(), kWaitMs);
    QVERIFY(chunkSizes.size() > 1);
    for (const int size : qAsConst(chunkSizes)) {
        QVERIFY2(size <= KSPipe::kMaxReadBytes, QByteArray::number(size).constData());
        // Datagrams are neither cut nor joined with a part of another.
        if (udp)
            QCOMPARE(size % kDatagramBytes, 0);
    }
    if (udp) {
        // All fit in the system's buffer: they came whole and in order.
        QCOMPARE(atPipe.size(), burst);
    }
    QVERIFY(atPipe == stream);

    // More than one read's worth waits: a discard drops one, not all.
    send();
    const qint64 waiting = udp ? kDatagramBytes : KSPipe::kMaxReadBytes + 1;
    QTRY_VERIFY_WITH_TIMEOUT(pipe->bytesAvailable() >= waiting, kWaitMs);
    pipe->slotDiscardRxBytes();
    QVERIFY(pipe->bytesAvailable() > 0);
}

void TestPipes::udpUnreachablePeerIsFatal()
{
    // Nothing listens on the system's port: the refusal tears the socket
    // down, and the pipe says so instead of going quiet.
    const quint16 deadPort = freeUdpPort();
    KSNetworkPipe pipe(kPipeName, kLoopback, freeUdpPort(), kLoopback, deadPort, 1,
                       kReplyTimeoutMs);
    QSignalSpy fatal(&pipe, &KSPipe::sigFatalError);
    connect(&pipe, &KSPipe::sigRxBytesReady, &pipe, [&pipe] { pipe.readAll(); });
    QVERIFY2(pipe.open(), qPrintable(pipe.lastError()));
    pipe.slotSendTxBytes("ping", 4);
    QTRY_COMPARE_WITH_TIMEOUT(fatal.count(), 1, kWaitMs);
    QCOMPARE(fatal.first().first().toString(), QString("An I/O error 7 occurred on pipe Lab"));
}

void TestPipes::udpBindFailureFailsOpen_data()
{
    QTest::addColumn<QString>("localAddress");
    QTest::addColumn<bool>("portTaken");
    QTest::addColumn<QString>("text");
    QTest::newRow("port-taken-exclusively")
        << kLoopback << true
        << "The host address 127.0.0.1 is already in use and was set to be exclusive.";
    // 192.0.2.1 is a documentation address that no interface here carries;
    // nothing is sent there, the bind alone fails.
    QTest::newRow("address-not-local")
        << "192.0.2.1" << false << "The host address 192.0.2.1 does not belong to the host.";
}

void TestPipes::udpBindFailureFailsOpen()
{
    QFETCH(QString, localAddress);
    QFETCH(bool, portTaken);
    QFETCH(QString, text);

    QUdpSocket peer;
    QVERIFY(peer.bind(QHostAddress(kLoopback), 0));
    // Bound without sharing, so a second bind to the same port must fail.
    QUdpSocket owner;
    quint16 localPort = freeUdpPort();
    if (portTaken) {
        QVERIFY(owner.bind(QHostAddress(kLoopback), 0, QAbstractSocket::DontShareAddress));
        localPort = owner.localPort();
    }
    KSNetworkPipe pipe(kPipeName, localAddress, localPort, kLoopback, peer.localPort(), 1,
                       kReplyTimeoutMs);
    QSignalSpy fatal(&pipe, &KSPipe::sigFatalError);
    QVERIFY(!pipe.open());
    QVERIFY(!pipe.isOpen());
    QCOMPARE(pipe.lastError(), text);
    QCoreApplication::processEvents();
    QCOMPARE(fatal.count(), 0);
    // Nothing was sent through the failed pipe.
    pipe.slotSendTxBytes("never", 5);
    QCoreApplication::processEvents();
    QVERIFY(!peer.hasPendingDatagrams());
}

void TestPipes::networkFatalErrorTable_data()
{
    QTest::addColumn<int>("error");
    QTest::addColumn<bool>("fatal");
    QTest::newRow("refused") << int(QAbstractSocket::ConnectionRefusedError) << false;
    QTest::newRow("remote-closed") << int(QAbstractSocket::RemoteHostClosedError) << true;
    QTest::newRow("host-not-found") << int(QAbstractSocket::HostNotFoundError) << false;
    QTest::newRow("access") << int(QAbstractSocket::SocketAccessError) << true;
    QTest::newRow("resource") << int(QAbstractSocket::SocketResourceError) << true;
    QTest::newRow("time-out") << int(QAbstractSocket::SocketTimeoutError) << false;
    QTest::newRow("network") << int(QAbstractSocket::NetworkError) << true;
    QTest::newRow("unknown") << int(QAbstractSocket::UnknownSocketError) << false;
}

void TestPipes::networkFatalErrorTable()
{
    QFETCH(int, error);
    QFETCH(bool, fatal);
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress(kLoopback), 0));
    KSNetworkPipe pipe(kPipeName, kLoopback, 0, kLoopback, server.serverPort(), 0, kReplyTimeoutMs);
    QSignalSpy spy(&pipe, &KSPipe::sigFatalError);
    const auto raise = [&pipe, error] {
        QVERIFY(QMetaObject::invokeMethod(&pipe, "slotError", Qt::DirectConnection,
                                          Q_ARG(QAbstractSocket::SocketError,
                                                QAbstractSocket::SocketError(error))));
    };
    raise(); // closed: nothing to close, nothing reported
    QCOMPARE(spy.count(), 0);
    QVERIFY(pipe.open());
    raise();
    QCOMPARE(spy.count(), fatal ? 1 : 0);
    if (fatal)
        QCOMPARE(spy.first().first().toString(),
                 QString("An I/O error %1 occurred on pipe Lab").arg(error));
}

void TestPipes::socketErrorTextsNameTheAddress_data()
{
    QTest::addColumn<int>("error");
    QTest::addColumn<QString>("text");
    QTest::newRow("client-not-found") << 2 << "The client address 192.168.1.100 was not found.";
    QTest::newRow("address-in-use")
        << 8 << "The host address 127.0.0.1 is already in use and was set to be exclusive.";
    QTest::newRow("not-local") << 9 << "The host address 127.0.0.1 does not belong to the host.";
    QTest::newRow("time-out") << 5 << "The socket operation timed out.";
    QTest::newRow("temporary")
        << 22 << "A temporary error occurred (e.g., operation would block and socket is non-blocking).";
    QTest::newRow("unidentified") << -1 << "An unidentified error occurred.";
    QTest::newRow("out-of-range") << 99 << QString();
}

void TestPipes::socketErrorTextsNameTheAddress()
{
    QFETCH(int, error);
    QFETCH(QString, text);
    KSNetworkPipe pipe(kPipeName, kLoopback, 10001, "192.168.1.100", 10001, 1, kReplyTimeoutMs);
    QCOMPARE(pipe.socketErrorText(QAbstractSocket::SocketError(error)), text);
}

void TestPipes::localAddressListHasLoopback()
{
    const QStringList addresses = KSNetworkPipe::localAddressList();
    QVERIFY(addresses.contains(kLoopback));
    for (const QString &address : addresses)
        QVERIFY(!QHostAddress(address).isNull());
}

FLASH_TEST_MAIN(TestPipes)
#include "tst_pipes.moc"
