#pragma once
// One bus, one run, on the whole machine: while a port is open, this process
// holds a lock on the bus endpoint the port reaches, so that no other run of
// the program on the machine opens it at the same time, whatever its user
// and environment (two masters on one bus would cut each other's
// transfers).
//
// The endpoint is the serial device's real path (links followed, so that
// /dev/serial/by-id/... and /dev/ttyUSB0 are one bus), or the protocol and
// the address and port of the network peer the pipe connects to (an IPv4
// address written in its IPv6 form is that IPv4 address).
//
// Each endpoint has a lock file in one folder that every run on the machine
// sees alike, as serial lines' own lock files are: the folder named by the
// environment variable FLASHWRIGHT_LOCK_DIR when it is set, else the first of
// /run/lock, /var/lock and /tmp that is a folder every user may write to
// (sticky and writable by all). The hold is flock(2) on that file, which the
// system gives back when the holding process ends, however it ends: no lock
// outlives its holder, and none is taken over by removal. Every user may
// open the file (mode 0666); it is never followed through a link, and one
// that is not a plain regular file, or that has a second name (other than
// its maker's private name, see below), is not used.
// While held it names the holding process, "<pid>\n<program>\n", so that
// another run can say who has the bus. Within one process an endpoint may be
// held by several ports at once.
//
// The lock changes hands without a false refusal. The run that finds no file
// makes it under a private name in the folder, with its mode, its holder's
// name and its lock, and only then links it into place, so that no run ever
// meets it half made. A maker killed between the link and the removal of
// its private name leaves the file with that second name: the file is still
// used as the lock, and the next holder that may removes the name (in a
// sticky folder only its owner may); a maker killed before its link leaves
// a private file nobody holds, which the next holder that may removes too.
// The last holder removes the file while holding it; a
// run that opened the file meanwhile and then gets its lock finds it no
// longer named (or the name leading to a newer file) and opens the name
// afresh.
//
// Any thread: the process's holds are kept under one mutex.

#include <QString>

class tPipeDetails;

class KSBusLock
{
public:
    KSBusLock() = default;
    ~KSBusLock();
    KSBusLock(const KSBusLock &) = delete;
    KSBusLock &operator=(const KSBusLock &) = delete;

    // The bus endpoint a port record reaches ("serial:/dev/ttyUSB0",
    // "tcp:127.0.0.1:5000", "udp:10.0.0.5:10200").
    static QString endpointOf(const tPipeDetails &record);

    // Takes the endpoint's lock for this process. False when another run
    // holds it, or the lock file cannot be used; failure then holds the text
    // that says so ("The port is in use by Flashwright (process 4242).").
    bool acquire(const QString &endpoint, QString *failure);
    // Gives the lock back; the last hold of this process removes its file
    // where it may.
    void release();
    bool isHeld() const { return !m_endpoint.isEmpty(); }

    // The other run holding endpoint now ("Flashwright (process 4242)");
    // empty when none does (also when this process holds it).
    static QString holderOf(const QString &endpoint);
    // The text of a port whose bus holder holds: "The port is in use by
    // %1.".
    static QString inUseText(const QString &holder);

    // The folder of the lock files, and the lock file of an endpoint in it.
    static QString lockFolder();
    static QString lockFilePath(const QString &endpoint);

    // The environment variable that names the folder of the lock files.
    static constexpr const char *kLockFolderVariable = "FLASHWRIGHT_LOCK_DIR";

private:
    QString m_endpoint;
};
