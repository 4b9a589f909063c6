#pragma once
// Helpers of the figures measured on simulated buses: a bench-only settings
// folder, polling waits, the manager's port records.

#include "kshandler.h"
#include "serialportenumerator.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSettings>
#include <QTemporaryDir>
#include <QThread>

#include <functional>

// While it lives, settings go to a temporary folder (never the user's) and
// no serial port is known.
class BenchSettingsScope
{
public:
    BenchSettingsScope()
    {
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, m_dir.path());
        SerialPortEnumerator::setSuppliedPorts({});
    }
    ~BenchSettingsScope() { SerialPortEnumerator::clearSuppliedPorts(); }
    BenchSettingsScope(const BenchSettingsScope &) = delete;
    BenchSettingsScope &operator=(const BenchSettingsScope &) = delete;

    QString filePath(const QString &name) const { return m_dir.filePath(name); }

private:
    QTemporaryDir m_dir;
};

// Handles the bench thread's events until condition holds; false after
// timeoutMs.
inline bool benchWaitFor(const std::function<bool()> &condition, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
    return true;
}

// A TCP port record of the manager pointing at a simulator on 127.0.0.1.
inline void benchAddTcpPort(KSHandler *handler, const QString &name, quint16 simPort, int replyTimeoutMs)
{
    handler->portSetNetwork(name, QStringLiteral("127.0.0.1"), 0, QStringLiteral("127.0.0.1"), simPort,
                            0, replyTimeoutMs, false);
}
