#include "simtcptransport.h"

#include "simbus.h"

#include <QTcpSocket>
#include <QTimer>

SimTcpTransport::SimTcpTransport(SimBus *bus, QObject *parent)
    : QObject(parent)
    , m_bus(bus)
{
    connect(&m_server, &QTcpServer::newConnection, this, &SimTcpTransport::onNewConnection);
}

SimTcpTransport::~SimTcpTransport()
{
    m_server.close();
    const QList<QTcpSocket *> sockets = m_codecs.keys();
    m_codecs.clear();
    for (QTcpSocket *socket : sockets) {
        socket->disconnect(this);
        socket->abort();
        delete socket;
    }
}

bool SimTcpTransport::listen(quint16 port)
{
    if (!m_server.listen(QHostAddress::LocalHost, port)) {
        m_error = QStringLiteral("TCP listen on 127.0.0.1:%1 failed: %2").arg(port).arg(m_server.errorString());
        return false;
    }
    m_error.clear();
    return true;
}

quint16 SimTcpTransport::port() const
{
    return m_server.serverPort();
}

void SimTcpTransport::onNewConnection()
{
    while (QTcpSocket *socket = m_server.nextPendingConnection()) {
        socket->setParent(nullptr); // owned by this transport from here on
        // Replies go out at once, not held back for more data.
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        m_codecs.insert(socket, SimFrameCodec());
        connect(socket, &QTcpSocket::readyRead, this, &SimTcpTransport::onReadyRead);
        connect(socket, &QTcpSocket::disconnected, this, &SimTcpTransport::onDisconnected);
    }
}

void SimTcpTransport::onReadyRead()
{
    QTcpSocket *socket = qobject_cast<QTcpSocket *>(sender());
    if (!socket || !m_codecs.contains(socket) || !m_bus)
        return;
    const QList<tSimFrame> frames = m_codecs[socket].feed(socket->readAll());
    for (const tSimFrame &frame : frames) {
        const tSimAction action = m_bus->handleFrame(frame);
        perform(socket, action);
        if (action.kind == tSimAction::Disconnect)
            return; // the rest of the chunk went with the connection
    }
}

void SimTcpTransport::perform(QTcpSocket *socket, const tSimAction &action)
{
    switch (action.kind) {
    case tSimAction::None:
        break;
    case tSimAction::Reply:
        if (action.delayMs > 0) {
            QPointer<QTcpSocket> guarded(socket);
            const QByteArray bytes = action.bytes;
            QTimer::singleShot(action.delayMs, this, [guarded, bytes]() {
                if (guarded && guarded->state() == QAbstractSocket::ConnectedState)
                    guarded->write(bytes);
            });
        } else {
            socket->write(action.bytes);
        }
        break;
    case tSimAction::Disconnect:
        socket->disconnectFromHost();
        break;
    }
}

void SimTcpTransport::onDisconnected()
{
    QTcpSocket *socket = qobject_cast<QTcpSocket *>(sender());
    if (!socket || !m_codecs.contains(socket))
        return;
    m_codecs.remove(socket);
    socket->disconnect(this);
    socket->deleteLater();
}
