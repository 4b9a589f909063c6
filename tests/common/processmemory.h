#pragma once
// The peak resident memory of a process, as the kernel counts it.

#include <QByteArray>
#include <QFile>
#include <QString>

namespace flashtest {

// VmHWM of the running process pid, in kilobytes; 0 once it has gone.
inline long vmHwmKb(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    }
    return 0;
}

} // namespace flashtest
