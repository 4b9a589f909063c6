// ctest-label: acceptance
// Console runs of the built program that are cut short: by a signal (Ctrl+C,
// a supervisor's SIGTERM, the terminal's SIGHUP) or by the loss of the link
// to the modules. A signal ends the run within a few seconds with 128 + its
// number, names itself on the console and in the application log, which is
// saved; a module cut off in its transfer is listed as failed and recovered
// by the next run. The two SIGHUPs of a closed terminal are one request; a
// SIGHUP to a run started through nohup changes nothing; a signal during the
// parse of the package (no event loop yet) ends the run in the same way, in
// the window mode too. A lost link names its cause on the console before the
// modules' results. Each run has its own HOME and XDG folders, a stored
// network port to its own simulator and a scan of a few addresses.

#include "flashtest.h"

#include "builtinrecords.h"
#include "consolerun.h"
#include "fwgen.h"
#include "oldermodules.h"
#include "programenvironment.h"
#include "simbus.h"
#include "simserver.h"
#include "simtypes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>

#include <csignal>

namespace {

using flashtest::ConsoleRun;
using flashtest::kAvrType;
using flashtest::kPicType;
using flashtest::olderModule;

constexpr int kRunTimeoutMs = 60000;
// A signal ends the run this soon at the latest (the ports close first).
constexpr qint64 kSignalEndBoundMs = 5000;
// The stored port's reply time-out: long enough for a simulator that a
// machine busy with many test programs holds up to answer within it (a
// scan gives each address two reads; at 250 ms a loaded machine lost the
// PIC module from the scan). Only a read of an empty address waits it out.
constexpr int kPortTimeoutMs = 1000;
// The scan test's port: its scan of many empty addresses lasts seconds at
// half a second an address, so that the signal surely meets it, and the
// close after the signal waits for no long read.
constexpr int kLongScanPortTimeoutMs = 250;
const QString kPortName = QStringLiteral("Bench");
// Reply latency of a module behind a real line.
constexpr int kLineLatencyMs = 5;
// Between the two SIGHUPs of a terminal that closes (the shell's, then the
// kernel's hang-up).
constexpr unsigned long kHangUpGapUs = 1000;

constexpr quint8 kPicAddress = 2;
constexpr quint8 kAvrAddress = 3;
const QByteArray kPicName = "0x0021-PIC laser module type 0x21 at addr 2 on port Bench - ";
const QByteArray kAvrName = "0x0030-Laser module type 0x30 at addr 3 on port Bench - ";
const QByteArray kLineEnd = "\r\n";
const QStringList kRunArguments = ConsoleRun::upgradeArguments(kPortName);
const QByteArray kShutdownLine = "***** Application shutdown *****";
// Lines of the large package: its parse lasts seconds even on a fast
// machine (some 60 MB).
constexpr int kLargePackageImages = 50;
constexpr int kLargePackageLines = 1200000;
constexpr int kLargePackageBytesPerRecord = 18;

// The bench of a transfer that a signal meets: the PIC module at address 2
// and the AVR module at 3, both older than the built-in package.
void addBenchModules(SimBus *bus)
{
    // Answers a few milliseconds late, as behind a real line: its transfer
    // lasts seconds, so the signal surely comes while it runs, also when a
    // loaded machine holds the test up for a while.
    tSimModuleConfig pic = olderModule(kPicAddress, kPicType);
    pic.replyDelayMs = kLineLatencyMs;
    bus->addModule(pic);
    bus->addModule(olderModule(kAvrAddress, kAvrType));
    // The PIC module refuses the registers it lacks instead of staying
    // silent: its discovery then takes moments, not a reply time-out per
    // register, and ends well within the ready check's 10 s on a loaded
    // machine too.
    tSimFault nack;
    nack.kind = SimFaultNackUnknown;
    nack.count = -1;
    bus->addFault(kPicAddress, nack);
}

// Whether the process holds the file open: the package reader reads it line
// by line, so from its first line to its last.
bool holdsOpen(qint64 pid, const QString &path)
{
    const QString canonical = QFileInfo(path).canonicalFilePath();
    const QDir descriptors(QStringLiteral("/proc/%1/fd").arg(pid));
    const QStringList names = descriptors.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
    for (const QString &name : names) {
        if (QFile::symLinkTarget(descriptors.filePath(name)) == canonical)
            return true;
    }
    return false;
}

// Stores the run's port, kPortName, to the simulator at simPort, with the
// scan over first..last.
void storeBenchPort(const ConsoleRun &run, quint16 simPort, int first, int last,
                    int replyTimeoutMs = kPortTimeoutMs)
{
    run.storeTcpPort(kPortName, simPort, replyTimeoutMs, first, last);
}

} // namespace

class TestConsoleInterruptions : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // The program gets the signals' default handling from this process,
        // also when a script started the test as a background job.
        flashtest::defaultTerminationSignals();
    }

    // SIGTERM while the PIC module's application is being written, then a
    // power cycle (what the failure asks for) and the next run.
    void signalDuringATransferKeepsTheLogAndTheNextRunRecoversTheModule()
    {
        SimServer sim;
        addBenchModules(sim.bus());
        QVERIFY(sim.startTcp());
        QTemporaryDir home;

        ConsoleRun first(home.path());
        storeBenchPort(first, sim.tcpPort(), kPicAddress, kAvrAddress);
        first.start(kRunArguments);
        // The PIC module comes first (the lower address); its transfer runs
        // once its progress line passes 10 %.
        QVERIFY2(first.reaches(kPicName + "Progress 10%", kRunTimeoutMs),
                 first.context().constData());
        first.signal(SIGTERM);
        QTRY_VERIFY_WITH_TIMEOUT(first.finished(), kRunTimeoutMs);
        const qint64 endedAfterMs = first.signalClock.elapsed();
        QCOMPARE(first.process.exitStatus(), QProcess::NormalExit);
        QVERIFY2(first.process.exitCode() == 143, first.context().constData());
        QVERIFY2(endedAfterMs < kSignalEndBoundMs, QByteArray::number(endedAfterMs).constData());
        QVERIFY2(first.out.contains("Run interrupted by SIGTERM." + kLineEnd),
                 first.context().constData());
        QVERIFY2(!first.out.contains("Upload completed."), first.context().constData());
        QCOMPARE(sim.bus()->completedTransfers(kPicAddress), 0);
        QCOMPARE(sim.bus()->completedTransfers(kAvrAddress), 0);

        // The log of the run was saved, the signal's line in it.
        const QByteArray log = first.logFile();
        for (const QByteArray &line :
             {QByteArray("Application params: -c -a -p Bench"),
              kPicName + "Upload started with Application version 2.05-77",
              QByteArray("Run interrupted by SIGTERM."),
              kShutdownLine}) {
            QVERIFY2(log.contains(line), (line + " not in\n" + log).constData());
        }
        // The cut-off module is listed as a failed upgrade is.
        QCOMPARE(first.failedEntries(), QStringList{QStringLiteral("Bench/DevId-2=33")});

        sim.bus()->powerCycle(kPicAddress);
        const int picWritesBefore = sim.bus()->recordWrites(kPicAddress);
        const int avrWritesBefore = sim.bus()->recordWrites(kAvrAddress);
        ConsoleRun second(home.path());
        storeBenchPort(second, sim.tcpPort(), kPicAddress, kAvrAddress);
        second.start(kRunArguments);
        QTRY_VERIFY_WITH_TIMEOUT(second.finished(), kRunTimeoutMs);
        QCOMPARE(second.process.exitStatus(), QProcess::NormalExit);
        QVERIFY2(second.process.exitCode() == 0, second.context().constData());
        QVERIFY2(second.out.contains(kPicName + "Recovering started"), second.context().constData());
        QVERIFY2(second.out.endsWith(kLineEnd + "Upload completed." + kLineEnd),
                 second.context().constData());
        QVERIFY(second.failedEntries().isEmpty());

        // Each module received its image once in that run, each record once.
        const QStringList picRecords =
            flashtest::builtinApplicationRecords(kPicType, QStringLiteral("2.05"));
        const QStringList avrRecords =
            flashtest::builtinApplicationRecords(kAvrType, QStringLiteral("3.12"));
        QVERIFY(!picRecords.isEmpty() && !avrRecords.isEmpty());
        QCOMPARE(sim.bus()->completedTransfers(kPicAddress), 1);
        QCOMPARE(sim.bus()->recordLines(kPicAddress), picRecords);
        QCOMPARE(sim.bus()->recordWrites(kPicAddress) - picWritesBefore, picRecords.size());
        QCOMPARE(sim.bus()->completedTransfers(kAvrAddress), 1);
        QCOMPARE(sim.bus()->recordLines(kAvrAddress), avrRecords);
        QCOMPARE(sim.bus()->recordWrites(kAvrAddress) - avrWritesBefore, avrRecords.size());
    }

    // The run started through nohup gets SIGHUP in the PIC module's
    // transfer: nothing happens, the run goes on to its end.
    void hangUpIgnoredAtStartLeavesTheRunGoing()
    {
        const QString nohup = QStandardPaths::findExecutable(QStringLiteral("nohup"));
        if (nohup.isEmpty())
            QSKIP("nohup is not installed");
        SimServer sim;
        addBenchModules(sim.bus());
        QVERIFY(sim.startTcp());
        QTemporaryDir home;
        ConsoleRun run(home.path());
        storeBenchPort(run, sim.tcpPort(), kPicAddress, kAvrAddress);
        run.startThrough(nohup, kRunArguments);
        QVERIFY2(run.reaches(kPicName + "Progress 10%", kRunTimeoutMs),
                 run.context().constData());
        run.signal(SIGHUP);
        QTRY_VERIFY_WITH_TIMEOUT(run.finished(), kRunTimeoutMs);
        QCOMPARE(run.process.exitStatus(), QProcess::NormalExit);
        QVERIFY2(run.process.exitCode() == 0, run.context().constData());
        QVERIFY2(run.out.endsWith(kLineEnd + "Upload completed." + kLineEnd), run.context().constData());
        QVERIFY2(!run.out.contains("Run interrupted"), run.context().constData());
        QCOMPARE(sim.bus()->completedTransfers(kPicAddress), 1);
        QCOMPARE(sim.bus()->completedTransfers(kAvrAddress), 1);
        QVERIFY(run.failedEntries().isEmpty());
    }

    // A closed terminal sends SIGHUP twice (the shell's, then the kernel's
    // hang-up), here 1 ms apart in the PIC module's transfer: one request,
    // ended as one signal ends a run, the log and the failed-device list
    // saved.
    void hangUpsOfOneClosedTerminalAreOneRequest()
    {
        SimServer sim;
        addBenchModules(sim.bus());
        QVERIFY(sim.startTcp());
        QTemporaryDir home;
        ConsoleRun run(home.path());
        storeBenchPort(run, sim.tcpPort(), kPicAddress, kAvrAddress);
        run.start(kRunArguments);
        QVERIFY2(run.reaches(kPicName + "Progress 10%", kRunTimeoutMs),
                 run.context().constData());
        run.signal(SIGHUP);
        QThread::usleep(kHangUpGapUs);
        run.signal(SIGHUP);
        QTRY_VERIFY_WITH_TIMEOUT(run.finished(), kRunTimeoutMs);
        QCOMPARE(run.process.exitStatus(), QProcess::NormalExit);
        QVERIFY2(run.process.exitCode() == 128 + SIGHUP, run.context().constData());
        QVERIFY2(run.out.count("Run interrupted by SIGHUP." + kLineEnd) == 1, run.context().constData());
        QCOMPARE(sim.bus()->completedTransfers(kPicAddress), 0);
        const QByteArray log = run.logFile();
        const int line = log.indexOf("Run interrupted by SIGHUP.");
        QVERIFY2(line >= 0 && log.indexOf(kShutdownLine, line) > line, log.constData());
        QCOMPARE(run.failedEntries(), QStringList{QStringLiteral("Bench/DevId-2=33")});
    }

    void signalDuringTheParseEndsWithItsCode_data()
    {
        QTest::addColumn<QStringList>("modeArguments");
        QTest::newRow("console") << QStringList{QStringLiteral("-c"), QStringLiteral("-a")};
        QTest::newRow("window") << QStringList{QStringLiteral("-a")};
    }

    // SIGTERM while the program reads a large package given with -f, which
    // it does before any event loop runs: the run ends with 143 and the
    // signal's line, no window shown and no port opened, and its log is
    // saved.
    void signalDuringTheParseEndsWithItsCode()
    {
        QFETCH(QStringList, modeArguments);
        const QString package = largePackagePath();
        QVERIFY(!package.isEmpty());
        flashtest::ClosedPort nothing;
        QTemporaryDir home;
        ConsoleRun run(home.path());
        storeBenchPort(run, nothing.port(), kPicAddress, kPicAddress);
        const QStringList arguments = modeArguments + QStringList{QStringLiteral("-f"), package};
        run.start(arguments);
        QVERIFY(run.process.waitForStarted());
        const qint64 pid = run.process.processId();
        QTRY_VERIFY_WITH_TIMEOUT(holdsOpen(pid, package) || run.finished(), kRunTimeoutMs);
        QVERIFY2(!run.finished(), run.context().constData());
        run.signal(SIGTERM);
        QTRY_VERIFY_WITH_TIMEOUT(run.finished(), kRunTimeoutMs);
        QCOMPARE(run.process.exitStatus(), QProcess::NormalExit);
        QVERIFY2(run.process.exitCode() == 128 + SIGTERM, run.context().constData());
        QVERIFY2(run.out.endsWith("Run interrupted by SIGTERM." + kLineEnd), run.context().constData());
        QVERIFY2(!run.out.contains("Opening: "), run.context().constData());
        const QByteArray log = run.logFile();
        const int params = log.indexOf("Application params: " + arguments.join(QLatin1Char(' ')).toUtf8());
        const int line = log.indexOf("Run interrupted by SIGTERM.");
        QVERIFY2(params >= 0 && line > params && log.indexOf(kShutdownLine, line) > line,
                 log.constData());
        // The window would have taken the signal as its close request.
        QVERIFY2(!log.contains("Close requested by"), log.constData());
    }

    void signalDuringTheScanEndsWithItsCode_data()
    {
        QTest::addColumn<int>("signalNumber");
        QTest::addColumn<QByteArray>("name");
        QTest::newRow("ctrl-c") << int(SIGINT) << QByteArray("SIGINT");
        QTest::newRow("hang-up") << int(SIGHUP) << QByteArray("SIGHUP");
    }

    // A scan of many empty addresses is still running when the signal comes.
    void signalDuringTheScanEndsWithItsCode()
    {
        QFETCH(int, signalNumber);
        QFETCH(QByteArray, name);
        SimServer sim;
        sim.bus()->addModule(olderModule(kAvrAddress, kAvrType));
        QVERIFY(sim.startTcp());
        QTemporaryDir home;
        ConsoleRun run(home.path());
        storeBenchPort(run, sim.tcpPort(), kAvrAddress, 60, kLongScanPortTimeoutMs);
        run.start(kRunArguments);
        QVERIFY2(run.reaches("Busscanning 5 of 60", kRunTimeoutMs), run.context().constData());
        run.signal(signalNumber);
        QTRY_VERIFY_WITH_TIMEOUT(run.finished(), kRunTimeoutMs);
        const qint64 endedAfterMs = run.signalClock.elapsed();
        QCOMPARE(run.process.exitStatus(), QProcess::NormalExit);
        QVERIFY2(run.process.exitCode() == 128 + signalNumber, run.context().constData());
        QVERIFY2(endedAfterMs < kSignalEndBoundMs, QByteArray::number(endedAfterMs).constData());
        const QByteArray line = "Run interrupted by " + name + ".";
        QVERIFY2(run.out.contains(line + kLineEnd), run.context().constData());
        QVERIFY2(!run.out.contains("Upload started"), run.context().constData());
        QVERIFY2(run.logFile().contains(line), run.logFile().constData());
        QCOMPARE(sim.bus()->entryAttempts(kAvrAddress), 0);
    }

    // The link goes in the middle of the AVR module's transfer (the
    // simulator closes the connection): the cause is on the console before
    // the modules' results.
    void lostLinkNamesItsCauseBeforeTheResults()
    {
        SimServer sim;
        sim.bus()->addModule(olderModule(kAvrAddress, kAvrType));
        tSimFault fault;
        fault.kind = SimFaultDisconnect;
        fault.reg = SimWire::kRegUploadRecord;
        fault.skip = 20; // records taken before the connection goes
        sim.bus()->addFault(kAvrAddress, fault);
        QVERIFY(sim.startTcp());
        QTemporaryDir home;
        ConsoleRun run(home.path());
        storeBenchPort(run, sim.tcpPort(), kAvrAddress, kAvrAddress);
        run.start(kRunArguments);
        QTRY_VERIFY_WITH_TIMEOUT(run.finished(), kRunTimeoutMs);
        QCOMPARE(run.process.exitStatus(), QProcess::NormalExit);
        QVERIFY2(run.process.exitCode() == 200, run.context().constData());
        const QByteArray &out = run.out;
        QVERIFY2(out.endsWith(kLineEnd + "Upload failed. Please cycle power and try again." + kLineEnd),
                 run.context().constData());
        const int cause = out.indexOf("Closing communication on Bench due to: ");
        const int result = out.indexOf(kAvrName + "Bootloader:");
        QVERIFY2(cause >= 0 && result > cause, run.context().constData());
        // Once: on the console as in the log.
        QCOMPARE(out.count("Closing communication on Bench due to: "), 1);
        QVERIFY(run.logFile().contains("Closing communication on Bench due to: "));
    }

private:
    // The large package, made once for the test program.
    QString largePackagePath()
    {
        if (!largePackage.isEmpty())
            return largePackage;
        if (!packageDir.isValid())
            return QString();
        const QString path = packageDir.filePath(QStringLiteral("Large.pkg"));
        QString error;
        const QStringList lines = fwgen::largePackageLines(kLargePackageImages, kLargePackageLines,
                                                           kLargePackageBytesPerRecord);
        if (!fwgen::writeLines(path, lines, "\r\n", &error)) {
            qWarning("%s", qPrintable(error));
            return QString();
        }
        largePackage = path;
        return largePackage;
    }

    QTemporaryDir packageDir;
    QString largePackage;
};

FLASH_TEST_MAIN(TestConsoleInterruptions)
#include "tst_consoleinterruptions.moc"
