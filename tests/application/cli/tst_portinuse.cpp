// ctest-label: acceptance
// One bus, one run: two console runs on one PC (one settings folder) while
// the first upgrades a module on its port. A second run asked for another
// port leaves the first run's port alone, also in its start-up recovery of
// the module remembered there, and says so; a run asked for the port in use
// fails to open it, naming the run that holds it. The first run ends as if
// it were alone, every record written once.

#include "flashtest.h"

#include "builtinrecords.h"
#include "consolerun.h"
#include "oldermodules.h"
#include "programenvironment.h"
#include "simbus.h"
#include "simserver.h"
#include "simtypes.h"

#include <QSettings>

namespace {

using flashtest::ConsoleRun;
using flashtest::kAvrType;
using flashtest::kPicType;
using flashtest::olderModule;

constexpr int kRunTimeoutMs = 90000;
// The stored ports' reply time-out: a simulator on a loaded machine answers
// within it (see the fault matrix).
constexpr int kPortTimeoutMs = 250;
// Reply latency of the module whose transfer the other runs meet: its
// transfer lasts seconds, so that they start while it runs.
constexpr int kLineLatencyMs = 5;

const QString kPortA = QStringLiteral("Alpha");
const QString kPortB = QStringLiteral("Beta");
constexpr quint8 kPicAddress = 2;
constexpr quint8 kAvrAddress = 3;
const QByteArray kPicOnA = "0x0021-PIC laser module type 0x21 at addr 2 on port Alpha - ";
const QByteArray kLineEnd = "\r\n";

} // namespace

class TestPortInUse : public QObject
{
    Q_OBJECT

private slots:
    void aSecondRunLeavesThePortInUseAlone()
    {
        // Port A: the PIC remembered from a failed upgrade, and an AVR
        // module to upgrade; port B: another AVR module.
        SimServer simA;
        tSimModuleConfig pic = olderModule(kPicAddress, kPicType);
        pic.replyDelayMs = kLineLatencyMs;
        simA.bus()->addModule(pic);
        simA.bus()->addModule(olderModule(kAvrAddress, kAvrType));
        tSimFault nack; // the PIC refuses the registers it lacks (quick discovery)
        nack.kind = SimFaultNackUnknown;
        nack.count = -1;
        simA.bus()->addFault(kPicAddress, nack);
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

        // While the PIC's application is written: a run for port B and a
        // run for port A.
        ConsoleRun other(home.path());
        other.start(ConsoleRun::upgradeArguments(kPortB));
        ConsoleRun same(home.path());
        same.start(ConsoleRun::upgradeArguments(kPortA));
        QTRY_VERIFY_WITH_TIMEOUT(other.finished() && same.finished(), kRunTimeoutMs);
        QVERIFY2(!first.finished(), "the first run ended before the others: " + first.context());

        const QByteArray holder =
            "the port is in use by Flashwright (process " + QByteArray::number(first.pid()) + ")";
        QCOMPARE(other.process.exitStatus(), QProcess::NormalExit);
        QVERIFY2(other.process.exitCode() == 0, other.context().constData());
        QVERIFY2(other.out.contains("Recovering on port Alpha skipped: " + holder + kLineEnd),
                 other.context().constData());
        QVERIFY2(!other.out.contains("Recovering started"), other.context().constData());
        QVERIFY2(other.out.endsWith(kLineEnd + "Upload completed." + kLineEnd),
                 other.context().constData());

        QCOMPARE(same.process.exitStatus(), QProcess::NormalExit);
        QVERIFY2(same.process.exitCode() == 255, same.context().constData());
        QVERIFY2(same.out.contains("Failed to open 'Alpha' - The port is in use by Flashwright "
                                   "(process " + QByteArray::number(first.pid()) + ")." + kLineEnd),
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
};

FLASH_TEST_MAIN(TestPortInUse)
#include "tst_portinuse.moc"
