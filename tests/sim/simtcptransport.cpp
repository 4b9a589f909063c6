#include "simtcptransport.h"

#include "simbus.h"
#include "simline.h"

#include <QTcpSocket>

namespace {

// A flooding connection keeps this much queued for the system at most, and
// hands it blocks of this size.
constexpr qint64 kFloodQueueBytes = 1 << 20;
constexpr int kFloodBlockBytes = 65536;

} // namespace

SimTcpTransport::SimTcpTransport(SimBus *bus, QObject *parent)
    : QObject(parent)
    , m_bus(bus)
{
    connect(&m_server, &QTcpServer::newConnection, this, &SimTcpTransport::onNewConnection);
}

SimTcpTransport::~SimTcpTransport()
{
    m_server.close();
    const QHash<QTcpSocket *, SimLine *> lines = m_lines;
    m_lines.clear();
    for (auto it = lines.constBegin(); it != lines.constEnd(); ++it) {
        delete it.value();
        it.key()->disconnect(this);
        it.key()->abort();
        delete it.key();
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
        QPointer<QTcpSocket> guarded(socket);
        auto send = [guarded](const QByteArray &bytes) {
            if (guarded && guarded->state() == QAbstractSocket::ConnectedState)
                guarded->write(bytes);
        };
        auto close = [guarded]() {
            if (guarded)
                guarded->disconnectFromHost();
        };
        auto flood = [guarded](const QByteArray &block) -> qint64 {
            if (!guarded || guarded->state() != QAbstractSocket::ConnectedState
                || guarded->bytesToWrite() >= kFloodQueueBytes)
                return 0;
            const qint64 taken = qMax(qint64(0), guarded->write(block));
            // Straight on to the system, as much as it takes, rather than a
            // block per pass of the event loop.
            guarded->flush();
            return taken;
        };
        SimLine *line = new SimLine(m_bus, send, close, this);
        line->setFloodWriter(flood, kFloodBlockBytes);
        m_lines.insert(socket, line);
        connect(socket, &QTcpSocket::readyRead, this, &SimTcpTransport::onReadyRead);
        connect(socket, &QTcpSocket::disconnected, this, &SimTcpTransport::onDisconnected);
    }
}

void SimTcpTransport::onReadyRead()
{
    QTcpSocket *socket = qobject_cast<QTcpSocket *>(sender());
    SimLine *line = socket ? m_lines.value(socket) : nullptr;
    if (line)
        line->receive(socket->readAll());
}

void SimTcpTransport::onDisconnected()
{
    QTcpSocket *socket = qobject_cast<QTcpSocket *>(sender());
    if (!socket || !m_lines.contains(socket))
        return;
    // Later: the line may be the one that closed the connection.
    m_lines.take(socket)->deleteLater();
    socket->disconnect(this);
    socket->deleteLater();
}
