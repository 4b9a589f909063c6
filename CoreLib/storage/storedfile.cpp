#include "storedfile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QSaveFile>
#include <QTemporaryFile>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace {

QString tr(const char *text)
{
    return QCoreApplication::translate("StoredFile", text);
}

QString systemErrorText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// What stands at a path that is not a regular file, by its stat mode.
QString kindOf(mode_t mode)
{
    if (S_ISDIR(mode))
        return tr("a folder");
    if (S_ISCHR(mode))
        return tr("a character device");
    if (S_ISBLK(mode))
        return tr("a block device");
    if (S_ISFIFO(mode))
        return tr("a FIFO");
    if (S_ISSOCK(mode))
        return tr("a socket");
    return tr("a special file");
}

void setReason(QString *reason, const QString &text)
{
    if (reason)
        *reason = text;
}

QString lockFailureText(QLockFile &lock, const QString &folder)
{
    if (lock.error() == QLockFile::LockFailedError) {
        qint64 pid = 0;
        QString host;
        QString application;
        if (lock.getLockInfo(&pid, &host, &application))
            return tr("it is in use by %1 (process %2)").arg(application).arg(pid);
        return tr("it is in use by another process");
    }
    // QLockFile keeps no system error: a full disk, a read-only or a
    // forbidden folder are told apart by trying the same.
    const QString why = StoredFile::writeFailureReason(folder, 64);
    return why.isEmpty() ? tr("its lock file could not be made") : why;
}

} // namespace

namespace StoredFile {

bool isStorable(const QString &path, QString *reason)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat link = {};
    if (::lstat(name.constData(), &link) != 0) {
        if (errno == ENOENT)
            return true;
        setReason(reason, systemErrorText(errno));
        return false;
    }
    struct stat target = {};
    if (::stat(name.constData(), &target) != 0) {
        // A link whose target is missing would make a file wherever it
        // points.
        setReason(reason, errno == ENOENT ? tr("it is a link to nothing")
                                          : systemErrorText(errno));
        return false;
    }
    if (S_ISREG(target.st_mode))
        return true;
    setReason(reason, tr("it is not a regular file but %1").arg(kindOf(target.st_mode)));
    return false;
}

bool write(const QString &path, const QByteArray &data, QString *reason)
{
    if (!isStorable(path, reason))
        return false;
    const QString folder = QFileInfo(path).absolutePath();
    QDir().mkpath(folder);

    // QSaveFile writes beside the file (beside a link's target) and renames
    // at commit; its destructor drops the new content unless committed.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        // Its text names the step ("Existing file ... is not writable");
        // the same write in the folder gives the system's reason.
        const QString why = writeFailureReason(folder, data.size());
        setReason(reason, why.isEmpty() ? file.errorString() : why);
        return false;
    }
    // A short write sets no error: writing on until a write fails gives the
    // system's reason (a file-size limit, a full disk). The explicit flush
    // matters too: QSaveFile would commit after a failed final flush,
    // putting a cut file in place of the old one.
    qint64 written = 0;
    while (written < data.size()) {
        const qint64 count = file.write(data.constData() + written, data.size() - written);
        if (count <= 0)
            break;
        written += count;
    }
    if (written != data.size() || !file.flush() || file.error() != QFileDevice::NoError) {
        setReason(reason, file.errorString());
        file.cancelWriting();
        return false;
    }
    if (!file.commit()) {
        setReason(reason, file.errorString());
        return false;
    }
    return true;
}

bool update(const QString &path, const tContentChange &change, QString *reason)
{
    if (!isStorable(path, reason))
        return false;
    QDir().mkpath(QFileInfo(path).absolutePath());

    QLockFile lock(lockFilePath(path));
    if (!lock.tryLock(kLockWaitMs)) {
        setReason(reason, lockFailureText(lock, QFileInfo(path).absolutePath()));
        return false;
    }
    // Checked again under the lock: another run may have changed it.
    if (!isStorable(path, reason))
        return false;

    QByteArray stored;
    QFile file(path);
    if (file.exists()) {
        if (!file.open(QIODevice::ReadOnly)) {
            setReason(reason, file.errorString());
            return false;
        }
        stored = file.readAll();
        if (file.error() != QFileDevice::NoError) {
            setReason(reason, file.errorString());
            return false;
        }
        file.close();
    }

    if (!change(stored, reason))
        return false;
    return write(path, stored, reason);
}

QString lockFilePath(const QString &path)
{
    return path + QStringLiteral(".lock");
}

QString writeFailureReason(const QString &folder, qint64 size)
{
    QTemporaryFile probe(folder + QStringLiteral("/.probe-XXXXXX"));
    if (!probe.open())
        return probe.errorString();
    const QByteArray block(4096, '\0');
    for (qint64 written = 0; written < size + block.size(); written += block.size()) {
        // A buffered write and its flush. A flush cut short (a file-size
        // limit inside the block) sets no system error: the next flush of
        // what is left fails with it.
        if (probe.write(block) != block.size() || !probe.flush()) {
            probe.flush();
            return probe.errorString();
        }
    }
    return QString();
}

} // namespace StoredFile
