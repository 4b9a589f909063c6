// ctest-label: acceptance
// One bus, one run, for the whole machine: console runs beside one that
// upgrades a module on its port. A second run asked for another port leaves
// the first run's port alone, also in its start-up recovery of the module
// remembered there, and says so; a run asked for the port in use fails to
// open it, naming the run that holds it, whatever its environment (without
// a runtime folder, as cron or a service starts it; as another user, with
// another home), however old the holder's lock file, on a network bus and
// on a serial line. The first run ends as if it were alone, every record
// written once.

#include "flashtest.h"

#include "builtinrecords.h"
#include "consolerun.h"
#include "oldermodules.h"
#include "programenvironment.h"
#include "simbus.h"
#include "simserver.h"
#include "simtypes.h"
#include "unprivilegeduser.h"

#include <QDirIterator>
#include <QSettings>

#include <ctime>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

namespace {

using flashtest::ConsoleRun;
using flashtest::kAvrType;
using flashtest::kPicType;
using flashtest::olderModule;

constexpr int kRunTimeoutMs = 90000;
// The stored ports' reply time-out: a simulator on a loaded machine answers
// within it (see the fault matrix).
constexpr int kPortTimeoutMs = 250;
constexpr int kSerialTimeoutMs = 255;
// Reply latency of the module whose transfer the other runs meet: its
// transfer lasts seconds, so that they start while it runs.
constexpr int kLineLatencyMs = 5;

const QString kPortA = QStringLiteral("Alpha");
const QString kPortB = QStringLiteral("Beta");
constexpr quint8 kPicAddress = 2;
constexpr quint8 kAvrAddress = 3;
const QByteArray kPicOnA = "0x0021-PIC laser module type 0x21 at addr 2 on port Alpha - ";
const QByteArray kLineEnd = "\r\n";
// Far older than any age after which a lock file could count as stale.
constexpr time_t kOldLockAgeSeconds = 3600;

// The text of a port held by the run first.
QByteArray inUseBy(const ConsoleRun &first)
{
    return "The port is in use by Flashwright (process " + QByteArray::number(first.pid()) + ").";
}

// Sets the modification time of every lock file in the lock folder back.
void ageLockFiles()
{
    const time_t old = ::time(nullptr) - kOldLockAgeSeconds;
    const struct utimbuf times = {old, old};
    QDirIterator it(qEnvironmentVariable("FLASHWRIGHT_LOCK_DIR"), QDir::Files | QDir::Hidden);
    while (it.hasNext())
        ::utime(QFile::encodeName(it.next()).constData(), &times);
}

// The PIC whose transfer the other runs meet, and an AVR module beside it.
void addBusyModules(SimBus *bus)
{
    tSimModuleConfig pic = olderModule(kPicAddress, kPicType);
    pic.replyDelayMs = kLineLatencyMs;
    bus->addModule(pic);
    bus->addModule(olderModule(kAvrAddress, kAvrType));
    tSimFault nack; // the PIC refuses the registers it lacks (quick discovery)
    nack.kind = SimFaultNackUnknown;
    nack.count = -1;
    bus->addFault(kPicAddress, nack);
}

} // namespace

class TestPortInUse : public QObject
{
    Q_OBJECT

private:
    // While first upgrades on its bus, second, asked for port on it, fails
    // to open it, naming first; first then ends as if alone.
    static void checkRefusedWhileHeld(ConsoleRun &first, ConsoleRun &second,
                                      const QByteArray &port)
    {
        QTRY_VERIFY_WITH_TIMEOUT(second.finished(), kRunTimeoutMs);
        QVERIFY2(!first.finished(), "the first run ended before the other: " + first.context());
        QVERIFY2(second.endedWith(255), second.context().constData());
        QVERIFY2(second.out.contains("Failed to open '" + port + "' - " + inUseBy(first) + kLineEnd),
                 second.context().constData());
        QTRY_VERIFY_WITH_TIMEOUT(first.finished(), kRunTimeoutMs);
        QVERIFY2(first.endedWith(0), first.context().constData());
    }

private slots:
    void aSecondRunLeavesThePortInUseAlone()
    {
        // Port A: the PIC remembered from a failed upgrade, and an AVR
        // module to upgrade; port B: another AVR module.
        SimServer simA;
        addBusyModules(simA.bus());
        QVERIFY(simA.startTcp());
        SimServer simB;
        simB.bus()->addModule(olderModule(kAvrAddress, kAvrType));
        QVERIFY(simB.startTcp());

        QTemporaryDir home;
        const QString config = home.filePath(QStringLiteral("config"));
        flashtest::writeScanSettings(config, kPicAddress, kAvrAddress);
        flashtest::writeTcpPort(config, kPortA, simA.tcpPort(), kPortTimeoutMs);
        flashtest::writeTcpPort(config, kPortB, simB.tcpPort(), kPortTimeoutMs);
        {
            QSettings settings(config + QStringLiteral("/Veltrano/Flashwright.ini"),
                               QSettings::IniFormat);
            const QString entry = QStringLiteral("UploadHandler/FailedDevices/Alpha/DevId-2/");
            settings.setValue(entry + QStringLiteral("DeviceType"), int(kPicType));
            settings.setValue(entry + QStringLiteral("Version"), QStringLiteral("2.05-77"));
            settings.setValue(entry + QStringLiteral("Retries"), 0);
        }

        ConsoleRun first(home.path());
        first.start(ConsoleRun::upgradeArguments(kPortA));
        QVERIFY2(first.reaches(kPicOnA + "Progress 10%", kRunTimeoutMs), first.context().constData());
        QVERIFY2(first.out.contains(kPicOnA + "Recovering started"), first.context().constData());

        // While the PIC's application is written, its lock file made to
        // look an hour old: a run for port B and a run for port A started
        // without a runtime folder.
        ageLockFiles();
        ConsoleRun other(home.path());
        other.start(ConsoleRun::upgradeArguments(kPortB));
        ConsoleRun same(home.path());
        same.process.setProcessEnvironment(flashtest::programEnvironmentWithoutRuntimeFolder(home.path()));
        same.start(ConsoleRun::upgradeArguments(kPortA));
        QTRY_VERIFY_WITH_TIMEOUT(other.finished() && same.finished(), kRunTimeoutMs);
        QVERIFY2(!first.finished(), "the first run ended before the others: " + first.context());

        QCOMPARE(other.process.exitStatus(), QProcess::NormalExit);
        QVERIFY2(other.process.exitCode() == 0, other.context().constData());
        QVERIFY2(other.out.contains("Recovering on port Alpha skipped: " + inUseBy(first) + kLineEnd),
                 other.context().constData());
        QVERIFY2(!other.out.contains("Recovering started"), other.context().constData());
        QVERIFY2(other.out.endsWith(kLineEnd + "Upload completed." + kLineEnd),
                 other.context().constData());

        QCOMPARE(same.process.exitStatus(), QProcess::NormalExit);
        QVERIFY2(same.process.exitCode() == 255, same.context().constData());
        QVERIFY2(same.out.contains("Failed to open 'Alpha' - " + inUseBy(first) + kLineEnd),
                 same.context().constData());
        QVERIFY2(same.out.endsWith(kLineEnd + "Port open failed." + kLineEnd),
                 same.context().constData());

        QTRY_VERIFY_WITH_TIMEOUT(first.finished(), kRunTimeoutMs);
        QCOMPARE(first.process.exitStatus(), QProcess::NormalExit);
        QVERIFY2(first.process.exitCode() == 0, first.context().constData());
        QVERIFY(first.failedEntries().isEmpty());

        // Each module got its image once, each record once: no second
        // master ever spoke on bus A.
        const QStringList picRecords =
            flashtest::builtinApplicationRecords(kPicType, QStringLiteral("2.05"));
        const QStringList avrRecords =
            flashtest::builtinApplicationRecords(kAvrType, QStringLiteral("3.12"));
        QVERIFY(!picRecords.isEmpty() && !avrRecords.isEmpty());
        QCOMPARE(simA.bus()->completedTransfers(kPicAddress), 1);
        QCOMPARE(simA.bus()->recordLines(kPicAddress), picRecords);
        QCOMPARE(simA.bus()->recordWrites(kPicAddress), picRecords.size());
        QCOMPARE(simA.bus()->completedTransfers(kAvrAddress), 1);
        QCOMPARE(simA.bus()->recordWrites(kAvrAddress), avrRecords.size());
        QCOMPARE(simB.bus()->completedTransfers(kAvrAddress), 1);
        QCOMPARE(simB.bus()->recordLines(kAvrAddress), avrRecords);
    }

    // A run of another user, with a home of its own and no runtime folder,
    // meets the lock of a root run started with a umask that lets nobody
    // else write its files; once that run ended its lock is gone.
    void aRunOfAnotherUserMeetsTheHolder()
    {
        if (!flashtest::runsAsRoot())
            QSKIP("running the program as another user needs root");
        // The other user's home, the lock folder both runs share and the
        // program it runs, where it reaches them wherever the checkout lies.
        flashtest::UnprivilegedArea area;
        if (!area.failure().isEmpty())
            QSKIP(qPrintable(area.failure()));
        const QString program = area.program(QStringLiteral(FLASHWRIGHT_EXECUTABLE));
        QVERIFY2(!program.isEmpty(), "the program cannot be copied for the unprivileged user");
        SimServer sim;
        addBusyModules(sim.bus());
        QVERIFY(sim.startTcp());
        QTemporaryDir home;
        ConsoleRun first(home.path());
        first.process.setProcessEnvironment(area.withLockFolder(first.process.processEnvironment()));
        first.storeTcpPort(kPortA, sim.tcpPort(), kPortTimeoutMs, kPicAddress, kAvrAddress);
        first.process.start(QStringLiteral("/bin/sh"),
                            QStringList{QStringLiteral("-c"),
                                        QStringLiteral("umask 077; exec \"$0\" \"$@\""),
                                        QStringLiteral(FLASHWRIGHT_EXECUTABLE)}
                                + ConsoleRun::upgradeArguments(kPortA));
        QVERIFY2(first.reaches(kPicOnA + "Progress 10%", kRunTimeoutMs), first.context().constData());

        ConsoleRun stranger(area.home());
        stranger.process.setProcessEnvironment(area.withLockFolder(
            flashtest::programEnvironmentWithoutRuntimeFolder(area.home())));
        stranger.process.setWorkingDirectory(area.path());
        QVERIFY(area.handHomeOver());
        if (!flashtest::runsAsUnprivileged(program, {QStringLiteral("-c"), QStringLiteral("-v")},
                                           stranger.process.processEnvironment()))
            QSKIP(qPrintable(QStringLiteral("the unprivileged user (uid %1) cannot run %2")
                                 .arg(flashtest::kUnprivilegedUid)
                                 .arg(program)));
        // The same bus as the command line's temporary port.
        stranger.process.start(QStringLiteral("setpriv"),
                               flashtest::unprivilegedArguments(program)
                                   + ConsoleRun::upgradeArguments(
                                       QStringLiteral("tcp,127.0.0.1:%1").arg(sim.tcpPort())));
        checkRefusedWhileHeld(first, stranger, "UploaderPort");
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(sim.bus()->completedTransfers(kPicAddress), 1);
        QCOMPARE(QDir(area.lockFolder()).entryList(QDir::Files | QDir::Hidden), QStringList());
    }

    // A serial line (the simulator's pseudo-terminal) held by a run: a
    // second run without a runtime folder is told who holds it, not the
    // serial port's own "already opened" text.
    void aSerialLineHeldByAnotherRunNamesItsHolder()
    {
        SimServer sim;
        addBusyModules(sim.bus());
        QVERIFY2(sim.startPty(), qPrintable(sim.errorString()));
        QTemporaryDir home;
        ConsoleRun first(home.path());
        flashtest::writeScanSettings(first.configHome(), kPicAddress, kAvrAddress);
        {
            QSettings settings(first.configHome() + QStringLiteral("/Veltrano/Veltrano.ini"),
                               QSettings::IniFormat);
            settings.setValue(QStringLiteral("Communication/Settings/ExtraSerialPorts"),
                              QStringLiteral("ttySIM=") + sim.ptyPath());
            // The longest reply time-out of a serial port, as for the
            // network ports above.
            settings.setValue(QStringLiteral("Communication/Settings/SerialportTimeout"),
                              kSerialTimeoutMs);
        }
        first.start(ConsoleRun::upgradeArguments(QStringLiteral("ttySIM")));
        const QByteArray picOnLine = "0x0021-PIC laser module type 0x21 at addr 2 on port ttySIM - ";
        QVERIFY2(first.reaches(picOnLine + "Progress 10%", kRunTimeoutMs),
                 first.context().constData());

        ConsoleRun second(home.path());
        second.process.setProcessEnvironment(flashtest::programEnvironmentWithoutRuntimeFolder(home.path()));
        // The line named by its path, as a script names it.
        second.start(ConsoleRun::upgradeArguments(sim.ptyPath()));
        checkRefusedWhileHeld(first, second, "ttySIM");
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(sim.bus()->completedTransfers(kPicAddress), 1);
    }
};

FLASH_TEST_MAIN(TestPortInUse)
#include "tst_portinuse.moc"
