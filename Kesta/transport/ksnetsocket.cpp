/*
 * Turns the protocol number into the socket type that the base constructor takes, and keeps no
 * state of its own.
 */
#include "ksnetsocket.h"

KSNetSocket::KSNetSocket(int protocol, QObject *parent)
    : QAbstractSocket(protocol == ProtocolUdp ? QAbstractSocket::UdpSocket
                                              : QAbstractSocket::TcpSocket,
                      parent)
{
}

KSNetSocket::~KSNetSocket() = default;
