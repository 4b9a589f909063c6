// ctest-label: acceptance
// Two buses in one console run (stored ports, "-c -a"): a fast line and a
// slow one, each with an AVR module and two PIC modules. After each
// transfer the other modules of that bus are read afresh, and at the slow
// line that takes long (the PIC modules' silent registers), so the start of
// its next upgrade waits long. That wait must not hold up the fast bus: each
// bus finishes its upgrades within 1.1x of the time it takes alone, timed
// from its first "Upload started" line to its last "Upload completed" line
// as they arrive on the standard output. The runs alone go beside the run
// of both, each with its own simulators and home.

#include "flashtest.h"

#include "consolerun.h"
#include "oldermodules.h"
#include "simbus.h"
#include "simserver.h"

#include <QTemporaryDir>

#include <memory>
#include <vector>

namespace {

using flashtest::ConsoleRun;
using flashtest::kAvrType;
using flashtest::kPicType;
using flashtest::olderModule;

// Generous bound of one run.
constexpr int kRunTimeoutMs = 240000;
// A bus's time beside another may exceed its time alone by this share.
constexpr double kSideBySideAllowance = 1.1;
const QByteArray kLineEnd = "\r\n";

struct tBusSpec
{
    const char *name;
    int replyTimeoutMs;
};

const tBusSpec kFastBus{"FastBus", 40};
const tBusSpec kSlowBus{"SlowBus", 150};
// Each bus: an AVR module first, then two PIC modules, read again after
// every transfer.
const QList<quint8> kAddresses{1, 2, 3};
const QList<quint16> kTypes{kAvrType, kPicType, kPicType};

// One run of the program over some of the buses.
struct tBusesRun
{
    QList<tBusSpec> buses;
    std::vector<std::unique_ptr<SimServer>> sims;
    std::unique_ptr<QTemporaryDir> home;
    std::unique_ptr<ConsoleRun> run;
};

bool startRun(tBusesRun &entry)
{
    entry.home.reset(new QTemporaryDir);
    entry.run.reset(new ConsoleRun(entry.home->path()));
    for (const tBusSpec &bus : qAsConst(entry.buses)) {
        std::unique_ptr<SimServer> sim(new SimServer);
        for (int i = 0; i < kAddresses.size(); ++i)
            sim->bus()->addModule(olderModule(kAddresses.at(i), kTypes.at(i)));
        if (!sim->startTcp())
            return false;
        entry.run->storeTcpPort(QLatin1String(bus.name), sim->tcpPort(), bus.replyTimeoutMs,
                                kAddresses.first(), kAddresses.last());
        entry.sims.push_back(std::move(sim));
    }
    entry.run->start({QStringLiteral("-c"), QStringLiteral("-a")});
    return true;
}

// From the bus's first "Upload started" line to its last "Upload completed"
// line; -1 when either is missing.
qint64 busUpgradeMs(const ConsoleRun &run, const char *bus)
{
    const QByteArray port = QByteArray(" on port ") + bus + " - ";
    qint64 first = -1;
    qint64 last = -1;
    for (const ConsoleRun::tStampedLine &line : run.stampedLines) {
        if (!line.text.contains(port))
            continue;
        if (first < 0 && line.text.contains(port + "Upload started with"))
            first = line.atMs;
        if (line.text.contains(port + "Upload completed with"))
            last = line.atMs;
    }
    return first < 0 || last < 0 ? -1 : last - first;
}

} // namespace

class TestConsoleBuses : public QObject
{
    Q_OBJECT

private slots:
    void aSlowBusDoesNotHoldUpAFastOne()
    {
        std::vector<tBusesRun> runs(3);
        runs[0].buses = {kFastBus};
        runs[1].buses = {kSlowBus};
        runs[2].buses = {kFastBus, kSlowBus};
        for (tBusesRun &entry : runs)
            QVERIFY(startRun(entry));

        for (tBusesRun &entry : runs) {
            ConsoleRun &run = *entry.run;
            QVERIFY2(QTest::qWaitFor([&] { return run.finished(); }, kRunTimeoutMs),
                     run.context());
            QVERIFY2(run.endedWith(0), run.contextWithLog());
            QVERIFY2(run.out.endsWith(kLineEnd + "Upload completed." + kLineEnd), run.context());
            QVERIFY2(!run.out.contains("Failed to start upload"), run.context());
            const QByteArray summary =
                "Successfully uploaded firmware to "
                + QByteArray::number(kAddresses.size() * entry.buses.size()) + " modules.";
            QVERIFY2(run.out.contains(summary), run.context());
            for (const auto &sim : entry.sims) {
                for (quint8 address : kAddresses)
                    QVERIFY2(sim->bus()->completedTransfers(address) == 1, run.context());
            }
        }

        const ConsoleRun &both = *runs[2].run;
        for (int i = 0; i < 2; ++i) {
            const char *bus = runs[size_t(i)].buses.first().name;
            const qint64 alone = busUpgradeMs(*runs[size_t(i)].run, bus);
            const qint64 beside = busUpgradeMs(both, bus);
            const QByteArray times = QByteArray(bus) + ": alone " + QByteArray::number(alone)
                                     + " ms, beside the other bus " + QByteArray::number(beside)
                                     + " ms";
            qInfo("%s", times.constData());
            QVERIFY2(alone > 0 && beside > 0, times + "\n" + both.context());
            QVERIFY2(double(beside) <= kSideBySideAllowance * double(alone),
                     times + "\n" + both.context());
        }
    }
};

FLASH_TEST_MAIN(TestConsoleBuses)
#include "tst_consolebuses.moc"
