// Console wait: "Flashwright -c -a -p tcp,..." against a simulated AVR
// module that answers the scan and then falls silent, so that the run waits
// for a module that never gets ready and ends with 108. Figures: the
// program's CPU share over the run (its user and system time, from
// getrusage of the reaped child, over its wall time; target under 5 % of one
// core) and the run's wall time.
//
// Floors: for the CPU share, the CPU time of the same program's version run
// (start, package parse, exit) over the waiting run's wall time, what the
// run would cost if its waits cost nothing; for the wall time, the ready
// check's own 10 s without progress.
#include "benchprogram.h"
#include "benchtable.h"

#include "simbus.h"
#include "simserver.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

#include <sys/resource.h>
#include <sys/time.h>

#include <algorithm>

namespace {

constexpr int kRunWaitMs = 180000;
constexpr int kScanFirst = 1;
constexpr int kScanLast = 4;
constexpr quint8 kAddress = 2;
// The ready check's own time without progress.
constexpr int kReadyQuietMs = 10000;
// Each run lasts some 20 s: at most this many, whatever --runs says.
constexpr int kMaxRuns = 2;
// The run's end when its module never gets ready.
constexpr int kNotReadyExitCode = 108;

double secondsOf(const timeval &time)
{
    return double(time.tv_sec) + double(time.tv_usec) / 1e6;
}

// CPU time of every child reaped so far, in milliseconds.
double childrenCpuMs()
{
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    return (secondsOf(usage.ru_utime) + secondsOf(usage.ru_stime)) * 1000.0;
}

struct tRunCost
{
    double wallMs = -1;
    double cpuMs = -1;
    int exitCode = -1;
    bool ok = false;
};

// One program run in a home of its own; the CPU time is the difference of
// the reaped children's time around it (the bench runs one child at a time).
tRunCost programRun(const QStringList &arguments)
{
    tRunCost cost;
    QTemporaryDir home;
    QProcess process;
    process.setProcessEnvironment(benchProgramEnvironment(home.path(), kScanFirst, kScanLast));
    const double cpuBefore = childrenCpuMs();
    QElapsedTimer clock;
    clock.start();
    process.start(QStringLiteral(FLASHWRIGHT_EXECUTABLE), arguments);
    if (!process.waitForFinished(kRunWaitMs))
        return cost;
    cost.wallMs = clock.nsecsElapsed() / 1e6;
    cost.cpuMs = childrenCpuMs() - cpuBefore;
    cost.exitCode = process.exitCode();
    cost.ok = process.exitStatus() == QProcess::NormalExit;
    return cost;
}

} // namespace

QList<tBenchFigure> benchWait(const tBenchOptions &options)
{
    const QString name = QStringLiteral("console wait: CPU share");
    tRunCost best;
    double bestShare = -1;
    for (int i = 0; i < std::min(options.runs, kMaxRuns); ++i) {
        SimServer sim;
        sim.bus()->addModule(flashtest::olderModule(kAddress, flashtest::kAvrType));
        tSimFault fault;
        fault.kind = SimFaultSilent;
        fault.skip = 1; // the scan's read of the module type is answered
        fault.count = -1;
        sim.bus()->addFault(kAddress, fault);
        if (!sim.startTcp())
            return {failedFigure(name, sim.errorString())};
        const tRunCost run =
            programRun({QStringLiteral("-c"), QStringLiteral("-a"), QStringLiteral("-p"),
                        QStringLiteral("tcp,127.0.0.1:%1").arg(sim.tcpPort())});
        if (!run.ok || run.exitCode != kNotReadyExitCode)
            return {failedFigure(name, QStringLiteral("exit %1").arg(run.exitCode))};
        const double share = 100.0 * run.cpuMs / run.wallMs;
        if (bestShare < 0 || share < bestShare) {
            bestShare = share;
            best = run;
        }
    }
    double versionCpuMs = -1;
    for (int i = 0; i < options.runs; ++i) {
        const tRunCost version = programRun({QStringLiteral("-c"), QStringLiteral("-v")});
        if (version.ok && (versionCpuMs < 0 || version.cpuMs < versionCpuMs))
            versionCpuMs = version.cpuMs;
    }

    QList<tBenchFigure> figures;
    tBenchFigure share;
    share.name = name;
    share.valueMs = bestShare;
    share.floorMs = 100.0 * std::max(0.0, versionCpuMs) / best.wallMs;
    share.floorName = QStringLiteral("the version run's CPU time over the same wall time");
    share.note = QStringLiteral("%1 ms CPU in %2 ms; a module that answers the scan, then "
                                "nothing; exit 108; target under 5 %")
                     .arg(best.cpuMs, 0, 'f', 0)
                     .arg(best.wallMs, 0, 'f', 0);
    share.unit = QStringLiteral("%");
    share.decimals = 2;
    figures.append(share);
    figures.append({QStringLiteral("console wait: wall time"), best.wallMs, double(kReadyQuietMs),
                    QStringLiteral("the ready check's own time without progress"),
                    QStringLiteral("start-up, scan of addresses %1-%2 and the ready check")
                        .arg(kScanFirst)
                        .arg(kScanLast),
                    true});
    return figures;
}
