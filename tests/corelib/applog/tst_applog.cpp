// ctest-label: gui
// The application log: queued lines from any thread, time stamps, the
// 2000-line limit, the log file across runs (also when the process ends
// through exit()), written while the run goes and merged with the lines
// other runs add, a save that cannot complete (the old file stays whole and
// the failure is told once), a log path that is no regular file, the saved
// copy and printing.

#include "flashtest.h"

#include "applog.h"
#include "applogwriter.h"
#include "filefaults.h"
#include "storedcontent.h"
#include "storedfile.h"
#include "storedfilereport.h"

#include <QApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextDocumentLayout>
#include <QPointer>
#include <QPrintDialog>
#include <QPrinter>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSettings>
#include <QSignalSpy>
#include <QTextBlock>
#include <QTextDocument>
#include <QThread>
#include <QTimer>

#include <cerrno>
#include <cstdlib>
#include <functional>
#include <memory>
#include <vector>

#include <sys/stat.h>

namespace {

constexpr int kThreadWaitMs = 10000;      // bound for a worker thread to end
constexpr int kChildTimeoutMs = 30000;    // bound for a child test process
constexpr int kModalPollMs = 10;          // how often the dialog driver looks
constexpr int kModalGiveUpMs = 10000;     // a dialog left open this long is rejected
// A line reaches the log file within about 2 s while the program runs.
constexpr int kLineInFileMs = 2000;
// Bound for a save that is expected to fail to be told.
constexpr int kFailureToldMs = 10000;
// Bound for a save the test waits for before it goes on.
constexpr int kSaveBoundMs = 10000;

const char kChildEnv[] = "FLASH_APPLOG_CHILD";     // set: this process is a child run
const char kChildDataEnv[] = "FLASH_APPLOG_DATA";  // the child's XDG_DATA_HOME

// An unanchored fragment without groups, so it can be built into larger patterns. What it matches
// is 19 characters long, which is why tests compare left(19) to compare two stamps.
const QString kStamp = QStringLiteral("\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2}");
const QString kStartup = QStringLiteral("***** Application startup *****");
const QString kShutdown = QStringLiteral("***** Application shutdown *****");

// Tells the two roles of this program apart: the test run itself, and the copy of it that
// fileAtProcessEndHoldsLastLines starts. The variable's presence counts, not its value.
bool isChildRun()
{
    return qEnvironmentVariableIsSet(kChildEnv);
}

// One entry per block. A QTextDocument keeps one empty block even after clear(), so the list is
// not empty for a cleared log and a line added to it is found at index 1. Tests skip that block
// with mid(1) or count it in their expected sizes.
QStringList blockTexts(const QTextDocument *doc)
{
    QStringList texts;
    for (QTextBlock block = doc->begin(); block.isValid(); block = block.next())
        texts.append(block.text());
    return texts;
}

// A log line: the time stamp, a space, the text.
bool isStampedLine(const QString &line, const QString &text)
{
    // The text is escaped because it is data, not pattern: the asterisks of the start-up and
    // shutdown lines would otherwise be read as quantifiers. Both ends are anchored, so a line
    // with anything before the stamp or after the text does not match.
    const QRegularExpression re(QLatin1Char('^') + kStamp + QLatin1Char(' ')
                                + QRegularExpression::escape(text) + QLatin1Char('$'));
    return re.match(line).hasMatch();
}

// A file that is missing or cannot be opened gives the same empty result as an empty file. A
// caller that must tell them apart has to check for content it expects.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

// Makes the folder first, since init() or a test may run before anything has created it. WriteOnly
// without Append truncates, so an existing file is replaced. A folder that could not be made shows
// up as a failed open.
bool writeFile(const QString &path, const QByteArray &data)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
}

// Delivers the queued log lines now.
void deliverQueuedLines()
{
    // Sends out only the queued calls posted to the log object. Timers and the events of other
    // objects wait, so a test can go from written to delivered without running an event loop. It
    // has to be called in the thread the log belongs to, here the main thread.
    QCoreApplication::sendPostedEvents(_AppLog::instance(), QEvent::MetaCall);
}

// Answers the modal dialogs a call shows, one step per dialog, in order.
class ModalDriver : public QObject
{
public:
    using Step = std::function<bool(QWidget *)>; // false: not the expected dialog

    // The driver has to exist before the call that shows a dialog: that call blocks in the
    // dialog's own event loop, and the timer fires inside that loop. The steps are used up in the
    // order of the list.
    explicit ModalDriver(QList<Step> steps)
        : m_steps(std::move(steps))
    {
        connect(&m_timer, &QTimer::timeout, this, [this] { poll(); });
        m_timer.start(kModalPollMs);
    }

    // Has to be read together with errors(): a step is taken off the list even when its dialog is
    // the wrong one, so 0 alone does not mean that the dialogs were right. A number above 0 means
    // that an expected dialog did not show.
    int remainingSteps() const { return m_steps.size(); }
    QStringList errors() const { return m_errors; }

private:
    void poll()
    {
        // A dialog that was answered may still be the active one at the next tick. Comparing it
        // with m_current keeps it from using up the step meant for the dialog after it.
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal || modal == m_current) {
            // Without this bound, a dialog that does not close after its step would block the
            // tested call, and with it the whole test.
            if (modal && m_openFor.elapsed() > kModalGiveUpMs)
                closeDialog(modal, QStringLiteral("dialog left open"));
            return;
        }
        // m_current is a QPointer, so it turns null when the dialog is destroyed. A later dialog
        // that happens to get the same address is then still seen as a new one.
        m_current = modal;
        m_openFor.start();
        // More dialogs than steps: the extra one is closed at once, so that the tested call
        // returns and the test fails on errors() instead of hanging.
        if (m_steps.isEmpty()) {
            closeDialog(modal, QStringLiteral("unexpected dialog"));
            return;
        }
        const Step step = m_steps.takeFirst();
        if (!step(modal))
            closeDialog(modal, QStringLiteral("wrong dialog"));
    }

    void closeDialog(QWidget *modal, const QString &why)
    {
        // Rejecting ends the dialog as a cancel would, so the blocked call goes on along its
        // cancel path. The class name in the message tells which kind of dialog stood there.
        m_errors.append(why + QStringLiteral(": ") + QString::fromLatin1(modal->metaObject()->className()));
        if (auto *dialog = qobject_cast<QDialog *>(modal))
            dialog->reject();
        else
            modal->close();
    }

    QList<Step> m_steps;
    QTimer m_timer;
    QPointer<QWidget> m_current;
    QElapsedTimer m_openFor;
    QStringList m_errors;
};

// What a message box showed, copied while it was open, since the box may be gone once the tested
// call returns. The parent is kept as a bare pointer and is just compared.
struct tBoxSeen
{
    QString title;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
    QWidget *parent = nullptr;
};

// Makes a step that records the box and then clicks the button for answer. The step keeps the
// pointer seen, so the struct has to live until the dialog has been answered; tests declare it
// before the driver.
ModalDriver::Step answerBox(QMessageBox::StandardButton answer, tBoxSeen *seen)
{
    return [answer, seen](QWidget *w) {
        auto *box = qobject_cast<QMessageBox *>(w);
        // A box that does not offer the wanted button counts as the wrong dialog and is closed by
        // the driver.
        if (!box || !box->button(answer))
            return false;
        seen->title = box->windowTitle();
        seen->text = box->text();
        seen->icon = box->icon();
        // defaultButton() is null when no default was set, and that is recorded as NoButton.
        // Everything is read before the click, because the click closes the box.
        seen->defaultButton = box->defaultButton() ? box->standardButton(box->defaultButton())
                                                   : QMessageBox::NoButton;
        seen->parent = box->parentWidget();
        box->button(answer)->click();
        return true;
    };
}

struct tFileDialogSeen
{
    QString caption;
    QString proposedName;
    QString directory;
    QStringList filters;
};

// Types fileName into the save dialog and accepts it (an empty name cancels).
ModalDriver::Step answerFileDialog(const QString &fileName, tFileDialogSeen *seen)
{
    return [fileName, seen](QWidget *w) {
        auto *dialog = qobject_cast<QFileDialog *>(w);
        // fileNameEdit is the object name of the line edit in Qt's own widget dialog. A native
        // dialog has no such child, so this step depends on AA_DontUseNativeDialogs, which
        // initTestCase sets.
        auto *edit = dialog ? dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit")) : nullptr;
        if (!edit)
            return false;
        seen->caption = dialog->windowTitle();
        seen->proposedName = edit->text();
        seen->directory = dialog->directory().absolutePath();
        seen->filters = dialog->nameFilters();
        if (fileName.isEmpty()) {
            dialog->reject();
        } else {
            edit->setText(fileName);
            // The call is virtual, so QFileDialog's own accept() with its handling of the typed
            // name still runs, as if the button had been pressed.
            static_cast<QDialog *>(dialog)->accept(); // QFileDialog hides accept()
        }
        return true;
    };
}

// Splitting gives one entry more than there are newlines: "\na\nb" becomes an empty string, a and
// b. A missing file gives a single empty entry. Expected sizes in the tests count the empty first
// line of a fresh log.
QStringList fileLines(const QString &path)
{
    return QString::fromUtf8(readAll(path)).split(QLatin1Char('\n'));
}

// Whether the log file holds a stamped line with text.
bool fileHasLine(const QString &text)
{
    // Reads the file anew at each call, so it can serve as the condition of a QTRY wait. While
    // there is no file yet, the answer is false.
    const QStringList lines = fileLines(_AppLog::logFilePath());
    for (const QString &line : lines) {
        if (isStampedLine(line, text))
            return true;
    }
    return false;
}

// Old log lines as another run left them.
QByteArray oldLogLines(int count, const QByteArray &text)
{
    // Each line is led by its newline and the last one has none behind it. The block can therefore
    // start a file, which then begins with an empty line, or be appended to a log that ends
    // without a newline. A count of 3 gives 4 entries in fileLines().
    QByteArray lines;
    for (int i = 1; i <= count; ++i)
        lines += "\n2024-01-01 00:00:00 " + text + ' ' + QByteArray::number(i);
    return lines;
}

// Opens the settings by the organization and application names, so it is of use only after
// initTestCase has set them. QSettings cannot be copied; returning the temporary directly works
// because C++17 builds it in the caller's place.
QSettings programSettings()
{
    return QSettings(QSettings::IniFormat, QSettings::UserScope,
                     QCoreApplication::organizationName(), QCoreApplication::applicationName());
}

} // namespace

// Tests of the one log object of the process. Since _AppLog::instance() is shared by all of them,
// the document, lines not yet saved, the file and the stored copy path would carry over from one
// test to the next; init() resets them.
class TestAppLog : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void linesFromSeveralThreadsArriveStampedAndInOrder();
    void queuedLineArrivesWithEventLoopStartupLineAtOnce();
    void messageSplitsIntoLinesWithOneStamp_data();
    void messageSplitsIntoLinesWithOneStamp();
    void documentKeepsNewest2000Lines();

    void loadLogKeepsNewestLinesOfFile();
    void loadLogAndSaveReadUpToFirstNul();
    void freshLogFileStartsWithEmptyLineAndEndsWithShutdown();
    void logFileRoundTripsNonLatinText();
    void saveLogWritesUndeliveredLinesOnce();
    void fileAtProcessEndHoldsLastLines_data();
    void fileAtProcessEndHoldsLastLines();
    void linesReachTheFileWhileTheRunGoes();
    void saveKeepsTheLinesAnotherRunAddedMeanwhile();
    void failedSaveKeepsTheOldFileAndIsToldOnce_data();
    void failedSaveKeepsTheOldFileAndIsToldOnce();
    void logPathThatIsNoRegularFileIsNeitherReadNorWritten_data();
    void logPathThatIsNoRegularFileIsNeitherReadNorWritten();

    void clearAsksAndClearsOnlyOnYes_data();
    void clearAsksAndClearsOnlyOnYes();
    void saveCopyWritesDocumentWithoutShutdownLine();
    void saveCopyCancelledStoresNothing();
    void saveCopyIntoMissingFolderAsks_data();
    void saveCopyIntoMissingFolderAsks();
    void saveCopyFailureIsReported();

    void printWritesPdfNamedAfterApplication();
    void printCancelledInDialogPrintsNothing();

private:
    void runChild();

    // Inside the isolated home, which goes at process exit: a child run that
    // ends through exit() never destroys this object.
    QTemporaryDir m_tmp{flashtest::isolatedHome().filePath(QStringLiteral("applog-XXXXXX"))};
};

void TestAppLog::initTestCase()
{
    // Both names become part of the log file's path and of the settings file's path, so they are
    // set before the log or the settings are first used. A child run passes through here too and
    // so arrives at the same names.
    QCoreApplication::setOrganizationName(QStringLiteral("Veltrano"));
    QCoreApplication::setApplicationName(QStringLiteral("Flashwright"));
    // The widget dialogs, so the driver can answer them on any desktop.
    QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    QVERIFY(m_tmp.isValid());
}

void TestAppLog::init()
{
    // Using the log here would make the main thread its first user, which would defeat the row
    // where a worker has to be first. It would also come before runChild has set the child's data
    // folder.
    if (isChildRun())
        return; // a child run decides itself when the log is first used
    // What the test before left goes into the file, which then goes.
    deliverQueuedLines();
    // The order counts. Lines not yet saved are written out first, because the log would otherwise
    // put them into the next test's file, and the file is removed last, because a save would
    // create it again.
    _AppLog::instance()->SaveLog();
    _AppLog::instance()->document()->clear();
    QFile::remove(_AppLog::logFilePath());
    programSettings().remove(QStringLiteral("Application/AppLogPath"));
}

void TestAppLog::linesFromSeveralThreadsArriveStampedAndInOrder()
{
    constexpr int kThreads = 4;
    constexpr int kLinesPerThread = 250;
    _AppLog *log = _AppLog::instance();
    // Stamps carry whole seconds: a line written at 12:00:00.700 reads 12:00:00, which is earlier
    // than a start taken at 12:00:00.500. One second of slack on either side covers this.
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);

    std::vector<std::unique_ptr<QThread>> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back(QThread::create([log, t] {
            for (int i = 0; i < kLinesPerThread; ++i)
                log->WriteLogLine(QStringLiteral("worker%1 line%2").arg(t).arg(i));
        }));
    }
    for (auto &thread : threads)
        thread->start();
    // The main thread blocks here without an event loop, so the lines of the workers pile up in
    // the queue and are delivered together in the wait below.
    for (auto &thread : threads)
        QVERIFY(thread->wait(kThreadWaitMs));

    // One empty first block, then every line.
    QTRY_COMPARE(log->document()->blockCount(), 1 + kThreads * kLinesPerThread);
    const QDateTime after = QDateTime::currentDateTime().addSecs(1);

    const QRegularExpression re(QStringLiteral("^(") + kStamp
                                + QStringLiteral(") worker(\\d) line(\\d+)$"));
    // The next line number expected from each worker. Order is required within one thread only;
    // how the threads mix is left open. A lost, doubled or swapped line breaks the comparison in
    // the loop.
    QVector<int> next(kThreads, 0);
    const QStringList lines = blockTexts(log->document());
    QCOMPARE(lines.first(), QString());
    for (const QString &line : lines.mid(1)) {
        const QRegularExpressionMatch m = re.match(line);
        QVERIFY2(m.hasMatch(), qPrintable(line));
        const QDateTime stamp = QDateTime::fromString(m.captured(1), QStringLiteral("yyyy-MM-dd hh:mm:ss"));
        QVERIFY2(stamp >= before && stamp <= after, qPrintable(line));
        const int thread = m.captured(2).toInt();
        QCOMPARE(m.captured(3).toInt(), next[thread]);
        ++next[thread];
    }
    // The loop alone would not notice missing lines at the end of a worker's output; the final
    // counters have to be 250 for each of the four.
    QCOMPARE(next, QVector<int>(kThreads, kLinesPerThread));
}

void TestAppLog::queuedLineArrivesWithEventLoopStartupLineAtOnce()
{
    _AppLog *log = _AppLog::instance();
    // Written before LoadLog but merely queued, so it ends up behind the start-up line, which
    // LoadLog puts into the document directly.
    log->WriteLogLine(QStringLiteral("Application params: -c"));
    log->LoadLog();

    QStringList lines = blockTexts(log->document());
    // No event loop has run since the write, so the document holds just the empty first block and
    // the start-up line.
    QCOMPARE(lines.size(), 2);
    QVERIFY2(isStampedLine(lines.at(1), kStartup), qPrintable(lines.at(1)));

    QTRY_COMPARE(log->document()->blockCount(), 3);
    lines = blockTexts(log->document());
    QVERIFY2(isStampedLine(lines.at(2), QStringLiteral("Application params: -c")), qPrintable(lines.at(2)));
}

void TestAppLog::messageSplitsIntoLinesWithOneStamp_data()
{
    QTest::addColumn<QString>("message");
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("single") << QStringLiteral("Port opened") << QStringList{"Port opened"};
    QTest::newRow("crlf") << QStringLiteral("first\r\nsecond") << QStringList{"first", "second"};
    QTest::newRow("lf-and-cr") << QStringLiteral("a\nb\rc") << QStringList{"a", "b", "c"};
    // Splits into an empty part, a, an empty part, b and an empty part; just a and b become lines.
    QTest::newRow("empty-parts-skipped") << QStringLiteral("\r\na\r\n\r\nb\n")
                                         << QStringList{"a", "b"};
    QTest::newRow("spaces-kept") << QStringLiteral("  indented ") << QStringList{"  indented "};
    QTest::newRow("empty") << QString() << QStringList();
    QTest::newRow("only-breaks") << QStringLiteral("\r\n\n\r") << QStringList();
}

void TestAppLog::messageSplitsIntoLinesWithOneStamp()
{
    QFETCH(QString, message);
    QFETCH(QStringList, expected);
    _AppLog *log = _AppLog::instance();

    log->WriteLogLine(message);
    deliverQueuedLines();

    const QStringList lines = blockTexts(log->document()).mid(1);
    QCOMPARE(lines.size(), expected.size());
    for (int i = 0; i < lines.size(); ++i) {
        QVERIFY2(isStampedLine(lines.at(i), expected.at(i)), qPrintable(lines.at(i)));
        // The first 19 characters are the stamp, 10 for the date, a space and 8 for the time. The
        // lines of one message share it. With no expected lines the loop body does not run, so
        // first() is not called on an empty list.
        QCOMPARE(lines.at(i).left(19), lines.first().left(19));
    }
}

void TestAppLog::documentKeepsNewest2000Lines()
{
    _AppLog *log = _AppLog::instance();
    QTextDocument *doc = log->document();
    // The log pane shows this very document in a QPlainTextEdit.
    QVERIFY(qobject_cast<QPlainTextDocumentLayout *>(doc->documentLayout()));
    // An undo history would hold on to the text of the lines that the limit removes, and the log
    // would grow without bound in memory.
    QVERIFY(!doc->isUndoRedoEnabled());

    for (int i = 1; i <= 2005; ++i)
        log->WriteLogLine(QStringLiteral("line %1").arg(i));
    deliverQueuedLines();

    QCOMPARE(doc->blockCount(), 2000);
    QVERIFY2(isStampedLine(doc->firstBlock().text(), QStringLiteral("line 6")), qPrintable(doc->firstBlock().text()));
    QVERIFY(isStampedLine(doc->lastBlock().text(), QStringLiteral("line 2005")));

    log->WriteLogLine(QStringLiteral("line 2006"));
    deliverQueuedLines();
    QCOMPARE(doc->blockCount(), 2000);
    QVERIFY(isStampedLine(doc->firstBlock().text(), QStringLiteral("line 7")));
}

void TestAppLog::loadLogKeepsNewestLinesOfFile()
{
    QByteArray file;
    for (int i = 1; i <= 2500; ++i)
        file += "old " + QByteArray::number(i) + '\n';
    // The last newline would count as one more, empty line after old 2500 and shift the numbers
    // checked below by one.
    file.chop(1);
    QVERIFY(writeFile(_AppLog::logFilePath(), file));

    _AppLog *log = _AppLog::instance();
    log->LoadLog();

    // The newest 2000 lines of the file, then the start-up line pushes one out.
    QTextDocument *doc = log->document();
    QCOMPARE(doc->blockCount(), 2000);
    QCOMPARE(doc->firstBlock().text(), QStringLiteral("old 502"));
    QCOMPARE(doc->lastBlock().previous().text(), QStringLiteral("old 2500"));
    QVERIFY(isStampedLine(doc->lastBlock().text(), kStartup));
}

void TestAppLog::loadLogAndSaveReadUpToFirstNul()
{
    // The length is given because the NUL would end the text otherwise. The 7 bytes are a,
    // newline, b, NUL, c, newline, d.
    QVERIFY(writeFile(_AppLog::logFilePath(), QByteArray("a\nb\0c\nd", 7)));
    _AppLog *log = _AppLog::instance();
    log->LoadLog();

    const QStringList lines = blockTexts(log->document());
    QCOMPARE(lines.size(), 3);
    QCOMPARE(lines.mid(0, 2), (QStringList{"a", "b"}));
    QVERIFY(isStampedLine(lines.at(2), kStartup));

    // The save adds to the text the log reads back, not behind the NUL.
    log->SaveLog();
    const QStringList saved = fileLines(_AppLog::logFilePath());
    // The two lines before the NUL, the start-up line and the shutdown line. What stood behind the
    // NUL, c and d, is gone from the file after the save.
    QCOMPARE(saved.size(), 4);
    QCOMPARE(saved.mid(0, 2), (QStringList{"a", "b"}));
    QVERIFY(isStampedLine(saved.at(2), kStartup));
    QVERIFY(isStampedLine(saved.at(3), kShutdown));
}

void TestAppLog::freshLogFileStartsWithEmptyLineAndEndsWithShutdown()
{
    _AppLog *log = _AppLog::instance();
    log->LoadLog();
    log->WriteLogLine(QStringLiteral("one run"));
    deliverQueuedLines();

    // The folder does not exist yet: saving creates it.
    QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)).removeRecursively();
    log->SaveLog();

    // Built here from the generic data folder instead of being taken from logFilePath(), so that a
    // change of the path, which would cut users off from their old log, fails the test.
    const QString logPath = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
                            + QStringLiteral("/Veltrano/Flashwright/Flashwright.log");
    QCOMPARE(_AppLog::logFilePath(), logPath);
    const QStringList lines = QString::fromUtf8(readAll(logPath)).split(QLatin1Char('\n'));
    QCOMPARE(lines.size(), 4);
    QCOMPARE(lines.at(0), QString());
    QVERIFY(isStampedLine(lines.at(1), kStartup));
    QVERIFY(isStampedLine(lines.at(2), QStringLiteral("one run")));
    QVERIFY2(isStampedLine(lines.at(3), kShutdown), qPrintable(lines.at(3)));

    // The shutdown line is in the file only.
    QCOMPARE(log->document()->blockCount(), 3);
}

void TestAppLog::logFileRoundTripsNonLatinText()
{
    // Characters of two and three bytes in UTF-8, written as escapes so that the test does not
    // depend on the encoding of the source file.
    const QString text = QStringLiteral("Temperatur 25 \u00b0C, Gr\u00fc\u00dfe \u2013 \u6e29\u5ea6 \u2713");
    _AppLog *log = _AppLog::instance();
    log->WriteLogLine(text);
    deliverQueuedLines();
    log->SaveLog();
    QVERIFY(readAll(_AppLog::logFilePath()).contains(text.toUtf8()));

    // With the document emptied, the text seen afterwards can only have come from the file. The
    // file's own empty first line takes the place of the document's empty block; five lines
    // instead of four would mean that the text was added behind it.
    log->document()->clear();
    log->LoadLog();
    const QStringList lines = blockTexts(log->document());
    QCOMPARE(lines.size(), 4); // empty, the text, shutdown, start-up
    QVERIFY2(isStampedLine(lines.at(1), text), qPrintable(lines.at(1)));
    QVERIFY(isStampedLine(lines.at(2), kShutdown));
    QVERIFY(isStampedLine(lines.at(3), kStartup));
}

void TestAppLog::saveLogWritesUndeliveredLinesOnce()
{
    _AppLog *log = _AppLog::instance();
    // 1999 lines and the empty first block fill the document exactly to its limit, so nothing has
    // been dropped before the undelivered lines come in.
    for (int i = 1; i <= 1999; ++i)
        log->WriteLogLine(QStringLiteral("line %1").arg(i));
    deliverQueuedLines();
    QCOMPARE(log->document()->blockCount(), 2000);

    // Written, but the event loop has not delivered them yet.
    log->WriteLogLine(QStringLiteral("result: 0"));
    log->WriteLogLine(QStringLiteral("closing\r\nports"));
    log->SaveLog();

    QStringList lines = QString::fromUtf8(readAll(_AppLog::logFilePath())).split(QLatin1Char('\n'));
    QCOMPARE(lines.size(), 2001); // the newest 2000 lines and the shutdown line
    QVERIFY(isStampedLine(lines.at(0), QStringLiteral("line 3")));
    QVERIFY(isStampedLine(lines.at(1996), QStringLiteral("line 1999")));
    QVERIFY(isStampedLine(lines.at(1997), QStringLiteral("result: 0")));
    QVERIFY(isStampedLine(lines.at(1998), QStringLiteral("closing")));
    QVERIFY(isStampedLine(lines.at(1999), QStringLiteral("ports")));
    QVERIFY(isStampedLine(lines.at(2000), kShutdown));

    // Once delivered they are in the document, but not again in the file:
    // the next save adds only its own shutdown line.
    deliverQueuedLines();
    QVERIFY(isStampedLine(log->document()->lastBlock().text(), QStringLiteral("ports")));
    log->SaveLog();
    lines = fileLines(_AppLog::logFilePath());
    // The second save cuts the 2001 lines of the file back to 2000 and adds its own shutdown line.
    // Everything moves up by one: ports from 1999 to 1998, the first shutdown line from 2000 to
    // 1999.
    QCOMPARE(lines.size(), 2001);
    QCOMPARE(lines.filter(QStringLiteral("result: 0")).size(), 1);
    QVERIFY(isStampedLine(lines.at(1998), QStringLiteral("ports")));
    QVERIFY(isStampedLine(lines.at(1999), kShutdown));
    QVERIFY(isStampedLine(lines.at(2000), kShutdown));
}

void TestAppLog::fileAtProcessEndHoldsLastLines_data()
{
    // The row's tag is more than a label: it names the child's data folder, it selects the row in
    // the child's command line, and runChild() chooses by it how the process ends. Renaming a tag
    // means changing runChild() as well.
    QTest::addColumn<QString>("lastLine");
    // The console mode ends through exit() with lines still queued.
    QTest::newRow("exit-call") << QStringLiteral("written just before exit()");
    // main returns; the application object is gone before the log.
    QTest::newRow("main-return") << QStringLiteral("written at the end of main");
    // A worker thread is the first to use the log.
    QTest::newRow("first-use-in-worker") << QStringLiteral("written by a worker");
}

void TestAppLog::fileAtProcessEndHoldsLastLines()
{
    QFETCH(QString, lastLine);
    // The same test function serves both sides. The child does its part and leaves the checks on
    // the file to the parent, which can look at it only after the child has ended.
    if (isChildRun()) {
        runChild();
        return;
    }

    const QString dataHome = m_tmp.filePath(QString::fromLatin1(QTest::currentDataTag()));
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(kChildEnv), QStringLiteral("1"));
    // Handed over under a name of its own; the child puts it into XDG_DATA_HOME in runChild(),
    // before it first uses the log.
    env.insert(QString::fromLatin1(kChildDataEnv), dataHome);
    child.setProcessEnvironment(env);
    // The child's error output goes straight through to this process's own, while its standard
    // output is held back and shown only if the child fails.
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // The argument has Qt Test's form function:tag, so the child runs just this row, with
    // initTestCase and init before it.
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("fileAtProcessEndHoldsLastLines:")
                     + QString::fromLatin1(QTest::currentDataTag())});
    QVERIFY(child.waitForFinished(kChildTimeoutMs));
    const QByteArray childOutput = child.readAllStandardOutput();
    QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0,
             childOutput.constData());

    const QStringList lines =
        QString::fromUtf8(readAll(dataHome + QStringLiteral("/Veltrano/Flashwright/Flashwright.log")))
            .split(QLatin1Char('\n'));
    // The empty first line, start-up, the last line and shutdown. The order is the same in the
    // worker row, although the worker wrote its line before LoadLog was called.
    QCOMPARE(lines.size(), 4);
    QCOMPARE(lines.at(0), QString());
    QVERIFY(isStampedLine(lines.at(1), kStartup));
    QVERIFY2(isStampedLine(lines.at(2), lastLine), qPrintable(lines.at(2)));
    QVERIFY(isStampedLine(lines.at(3), kShutdown));
}

void TestAppLog::runChild()
{
    QFETCH(QString, lastLine);
    // Has to come before the first use of the log below, so that the log file lies in the folder
    // where the parent will look for it.
    qputenv("XDG_DATA_HOME", qgetenv(kChildDataEnv));
    const QByteArray tag = QTest::currentDataTag();

    if (tag == "first-use-in-worker") {
        _AppLog *fromWorker = nullptr;
        std::unique_ptr<QThread> worker(QThread::create([&fromWorker, lastLine] {
            fromWorker = _AppLog::instance();
            fromWorker->WriteLogLine(lastLine);
        }));
        worker->start();
        QVERIFY(worker->wait(kThreadWaitMs));
        QVERIFY(fromWorker);
        // The log was created in the worker but has to belong to the main thread. Lines are queued
        // to the thread of the object, and the worker has already ended, so they would not be
        // delivered there.
        QCOMPARE(fromWorker->thread(), QCoreApplication::instance()->thread());
        fromWorker->LoadLog();
        // Delivered by the main thread's event loop, after the start-up line.
        QTRY_COMPARE(fromWorker->document()->blockCount(), 3);
        return;
    }

    _AppLog *log = _AppLog::instance();
    log->LoadLog();
    log->WriteLogLine(lastLine);
    // exit() does not return through the event loop or through the test's main function, so the
    // line is still queued when the process winds down. The code 0 is what the parent checks. In
    // the other row the function returns and the process ends through main.
    if (tag == "exit-call")
        std::exit(0);
}

void TestAppLog::linesReachTheFileWhileTheRunGoes()
{
    _AppLog *log = _AppLog::instance();
    const QString path = _AppLog::logFilePath();
    log->LoadLog();
    log->WriteLogLine(QStringLiteral("while running"));
    // Nothing calls SaveLog here: the line has to get into the file by the log's own saving, which
    // runs while this wait turns the event loop.
    QTRY_VERIFY_WITH_TIMEOUT(fileHasLine(QStringLiteral("while running")), kLineInFileMs);

    // A fresh log, as the last save writes it, without the shutdown line.
    QStringList lines = fileLines(path);
    QCOMPARE(lines.size(), 3);
    QCOMPARE(lines.at(0), QString());
    QVERIFY(isStampedLine(lines.at(1), kStartup));

    // The next save adds only what came since.
    log->WriteLogLine(QStringLiteral("a moment later"));
    QTRY_VERIFY_WITH_TIMEOUT(fileHasLine(QStringLiteral("a moment later")), kLineInFileMs);
    lines = fileLines(path);
    // One line more than before, with the earlier line still at index 2: the second save did not
    // write again what the first had already stored.
    QCOMPARE(lines.size(), 4);
    QVERIFY(isStampedLine(lines.at(2), QStringLiteral("while running")));

    log->SaveLog();
    lines = fileLines(path);
    QCOMPARE(lines.size(), 5);
    QVERIFY(isStampedLine(lines.at(3), QStringLiteral("a moment later")));
    QVERIFY(isStampedLine(lines.at(4), kShutdown));
}

void TestAppLog::saveKeepsTheLinesAnotherRunAddedMeanwhile()
{
    _AppLog *log = _AppLog::instance();
    const QString path = _AppLog::logFilePath();
    // Puts an empty line and three old lines into the file. With the start-up line and the first
    // own line it holds 6 lines before the other run steps in.
    QVERIFY(writeFile(path, oldLogLines(3, "earlier run")));
    log->LoadLog();
    log->WriteLogLine(QStringLiteral("ours 1"));
    QTRY_VERIFY_WITH_TIMEOUT(fileHasLine(QStringLiteral("ours 1")), kSaveBoundMs);

    // Another run saves meanwhile, under the lock as the program does:
    // enough lines that together they pass the limit.
    QString reason;
    // The callback gets the present content of the file and adds to it; returning true lets the
    // update be stored. The log under test is not told of it and has to find the new lines at its
    // next save.
    QVERIFY2(StoredFile::update(
                 path,
                 [](StoredContent &, QByteArray &content, QString *) {
                     content += oldLogLines(1999, "other run");
                     return true;
                 },
                 &reason),
             qPrintable(reason));
    log->WriteLogLine(QStringLiteral("ours 2"));
    QTRY_VERIFY_WITH_TIMEOUT(fileHasLine(QStringLiteral("ours 2")), kSaveBoundMs);

    // The newest 2000 lines: the other run's, then ours; the older ones
    // (the empty first line, the earlier run, our start-up line and first
    // line) went.
    QStringList lines = fileLines(path);
    // 6 lines of before, 1999 of the other run and one new line make 2006, so the first 6 go. The
    // other run's first line is then at index 0, its last at 1998 and our new line at 1999.
    QCOMPARE(lines.size(), 2000);
    QCOMPARE(lines.first(), QStringLiteral("2024-01-01 00:00:00 other run 1"));
    QCOMPARE(lines.at(1998), QStringLiteral("2024-01-01 00:00:00 other run 1999"));
    QVERIFY(isStampedLine(lines.last(), QStringLiteral("ours 2")));

    // The last save: the shutdown line beyond the 2000, as at every exit.
    log->SaveLog();
    lines = fileLines(path);
    QCOMPARE(lines.size(), 2001);
    QVERIFY(isStampedLine(lines.at(1999), QStringLiteral("ours 2")));
    QVERIFY(isStampedLine(lines.last(), kShutdown));
    // The document shows this run's lines only.
    QVERIFY(!log->document()->toPlainText().contains(QStringLiteral("other run")));
}

void TestAppLog::failedSaveKeepsTheOldFileAndIsToldOnce_data()
{
    QTest::addColumn<QString>("fault");
    QTest::newRow("full filesystem") << "full";
    QTest::newRow("file-size limit") << "size";
    QTest::newRow("folder without write permission") << "unwritable";
}

void TestAppLog::failedSaveKeepsTheOldFileAndIsToldOnce()
{
    QFETCH(QString, fault);
    constexpr int kLimitBytes = 64 * 1024;
    _AppLog *log = _AppLog::instance();
    const QString path = _AppLog::logFilePath();
    const QString folder = QFileInfo(path).absolutePath();
    const QByteArray folderName = QFile::encodeName(folder);

    // Both are declared before the scope guard further down. Locals are destroyed in reverse
    // order, so the guard can still remount the filesystem before that object goes.
    std::unique_ptr<flashtest::SmallFilesystem> filesystem;
    std::unique_ptr<flashtest::FileSizeLimit> limit;
    QByteArray old = oldLogLines(100, "kept");
    QString reason;
    if (fault == QLatin1String("size")) {
        // As large as the limit allows: any line more is too much.
        old += QByteArray(kLimitBytes - old.size(), 'x');
        QVERIFY(writeFile(path, old));
        limit.reset(new flashtest::FileSizeLimit(kLimitBytes));
        QVERIFY(limit->isSet());
        reason = flashtest::systemErrorText(EFBIG);
    } else if (fault == QLatin1String("unwritable") && !flashtest::runsAsRoot()) {
        QVERIFY(writeFile(path, old));
        // Takes away the right to create entries in the folder, while the file itself keeps its
        // mode. The save is still expected to fail, and with EACCES. This does not stop root,
        // hence the other branch for it.
        QCOMPARE(::chmod(folderName.constData(), 0555), 0);
        reason = flashtest::systemErrorText(EACCES);
    } else {
        // Root writes into any folder: a filesystem it cannot write to.
        filesystem.reset(new flashtest::SmallFilesystem(folder));
        if (!filesystem->mounted())
            QSKIP(qPrintable(filesystem->failure()));
        // The old log has to be in place before the filesystem is filled or made read-only, since
        // it could not be written afterwards.
        QVERIFY(writeFile(path, old));
        if (fault == QLatin1String("full")) {
            filesystem->fill();
            reason = flashtest::systemErrorText(ENOSPC);
        } else {
            QVERIFY(filesystem->readOnly());
            reason = flashtest::systemErrorText(EROFS);
        }
    }
    // The next test finds a folder it can write to.
    auto writable = qScopeGuard([&folderName, &filesystem] {
        ::chmod(folderName.constData(), 0755);
        // Runs when a check fails and the test returns early. A remount without MS_RDONLY makes
        // the filesystem writable again.
        if (filesystem)
            ::mount(nullptr, folderName.constData(), nullptr, MS_REMOUNT, nullptr);
    });

    QSignalSpy told(StoredFileReport::instance(), &StoredFileReport::sigSaveFailed);
    log->LoadLog();
    log->WriteLogLine(QStringLiteral("not yet in the file"));
    // The failure has to be told by the log's own saving during the run, before SaveLog is called
    // at all. The spy was set up before LoadLog, so its count takes in the failures from there on.
    QTRY_COMPARE_WITH_TIMEOUT(told.count(), 1, kFailureToldMs);
    QCOMPARE(told.at(0).at(0).toString(), QStringLiteral("Could not save %1: %2").arg(path, reason));

    // The last save fails the same way: not told again.
    log->WriteLogLine(QStringLiteral("the last line"));
    deliverQueuedLines();
    log->SaveLog();
    QCOMPARE(told.count(), 1);
    limit.reset();
    // Byte for byte the old content: neither failed save may have cut or partly overwritten the
    // file.
    QCOMPARE(readAll(path), old);

    // Once the file can be written again, the lines the failed saves kept
    // follow.
    if (filesystem)
        filesystem->drain();
    // From here on the test undoes the fault itself, because the save below needs the folder
    // writable and not just the next test.
    writable.dismiss();
    ::chmod(folderName.constData(), 0755);
    if (fault == QLatin1String("unwritable") && filesystem)
        QCOMPARE(::mount(nullptr, folderName.constData(), nullptr, MS_REMOUNT, nullptr), 0);
    log->SaveLog();
    QVERIFY(readAll(path).startsWith(old));
    const QStringList lines = fileLines(path);
    // Counted from the end, as the old text in front differs between the faults. There is a single
    // shutdown line although SaveLog was called twice: the one from the failed save was not kept,
    // while the ordinary lines were.
    QVERIFY(isStampedLine(lines.at(lines.size() - 4), kStartup));
    QVERIFY(isStampedLine(lines.at(lines.size() - 3), QStringLiteral("not yet in the file")));
    QVERIFY(isStampedLine(lines.at(lines.size() - 2), QStringLiteral("the last line")));
    QVERIFY(isStampedLine(lines.last(), kShutdown));
}

void TestAppLog::logPathThatIsNoRegularFileIsNeitherReadNorWritten_data()
{
    QTest::addColumn<bool>("deviceLink");
    QTest::addColumn<QString>("reason");
    QTest::newRow("link to a device node")
        << true << QStringLiteral("it is not a regular file but a character device");
    // Read, it would never end.
    QTest::newRow("fifo") << false << QStringLiteral("it is not a regular file but a FIFO");
}

void TestAppLog::logPathThatIsNoRegularFileIsNeitherReadNorWritten()
{
    QFETCH(bool, deviceLink);
    QFETCH(QString, reason);
    _AppLog *log = _AppLog::instance();
    const QString path = _AppLog::logFilePath();
    const QString folder = QFileInfo(path).absolutePath();
    // Neither a link nor a FIFO can be made in a folder that is not there, and init() removes only
    // the file.
    QVERIFY(QDir().mkpath(folder));
    // The device node lies in a folder of its own, so the listing of the log's folder further down
    // has to show the log path alone.
    QTemporaryDir nodes(m_tmp.filePath(QStringLiteral("nodes-XXXXXX")));
    const QString node = nodes.filePath(QStringLiteral("node"));
    if (deviceLink) {
        if (!flashtest::makeDeviceNode(node))
            QSKIP("a device node can only be made as root");
        QVERIFY(QFile::link(node, path));
    } else {
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    }
    // The next test finds a log it can write.
    auto cleanup = qScopeGuard([path] { QFile::remove(path); });

    QSignalSpy told(StoredFileReport::instance(), &StoredFileReport::sigSaveFailed);
    // Opening a FIFO for reading blocks until someone opens it for writing, and here nobody does.
    // That this call returns shows that the log did not open it that way.
    log->LoadLog();
    const QStringList lines = blockTexts(log->document());
    QCOMPARE(lines.size(), 2);
    QCOMPARE(lines.first(), QString());
    QVERIFY(isStampedLine(lines.last(), kStartup));

    log->WriteLogLine(QStringLiteral("never written through"));
    QTRY_COMPARE_WITH_TIMEOUT(told.count(), 1, kFailureToldMs);
    QCOMPARE(told.at(0).at(0).toString(), QStringLiteral("Could not save %1: %2").arg(path, reason));
    log->SaveLog();
    QCOMPARE(told.count(), 1);

    // What stands there is as it was, and nothing was put beside it.
    struct stat info = {};
    // lstat looks at the link itself; stat would follow it and report the device, and a link
    // replaced by something else could go unnoticed.
    QCOMPARE(::lstat(QFile::encodeName(path).constData(), &info), 0);
    if (deviceLink) {
        QVERIFY(S_ISLNK(info.st_mode));
        QVERIFY(flashtest::isCharacterDevice(node));
    } else {
        QVERIFY(S_ISFIFO(info.st_mode));
    }
    // QDir lists FIFOs and device files only with the System flag. Exactly one name means that no
    // temporary or lock file was left in the folder.
    QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::System | QDir::Hidden
                                    | QDir::NoDotAndDotDot),
             QStringList{QFileInfo(path).fileName()});

    // With a regular file there again, the kept lines are saved.
    cleanup.dismiss();
    QVERIFY(QFile::remove(path));
    // The line went through failed saves before this one and is still there to be written: a path
    // that cannot be saved to costs no lines.
    log->SaveLog();
    QVERIFY(fileHasLine(QStringLiteral("never written through")));
}

void TestAppLog::clearAsksAndClearsOnlyOnYes_data()
{
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("cleared");
    QTest::newRow("yes-clears") << int(QMessageBox::Yes) << true;
    QTest::newRow("no-keeps") << int(QMessageBox::No) << false;
}

void TestAppLog::clearAsksAndClearsOnlyOnYes()
{
    QFETCH(int, answer);
    QFETCH(bool, cleared);
    _AppLog *log = _AppLog::instance();
    log->WriteLogLine(QStringLiteral("before clearing"));
    deliverQueuedLines();
    // Saved while the run goes, before the clearing.
    QTRY_VERIFY_WITH_TIMEOUT(fileHasLine(QStringLiteral("before clearing")), kSaveBoundMs);

    QWidget parent;
    tBoxSeen box;
    // Set up before ClearLogLines, which does not return until its question has been answered.
    ModalDriver driver({answerBox(QMessageBox::StandardButton(answer), &box)});
    log->ClearLogLines(&parent);

    QCOMPARE(driver.errors(), QStringList());
    QCOMPARE(driver.remainingSteps(), 0);
    QCOMPARE(box.text, QStringLiteral("Clear all log data?"));
    QCOMPARE(box.title, QString());
    QCOMPARE(box.icon, QMessageBox::NoIcon);
    // With No as the default, pressing Enter without reading does not lose the log.
    QCOMPARE(box.defaultButton, QMessageBox::No);
    QCOMPARE(box.parent, &parent);
    QCOMPARE(log->document()->toPlainText().contains(QStringLiteral("before clearing")), !cleared);

    // What the file keeps at the end of the run.
    log->WriteLogLine(QStringLiteral("after clearing"));
    deliverQueuedLines();
    log->SaveLog();
    const QStringList lines = QString::fromUtf8(readAll(_AppLog::logFilePath())).split(QLatin1Char('\n'));
    // The line from before was already in the file when the question came, so 3 lines after Yes
    // show that clearing also takes this run's saved lines out of the file. After No, the line
    // from before makes it 4.
    QCOMPARE(lines.size(), cleared ? 3 : 4);
    QVERIFY(isStampedLine(lines.at(lines.size() - 2), QStringLiteral("after clearing")));
    QVERIFY(isStampedLine(lines.last(), kShutdown));
}

void TestAppLog::saveCopyWritesDocumentWithoutShutdownLine()
{
    _AppLog *log = _AppLog::instance();
    log->WriteLogLine(QStringLiteral("Upload done \u2713"));
    deliverQueuedLines();
    const QString target = m_tmp.filePath(QStringLiteral("copy.log"));

    tFileDialogSeen first;
    {
        // The block ends this driver and its timer before the second one starts. Left alive, it
        // would have no steps any more and would close the second dialog as unexpected.
        ModalDriver driver({answerFileDialog(target, &first)});
        log->SaveLogLines();
        QCOMPARE(driver.errors(), QStringList());
        QCOMPARE(driver.remainingSteps(), 0);
    }
    QCOMPARE(first.caption, QStringLiteral("Save application log file"));
    QCOMPARE(first.proposedName, QStringLiteral("Application.log"));
    QCOMPARE(first.filters, QStringList{QStringLiteral("Log files (*.log *.txt)")});
    QCOMPARE(_AppLog::defaultCopyPath(),
             QStandardPaths::writableLocation(QStandardPaths::DesktopLocation)
                 + QStringLiteral("/Application.log"));

    // The copy is the plain text of the document, blocks joined by newlines, in UTF-8. It is
    // compared whole, so an added newline at the end would fail too.
    QCOMPARE(readAll(target), log->document()->toPlainText().toUtf8());
    QVERIFY(!readAll(target).contains(kShutdown.toUtf8()));
    QCOMPARE(programSettings().value(QStringLiteral("Application/AppLogPath")).toString(), target);

    // The next save starts at the stored path.
    tFileDialogSeen second;
    // The empty name cancels the dialog: this second call is there only to see which folder and
    // name it proposes.
    ModalDriver driver({answerFileDialog(QString(), &second)});
    log->SaveLogLines();
    QCOMPARE(driver.remainingSteps(), 0);
    QCOMPARE(second.proposedName, QStringLiteral("copy.log"));
    QCOMPARE(second.directory, m_tmp.path());
}

void TestAppLog::saveCopyCancelledStoresNothing()
{
    tFileDialogSeen seen;
    ModalDriver driver({answerFileDialog(QString(), &seen)});
    _AppLog::instance()->SaveLogLines();
    QCOMPARE(driver.errors(), QStringList());
    QCOMPARE(driver.remainingSteps(), 0);
    // init() has removed the key, so finding it here could only mean that the cancelled dialog
    // stored a path.
    QVERIFY(!programSettings().contains(QStringLiteral("Application/AppLogPath")));
}

void TestAppLog::saveCopyIntoMissingFolderAsks_data()
{
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("written");
    QTest::newRow("ok-creates-folder") << int(QMessageBox::Ok) << true;
    QTest::newRow("cancel-writes-nothing") << int(QMessageBox::Cancel) << false;
}

void TestAppLog::saveCopyIntoMissingFolderAsks()
{
    QFETCH(int, answer);
    QFETCH(bool, written);
    _AppLog *log = _AppLog::instance();
    log->WriteLogLine(QStringLiteral("some line"));
    deliverQueuedLines();
    // Three folder levels are missing, not just the last one, so the whole path has to be created.
    // The tag keeps the two rows apart, since the first one really makes its folders.
    const QString folder = m_tmp.filePath(QString::fromLatin1(QTest::currentDataTag()) + QStringLiteral("/a/b"));
    const QString target = folder + QStringLiteral("/saved.txt");

    QWidget parent;
    tFileDialogSeen seen;
    tBoxSeen box;
    // The dialogs come in this order: the file name first, then the question about the missing
    // folder.
    ModalDriver driver({answerFileDialog(target, &seen),
                        answerBox(QMessageBox::StandardButton(answer), &box)});
    log->SaveLogLines(&parent);
    QCOMPARE(driver.errors(), QStringList());
    QCOMPARE(driver.remainingSteps(), 0);

    QCOMPARE(box.title, QStringLiteral("Warning"));
    QCOMPARE(box.text, QStringLiteral("The directory \"%1\" does not exist.\nShould we create it?").arg(folder));
    QCOMPARE(box.icon, QMessageBox::Warning);
    QCOMPARE(box.parent, &parent);
    // The path is stored either way.
    QCOMPARE(programSettings().value(QStringLiteral("Application/AppLogPath")).toString(), target);
    QCOMPARE(QFile::exists(target), written);
    // Cancelling must not leave an empty folder behind either.
    QCOMPARE(QDir(folder).exists(), written);
    if (written)
        QCOMPARE(readAll(target), log->document()->toPlainText().toUtf8());
}

void TestAppLog::saveCopyFailureIsReported()
{
    // A plain file stands where the folder should be: the folder cannot be
    // created and the copy cannot be written.
    const QString blocker = m_tmp.filePath(QStringLiteral("not-a-folder"));
    QVERIFY(writeFile(blocker, "x"));
    const QString target = blocker + QStringLiteral("/saved.log");

    QWidget parent;
    tFileDialogSeen seen;
    tBoxSeen question;
    tBoxSeen failure;
    // Three dialogs in a row: the file name, the question whether to create the folder, which is
    // answered with Ok, and then the report that the copy failed.
    ModalDriver driver({answerFileDialog(target, &seen),
                        answerBox(QMessageBox::Ok, &question),
                        answerBox(QMessageBox::Ok, &failure)});
    _AppLog::instance()->SaveLogLines(&parent);
    QCOMPARE(driver.errors(), QStringList());
    QCOMPARE(driver.remainingSteps(), 0);

    QCOMPARE(failure.title, QStringLiteral("Warning"));
    // The first line as ever, then which file and why.
    QCOMPARE(failure.text, QStringLiteral("Saving application log, failed!\nCould not save %1: %2")
                               .arg(target, flashtest::systemErrorText(ENOTDIR)));
    QCOMPARE(failure.icon, QMessageBox::Critical);
    QCOMPARE(failure.parent, &parent);
    QCOMPARE(readAll(blocker), QByteArray("x"));
}

void TestAppLog::printWritesPdfNamedAfterApplication()
{
    _AppLog *log = _AppLog::instance();
    log->LoadLog();
    log->WriteLogLine(QStringLiteral("printed line"));
    deliverQueuedLines();

    const QString pdf = m_tmp.filePath(QStringLiteral("log.pdf"));
    // A printer set to PDF with a file name needs no real printer, so the test can run on a
    // machine without one. Calling printDocument directly also leaves out the print dialog, which
    // the next test covers.
    QPrinter printer(QPrinter::ScreenResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(pdf);
    log->printDocument(&printer);

    QCOMPARE(printer.creator(), QStringLiteral("Flashwright"));
    QCOMPARE(printer.docName(), QStringLiteral("Application Log"));
    const QByteArray bytes = readAll(pdf);
    QVERIFY(bytes.startsWith("%PDF-"));
    // "/Type /Page" is also the beginning of "/Type /Pages", the node that holds the page tree.
    // The character behind it makes sure that a real page was found.
    QVERIFY(bytes.contains("/Type /Page\n") || bytes.contains("/Type /Page\r") || bytes.contains("/Type /Page "));
}

void TestAppLog::printCancelledInDialogPrintsNothing()
{
    QWidget parent;
    // A QPointer, so that the comparison at the end would see null instead of a dangling address
    // if the parent had been destroyed meanwhile. It also stays null if the step did not run.
    QPointer<QWidget> seenParent;
    ModalDriver driver({[&seenParent](QWidget *w) {
        auto *dialog = qobject_cast<QPrintDialog *>(w);
        if (!dialog)
            return false;
        seenParent = dialog->parentWidget();
        dialog->reject();
        return true;
    }});
    _AppLog::instance()->PrintLogLines(&parent);
    QCOMPARE(driver.errors(), QStringList());
    QCOMPARE(driver.remainingSteps(), 0);
    QCOMPARE(seenParent.data(), &parent);
}

FLASH_TEST_GUI_MAIN(TestAppLog)
#include "tst_applog.moc"
