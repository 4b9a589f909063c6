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

// A tmpfs of a few pages mounted at a folder of the test (root only; see
// mounted()). fill() leaves no byte free; readOnly() remounts it read-only.
class SmallFilesystem
{
public:
    explicit SmallFilesystem(const QString &mountPoint, int kilobytes = 256) : m_path(mountPoint)
    {
        QDir().mkpath(m_path);
        const QByteArray options = "size=" + QByteArray::number(kilobytes) + "k,mode=0755";
        m_mounted = ::mount("tmpfs", QFile::encodeName(m_path).constData(), "tmpfs", 0,
                            options.constData()) == 0;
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
