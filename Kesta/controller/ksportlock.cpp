#include "ksportlock.h"

#include "kspipelisthandler.h"
#include "serialdeviceaccess.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QHostAddress>
#include <QLockFile>
#include <QMutex>
#include <QMutexLocker>
#include <QStandardPaths>
#include <QUrl>

#include <map>
#include <memory>

namespace {

// The lock files of every program of the bus library share one name
// pattern, so that they exclude each other whatever their names.
const QString kLockFilePrefix = QStringLiteral("kesta-bus-");

// The process's holds: an endpoint's lock file and how many ports use it.
struct tHold
{
    std::unique_ptr<QLockFile> file;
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

QString holderText(QLockFile &file)
{
    qint64 pid = 0;
    QString host;
    QString application;
    if (!file.getLockInfo(&pid, &host, &application))
        return QCoreApplication::translate("KSPortLock", "another process");
    return QCoreApplication::translate("KSPortLock", "%1 (process %2)")
        .arg(application.isEmpty() ? QStringLiteral("?") : application)
        .arg(pid);
}

} // namespace

KSPortLock::~KSPortLock()
{
    release();
}

QString KSPortLock::endpointOf(const tPipeDetails &record)
{
    if (record.isSerial()) {
        const QString device = SerialDeviceAccess::devicePath(
            record.getDevicePath().isEmpty() ? record.getName() : record.getDevicePath());
        const QString real = QFileInfo(device).canonicalFilePath();
        return QStringLiteral("serial:") + (real.isEmpty() ? QDir::cleanPath(device) : real);
    }
    const QHostAddress address(record.getClientAddress());
    const QString host = address.isNull() ? record.getClientAddress() : address.toString();
    return (record.getProtocol() == 1 ? QStringLiteral("udp:") : QStringLiteral("tcp:")) + host
           + QLatin1Char(':') + QString::number(record.getClientPort());
}

QString KSPortLock::lockFilePath(const QString &endpoint)
{
    QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty())
        folder = QDir::tempPath();
    // Every character but letters, digits and "-._~" is encoded, the path's
    // slashes too: one file name per endpoint, none shared by two.
    return folder + QLatin1Char('/') + kLockFilePrefix
           + QString::fromLatin1(QUrl::toPercentEncoding(endpoint)) + QStringLiteral(".lock");
}

bool KSPortLock::acquire(const QString &endpoint, QString *holder)
{
    release();
    QMutexLocker locker(&holdsMutex());
    tHold &hold = holds()[endpoint];
    if (hold.users == 0) {
        auto file = std::make_unique<QLockFile>(lockFilePath(endpoint));
        // Held for as long as the port is open, hours maybe: only a holder
        // that is gone makes the lock stale, never its age.
        file->setStaleLockTime(0);
        if (!file->tryLock(0)) {
            holds().erase(endpoint);
            if (file->error() != QLockFile::LockFailedError)
                return true;
            if (holder)
                *holder = holderText(*file);
            return false;
        }
        hold.file = std::move(file);
    }
    ++hold.users;
    m_endpoint = endpoint;
    return true;
}

void KSPortLock::release()
{
    if (m_endpoint.isEmpty())
        return;
    QMutexLocker locker(&holdsMutex());
    auto hold = holds().find(m_endpoint);
    if (hold != holds().end() && --hold->second.users <= 0)
        holds().erase(hold); // the lock file goes with its QLockFile
    m_endpoint.clear();
}

QString KSPortLock::holderOf(const QString &endpoint)
{
    QMutexLocker locker(&holdsMutex());
    if (holds().count(endpoint) > 0)
        return QString();
    QLockFile file(lockFilePath(endpoint));
    file.setStaleLockTime(0);
    if (file.tryLock(0)) {
        file.unlock();
        return QString();
    }
    return file.error() == QLockFile::LockFailedError ? holderText(file) : QString();
}
