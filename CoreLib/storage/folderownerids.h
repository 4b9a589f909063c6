#pragma once
// The file-system ids of the user whose folder holds a stored file, taken
// by the calling thread while the object lives, in a root run.
//
// A run as root with another user's HOME (sudo -E, su without -, a root
// script) keeps its stored files in that user's folders. It makes, replaces
// and follows links there only as that user could: the thread's file-system
// user and group and its supplementary groups become the user's, so that
// the system itself applies the user's rights. What the save makes (the
// file, its lock, the folders on its way) belongs to the user, and a link
// the user put in the file's place is followed only to what the user may
// reach and write, never into a file only root may change.
//
// The user is the owner of the outermost existing folder on the file's way,
// from the root down, that belongs to anyone but root (/home/me for
// /home/me/.config/...), each folder looked at without following a link as
// its own last step (a user's link to a folder of root's is the user's). A root run in root's own folders, and every run of
// another user, is left as it is. Where the ids cannot be taken (a user
// namespace that does not map the user), the run goes on with its own.
//
// Only the calling thread changes: the ids are the thread's own
// (setfsuid, setfsgid and the system call behind setgroups are per thread
// on Linux), and they are given back when the object goes.

#include <QString>

#include <sys/types.h>

#include <vector>

class FolderOwnerIds
{
public:
    // path: the stored file (it need not exist, nor its folder).
    explicit FolderOwnerIds(const QString &path);
    ~FolderOwnerIds();
    FolderOwnerIds(const FolderOwnerIds &) = delete;
    FolderOwnerIds &operator=(const FolderOwnerIds &) = delete;

    // Whether the thread acts as another user now.
    bool active() const { return m_active; }

private:
    bool m_active = false;
    bool m_groupsTaken = false;
    std::vector<gid_t> m_ownGroups;
};
