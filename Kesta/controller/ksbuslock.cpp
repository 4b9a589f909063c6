#include "ksbuslock.h"

#include "kspipelisthandler.h"
#include "ksnetworkpipe.h"
#include "serialdeviceaccess.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QMutex>
#include <QMutexLocker>
#include <QThread>
#include <QUrl>

#include <cerrno>
#include <cstring>
#include <map>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The lock files of every program of the bus library share one name
// pattern, so that they exclude each other whatever their names.
const QString kLockFilePrefix = QStringLiteral("kesta-bus-");
const QString kLockFileSuffix = QStringLiteral(".lock");

// The folders every run may share, in the order they are tried.
const char *const kSharedLockFolders[] = {"/run/lock", "/var/lock", "/tmp"};

// Every user may open a lock file to take or test its lock.
constexpr mode_t kLockFileMode = 0666;
// Lock file names stay well below the system's limit of 255 bytes: an
// endpoint too long for one is named by its hash.
constexpr int kMaxFileNameLength = 200;
// At most this much of a lock file is read for its holder, and at most this
// much of the program's name shown.
constexpr int kMaxHolderBytes = 256;
constexpr int kMaxProgramNameLength = 64;

// A file that its holder removed while this run opened it and waited for
// its lock is opened afresh: as often as the lock changes hands meanwhile,
// within a bound.
constexpr int kOpenAttempts = 64;
// Another run that only looks at a lock (holderOf) holds it for a moment: a
// lock found held is tried again a few times before it counts as held.
constexpr int kHeldAttempts = 5;
constexpr unsigned long kHeldRetryMs = 20;

const char *const kContext = "KSBusLock";

// The process's holds: an endpoint's open lock file and how many ports use
// it. flock(2) belongs to one open file: a second open of the same file in
// this process would be refused by the first, so each endpoint has one.
struct tHold
{
    int fd = -1;
    QByteArray path;
    int users = 0;
};

QMutex &holdsMutex()
{
    static QMutex mutex;
    return mutex;
}

std::map<QString, tHold> &holds()
{
    static std::map<QString, tHold> table;
    return table;
}

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

QString unusableText(const QByteArray &path, const QString &reason)
{
    return QCoreApplication::translate(kContext, "The bus lock %1 cannot be used: %2.")
        .arg(QFile::decodeName(path), reason);
}

bool sameFile(const struct stat &a, const struct stat &b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The private name a run gives a lock file it makes before the file goes
// into place: the lock file's own name behind a dot, then a dot and a unique
// part. Only the run that made it knows it, and it is removed once the file
// has its public name.
QByteArray privateNamePrefix(const QByteArray &path)
{
    const int slash = path.lastIndexOf('/');
    return path.left(slash + 1) + '.' + path.mid(slash + 1) + '.';
}

enum class LockOutcome {
    Taken,
    HeldByOther,
    Unusable,
    // The file went (or came) while this run looked: look again.
    Vanished,
};

// Writes this process's name into the lock file it holds. A file that cannot
// be written keeps the hold; another run then names "another process".
void nameHolder(int fd)
{
    QString program = QCoreApplication::applicationName();
    if (program.isEmpty())
        program = QStringLiteral("?");
    const QByteArray text =
        QByteArray::number(qint64(::getpid())) + '\n' + program.toUtf8() + '\n';
    if (::ftruncate(fd, 0) == 0) {
        [[maybe_unused]] const ssize_t written =
            ::pwrite(fd, text.constData(), size_t(text.size()), 0);
    }
}

// Makes the lock file at path, held by this run and naming it: the file is
// made under a private name with its final mode and content and locked, and
// only then linked into place, so that no run ever finds it with the mode
// the umask gave it, empty, or free before its maker holds it. Vanished when
// another run put its own file there first.
LockOutcome createLockFile(const QByteArray &path, int *fd, int *error)
{
    QByteArray privateName = privateNamePrefix(path) + "XXXXXX";
    const int file = ::mkostemp(privateName.data(), O_CLOEXEC);
    if (file < 0) {
        *error = errno;
        return LockOutcome::Unusable;
    }
    // Neither the umask nor mkostemp's owner-only mode: every user may open
    // the file to take or test its lock.
    LockOutcome outcome = LockOutcome::Taken;
    if (::fchmod(file, kLockFileMode) != 0 || ::flock(file, LOCK_EX | LOCK_NB) != 0) {
        *error = errno;
        // The holder of the lock looks at private files it finds unheld
        // for a moment (clearLeftPrivateNames): make another.
        outcome = *error == EWOULDBLOCK ? LockOutcome::Vanished : LockOutcome::Unusable;
    } else {
        nameHolder(file);
        if (::link(privateName.constData(), path.constData()) != 0) {
            *error = errno;
            // EEXIST: another run's file came first. ENOENT: the private
            // file went before its lock was taken (the holder cleared it as
            // one left behind): make another.
            outcome = *error == EEXIST || *error == ENOENT ? LockOutcome::Vanished
                                                            : LockOutcome::Unusable;
        }
    }
    ::unlink(privateName.constData());
    if (outcome != LockOutcome::Taken) {
        ::close(file);
        return outcome;
    }
    *fd = file;
    return outcome;
}

// Clears the private names of the lock file at path that runs which made
// the lock file left behind, as the lock's holder may (only it calls this):
// a second name of the held file itself (info), left by a maker that ended
// between linking the file into place and removing that name, and a private
// file whose maker ended before linking it (one nobody holds: a maker holds
// its file from before the link). Each is removed where this run may remove
// it (in a sticky folder only its owner may); the held file's own private
// name counts as no second name either way. Returns how many names the held
// file has besides its public one and such a private name.
nlink_t clearLeftPrivateNames(const QByteArray &path, const struct stat &info)
{
    const QByteArray prefix = privateNamePrefix(path);
    const int slash = prefix.lastIndexOf('/');
    const QDir folder(QFile::decodeName(prefix.left(slash)));
    const QStringList names = folder.entryList(
        {QFile::decodeName(prefix.mid(slash + 1)) + QLatin1Char('*')},
        QDir::Files | QDir::Hidden | QDir::System);
    nlink_t otherNames = info.st_nlink - 1;
    for (const QString &name : names) {
        const QByteArray other = QFile::encodeName(folder.filePath(name));
        struct stat otherInfo = {};
        if (::lstat(other.constData(), &otherInfo) != 0 || !S_ISREG(otherInfo.st_mode))
            continue;
        if (sameFile(otherInfo, info)) {
            ::unlink(other.constData());
            if (otherNames > 0)
                --otherNames;
            continue;
        }
        // Another maker's private file: one being made is held by its maker
        // before its link, so a file nobody holds was left by a maker that
        // is gone. (A maker that loses its file this way before it locks it
        // finds it gone at its link and makes another.)
        const int fd = ::open(other.constData(), O_RDONLY | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat opened = {};
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &opened) == 0
            && sameFile(opened, otherInfo) && opened.st_nlink == 1)
            ::unlink(other.constData());
        ::close(fd);
    }
    return otherNames;
}

// The holder a lock file names; "another process" when it names none (a
// holder that has not written its name yet, or a file of another program).
QString holderNamedIn(int fd)
{
    const QString unnamed = QCoreApplication::translate(kContext, "another process");
    char buffer[kMaxHolderBytes];
    const ssize_t count = ::pread(fd, buffer, sizeof(buffer), 0);
    if (count <= 0)
        return unnamed;
    const QList<QByteArray> lines = QByteArray(buffer, int(count)).split('\n');
    // Both lines whole, each with its line end.
    if (lines.size() < 3)
        return unnamed;
    bool ok = false;
    const qint64 pid = lines.at(0).toLongLong(&ok);
    QString program = QString::fromUtf8(lines.at(1)).left(kMaxProgramNameLength);
    for (QChar &c : program) {
        if (!c.isPrint())
            c = QLatin1Char('?');
    }
    if (!ok || pid <= 0 || program.trimmed().isEmpty())
        return unnamed;
    return QCoreApplication::translate(kContext, "%1 (process %2)").arg(program).arg(pid);
}

// Takes the lock of the existing file at path: on Taken fd is its open
// file, else failure says why not (nothing on Vanished). The file is opened
// for reading and writing, never through a link, without waiting on
// anything that is not a file, and never made: in a sticky folder the system
// may refuse O_CREAT on a file another user owns.
LockOutcome lockExistingFile(const QByteArray &path, int *fd, QString *failure)
{
    constexpr int kFlags = O_RDWR | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC;
    const int file = ::open(path.constData(), kFlags);
    if (file < 0) {
        if (errno == ENOENT)
            return LockOutcome::Vanished;
        *failure = unusableText(path, systemError(errno));
        return LockOutcome::Unusable;
    }
    struct stat opened = {};
    if (::fstat(file, &opened) != 0) {
        *failure = unusableText(path, systemError(errno));
        ::close(file);
        return LockOutcome::Unusable;
    }
    if (!S_ISREG(opened.st_mode)) {
        *failure = unusableText(path,
                                QCoreApplication::translate(kContext, "it is not a regular file"));
        ::close(file);
        return LockOutcome::Unusable;
    }
    int locked = -1;
    for (int held = 0; held < kHeldAttempts; ++held) {
        if (held > 0) {
            QThread::msleep(kHeldRetryMs);
            // Removed by its holder meanwhile: its lock guards nothing now.
            if (::fstat(file, &opened) == 0 && opened.st_nlink == 0) {
                ::close(file);
                return LockOutcome::Vanished;
            }
        }
        locked = ::flock(file, LOCK_EX | LOCK_NB);
        if (locked == 0 || errno != EWOULDBLOCK)
            break;
    }
    if (locked != 0) {
        const int lockError = errno;
        if (lockError == EWOULDBLOCK)
            *failure = KSBusLock::inUseText(holderNamedIn(file));
        else
            *failure = unusableText(path, systemError(lockError));
        ::close(file);
        return lockError == EWOULDBLOCK ? LockOutcome::HeldByOther : LockOutcome::Unusable;
    }
    *fd = file;
    return LockOutcome::Taken;
}

// Takes the lock of the file at path, making the file when it is not there:
// on Taken fd is its open file, else failure says why not.
LockOutcome lockFile(const QByteArray &path, int *fd, QString *failure)
{
    for (int attempt = 0; attempt < kOpenAttempts; ++attempt) {
        int file = -1;
        bool created = false;
        LockOutcome outcome = lockExistingFile(path, &file, failure);
        if (outcome == LockOutcome::Vanished) {
            int error = 0;
            outcome = createLockFile(path, &file, &error);
            if (outcome == LockOutcome::Unusable)
                *failure = unusableText(path, systemError(error));
            created = outcome == LockOutcome::Taken;
        }
        if (outcome == LockOutcome::Vanished)
            continue;
        if (outcome != LockOutcome::Taken)
            return outcome;
        // Held now: the file must still be the one the name leads to. Its
        // last holder may have removed it between this run's open and its
        // lock (the lock then guards a file nobody else finds), or removed
        // it and another run made a new one.
        struct stat opened = {};
        struct stat named = {};
        if (::fstat(file, &opened) != 0 || ::lstat(path.constData(), &named) != 0
            || !sameFile(opened, named) || opened.st_nlink == 0) {
            ::close(file);
            continue;
        }
        // A file with a second name (a hard link to some other file) would
        // have the holder's name written into that file; a private name its
        // maker left is no such name, whether or not this run may remove it.
        if (clearLeftPrivateNames(path, opened) != 0) {
            ::close(file);
            *failure = unusableText(
                path, QCoreApplication::translate(kContext, "it has more than one name"));
            return LockOutcome::Unusable;
        }
        if (!created)
            nameHolder(file);
        *fd = file;
        return LockOutcome::Taken;
    }
    *failure = unusableText(path, systemError(EAGAIN));
    return LockOutcome::Unusable;
}

// Gives up a hold: the file is removed while still locked (so that no run
// finds it between the two), where this user may remove it; otherwise it
// stays, without a name in it.
void unlockFile(const tHold &hold)
{
    struct stat opened = {};
    struct stat named = {};
    const bool stillNamed = ::fstat(hold.fd, &opened) == 0
                            && ::lstat(hold.path.constData(), &named) == 0
                            && sameFile(opened, named);
    if (!stillNamed || ::unlink(hold.path.constData()) != 0) {
        [[maybe_unused]] const int emptied = ::ftruncate(hold.fd, 0);
    }
    ::close(hold.fd);
}

} // namespace

KSBusLock::~KSBusLock()
{
    release();
}

QString KSBusLock::endpointOf(const tPipeDetails &record)
{
    if (record.isSerial()) {
        const QString device = SerialDeviceAccess::devicePath(
            record.getDevicePath().isEmpty() ? record.getName() : record.getDevicePath());
        const QString real = QFileInfo(device).canonicalFilePath();
        return QStringLiteral("serial:") + (real.isEmpty() ? QDir::cleanPath(device) : real);
    }
    // The address the pipe connects to; an IPv4 address written in its IPv6
    // form (::ffff:127.0.0.1) reaches the same peer as the IPv4 address.
    const QHostAddress address = KSNetworkPipe::peerAddress(record.getClientAddress());
    bool isIPv4 = false;
    const quint32 ipv4 = address.toIPv4Address(&isIPv4);
    QString host;
    if (address.isNull())
        host = record.getClientAddress();
    else
        host = isIPv4 ? QHostAddress(ipv4).toString() : address.toString();
    return (record.getProtocol() == 1 ? QStringLiteral("udp:") : QStringLiteral("tcp:")) + host
           + QLatin1Char(':') + QString::number(record.getClientPort());
}

QString KSBusLock::lockFolder()
{
    const QString configured = qEnvironmentVariable(kLockFolderVariable);
    if (!configured.isEmpty())
        return QDir::cleanPath(configured);
    // The same choice for every user: by the folders' modes, not by what
    // this user may do.
    constexpr mode_t kSharedMode = S_IWOTH | S_ISVTX;
    for (const char *folder : kSharedLockFolders) {
        struct stat info = {};
        if (::stat(folder, &info) == 0 && S_ISDIR(info.st_mode)
            && (info.st_mode & kSharedMode) == kSharedMode)
            return QString::fromLatin1(folder);
    }
    return QStringLiteral("/tmp");
}

QString KSBusLock::lockFilePath(const QString &endpoint)
{
    // Every character but letters, digits and "-._~" is encoded, the path's
    // slashes too: one file name per endpoint, none shared by two.
    QString name = QString::fromLatin1(QUrl::toPercentEncoding(endpoint));
    if (kLockFilePrefix.size() + name.size() + kLockFileSuffix.size() > kMaxFileNameLength)
        name = QString::fromLatin1(
            QCryptographicHash::hash(endpoint.toUtf8(), QCryptographicHash::Sha256).toHex());
    return lockFolder() + QLatin1Char('/') + kLockFilePrefix + name + kLockFileSuffix;
}

QString KSBusLock::inUseText(const QString &holder)
{
    return QCoreApplication::translate(kContext, "The port is in use by %1.").arg(holder);
}

bool KSBusLock::acquire(const QString &endpoint, QString *failure)
{
    release();
    QMutexLocker locker(&holdsMutex());
    auto existing = holds().find(endpoint);
    if (existing == holds().end()) {
        tHold hold;
        hold.path = QFile::encodeName(lockFilePath(endpoint));
        QString text;
        if (lockFile(hold.path, &hold.fd, &text) != LockOutcome::Taken) {
            if (failure)
                *failure = text;
            return false;
        }
        existing = holds().emplace(endpoint, hold).first;
    }
    ++existing->second.users;
    m_endpoint = endpoint;
    return true;
}

void KSBusLock::release()
{
    if (m_endpoint.isEmpty())
        return;
    QMutexLocker locker(&holdsMutex());
    auto hold = holds().find(m_endpoint);
    if (hold != holds().end() && --hold->second.users <= 0) {
        unlockFile(hold->second);
        holds().erase(hold);
    }
    m_endpoint.clear();
}

QString KSBusLock::holderOf(const QString &endpoint)
{
    QMutexLocker locker(&holdsMutex());
    if (holds().count(endpoint) > 0)
        return QString();
    const QByteArray path = QFile::encodeName(lockFilePath(endpoint));
    const int fd =
        ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return QString();
    QString holder;
    // A shared lock is enough to see whether a run holds the file; it is
    // given back at once.
    struct stat info = {};
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
        if (::flock(fd, LOCK_SH | LOCK_NB) == 0)
            ::flock(fd, LOCK_UN);
        else if (errno == EWOULDBLOCK)
            holder = holderNamedIn(fd);
    }
    ::close(fd);
    return holder;
}
