#pragma once
// Places where a save cannot succeed, made by a test in its own temporary
// folder: a filesystem that is full, a file-size limit, a folder nobody may
// write to, a device node. Each undoes itself when it goes.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace flashtest {

inline bool runsAsRoot()
{
    return ::geteuid() == 0;
}

// The system's text for an error number, as the program reports it.
inline QString systemErrorText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// Moves this process's main thread into a mount namespace of its own, with
// every mount in it private, so that what the test mounts afterwards is
// seen only by it and by the programs it starts, and goes when they end,
// however the test ends (a killed test would otherwise leave its mounts in
// the build's folders, where the next run cannot remove them). Done once per
// process, before its first mount; only the calling thread moves (the tests
// mount, write and start programs from the main thread). Empty when done,
// else why not.
inline QString ownMountNamespace()
{
    static const QString failure = []() {
        if (::unshare(CLONE_NEWNS) != 0)
            return QStringLiteral("the test cannot have a mount namespace of its own: %1")
                .arg(systemErrorText(errno));
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            return QStringLiteral("the test's mounts cannot be made private: %1")
                .arg(systemErrorText(errno));
        return QString();
    }();
    return failure;
}

// A tmpfs of a few pages mounted at a folder of the test, in the test's own
// mount namespace (root only; see mounted() and failure()). fill() leaves no
// byte free; readOnly() remounts it read-only.
class SmallFilesystem
{
public:
    explicit SmallFilesystem(const QString &mountPoint, int kilobytes = 256) : m_path(mountPoint)
    {
        QDir().mkpath(m_path);
        m_failure = ownMountNamespace();
        if (!m_failure.isEmpty())
            return;
        const QByteArray options = "size=" + QByteArray::number(kilobytes) + "k,mode=0755";
        m_mounted = ::mount("tmpfs", QFile::encodeName(m_path).constData(), "tmpfs", 0,
                            options.constData()) == 0;
        if (!m_mounted)
            m_failure = QStringLiteral("a small filesystem cannot be mounted at %1: %2")
                            .arg(m_path, systemErrorText(errno));
    }
    ~SmallFilesystem()
    {
        if (m_mounted)
            ::umount2(QFile::encodeName(m_path).constData(), MNT_DETACH);
        QDir().rmdir(m_path);
    }
    SmallFilesystem(const SmallFilesystem &) = delete;
    SmallFilesystem &operator=(const SmallFilesystem &) = delete;

    bool mounted() const { return m_mounted; }
    // Why it is not mounted (the reason a test skips with).
    QString failure() const { return m_failure; }
    QString path() const { return m_path; }

    // Writes a filler file until the filesystem refuses another byte.
    void fill()
    {
        QFile filler(m_path + QStringLiteral("/.filler"));
        if (!filler.open(QIODevice::WriteOnly | QIODevice::Append))
            return;
        const QByteArray block(4096, 'f');
        while (filler.write(block) == block.size() && filler.flush()) {
        }
        filler.unsetError();
        const QByteArray byte(1, 'f');
        while (filler.write(byte) == 1 && filler.flush()) {
        }
    }
    // Frees what fill() took.
    void drain() { QFile::remove(m_path + QStringLiteral("/.filler")); }

    bool readOnly()
    {
        return m_mounted
               && ::mount(nullptr, QFile::encodeName(m_path).constData(), nullptr,
                          MS_REMOUNT | MS_RDONLY, nullptr)
                      == 0;
    }

private:
    QString m_path;
    QString m_failure;
    bool m_mounted = false;
};

// Limits the size of every file this process writes to bytes, with SIGXFSZ
// ignored so that a write past it fails with EFBIG instead of ending the
// process. The old limit and the signal's handling come back when the
// object goes.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        ::getrlimit(RLIMIT_FSIZE, &m_old);
        m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit limit = m_old;
        limit.rlim_cur = bytes;
        m_set = ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &m_old);
        std::signal(SIGXFSZ, m_oldHandler);
    }
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;

    bool isSet() const { return m_set; }

private:
    struct rlimit m_old = {};
    void (*m_oldHandler)(int) = SIG_DFL;
    bool m_set = false;
};

// The command line that runs program with arguments under a file-size
// limit of kilobytes (1024 bytes each), SIGXFSZ ignored (for QProcess:
// program "/bin/sh"). prlimit takes the limit in bytes, where the shells'
// ulimit -f counts blocks of different sizes (512 in dash, 1024 in bash).
inline QStringList fileSizeLimitedArguments(const QString &program, const QStringList &arguments,
                                            int kilobytes)
{
    return QStringList{QStringLiteral("-c"),
                       QStringLiteral("trap '' XFSZ; exec prlimit --fsize=%1 \"$0\" \"$@\"")
                           .arg(qint64(kilobytes) * 1024),
                       program}
           + arguments;
}

// A character device node like /dev/null's at path (root only); false when
// it cannot be made.
inline bool makeDeviceNode(const QString &path)
{
    return ::mknod(QFile::encodeName(path).constData(), S_IFCHR | 0666, makedev(1, 3)) == 0;
}

inline bool isCharacterDevice(const QString &path)
{
    struct stat info = {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISCHR(info.st_mode);
}

} // namespace flashtest
