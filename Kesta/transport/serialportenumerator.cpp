#include "serialportenumerator.h"

#include <QMutex>
#include <QMutexLocker>
#include <QRegularExpression>
#include <QSerialPortInfo>

namespace {

struct SuppliedPorts
{
    QMutex mutex;
    bool active = false;
    QList<tSerialPortEntry> ports;
};

SuppliedPorts &supplied()
{
    static SuppliedPorts instance;
    return instance;
}

} // namespace

QList<tSerialPortEntry> SerialPortEnumerator::availablePorts()
{
    {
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

bool SerialPortEnumerator::isReservedPortName(const QString &name)
{
    // Linux serial devices are all named tty<something>; "COM<n>" stays
    // reserved so that settings files written elsewhere keep their meaning.
    static const QRegularExpression reserved(QStringLiteral("^(COM\\d+|tty)"),
                                             QRegularExpression::CaseInsensitiveOption);
    return reserved.match(name).hasMatch();
}
