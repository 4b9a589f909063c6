// ctest-label: acceptance
// Console runs of the built program over a serial line the system does not
// list: the simulator's pseudo-terminal, announced in
// Communication/Settings/ExtraSerialPorts, is scanned and upgraded by name
// and by its device's path (directly or through a link) in the current and
// the older syntax; a skipped pair is written to the application log and,
// unless quiet, once to the standard error; a standard output that closes in
// the middle of the upgrade neither kills the program nor cuts the transfer
// short. A device path of no port ends with "Port not found.", and a line
// the user may not open is explained with its device and the group to join.

#include "flashtest.h"

#include "oldermodules.h"
#include "programenvironment.h"
#include "simbus.h"
#include "simserver.h"
#include "simtypes.h"
#include "unprivilegeduser.h"

#include <QDirIterator>
#include <QProcess>
#include <QSettings>

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using flashtest::chownTree;
using flashtest::kUnprivilegedGid;
using flashtest::kUnprivilegedUid;
using flashtest::runsAsUnprivileged;
using flashtest::unprivilegedArguments;

// Generous bound of one console run.
constexpr int kConsoleRunTimeoutMs = 60000;
constexpr int kScanFirstAddress = 1;
constexpr int kScanLastAddress = 3;
constexpr quint8 kModuleAddress = 2;

const QString kLineName = QStringLiteral("ttySIM");

// How the run's standard output is taken.
enum OutputModes {
    OutputRead,         // read to the end by the test
    OutputClosedMidway, // a reader that stops at the first "Upload started" line
};

// What the settings file announces in ExtraSerialPorts, in home's config folder.
void writeExtraSerialPorts(const QString &home, const QString &value)
{
    QSettings settings(home + QStringLiteral("/config/Veltrano/Veltrano.ini"), QSettings::IniFormat);
    settings.setValue(QStringLiteral("Communication/Settings/ExtraSerialPorts"), value);
    settings.sync();
}

const QByteArray kPermissionText =
    "An error occurred while attempting to open an already opened device by another process or a "
    "user not having enough permission and credentials to open.";

} // namespace

class TestSerialConsole : public QObject
{
    Q_OBJECT

private:
    const QString program = QStringLiteral(FLASHWRIGHT_EXECUTABLE);

private slots:
    void announcedLineIsUpgradedByName_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("output");
        QTest::addColumn<bool>("quiet");
        // "{pty}": the simulator's line; "{link}": a symbolic link to it, as
        // /dev/serial/by-id/... leads to a USB adapter.
        QTest::newRow("current-syntax")
            << QStringList{"-c", "-a", "-p", kLineName} << int(OutputRead) << false;
        QTest::newRow("older-syntax") << QStringList{"-p" + kLineName, "-v"} << int(OutputRead) << false;
        QTest::newRow("device-path") << QStringList{"-c", "-a", "-p", "{pty}"} << int(OutputRead) << false;
        QTest::newRow("device-path-older-syntax")
            << QStringList{"-p{pty}", "-v"} << int(OutputRead) << false;
        QTest::newRow("device-path-through-link")
            << QStringList{"-c", "-a", "-p", "{link}"} << int(OutputRead) << false;
        QTest::newRow("quiet") << QStringList{"-c", "-a", "-q", "-p", kLineName} << int(OutputRead)
                               << true;
        QTest::newRow("output-closed-during-upgrade")
            << QStringList{"-c", "-a", "-p", kLineName} << int(OutputClosedMidway) << false;
    }

    void announcedLineIsUpgradedByName()
    {
        QFETCH(QStringList, args);
        QFETCH(int, output);
        QFETCH(bool, quiet);

        SimServer sim;
        sim.bus()->addModule(flashtest::olderModule(kModuleAddress, flashtest::kAvrType));
        QVERIFY2(sim.startPty(), qPrintable(sim.errorString()));

        QTemporaryDir home;
        const QString missing = home.filePath(QStringLiteral("no-such-line"));
        const QString link = home.filePath(QStringLiteral("usb-Kesta_Bus_Adapter-if00"));
        QVERIFY(QFile::link(sim.ptyPath(), link));
        for (QString &arg : args)
            arg.replace(QLatin1String("{pty}"), sim.ptyPath()).replace(QLatin1String("{link}"), link);
        {
            QSettings settings(home.filePath(QStringLiteral("config/Veltrano/Veltrano.ini")),
                               QSettings::IniFormat);
            settings.beginGroup(QStringLiteral("Communication/Settings"));
            settings.setValue(QStringLiteral("AdvancedSettingsEnabled"), true);
            settings.setValue(QStringLiteral("SpecificScan"), true);
            settings.setValue(QStringLiteral("SpecificScanStartAddr"), kScanFirstAddress);
            settings.setValue(QStringLiteral("SpecificScanEndAddr"), kScanLastAddress);
            settings.setValue(QStringLiteral("ExtraSerialPorts"),
                              QStringList{kLineName + QLatin1Char('=') + sim.ptyPath(),
                                          QStringLiteral("ttyGONE=") + missing});
            settings.endGroup();
            settings.sync();
            QCOMPARE(settings.status(), QSettings::NoError);
        }

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), home.path());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), home.filePath(QStringLiteral("cache")));
        const QString runtime = home.filePath(QStringLiteral("runtime"));
        QDir().mkpath(runtime);
        QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));

        QProcess process;
        process.setProcessEnvironment(env);
        if (output == OutputClosedMidway) {
            // The reader leaves at the first line of the transfer; every later
            // write of the program goes to a pipe nobody reads. The program's
            // own exit code is handed on.
            process.start(QStringLiteral("bash"),
                          QStringList{QStringLiteral("-c"),
                                      QStringLiteral("\"$0\" \"$@\" | grep -m1 -q 'Upload started with'; "
                                                     "exit \"${PIPESTATUS[0]}\""),
                                      program}
                              + args);
        } else {
            process.start(program, args);
        }
        QVERIFY(process.waitForFinished(kConsoleRunTimeoutMs));
        const QByteArray out = process.readAllStandardOutput();
        const QByteArray err = process.readAllStandardError();
        const QByteArray context = out + "\n--- stderr:\n" + err;
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        // 141 would be the shell's report of a death by SIGPIPE.
        QVERIFY2(process.exitCode() == 0, qPrintable(QStringLiteral("exit %1\n").arg(process.exitCode())
                                                     + QString::fromUtf8(context)));

        // The whole image reached the module, which runs the package's version.
        QCOMPARE(sim.bus()->completedTransfers(kModuleAddress), 1);
        QCOMPARE(sim.bus()->appVersion(kModuleAddress), QStringLiteral("3.12-152"));

        // The pair without a device was skipped with one line in the log
        // and, unless quiet, one on the standard error.
        const QByteArray warning = "Communication/Settings/ExtraSerialPorts: 'ttyGONE=" + missing.toUtf8()
                                   + "' skipped - " + missing.toUtf8() + ": No such file or directory";
        if (quiet) {
            QVERIFY2(out.isEmpty(), context.constData());
            QVERIFY2(err.isEmpty(), context.constData());
        } else {
            QVERIFY2(err.count(warning + "\r\n") == 1, context.constData());
        }

        if (output == OutputRead && !quiet) {
            QVERIFY2(out.contains("Opening: " + kLineName.toUtf8() + "\r\n"), context.constData());
            QVERIFY2(out.contains(" at addr 2 on port ttySIM - Upload completed with Application version "
                                  "3.12-152\r\n"),
                     context.constData());
            QVERIFY2(out.endsWith("Upload completed.\r\n"), context.constData());
        }

        QFile logFile(home.filePath(QStringLiteral("data/Veltrano/Flashwright/Flashwright.log")));
        QVERIFY(logFile.open(QIODevice::ReadOnly));
        const QByteArray log = logFile.readAll();
        QVERIFY2(log.count(warning) == 1, log.constData());
    }

    // A port that is not there ends the run at once with "Port not found.":
    // a name whose announced pair was skipped, or a device path of no serial
    // port. Unless quiet, the skipped pair's warning comes first, once, and
    // the error line last.
    void portThatIsNotThereSaysWhy_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QByteArray>("lastLine");
        QTest::addColumn<bool>("quiet");
        // The current syntax's error texts list the exit codes; the older
        // syntax's usage does not.
        QTest::addColumn<bool>("exitCodeLines");
        QTest::newRow("name-of-skipped-pair")
            << QStringList{"-c", "-a", "-p", "ttyV0"} << QByteArray("Port name 'ttyV0' not found.")
            << false << true;
        QTest::newRow("device-path-of-no-port")
            << QStringList{"-c", "-a", "-p", "/dev/ttyKestaNone"}
            << QByteArray("Port name '/dev/ttyKestaNone' not found.") << false << true;
        QTest::newRow("device-path-of-no-port-older-syntax")
            << QStringList{"-p/dev/ttyKestaNone"}
            << QByteArray("Port name '/dev/ttyKestaNone' not found") << false << false;
        QTest::newRow("quiet") << QStringList{"-c", "-a", "-q", "-p", "/dev/ttyKestaNone"}
                               << QByteArray() << true << false;
    }

    void portThatIsNotThereSaysWhy()
    {
        QFETCH(QStringList, args);
        QFETCH(QByteArray, lastLine);
        QFETCH(bool, quiet);
        QFETCH(bool, exitCodeLines);

        QTemporaryDir home;
        const QString typo = home.filePath(QStringLiteral("ttyV0-typo"));
        writeExtraSerialPorts(home.path(), QStringLiteral("ttyV0=") + typo);
        QProcess process;
        process.setProcessEnvironment(flashtest::programEnvironment(home.path()));
        process.start(program, args);
        QVERIFY(process.waitForFinished(kConsoleRunTimeoutMs));
        const QByteArray out = process.readAllStandardOutput();
        const QByteArray err = process.readAllStandardError();
        const QByteArray context = out + "\n--- stderr:\n" + err;
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.exitCode(), 106);
        QVERIFY2(!out.contains("Opening:"), context.constData());
        if (quiet) {
            QVERIFY2(err.isEmpty(), context.constData());
            return;
        }
        const QByteArray warning = "Communication/Settings/ExtraSerialPorts: 'ttyV0=" + typo.toUtf8()
                                   + "' skipped - " + typo.toUtf8()
                                   + ": No such file or directory\r\n";
        QVERIFY2(err.startsWith(warning), context.constData());
        QCOMPARE(err.count(warning), 1);
        QVERIFY2(err.endsWith("\r\n" + lastLine), context.constData());
        if (exitCodeLines)
            QVERIFY2(err.contains("106         Port not found.\r\n"), context.constData());
    }

    // A line the user may not open for reading and writing fails to open with
    // its device's path and, where the device's group would let the user in,
    // that group and how to join it. As root, which opens every device, the
    // program runs as an unprivileged user.
    void lineWithoutPermissionIsExplained_data()
    {
        QTest::addColumn<bool>("groupGrants");
        QTest::addColumn<QByteArray>("detail"); // "{dev}": the line's device
        QTest::newRow("outside-the-lines-group")
            << true
            << QByteArray("{dev} belongs to the group dialout: add yourself with "
                          "'sudo usermod -aG dialout $USER' and log in again.");
        QTest::newRow("no-permission-at-all")
            << false << QByteArray("You have no permission to read and write {dev}.");
    }

    void lineWithoutPermissionIsExplained()
    {
        QFETCH(bool, groupGrants);
        QFETCH(QByteArray, detail);
        const bool root = ::geteuid() == 0;
        const struct group *dialout = ::getgrnam("dialout");
        if (groupGrants && !root)
            QSKIP("handing a device to a group the user is not in takes root");
        if (groupGrants && !dialout)
            QSKIP("this system has no group dialout");

        SimServer sim;
        QVERIFY2(sim.startPty(), qPrintable(sim.errorString()));
        const QByteArray device = QFile::encodeName(sim.ptyPath());
        if (groupGrants) {
            QVERIFY(::chown(device.constData(), 0, dialout->gr_gid) == 0);
            QVERIFY(::chmod(device.constData(), S_IRUSR | S_IWUSR | S_IRGRP | S_IWGRP) == 0);
        } else {
            QVERIFY(::chmod(device.constData(), 0) == 0);
        }

        // As root the run gets a home, a lock folder and a copy of the
        // program that the unprivileged user reaches wherever the checkout
        // lies.
        QTemporaryDir ownHome;
        std::unique_ptr<flashtest::UnprivilegedArea> area;
        QString home = ownHome.path();
        QString runProgram = program;
        if (root) {
            area.reset(new flashtest::UnprivilegedArea);
            if (!area->failure().isEmpty())
                QSKIP(qPrintable(area->failure()));
            home = area->home();
            runProgram = area->program(program);
            QVERIFY2(!runProgram.isEmpty(), "the program cannot be copied for the unprivileged user");
        }
        writeExtraSerialPorts(home, QStringLiteral("ttyLOCKED=") + sim.ptyPath());
        QProcess process;
        process.setProcessEnvironment(flashtest::programEnvironment(home));
        const QStringList args{"-c", "-a", "-p", "ttyLOCKED"};
        if (root) {
            process.setProcessEnvironment(area->withLockFolder(process.processEnvironment()));
            process.setWorkingDirectory(area->path());
            QVERIFY(chownTree(home, kUnprivilegedUid, kUnprivilegedGid));
            const QString settingsFile = home + QStringLiteral("/config/Veltrano/Veltrano.ini");
            if (!runsAsUnprivileged(QStringLiteral("/bin/sh"),
                                    {QStringLiteral("-c"),
                                     QStringLiteral("test -x \"$0\" && test -r \"$1\" && test -w \"$2\""),
                                     runProgram, settingsFile, home},
                                    process.processEnvironment()))
                QSKIP(qPrintable(QStringLiteral("the unprivileged user (uid %1) cannot reach the "
                                                "program %2 or its home %3")
                                     .arg(kUnprivilegedUid)
                                     .arg(runProgram, home)));
            if (!runsAsUnprivileged(runProgram, {QStringLiteral("-c"), QStringLiteral("-v")},
                                    process.processEnvironment()))
                QSKIP(qPrintable(QStringLiteral("the unprivileged user (uid %1) cannot run the "
                                                "program %2")
                                     .arg(kUnprivilegedUid)
                                     .arg(runProgram)));
            process.start(QStringLiteral("setpriv"), unprivilegedArguments(runProgram) + args);
        } else {
            process.start(program, args);
        }
        QVERIFY(process.waitForFinished(kConsoleRunTimeoutMs));
        const QByteArray out = process.readAllStandardOutput();
        const QByteArray context = out + "\n--- stderr:\n" + process.readAllStandardError();
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QVERIFY2(process.exitCode() == 255, context.constData());
        const QByteArray failure = "Failed to open 'ttyLOCKED' - " + kPermissionText + ' '
                                   + detail.replace("{dev}", device) + "\r\n";
        QVERIFY2(out.contains("Opening: ttyLOCKED\r\n" + failure), context.constData());
        QVERIFY2(out.endsWith("Port open failed.\r\n"), context.constData());
    }
};

FLASH_TEST_MAIN(TestSerialConsole)
#include "tst_serialconsole.moc"
