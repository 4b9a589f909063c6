#pragma once
// Another run holding a bus endpoint: a live process of its own (a sleep)
// that holds the lock of the endpoint's lock file and is named in it, as a
// run of the program holds it. It lets go (the process ends, the file goes)
// when the object goes; end() lets it go as a killed run does, leaving the
// file behind.

#include "ksbuslock.h"

#include <QFile>
#include <QProcess>
#include <QString>

namespace flashtest {

class ForeignPortHold
{
public:
    explicit ForeignPortHold(const QString &endpoint) : m_path(KSBusLock::lockFilePath(endpoint))
    {
        // The shell takes the lock on descriptor 9, writes its process id
        // (which the sleep keeps) and name into the file, says so, and
        // becomes the sleep that holds the descriptor.
        m_process.start(QStringLiteral("/bin/sh"),
                        {QStringLiteral("-c"),
                         QStringLiteral("exec 9<>\"$1\" && flock -n 9 && "
                                        "printf '%s\\nsleep\\n' \"$$\" >&9 && echo held && "
                                        "exec sleep 300"),
                         QStringLiteral("sh"), m_path});
        m_held = m_process.waitForStarted() && m_process.waitForReadyRead()
                 && m_process.readAllStandardOutput() == "held\n";
    }
    ~ForeignPortHold()
    {
        end();
        QFile::remove(m_path);
    }
    ForeignPortHold(const ForeignPortHold &) = delete;
    ForeignPortHold &operator=(const ForeignPortHold &) = delete;

    bool isHeld() const { return m_held; }
    QString lockFilePath() const { return m_path; }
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
    QString m_path;
    QProcess m_process;
    bool m_held = false;
};

} // namespace flashtest
