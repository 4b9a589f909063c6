// ctest-label: acceptance
// The failed-device list of console runs of the built program: a run killed
// in the middle of a PIC module's application transfer leaves the module in
// the list, and the next run recovers it; a run whose settings file cannot
// be saved (a full filesystem, a file-size limit, a link to a device node)
// leaves the file as it was, says so once on the standard error and ends
// with its usual code; two runs at once on one settings folder each keep
// their failed module, and both runs' lines in the log; a module cut on the
// temporary port of "-p tcp,..." is kept by its bus endpoint, through a run
// on another bus, and recovered by the next run on that endpoint. Each test
// has its own HOME and XDG folders, stored network ports to simulators of
// its own and a scan of a few addresses.

#include "flashtest.h"

#include "builtinrecords.h"
#include "consolerun.h"
#include "filefaults.h"
#include "oldermodules.h"
#include "programenvironment.h"
#include "simbus.h"
#include "simserver.h"
#include "simtypes.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>

#include <memory>

#include <sys/stat.h>

namespace {

using flashtest::ConsoleRun;
using flashtest::kAvrType;
using flashtest::kPicType;
using flashtest::olderModule;

constexpr int kRunTimeoutMs = 60000;
// The stored ports' reply time-out: long enough for a simulator on a loaded
// machine to answer within it (see the fault matrix).
constexpr int kPortTimeoutMs = 250;
// Reply latency of a module behind a real line: a transfer lasts seconds.
constexpr int kLineLatencyMs = 5;
// How far the PIC transfer has come when the run is killed, in percent.
constexpr int kKillAtPercent = 20;
// The file-size limit of a run, in kilobytes: less than the stored file.
constexpr int kFileSizeLimitKb = 4;

constexpr quint8 kPicAddress = 2;
constexpr quint8 kAvrAddress = 3;
const QString kPortName = QStringLiteral("Bench");
const QByteArray kLineEnd = "\r\n";
const QByteArray kFailed = "Upload failed. Please cycle power and try again.";
const QString kLost =
    QStringLiteral("Modules whose upgrade failed will not be recovered at the next start.");

QByteArray picName(quint8 address, const QString &port)
{
    return QStringLiteral("0x0021-PIC laser module type 0x21 at addr %1 on port %2 - ")
        .arg(address)
        .arg(port)
        .toUtf8();
}

// A PIC module whose discovery takes moments: it refuses the registers it
// lacks instead of staying silent on them.
void addPic(SimBus *bus, quint8 address, int replyDelayMs = 0)
{
    tSimModuleConfig pic = olderModule(address, kPicType);
    pic.replyDelayMs = replyDelayMs;
    bus->addModule(pic);
    tSimFault nack;
    nack.kind = SimFaultNackUnknown;
    nack.count = -1;
    bus->addFault(address, nack);
}

// Its application transfer fails in the bootloader: "Powercycling needed".
void failFirstTransfer(SimBus *bus, quint8 address)
{
    tSimFault fail;
    fail.kind = SimFaultFailFirstTime;
    fail.count = 1;
    bus->addFault(address, fail);
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// The highest progress of the module's transfer in the run's output so far.
int progress(const ConsoleRun &run, const QByteArray &module)
{
    static const QRegularExpression percent(QStringLiteral("Progress (\\d+)%"));
    int highest = -1;
    for (const QByteArray &line : run.out.split('\r')) {
        if (!line.startsWith(module))
            continue;
        const QRegularExpressionMatch match = percent.match(QString::fromUtf8(line));
        if (match.hasMatch())
            highest = qMax(highest, match.captured(1).toInt());
    }
    return highest;
}

// -c -a -p port; under a file-size limit of limitKb when above 0.
void startOn(ConsoleRun &run, const QString &port, int limitKb = 0)
{
    if (limitKb > 0)
        run.startWithFileSizeLimit(ConsoleRun::upgradeArguments(port), limitKb);
    else
        run.start(ConsoleRun::upgradeArguments(port));
}

void writePort(const ConsoleRun &run, const QString &name, quint16 simPort, int scanFirst,
               int scanLast)
{
    run.storeTcpPort(name, simPort, kPortTimeoutMs, scanFirst, scanLast);
}

// Starts run on port and kills it with SIGKILL once the transfer of the
// PIC module pic has come kKillAtPercent far.
void killDuringThePicTransfer(ConsoleRun &run, const QString &port, const QByteArray &pic)
{
    startOn(run, port);
    QTRY_VERIFY_WITH_TIMEOUT(progress(run, pic) >= kKillAtPercent || run.finished(),
                             kRunTimeoutMs);
    QVERIFY2(!run.finished(), run.context().constData());
    run.process.kill();
    QTRY_VERIFY_WITH_TIMEOUT(run.finished(), kRunTimeoutMs);
    QCOMPARE(run.process.exitStatus(), QProcess::CrashExit);
}

// Runs run on port after a power cycle of the PIC module pic on bus, which
// the run must recover first: it ends 0 with the list empty, the recovery
// having written the image once, each record once.
void recoverAfterAPowerCycle(ConsoleRun &run, const QString &port, SimBus *bus,
                             const QByteArray &pic)
{
    bus->powerCycle(kPicAddress);
    const int picWritesBefore = bus->recordWrites(kPicAddress);
    startOn(run, port);
    QTRY_VERIFY_WITH_TIMEOUT(run.finished(), kRunTimeoutMs);
    QCOMPARE(run.process.exitStatus(), QProcess::NormalExit);
    QVERIFY2(run.process.exitCode() == 0, run.context().constData());
    QVERIFY2(run.out.contains(pic + "Recovering started" + kLineEnd), run.context().constData());
    QVERIFY2(run.out.endsWith(kLineEnd + "Upload completed." + kLineEnd),
             run.context().constData());
    QVERIFY(run.failedEntriesWithVersions().isEmpty());
    const QStringList records = flashtest::builtinApplicationRecords(kPicType, QStringLiteral("2.05"));
    QVERIFY(!records.isEmpty());
    QCOMPARE(bus->completedTransfers(kPicAddress), 1);
    QCOMPARE(bus->recordLines(kPicAddress), records);
    QCOMPARE(bus->recordWrites(kPicAddress) - picWritesBefore, records.size());
}

} // namespace

class TestConsoleFailedList : public QObject
{
    Q_OBJECT

private slots:
    void killDuringAPicTransferLeavesItListedForTheNextRun();
    void unsavableSettingsFileStaysAsItWas_data();
    void unsavableSettingsFileStaysAsItWas();
    void twoRunsAtOnceEachKeepTheirFailedModule();
    void temporaryPortRemembersItsOwnModules();
};

// SIGKILL (a supervisor's time-out, the OOM killer) while the PIC module's
// application is being written: nothing of the program runs after it, yet
// the module is listed; after a power cycle the next run recovers it.
void TestConsoleFailedList::killDuringAPicTransferLeavesItListedForTheNextRun()
{
    SimServer sim;
    addPic(sim.bus(), kPicAddress, kLineLatencyMs);
    sim.bus()->addModule(olderModule(kAvrAddress, kAvrType));
    QVERIFY(sim.startTcp());
    QTemporaryDir home;
    const QByteArray pic = picName(kPicAddress, kPortName);

    ConsoleRun first(home.path());
    writePort(first, kPortName, sim.tcpPort(), kPicAddress, kAvrAddress);
    killDuringThePicTransfer(first, kPortName, pic);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(sim.bus()->completedTransfers(kPicAddress), 0);
    QCOMPARE(first.failedEntriesWithVersions(),
             QStringList{QStringLiteral("Bench/DevId-2=33 2.05-77")});

    ConsoleRun second(home.path());
    recoverAfterAPowerCycle(second, kPortName, sim.bus(), pic);
}

void TestConsoleFailedList::unsavableSettingsFileStaysAsItWas_data()
{
    QTest::addColumn<QString>("fault");
    QTest::newRow("full filesystem") << "full";
    QTest::newRow("file-size limit") << "limit";
    QTest::newRow("link to a device node") << "device";
    QTest::newRow("FIFO") << "fifo";
}

// A run whose PIC upgrade fails, so that it must store the module.
void TestConsoleFailedList::unsavableSettingsFileStaysAsItWas()
{
    QFETCH(QString, fault);
    SimServer sim;
    addPic(sim.bus(), kPicAddress);
    failFirstTransfer(sim.bus(), kPicAddress);
    QVERIFY(sim.startTcp());
    QTemporaryDir home;
    ConsoleRun run(home.path());
    const QString folder = run.configHome() + QStringLiteral("/Veltrano");
    const QString path = run.settingsFile();
    const QString node = home.filePath(QStringLiteral("node"));

    // Another port's remembered module, and more than the file-size limit.
    QByteArray old = "[UploadHandler]\n"
                     "FailedDevices\\Other\\DevId-7\\DeviceType=33\n"
                     "FailedDevices\\Other\\DevId-7\\Retries=0\n"
                     "FailedDevices\\Other\\DevId-7\\Version=2.04-61\n"
                     "\n"
                     "[Padding]\n"
                     "value=";
    old += QByteArray(2 * kFileSizeLimitKb * 1024, 'p') + "\n";

    std::unique_ptr<flashtest::SmallFilesystem> filesystem;
    if (fault == QLatin1String("full")) {
        filesystem.reset(new flashtest::SmallFilesystem(folder));
        if (!filesystem->mounted())
            QSKIP(qPrintable(filesystem->failure()));
    }
    writePort(run, kPortName, sim.tcpPort(), kPicAddress, kPicAddress);
    QString reason;
    if (fault == QLatin1String("device")) {
        if (!flashtest::makeDeviceNode(node))
            QSKIP("a device node can only be made as root");
        QVERIFY(QFile::link(node, path));
        reason = QStringLiteral("it is not a regular file but a character device");
    } else if (fault == QLatin1String("fifo")) {
        // Never opened to be read: that would wait for a writer for ever.
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        reason = QStringLiteral("it is not a regular file but a FIFO");
    } else {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(old), qint64(old.size()));
    }
    if (fault == QLatin1String("full")) {
        filesystem->fill();
        reason = flashtest::systemErrorText(ENOSPC);
    } else if (fault == QLatin1String("limit")) {
        reason = flashtest::systemErrorText(EFBIG);
    }

    startOn(run, kPortName, fault == QLatin1String("limit") ? kFileSizeLimitKb : 0);
    QTRY_VERIFY_WITH_TIMEOUT(run.finished(), kRunTimeoutMs);
    if (filesystem)
        filesystem->drain();
    QCOMPARE(run.process.exitStatus(), QProcess::NormalExit);
    QVERIFY2(run.process.exitCode() == 200, run.context().constData());
    QVERIFY2(run.out.endsWith(kLineEnd + kFailed + kLineEnd), run.context().constData());

    if (fault == QLatin1String("device")) {
        QVERIFY(flashtest::isCharacterDevice(node));
        QVERIFY(QFileInfo(path).isSymLink());
    } else if (fault == QLatin1String("fifo")) {
        struct stat info = {};
        QCOMPARE(::lstat(QFile::encodeName(path).constData(), &info), 0);
        QVERIFY(S_ISFIFO(info.st_mode));
    } else {
        QCOMPARE(readAll(path), old);
    }
    const QByteArray told = QStringLiteral("Could not save %1: %2. %3")
                                .arg(path, reason, kLost)
                                .toUtf8();
    QVERIFY2(run.err.count(told + kLineEnd) == 1, run.context().constData());
    QCOMPARE(run.err.count("Could not save " + path.toUtf8() + ":"), 1);
}

// Two stations on one PC: two console runs on one settings folder, each on
// its own port, started together; the PIC module of each fails.
void TestConsoleFailedList::twoRunsAtOnceEachKeepTheirFailedModule()
{
    // The module sits after a few empty addresses, whose scan takes a few
    // reply time-outs each: both runs have passed their start-up recovery
    // (where each would find the other's module) before either stores its
    // module.
    constexpr quint8 kScanFirst = 1;
    constexpr quint8 kModuleAddress = 8;
    // The second station's module answers late, so that its run stores its
    // module a second or more after the first run stored its own: two saves
    // at the same moment would hide a save that drops what the other run
    // stored after this one read the file.
    constexpr int kSlowLineLatencyMs = 40;
    const QStringList ports{QStringLiteral("StationA"), QStringLiteral("StationB")};
    QTemporaryDir home;
    std::vector<std::unique_ptr<SimServer>> sims;
    std::vector<std::unique_ptr<ConsoleRun>> runs;
    for (const QString &port : ports) {
        sims.emplace_back(new SimServer);
        addPic(sims.back()->bus(), kModuleAddress, sims.size() == 1 ? 0 : kSlowLineLatencyMs);
        failFirstTransfer(sims.back()->bus(), kModuleAddress);
        QVERIFY(sims.back()->startTcp());
        runs.emplace_back(new ConsoleRun(home.path()));
        writePort(*runs.back(), port, sims.back()->tcpPort(), kScanFirst, kModuleAddress);
    }
    for (int i = 0; i < ports.size(); ++i)
        startOn(*runs[size_t(i)], ports.at(i));
    for (int i = 0; i < ports.size(); ++i) {
        ConsoleRun &run = *runs[size_t(i)];
        QTRY_VERIFY_WITH_TIMEOUT(run.finished(), kRunTimeoutMs);
        QCOMPARE(run.process.exitStatus(), QProcess::NormalExit);
        QVERIFY2(run.process.exitCode() == 200, run.context().constData());
        QVERIFY2(run.out.contains(picName(kModuleAddress, ports.at(i))
                                  + "Bootloader:No upload needed - Application:Powercycling needed"),
                 run.context().constData());
        QVERIFY2(!run.out.contains("Recovering started"), run.context().constData());
    }
    QCOMPARE(runs.front()->failedEntriesWithVersions(),
             (QStringList{QStringLiteral("StationA/DevId-8=33 2.05-77"),
                          QStringLiteral("StationB/DevId-8=33 2.05-77")}));
    // The application log, shared as well, holds both runs' lines.
    const QByteArray log = runs.front()->logFile();
    for (const QString &port : ports) {
        const QByteArray line =
            picName(kModuleAddress, port) + "Upload failed with Application version 2.05-77";
        QVERIFY2(log.contains(line), (line + " not in\n" + log).constData());
    }
}

// Two stations, each run with "-p tcp,127.0.0.1:<port>": both temporary
// ports are "UploaderPort". A's run is killed during its PIC transfer; a
// run on B's bus ends well and leaves A's module listed; after a power
// cycle the next run on A's bus recovers it first.
void TestConsoleFailedList::temporaryPortRemembersItsOwnModules()
{
    const QString temporaryPort = QStringLiteral("UploaderPort");
    SimServer simA;
    addPic(simA.bus(), kPicAddress, kLineLatencyMs);
    simA.bus()->addModule(olderModule(kAvrAddress, kAvrType));
    QVERIFY(simA.startTcp());
    SimServer simB;
    addPic(simB.bus(), kPicAddress);
    QVERIFY(simB.startTcp());
    const QString busA = QStringLiteral("tcp,127.0.0.1:%1").arg(simA.tcpPort());
    const QString busB = QStringLiteral("tcp,127.0.0.1:%1").arg(simB.tcpPort());
    const QStringList entryOfA{
        QStringLiteral("tcp:127.0.0.1:%1/DevId-2=33 2.05-77").arg(simA.tcpPort())};
    QTemporaryDir home;
    const QByteArray pic = picName(kPicAddress, temporaryPort);

    ConsoleRun cut(home.path());
    flashtest::writeScanSettings(cut.configHome(), kPicAddress, kAvrAddress);
    killDuringThePicTransfer(cut, busA, pic);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(simA.bus()->completedTransfers(kPicAddress), 0);
    QCOMPARE(cut.failedEntriesWithVersions(), entryOfA);

    ConsoleRun other(home.path());
    startOn(other, busB);
    QTRY_VERIFY_WITH_TIMEOUT(other.finished(), kRunTimeoutMs);
    QCOMPARE(other.process.exitStatus(), QProcess::NormalExit);
    QVERIFY2(other.process.exitCode() == 0, other.context().constData());
    QVERIFY2(!other.out.contains("Recovering started"), other.context().constData());
    QVERIFY2(other.out.contains(pic + "Upload completed with Application version 2.05-77"),
             other.context().constData());
    QCOMPARE(other.failedEntriesWithVersions(), entryOfA);
    QCOMPARE(simB.bus()->completedTransfers(kPicAddress), 1);

    ConsoleRun next(home.path());
    recoverAfterAPowerCycle(next, busA, simA.bus(), pic);
}

FLASH_TEST_MAIN(TestConsoleFailedList)
#include "tst_consolefailedlist.moc"
