#pragma once
// The one save path of the program's stored files (its settings with the
// failed-device list, the application log and its saved copies).
//
// A save resolves the links of the file's path once. The new content is
// written into a new file beside the file found there, synced, and renamed
// over it with rename(2): a link swapped in at that place meanwhile is
// replaced itself, never what it points to. A path that is, or links to,
// anything but a regular file (a device node, a FIFO, a folder) is never
// written through and never replaced, also for root; reads open the file
// without following a link and without waiting, and check what they opened.
// The new file keeps the old one's mode and, where the process may set them
// (a root run), its owner and group; a file its user may not write is left
// as it is ("Permission denied"). Every step's result is checked; a failure
// leaves the old file as it was and gives the failing call's own reason
// ("File too large").
//
// Two runs of the program on one machine share these files: update() reads,
// changes and writes a file under a lock file beside it, so that neither
// run's change is lost to the other's.
//
// Any thread; the functions keep no state.

#include <QByteArray>
#include <QString>

#include <functional>

#include <sys/types.h>

class StoredContent;

namespace StoredFile {

// How long update() waits for another run's lock before it gives up.
constexpr int kLockWaitMs = 10000;

// The system's text for an error number ("No space left on device").
QString errorText(int error);
// Why a path whose file type (a stat mode) is not a regular file's cannot
// hold a stored file ("it is not a regular file but a FIFO").
QString notRegularText(mode_t mode);

// The place a save of path replaces and a read opens: path with its links
// followed (as the system follows them), made absolute and clean. A missing file
// is no error. False, with what stands there ("it is a link to nothing",
// "it is not a regular file but a character device") or the system's
// reason, when that place holds anything but a regular file.
bool resolve(const QString &path, QString *target, QString *reason);

// Writes all of data to the open file fd: 0, or the error number of the
// write that failed.
int writeAll(int fd, const QByteArray &data);

// A new name in the folder of target for a file of its own
// (".<name>.<random>"): callers create it exclusively and try another one
// when it exists (withFreshName).
QString freshNameBeside(const QString &target);

// Calls make with fresh names beside target until it gives anything but
// EEXIST (a name another writer took in the same moment), at most 100
// times: 0 with *fresh the name make took, or make's last error number.
int withFreshName(const QString &target, const std::function<int(const QString &)> &make,
                  QString *fresh);

// False, with text as the reason when one is asked for.
bool fail(QString *reason, const QString &text);

// Makes folder with its missing parents. False with the reason of the call
// that failed (a folder without write permission, a read-only filesystem,
// a file in the way).
bool makeFolder(const QString &folder, QString *reason);

// The content of the regular file at path (empty when missing).
bool read(const QString &path, QByteArray *content, QString *reason);

// Replaces the content of path by data, creating the file and its folder
// when missing. False on any failure, the old file unchanged.
bool write(const QString &path, const QByteArray &data, QString *reason);

// Under the lock file path + ".lock": opens the file at path as stored now,
// hands it to change with content holding its bytes (empty when missing),
// and writes content as change left it. change returns false (with its
// reason) to write nothing and fail. False, with the reason, when the lock
// cannot be taken, the file cannot be read, the change fails or the write
// fails.
using tContentChange =
    std::function<bool(StoredContent &stored, QByteArray &content, QString *reason)>;
bool update(const QString &path, const tContentChange &change, QString *reason);

// The lock file beside a stored file.
QString lockFilePath(const QString &path);

} // namespace StoredFile
