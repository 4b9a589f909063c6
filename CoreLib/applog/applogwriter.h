#pragma once
// Writes the application log's lines into its file while the program runs,
// in a thread of its own, so that the main thread never waits for the disk.
//
// The log file is shared by every run of the program on one settings folder.
// A save therefore reads the file as it is now, adds this run's lines not yet
// in it and keeps the newest lines of the whole (StoredFile::update, under
// the lock beside the file): runs that overlap keep each other's lines, in
// the order of their saves. A save that fails keeps its lines for the next
// one; the old file stays as it was.
//
// Lines are handed over from any thread (hand); the save runs in the
// writer's thread (slotSave), or in the caller's thread once that thread has
// stopped (saveNow), as the last save at the end of a run does.

#include <QByteArray>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QStringList>

class AppLogWriter : public QObject
{
    Q_OBJECT

public:
    // maxLines: how many lines the file keeps (the newest).
    explicit AppLogWriter(int maxLines);

    // Adds lines (each a stamped log line) to what the next save writes into
    // the file at path. replace: the log was cleared; the lines handed
    // before and those the file holds go, the file then begins afresh.
    void hand(const QString &path, QStringList lines, bool replace);

    // Writes what was handed and is not yet in the file, followed by the
    // trailer lines (kept out of the line limit). In the writer's thread, or
    // in any thread while that thread does not run. False, with the file's
    // path and the system's reason, when the file could not be written; the
    // lines then stay for the next save.
    bool saveNow(const QStringList &trailer, QString *path, QString *reason);

    // The new content of a log file: stored (up to its first NUL byte, as the
    // log reads it; nothing when replace), then each line on a line of its
    // own, cut to the newest maxLines lines, then the trailer lines.
    static QByteArray mergedContent(const QByteArray &stored, bool replace,
                                    const QStringList &lines, const QStringList &trailer,
                                    int maxLines);

    // Adds lines and trailer to the log file at path under its lock, as
    // saveNow does, without the writer's own lines.
    static bool store(const QString &path, const QStringList &lines, bool replace,
                      const QStringList &trailer, int maxLines, QString *reason);

public slots:
    // Saves what was handed (see saveNow) and reports the outcome.
    void slotSave();

signals:
    // The outcome of a save in the writer's thread: ok, or the reason why
    // the file at path could not be written.
    void sigSaved(QString path, bool ok, QString reason);

private:
    const int m_maxLines;

    // Handed over, not yet taken by a save; guarded by m_inboxMutex.
    QMutex m_inboxMutex;
    QString m_inboxPath;
    QStringList m_inbox;
    bool m_inboxReplace = false;

    // Taken by a save that failed: written by the next one. Only the save's
    // thread uses them.
    QString m_path;
    QStringList m_unsaved;
    bool m_replace = false;
};
