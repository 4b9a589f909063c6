// ctest-label: acceptance
// Black-box console runs of the built program against simulated module buses:
// every exit code a bus can produce, the status and progress lines, the
// quiet mode, the order of the versions of a package given with -f and the
// CPU share of a run waiting for a module that is never ready. Each run has
// its own HOME and XDG folders, a bus-library settings file that limits the
// scan to a few addresses, and its own simulator; all runs of the table go at once, so the suite lasts as long as
// its slowest run (the ready check's wait).

#include "flashtest.h"

#include "fwgen.h"
#include "processcpu.h"
#include "programenvironment.h"
#include "simbus.h"
#include "simserver.h"
#include "simtypes.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>

#include <memory>
#include <vector>

namespace {

// Generous bound of one console run (the not-ready run waits 10 s).
constexpr int kConsoleRunTimeoutMs = 60000;
// A module stuck for good ends the run within this time: the ready check
// gives up 10 s after the discovery last moved on.
constexpr qint64 kStuckRunBoundMs = 45000;
// The ready check's time without progress.
constexpr int kReadyQuietMs = 10000;
// A waiting run's CPU share of one core stays below this: far above what a
// sleeping wait costs on a loaded machine, far below a wait that spins.
constexpr double kMostWaitCpuShare = 0.4;
// The scan covers these addresses only.
constexpr int kScanFirstAddress = 1;
constexpr int kScanLastAddress = 4;
// The AVR module at this address; the PIC module one above.
constexpr quint8 kAvrAddress = 2;
constexpr quint8 kPicAddress = 3;
// The second module of the AVR module's type.
constexpr quint8 kTwinAddress = 4;

const QByteArray kLineEnd = "\r\n";

// What one case sets up on its bus.
enum BusSetups {
    BusOlderModules,   // an AVR and a PIC module older than the package
    BusCurrentModules, // an AVR module already runs the package's versions
    BusEmpty,          // no module
    BusNoServer,       // nothing listens on the port
    BusMidwayFailure,  // the AVR module falls silent in the middle of its transfer
    BusNeverReady,     // the AVR module stops answering its version register
    BusSilentAfterScan, // the AVR module answers the scan, then nothing
    BusTwinModules,    // two older AVR modules of the same type (only one is forced)
    BusTenAtNewest,    // an AVR module at 10.00-5, the newest of the numbers package
    BusNineAndAHalf,   // an AVR module at 9.50-100, below both of its versions
};

struct tConsoleCase
{
    const char *name;
    BusSetups setup;
    QStringList extraArgs;
    int exitCode;
    QByteArray finalLine; // the last status line; empty: nothing written
    QList<QByteArray> lines; // further status lines the output holds
};

tSimModuleConfig avrModule(const QString &appVersion, const QString &bootVersion)
{
    tSimModuleConfig config;
    config.address = kAvrAddress;
    config.moduleType = 0x0030;
    config.appVersion = appVersion;
    config.bootVersion = bootVersion;
    config.rebootDelayMs = 50;
    return config;
}

tSimModuleConfig picModule(const QString &appVersion, const QString &bootVersion)
{
    tSimModuleConfig config;
    config.address = kPicAddress;
    config.moduleType = 0x0021;
    config.appVersion = appVersion;
    config.bootVersion = bootVersion;
    config.rebootDelayMs = 50;
    return config;
}

// One running case: its simulator, folders and program.
struct tConsoleRun
{
    tConsoleCase spec;
    std::unique_ptr<SimServer> sim;
    std::unique_ptr<flashtest::ClosedPort> closedPort; // the port of a run that nothing serves
    std::unique_ptr<QTemporaryDir> home;
    std::unique_ptr<QProcess> process;
    std::unique_ptr<flashtest::CpuSampler> cpu; // the program's CPU time while it runs
    QByteArray out;
    QElapsedTimer clock;
    qint64 tookMs = -1; // from the start to the end of the program
};

// A package for the AVR module's type whose application versions order
// differently as numbers (10.00-5 newest) and as text (9.90-1 "newest"),
// with the module's own bootloader; false with a text on failure.
bool writeNumbersPackage(const QString &path, QString *error)
{
    const auto spec = [](int programType, const char *version, const char *build,
                         fwgen::ImageKinds kind) {
        fwgen::tImageSpec image;
        image.moduleType = 0x0030;
        image.programType = programType;
        image.version = QLatin1String(version);
        image.build = QLatin1String(build);
        image.kind = kind;
        image.dataRecords = 40;
        return image;
    };
    const QList<fwgen::tImageSpec> images{
        spec(1, "1.05", "12", fwgen::ImageNoVersionInfo),
        spec(0, "9.90", "1", fwgen::ImageVersionString),
        spec(0, "10.00", "5", fwgen::ImageVersionString),
    };
    return fwgen::writeLines(path,
                             fwgen::packageLines(QStringLiteral("2026-02-01"), QStringLiteral("1"),
                                                 QStringLiteral("Numbers package"), images),
                             "\r\n", error);
}

} // namespace

class TestConsole : public QObject
{
    Q_OBJECT

private:
    const QString program = QStringLiteral(FLASHWRIGHT_EXECUTABLE);

    // Sets the case's bus up and starts the program; false when the
    // simulator could not start.
    static bool start(tConsoleRun &run, const QString &programPath)
    {
        run.sim.reset(new SimServer);
        SimBus *bus = run.sim->bus();
        switch (run.spec.setup) {
        case BusOlderModules:
            bus->addModule(avrModule(QStringLiteral("3.10"), QStringLiteral("1.05-12")));
            bus->addModule(picModule(QStringLiteral("2.00"), QStringLiteral("1.02")));
            break;
        case BusCurrentModules:
            bus->addModule(avrModule(QStringLiteral("3.12-152"), QStringLiteral("1.05-12")));
            break;
        case BusEmpty:
        case BusNoServer:
            break;
        case BusMidwayFailure: {
            bus->addModule(avrModule(QStringLiteral("3.10"), QStringLiteral("1.05-12")));
            tSimFault fault;
            fault.kind = SimFaultSilentMidTransfer;
            fault.value = 20; // records accepted before the module falls silent
            bus->addFault(kAvrAddress, fault);
            break;
        }
        case BusNeverReady: {
            bus->addModule(avrModule(QStringLiteral("3.10"), QStringLiteral("1.05-12")));
            tSimFault fault;
            fault.kind = SimFaultSilent;
            fault.reg = 0x64; // the version register of the discovery
            fault.count = -1;
            bus->addFault(kAvrAddress, fault);
            break;
        }
        case BusSilentAfterScan: {
            bus->addModule(avrModule(QStringLiteral("3.10"), QStringLiteral("1.05-12")));
            tSimFault fault;
            fault.kind = SimFaultSilent;
            fault.skip = 1; // the scan's read of the module type
            fault.count = -1;
            bus->addFault(kAvrAddress, fault);
            break;
        }
        case BusTwinModules: {
            bus->addModule(avrModule(QStringLiteral("3.10"), QStringLiteral("1.05-12")));
            tSimModuleConfig twin = avrModule(QStringLiteral("3.10"), QStringLiteral("1.05-12"));
            twin.address = kTwinAddress;
            bus->addModule(twin);
            break;
        }
        case BusTenAtNewest:
            bus->addModule(avrModule(QStringLiteral("10.00-5"), QStringLiteral("1.05-12")));
            break;
        case BusNineAndAHalf:
            bus->addModule(avrModule(QStringLiteral("9.50-100"), QStringLiteral("1.05-12")));
            break;
        }
        quint16 port = 0;
        if (run.spec.setup == BusNoServer) {
            run.closedPort.reset(new flashtest::ClosedPort);
            port = run.closedPort->port();
            if (port == 0)
                return false;
        } else {
            if (!run.sim->startTcp())
                return false;
            port = run.sim->tcpPort();
        }

        run.home.reset(new QTemporaryDir);
        const QString home = run.home->path();
        QProcessEnvironment env = flashtest::programEnvironment(home);
        flashtest::writeScanSettings(home + QStringLiteral("/config"), kScanFirstAddress,
                                     kScanLastAddress);

        QStringList args{QStringLiteral("-c"), QStringLiteral("-a"), QStringLiteral("-p"),
                         QStringLiteral("tcp,127.0.0.1:%1").arg(port)};
        args << run.spec.extraArgs;
        run.process.reset(new QProcess);
        run.process->setProcessEnvironment(env);
        QProcess *process = run.process.get();
        QObject::connect(process, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished),
                         process, [&run]() { run.tookMs = run.clock.elapsed(); });
        run.clock.start();
        run.process->start(programPath, args);
        if (!run.process->waitForStarted())
            return false;
        run.cpu.reset(new flashtest::CpuSampler(run.process->processId()));
        return true;
    }

private slots:
    void consoleRunsEndWithTheirExitCodes()
    {
        const QByteArray avrName = "0x0030-Laser module type 0x30 at addr 2 on port UploaderPort - ";
        const QByteArray picName =
            "0x0021-PIC laser module type 0x21 at addr 3 on port UploaderPort - ";
        QTemporaryDir packageDir;
        const QString numbersPackage = packageDir.filePath(QStringLiteral("numbers.pkg"));
        QString packageError;
        QVERIFY2(writeNumbersPackage(numbersPackage, &packageError), qPrintable(packageError));
        const QList<tConsoleCase> cases{
            {"upgrade", BusOlderModules, {}, 0, "Upload completed.",
             {avrName + "Upload completed with Application version 3.12-152",
              picName + "Upload completed with Application version 2.05-77",
              "Successfully uploaded firmware to 2 modules."}},
            {"quiet-upgrade", BusOlderModules, {QStringLiteral("-q")}, 0, QByteArray(), {}},
            {"nothing-to-do", BusCurrentModules, {}, 1, "Upload skipped.", {}},
            {"no-modules", BusEmpty, {}, 100, "No modules found.", {}},
            {"port-open-failed", BusNoServer, {}, 255, "Port open failed.",
             {"Failed to open 'UploaderPort' - "}},
            {"transfer-fails-midway", BusMidwayFailure, {}, 200,
             "Upload failed. Please cycle power and try again.",
             {avrName + "Upload failed with Application version 3.12-152"}},
            // Modules stuck for good: one that starts its discovery over and
            // over, one that falls silent after the scan.
            {"module-never-ready", BusNeverReady, {}, 108, "Not all modules in ready state.",
             {"Device at address: 2, Type: 0x0030, Mode: 'Timeout' not ready.\n"}},
            {"module-silent-after-scan", BusSilentAfterScan, {}, 108,
             "Not all modules in ready state.", {"Device at address: 2, Type: 0x0030, Mode: '"}},
            // A forced module and version: the port's scan covers that
            // address alone and the module receives that version.
            {"forced-module-and-version", BusTwinModules,
             {QStringLiteral("-m"), QStringLiteral("a2t0x30"), QStringLiteral("-r"),
              QStringLiteral("3.12-152:0")},
             0, "Upload completed.",
             {avrName + "Upload completed with Application version 3.12-152",
              "Busscanning 2 of 2   \r"}},
            // Versions order as numbers: 10.00-5 is newer than 9.90-1, so a
            // module at 10.00-5 is left alone and one at 9.50-100 gets 10.00-5.
            {"newest-as-number-not-downgraded", BusTenAtNewest,
             {QStringLiteral("-f"), numbersPackage}, 1, "Upload skipped.",
             {avrName + "Bootloader:No upload needed - Application:No upload needed"}},
            {"older-as-number-upgraded", BusNineAndAHalf,
             {QStringLiteral("-f"), numbersPackage}, 0, "Upload completed.",
             {avrName + "Upload completed with Application version 10.00-5"}},
        };

        std::vector<tConsoleRun> runs(size_t(cases.size()));
        for (int i = 0; i < cases.size(); ++i) {
            runs[size_t(i)].spec = cases.at(i);
            QVERIFY2(start(runs[size_t(i)], program), cases.at(i).name);
        }

        for (tConsoleRun &run : runs) {
            const char *name = run.spec.name;
            QVERIFY2(run.process->waitForFinished(kConsoleRunTimeoutMs), name);
            QCOMPARE(run.process->exitStatus(), QProcess::NormalExit);
            run.out = run.process->readAllStandardOutput();
            const QByteArray &out = run.out;
            const QByteArray err = run.process->readAllStandardError();
            const QByteArray context = QByteArray(name) + ":\n" + out + "\n" + err;
            QVERIFY2(run.process->exitCode() == run.spec.exitCode, context.constData());

            if (run.spec.finalLine.isEmpty()) {
                QVERIFY2(out.isEmpty(), context.constData());
                continue;
            }
            QVERIFY2(out.endsWith(kLineEnd + run.spec.finalLine + kLineEnd), context.constData());
            QVERIFY2(out.contains("Opening: UploaderPort\r\n"), context.constData());
            for (const QByteArray &line : run.spec.lines)
                QVERIFY2(out.contains(line), (context + "\nmissing: " + line).constData());
            if (run.spec.exitCode == 108) {
                QVERIFY2(run.tookMs >= 0 && run.tookMs < kStuckRunBoundMs,
                         (context + "\ntook ms: " + QByteArray::number(run.tookMs)).constData());
                // The ready check's wait sleeps between its looks: a wait
                // that spun would use most of a core over its seconds.
                run.cpu->stop();
                const QByteArray cpu = QByteArray::number(run.cpu->share() * 100, 'f', 1) + " % of a core over "
                                       + QByteArray::number(run.cpu->coveredMs(), 'f', 0) + " ms";
                QVERIFY2(run.cpu->coveredMs() > kReadyQuietMs / 2, (context + "\n" + cpu).constData());
                QVERIFY2(run.cpu->share() < kMostWaitCpuShare, (context + "\n" + cpu).constData());
            }
        }

        // The transfers reached the modules' bootloaders.
        QCOMPARE(runs[0].sim->bus()->completedTransfers(kAvrAddress), 1);
        QCOMPARE(runs[0].sim->bus()->completedTransfers(kPicAddress), 1);
        QCOMPARE(runs[2].sim->bus()->completedTransfers(kAvrAddress), 0);
        QCOMPARE(runs[5].sim->bus()->completedTransfers(kAvrAddress), 0);
        QCOMPARE(runs[8].sim->bus()->completedTransfers(kAvrAddress), 1);
        QCOMPARE(runs[8].sim->bus()->completedTransfers(kTwinAddress), 0);
        QCOMPARE(runs[9].sim->bus()->completedTransfers(kAvrAddress), 0);
        QCOMPARE(runs[9].sim->bus()->appVersion(kAvrAddress), QStringLiteral("10.00-5"));
        QCOMPARE(runs[10].sim->bus()->completedTransfers(kAvrAddress), 1);
        QCOMPARE(runs[10].sim->bus()->appVersion(kAvrAddress), QStringLiteral("10.00-5"));

        // The bus-scan progress is written as "\r", the line, "\r", so that
        // each overwrites the one before on a terminal and the next status
        // line starts at the beginning of the line.
        const QByteArray &scanOut = runs[3].out;
        for (int address = kScanFirstAddress; address <= kScanLastAddress; ++address) {
            const QByteArray line = "\rBusscanning " + QByteArray::number(address) + " of "
                                    + QByteArray::number(kScanLastAddress) + "   \r\r";
            QVERIFY2(scanOut.contains(line), scanOut.constData());
        }
    }

    // A port the registry does not know ends the run before any port opens.
    void unknownPortEndsWithPortNotFound()
    {
        QTemporaryDir home;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), home.path());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        QProcess process;
        process.setProcessEnvironment(env);
        process.start(program, {QStringLiteral("-c"), QStringLiteral("-a"), QStringLiteral("-p"),
                                QStringLiteral("NoSuchPort")});
        QVERIFY(process.waitForFinished(kConsoleRunTimeoutMs));
        QCOMPARE(process.exitCode(), 106);
        const QByteArray out = process.readAllStandardOutput();
        const QByteArray err = process.readAllStandardError();
        QVERIFY2(err.contains("Port name 'NoSuchPort' not found."), err.constData());
        QVERIFY2(!out.contains("Opening:"), out.constData());
    }
};

FLASH_TEST_MAIN(TestConsole)
#include "tst_console.moc"
