// ctest-label: acceptance
// Eleven PIC modules on one bus at the largest reply time-out the port
// settings allow (255 ms), in the console. Found by one scan, they are read
// side by side, one request at a time, and each answers the eight
// registers it lacks with silence: while they all wait on such a register,
// nothing moves on for four rounds of eleven silent reads (some 11.5 s,
// longer than the ready check's own 10 s), and the whole discovery takes
// some 110 s. The ready check sees it through, as it waits as long as one
// silent register of every module of the bus can take: the modules, already
// at the package's versions, are found ready and the run ends with
// "Upload skipped." instead of 108.

#include "flashtest.h"

#include "consolerun.h"
#include "oldermodules.h"
#include "simbus.h"
#include "simserver.h"

#include <QTemporaryDir>

namespace {

using flashtest::ConsoleRun;

constexpr int kModules = 11;
constexpr int kReplyTimeoutMs = 255;
// Generous bound of the run: the discovery takes some 110 s.
constexpr int kRunTimeoutMs = 240000;
const QString kPortName = QStringLiteral("SlowRack");
const QByteArray kLineEnd = "\r\n";

} // namespace

class TestConsoleSlowRack : public QObject
{
    Q_OBJECT

private slots:
    void slowFullBusPassesTheReadyCheck()
    {
        SimServer sim;
        for (quint8 address = 1; address <= kModules; ++address) {
            tSimModuleConfig module = flashtest::olderModule(address, flashtest::kPicType);
            // Already at a version the package does not top: nothing to
            // upgrade once the modules are ready.
            module.appVersion = module.appVersionAfterUpload;
            sim.bus()->addModule(module);
        }
        QVERIFY(sim.startTcp());
        QTemporaryDir home;
        ConsoleRun run(home.path());
        run.storeTcpPort(kPortName, sim.tcpPort(), kReplyTimeoutMs, 1, kModules);
        run.start(ConsoleRun::upgradeArguments(kPortName));

        QVERIFY2(QTest::qWaitFor([&] { return run.finished(); }, kRunTimeoutMs), run.context());
        QVERIFY2(run.endedWith(1), run.contextWithLog());
        QVERIFY2(!run.out.contains("not ready"), run.context());
        QVERIFY2(run.out.endsWith(kLineEnd + "Upload skipped." + kLineEnd), run.context());
        QVERIFY2(run.out.contains("Skipped upload to " + QByteArray::number(kModules)
                                  + " modules." + kLineEnd),
                 run.context());
    }
};

FLASH_TEST_MAIN(TestConsoleSlowRack)
#include "tst_consoleslowrack.moc"
