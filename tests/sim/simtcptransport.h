#pragma once
// SimTcpTransport: a TCP server on 127.0.0.1 in front of a SimBus. Every
// connection is a line of its own (SimLine); replies go back on the
// connection the request came on.

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QTcpServer>

class QTcpSocket;
class SimBus;
class SimLine;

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
    int connectionCount() const { return m_lines.size(); }

private slots:
    void onNewConnection();
    void onReadyRead();
    void onDisconnected();

private:
    QPointer<SimBus> m_bus;
    QTcpServer m_server;
    QHash<QTcpSocket *, SimLine *> m_lines;
    QString m_error;
};
