#pragma once
// The process-wide application log: one text document with the newest log
// lines of the program, fed from any thread, kept across runs in a per-user
// log file, shown live by the log pane and saved or printed on request.
//
// The log file is written while the program runs: about a second after a
// line arrives, this run's lines not yet in the file are handed to a writer
// in a thread of its own (AppLogWriter), which adds them to the file as it
// is then, keeping the newest kMaxLogBlocks lines. Runs of the program that
// share the file keep each other's lines, and a run that is killed loses
// only its last moments. The last save (SaveLog: at the end of the console
// run, when the window's event loop ends, or at process exit) adds the
// shutdown line. A save that cannot complete leaves the old file whole and
// is told once through StoredFileReport; a log path that is, or links to,
// anything but a regular file is never read or written.

#include <QMutex>
#include <QObject>
#include <QString>
#include <QStringList>

class AppLogWriter;
class QPrinter;
class QTextDocument;
class QThread;
class QTimer;
class QWidget;

template <typename T>
class ProcessSingleton;

class _AppLog : public QObject
{
    Q_OBJECT

public:
    // Most log lines the document (and the log file) keeps.
    static constexpr int kMaxLogBlocks = 2000;
    // Margin of the document, in pixels.
    static constexpr int kDocumentMargin = 2;
    // A line reaches the log file this long after it arrived, at the latest
    // (plus the time the writer takes).
    static constexpr int kSaveDelayMs = 1000;
    // How long the last save waits for the writer thread to end: longer
    // than the writer waits for another run's lock on the file.
    static constexpr int kWriterStopWaitMs = 15000;

    // The single log object, created by the first call (from any thread; it
    // always lives in the application's main thread). Destroyed at process
    // exit, which saves what is not yet in the log file; returns null after
    // that.
    static _AppLog *instance();

    ~_AppLog() override;

    // The document with the log lines; it stays owned by the log.
    QTextDocument *document() const;

    // Full path of the log file: the application name + ".log" in the
    // per-user application data folder.
    static QString logFilePath();
    // Proposed path of a saved copy when none was chosen before.
    static QString defaultCopyPath();

    // Prints the document on an already configured printer (creator: the
    // application name, document name: "Application Log").
    void printDocument(QPrinter *printer);

signals:
    void sigWriteLogLine(QString logLine);

public slots:
    // The logging entry point, callable from any thread: the line is added
    // later, in the main thread, when its event loop runs.
    void WriteLogLine(QString logLine);
    // Loads the log file into the document and adds the start-up line.
    void LoadLog();
    // The last save of the run, in the calling (main) thread: ends the
    // writer thread and adds this run's lines not yet in the log file and
    // the shutdown line. A failure is told once (StoredFileReport).
    void SaveLog();
    // The user actions of the log pane; parent becomes the dialogs' parent.
    void ClearLogLines(QWidget *parent = nullptr);
    void SaveLogLines(QWidget *parent = nullptr);
    void PrintLogLines(QWidget *parent = nullptr);

private slots:
    void slotWriteLogLine(QString logLine);
    // The save timer ran out: hands the pending lines to the writer.
    void slotHandPendingLines();
    // The outcome of a save in the writer's thread.
    void slotSaved(QString path, bool ok, QString reason);

private:
    friend class ProcessSingleton<_AppLog>;

    // What a save in the calling thread does beside writing the lines.
    enum SaveOption {
        SaveWithShutdownLine = 0x1, // ends the file with the shutdown line
        SaveReportsFailure = 0x2,   // tells a failure (not at process exit, when nobody listens)
    };
    Q_DECLARE_FLAGS(SaveOptions, SaveOption)

    _AppLog();

    static QString currentTimeStamp();
    static QStringList messageParts(const QString &logLine);
    // toFile: the line also goes into the log file with the next save.
    void appendLine(const QString &logLine, bool toFile = true);
    void armSave();
    QStringList takeUndeliveredLines();
    AppLogWriter *writer();
    // Ends the writer's thread (bounded); false when it did not end.
    bool stopWriter();
    static void endWriterThread();
    // Saves in the calling thread what is not yet in the file.
    bool saveInThisThread(SaveOptions options);
    bool writeCopy(const QString &fileName, QString *reason);
    // "Saving application log, failed!" with the file and the reason.
    void reportCopyFailure(QWidget *parent, const QString &fileName, const QString &reason);

    QTextDocument *m_document = nullptr;

    // This run's lines (stamped, as they entered the document, the start-up
    // line first) not yet handed to the writer, and whether the log was
    // cleared since the last handover. Main thread only.
    QStringList m_pending;
    bool m_pendingReplace = false;
    QTimer *m_saveTimer = nullptr;
    // Made on first use, in the main thread; the writer lives in the thread.
    QThread *m_writerThread = nullptr;
    AppLogWriter *m_writer = nullptr;
    // The last save with the shutdown line succeeded: at process exit only
    // what came after it is saved.
    bool m_shutdownSaved = false;

    // Lines handed to WriteLogLine whose queued delivery has not run yet.
    // At exit they still go into the log file, so the last lines of a run
    // (often the most important ones) are never lost. Those the last save
    // wrote are remembered, so that their later delivery only adds them to
    // the document.
    QMutex m_undeliveredMutex;
    QStringList m_undelivered;
    QStringList m_savedUndelivered;
};
