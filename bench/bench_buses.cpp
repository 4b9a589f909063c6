// Several buses: open and scan of 1, 2 and 4 simulated TCP buses at once
// through the manager (ControllerOpenAll until sigBusScanningCompleted),
// each bus with a few modules in a short scan range. Each port runs in its
// own thread, so 4 buses should take little longer than one.
//
// Floor: the same on one bus, in the same run.
#include "benchsim.h"
#include "benchtable.h"

#include "kshandler.h"
#include "simbus.h"
#include "simserver.h"

#include <QEventLoop>
#include <QTimer>

#include <memory>
#include <vector>

namespace {

constexpr int kReplyTimeoutMs = 20; // the bench ports' reply time-out
constexpr quint8 kFirstAddress = 1;
constexpr quint8 kLastAddress = 8;  // the scan range 1..8
constexpr int kModulesPerBus = 3;   // at 1, 2 and 3: five silent addresses
constexpr int kScanWaitMs = 20000;
constexpr int kMaxRuns = 3;
constexpr double kTarget = 1.3;

// From ControllerOpenAll until the manager reports every bus scanned, in ms,
// or negative (error says why).
double openAndScanOnce(int buses, QString *error)
{
    std::vector<std::unique_ptr<SimServer>> servers;
    KSHandler handler;
    benchLimitScan(handler, kFirstAddress, kLastAddress);
    QStringList ports;
    for (int i = 0; i < buses; ++i) {
        auto server = std::make_unique<SimServer>();
        for (int m = 0; m < kModulesPerBus; ++m) {
            tSimModuleConfig module;
            module.address = quint8(kFirstAddress + m);
            module.moduleType = 0x0041;
            module.appVersion = QStringLiteral("2.07");
            server->bus()->addModule(module);
        }
        if (!server->startTcp()) {
            *error = server->errorString();
            return -1;
        }
        const QString name = QStringLiteral("BenchBus%1").arg(i);
        benchAddTcpPort(&handler, name, server->tcpPort(), kReplyTimeoutMs);
        ports << name;
        servers.push_back(std::move(server));
    }

    QEventLoop loop;
    QElapsedTimer timer;
    double ms = -1;
    int ended = 0;
    int found = 0;
    QTimer::singleShot(kScanWaitMs, &loop, &QEventLoop::quit);
    QObject::connect(&handler, &KSHandler::sigControllerBusScanDeviceFound, &loop,
                     [&](QString, uchar, ushort) { ++found; });
    QObject::connect(&handler, &KSHandler::sigControllerBusScanEnded, &loop,
                     [&](QString, bool) { ++ended; });
    // Completion counts once every bus has ended its scan (a bus still
    // opening is not waited for by the manager).
    QObject::connect(&handler, &KSHandler::sigBusScanningCompleted, &loop, [&](bool) {
        if (ended < buses)
            return;
        ms = timer.nsecsElapsed() / 1e6;
        loop.quit();
    });
    timer.start();
    handler.ControllerOpenAll(ports, true, false);
    loop.exec();
    handler.ControllerCloseAll(QStringList());
    if (ms < 0)
        *error = QStringLiteral("scans did not end");
    else if (found != buses * kModulesPerBus)
        *error = QStringLiteral("%1 modules found, %2 expected").arg(found).arg(buses * kModulesPerBus);
    else
        return ms;
    return -1;
}

} // namespace

QList<tBenchFigure> benchBuses(const tBenchOptions &options)
{
    BenchSettingsScope settings;
    KSHandler::registerMetaTypes();
    const int runs = qBound(1, options.runs, kMaxRuns);
    auto best = [&](int buses, QString *error) {
        double bestMs = -1;
        for (int i = 0; i < runs; ++i) {
            const double ms = openAndScanOnce(buses, error);
            if (ms < 0)
                return -1.0;
            if (bestMs < 0 || ms < bestMs)
                bestMs = ms;
        }
        return bestMs;
    };

    QList<tBenchFigure> figures;
    QString error;
    const double oneBus = best(1, &error);
    for (int buses : {1, 2, 4}) {
        tBenchFigure figure;
        figure.name = QStringLiteral("open and scan, %1 bus%2").arg(buses).arg(buses > 1 ? "es" : "");
        figure.floorName = QStringLiteral("open and scan of 1 bus");
        figure.note = QStringLiteral("%1 modules per bus, range %2..%3, %4 ms time-out, target 4 buses <= %5x")
                          .arg(kModulesPerBus)
                          .arg(kFirstAddress)
                          .arg(kLastAddress)
                          .arg(kReplyTimeoutMs)
                          .arg(kTarget, 0, 'f', 1);
        const double ms = buses == 1 ? oneBus : (oneBus < 0 ? -1 : best(buses, &error));
        if (ms < 0) {
            figure.ok = false;
            figure.note = error;
        } else {
            figure.valueMs = ms;
            figure.floorMs = oneBus;
        }
        figures << figure;
    }
    return figures;
}
