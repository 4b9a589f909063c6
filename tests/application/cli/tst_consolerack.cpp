// ctest-label: acceptance
// A full rack and a slow line, in the console: the ready check and the start
// of each upgrade wait while the bus is still reading its modules, however
// long their discovery takes. PIC modules answer the registers they lack
// with silence, so each of them costs the program its whole retry budget at
// the port's reply time-out: four PICs beside two AVR modules at 100 ms
// take longer to read than the ready check's own 10 s, and a PIC behind two
// AVR upgrades at 250 ms is read again for longer than the start wait's
// 5 s after each of them. Every module is upgraded, each record written
// once, nothing put on the failed-device list.

#include "flashtest.h"

#include "builtinrecords.h"
#include "consolerun.h"
#include "oldermodules.h"
#include "simbus.h"
#include "simserver.h"
#include "simtypes.h"

#include <QTemporaryDir>

#include <memory>
#include <vector>

namespace {

using flashtest::ConsoleRun;
using flashtest::kAvrType;
using flashtest::kPicType;
using flashtest::kSpeedCapableType;
using flashtest::olderModule;

// Generous bound of one run: a rack's discovery is read again after each of
// its six transfers.
constexpr int kRunTimeoutMs = 270000;
const QString kPortName = QStringLiteral("Rack");
const QByteArray kLineEnd = "\r\n";

struct tRackModule
{
    quint8 address;
    quint16 type;
};

struct tRackCase
{
    const char *name;
    int replyTimeoutMs;
    QList<tRackModule> modules;
};

struct tRackRun
{
    tRackCase spec;
    std::unique_ptr<SimServer> sim;
    std::unique_ptr<QTemporaryDir> home;
    std::unique_ptr<ConsoleRun> run;
};

} // namespace

class TestConsoleRack : public QObject
{
    Q_OBJECT

private slots:
    void everyModuleIsUpgradedWhileTheBusIsStillReadingThem()
    {
        const QList<tRackCase> cases{
            {"four-pics-two-avr-100ms",
             100,
             {{1, kPicType}, {2, kPicType}, {3, kAvrType}, {4, kPicType}, {5, kPicType},
              {6, kAvrType}}},
            {"pic-behind-two-avr-250ms",
             250,
             {{2, kAvrType}, {4, kSpeedCapableType}, {5, kPicType}}},
        };

        // All cases at once: the test lasts as long as its slowest case.
        std::vector<tRackRun> runs;
        for (const tRackCase &spec : cases) {
            tRackRun entry;
            entry.spec = spec;
            entry.sim.reset(new SimServer);
            quint8 first = 255;
            quint8 last = 0;
            for (const tRackModule &module : spec.modules) {
                entry.sim->bus()->addModule(olderModule(module.address, module.type));
                first = std::min(first, module.address);
                last = std::max(last, module.address);
            }
            QVERIFY2(entry.sim->startTcp(), spec.name);
            entry.home.reset(new QTemporaryDir);
            entry.run.reset(new ConsoleRun(entry.home->path()));
            entry.run->storeTcpPort(kPortName, entry.sim->tcpPort(), spec.replyTimeoutMs, first,
                                    last);
            entry.run->start(ConsoleRun::upgradeArguments(kPortName));
            runs.push_back(std::move(entry));
        }

        for (tRackRun &entry : runs) {
            ConsoleRun &run = *entry.run;
            const QByteArray name = entry.spec.name;
            QVERIFY2(QTest::qWaitFor([&] { return run.finished(); }, kRunTimeoutMs),
                     name + ": still running\n" + run.context());
            QVERIFY2(run.endedWith(0), name + "\n" + run.contextWithLog());
            QVERIFY2(run.out.endsWith(kLineEnd + "Upload completed." + kLineEnd),
                     name + "\n" + run.context());
            QVERIFY2(!run.out.contains("not ready"), name + "\n" + run.context());
            QVERIFY2(!run.out.contains("Failed to start upload"), name + "\n" + run.context());
            QVERIFY2(run.failedEntries().isEmpty(),
                     name + ": " + run.failedEntries().join(QLatin1Char(' ')).toUtf8());
            const QByteArray summary = "Successfully uploaded firmware to "
                                       + QByteArray::number(entry.spec.modules.size())
                                       + " modules." + kLineEnd;
            QVERIFY2(run.out.contains(summary), name + "\n" + run.context());

            SimBus *bus = entry.sim->bus();
            for (const tRackModule &module : entry.spec.modules) {
                const QByteArray where = name + ", address " + QByteArray::number(module.address);
                const QStringList records = flashtest::builtinApplicationRecords(
                    module.type, flashtest::packageApplicationVersion(module.type));
                QVERIFY2(!records.isEmpty(), where);
                QVERIFY2(bus->completedTransfers(module.address) == 1, where);
                QVERIFY2(bus->recordLines(module.address) == records, where);
                QVERIFY2(bus->recordWrites(module.address) == records.size(), where);
            }
        }
    }
};

FLASH_TEST_MAIN(TestConsoleRack)
#include "tst_consolerack.moc"
