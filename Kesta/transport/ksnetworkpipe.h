#pragma once
// KSNetworkPipe: a pipe to a network-attached system over TCP or UDP. A UDP
// pipe binds to its local address and port first; both connect to the
// system's address and port and wait a bounded time for the connection.

#include "kspipe.h"

#include <QAbstractSocket>
#include <QHostAddress>
#include <QPointer>
#include <QStringList>

class KSNetSocket;

class KSNetworkPipe : public KSPipe
{
    Q_OBJECT

public:
    // hostAddress/hostPort: the local end; clientAddress/clientPort: the
    // system's end; protocol 0 TCP, 1 UDP; timeout: the reply time-out,
    // also the longest wait for unsent bytes.
    KSNetworkPipe(const QString &name, const QString &hostAddress, quint16 hostPort,
                  const QString &clientAddress, quint16 clientPort, int protocol, int timeout,
                  QObject *parent = nullptr);
    ~KSNetworkPipe() override;

    bool open() override;
    void close() override;
    QByteArray readAll() override;
    qint64 bytesAvailable() override;

    // Failure text of a socket error, naming the address concerned.
    QString socketErrorText(QAbstractSocket::SocketError error) const;

    // The address the pipe connects to for a port record's client address
    // text: the text read as an address; a host name gives a null address,
    // which reaches no peer.
    static QHostAddress peerAddress(const QString &clientAddress);

    // Text form of every non-null address of every interface of this PC.
    static QStringList localAddressList();

    static constexpr int kConnectWaitMs = 2000;

public slots:
    void slotSendTxBytes(const char *txData, int count) override;
    // Waits, at most the reply time-out, until pending bytes are written;
    // nothing is dropped.
    void slotDiscardTxBytes() override;
    void slotDiscardRxBytes() override;

private slots:
    void slotError(QAbstractSocket::SocketError error);

private:
    bool failOpen();
    void checkConnection();
    // Reads one bounded chunk into the read buffer; returns its length.
    int readChunk();

    QPointer<KSNetSocket> m_socket;
    QHostAddress m_localAddress;
    quint16 m_localPort;
    QHostAddress m_remoteAddress;
    quint16 m_remotePort;
    int m_protocol;
};
