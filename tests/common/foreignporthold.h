#pragma once
// Another run holding a bus endpoint, as far as this process can tell: a
// live process of its own (a sleep) named in the endpoint's lock file the
// way QLockFile writes it. It lets go (the process ends, the file goes) when
// the object goes.

#include "ksportlock.h"

#include <QFile>
#include <QProcess>
#include <QString>
#include <QSysInfo>

namespace flashtest {

class ForeignPortHold
{
public:
    explicit ForeignPortHold(const QString &endpoint) : m_endpoint(endpoint)
    {
        m_process.start(QStringLiteral("sleep"), {QStringLiteral("300")});
        if (!m_process.waitForStarted())
            return;
        QFile file(KSPortLock::lockFilePath(endpoint));
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return;
        m_held = file.write(QByteArray::number(m_process.processId()) + "\nsleep\n"
                            + QSysInfo::machineHostName().toUtf8() + '\n')
                 > 0;
    }
    ~ForeignPortHold()
    {
        end();
        QFile::remove(KSPortLock::lockFilePath(m_endpoint));
    }
    ForeignPortHold(const ForeignPortHold &) = delete;
    ForeignPortHold &operator=(const ForeignPortHold &) = delete;

    bool isHeld() const { return m_held; }
    // How the program names the holder.
    QString holder() const { return QStringLiteral("sleep (process %1)").arg(m_process.processId()); }
    // The holder goes without giving its hold back (a run that was killed).
    void end()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished();
        }
    }

private:
    QString m_endpoint;
    QProcess m_process;
    bool m_held = false;
};

} // namespace flashtest
