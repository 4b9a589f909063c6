#pragma once
// The process-wide application log: one text document with the newest log
// lines of the program, fed from any thread, kept across runs in a per-user
// log file, shown live by the log pane and saved or printed on request.

#include <QMutex>
#include <QObject>
#include <QString>
#include <QStringList>

class QPrinter;
class QTextDocument;
class QWidget;

class _AppLog : public QObject
{
    Q_OBJECT

public:
    // Most log lines the document (and the log file) keeps.
    static constexpr int kMaxLogBlocks = 2000;
    // Margin of the document, in pixels.
    static constexpr int kDocumentMargin = 2;

    // The single log object, created by the first call (from any thread; it
    // always lives in the application's main thread). Destroyed at process
    // exit, which writes the log file; returns null after that.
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
    // Writes the log file (the document's lines plus the shutdown line).
    void SaveLog();
    // The user actions of the log pane; parent becomes the dialogs' parent.
    void ClearLogLines(QWidget *parent = nullptr);
    void SaveLogLines(QWidget *parent = nullptr);
    void PrintLogLines(QWidget *parent = nullptr);

private slots:
    void slotWriteLogLine(QString logLine);

private:
    friend struct AppLogHolder;

    _AppLog();

    static QString currentTimeStamp();
    static QStringList messageParts(const QString &logLine);
    void appendLine(const QString &logLine);
    QStringList undeliveredLines();
    bool writeCopy(const QString &fileName);
    void reportCopyFailure(QWidget *parent);

    QTextDocument *m_document = nullptr;

    // Lines handed to WriteLogLine whose queued delivery has not run yet.
    // At exit they still go into the log file, so the last lines of a run
    // (often the most important ones) are never lost.
    QMutex m_undeliveredMutex;
    QStringList m_undelivered;
};
