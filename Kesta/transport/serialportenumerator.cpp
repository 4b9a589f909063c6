/*
 * Lists serial ports and judges port names and device paths. availablePorts() asks QSerialPortInfo
 * unless a supplied list is active; that list is shared by the whole process and guarded by a
 * mutex. The remaining functions keep no list: they split and check announced "name=path" pairs,
 * test whether a path is a character device, and recognise names kept for serial ports.
 */
#include "serialportenumerator.h"

#include <QCoreApplication>
#include <QFile>
#include <QMutex>
#include <QMutexLocker>
#include <QRegularExpression>
#include <QSerialPortInfo>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace {

// The active flag is separate from the list, so that an empty supplied list still replaces the
// system's and means "no ports".
struct SuppliedPorts
{
    QMutex mutex;
    bool active = false;
    QList<tSerialPortEntry> ports;
};

// Created on first use; C++ makes the initialisation of a local static thread-safe, so the first
// callers may come from several threads.
SuppliedPorts &supplied()
{
    static SuppliedPorts instance;
    return instance;
}

} // namespace

QList<tSerialPortEntry> SerialPortEnumerator::availablePorts()
{
    {
        // The inner block releases the mutex before the system is queried, so a slow enumeration
        // does not hold up other callers. The supplied list is copied while the lock is still
        // held.
        SuppliedPorts &s = supplied();
        QMutexLocker locker(&s.mutex);
        if (s.active)
            return s.ports;
    }

    QList<tSerialPortEntry> result;
    const QList<QSerialPortInfo> infos = QSerialPortInfo::availablePorts();
    result.reserve(infos.size());
    for (const QSerialPortInfo &info : infos) {
        tSerialPortEntry entry;
        entry.name = info.portName();
        entry.manufacturer = info.manufacturer();
        entry.hasProductIdentifier = info.hasProductIdentifier();
        // Meaningful only when the matching has... flag is true; 0 alone does not show that the
        // identifier is absent.
        entry.productIdentifier = info.productIdentifier();
        entry.hasVendorIdentifier = info.hasVendorIdentifier();
        entry.vendorIdentifier = info.vendorIdentifier();
        result.append(entry);
    }
    return result;
}

void SerialPortEnumerator::setSuppliedPorts(const QList<tSerialPortEntry> &ports)
{
    SuppliedPorts &s = supplied();
    QMutexLocker locker(&s.mutex);
    s.active = true;
    s.ports = ports;
}

void SerialPortEnumerator::clearSuppliedPorts()
{
    SuppliedPorts &s = supplied();
    QMutexLocker locker(&s.mutex);
    s.active = false;
    s.ports.clear();
}

QList<tExtraSerialPort> SerialPortEnumerator::parseExtraPorts(const QStringList &items,
                                                             QStringList *problems)
{
    static const QLatin1String kNamePrefix("tty");
    QList<tExtraSerialPort> result;
    for (const QString &item : items) {
        // A comma inside one list item (a quoted value) separates pairs too.
        const QStringList pairs = item.split(QLatin1Char(','));
        for (const QString &written : pairs) {
            const QString pair = written.trimmed();
            if (pair.isEmpty())
                continue;
            // Splits at the first '=', so a later one stays in the path. "ttySIM = /dev/pts/3"
            // gives "ttySIM" and "/dev/pts/3". Without '=' the index is -1 and with an empty name
            // it is 0; both fail the equals > 0 test below.
            const int equals = pair.indexOf(QLatin1Char('='));
            const QString name = pair.left(equals).trimmed();
            const QString location = pair.mid(equals + 1).trimmed();
            // The prefix is compared with regard to case and needs something after it:
            // "tty=/dev/pts/3" and "TTYA=/dev/pts/3" are both skipped.
            const bool valid = equals > 0 && name.startsWith(kNamePrefix)
                               && name.size() > kNamePrefix.size()
                               && !name.contains(QLatin1Char('/'))
                               && !name.contains(QLatin1Char('\\'))
                               && location.startsWith(QLatin1Char('/'));
            if (!valid) {
                if (problems)
                    problems->append(QCoreApplication::translate(
                                         "SerialPortEnumerator",
                                         "Communication/Settings/ExtraSerialPorts: '%1' skipped - "
                                         "not ttyNAME=/dev/path (a name beginning with 'tty' "
                                         "without '/', and the device's full path)")
                                         .arg(pair));
                continue;
            }
            result.append(tExtraSerialPort{pair, name, location});
        }
    }
    return result;
}

bool SerialPortEnumerator::isCharacterDevice(const QString &location, QString *reason)
{
    // stat() follows symbolic links, so a link to a pseudo-terminal passes. The reason is written
    // only on failure, and errno is read before another call can change it.
    struct stat info {};
    if (::stat(QFile::encodeName(location).constData(), &info) != 0) {
        if (reason)
            *reason = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    if (!S_ISCHR(info.st_mode)) {
        if (reason)
            *reason = QCoreApplication::translate("SerialPortEnumerator", "not a character device");
        return false;
    }
    return true;
}

bool SerialPortEnumerator::isReservedPortName(const QString &name)
{
    // Linux serial devices are all named tty<something>; "COM<n>" stays
    // reserved so that settings files written elsewhere keep their meaning.
    return name.startsWith(QLatin1String("tty"), Qt::CaseInsensitive) || isComPortName(name);
}

bool SerialPortEnumerator::isComPortName(const QString &name)
{
    // Anchored at the start and needs at least one digit: "com12" matches, "COM" and "mycom1" do
    // not.
    static const QRegularExpression comName(QStringLiteral("^COM\\d+"),
                                            QRegularExpression::CaseInsensitiveOption);
    return comName.match(name).hasMatch();
}
