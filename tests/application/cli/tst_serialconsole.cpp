// ctest-label: acceptance
// Console runs of the built program over a serial line the system does not
// list: the simulator's pseudo-terminal, announced in
// Communication/Settings/ExtraSerialPorts, is scanned and upgraded by name in
// the current and the older syntax, a skipped pair is written to the
// application log, and a standard output that closes in the middle of the
// upgrade neither kills the program nor cuts the transfer short.

#include "flashtest.h"

#include "simbus.h"
#include "simserver.h"
#include "simtypes.h"

#include <QProcess>
#include <QSettings>

namespace {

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

struct tSerialCase
{
    QStringList args;
    OutputModes output;
};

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
        QTest::newRow("current-syntax") << QStringList{"-c", "-a", "-p", kLineName} << int(OutputRead);
        QTest::newRow("older-syntax") << QStringList{"-p" + kLineName, "-v"} << int(OutputRead);
        QTest::newRow("output-closed-during-upgrade")
            << QStringList{"-c", "-a", "-p", kLineName} << int(OutputClosedMidway);
    }

    void announcedLineIsUpgradedByName()
    {
        QFETCH(QStringList, args);
        QFETCH(int, output);

        SimServer sim;
        tSimModuleConfig module;
        module.address = kModuleAddress;
        module.moduleType = 0x0030;
        module.appVersion = QStringLiteral("3.10");
        module.bootVersion = QStringLiteral("1.05-12");
        module.rebootDelayMs = 50;
        sim.bus()->addModule(module);
        QVERIFY2(sim.startPty(), qPrintable(sim.errorString()));

        QTemporaryDir home;
        const QString missing = home.filePath(QStringLiteral("no-such-line"));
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
        const QByteArray context = out + "\n--- stderr:\n" + process.readAllStandardError();
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        // 141 would be the shell's report of a death by SIGPIPE.
        QVERIFY2(process.exitCode() == 0, qPrintable(QStringLiteral("exit %1\n").arg(process.exitCode())
                                                     + QString::fromUtf8(context)));

        // The whole image reached the module, which runs the package's version.
        QCOMPARE(sim.bus()->completedTransfers(kModuleAddress), 1);
        QCOMPARE(sim.bus()->appVersion(kModuleAddress), QStringLiteral("3.12-152"));

        if (output == OutputRead) {
            QVERIFY2(out.contains("Opening: " + kLineName.toUtf8() + "\r\n"), context.constData());
            QVERIFY2(out.contains(" at addr 2 on port ttySIM - Upload completed with Application version "
                                  "3.12-152\r\n"),
                     context.constData());
            QVERIFY2(out.endsWith("Upload completed.\r\n"), context.constData());
        }

        // The pair without a device was skipped with one line in the log.
        QFile logFile(home.filePath(QStringLiteral("data/Veltrano/Flashwright/Flashwright.log")));
        QVERIFY(logFile.open(QIODevice::ReadOnly));
        const QByteArray log = logFile.readAll();
        const QByteArray warning = "Communication/Settings/ExtraSerialPorts: 'ttyGONE=" + missing.toUtf8()
                                   + "' skipped - " + missing.toUtf8() + ": No such file or directory";
        QVERIFY2(log.count(warning) == 1, log.constData());
    }
};

FLASH_TEST_MAIN(TestSerialConsole)
#include "tst_serialconsole.moc"
