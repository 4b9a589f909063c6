#pragma once
// SimTcpTransport: a TCP server on 127.0.0.1 in front of a SimBus. Every
// connection gets its own frame decoder; replies go back on the connection
// the request came on.

#include "simframecodec.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QTcpServer>

class QTcpSocket;
class SimBus;
struct tSimAction;

class SimTcpTransport : public QObject
{
    Q_OBJECT

public:
    explicit SimTcpTransport(SimBus *bus, QObject *parent = nullptr);
    ~SimTcpTransport() override;

    // Listens on 127.0.0.1:port (0: a free port). False with errorString().
    bool listen(quint16 port = 0);
    quint16 port() const;
    QString errorString() const { return m_error; }
    int connectionCount() const { return m_codecs.size(); }

private slots:
    void onNewConnection();
    void onReadyRead();
    void onDisconnected();

private:
    void perform(QTcpSocket *socket, const tSimAction &action);

    QPointer<SimBus> m_bus;
    QTcpServer m_server;
    QHash<QTcpSocket *, SimFrameCodec> m_codecs;
    QString m_error;
};
