/*
 * Carries datagrams between a loopback UDP socket and the bus, with one SimLine per sender. A
 * sender's first datagram creates its line, and later ones find it again by key, so state held in
 * the line carries over. Replies leave through the callback given to the line, which holds that
 * sender's address and port. Entries stay in m_lines for the life of the transport, as UDP doesn't
 * report that a sender has gone.
 */
#include "simudptransport.h"

#include "simbus.h"
#include "simline.h"

#include <QNetworkDatagram>

namespace {

// Datagrams of a flooding line: as large as one Ethernet frame carries.
constexpr int kFloodDatagramBytes = 1472;

} // namespace

SimUdpTransport::SimUdpTransport(SimBus *bus, QObject *parent)
    : QObject(parent)
    , m_bus(bus)
{
    connect(&m_socket, &QUdpSocket::readyRead, this, &SimUdpTransport::onReadyRead);
}

SimUdpTransport::~SimUdpTransport()
{
    m_socket.close();
}

bool SimUdpTransport::bind(quint16 port)
{
    if (!m_socket.bind(QHostAddress::LocalHost, port)) {
        m_error = QStringLiteral("UDP bind on 127.0.0.1:%1 failed: %2").arg(port).arg(m_socket.errorString());
        return false;
    }
    m_error.clear();
    return true;
}

quint16 SimUdpTransport::port() const
{
    return m_socket.localPort();
}

void SimUdpTransport::onReadyRead()
{
    // Drains the queue, because readyRead isn't emitted again while datagrams are left unread.
    while (m_socket.hasPendingDatagrams()) {
        const QNetworkDatagram datagram = m_socket.receiveDatagram();
        if (!m_bus || !datagram.isValid())
            continue;
        const QHostAddress peer = datagram.senderAddress();
        const quint16 peerPort = quint16(datagram.senderPort());
        // The port is part of the key, so two sockets on one host get separate lines.
        const QString key = peer.toString() + QLatin1Char(':') + QString::number(peerPort);
        SimLine *line = m_lines.value(key);
        if (!line) {
            // No connection to close: the disconnect fault only loses the reply.
            auto send = [this, peer, peerPort](const QByteArray &bytes) {
                m_socket.writeDatagram(bytes, peer, peerPort);
            };
            line = new SimLine(m_bus, send, SimLine::Closer(), this);
            line->setFloodWriter(
                [this, peer, peerPort](const QByteArray &block) {
                    // A failed write returns -1, which is reported as 0 bytes taken.
                    return qMax(qint64(0), m_socket.writeDatagram(block, peer, peerPort));
                },
                kFloodDatagramBytes);
            m_lines.insert(key, line);
        }
        line->receive(datagram.data());
    }
}
