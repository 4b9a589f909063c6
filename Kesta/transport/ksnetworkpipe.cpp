#include "ksnetworkpipe.h"

#include "ksnetsocket.h"

#include <QNetworkInterface>

KSNetworkPipe::KSNetworkPipe(const QString &name, const QString &hostAddress, quint16 hostPort,
                             const QString &clientAddress, quint16 clientPort, int protocol,
                             int timeout, QObject *parent)
    : KSPipe(name, timeout, parent)
    , m_localAddress(hostAddress)
    , m_localPort(hostPort)
    , m_remoteAddress(peerAddress(clientAddress))
    , m_remotePort(clientPort)
    , m_protocol(protocol == KSNetSocket::ProtocolUdp ? KSNetSocket::ProtocolUdp
                                                      : KSNetSocket::ProtocolTcp)
{
    m_socket = new KSNetSocket(m_protocol, this);
    m_socket->setLocalAddress(m_localAddress);
    m_socket->setLocalPort(m_localPort);
    m_socket->setSocketOption(QAbstractSocket::LowDelayOption, 0);
    connect(m_socket.data(), &QAbstractSocket::readyRead, this, &KSPipe::sigRxBytesReady);
    connect(m_socket.data(), &QAbstractSocket::bytesWritten, this,
            [this](qint64 bytes) { emit sigTxBytesSend(bytes); });
    connect(m_socket.data(), &QAbstractSocket::errorOccurred, this, &KSNetworkPipe::slotError);
}

KSNetworkPipe::~KSNetworkPipe() = default;

QHostAddress KSNetworkPipe::peerAddress(const QString &clientAddress)
{
    return QHostAddress(clientAddress);
}

QStringList KSNetworkPipe::localAddressList()
{
    QStringList list;
    const QList<QHostAddress> addresses = QNetworkInterface::allAddresses();
    for (const QHostAddress &address : addresses) {
        if (!address.isNull())
            list << address.toString();
    }
    return list;
}

bool KSNetworkPipe::open()
{
    if (isOpen())
        close();
    if (!m_socket) {
        setOpenResult(false, socketErrorText(QAbstractSocket::UnknownSocketError));
        return false;
    }

    if (m_protocol == KSNetSocket::ProtocolUdp
        && !m_socket->bind(m_localAddress, m_localPort, QAbstractSocket::ShareAddress))
        return failOpen();

    m_socket->connectToHost(m_remoteAddress, m_remotePort, QIODevice::ReadWrite);
    if (!m_socket->waitForConnected(kConnectWaitMs))
        return failOpen();

    setOpenResult(true, QString());
    return true;
}

bool KSNetworkPipe::failOpen()
{
    setOpenResult(false, socketErrorText(m_socket->error()));
    // Drop a bound socket or a connection attempt still under way, so that
    // nothing connects behind a failed open and the next open starts clean.
    m_socket->abort();
    return false;
}

void KSNetworkPipe::close()
{
    if (isOpen() && m_socket)
        m_socket->close();
    setOpenFlag(false);
}

QByteArray KSNetworkPipe::readAll()
{
    if (!isOpen() || !m_socket)
        return QByteArray();
    const QByteArray bytes = readBufferBytes(readChunk());
    checkConnection();
    return bytes;
}

int KSNetworkPipe::readChunk()
{
    // The socket is unbuffered (a plain QAbstractSocket opens so): it holds
    // nothing of its own, the system's receive buffer is bounded, and TCP
    // holds a fast peer back once that buffer is full. Each read takes what
    // the system has now, up to the bound; the rest comes with the next
    // notification.
    char *buffer = readBuffer();
    if (m_protocol != KSNetSocket::ProtocolUdp)
        return int(qMax(qint64(0), m_socket->read(buffer, kMaxReadBytes)));

    // A connected UDP socket reads one datagram per call (what does not
    // fit is lost), and the system tells the size of the next one: each is
    // taken whole, as long as it fits.
    int total = 0;
    qint64 next = 0;
    do {
        const qint64 count = m_socket->read(buffer + total, kMaxReadBytes - total);
        if (count <= 0)
            break;
        total += int(count);
        next = m_socket->bytesAvailable();
    } while (next > 0 && next <= kMaxReadBytes - total);
    return total;
}

qint64 KSNetworkPipe::bytesAvailable()
{
    return isOpen() && m_socket ? m_socket->bytesAvailable() : 0;
}

void KSNetworkPipe::slotSendTxBytes(const char *txData, int count)
{
    if (isOpen() && m_socket && txData && count > 0) {
        m_socket->write(txData, count);
        checkConnection();
    }
}

void KSNetworkPipe::slotDiscardTxBytes()
{
    if (isOpen() && m_socket && m_socket->bytesToWrite() > 0)
        m_socket->waitForBytesWritten(timeout());
}

void KSNetworkPipe::slotDiscardRxBytes()
{
    // One chunk at most: a peer that keeps sending would make a loop that
    // reads until nothing is left endless.
    if (isOpen() && m_socket && m_socket->bytesAvailable() > 0) {
        readChunk();
        checkConnection();
    }
}

void KSNetworkPipe::checkConnection()
{
    // A socket without its own buffer finds a remote close or a refused
    // datagram only when it reads or writes; it then drops the connection
    // with the error stored but not signalled. The channel is gone, so
    // that error ends the port whatever its kind.
    if (isOpen() && m_socket && m_socket->state() != QAbstractSocket::ConnectedState)
        raiseFatalError(int(m_socket->error()));
}

void KSNetworkPipe::slotError(QAbstractSocket::SocketError error)
{
    // Errors while the pipe is not open belong to a failed open, which
    // open() already reports through its result and lastError().
    if (!isOpen())
        return;
    switch (error) {
    case QAbstractSocket::RemoteHostClosedError:
    case QAbstractSocket::SocketAccessError:
    case QAbstractSocket::SocketResourceError:
    case QAbstractSocket::NetworkError:
        raiseFatalError(int(error));
        break;
    default:
        break;
    }
}

QString KSNetworkPipe::socketErrorText(QAbstractSocket::SocketError error) const
{
    switch (error) {
    case QAbstractSocket::ConnectionRefusedError:
        return tr("The connection was refused by the peer (or timed out).");
    case QAbstractSocket::RemoteHostClosedError:
        return tr("The client closed the connection. Note that the client socket (i.e., this "
                  "socket) will be closed after the remote close notification has been sent.");
    case QAbstractSocket::HostNotFoundError:
        return tr("The client address %1 was not found.").arg(m_remoteAddress.toString());
    case QAbstractSocket::SocketAccessError:
        return tr("The socket operation failed because the application lacked the required "
                  "privileges.");
    case QAbstractSocket::SocketResourceError:
        return tr("The local system ran out of resources (e.g., too many sockets).");
    case QAbstractSocket::SocketTimeoutError:
        return tr("The socket operation timed out.");
    case QAbstractSocket::DatagramTooLargeError:
        return tr("The datagram was larger than the operating system's limit (which can be as low "
                  "as 8192 bytes).");
    case QAbstractSocket::NetworkError:
        return tr("An error occurred with the network (e.g., the network cable was accidentally "
                  "plugged out).");
    case QAbstractSocket::AddressInUseError:
        return tr("The host address %1 is already in use and was set to be exclusive.")
            .arg(m_localAddress.toString());
    case QAbstractSocket::SocketAddressNotAvailableError:
        return tr("The host address %1 does not belong to the host.")
            .arg(m_localAddress.toString());
    case QAbstractSocket::UnsupportedSocketOperationError:
        return tr("The requested socket operation is not supported by the local operating system "
                  "(e.g., lack of IPv6 support).");
    case QAbstractSocket::UnfinishedSocketOperationError:
        return tr("Used by QAbstractSocketEngine only, The last operation attempted has not "
                  "finished yet (still in progress in the background).");
    case QAbstractSocket::ProxyAuthenticationRequiredError:
        return tr("The socket is using a proxy, and the proxy requires authentication.");
    case QAbstractSocket::SslHandshakeFailedError:
        return tr("The SSL/TLS handshake failed, so the connection was closed (only used in "
                  "QSslSocket)");
    case QAbstractSocket::ProxyConnectionRefusedError:
        return tr("Could not contact the proxy server because the connection to that server was "
                  "denied.");
    case QAbstractSocket::ProxyConnectionClosedError:
        return tr("The connection to the proxy server was closed unexpectedly (before the "
                  "connection to the final peer was established).");
    case QAbstractSocket::ProxyConnectionTimeoutError:
        return tr("The connection to the proxy server timed out or the proxy server stopped "
                  "responding in the authentication phase.");
    case QAbstractSocket::ProxyNotFoundError:
        return tr("The proxy address set with setProxy() (or the application proxy) was not "
                  "found.");
    case QAbstractSocket::ProxyProtocolError:
        return tr("The connection negotiation with the proxy server failed, because the response "
                  "from the proxy server could not be understood.");
    case QAbstractSocket::OperationError:
        return tr("An operation was attempted while the socket was in a state that did not permit "
                  "it.");
    case QAbstractSocket::SslInternalError:
        return tr("The SSL library being used reported an internal error. This is probably the "
                  "result of a bad installation or misconfiguration of the library.");
    case QAbstractSocket::SslInvalidUserDataError:
        return tr("Invalid data (certificate, key, cypher, etc.) was provided and its use resulted "
                  "in an error in the SSL library.");
    case QAbstractSocket::TemporaryError:
        return tr("A temporary error occurred (e.g., operation would block and socket is "
                  "non-blocking).");
    case QAbstractSocket::UnknownSocketError:
        return tr("An unidentified error occurred.");
    }
    return QString();
}
