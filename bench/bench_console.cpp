// Console run: the wall time of "Flashwright -c -a -p tcp,..." upgrading one
// simulated AVR module's application over TCP, split at the program's own
// output lines into start-up (to the first "Opening"), scan (to "Busscanning
// completed."), transfer (to the module's "Upload completed with") and
// shutdown (to the end of the process).
//
// Floors: start-up against the same program printing its version (start,
// package parse, exit, no event loop); scan against the reply time-outs of
// the addresses without a module, each read twice (a failed read is repeated
// once); shutdown against nothing (0 ms). The transfer's own floor is the
// transfer figure.
#include "benchprogram.h"
#include "benchtable.h"

#include "simbus.h"
#include "simserver.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

namespace {

constexpr int kRunWaitMs = 120000;
constexpr int kScanFirst = 1;
constexpr int kScanLast = 4;
constexpr quint8 kAddress = 2;
// The reply time-out of the port that "-p" creates.
constexpr int kReplyTimeoutMs = 100;
// A silent address is read twice: the read and its one repetition.
constexpr int kReadsPerEmptyAddress = 2;

struct tConsoleTimes
{
    double startupMs = -1, scanMs = -1, transferMs = -1, shutdownMs = -1;
    bool ok = false;
    QString error;
};

tConsoleTimes consoleRun()
{
    tConsoleTimes times;
    SimServer sim;
    sim.bus()->addModule(flashtest::olderModule(kAddress, flashtest::kAvrType));
    if (!sim.startTcp()) {
        times.error = sim.errorString();
        return times;
    }
    QTemporaryDir home;
    QProcess process;
    process.setProcessEnvironment(benchProgramEnvironment(home.path(), kScanFirst, kScanLast));
    QByteArray out;
    QElapsedTimer clock;
    const auto mark = [&](const QByteArray &text, double *at) {
        if (*at < 0 && out.contains(text))
            *at = clock.nsecsElapsed() / 1e6;
    };
    double opening = -1, scanned = -1, transferred = -1;
    QObject::connect(&process, &QProcess::readyReadStandardOutput, [&]() {
        out += process.readAllStandardOutput();
        mark("Opening: ", &opening);
        mark("Busscanning completed.", &scanned);
        mark("Upload completed with", &transferred);
    });
    clock.start();
    process.start(QStringLiteral(FLASHWRIGHT_EXECUTABLE),
                  {QStringLiteral("-c"), QStringLiteral("-a"), QStringLiteral("-p"),
                   QStringLiteral("tcp,127.0.0.1:%1").arg(sim.tcpPort())});
    if (!process.waitForFinished(kRunWaitMs) || process.exitCode() != 0 || transferred < 0) {
        times.error = QStringLiteral("exit %1").arg(process.exitCode());
        return times;
    }
    const double end = clock.nsecsElapsed() / 1e6;
    times.startupMs = opening;
    times.scanMs = scanned - opening;
    times.transferMs = transferred - scanned;
    times.shutdownMs = end - transferred;
    times.ok = true;
    return times;
}

double versionRunMs()
{
    QTemporaryDir home;
    QProcess process;
    process.setProcessEnvironment(benchProgramEnvironment(home.path(), kScanFirst, kScanLast));
    QElapsedTimer clock;
    clock.start();
    process.start(QStringLiteral(FLASHWRIGHT_EXECUTABLE), {QStringLiteral("-c"), QStringLiteral("-v")});
    process.waitForFinished(kRunWaitMs);
    return clock.nsecsElapsed() / 1e6;
}

} // namespace

QList<tBenchFigure> benchConsole(const tBenchOptions &options)
{
    tConsoleTimes best;
    for (int i = 0; i < options.runs; ++i) {
        const tConsoleTimes run = consoleRun();
        if (!run.ok) {
            return {failedFigure(QStringLiteral("console run (one AVR module, TCP)"), run.error)};
        }
        const auto keep = [](double &bestMs, double ms) {
            if (bestMs < 0 || ms < bestMs)
                bestMs = ms;
        };
        keep(best.startupMs, run.startupMs);
        keep(best.scanMs, run.scanMs);
        keep(best.transferMs, run.transferMs);
        keep(best.shutdownMs, run.shutdownMs);
    }
    const double versionMs = bestOfMs(options.runs, [] { versionRunMs(); });
    const int emptyAddresses = kScanLast - kScanFirst;
    const int emptyReads = emptyAddresses * kReadsPerEmptyAddress;

    QList<tBenchFigure> figures;
    figures.append({QStringLiteral("console run: start-up"), best.startupMs, versionMs,
                    QStringLiteral("the program's version run"),
                    QStringLiteral("to the first \"Opening\" line, 100 ms start delay included"), true});
    figures.append({QStringLiteral("console run: scan"), best.scanMs,
                    double(emptyReads * kReplyTimeoutMs),
                    QStringLiteral("reply time-outs of the empty addresses, each read twice"),
                    QStringLiteral("addresses %1-%2, one module; %3 empty addresses x %4 reads "
                                   "(a failed read is repeated once) x %5 ms")
                        .arg(kScanFirst)
                        .arg(kScanLast)
                        .arg(emptyAddresses)
                        .arg(kReadsPerEmptyAddress)
                        .arg(kReplyTimeoutMs),
                    true});
    figures.append({QStringLiteral("console run: transfer"), best.transferMs, 0,
                    QStringLiteral("see the transfer figure"),
                    QStringLiteral("the built-in 0x30 application image"), true});
    figures.append({QStringLiteral("console run: shutdown"), best.shutdownMs, 0,
                    QStringLiteral("none"),
                    QStringLiteral("summary lines, ports closed, threads ended"), true});
    return figures;
}
