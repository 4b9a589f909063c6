// ctest-label: gui
// The small dialogs: titles and texts built from the program's identity,
// literal display of command-line texts, and the auto-shutdown count-down.

#include "flashtest.h"

#include "aboutdialog.h"
#include "appresources.h"
#include "autoshutdowndialog.h"
#include "buildinfo.h"
#include "builtinfirmware.h"
#include "commandlinedialog.h"
#include "commandlineparser.h"
#include "firmwarehandler.h"
#include "kshandler.h"
#include "uploaderhelpdialog.h"
#include "uploadhandler.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>
#include <QTextEdit>

namespace {

// The count-down of 0 seconds accepts after 1 ms; give the event loop room.
constexpr int kShortDialogTimeoutMs = 2000;

} // namespace

// Each slot builds one small dialog on the stack, finds its child widgets by object name and
// compares texts, flags and result codes with literal values, so renaming a widget inside a dialog
// breaks the lookup here. initTestCase runs once before the other slots and sets up the
// application identity, resources and firmware. No dialog is shared between slots, so they do not
// depend on each other's order. The count-down slots rely on real timers, which fire only while an
// event loop runs: the QTRY macros provide one for a shown dialog, exec() provides its own.
class TestDialogs : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Must come before any dialog is built: the checks below expect the program name, version
        // and build date in titles and labels.
        BuildInfo::applyToApplication();
        initApplicationResources();
        initWindowImageResources();
        initBuiltinFirmware();
    }

    void aboutShowsIdentityAndLicence()
    {
        AboutDialog dialog;
        QCOMPARE(dialog.windowTitle(), QStringLiteral("About Flashwright"));
        auto *title = dialog.findChild<QLabel *>(QStringLiteral("lblProgramTitle"));
        auto *build = dialog.findChild<QLabel *>(QStringLiteral("lblBuildDate"));
        auto *rights = dialog.findChild<QLabel *>(QStringLiteral("lblRights"));
        auto *updates = dialog.findChild<QLabel *>(QStringLiteral("lblUpdates"));
        auto *eula = dialog.findChild<QTextEdit *>(QStringLiteral("textEULA"));
        auto *logo = dialog.findChild<QLabel *>(QStringLiteral("lblLogo"));
        // QVERIFY returns from the slot on failure, so a missing widget stops the test here and
        // the pointers below are not null.
        QVERIFY(title && build && rights && updates && eula && logo);
        QCOMPARE(title->text(), QStringLiteral("Veltrano Example Company Flashwright - Version 2.0.10.0"));
        QCOMPARE(build->text(), QStringLiteral("Build - 2024-03-19 at 09:30"));
        QVERIFY(rights->text().contains(QStringLiteral("Copyright (C) 2024 ")));
        QVERIFY(updates->text().contains(QStringLiteral("https://www.example.com/")));
        QVERIFY(updates->openExternalLinks());
        QVERIFY(eula->isReadOnly());
        // The licence page: the GPL notice, then the upgrade warning and the
        // word on the sample package.
        const QString licence = eula->toPlainText().simplified();
        // The first three literals have no comma between them and join into one phrase, so the
        // loop checks four parts. simplified() has turned line breaks and runs of spaces into
        // single spaces, so the long phrase matches wherever the licence text wraps.
        for (const char *part : {"under the terms of the GNU General Public License as published by "
                                 "the Free Software Foundation, either version 3 of the License, or "
                                 "(at your option) any later version.",
                                 "WITHOUT ANY WARRANTY",
                                 "Interrupting a firmware upgrade",
                                 "holds generated sample images only"})
            QVERIFY2(licence.contains(QLatin1String(part)), part);
        QVERIFY(!logo->pixmap(Qt::ReturnByValue).isNull());
        // Qt::Tool consists of several bits, some shared with Qt::Dialog. testFlag needs all of
        // them, so an ordinary dialog window would not pass.
        QVERIFY(dialog.windowFlags().testFlag(Qt::Tool));
    }

    void aboutClosesWithItsButton()
    {
        AboutDialog dialog;
        dialog.show();
        auto *box = dialog.findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"));
        QVERIFY(box);
        QPushButton *close = box->button(QDialogButtonBox::Close);
        QVERIFY(close);
        close->click();
        QVERIFY(!dialog.isVisible());
        // Close has the reject role in a QDialogButtonBox, so closing this way counts as Rejected,
        // not Accepted.
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
    }

    void commandLineDialogShowsTextLiterally()
    {
        // The argument must not reach the title bar; the next check expects the name, version and
        // date there instead.
        CommandLineDialog dialog(QStringLiteral("ignored title"));
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Flashwright - Version 2.0.10.0 - Date 2024-03-19"));
        auto *text = dialog.findChild<QPlainTextEdit *>(QStringLiteral("textArea"));
        QVERIFY(text);
        QVERIFY(text->isReadOnly());
        QCOMPARE(text->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);

        dialog.setText(QStringLiteral("first"), QStyle::SP_MessageBoxInformation);
        // Replaces the first text; appending would fail the comparison below. The \r\n becomes one
        // paragraph break, which toPlainText() gives back as a single \n.
        dialog.setText(QStringLiteral("Use <port> & \"file\"\r\nsecond line"),
                       QStyle::SP_MessageBoxCritical);
        // Only the second text, markup characters shown as typed.
        QCOMPARE(text->toPlainText(), QStringLiteral("Use <port> & \"file\"\nsecond line"));
        auto *icon = dialog.findChild<QLabel *>(QStringLiteral("iconLabel"));
        QVERIFY(icon);
        QCOMPARE(icon->pixmap(Qt::ReturnByValue).size(), QSize(32, 32));
    }

    void uploaderHelpShowsHelpLines()
    {
        // Built in the order of dependence: the upload handler and the parser take pointers to
        // earlier objects, and the dialog takes the parser. Locals are destroyed in reverse, so
        // each goes before the objects it was given.
        KSHandler handler;
        FirmwareHandler firmwareHandler;
        UploadHandler uploadHandler(&handler, &firmwareHandler);
        CommandLineParser parser(&handler, &uploadHandler, QStringLiteral(":/hex/CompleteHexFile"));
        QStringList messages;
        int syntax = 0;
        // The list holds the program name alone, so no option is set when the dialog uses the
        // parser.
        QCOMPARE(parser.parse({QStringLiteral("Flashwright")}, &messages, &syntax), 0);

        UploaderHelpDialog dialog(QStringLiteral("Commandline parameters and Available firmwares"),
                                  &parser);
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Commandline parameters and Available firmwares"));
        auto *text = dialog.findChild<QPlainTextEdit *>(QStringLiteral("textArea"));
        QVERIFY(text);
        const QString shown = text->toPlainText();
        // The help text's "<port>" stays literal.
        QVERIFY(shown.contains(QStringLiteral("-p <port>")));
        QVERIFY(shown.startsWith(parser.bannerText().trimmed()));
        QVERIFY(shown.contains(QStringLiteral("      255         Port open failed.")));
        QStringList listing;
        uploadHandler.listAvailableFirmwares(&listing);
        // Guards last() on the next line, which must not be called on an empty list.
        QVERIFY(!listing.isEmpty());
        QVERIFY(shown.contains(listing.last().trimmed()));
    }

    // From a start value of 2 the label goes from empty (not yet shown) to 2, 1 and 0, and the
    // dialog accepts itself at 0. The time-out applies to each wait separately, not to the whole
    // count-down.
    void autoShutdownCountsDown()
    {
        AutoShutdownDialog dialog(2);
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Flashwright - Auto Shutdown"));
        auto *count = dialog.findChild<QLabel *>(QStringLiteral("countLabel"));
        QVERIFY(count);
        QVERIFY(count->text().isEmpty());
        dialog.show();
        QTRY_COMPARE_WITH_TIMEOUT(count->text(), QStringLiteral("2"), kShortDialogTimeoutMs);
        QTRY_COMPARE_WITH_TIMEOUT(count->text(), QStringLiteral("1"), kShortDialogTimeoutMs);
        QTRY_VERIFY_WITH_TIMEOUT(!dialog.isVisible(), kShortDialogTimeoutMs);
        QCOMPARE(count->text(), QStringLiteral("0"));
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
    }

    void autoShutdownOfZeroAcceptsAtOnce()
    {
        AutoShutdownDialog dialog(0);
        QElapsedTimer timer;
        timer.start();
        QCOMPARE(dialog.exec(), int(QDialog::Accepted));
        // Less than one count interval: a start value of 0 must not wait for a full tick before
        // accepting.
        QVERIFY(timer.elapsed() < AutoShutdownDialog::kCountIntervalMs);
        QCOMPARE(dialog.findChild<QLabel *>(QStringLiteral("countLabel"))->text(), QStringLiteral("0"));
    }

    void autoShutdownCancelRejects()
    {
        AutoShutdownDialog dialog(10);
        // exec() blocks, so the click has to be queued beforehand and runs inside the dialog's own
        // event loop. A failed check in the lambda returns from the lambda only, and the dialog
        // then stays open until its count-down ends.
        QTimer::singleShot(50, &dialog, [&dialog] {
            auto *box = dialog.findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"));
            QVERIFY(box && box->buttons().size() == 1);
            QCOMPARE(box->buttons().first()->text(), QStringLiteral("Cancel"));
            box->buttons().first()->click();
        });
        QCOMPARE(dialog.exec(), int(QDialog::Rejected));
        // Cancel comes after about 50 ms, before the first tick, so all 10 seconds are still left.
        QCOMPARE(dialog.remainingSeconds(), 10);
    }
};

// The class has Q_OBJECT in a .cpp file, so its moc output has to be included after the class
// definition.
FLASH_TEST_GUI_MAIN(TestDialogs)
#include "tst_dialogs.moc"
