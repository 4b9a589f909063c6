#pragma once
// One console run of the built program in a home folder of the test's (its
// HOME and XDG folders, see programenvironment.h), whose standard output and
// standard error are gathered as they come. Several runs may share one home,
// as two runs on one PC share the user's settings; the home outlives the
// run, so that a later run of the test may use it again.

#include "filefaults.h"
#include "programenvironment.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QString>
#include <QStringList>
#include <QTest>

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
                         [this]() { takeOut(process.readAllStandardOutput()); });
        QObject::connect(&process, &QProcess::readyReadStandardError, &process,
                         [this]() { err += process.readAllStandardError(); });
    }

    // The unattended upgrade of the modules on port: "-c -a -p port".
    static QStringList upgradeArguments(const QString &port)
    {
        return {QStringLiteral("-c"), QStringLiteral("-a"), QStringLiteral("-p"), port};
    }

    // Stores a TCP port to a simulator on 127.0.0.1:systemPort in the bus
    // settings of the home, with the scan limited to scanFirst..scanLast.
    void storeTcpPort(const QString &name, quint16 systemPort, int replyTimeoutMs, int scanFirst,
                      int scanLast) const
    {
        writeScanSettings(configHome(), scanFirst, scanLast);
        writeTcpPort(configHome(), name, systemPort, replyTimeoutMs);
    }

    // The built program with these arguments.
    void start(const QStringList &arguments)
    {
        startClock.start();
        process.start(QStringLiteral(FLASHWRIGHT_EXECUTABLE), arguments);
    }
    // The built program started by launcher (nohup, say) with these arguments.
    void startThrough(const QString &launcher, const QStringList &arguments)
    {
        process.start(launcher, QStringList{QStringLiteral(FLASHWRIGHT_EXECUTABLE)} + arguments);
    }
    // The built program under a file-size limit of kilobytes (1024 bytes
    // each), SIGXFSZ ignored, so that a write past it fails with EFBIG.
    void startWithFileSizeLimit(const QStringList &arguments, int kilobytes)
    {
        process.start(QStringLiteral("/bin/sh"),
                      fileSizeLimitedArguments(QStringLiteral(FLASHWRIGHT_EXECUTABLE), arguments,
                                               kilobytes));
    }

    bool finished()
    {
        if (process.state() != QProcess::NotRunning)
            return false;
        takeOut(process.readAllStandardOutput());
        err += process.readAllStandardError();
        return true;
    }
    // Waits until the standard output holds text (a moment of the run to
    // act at, such as a transfer's progress line); false when the run ended
    // or timeoutMs passed first.
    bool reaches(const QByteArray &text, int timeoutMs)
    {
        if (!QTest::qWaitFor([&] { return out.contains(text) || finished(); }, timeoutMs))
            return false;
        return out.contains(text) && !finished();
    }
    bool endedWith(int code) const
    {
        return process.exitStatus() == QProcess::NormalExit && process.exitCode() == code;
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
    QByteArray context() const { return out + "\n--- standard error:\n" + err; }
    // The same with the application log of the home.
    QByteArray contextWithLog() const { return context() + "\n--- log:\n" + logFile(); }

    QString homePath() const { return m_home; }
    QString configHome() const { return m_home + QStringLiteral("/config"); }
    QString settingsFile() const
    {
        return configHome() + QStringLiteral("/Veltrano/Flashwright.ini");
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
    // "port/DevId-n=type" entries (a temporary port's by its bus endpoint,
    // "tcp:127.0.0.1:port/DevId-n=type").
    QStringList failedEntries() const { return failedDevices(false); }
    // The same as "port/DevId-n=type version" entries.
    QStringList failedEntriesWithVersions() const { return failedDevices(true); }

    QProcess process;
    QByteArray out;
    QByteArray err;
    QElapsedTimer signalClock;
    // Each complete line of the standard output (without its "\r\n") with
    // the time it arrived, in milliseconds since start().
    struct tStampedLine
    {
        qint64 atMs;
        QByteArray text;
    };
    QList<tStampedLine> stampedLines;

private:
    void takeOut(const QByteArray &chunk)
    {
        out += chunk;
        pendingLine += chunk;
        const qint64 at = startClock.isValid() ? startClock.elapsed() : 0;
        int end;
        while ((end = pendingLine.indexOf("\r\n")) >= 0) {
            stampedLines.append({at, pendingLine.left(end)});
            pendingLine.remove(0, end + 2);
        }
    }

    QElapsedTimer startClock;
    QByteArray pendingLine;

    QStringList failedDevices(bool withVersions) const
    {
        QSettings settings(settingsFile(), QSettings::IniFormat);
        QStringList entries;
        const QStringList prefixes{QStringLiteral("UploadHandler/FailedDevices/"),
                                   QStringLiteral("UploadHandler/FailedEndpoints/")};
        const QString typeKey = QStringLiteral("DeviceType");
        const QStringList keys = settings.allKeys();
        for (const QString &key : keys) {
            for (const QString &prefix : prefixes) {
                if (!key.startsWith(prefix) || !key.endsWith(QLatin1Char('/') + typeKey))
                    continue;
                QString entry = key.mid(prefix.size()).section(QLatin1Char('/'), 0, 1)
                                + QLatin1Char('=') + settings.value(key).toString();
                if (withVersions) {
                    const QString group = key.left(key.size() - typeKey.size());
                    entry += QLatin1Char(' ')
                             + settings.value(group + QStringLiteral("Version")).toString();
                }
                entries << entry;
            }
        }
        return entries;
    }

    QString m_home;
};

} // namespace flashtest
