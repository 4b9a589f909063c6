#include "applog.h"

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
#include <QSaveFile>
#include <QSettings>
#include <QStandardPaths>
#include <QTextCursor>
#include <QTextDocument>
#include <QThread>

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

// Owns the single log object; a Q_GLOBAL_STATIC gives the thread-safe
// creation on first use and the destruction at process exit, after main has
// returned or exit() was called.
struct AppLogHolder
{
    AppLogHolder()
        : log(new _AppLog)
    {
        // Queued lines are delivered by the thread the log lives in, so it
        // must be the main thread even when a worker makes the first call.
        QCoreApplication *app = QCoreApplication::instance();
        if (app && log->thread() != app->thread())
            log->moveToThread(app->thread());
    }
    ~AppLogHolder() { delete log; }
    AppLogHolder(const AppLogHolder &) = delete;
    AppLogHolder &operator=(const AppLogHolder &) = delete;

    _AppLog *log;
};

Q_GLOBAL_STATIC(AppLogHolder, s_appLogHolder)

_AppLog *_AppLog::instance()
{
    AppLogHolder *holder = s_appLogHolder();
    return holder ? holder->log : nullptr;
}

_AppLog::_AppLog()
    : QObject(nullptr)
    , m_document(new QTextDocument(this))
{
    m_document->setDocumentLayout(new QPlainTextDocumentLayout(m_document));
    m_document->setUndoRedoEnabled(false);
    m_document->setMaximumBlockCount(kMaxLogBlocks);
    m_document->setDocumentMargin(kDocumentMargin);

    connect(this, &_AppLog::sigWriteLogLine, this, &_AppLog::slotWriteLogLine,
            Qt::QueuedConnection);
}

_AppLog::~_AppLog()
{
    SaveLog();
}

QTextDocument *_AppLog::document() const
{
    return m_document;
}

QString _AppLog::logFilePath()
{
    return appDataFolder() + QLatin1Char('/') + QCoreApplication::applicationName()
           + QStringLiteral(".log");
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
    {
        QMutexLocker locker(&m_undeliveredMutex);
        m_undelivered.removeOne(logLine);
    }
    appendLine(logLine);
}

void _AppLog::appendLine(const QString &logLine)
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
    for (const QString &part : parts)
        cursor.insertText(tr("\r\n%1 %2").arg(stamp, part));
    cursor.endEditBlock();
}

QStringList _AppLog::undeliveredLines()
{
    QMutexLocker locker(&m_undeliveredMutex);
    return m_undelivered;
}

void _AppLog::LoadLog()
{
    QFile file(logFilePath());
    if (file.exists() && file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        QByteArray bytes = file.readAll();
        file.close();
        const int nul = bytes.indexOf('\0');
        if (nul >= 0)
            bytes.truncate(nul);
        // Written as UTF-8 by SaveLog, so read back as UTF-8.
        m_document->setPlainText(QString::fromUtf8(bytes));
    }
    appendLine(kStartupLine);
}

void _AppLog::SaveLog()
{
    QString text = m_document->toPlainText();

    // Lines whose queued delivery never ran (the process ends through exit(),
    // or without running its event loop again) belong to this run as well.
    const QStringList undelivered = undeliveredLines();
    if (!undelivered.isEmpty()) {
        const QString stamp = currentTimeStamp();
        QStringList lines = text.split(QLatin1Char('\n'));
        for (const QString &logLine : undelivered) {
            for (const QString &part : messageParts(logLine))
                lines.append(stamp + QLatin1Char(' ') + part);
        }
        if (lines.size() > kMaxLogBlocks)
            lines = lines.mid(lines.size() - kMaxLogBlocks);
        text = lines.join(QLatin1Char('\n'));
    }
    text += QLatin1Char('\n') + currentTimeStamp() + QLatin1Char(' ') + kShutdownLine;

    const QString folder = appDataFolder();
    if (!QDir(folder).exists())
        QDir().mkpath(folder);

    // Replaced atomically: an interrupted write never costs the old log.
    // There is nobody to tell at exit, so a failure is skipped silently.
    QSaveFile file(logFilePath());
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text))
        return;
    const QByteArray data = text.toUtf8();
    if (file.write(data) != data.size()) {
        file.cancelWriting();
        return;
    }
    file.commit();
}

void _AppLog::ClearLogLines(QWidget *parent)
{
    QMessageBox box(parent);
    box.setText(tr("Clear all log data?"));
    box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
    box.setDefaultButton(QMessageBox::No);
    if (box.exec() == QMessageBox::Yes)
        m_document->clear();
}

void _AppLog::SaveLogLines(QWidget *parent)
{
    QSettings settings(QSettings::IniFormat, QSettings::UserScope,
                       QCoreApplication::organizationName(),
                       QCoreApplication::applicationName());
    const QString storedPath = settings.value(kAppLogPathKey, defaultCopyPath()).toString();

    const QString fileName = QFileDialog::getSaveFileName(
        parent, tr("Save application log file"), storedPath, tr("Log files (*.log *.txt)"));
    if (fileName.isEmpty())
        return;

    settings.setValue(kAppLogPathKey, fileName);
    settings.sync();

    const QFileInfo info(fileName);
    const QString folder = info.absolutePath();
    if (!QDir(folder).exists()) {
        const int answer = QMessageBox::warning(
            parent, tr("Warning"),
            tr("The directory \"%1\" does not exist.\nShould we create it?").arg(folder),
            QMessageBox::Ok | QMessageBox::Cancel);
        if (answer != QMessageBox::Ok)
            return;
        QDir().mkpath(folder);
    }

    if (!writeCopy(info.absoluteFilePath()))
        reportCopyFailure(parent);
}

bool _AppLog::writeCopy(const QString &fileName)
{
    // The copy holds the document only, without a shutdown line.
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text))
        return false;
    const QByteArray data = m_document->toPlainText().toUtf8();
    if (file.write(data) != data.size()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

void _AppLog::reportCopyFailure(QWidget *parent)
{
    QMessageBox::critical(parent, tr("Warning"), tr("Saving application log, failed!"),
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
