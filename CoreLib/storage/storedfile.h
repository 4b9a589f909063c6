#pragma once
// The one save path of the program's stored files (its settings with the
// failed-device list, the application log).
//
// A stored file is replaced only by a complete new one: the new content is
// written to a temporary file beside it, flushed, synced and then renamed
// over the old one, every step checked (QSaveFile alone does not check its
// last flush: on a full disk it would rename an empty or cut file over the
// old one and call that a success). A path that is, or links to, anything
// but a regular file (a device node, a FIFO, a folder) is never written
// through and never replaced, also for root. A failure leaves the old file
// as it was and gives the system's reason ("No space left on device").
//
// Two runs of the program on one machine share these files: update() reads,
// changes and writes a file under a lock file beside it, so that neither
// run's change is lost to the other's.
//
// Any thread; the functions keep no state.

#include <QByteArray>
#include <QString>

#include <functional>

namespace StoredFile {

// How long update() waits for another run's lock before it gives up.
constexpr int kLockWaitMs = 10000;

// Whether path may hold a stored file: it does not exist yet, or it is a
// regular file (a link to one counts as one). Otherwise false, with reason
// saying what stands there ("it is not a regular file but a character
// device").
bool isStorable(const QString &path, QString *reason);

// Replaces the content of path by data, creating the file (and its folder)
// when missing. False on any failure, the old file unchanged, with the
// system's reason.
bool write(const QString &path, const QByteArray &data, QString *reason);

// Reads path (empty when missing) under the lock file path + ".lock", lets
// change edit the content and writes the result, still under the lock.
// change returns false (with its reason) to write nothing and fail. False,
// with the reason, when the lock cannot be taken, the file cannot be read,
// the change fails or the write fails.
using tContentChange = std::function<bool(QByteArray &content, QString *reason)>;
bool update(const QString &path, const tContentChange &change, QString *reason);

// The lock file beside a stored file.
QString lockFilePath(const QString &path);

// The system's reason why a file of about size bytes cannot be written in
// folder, found by writing one (for writers that do not pass their own on);
// empty when such a file can be written.
QString writeFailureReason(const QString &folder, qint64 size);

} // namespace StoredFile
