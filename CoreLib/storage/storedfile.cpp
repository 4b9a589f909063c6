#include "storedfile.h"

#include "folderownerids.h"
#include "storedcontent.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QRandomGenerator>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using StoredFile::fail;

namespace {

// How many fresh names a writer tries before it gives up (each one taken
// by a file of another writer in the same moment).
constexpr int kFreshNameAttempts = 100;

// Characters of the random part of a fresh name.
constexpr int kFreshNameLength = 6;

QString tr(const char *text)
{
    return QCoreApplication::translate("StoredFile", text);
}

QByteArray nativeName(const QString &path)
{
    return QFile::encodeName(path);
}

QString cleanAbsolute(const QString &path)
{
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

// The folder of a clean absolute path.
QString folderOf(const QString &path)
{
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    return slash <= 0 ? QStringLiteral("/") : path.left(slash);
}

QString lockFailureText(QLockFile &lock, int error)
{
    if (lock.error() == QLockFile::LockFailedError) {
        qint64 pid = 0;
        QString host;
        QString application;
        if (lock.getLockInfo(&pid, &host, &application))
            return tr("it is in use by %1 (process %2)").arg(application).arg(pid);
        return tr("it is in use by another process");
    }
    // QLockFile returns at once after the call that failed (making or
    // writing its file), whose error number is still set.
    return error != 0 ? StoredFile::errorText(error) : tr("its lock file could not be made");
}

// Makes the rename of a new file into folder last through a power loss.
// Its result is not checked: the new file has replaced the old one already,
// which no failure here can undo, and a system that cannot sync a folder
// (some network filesystems) still keeps it while it runs.
void syncFolder(const QString &folder)
{
    const int fd = ::open(nativeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}

// Gives the new file fd the old file's owner and group, each where this
// process may give it: the owner in a root run (saving a user's file leaves
// it the user's), the group also for a user of that group (a shared
// station's log stays writable by the group's members). What the process
// may not give stays as the system made the file: EPERM, and EINVAL for an
// id that the user namespace does not map (a rootless container). 0, or
// the error number of a call that failed otherwise.
int keepOwnerAndGroup(int fd, const StoredContent &stored)
{
    const auto refusedOnly = [](int result) {
        return result == 0 || errno == EPERM || errno == EINVAL ? 0 : errno;
    };
    if (const int error = refusedOnly(::fchown(fd, stored.owner(), gid_t(-1))))
        return error;
    return refusedOnly(::fchown(fd, uid_t(-1), stored.group()));
}

// Writes data into a new file beside target and renames it over target,
// which holds the stored file (or nothing). The new file keeps the old
// one's permissions, owner and group; a new one gets what the process's
// umask allows.
bool replaceWith(const QString &target, const StoredContent &stored, const QByteArray &data,
                 QString *reason)
{
    // A file its user may not write (made read-only on purpose, or another
    // user's) is left as it is, although the folder would let it be
    // replaced.
    if (const int refusal = stored.writeRefusal())
        return fail(reason, StoredFile::errorText(refusal));
    QString fresh;
    int fd = -1;
    int error = StoredFile::withFreshName(
        target,
        [&](const QString &name) {
            fd = ::open(nativeName(name).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                        stored.exists() ? 0600 : 0666);
            return fd < 0 ? errno : 0;
        },
        &fresh);
    if (error != 0)
        return fail(reason, StoredFile::errorText(error));

    if (stored.exists())
        error = keepOwnerAndGroup(fd, stored);
    if (error == 0 && stored.exists() && ::fchmod(fd, stored.permissions()) != 0)
        error = errno;
    if (error == 0)
        error = StoredFile::writeAll(fd, data);
    // On the disk before the rename makes it the stored file: a power loss
    // leaves the old file or the new one, never a cut one.
    if (error == 0 && ::fdatasync(fd) != 0)
        error = errno;
    if (::close(fd) != 0 && error == 0)
        error = errno;
    if (error == 0 && ::rename(nativeName(fresh).constData(), nativeName(target).constData()) != 0)
        error = errno;
    if (error != 0) {
        ::unlink(nativeName(fresh).constData());
        return fail(reason, StoredFile::errorText(error));
    }
    syncFolder(folderOf(target));
    return true;
}

} // namespace

namespace StoredFile {

QString errorText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

QString notRegularText(mode_t mode)
{
    QString kind;
    if (S_ISDIR(mode))
        kind = tr("a folder");
    else if (S_ISCHR(mode))
        kind = tr("a character device");
    else if (S_ISBLK(mode))
        kind = tr("a block device");
    else if (S_ISFIFO(mode))
        kind = tr("a FIFO");
    else if (S_ISSOCK(mode))
        kind = tr("a socket");
    else if (S_ISLNK(mode))
        kind = tr("a link");
    else
        kind = tr("a special file");
    return tr("it is not a regular file but %1").arg(kind);
}

int writeAll(int fd, const QByteArray &data)
{
    // A write cut short (a file-size limit, a full disk) is followed by one
    // that fails with the reason.
    qint64 done = 0;
    while (done < data.size()) {
        const ssize_t count = ::write(fd, data.constData() + done, size_t(data.size() - done));
        if (count > 0)
            done += count;
        else if (count == 0)
            return EIO;
        else if (errno != EINTR)
            return errno;
    }
    return 0;
}

bool resolve(const QString &path, QString *target, QString *reason)
{
    const QString clean = cleanAbsolute(path);
    const QByteArray name = nativeName(clean);
    struct stat info = {};
    if (::lstat(name.constData(), &info) != 0) {
        if (errno != ENOENT)
            return fail(reason, errorText(errno));
        *target = clean;
        return true;
    }
    if (S_ISREG(info.st_mode)) {
        *target = clean;
        return true;
    }
    if (!S_ISLNK(info.st_mode))
        return fail(reason, notRegularText(info.st_mode));

    char *resolved = ::realpath(name.constData(), nullptr);
    if (!resolved) {
        // A link whose target is missing would make a file wherever it
        // points.
        return fail(reason, errno == ENOENT ? tr("it is a link to nothing") : errorText(errno));
    }
    const QString found = QFile::decodeName(resolved);
    std::free(resolved);
    if (::lstat(nativeName(found).constData(), &info) != 0)
        return fail(reason, errno == ENOENT ? tr("it is a link to nothing") : errorText(errno));
    if (!S_ISREG(info.st_mode))
        return fail(reason, notRegularText(info.st_mode));
    *target = found;
    return true;
}

QString freshNameBeside(const QString &target)
{
    static const char kAlphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    QString random(kFreshNameLength, QLatin1Char('x'));
    for (QChar &character : random)
        character = QLatin1Char(kAlphabet[QRandomGenerator::global()->bounded(int(sizeof kAlphabet) - 1)]);
    const QString clean = cleanAbsolute(target);
    return folderOf(clean) + QStringLiteral("/.") + QFileInfo(clean).fileName()
           + QLatin1Char('.') + random;
}

int withFreshName(const QString &target, const std::function<int(const QString &)> &make,
                  QString *fresh)
{
    int error = EEXIST;
    for (int attempt = 0; error == EEXIST && attempt < kFreshNameAttempts; ++attempt) {
        const QString name = freshNameBeside(target);
        error = make(name);
        if (error == 0)
            *fresh = name;
    }
    return error;
}

bool fail(QString *reason, const QString &text)
{
    if (reason)
        *reason = text;
    return false;
}

bool makeFolder(const QString &folder, QString *reason)
{
    const QString clean = cleanAbsolute(folder);
    struct stat info = {};
    if (::stat(nativeName(clean).constData(), &info) == 0)
        return S_ISDIR(info.st_mode) || fail(reason, errorText(ENOTDIR));
    // One folder at a time from the root: the first one that cannot be
    // made gives the reason.
    for (int from = 1;;) {
        const int slash = clean.indexOf(QLatin1Char('/'), from);
        const QByteArray part = nativeName(slash < 0 ? clean : clean.left(slash));
        if (::mkdir(part.constData(), 0777) != 0) {
            if (errno != EEXIST)
                return fail(reason, errorText(errno));
            if (::stat(part.constData(), &info) != 0)
                return fail(reason, errorText(errno));
            if (!S_ISDIR(info.st_mode))
                return fail(reason, errorText(ENOTDIR));
        }
        if (slash < 0)
            return true;
        from = slash + 1;
    }
}

bool read(const QString &path, QByteArray *content, QString *reason)
{
    content->clear();
    const FolderOwnerIds ids(path);
    QString target;
    StoredContent stored;
    return resolve(path, &target, reason) && stored.open(target, reason)
           && stored.readAll(content, reason);
}

bool write(const QString &path, const QByteArray &data, QString *reason)
{
    const FolderOwnerIds ids(path);
    QString target;
    StoredContent stored;
    if (!resolve(path, &target, reason) || !stored.open(target, reason))
        return false;
    if (!stored.exists() && !makeFolder(folderOf(target), reason))
        return false;
    return replaceWith(target, stored, data, reason);
}

bool update(const QString &path, const tContentChange &change, QString *reason)
{
    const QString clean = cleanAbsolute(path);
    const FolderOwnerIds ids(clean);
    // The lock lies beside the path every run names, and needs its folder.
    if (!makeFolder(folderOf(clean), reason))
        return false;
    QLockFile lock(lockFilePath(clean));
    errno = 0;
    if (!lock.tryLock(kLockWaitMs)) {
        const int error = errno;
        return fail(reason, lockFailureText(lock, error));
    }
    QString target;
    StoredContent stored;
    QByteArray content;
    if (!resolve(clean, &target, reason) || !stored.open(target, reason)
        || !stored.readAll(&content, reason))
        return false;
    if (!change(stored, content, reason))
        return false;
    return replaceWith(target, stored, content, reason);
}

QString lockFilePath(const QString &path)
{
    return path + QStringLiteral(".lock");
}

} // namespace StoredFile
