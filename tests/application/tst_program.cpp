// ctest-label: acceptance
// Black-box runs of the built program: version, help, listing, parse errors,
// and a quiet console run, with exit codes and the exact bytes on both
// streams (the window mode's runs: tst_windowprogram). Every run has its own HOME and XDG folders and no display.

#include "flashtest.h"

#include "buildinfo.h"
#include "builtinfirmware.h"
#include "commandlineparser.h"
#include "firmwarehandler.h"
#include "kshandler.h"
#include "programenvironment.h"
#include "uploadhandler.h"

#include <QFileInfo>
#include <QProcess>

#include <sys/resource.h>

namespace {

// Generous bound of one run of the program (it loads the built-in package).
constexpr int kProgramRunTimeoutMs = 30000;

const QByteArray kNotice = "Parsing firmware data - Please wait! - Done\r\n";

// The runtime folder a run is started with.
enum eRuntimeFolder {
    RuntimeFolderOwn,           // the home's, made
    RuntimeFolderUnset,         // no XDG_RUNTIME_DIR (cron, sudo, a service)
    RuntimeFolderMissing,       // named, not there
    RuntimeFolderParentMissing, // named, its parent not there either
};

struct tRun
{
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

} // namespace

class TestProgram : public QObject
{
    Q_OBJECT

private:
    QString program = QStringLiteral(FLASHWRIGHT_EXECUTABLE);

    // log receives the application log file the run left behind. platform:
    // the QT_QPA_PLATFORM of the run, none when empty (the program chooses
    // offscreen itself, having no display). runtime: its XDG_RUNTIME_DIR.
    tRun run(const QStringList &args, const QString &platform = QStringLiteral("offscreen"),
             QByteArray *log = nullptr, eRuntimeFolder runtime = RuntimeFolderOwn)
    {
        QTemporaryDir home;
        QProcessEnvironment env =
            runtime == RuntimeFolderUnset
                ? flashtest::programEnvironmentWithoutRuntimeFolder(home.path())
                : flashtest::programEnvironment(home.path());
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        if (!platform.isEmpty())
            env.insert(QStringLiteral("QT_QPA_PLATFORM"), platform);
        else
            env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        switch (runtime) {
        case RuntimeFolderOwn:
        case RuntimeFolderUnset:
            break;
        case RuntimeFolderMissing:
            env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.filePath(QStringLiteral("missing")));
            break;
        case RuntimeFolderParentMissing:
            env.insert(QStringLiteral("XDG_RUNTIME_DIR"),
                       home.filePath(QStringLiteral("missing/runtime")));
            break;
        }
        // Without a runtime folder Qt makes one in the temporary folder: the
        // run's own, which goes with its home.
        const QString temporary = home.filePath(QStringLiteral("tmp"));
        QDir().mkdir(temporary);
        env.insert(QStringLiteral("TMPDIR"), temporary);

        QProcess process;
        process.setProcessEnvironment(env);
        process.start(program, args);
        tRun result;
        if (!process.waitForFinished(kProgramRunTimeoutMs)) {
            process.kill();
            process.waitForFinished();
            return result;
        }
        result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -2;
        result.out = process.readAllStandardOutput();
        result.err = process.readAllStandardError();
        if (log) {
            QFile logFile(home.filePath(QStringLiteral("data/Veltrano/Flashwright/Flashwright.log")));
            if (logFile.open(QIODevice::ReadOnly))
                *log = logFile.readAll();
        }
        return result;
    }

    // The message lines the parser gives for args, as the program prints
    // them (its own path in the usage line of the help text).
    QByteArray expectedLines(const QStringList &args)
    {
        KSHandler handler;
        FirmwareHandler firmwareHandler;
        UploadHandler uploadHandler(&handler, &firmwareHandler);
        CommandLineParser parser(&handler, &uploadHandler, QStringLiteral(":/hex/CompleteHexFile"));
        QStringList messages;
        int syntax = 0;
        parser.parse(QStringList{program} + args, &messages, &syntax);
        // The usage lines name the program that runs: here the test, there
        // the program.
        const QString testName = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
        const QString programName = QFileInfo(program).fileName();
        for (QString &line : messages) {
            if (line.startsWith(QStringLiteral("Usage: ")) && line.endsWith(QStringLiteral(" [options]")))
                line = QStringLiteral("Usage: ") + program + QStringLiteral(" [options]");
            else if (line.trimmed().startsWith(testName + QStringLiteral(" [")))
                line.replace(testName, programName);
        }
        return messages.join(QStringLiteral("\r\n")).toUtf8();
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(QFile::exists(program), qPrintable(program));
        BuildInfo::applyToApplication();
        initBuiltinFirmware();
    }

    void printsVersion()
    {
        const tRun r = run({"-c", "-v"});
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(r.out, kNotice + "Flashwright 2.0.10.0\r\n");
        QCOMPARE(r.err, QByteArray());
    }

    void printsHelpAlsoWhenQuiet_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::newRow("h") << QStringList{"-c", "-h"};
        QTest::newRow("question-mark") << QStringList{"-c", "-?"};
        QTest::newRow("listing") << QStringList{"-c", "-s"};
        QTest::newRow("quiet-help") << QStringList{"-c", "-q", "-help"};
    }

    void printsHelpAlsoWhenQuiet()
    {
        QFETCH(QStringList, args);
        const tRun r = run(args);
        QCOMPARE(r.exitCode, 0);
        const QByteArray notice = args.contains(QStringLiteral("-q")) ? QByteArray() : kNotice;
        QCOMPARE(r.out, notice + expectedLines(args) + "\r\n");
        QVERIFY(r.out.startsWith(notice + "Veltrano - Flashwright - Version 2.0.10.0 - Date 2024-03-19\r\n"));
        QVERIFY(r.out.contains("\r\nExit codes:\r\n"));
        QCOMPARE(r.err, QByteArray());
    }

    void reportsErrorsOnStandardError_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QByteArray>("lastLine");
        QTest::addColumn<bool>("notice");
        QTest::newRow("unknown-option") << QStringList{"-c", "-x"} << 107
                                        << QByteArray("Unknown option 'x'.") << true;
        QTest::newRow("positional-file") << QStringList{"-c", "-a", "fw.hex"} << 107
                                         << QByteArray("Invalid argument 'fw.hex'") << true;
        QTest::newRow("missing-file") << QStringList{"-c", "-f", "/nonexistent/fw.hex"} << 103
                                      << QByteArray("Error opening hex file /nonexistent/fw.hex, Error: File not found.")
                                      << false;
        QTest::newRow("unknown-port") << QStringList{"-c", "-p", "ttyNONE"} << 106
                                      << QByteArray("Port name 'ttyNONE' not found.") << true;
        QTest::newRow("com-port-on-linux") << QStringList{"-pCOM3"} << 106
                                           << QByteArray("Port name 'COM3' not found") << true;
        QTest::newRow("bad-module") << QStringList{"-c", "-p", "TCP,127.0.0.1", "-m", "161t0x60"} << 107
                                    << QByteArray("Invalid argument '161t0x60'") << true;
        QTest::newRow("bad-version") << QStringList{"-c", "-p", "TCP,127.0.0.1", "-m", "a15t0x30", "-r", "1.0"}
                                     << 107 << QByteArray("Invalid argument '1.0'") << true;
        QTest::newRow("version-not-found")
            << QStringList{"-c", "-p", "TCP,127.0.0.1", "-m", "a15t0x30", "-r", "9.99"} << 104
            << ("Requested Application version 9.99 for moduletype "
                + UploadHandler::moduleTypeText(0x30).toUtf8() + " not found.")
            << true;
        QTest::newRow("legacy-port-range") << QStringList{"-pN,127.0.0.1,70000,127.0.0.1,1,0"} << 107
                                           << QByteArray("Invalid argument '-pN,127.0.0.1,70000,127.0.0.1,1,0'")
                                           << true;
        QTest::newRow("legacy-module") << QStringList{"-m0F00"} << 107
                                       << QByteArray("Invalid moduletype specifier '-m0F00', valid range is -mxx01 to -mxxFFFF")
                                       << true;
    }

    void reportsErrorsOnStandardError()
    {
        QFETCH(QStringList, args);
        QFETCH(int, exitCode);
        QFETCH(QByteArray, lastLine);
        QFETCH(bool, notice);
        const tRun r = run(args);
        QCOMPARE(r.exitCode, exitCode);
        QCOMPARE(r.out, (notice ? kNotice : QByteArray()) + "\r\n");
        QCOMPARE(r.err, expectedLines(args));
        QVERIFY(r.err.endsWith("\r\n" + lastLine));
    }

    void quietErrorPrintsOnlyALineEnd()
    {
        const tRun r = run({"-c", "-q", "-x"});
        QCOMPARE(r.exitCode, 107);
        QCOMPARE(r.out, QByteArray("\r\n"));
        QCOMPARE(r.err, QByteArray());
    }

    // Emptied files are read and refused by the package reader.
    void refusesEmptyFirmwareFile()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("empty.pkg"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        const tRun r = run({"-c", "-f", path});
        QCOMPARE(r.exitCode, 102);
        QCOMPARE(r.out, kNotice + "\r\n");
        QCOMPARE(r.err, expectedLines({"-c", "-f", path}));
    }

    // A file without line ends (an endless device, a binary image named by
    // mistake) is refused at its first line, within the line bound: the
    // program ends with 102 and names the line, its memory far below the
    // size of what it was given.
    void refusesFileWithoutLineEnds_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("file"); // empty: a binary image written here
        QTest::newRow("endless-device-listing") << QStringList{"-c", "-s"} << QStringLiteral("/dev/zero");
        QTest::newRow("endless-device-run") << QStringList{"-c", "-a"} << QStringLiteral("/dev/zero");
        QTest::newRow("binary-image") << QStringList{"-c"} << QString();
    }

    void refusesFileWithoutLineEnds()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, file);
        // Far above the program's own needs, far below a read of 2 GB.
        constexpr long kPeakResidentLimitKb = 400 * 1024;
        QTemporaryDir dir;
        if (file.isEmpty()) {
            file = dir.filePath(QStringLiteral("image.hex"));
            QFile image(file);
            QVERIFY(image.open(QIODevice::WriteOnly));
            image.write(QByteArray(16 * 1024 * 1024, '\xA5'));
        }
        args << QStringLiteral("-f") << file;
        const tRun r = run(args);
        QCOMPARE(r.exitCode, 102);
        QVERIFY2(r.err.endsWith("Error parsing file " + file.toUtf8()
                                + " - line 1 is longer than 65536 characters; the file is no "
                                  "firmware package or Intel HEX file."),
                 r.err.right(300).constData());
        // The largest child this test has waited for, this run included.
        rusage usage {};
        QCOMPARE(getrusage(RUSAGE_CHILDREN, &usage), 0);
        QVERIFY2(usage.ru_maxrss < kPeakResidentLimitKb, QByteArray::number(qint64(usage.ru_maxrss)));
    }

    // A quiet console run whose only port cannot be opened writes nothing and
    // ends with "Port open failed." (255) once the port wait is over.
    void quietConsoleRunWritesNothingAndLogsItsArguments()
    {
        QByteArray log;
        const tRun r = run({"-c", "-q", "-b", "-p", "tcp,127.0.0.1:1"}, QStringLiteral("offscreen"), &log);
        QCOMPARE(r.exitCode, 255);
        QCOMPARE(r.out, QByteArray());
        QCOMPARE(r.err, QByteArray());
        // The start-up wrote its arguments to the application log.
        const int startup = log.indexOf("***** Application startup *****");
        QVERIFY2(startup >= 0, log.constData());
        QVERIFY2(log.indexOf("Application params: -c -q -b -p tcp,127.0.0.1:1", startup) > startup,
                 log.constData());
    }

    // Where nobody sees a window (no display, or a platform that shows
    // nothing chosen by the environment, as headless stations, containers
    // and CI set it) nobody could close the window mode's text dialog: its
    // texts go to the console streams instead, and end the run at once,
    // without any of Qt's notes.
    void windowModeTextsGoToConsoleWhereNobodySeesAWindow_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("platform");
        QTest::addColumn<int>("exitCode");
        // One line the error text holds; empty for help and version.
        QTest::addColumn<QByteArray>("line");
        const QStringList platforms{QString(), QStringLiteral("offscreen"), QStringLiteral("minimal")};
        for (const QString &platform : platforms) {
            const QByteArray name = platform.isEmpty() ? QByteArray("no display") : platform.toLatin1();
            QTest::newRow(name + ", version") << QStringList{"-v"} << platform << 0 << QByteArray();
            QTest::newRow(name + ", -h") << QStringList{"-h"} << platform << 0 << QByteArray();
            QTest::newRow(name + ", -?") << QStringList{"-?"} << platform << 0 << QByteArray();
            QTest::newRow(name + ", unknown option")
                << QStringList{"-x"} << platform << 107 << QByteArray("Unknown option 'x'.");
        }
        QTest::newRow("inhouse-com-on-linux") << QStringList{"/com=3", "/addr=15"} << QString() << 106
                                              << QByteArray("Port name 'COM3' not found");
        QTest::newRow("inhouse-address") << QStringList{"/addr=161"} << QString() << 107
                                         << QByteArray("Invalid address argument '/addr=161', valid range is 1 to 160");
        QTest::newRow("inhouse-missing") << QStringList{"/addr=15"} << QString() << 107
                                         << QByteArray("Missing argument '/com='");
    }

    void windowModeTextsGoToConsoleWhereNobodySeesAWindow()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, platform);
        QFETCH(int, exitCode);
        QFETCH(QByteArray, line);
        const tRun r = run(args, platform);
        QCOMPARE(r.exitCode, exitCode);
        const QByteArray expected = args == QStringList{"-v"} ? QByteArray("Flashwright 2.0.10.0")
                                                               : expectedLines(args);
        if (line.isEmpty()) {
            QCOMPARE(r.out, expected + "\r\n");
            QCOMPARE(r.err, QByteArray());
        } else {
            // The window mode's loading notice is a box, not a console line.
            QCOMPARE(r.out, QByteArray("\r\n"));
            QCOMPARE(r.err, expected);
            QVERIFY(("\r\n" + expected + "\r\n").contains("\r\n" + line + "\r\n"));
        }
    }

    // Whatever the runtime folder (unset, missing, its parent missing), the
    // console and the window mode's texts show none of Qt's notes about it.
    void noNoteAboutTheRuntimeFolder_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("runtime");
        const QList<QPair<QByteArray, QStringList>> runs{{"console version", {"-c", "-v"}},
                                                          {"window help", {"--help"}}};
        for (const auto &one : runs) {
            QTest::newRow(one.first + ", unset") << one.second << int(RuntimeFolderUnset);
            QTest::newRow(one.first + ", missing") << one.second << int(RuntimeFolderMissing);
            QTest::newRow(one.first + ", parent missing")
                << one.second << int(RuntimeFolderParentMissing);
        }
    }

    void noNoteAboutTheRuntimeFolder()
    {
        QFETCH(QStringList, args);
        QFETCH(int, runtime);
        const tRun r = run(args, QString(), nullptr, eRuntimeFolder(runtime));
        QCOMPARE(r.exitCode, 0);
        QVERIFY(!r.out.isEmpty());
        QCOMPARE(r.err, QByteArray());
    }
};

FLASH_TEST_GUI_MAIN(TestProgram)
#include "tst_program.moc"
