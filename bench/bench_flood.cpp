// A peer that floods the program's TCP port with random bytes as fast as the
// program takes them, during a scan and during a transfer: runs of the built
// program ("Flashwright -c -a -p tcp,...") against a simulated module whose
// line turns into noise at its first telegram (scan) or after 20 records of
// its transfer.
//
// Figures, each for the scan and for the transfer:
// - bytes consumed per second while flooded (the random bytes the peer sent,
//   from the flood's first byte to the exit), against a bare reader of the
//   same flood (an unbuffered socket reading 64 KB chunks and dropping them)
//   in this process; higher is better here;
// - peak resident memory (VmHWM, sampled from /proc/<pid>/status while the
//   program runs), against the same run without the flood (the scan with no
//   module answering, the transfer to its end); the goal is under 1.5x;
// - the time to the exit code (100, 200), against the scan's reply time-outs
//   (every address read twice, each read waiting its whole time-out) and
//   against the same upgrade without the flood to its exit 0.
#include "benchprogram.h"
#include "benchtable.h"
#include "processmemory.h"

#include "simbus.h"
#include "simserver.h"
#include "simframecodec.h"

#include <QAbstractSocket>
#include <QEventLoop>
#include <QFile>
#include <QHostAddress>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

namespace {

constexpr int kRunWaitMs = 120000;
constexpr quint8 kAddress = 1;
// The scan's addresses (the module at the first) and the transfer's.
constexpr int kScanFirst = 1;
constexpr int kScanLast = 16;
constexpr int kTransferScanLast = 1;
// The reply time-out of the port that "-p" creates.
constexpr int kReplyTimeoutMs = 100;
constexpr int kReadsPerAddress = 2; // a failed read is repeated once
constexpr int kRecordsBeforeFlood = 20;
// How long the bare reader takes the flood, and its chunk.
constexpr int kReaderMs = 1000;
constexpr int kReaderChunkBytes = 65536;
// How often the run is looked at (VmHWM, the flood's start).
constexpr int kSampleMs = 1;
constexpr double kMiB = 1024.0 * 1024.0;

enum FloodModes { NoFlood, FloodScan, FloodTransfer };

struct tFloodRun
{
    bool ok = false;
    QString error;
    int exitCode = -1;
    double exitMs = 0;       // start to exit
    double floodMs = 0;      // flood's first byte to exit
    qint64 floodBytes = 0;
    long peakKb = 0;
    double mibPerSecond() const { return floodMs > 0 ? floodBytes / kMiB / (floodMs / 1000.0) : 0; }
};

// One run of the program; a scan without the flood has no module at all.
tFloodRun floodRun(FloodModes mode, bool transfer)
{
    tFloodRun run;
    SimServer sim;
    if (transfer || mode != NoFlood)
        sim.bus()->addModule(flashtest::olderModule(kAddress, flashtest::kAvrType));
    if (mode != NoFlood) {
        tSimFault flood;
        flood.kind = SimFaultFlood;
        if (mode == FloodTransfer) {
            flood.reg = SimWire::kRegUploadRecord;
            flood.skip = kRecordsBeforeFlood;
        }
        sim.bus()->addFault(kAddress, flood);
    }
    if (!sim.startTcp()) {
        run.error = sim.errorString();
        return run;
    }
    QTemporaryDir home;
    QProcess process;
    process.setProcessEnvironment(
        benchProgramEnvironment(home.path(), kScanFirst, transfer ? kTransferScanLast : kScanLast));
    process.setStandardOutputFile(QProcess::nullDevice());
    QElapsedTimer clock;
    double floodStartMs = -1;
    QEventLoop loop;
    QTimer sampler;
    QObject::connect(&sampler, &QTimer::timeout, &loop, [&]() {
        if (process.processId() > 0)
            run.peakKb = qMax(run.peakKb, flashtest::vmHwmKb(process.processId()));
        if (floodStartMs < 0 && sim.bus()->floodBytes() > 0)
            floodStartMs = clock.nsecsElapsed() / 1e6;
    });
    QObject::connect(&process, qOverload<int, QProcess::ExitStatus>(&QProcess::finished), &loop,
                     &QEventLoop::quit);
    QTimer::singleShot(kRunWaitMs, &loop, &QEventLoop::quit);
    clock.start();
    process.start(QStringLiteral(FLASHWRIGHT_EXECUTABLE),
                  {QStringLiteral("-c"), QStringLiteral("-a"), QStringLiteral("-p"),
                   QStringLiteral("tcp,127.0.0.1:%1").arg(sim.tcpPort())});
    sampler.start(kSampleMs);
    loop.exec();
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished();
        run.error = QStringLiteral("no exit within %1 ms").arg(kRunWaitMs);
        return run;
    }
    run.exitMs = clock.nsecsElapsed() / 1e6;
    run.exitCode = process.exitCode();
    run.floodBytes = sim.bus()->floodBytes();
    run.floodMs = floodStartMs >= 0 ? run.exitMs - floodStartMs : 0;
    run.ok = true;
    return run;
}

// MiB per second that a bare unbuffered socket takes of the same flood.
double bareReaderMibPerSecond()
{
    SimServer sim;
    sim.bus()->addModule(flashtest::olderModule(kAddress, flashtest::kAvrType));
    tSimFault flood;
    flood.kind = SimFaultFlood;
    sim.bus()->addFault(kAddress, flood);
    if (!sim.startTcp())
        return 0;
    QAbstractSocket socket(QAbstractSocket::TcpSocket, nullptr);
    socket.connectToHost(QHostAddress::LocalHost, sim.tcpPort());
    if (!socket.waitForConnected(kRunWaitMs))
        return 0;
    QByteArray chunk(kReaderChunkBytes, Qt::Uninitialized);
    qint64 taken = 0;
    QObject::connect(&socket, &QIODevice::readyRead, &socket, [&]() {
        taken += qMax(qint64(0), socket.read(chunk.data(), chunk.size()));
    });
    socket.write(SimFrameCodec::buildTelegram(kAddress, 250, SimWire::kTypeRead,
                                              SimWire::kRegModuleType));
    QEventLoop loop;
    QElapsedTimer clock;
    qint64 takenAtStart = -1;
    QTimer start;
    QObject::connect(&start, &QTimer::timeout, &loop, [&]() {
        if (taken > 0 && takenAtStart < 0) {
            takenAtStart = taken;
            clock.start();
            QTimer::singleShot(kReaderMs, &loop, &QEventLoop::quit);
        }
    });
    start.start(kSampleMs);
    QTimer::singleShot(kRunWaitMs, &loop, &QEventLoop::quit);
    loop.exec();
    return clock.isValid() ? (taken - takenAtStart) / kMiB / (clock.nsecsElapsed() / 1e9) : 0;
}

} // namespace

QList<tBenchFigure> benchFlood(const tBenchOptions &options)
{
    struct tPhase
    {
        const char *name;
        bool transfer;
        int exitCode;
    };
    const tPhase phases[] = {{"scan", false, 100}, {"transfer", true, 200}};
    double readerMibs = 0;
    for (int i = 0; i < options.runs; ++i)
        readerMibs = qMax(readerMibs, bareReaderMibPerSecond());

    QList<tBenchFigure> figures;
    for (const tPhase &phase : phases) {
        const QString prefix = QStringLiteral("flood during %1: ").arg(QLatin1String(phase.name));
        tFloodRun best;   // the flooded run: fastest exit, highest rate, lowest peak
        tFloodRun plain;  // the same run without the flood: lowest peak, fastest exit
        double bestRate = 0;
        for (int i = 0; i < options.runs; ++i) {
            const tFloodRun flooded = floodRun(phase.transfer ? FloodTransfer : FloodScan,
                                               phase.transfer);
            if (!flooded.ok || flooded.exitCode != phase.exitCode) {
                figures << failedFigure(prefix + QStringLiteral("run"),
                                        flooded.ok ? QStringLiteral("exit %1").arg(flooded.exitCode)
                                                   : flooded.error);
                return figures;
            }
            const tFloodRun unflooded = floodRun(NoFlood, phase.transfer);
            const int plainExit = phase.transfer ? 0 : 100;
            if (!unflooded.ok || unflooded.exitCode != plainExit) {
                figures << failedFigure(prefix + QStringLiteral("run without the flood"),
                                        unflooded.ok ? QStringLiteral("exit %1").arg(unflooded.exitCode)
                                                     : unflooded.error);
                return figures;
            }
            bestRate = qMax(bestRate, flooded.mibPerSecond());
            if (i == 0 || flooded.exitMs < best.exitMs)
                best.exitMs = flooded.exitMs;
            if (i == 0 || flooded.peakKb < best.peakKb)
                best.peakKb = flooded.peakKb;
            if (i == 0 || unflooded.exitMs < plain.exitMs)
                plain.exitMs = unflooded.exitMs;
            if (i == 0 || unflooded.peakKb < plain.peakKb)
                plain.peakKb = unflooded.peakKb;
            best.floodBytes = qMax(best.floodBytes, flooded.floodBytes);
        }

        tBenchFigure rate;
        rate.name = prefix + QStringLiteral("bytes consumed");
        rate.valueMs = bestRate;
        rate.floorMs = readerMibs;
        rate.floorName = QStringLiteral("a bare socket reading the same flood");
        rate.note = QStringLiteral("MiB/s from the flood's first byte to the exit; up to %1 MiB "
                                   "sent per run; higher is better")
                        .arg(best.floodBytes / kMiB, 0, 'f', 0);
        rate.unit = QStringLiteral("MiB/s");
        rate.decimals = 0;
        figures << rate;

        tBenchFigure memory;
        memory.name = prefix + QStringLiteral("peak memory");
        memory.valueMs = best.peakKb / 1024.0;
        memory.floorMs = plain.peakKb / 1024.0;
        memory.floorName = QStringLiteral("the same run without the flood");
        memory.note = QStringLiteral("VmHWM; goal under 1.5x");
        memory.unit = QStringLiteral("MB");
        figures << memory;

        tBenchFigure exit;
        exit.name = prefix + QStringLiteral("time to exit %1").arg(phase.exitCode);
        exit.valueMs = best.exitMs;
        if (phase.transfer) {
            exit.floorMs = plain.exitMs;
            exit.floorName = QStringLiteral("the same upgrade without the flood, to exit 0");
            exit.note = QStringLiteral("flood after %1 records").arg(kRecordsBeforeFlood);
        } else {
            exit.floorMs = double(kScanLast * kReadsPerAddress * kReplyTimeoutMs);
            exit.floorName = QStringLiteral("the scan's reply time-outs");
            exit.note = QStringLiteral("%1 addresses x %2 reads x %3 ms; start-up included")
                            .arg(kScanLast)
                            .arg(kReadsPerAddress)
                            .arg(kReplyTimeoutMs);
        }
        figures << exit;
    }
    return figures;
}
