#pragma once
// SimUdpTransport: a UDP peer on 127.0.0.1 in front of a SimBus. Each
// sender (address and port) is a line of its own (SimLine), and replies go
// back to the sender of the request. There is no connection to close, so the
// disconnect fault only loses the reply here.

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QUdpSocket>

class SimBus;
class SimLine;

class SimUdpTransport : public QObject
{
    Q_OBJECT

public:
    explicit SimUdpTransport(SimBus *bus, QObject *parent = nullptr);
    ~SimUdpTransport() override;

    // Binds 127.0.0.1:port (0: a free port). False with errorString().
    bool bind(quint16 port = 0);
    quint16 port() const;
    QString errorString() const { return m_error; }

private slots:
    void onReadyRead();

private:
    QPointer<SimBus> m_bus;
    QUdpSocket m_socket;
    QHash<QString, SimLine *> m_lines; // by "address:port" of the sender
    QString m_error;
};
