#pragma once
// What a test sets up to run the built program: its environment, the bus
// settings it starts with, and a port for a bus that nothing serves.

#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QProcessEnvironment>
#include <QSettings>
#include <QString>
#include <QTcpSocket>

#include <csignal>

namespace flashtest {

// The system's environment with HOME and the XDG folders inside home (the
// runtime folder created, owner-only, as Qt wants it) and the offscreen
// platform, so that a run never touches the real user's settings, logs or
// screen; the folder of the bus locks is the test's own (inherited).
inline QProcessEnvironment programEnvironment(const QString &home)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/data"));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/cache"));
    const QString runtime = home + QStringLiteral("/runtime");
    QDir().mkpath(runtime);
    QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    return env;
}

// The same for a run started without a runtime folder (cron, sudo, a
// service). Qt then makes one of its own in the temporary folder: the
// home's, which goes with it.
inline QProcessEnvironment programEnvironmentWithoutRuntimeFolder(const QString &home)
{
    QProcessEnvironment env = programEnvironment(home);
    env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
    const QString temporary = home + QStringLiteral("/tmp");
    QDir().mkpath(temporary);
    env.insert(QStringLiteral("TMPDIR"), temporary);
    return env;
}

// SIGINT, SIGTERM and SIGHUP back to their default handling in this test
// process where they are ignored, so that a program it starts inherits the
// default: the program keeps a signal it was started with ignored, and a
// test started as a script's background job (scripts/loadrun.sh) has SIGINT
// ignored.
inline void defaultTerminationSignals()
{
    for (const int signalNumber : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction current = {};
        sigaction(signalNumber, nullptr, &current);
        if ((current.sa_flags & SA_SIGINFO) == 0 && current.sa_handler == SIG_IGN)
            std::signal(signalNumber, SIG_DFL);
    }
}

// The program's settings in the config folder configHome: the advanced
// settings on and the scan limited to the addresses first to last.
inline void writeScanSettings(const QString &configHome, int first, int last)
{
    QSettings settings(configHome + QStringLiteral("/Veltrano/Veltrano.ini"), QSettings::IniFormat);
    settings.beginGroup(QStringLiteral("Communication/Settings"));
    settings.setValue(QStringLiteral("AdvancedSettingsEnabled"), true);
    settings.setValue(QStringLiteral("SpecificScan"), true);
    settings.setValue(QStringLiteral("SpecificScanStartAddr"), first);
    settings.setValue(QStringLiteral("SpecificScanEndAddr"), last);
    settings.endGroup();
    settings.sync();
}

// A network port ("TCP" or "UDP") in the bus library's settings in
// configHome: the system at 127.0.0.1:systemPort, the local end on 127.0.0.1
// at any port, and the given reply time-out.
inline void writeNetworkPort(const QString &configHome, const QString &name,
                             const QString &protocol, quint16 systemPort, int replyTimeoutMs)
{
    QSettings settings(configHome + QStringLiteral("/Veltrano/Veltrano.ini"), QSettings::IniFormat);
    settings.beginGroup(QStringLiteral("Communication/Ports/") + name);
    settings.setValue(QStringLiteral("HostAddress"), QStringLiteral("127.0.0.1"));
    settings.setValue(QStringLiteral("HostPort"), 0);
    settings.setValue(QStringLiteral("ClientAddress"), QStringLiteral("127.0.0.1"));
    settings.setValue(QStringLiteral("ClientPort"), systemPort);
    settings.setValue(QStringLiteral("Protocol"), protocol);
    settings.setValue(QStringLiteral("Timeout"), replyTimeoutMs);
    settings.endGroup();
    settings.sync();
}

// A TCP network port, as writeNetworkPort.
inline void writeTcpPort(const QString &configHome, const QString &name, quint16 systemPort,
                         int replyTimeoutMs)
{
    writeNetworkPort(configHome, name, QStringLiteral("TCP"), systemPort, replyTimeoutMs);
}

// A TCP port on 127.0.0.1 that refuses every connection for as long as the
// object lives: a socket holds it bound and never listens, so that nothing
// started meanwhile (the simulator of a test running beside) can take it.
class ClosedPort
{
public:
    ClosedPort() { m_socket.bind(QHostAddress::LocalHost, 0, QAbstractSocket::DontShareAddress); }
    // 0 when no port could be bound.
    quint16 port() const { return m_socket.localPort(); }

private:
    QTcpSocket m_socket;
};

} // namespace flashtest
