#pragma once
// One bus, one run: while a port is open, this process holds a lock on the
// bus endpoint the port reaches, so that another run of the program on the
// same machine does not open it at the same time (two masters on one bus
// would cut each other's transfers).
//
// The endpoint is the serial device's real path (links followed, so that
// /dev/serial/by-id/... and /dev/ttyUSB0 are one bus), or the protocol and
// the address and port of the network peer. Each endpoint has a QLockFile in
// the user's runtime folder that names the process holding it; a lock left by
// a process that is gone is taken over. Within one process an endpoint may be
// held by several ports at once, as before.
//
// Any thread: the process's holds are kept under one mutex.

#include <QString>

class tPipeDetails;

class KSPortLock
{
public:
    KSPortLock() = default;
    ~KSPortLock();
    KSPortLock(const KSPortLock &) = delete;
    KSPortLock &operator=(const KSPortLock &) = delete;

    // The bus endpoint a port record reaches ("serial:/dev/ttyUSB0",
    // "tcp:127.0.0.1:5000", "udp:10.0.0.5:10200").
    static QString endpointOf(const tPipeDetails &record);

    // Takes the endpoint's lock for this process. False only when another
    // run holds it, with holder set to that run ("Flashwright (process
    // 4242)"). A lock file that cannot be made (no runtime folder to write
    // in) does not keep the port shut: the port opens without a hold.
    bool acquire(const QString &endpoint, QString *holder);
    // Gives the lock back (the last hold of this process removes its file).
    void release();
    bool isHeld() const { return !m_endpoint.isEmpty(); }

    // The other run holding endpoint now; empty when none does (also when
    // this process holds it, or the holder is gone).
    static QString holderOf(const QString &endpoint);

    // The lock file of an endpoint.
    static QString lockFilePath(const QString &endpoint);

private:
    QString m_endpoint;
};
