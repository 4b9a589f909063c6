#pragma once
// One console run of the built program in a home folder of the test's (its
// HOME and XDG folders, see programenvironment.h), whose output is gathered
// as it comes. Several runs may share one home, as two runs on one PC share
// the user's settings.

#include "programenvironment.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QString>
#include <QStringList>

#include <csignal>
#include <sys/types.h>

namespace flashtest {

class ConsoleRun
{
public:
    explicit ConsoleRun(const QString &homePath) : m_home(homePath)
    {
        process.setProcessEnvironment(programEnvironment(homePath));
        QObject::connect(&process, &QProcess::readyReadStandardOutput, &process,
                         [this]() { out += process.readAllStandardOutput(); });
    }

    // The built program with these arguments.
    void start(const QStringList &arguments)
    {
        process.start(QStringLiteral(FLASHWRIGHT_EXECUTABLE), arguments);
    }
    bool finished()
    {
        if (process.state() != QProcess::NotRunning)
            return false;
        out += process.readAllStandardOutput();
        return true;
    }
    qint64 pid() const { return process.processId(); }
    // Only to the program: never to the process group (pid 0) of a program
    // that has gone.
    void signal(int signalNumber)
    {
        signalClock.start();
        const pid_t id = pid_t(process.processId());
        if (process.state() == QProcess::Running && id > 0)
            ::kill(id, signalNumber);
    }
    // What the run wrote, for a failure's message.
    QByteArray context() const { return out + "\n--- stderr:\n" + process.readAllStandardError(); }

    QString homePath() const { return m_home; }
    QString settingsFile() const
    {
        return m_home + QStringLiteral("/config/Veltrano/Flashwright.ini");
    }
    QString logFilePath() const
    {
        return m_home + QStringLiteral("/data/Veltrano/Flashwright/Flashwright.log");
    }
    QByteArray logFile() const
    {
        QFile file(logFilePath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // The failed-device list in the program's settings file, as
    // "port/DevId-n=type" entries.
    QStringList failedEntries() const
    {
        QSettings settings(settingsFile(), QSettings::IniFormat);
        QStringList entries;
        const QString prefix = QStringLiteral("UploadHandler/FailedDevices/");
        const QStringList keys = settings.allKeys();
        for (const QString &key : keys) {
            if (key.startsWith(prefix) && key.endsWith(QStringLiteral("/DeviceType")))
                entries << key.mid(prefix.size()).section(QLatin1Char('/'), 0, 1)
                               + QLatin1Char('=') + settings.value(key).toString();
        }
        return entries;
    }

    mutable QProcess process;
    QByteArray out;
    QElapsedTimer signalClock;

private:
    QString m_home;
};

} // namespace flashtest
