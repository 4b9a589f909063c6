#pragma once
// The built program run as an unprivileged user (nobody), for tests that run
// as root: the program started through setpriv with that user's ids and no
// further groups, with folders of its own that it can reach wherever the
// clone lies (see UnprivilegedArea).

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

#include <sys/stat.h>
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

// Whether every user may enter folder: it and each folder above it may be
// searched by all (a checkout below a home of mode 0700 may not).
inline bool everyUserReaches(const QString &folder)
{
    QString path = QFileInfo(folder).absoluteFilePath();
    while (true) {
        struct stat info = {};
        if (::stat(QFile::encodeName(path).constData(), &info) != 0 || !S_ISDIR(info.st_mode)
            || (info.st_mode & S_IXOTH) == 0)
            return false;
        if (path == QLatin1String("/"))
            return true;
        path = QFileInfo(path).absolutePath();
    }
}

// Folders of the test's for a program that runs as another user, below the
// system's temporary folder where every user reaches it: the test's own
// temporary folder (TMPDIR) when it is reachable, else /tmp or /var/tmp. In
// it: a home for that user (owned by it where the test runs as root, else
// the test's own), a lock folder that the test's runs and the
// user's share (sticky and writable by all, as the machine's is), and
// copies of programs the user may execute (a build below a home of mode 0700
// cannot be). All of it goes with the object.
class UnprivilegedArea
{
public:
    UnprivilegedArea()
    {
        QStringList bases{QDir::tempPath(), QStringLiteral("/tmp"), QStringLiteral("/var/tmp")};
        for (const QString &base : bases) {
            if (!everyUserReaches(base))
                continue;
            m_dir.reset(new QTemporaryDir(base + QStringLiteral("/flashtest-user-XXXXXX")));
            if (m_dir->isValid())
                break;
            m_dir.reset();
        }
        if (!m_dir) {
            m_failure = QStringLiteral("no temporary folder that the unprivileged user (uid %1) "
                                       "can reach: tried %2")
                            .arg(kUnprivilegedUid)
                            .arg(bases.join(QStringLiteral(", ")));
            return;
        }
        const QByteArray root = QFile::encodeName(m_dir->path());
        const QByteArray locks = QFile::encodeName(lockFolder());
        const QByteArray bin = QFile::encodeName(m_dir->filePath(QStringLiteral("bin")));
        if (::chmod(root.constData(), 0755) != 0 || ::mkdir(locks.constData(), 0755) != 0
            || ::chmod(locks.constData(), 01777) != 0 || ::mkdir(bin.constData(), 0755) != 0
            || !QDir().mkpath(home()) || !handHomeOver())
            m_failure = QStringLiteral("the folders for the unprivileged user in %1 cannot be "
                                       "made")
                            .arg(m_dir->path());
    }

    // Hands the home and everything in it to the unprivileged user, where
    // this process runs as root (else it is the user's own already).
    bool handHomeOver() const
    {
        return ::geteuid() != 0 || chownTree(home(), kUnprivilegedUid, kUnprivilegedGid);
    }

    // Empty when the folders are there; else why not.
    QString failure() const { return m_failure; }
    QString path() const { return m_dir ? m_dir->path() : QString(); }
    // The user's home.
    QString home() const { return path() + QStringLiteral("/home"); }
    // The lock folder of the runs that meet each other here.
    QString lockFolder() const { return path() + QStringLiteral("/locks"); }

    // A copy of program that every user may execute, under the same file
    // name (the program names itself by it); empty when it cannot be made.
    QString program(const QString &program)
    {
        const QString copy = path() + QStringLiteral("/bin/") + QFileInfo(program).fileName();
        if (!QFile::exists(copy)
            && (!QFile::copy(program, copy)
                || ::chmod(QFile::encodeName(copy).constData(), 0755) != 0))
            return QString();
        return copy;
    }

    // env with the shared lock folder.
    QProcessEnvironment withLockFolder(QProcessEnvironment env) const
    {
        env.insert(QStringLiteral("FLASHWRIGHT_LOCK_DIR"), lockFolder());
        return env;
    }

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_failure;
};

} // namespace flashtest
