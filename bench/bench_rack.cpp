// Discovery of a full rack: eight PIC modules and eight AVR modules on one
// TCP bus at the network ports' default reply time-out (100 ms), from the
// end of the scan to the moment the last module is ready (mode 3).
//
// A PIC module answers the registers it lacks with silence (here the user
// area and the seven log registers), and the bus carries one request at a
// time, so each of those registers costs the whole retry budget, the first
// read and four repetitions, at the port's reply time-out, one module after
// the other. Floor: that sum, 8 modules x 8 registers x 5 reads x 100 ms;
// everything the AVR modules and the answered registers cost comes on top.
// The figure also checks that the silent registers were read exactly that
// often, so that the floor is the work that was done.
#include "benchsim.h"
#include "benchtable.h"

#include "kscontroller.h"
#include "ksdevice.h"
#include "kshandler.h"
#include "ksregister.h"
#include "simbus.h"
#include "simserver.h"

#include <QEventLoop>
#include <QTimer>

namespace {

constexpr int kReplyTimeoutMs = 100;
constexpr int kPicModules = 8;
constexpr int kAvrModules = 8;
constexpr quint16 kPicType = 0x0021;
constexpr quint16 kAvrType = 0x0030;
// Registers a PIC module lacks and the discovery reads: the user area and
// the log parameters, heads, tails and intervals.
const quint8 kSilentRegisters[] = {0x8D, 0x8E, 0x84, 0x85, 0x86, 0x88, 0x89, 0x8A};
constexpr int kSilentRegisterCount = int(sizeof(kSilentRegisters));
constexpr int kReadsPerRegister = KSRegister::kDefaultTimeoutRetries + 1;
constexpr int kScanWaitMs = 60000;
constexpr int kReadyWaitMs = 300000;
constexpr int kMaxRuns = 2;
constexpr double kTarget = 1.1;

struct tRackRun
{
    double ms = -1;
    double scanMs = -1;
    QString error;
};

tRackRun discoverOnce()
{
    tRackRun run;
    SimServer sim;
    for (int i = 0; i < kPicModules + kAvrModules; ++i) {
        tSimModuleConfig module;
        module.address = quint8(i + 1);
        module.moduleType = i < kPicModules ? kPicType : kAvrType;
        module.appVersion = i < kPicModules ? QStringLiteral("2.00") : QStringLiteral("3.10");
        module.bootVersion = i < kPicModules ? QStringLiteral("1.02") : QStringLiteral("1.05-12");
        sim.bus()->addModule(module);
    }
    if (!sim.startTcp()) {
        run.error = sim.errorString();
        return run;
    }
    KSHandler handler;
    benchLimitScan(handler, 1, quint8(kPicModules + kAvrModules));
    const QString port = QStringLiteral("BenchRack");
    benchAddTcpPort(&handler, port, sim.tcpPort(), kReplyTimeoutMs);

    QElapsedTimer scan;
    QElapsedTimer sinceScanEnd;
    QObject::connect(&handler, &KSHandler::sigBusScanningStarted, &handler, [&]() { scan.start(); });
    QObject::connect(&handler, &KSHandler::sigBusScanningCompleted, &handler, [&](bool aborted) {
        if (aborted || !scan.isValid())
            return;
        run.scanMs = scan.nsecsElapsed() / 1e6;
        sinceScanEnd.start();
    });
    handler.ControllerOpenAll({port}, true, false);
    if (!benchWaitFor([&]() { return sinceScanEnd.isValid(); }, kScanWaitMs)) {
        run.error = QStringLiteral("scan did not end");
        handler.ControllerCloseAll(QStringList());
        return run;
    }
    const auto allReady = [&]() {
        KSController *controller = handler.controllerGet(port);
        return controller
               && controller->deviceGetAllIds(DevModeNormal).size() == kPicModules + kAvrModules;
    };
    if (benchWaitFor(allReady, kReadyWaitMs))
        run.ms = sinceScanEnd.nsecsElapsed() / 1e6;
    else
        run.error = QStringLiteral("not every module became ready");
    handler.ControllerCloseAll(QStringList());

    if (run.error.isEmpty()) {
        for (int i = 0; i < kPicModules; ++i) {
            for (quint8 reg : kSilentRegisters) {
                const int reads = sim.bus()->telegramCount(quint8(i + 1), reg);
                if (reads != kReadsPerRegister) {
                    run.error = QStringLiteral("PIC at %1: register 0x%2 read %3 times, %4 expected")
                                    .arg(i + 1)
                                    .arg(reg, 2, 16, QLatin1Char('0'))
                                    .arg(reads)
                                    .arg(kReadsPerRegister);
                    break;
                }
            }
        }
    }
    if (!run.error.isEmpty())
        run.ms = -1;
    return run;
}

} // namespace

QList<tBenchFigure> benchRack(const tBenchOptions &options)
{
    BenchSettingsScope settings;
    KSHandler::registerMetaTypes();
    const QString name = QStringLiteral("rack discovery, 8 PIC + 8 AVR");
    tBenchFigure figure;
    figure.name = name;
    figure.floorName = QStringLiteral("silent registers' reads x time-out");
    tRackRun best;
    const int runs = qBound(1, options.runs, kMaxRuns);
    for (int i = 0; i < runs; ++i) {
        const tRackRun run = discoverOnce();
        if (run.ms < 0)
            return {failedFigure(name, run.error)};
        if (best.ms < 0 || run.ms < best.ms)
            best = run;
    }
    const int silentReads = kPicModules * kSilentRegisterCount * kReadsPerRegister;
    figure.valueMs = best.ms;
    figure.floorMs = double(silentReads) * kReplyTimeoutMs;
    figure.decimals = 0;
    figure.note = QStringLiteral("scan end to the last module ready (scan %1 ms); %2 PIC x %3 "
                                 "registers x %4 reads = %5 reads x %6 ms; target <= %7x")
                      .arg(best.scanMs, 0, 'f', 0)
                      .arg(kPicModules)
                      .arg(kSilentRegisterCount)
                      .arg(kReadsPerRegister)
                      .arg(silentReads)
                      .arg(kReplyTimeoutMs)
                      .arg(kTarget, 0, 'f', 1);
    return {figure};
}
