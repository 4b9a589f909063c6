#pragma once
// Serial port enumeration: the platform layer between the port registry and
// the system's list of serial ports.
//
// On Linux the ports keep the names QSerialPortInfo reports (ttyS0, ttyUSB0,
// ttyACM0, ...), unchanged in case. Tests replace the system's list with a
// supplied one, so the registry's refresh can be exercised without hardware.
//
// The system's list never holds pseudo-terminals or other virtual serial
// lines (socat, ser2net, an emulator's port). The user announces those as
// "ttyNAME=/dev/path" pairs, joined by commas (the setting
// Communication/Settings/ExtraSerialPorts); extraPorts() checks each pair.

#include <QList>
#include <QString>
#include <QStringList>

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

// One "name=path" pair of the announced serial lines.
struct tExtraSerialPort
{
    QString pair;     // the pair as written, for messages
    QString name;     // "tty..." without '/' or '\'
    QString location; // absolute path of the device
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

    // The pairs of an ExtraSerialPorts value (a comma-separated text, or
    // the list QSettings makes of it), in their order. A pair that is not
    // "name=path" with a name beginning with "tty" and holding no '/' or
    // '\', and an absolute path, is left out with a warning in problems.
    static QList<tExtraSerialPort> parseExtraPorts(const QStringList &items,
                                                   QStringList *problems);
    // True when location is a character device (a serial line, a
    // pseudo-terminal); a text for the warning otherwise.
    static bool isCharacterDevice(const QString &location, QString *reason);

    // True for names that denote serial devices on this platform and so can
    // never name a network port: the system's device names ("tty...",
    // compared without regard to case) and, as everywhere, "COM<n>".
    static bool isReservedPortName(const QString &name);
    // True for "COM<n>" names (any letter case): the other platform's serial
    // ports, refused as port names everywhere.
    static bool isComPortName(const QString &name);
};
