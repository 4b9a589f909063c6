#pragma once
// KSNetSocket: a TCP or UDP socket whose local address and port the network
// pipe may set before it connects.

#include <QAbstractSocket>

class KSNetSocket : public QAbstractSocket
{
    Q_OBJECT

public:
    enum Protocols : int {
        ProtocolTcp = 0, // stream socket
        ProtocolUdp = 1, // datagram socket
    };

    // protocol 1 makes a UDP socket, every other value a TCP socket.
    explicit KSNetSocket(int protocol, QObject *parent = nullptr);
    ~KSNetSocket() override;

    using QAbstractSocket::setLocalAddress;
    using QAbstractSocket::setLocalPort;
};
