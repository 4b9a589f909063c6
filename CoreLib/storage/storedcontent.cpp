#include "storedcontent.h"

#include "storedfile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using StoredFile::fail;

namespace {

// Bytes read at a time beyond what the file's size announced.
constexpr qint64 kReadChunk = 64 * 1024;
// The largest file read: far more than any settings file or log this
// program writes, and far less than a byte array can hold.
constexpr qint64 kMaxContentBytes = 64 * 1024 * 1024;

bool tooLarge(QString *reason)
{
    return fail(reason, QCoreApplication::translate("StoredContent", "it is larger than %1 MiB")
                            .arg(kMaxContentBytes / (1024 * 1024)));
}

} // namespace

StoredContent::~StoredContent()
{
    removePrivateName();
    if (m_fd >= 0)
        ::close(m_fd);
}

void StoredContent::removePrivateName()
{
    if (!m_private.isEmpty())
        ::unlink(QFile::encodeName(m_private).constData());
    m_private.clear();
}

bool StoredContent::open(const QString &target, QString *reason)
{
    m_target = target;
    // O_NOFOLLOW: a link put in its place since it was resolved is not
    // followed. O_NONBLOCK: a FIFO or a device swapped in is not waited on
    // (and fstat then refuses it). O_NOCTTY: a terminal never becomes ours.
    const int fd = ::open(QFile::encodeName(target).constData(),
                          O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT)
            return true;
        return fail(reason, errno == ELOOP ? StoredFile::notRegularText(S_IFLNK)
                                           : StoredFile::errorText(errno));
    }
    struct stat info = {};
    if (::fstat(fd, &info) != 0) {
        const int error = errno;
        ::close(fd);
        return fail(reason, StoredFile::errorText(error));
    }
    if (!S_ISREG(info.st_mode)) {
        ::close(fd);
        return fail(reason, StoredFile::notRegularText(info.st_mode));
    }
    m_fd = fd;
    m_size = info.st_size;
    m_permissions = info.st_mode & 07777;
    m_owner = info.st_uid;
    m_group = info.st_gid;
    return true;
}

int StoredContent::writeRefusal() const
{
    if (m_fd < 0)
        return 0;
    // Asked of the path the file was opened at: the descriptor is open for
    // reading only, and the answer is about the user, not the open.
    if (::faccessat(AT_FDCWD, QFile::encodeName(m_target).constData(), W_OK, AT_EACCESS) == 0)
        return 0;
    // A file that went meanwhile is replaced as a missing one would be.
    return errno == ENOENT ? 0 : errno;
}

bool StoredContent::readAll(QByteArray *content, QString *reason) const
{
    content->clear();
    if (m_fd < 0)
        return true;
    if (m_size > kMaxContentBytes)
        return tooLarge(reason);
    // The announced size and one byte more, which finds the end at once;
    // more room only while the file turns out longer.
    QByteArray bytes(int(m_size + 1), Qt::Uninitialized);
    qint64 have = 0;
    for (;;) {
        if (have == bytes.size()) {
            if (have > kMaxContentBytes)
                return tooLarge(reason);
            bytes.resize(int(have + kReadChunk));
        }
        const ssize_t count = ::pread(m_fd, bytes.data() + have, size_t(bytes.size() - have), have);
        if (count > 0) {
            have += count;
        } else if (count == 0) {
            break;
        } else if (errno != EINTR) {
            return fail(reason, StoredFile::errorText(errno));
        }
    }
    bytes.resize(int(have));
    *content = bytes;
    return true;
}

bool StoredContent::privateName(QString *name, QString *reason)
{
    if (m_size > kMaxContentBytes)
        return tooLarge(reason);
    if (m_private.isEmpty() && m_fd >= 0 && m_size > 0 && !linkBeside(&m_private)
        && !copyToTemporaryFolder(&m_private, reason))
        return false;
    *name = m_private;
    return true;
}

bool StoredContent::linkBeside(QString *name) const
{
    // The opened file itself, by its descriptor: what was checked is what
    // the name gets, whatever the path holds now.
    const QByteArray self = "/proc/self/fd/" + QByteArray::number(m_fd);
    return StoredFile::withFreshName(
               m_target,
               [&](const QString &fresh) {
                   return ::linkat(AT_FDCWD, self.constData(), AT_FDCWD,
                                   QFile::encodeName(fresh).constData(), AT_SYMLINK_FOLLOW)
                                  == 0
                              ? 0
                              : errno;
               },
               name)
           == 0;
}

bool StoredContent::copyToTemporaryFolder(QString *name, QString *reason) const
{
    QByteArray bytes;
    if (!readAll(&bytes, reason))
        return false;
    const QString folder = QDir::tempPath() + QStringLiteral("/stored");
    const int error = StoredFile::withFreshName(
        folder,
        [&](const QString &fresh) {
            const QByteArray native = QFile::encodeName(fresh);
            const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
            if (fd < 0)
                return errno;
            int written = StoredFile::writeAll(fd, bytes);
            if (::close(fd) != 0 && written == 0)
                written = errno;
            if (written != 0)
                ::unlink(native.constData());
            return written;
        },
        name);
    return error == 0 || fail(reason, StoredFile::errorText(error));
}
