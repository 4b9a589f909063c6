#include "applog.h"

#include "applogwriter.h"
#include "processsingleton.h"
#include "storedfile.h"
#include "storedfilereport.h"
#include "storedsettings.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QMutexLocker>
#include <QPlainTextDocumentLayout>
#include <QPrintDialog>
#include <QPrinter>
#include <QStandardPaths>
#include <QTextCursor>
#include <QTextDocument>
#include <QThread>
#include <QTimer>

#include <utility>

namespace {

// Settings key holding the path of the last saved copy of the log.
const QString kAppLogPathKey = QStringLiteral("Application/AppLogPath");
// File name of a saved copy when none was chosen before (on the desktop).
const QString kDefaultCopyName = QStringLiteral("Application.log");
// Marker lines of a run in the log file.
const QString kStartupLine = QStringLiteral("***** Application startup *****");
const QString kShutdownLine = QStringLiteral("***** Application shutdown *****");

QString appDataFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
}

} // namespace

FLASH_PROCESS_SINGLETON(_AppLog)

_AppLog::_AppLog()
    : QObject(nullptr)
    , m_document(new QTextDocument(this))
    , m_saveTimer(new QTimer(this))
{
    m_document->setDocumentLayout(new QPlainTextDocumentLayout(m_document));
    m_document->setUndoRedoEnabled(false);
    m_document->setMaximumBlockCount(kMaxLogBlocks);
    m_document->setDocumentMargin(kDocumentMargin);

    connect(this, &_AppLog::sigWriteLogLine, this, &_AppLog::slotWriteLogLine,
            Qt::QueuedConnection);

    m_saveTimer->setSingleShot(true);
    m_saveTimer->setInterval(kSaveDelayMs);
    connect(m_saveTimer, &QTimer::timeout, this, &_AppLog::slotHandPendingLines);
}

_AppLog::~_AppLog()
{
    m_saveTimer->stop();
    // At process exit nobody listens for a failure any more (the reporter
    // may be gone already): what is still unsaved is written silently, with
    // the shutdown line unless the run's last save wrote it.
    saveInThisThread(m_shutdownSaved ? SaveOptions() : SaveOptions(SaveWithShutdownLine));
    if (m_writerThread && !m_writerThread->isRunning()) {
        delete m_writer;
        delete m_writerThread;
    }
}

QTextDocument *_AppLog::document() const
{
    return m_document;
}

QString _AppLog::logFilePath()
{
    // Clean: with HOME "/" the data folder begins "//".
    return QDir::cleanPath(appDataFolder() + QLatin1Char('/') + QCoreApplication::applicationName()
                           + QStringLiteral(".log"));
}

QString _AppLog::defaultCopyPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::DesktopLocation)
           + QLatin1Char('/') + kDefaultCopyName;
}

QString _AppLog::currentTimeStamp()
{
    // "yyyy-MM-dd hh:mm:ss" in local time. Composed from the numbers rather
    // than with QDateTime::toString, whose locale data is already gone when
    // the log file is written at process exit.
    const QDateTime now = QDateTime::currentDateTime();
    const QDate date = now.date();
    const QTime time = now.time();
    return QString::asprintf("%04d-%02d-%02d %02d:%02d:%02d", date.year(), date.month(),
                             date.day(), time.hour(), time.minute(), time.second());
}

QStringList _AppLog::messageParts(const QString &logLine)
{
    // Split on every CR and every LF, skipping empty parts. Done by hand, not
    // with a static regular expression: this also runs while the log file is
    // written at process exit, when function-local statics may be gone.
    QStringList parts;
    int start = 0;
    for (int i = 0; i <= logLine.size(); ++i) {
        if (i == logLine.size() || logLine.at(i) == QLatin1Char('\r')
            || logLine.at(i) == QLatin1Char('\n')) {
            if (i > start)
                parts.append(logLine.mid(start, i - start));
            start = i + 1;
        }
    }
    return parts;
}

void _AppLog::WriteLogLine(QString logLine)
{
    {
        QMutexLocker locker(&m_undeliveredMutex);
        m_undelivered.append(logLine);
    }
    emit sigWriteLogLine(logLine);
}

void _AppLog::slotWriteLogLine(QString logLine)
{
    bool inFileAlready = false;
    {
        QMutexLocker locker(&m_undeliveredMutex);
        if (!m_undelivered.removeOne(logLine))
            inFileAlready = m_savedUndelivered.removeOne(logLine);
    }
    // A line the last save wrote before its delivery goes into the document
    // only.
    appendLine(logLine, !inFileAlready);
}

void _AppLog::appendLine(const QString &logLine, bool toFile)
{
    const QString stamp = currentTimeStamp();
    const QStringList parts = messageParts(logLine);
    if (parts.isEmpty())
        return;

    QTextCursor cursor(m_document);
    cursor.movePosition(QTextCursor::End);
    cursor.beginEditBlock();
    // The leading line break opens a new block: one line per part, all parts
    // with the same time stamp. The document drops its oldest blocks beyond
    // kMaxLogBlocks when the edit ends.
    for (const QString &part : parts) {
        cursor.insertText(tr("\r\n%1 %2").arg(stamp, part));
        if (toFile)
            m_pending.append(stamp + QLatin1Char(' ') + part);
    }
    cursor.endEditBlock();
    if (!toFile)
        return;
    // Without an event loop for a long time (no save can run) the pending
    // lines stay bounded as the document does.
    if (m_pending.size() > kMaxLogBlocks)
        m_pending.erase(m_pending.begin(), m_pending.end() - kMaxLogBlocks);
    armSave();
}

void _AppLog::armSave()
{
    // One save per delay, however many lines arrive meanwhile.
    if (!m_saveTimer->isActive() && QCoreApplication::instance())
        m_saveTimer->start();
}

void _AppLog::slotHandPendingLines()
{
    if (m_pending.isEmpty() && !m_pendingReplace)
        return;
    writer()->hand(logFilePath(), std::exchange(m_pending, QStringList()),
                   std::exchange(m_pendingReplace, false));
    if (!m_writerThread->isRunning())
        m_writerThread->start();
    QMetaObject::invokeMethod(m_writer, &AppLogWriter::slotSave, Qt::QueuedConnection);
}

void _AppLog::slotSaved(QString path, bool ok, QString reason)
{
    if (StoredFileReport *report = StoredFileReport::instance())
        report->saveEnded(path, ok, reason);
}

AppLogWriter *_AppLog::writer()
{
    if (!m_writer) {
        m_writerThread = new QThread;
        m_writerThread->setObjectName(QStringLiteral("AppLogWriter"));
        m_writer = new AppLogWriter(kMaxLogBlocks);
        m_writer->moveToThread(m_writerThread);
        connect(m_writer, &AppLogWriter::sigSaved, this, &_AppLog::slotSaved,
                Qt::QueuedConnection);
        // The thread ends before the application object takes the main
        // thread's event dispatcher with it (a save's outcome is posted to
        // the main thread); what is left is saved at process exit.
        if (QCoreApplication::instance())
            qAddPostRoutine(&_AppLog::endWriterThread);
    }
    return m_writer;
}

bool _AppLog::stopWriter()
{
    if (!m_writerThread || !m_writerThread->isRunning())
        return true;
    m_writerThread->quit();
    return m_writerThread->wait(kWriterStopWaitMs);
}

void _AppLog::endWriterThread()
{
    if (_AppLog *log = instance()) {
        log->m_saveTimer->stop();
        log->stopWriter();
    }
}

QStringList _AppLog::takeUndeliveredLines()
{
    // Lines whose queued delivery has not run (the process ends through
    // exit(), or without running its event loop again) belong to this run
    // as well.
    QStringList undelivered;
    {
        QMutexLocker locker(&m_undeliveredMutex);
        undelivered = std::exchange(m_undelivered, QStringList());
        m_savedUndelivered += undelivered;
    }
    QStringList lines;
    if (undelivered.isEmpty())
        return lines;
    const QString stamp = currentTimeStamp();
    for (const QString &logLine : undelivered) {
        for (const QString &part : messageParts(logLine))
            lines.append(stamp + QLatin1Char(' ') + part);
    }
    return lines;
}

bool _AppLog::saveInThisThread(SaveOptions options)
{
    const QString path = logFilePath();
    QStringList lines = std::exchange(m_pending, QStringList());
    lines += takeUndeliveredLines();
    const bool replace = std::exchange(m_pendingReplace, false);
    QStringList trailer;
    if (options.testFlag(SaveWithShutdownLine))
        trailer.append(currentTimeStamp() + QLatin1Char(' ') + kShutdownLine);

    QString savedPath = path;
    QString reason;
    bool ok = true;
    if (m_writer && stopWriter()) {
        // The writer's thread has ended: its lines not yet in the file come
        // first, then ours.
        m_writer->hand(path, std::move(lines), replace);
        ok = m_writer->saveNow(trailer, &savedPath, &reason);
    } else if (!lines.isEmpty() || replace || !trailer.isEmpty()) {
        // No save ran before, or the writer still waits for another run's
        // lock on the file: ours are added under the same lock.
        ok = AppLogWriter::store(path, lines, replace, trailer, kMaxLogBlocks, &reason);
    }
    if (options.testFlag(SaveReportsFailure))
        slotSaved(savedPath, ok, reason);
    return ok;
}

void _AppLog::LoadLog()
{
    // Opened without following a link and without waiting: a device or a
    // FIFO at the log's path (or swapped in) is never read (the saves refuse
    // it too, and the first one tells).
    QByteArray bytes;
    if (StoredFile::read(logFilePath(), &bytes, nullptr) && !bytes.isEmpty()) {
        const int nul = bytes.indexOf('\0');
        if (nul >= 0)
            bytes.truncate(nul);
        // Read as text: line ends without their carriage returns.
        bytes.replace("\r", QByteArray());
        // Written as UTF-8 by the saves, so read back as UTF-8.
        m_document->setPlainText(QString::fromUtf8(bytes));
    }
    appendLine(kStartupLine);
}

void _AppLog::SaveLog()
{
    m_saveTimer->stop();
    m_shutdownSaved = saveInThisThread(SaveOptions(SaveWithShutdownLine) | SaveReportsFailure);
}

void _AppLog::ClearLogLines(QWidget *parent)
{
    QMessageBox box(parent);
    box.setText(tr("Clear all log data?"));
    box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
    box.setDefaultButton(QMessageBox::No);
    if (box.exec() != QMessageBox::Yes)
        return;
    m_document->clear();
    // The log file then holds only what comes after the clearing: the next
    // save begins it afresh.
    m_pending.clear();
    m_pendingReplace = true;
    armSave();
}

void _AppLog::SaveLogLines(QWidget *parent)
{
    const QString storedPath =
        StoredSettings::programValue(kAppLogPathKey, defaultCopyPath()).toString();

    const QString fileName = QFileDialog::getSaveFileName(
        parent, tr("Save application log file"), storedPath, tr("Log files (*.log *.txt)"));
    if (fileName.isEmpty())
        return;

    StoredSettings::storeProgramValue(kAppLogPathKey, fileName);

    const QFileInfo info(fileName);
    const QString folder = info.absolutePath();
    if (!QDir(folder).exists()) {
        const int answer = QMessageBox::warning(
            parent, tr("Warning"),
            tr("The directory \"%1\" does not exist.\nShould we create it?").arg(folder),
            QMessageBox::Ok | QMessageBox::Cancel);
        // The save makes the folder with its missing parents.
        if (answer != QMessageBox::Ok)
            return;
    }

    QString reason;
    if (!writeCopy(info.absoluteFilePath(), &reason))
        reportCopyFailure(parent, info.absoluteFilePath(), reason);
}

bool _AppLog::writeCopy(const QString &fileName, QString *reason)
{
    // The copy holds the document only, without a shutdown line. Written as
    // a whole or not at all, and never through to a device the chosen name
    // may link to.
    return StoredFile::write(fileName, m_document->toPlainText().toUtf8(), reason);
}

void _AppLog::reportCopyFailure(QWidget *parent, const QString &fileName, const QString &reason)
{
    QMessageBox::critical(parent, tr("Warning"),
                          tr("Saving application log, failed!") + QLatin1Char('\n')
                              + StoredFileReport::failureText(fileName, reason),
                          QMessageBox::Ok);
}

void _AppLog::PrintLogLines(QWidget *parent)
{
    QPrinter printer(QPrinter::ScreenResolution);
    QPrintDialog dialog(&printer, parent);
    if (dialog.exec() != QDialog::Accepted)
        return;
    printDocument(&printer);
}

void _AppLog::printDocument(QPrinter *printer)
{
    if (!printer)
        return;
    printer->setCreator(QCoreApplication::applicationName());
    printer->setDocName(tr("Application Log"));
    m_document->print(printer);
}
