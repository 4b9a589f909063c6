// ctest-label: gui
// The log pane: it shows the application log's own document, its tool
// buttons clear and save the log through their dialogs (driven here by a
// timer that finds the active modal widget), and the view follows new lines
// only while the user is at the bottom. A log save that fails is told in
// the pane.

#include "flashtest.h"

#include "applicationlog.h"
#include "applog.h"
#include "appresources.h"
#include "storedfilereport.h"

#include <QAbstractButton>
#include <QDialog>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPrintDialog>
#include <QScopeGuard>
#include <QScrollBar>
#include <QTextDocument>
#include <QTimer>
#include <QToolButton>

#include <functional>

#include <sys/stat.h>

namespace {

constexpr int kDialogWaitMs = 5000;
constexpr int kPollMs = 10;
// Bound for a save of the log that fails to be told.
constexpr int kFailureToldMs = 10000;

// Runs handle on the first modal widget of type T that becomes active while
// the caller's action runs its own event loop; true once handled.
template<typename T>
std::shared_ptr<bool> whenModal(std::function<void(T *)> handle)
{
    auto handled = std::make_shared<bool>(false);
    auto *timer = new QTimer;
    timer->setInterval(kPollMs);
    auto started = std::make_shared<QElapsedTimer>();
    started->start();
    QObject::connect(timer, &QTimer::timeout, [timer, handle, handled, started]() {
        if (auto *widget = qobject_cast<T *>(QApplication::activeModalWidget())) {
            *handled = true;
            timer->stop();
            timer->deleteLater();
            handle(widget);
        } else if (started->elapsed() > kDialogWaitMs) {
            timer->stop();
            timer->deleteLater();
            if (QWidget *other = QApplication::activeModalWidget())
                other->close();
        }
    });
    timer->start();
    return handled;
}

QToolButton *toolButton(const ApplicationLog &pane, const char *name)
{
    return pane.findChild<QToolButton *>(QString::fromLatin1(name));
}

QPlainTextEdit *textArea(const ApplicationLog &pane)
{
    return pane.findChild<QPlainTextEdit *>(QStringLiteral("plainTextEdit"));
}

void writeLines(int count, const QString &prefix)
{
    for (int i = 0; i < count; ++i)
        _AppLog::instance()->WriteLogLine(prefix + QString::number(i));
    QCoreApplication::processEvents();
}

} // namespace

class TestApplicationLog : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        initWindowImageResources();
        QVERIFY(_AppLog::instance());
    }

    void init() { _AppLog::instance()->document()->clear(); }

    void showsTheSharedLogDocument()
    {
        // The main window's pane: no tool buttons, its own style type.
        ApplicationLog windowPane(true, QStringLiteral("firmwarestatuswindow"));
        ApplicationLog fullPane(false, QStringLiteral("other"));
        windowPane.show();
        fullPane.show();

        QTextDocument *log = _AppLog::instance()->document();
        QPlainTextEdit *windowText = textArea(windowPane);
        QPlainTextEdit *fullText = textArea(fullPane);
        QVERIFY(windowText && fullText);
        QCOMPARE(windowText->document(), log);
        QCOMPARE(fullText->document(), log);
        QVERIFY(windowText->isReadOnly());
        QCOMPARE(windowText->lineWrapMode(), QPlainTextEdit::NoWrap);
        QCOMPARE(windowText->property("type").toString(), QStringLiteral("firmwarestatuswindow"));
        QCOMPARE(fullText->property("type").toString(), QStringLiteral("other"));

        auto *windowButtons = windowPane.findChild<QWidget *>(QStringLiteral("buttonWidget"));
        auto *fullButtons = fullPane.findChild<QWidget *>(QStringLiteral("buttonWidget"));
        QVERIFY(windowButtons && fullButtons);
        QVERIFY(!windowButtons->isVisible());
        QVERIFY(fullButtons->isVisible());

        const struct
        {
            const char *name;
            QString toolTip;
        } buttons[] = {{"toolButtonClear", QStringLiteral("Clear all log data")},
                       {"toolButtonSave", QStringLiteral("Save log data")},
                       {"toolButtonPrint", QStringLiteral("Print log data")}};
        for (const auto &expected : buttons) {
            QToolButton *button = toolButton(fullPane, expected.name);
            QVERIFY2(button, expected.name);
            QCOMPARE(button->toolTip(), expected.toolTip);
            QVERIFY2(!button->icon().isNull(), expected.name);
            QCOMPARE(button->iconSize(), QSize(16, 16));
        }

        // A line from another thread reaches both panes through the log.
        QThread *writer = QThread::create(
            []() { _AppLog::instance()->WriteLogLine(QStringLiteral("from a worker")); });
        writer->start();
        QVERIFY(writer->wait(kDialogWaitMs));
        delete writer;
        QTRY_VERIFY(windowText->toPlainText().endsWith(QStringLiteral(" from a worker")));
        QCOMPARE(fullText->toPlainText(), windowText->toPlainText());

        // The panes do not own the document.
        {
            ApplicationLog shortLived(true, QString());
        }
        QCOMPARE(log->toPlainText(), windowText->toPlainText());
    }

    void followsTheEndWhileAtTheBottom()
    {
        ApplicationLog pane(true, QString());
        pane.resize(300, 120);
        pane.show();
        QVERIFY(QTest::qWaitForWindowExposed(&pane));
        QScrollBar *bar = textArea(pane)->verticalScrollBar();

        writeLines(60, QStringLiteral("first "));
        QTRY_VERIFY(bar->maximum() > 0);
        QTRY_COMPARE(bar->value(), bar->maximum());

        // Scrolled up: new lines leave the view where it is.
        bar->setValue(5);
        const int maximumBefore = bar->maximum();
        writeLines(20, QStringLiteral("second "));
        QTRY_VERIFY(bar->maximum() > maximumBefore);
        QCOMPARE(bar->value(), 5);
        pane.resize(320, 140);
        QCoreApplication::processEvents();
        QCOMPARE(bar->value(), 5);

        // Back at the bottom: the next line scrolls into view.
        bar->setValue(bar->maximum());
        const int bottom = bar->maximum();
        writeLines(5, QStringLiteral("third "));
        QTRY_VERIFY(bar->maximum() > bottom);
        QTRY_COMPARE(bar->value(), bar->maximum());
    }

    void clearAsksFirst()
    {
        ApplicationLog pane(false, QString());
        pane.show();
        writeLines(3, QStringLiteral("keep "));
        QTextDocument *log = _AppLog::instance()->document();
        const QString before = log->toPlainText();
        QVERIFY(before.contains(QStringLiteral("keep 2")));

        auto refused = whenModal<QMessageBox>([](QMessageBox *box) {
            QCOMPARE(box->text(), QStringLiteral("Clear all log data?"));
            box->button(QMessageBox::No)->click();
        });
        toolButton(pane, "toolButtonClear")->click();
        QVERIFY(*refused);
        QCOMPARE(log->toPlainText(), before);

        auto accepted = whenModal<QMessageBox>(
            [](QMessageBox *box) { box->button(QMessageBox::Yes)->click(); });
        toolButton(pane, "toolButtonClear")->click();
        QVERIFY(*accepted);
        QCOMPARE(log->toPlainText(), QString());
    }

    void saveWritesTheLogToTheChosenFile()
    {
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const QString target = folder.filePath(QStringLiteral("saved copy.log"));

        ApplicationLog pane(false, QString());
        pane.show();
        writeLines(4, QStringLiteral("saved line "));
        const QString shown = textArea(pane)->toPlainText();

        auto saved = whenModal<QFileDialog>([target](QFileDialog *dialog) {
            // Typed into the name field: selectFile leaves the field alone once
            // it has the keyboard focus, which a loaded machine gives it first.
            dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"))->setText(target);
            QMetaObject::invokeMethod(dialog, "accept", Qt::QueuedConnection);
        });
        toolButton(pane, "toolButtonSave")->click();
        QVERIFY(*saved);

        QFile file(target);
        QVERIFY(file.open(QIODevice::ReadOnly | QIODevice::Text));
        const QString written = QString::fromUtf8(file.readAll());
        QCOMPARE(written, shown);
        QVERIFY(written.contains(QStringLiteral("saved line 3")));
    }

    // The log's path holds a FIFO, which is never written through: the
    // failure is told once in the pane, however many saves fail.
    void failedLogSaveIsToldInThePane()
    {
        _AppLog *log = _AppLog::instance();
        // As main connects them for the window.
        const QMetaObject::Connection toLog =
            connect(StoredFileReport::instance(), &StoredFileReport::sigSaveFailed, log,
                    &_AppLog::WriteLogLine);
        const QString path = _AppLog::logFilePath();
        QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
        QFile::remove(path);
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        auto cleanup = qScopeGuard([path, toLog] {
            disconnect(toLog);
            QFile::remove(path);
        });

        ApplicationLog pane(true, QString());
        pane.show();
        writeLines(1, QStringLiteral("to be saved "));
        const QString told =
            QStringLiteral("Could not save %1: it is not a regular file but a FIFO").arg(path);
        QTRY_VERIFY_WITH_TIMEOUT(textArea(pane)->toPlainText().contains(told), kFailureToldMs);

        writeLines(1, QStringLiteral("also to be saved "));
        log->SaveLog();
        QCoreApplication::processEvents();
        QCOMPARE(textArea(pane)->toPlainText().count(told), 1);
    }

    void printOffersThePrintDialog()
    {
        // Only the way to the print dialog: it is cancelled, nothing prints.
        ApplicationLog pane(false, QString());
        pane.show();
        QPointer<QWidget> dialogParent;
        auto offered = whenModal<QPrintDialog>([&dialogParent](QPrintDialog *dialog) {
            dialogParent = dialog->parentWidget();
            dialog->reject();
        });
        toolButton(pane, "toolButtonPrint")->click();
        if (!*offered)
            QSKIP("no print dialog on this platform");
        QCOMPARE(dialogParent.data(), static_cast<QWidget *>(&pane));
    }
};

FLASH_TEST_GUI_MAIN(TestApplicationLog)
#include "tst_applicationlog.moc"
