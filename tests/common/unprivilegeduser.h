#pragma once
// The built program run as an unprivileged user (nobody), for tests that run
// as root: the program started through setpriv with that user's ids and no
// further groups.

#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <sys/types.h>
#include <unistd.h>

namespace flashtest {

constexpr uid_t kUnprivilegedUid = 65534;
constexpr gid_t kUnprivilegedGid = 65534;
constexpr int kUnprivilegedProbeTimeoutMs = 60000;

// setpriv's arguments that run program as the unprivileged user (the
// program's own arguments follow).
inline QStringList unprivilegedArguments(const QString &program)
{
    return {QStringLiteral("--reuid=%1").arg(kUnprivilegedUid),
            QStringLiteral("--regid=%1").arg(kUnprivilegedGid), QStringLiteral("--clear-groups"),
            program};
}

// Whether program with arguments runs to exit code 0 as the unprivileged
// user, in the environment env.
inline bool runsAsUnprivileged(const QString &program, const QStringList &arguments,
                               const QProcessEnvironment &env)
{
    QProcess probe;
    probe.setProcessEnvironment(env);
    probe.start(QStringLiteral("setpriv"), unprivilegedArguments(program) + arguments);
    return probe.waitForFinished(kUnprivilegedProbeTimeoutMs)
           && probe.exitStatus() == QProcess::NormalExit && probe.exitCode() == 0;
}

// Hands home and everything in it to uid and gid.
inline bool chownTree(const QString &home, uid_t uid, gid_t gid)
{
    bool ok = ::chown(QFile::encodeName(home).constData(), uid, gid) == 0;
    QDirIterator it(home, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        ok = ::lchown(QFile::encodeName(it.next()).constData(), uid, gid) == 0 && ok;
    return ok;
}

} // namespace flashtest
