#include "folderownerids.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <grp.h>
#include <pwd.h>
#include <sys/fsuid.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// Room for a user's groups; getgrouplist says when more are needed.
constexpr int kGroupsAtFirst = 64;
// A passwd entry's texts.
constexpr size_t kPasswdBuffer = 16384;

// The outermost existing folder on the way to the file at path (from the
// root down) that belongs to anyone but root, with its owner and group. The
// file itself does not count: a user's file in root's folder is root's to
// replace (keeping its owner).
bool outermostForeignPart(const QString &path, uid_t *uid, gid_t *gid)
{
    const QString clean = QFileInfo(QDir::cleanPath(QFileInfo(path).absoluteFilePath())).path();
    for (int from = 1; from <= clean.size();) {
        int slash = clean.indexOf(QLatin1Char('/'), from);
        if (slash < 0)
            slash = clean.size();
        struct stat info = {};
        if (::lstat(QFile::encodeName(clean.left(slash)).constData(), &info) != 0)
            return false;
        if (info.st_uid != 0) {
            *uid = info.st_uid;
            *gid = info.st_gid;
            return true;
        }
        from = slash + 1;
    }
    return false;
}

// The user's primary group and all its groups; the part's group alone for
// an id the system has no entry for.
void groupsOf(uid_t uid, gid_t fallback, gid_t *primary, std::vector<gid_t> *groups)
{
    *primary = fallback;
    groups->assign(1, fallback);
    struct passwd entry = {};
    struct passwd *found = nullptr;
    std::vector<char> buffer(kPasswdBuffer);
    if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) != 0 || !found)
        return;
    *primary = entry.pw_gid;
    int count = kGroupsAtFirst;
    groups->resize(size_t(count));
    if (::getgrouplist(entry.pw_name, entry.pw_gid, groups->data(), &count) < 0) {
        groups->resize(size_t(count));
        if (::getgrouplist(entry.pw_name, entry.pw_gid, groups->data(), &count) < 0)
            count = 0;
    }
    groups->resize(size_t(count));
    if (groups->empty())
        groups->assign(1, entry.pw_gid);
}

// The calling thread's supplementary groups (glibc's setgroups would change
// every thread's).
bool setThreadGroups(const std::vector<gid_t> &groups)
{
    return ::syscall(SYS_setgroups, groups.size(), groups.data()) == 0;
}

} // namespace

FolderOwnerIds::FolderOwnerIds(const QString &path)
{
    uid_t uid = 0;
    gid_t partGroup = 0;
    if (::geteuid() != 0 || !outermostForeignPart(path, &uid, &partGroup))
        return;
    gid_t gid = 0;
    std::vector<gid_t> groups;
    groupsOf(uid, partGroup, &gid, &groups);

    const int ownCount = ::getgroups(0, nullptr);
    if (ownCount >= 0) {
        m_ownGroups.resize(size_t(ownCount));
        if (::getgroups(ownCount, m_ownGroups.data()) == ownCount)
            m_groupsTaken = setThreadGroups(groups);
    }
    // setfsgid and setfsuid return the ids before the call; asked with an
    // id that is no id (-1), they change nothing and tell the current one.
    ::setfsgid(gid);
    const bool groupTaken = ::setfsgid(gid_t(-1)) == int(gid);
    ::setfsuid(uid);
    m_active = groupTaken && ::setfsuid(uid_t(-1)) == int(uid);
    if (!m_active) {
        // An id the user namespace does not map: the run acts as itself.
        ::setfsuid(::geteuid());
        ::setfsgid(::getegid());
        if (m_groupsTaken)
            setThreadGroups(m_ownGroups);
        m_groupsTaken = false;
    }
}

FolderOwnerIds::~FolderOwnerIds()
{
    if (!m_active)
        return;
    // The user id first: the file-system capabilities come back with it.
    ::setfsuid(::geteuid());
    ::setfsgid(::getegid());
    if (m_groupsTaken)
        setThreadGroups(m_ownGroups);
}
