#include "simudptransport.h"

#include "simbus.h"

#include <QNetworkDatagram>
#include <QTimer>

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
    while (m_socket.hasPendingDatagrams()) {
        const QNetworkDatagram datagram = m_socket.receiveDatagram();
        if (!m_bus || !datagram.isValid())
            continue;
        const QHostAddress peer = datagram.senderAddress();
        const quint16 peerPort = quint16(datagram.senderPort());
        const QString key = peer.toString() + QLatin1Char(':') + QString::number(peerPort);
        const QList<tSimFrame> frames = m_codecs[key].feed(datagram.data());
        for (const tSimFrame &frame : frames) {
            const tSimAction action = m_bus->handleFrame(frame);
            if (action.kind != tSimAction::Reply)
                continue;
            if (action.delayMs > 0) {
                const QByteArray bytes = action.bytes;
                QTimer::singleShot(action.delayMs, this, [this, bytes, peer, peerPort]() {
                    m_socket.writeDatagram(bytes, peer, peerPort);
                });
            } else {
                m_socket.writeDatagram(action.bytes, peer, peerPort);
            }
        }
    }
}
