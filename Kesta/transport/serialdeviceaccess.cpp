#include "serialdeviceaccess.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <vector>

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// getgrgid_r's buffer when the system suggests no size, and the largest
// buffer tried for a group with very many members.
constexpr long kGroupBufferDefaultBytes = 1024;
constexpr long kGroupBufferMaxBytes = 1024 * 1024;

// The name of a group id, empty when the system knows no such group.
// getgrgid_r, as the pipes of several ports may fail to open at once.
QString groupNameOf(gid_t gid)
{
    long size = ::sysconf(_SC_GETGR_R_SIZE_MAX);
    if (size <= 0)
        size = kGroupBufferDefaultBytes;
    while (size <= kGroupBufferMaxBytes) {
        std::vector<char> buffer(static_cast<size_t>(size));
        struct group entry {};
        struct group *found = nullptr;
        const int result = ::getgrgid_r(gid, &entry, buffer.data(), buffer.size(), &found);
        if (result == ERANGE) {
            size *= 2;
            continue;
        }
        if (result != 0 || !found || !found->gr_name)
            return QString();
        return QString::fromLocal8Bit(found->gr_name);
    }
    return QString();
}

// Whether gid is this process's effective group or one of its
// supplementary groups: the groups of the login session, so a user added
// to a group since logging in is not yet in it.
bool processHasGroup(gid_t gid)
{
    if (::getegid() == gid)
        return true;
    const int count = ::getgroups(0, nullptr);
    if (count <= 0)
        return false;
    std::vector<gid_t> groups(static_cast<size_t>(count));
    const int got = ::getgroups(count, groups.data());
    for (int i = 0; i < got; ++i) {
        if (groups[static_cast<size_t>(i)] == gid)
            return true;
    }
    return false;
}

} // namespace

QString SerialDeviceAccess::devicePath(const QString &nameOrPath)
{
    if (nameOrPath.startsWith(QLatin1Char('/')) || nameOrPath.startsWith(QLatin1String("./"))
        || nameOrPath.startsWith(QLatin1String("../")))
        return nameOrPath;
    return QStringLiteral("/dev/") + nameOrPath;
}

bool SerialDeviceAccess::isSameDevice(const QString &first, const QString &second)
{
    const auto resolved = [](const QString &path) {
        const QString canonical = QFileInfo(path).canonicalFilePath();
        return canonical.isEmpty() ? QDir::cleanPath(path) : canonical;
    };
    return resolved(first) == resolved(second);
}

tDeviceAccess SerialDeviceAccess::check(const QString &devicePath)
{
    tDeviceAccess access;
    const QByteArray path = QFile::encodeName(devicePath);
    // The effective ids decide, as they do for open().
    if (::faccessat(AT_FDCWD, path.constData(), R_OK | W_OK, AT_EACCESS) == 0 || errno != EACCES)
        return access;
    access.denied = true;

    struct stat info {};
    if (::stat(path.constData(), &info) != 0)
        return access;
    // The owner's bits apply to the owner, whatever its groups; and a group
    // whose members may not read and write the device is no remedy.
    const bool groupGrants = (info.st_mode & S_IRGRP) && (info.st_mode & S_IWGRP);
    if (info.st_uid == ::geteuid() || !groupGrants)
        return access;
    access.groupName = groupNameOf(info.st_gid);
    access.inGroup = processHasGroup(info.st_gid);
    return access;
}

QString SerialDeviceAccess::permissionText(const QString &devicePath, const QString &groupName,
                                           bool inGroup)
{
    if (!groupName.isEmpty() && !inGroup)
        return QCoreApplication::translate("SerialDeviceAccess",
                                           "%1 belongs to the group %2: add yourself with "
                                           "'sudo usermod -aG %2 $USER' and log in again.")
            .arg(devicePath, groupName);
    return QCoreApplication::translate("SerialDeviceAccess",
                                       "You have no permission to read and write %1.")
        .arg(devicePath);
}
