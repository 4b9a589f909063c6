// Scan of an empty bus: with the default range the controller probes
// address 128 and, since nothing answers there, sweeps 1..40; every address
// is read twice (the read and its one repetition) and each read waits the
// port's whole reply time-out.
//
// Floor: the sum of those reply time-outs, (1 + 40) x 2 x time-out. The
// controller also waits 1 ms after each failed read (before its repetition,
// and before the next address): those waits alone are 1.05 x the floor at a
// 20 ms time-out.
#include "benchsim.h"
#include "benchtable.h"

#include "kshandler.h"
#include "simbus.h"
#include "simserver.h"

#include <QEventLoop>
#include <QTimer>

namespace {

constexpr int kReplyTimeoutMs = 20;  // the bench port's reply time-out
constexpr int kProbeAddresses = 1;   // address 128
constexpr int kShortRangeAddresses = 40; // 1..40 when 128 stays silent
constexpr int kReadsPerAddress = 2;  // a failed read is repeated once
constexpr int kRetryWaitMs = 1;      // the controller's wait after each failed read
constexpr int kScanWaitMs = 20000;
constexpr int kMaxRuns = 3;
constexpr double kTarget = 1.1;

constexpr int kReads = (kProbeAddresses + kShortRangeAddresses) * kReadsPerAddress;

struct tScanRun
{
    double ms = -1;
    int frames = 0;
    QString error;
};

// From the scan's start to its end, both as the manager reports them.
tScanRun scanOnce()
{
    tScanRun run;
    SimServer sim;
    if (!sim.startTcp()) {
        run.error = sim.errorString();
        return run;
    }
    KSHandler handler; // default scan settings: the range follows the probe of 128
    const QString port = QStringLiteral("BenchScan");
    benchAddTcpPort(&handler, port, sim.tcpPort(), kReplyTimeoutMs);

    QEventLoop loop;
    QElapsedTimer timer;
    bool started = false;
    bool aborted = false;
    QTimer::singleShot(kScanWaitMs, &loop, &QEventLoop::quit);
    QObject::connect(&handler, &KSHandler::sigBusScanningStarted, &loop, [&]() {
        started = true;
        timer.start();
    });
    QObject::connect(&handler, &KSHandler::sigBusScanningCompleted, &loop, [&](bool wasAborted) {
        if (!started)
            return;
        run.ms = timer.nsecsElapsed() / 1e6;
        aborted = wasAborted;
        loop.quit();
    });
    handler.ControllerOpenAll({port}, true, false);
    loop.exec();
    handler.ControllerCloseAll(QStringList());
    run.frames = sim.bus()->framesReceived();
    if (run.ms < 0)
        run.error = QStringLiteral("scan did not end");
    else if (aborted)
        run.error = QStringLiteral("scan aborted");
    else if (run.frames != kReads)
        run.error = QStringLiteral("%1 reads sent, %2 expected").arg(run.frames).arg(kReads);
    if (!run.error.isEmpty())
        run.ms = -1;
    return run;
}

} // namespace

QList<tBenchFigure> benchScan(const tBenchOptions &options)
{
    BenchSettingsScope settings;
    KSHandler::registerMetaTypes();
    tBenchFigure figure;
    figure.name = QStringLiteral("scan of an empty bus, TCP");
    figure.floorName = QStringLiteral("sum of the reply time-outs");
    double best = -1;
    const int runs = qBound(1, options.runs, kMaxRuns);
    for (int i = 0; i < runs; ++i) {
        const tScanRun run = scanOnce();
        if (run.ms < 0) {
            figure.ok = false;
            figure.note = run.error;
            return {figure};
        }
        if (best < 0 || run.ms < best)
            best = run.ms;
    }
    figure.valueMs = best;
    figure.floorMs = kReads * kReplyTimeoutMs;
    figure.note = QStringLiteral("128 then 1..%1, %2 reads x %3 ms, + %2 x %4 ms waits = %5x, target <= %6x")
                      .arg(kShortRangeAddresses)
                      .arg(kReads)
                      .arg(kReplyTimeoutMs)
                      .arg(kRetryWaitMs)
                      .arg(double(kReplyTimeoutMs + kRetryWaitMs) / kReplyTimeoutMs, 0, 'f', 2)
                      .arg(kTarget, 0, 'f', 1);
    return {figure};
}
