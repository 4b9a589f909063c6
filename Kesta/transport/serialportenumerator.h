#pragma once
// Serial port enumeration: the platform layer between the port registry and
// the system's list of serial ports.
//
// On Linux the ports keep the names QSerialPortInfo reports (ttyS0, ttyUSB0,
// ttyACM0, ...), unchanged in case. Tests replace the system's list with a
// supplied one, so the registry's refresh can be exercised without hardware.

#include <QList>
#include <QString>

// One serial port as the system reports it.
struct tSerialPortEntry
{
    QString name;         // the system's port name, e.g. "ttyUSB0"
    QString manufacturer; // may be empty
    bool hasProductIdentifier = false;
    quint16 productIdentifier = 0;
    bool hasVendorIdentifier = false;
    quint16 vendorIdentifier = 0;
};

class SerialPortEnumerator
{
public:
    // The serial ports of the system in the system's order, or the supplied
    // list while one is set. Callable from any thread.
    static QList<tSerialPortEntry> availablePorts();

    // Replaces the system's list by `ports` until clearSuppliedPorts().
    static void setSuppliedPorts(const QList<tSerialPortEntry> &ports);
    static void clearSuppliedPorts();

    // True for names that denote serial devices on this platform and so can
    // never name a network port: the system's device names ("tty...",
    // compared without regard to case) and, as everywhere, "COM<n>".
    static bool isReservedPortName(const QString &name);
};
