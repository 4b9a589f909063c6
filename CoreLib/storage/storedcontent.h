#pragma once
// A stored file as a save or a read finds it: opened once, without following
// a link and without waiting on what it opens, and checked on the opened
// descriptor, so that a link, a FIFO or a device node swapped in at its path
// is never read through or waited on. Readers that take only a file name
// (QSettings) get a private name for exactly this content.
//
// One thread at a time; closes the file and removes its private name when
// it goes.

#include <QByteArray>
#include <QString>

#include <sys/types.h>

class StoredContent
{
public:
    StoredContent() = default;
    ~StoredContent();
    StoredContent(const StoredContent &) = delete;
    StoredContent &operator=(const StoredContent &) = delete;

    // Opens the regular file at target, a path whose last part is no link
    // (StoredFile::resolve). A missing file is no error: exists() is then
    // false. False, with what stands there or the system's reason, for
    // anything but a regular file.
    bool open(const QString &target, QString *reason);

    bool exists() const { return m_fd >= 0; }
    // The permission bits, owner and group a file replacing this one keeps;
    // 0 when missing.
    mode_t permissions() const { return m_permissions; }
    uid_t owner() const { return m_owner; }
    gid_t group() const { return m_group; }
    // Whether the run's user may write the file (the system's answer for
    // its effective ids: a file made read-only is refused to its owner, not
    // to root); the error number when not, 0 when it may or it is missing.
    int writeRefusal() const;
    // The whole content; empty when the file is missing. Both reads refuse
    // a file of more than 64 MiB, far more than anything stored here.
    bool readAll(QByteArray *content, QString *reason) const;
    // A file of this content under a private name: a hard link to it beside
    // it (nothing is copied), or, where no link can be made (a folder
    // without write permission, a filesystem without hard links), a copy in
    // the temporary folder. Empty for a missing or empty file.
    bool privateName(QString *name, QString *reason);
    // Removes the private name now (a later privateName makes a new one).
    void removePrivateName();

private:
    bool linkBeside(QString *name) const;
    bool copyToTemporaryFolder(QString *name, QString *reason) const;

    QString m_target;
    int m_fd = -1;
    qint64 m_size = 0;
    mode_t m_permissions = 0;
    uid_t m_owner = 0;
    gid_t m_group = 0;
    QString m_private;
};
