#pragma once
// Tells the user once that a stored file could not be saved: the file, the
// system's reason and, where the caller knows it, what that costs ("Could
// not save /home/.../Flashwright.ini: No space left on device"). The same
// failure of the same file is told once while it lasts; a save that works
// again ends it, so that a new failure is told again.
//
// The console writes the lines to its standard error, the window to its log
// pane: each connects to sigSaveFailed. Any thread may report; the signal is
// emitted in the reporting thread, outside any lock.

#include <QHash>
#include <QMutex>
#include <QObject>
#include <QString>

template <typename T>
class ProcessSingleton;

class StoredFileReport : public QObject
{
    Q_OBJECT

public:
    // The process-wide reporter, created on first use (any thread; it lives
    // in the application's main thread).
    static StoredFileReport *instance();

    // A save of path failed for reason; consequence (may be empty) follows
    // the reason as a sentence of its own.
    void saveFailed(const QString &path, const QString &reason,
                    const QString &consequence = QString());
    // A save of path succeeded: its next failure is told again.
    void saveSucceeded(const QString &path);
    // The outcome of a save of path: saveSucceeded or saveFailed.
    void saveEnded(const QString &path, bool saved, const QString &reason,
                   const QString &consequence = QString());

    // The line of a failed save.
    static QString failureText(const QString &path, const QString &reason,
                               const QString &consequence = QString());

signals:
    void sigSaveFailed(QString message);

private:
    StoredFileReport() = default;
    friend class ProcessSingleton<StoredFileReport>;

    QMutex m_mutex;
    QHash<QString, QString> m_told; // path -> the failure told last
};
