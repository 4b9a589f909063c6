// Soak: many cycles, in one process, of open, scan, upload all and close on
// two simulated TCP buses with two modules each, through one bus manager and
// one upload handler, as a long-running program uses them. After every close
// it records the resident memory and the number of threads: memory must
// settle (growth from cycle 10 to the last under 1 MB) and every close must
// leave as many threads as ran before the first open.
//
// Between cycles the simulated modules are put back to their old version,
// so that every cycle transfers an image to each of them.
#include "benchsim.h"
#include "benchtable.h"

#include "firmwarehandler.h"
#include "simbus.h"
#include "simserver.h"
#include "uploadhandler.h"

#include <QFile>
#include <QTextStream>

#include <memory>
#include <vector>

namespace {

constexpr int kBuses = 2;
constexpr int kModulesPerBus = 2;
constexpr quint8 kFirstAddress = 1; // modules at 1 and 2, the scan range 1..3
constexpr quint8 kLastAddress = 3;
constexpr int kReplyTimeoutMs = 30;
constexpr int kRebootDelayMs = 20;
constexpr int kReadyWaitMs = 20000;
constexpr int kImageRecords = 64;
constexpr int kThreadExitGraceMs = 100;  // a finished thread's last moment
constexpr int kSettledCycle = 10;          // memory is compared from here on
constexpr qint64 kMaxGrowthKb = 1024;      // target: under 1 MB
constexpr quint16 kModuleType = 0x0041;
const QString kOldVersion = QStringLiteral("2.07");
const QString kNewVersion = QStringLiteral("2.08");

// A field of /proc/self/status ("VmRSS", "Threads") as a number (kB for sizes).
qint64 procStatus(const char *field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly | QIODevice::Text))
        return -1;
    const QByteArray prefix = QByteArray(field) + ':';
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(prefix))
            return line.mid(prefix.size()).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

bool writePackage(const QString &path)
{
    return benchWritePackage(path, QStringLiteral("Soak package"), kNewVersion, kImageRecords,
                             [](int i, int b) { return quint8(i * 7 + b); });
}

tSimModuleConfig oldModule(quint8 address)
{
    tSimModuleConfig module;
    module.address = address;
    module.moduleType = kModuleType;
    module.appVersion = kOldVersion;
    module.appVersionAfterUpload = kNewVersion;
    module.rebootDelayMs = kRebootDelayMs;
    return module;
}

} // namespace

int benchSoak(int cycles, QTextStream &out)
{
    BenchSettingsScope settings;
    const QString packagePath = settings.filePath(QStringLiteral("soak.pkg"));
    if (!writePackage(packagePath)) {
        out << "soak FAILED: cannot write the package\n";
        return 1;
    }

    std::vector<std::unique_ptr<SimServer>> servers;
    KSHandler handler;
    benchLimitScan(handler, kFirstAddress, kLastAddress);
    FirmwareHandler firmware;
    UploadHandler upload(&handler, &firmware);
    QStringList errors;
    if (!upload.loadFirmwareFile(packagePath, &errors)) {
        out << "soak FAILED: " << errors.join(QLatin1Char(' ')) << '\n';
        return 1;
    }
    QStringList ports;
    for (int i = 0; i < kBuses; ++i) {
        auto server = std::make_unique<SimServer>();
        for (int m = 0; m < kModulesPerBus; ++m)
            server->bus()->addModule(oldModule(quint8(kFirstAddress + m)));
        if (!server->startTcp()) {
            out << "soak FAILED: " << server->errorString() << '\n';
            return 1;
        }
        const QString name = QStringLiteral("SoakBus%1").arg(i);
        benchAddTcpPort(&handler, name, server->tcpPort(), kReplyTimeoutMs);
        ports << name;
        servers.push_back(std::move(server));
    }

    // The simulators' threads run from here on; the bus manager has none yet.
    const qint64 threadsBefore = procStatus("Threads");
    out << QStringLiteral("soak: %1 cycles of open, scan, upload all and close; %2 buses with %3 "
                          "modules each, %4 records per image\n")
               .arg(cycles).arg(kBuses).arg(kModulesPerBus).arg(kImageRecords);
    out << QStringLiteral("threads before the first open: %1\n").arg(threadsBefore);
    out << QStringLiteral("%1 %2 %3 %4\n").arg(QStringLiteral("cycle"), 5).arg(QStringLiteral("RSS kB"), 9)
               .arg(QStringLiteral("threads"), 8).arg(QStringLiteral("ms"), 7);
    out.flush();

    qint64 settledRss = -1;
    qint64 lastRss = -1;
    int threadMismatches = 0;
    for (int cycle = 1; cycle <= cycles; ++cycle) {
        QElapsedTimer timer;
        timer.start();
        handler.ControllerOpenAll(ports, true, false);
        const bool ready = benchWaitFor(
            [&]() {
                if (upload.portNames().size() != kBuses)
                    return false;
                for (const QString &port : qAsConst(ports)) {
                    KSController *controller = handler.controllerGet(port);
                    for (int m = 0; m < kModulesPerBus; ++m) {
                        KSDevice *device =
                            controller ? handler.deviceGet(controller, quint8(kFirstAddress + m)) : nullptr;
                        const tUploadDevice *record = device ? upload.deviceRecord(device) : nullptr;
                        if (!record || record->mode != DevModeNormal || record->fwVersionText.isEmpty())
                            return false;
                    }
                }
                return true;
            },
            kReadyWaitMs);
        const int result = ready ? upload.uploadAll() : -1;
        handler.ControllerCloseAll(QStringList());
        if (!ready || result != UploadHandler::kResultCompleted) {
            out << QStringLiteral("soak FAILED in cycle %1: %2\n")
                       .arg(cycle)
                       .arg(ready ? QStringLiteral("uploadAll returned %1").arg(result)
                                  : QStringLiteral("modules not ready"));
            return 1;
        }
        for (const auto &server : servers) {
            for (int m = 0; m < kModulesPerBus; ++m) {
                const quint8 address = quint8(kFirstAddress + m);
                if (server->bus()->completedTransfers(address) != 1) {
                    out << QStringLiteral("soak FAILED in cycle %1: module %2 got no image\n")
                               .arg(cycle).arg(address);
                    return 1;
                }
                // Back to the old version for the next cycle.
                server->bus()->removeModule(address);
                server->bus()->addModule(oldModule(address));
            }
            // The simulator's telegram log shares this process's memory:
            // emptied, so that only the program's memory is measured.
            server->bus()->clearCounters();
        }
        const qint64 ms = timer.elapsed();
        const qint64 rss = procStatus("VmRSS");
        // A port thread that has finished may still be leaving the system
        // for a moment after the close returned; it is given that moment.
        benchWaitFor([&]() { return procStatus("Threads") == threadsBefore; }, kThreadExitGraceMs);
        const qint64 threads = procStatus("Threads");
        if (threads != threadsBefore)
            ++threadMismatches;
        if (cycle == kSettledCycle)
            settledRss = rss;
        lastRss = rss;
        out << QStringLiteral("%1 %2 %3 %4\n").arg(cycle, 5).arg(rss, 9).arg(threads, 8).arg(ms, 7);
        out.flush();
    }

    bool ok = threadMismatches == 0;
    out << QStringLiteral("threads after every close back at %1: %2\n")
               .arg(threadsBefore)
               .arg(ok ? QStringLiteral("yes") : QStringLiteral("no, %1 cycles differ").arg(threadMismatches));
    if (settledRss >= 0) {
        const qint64 growth = lastRss - settledRss;
        const bool within = growth < kMaxGrowthKb;
        ok = ok && within;
        out << QStringLiteral("RSS after cycle %1: %2 kB, after cycle %3: %4 kB, growth %5 kB "
                              "(target under %6 kB): %7\n")
                   .arg(kSettledCycle).arg(settledRss).arg(cycles).arg(lastRss).arg(growth)
                   .arg(kMaxGrowthKb).arg(within ? QStringLiteral("met") : QStringLiteral("MISSED"));
    }
    return ok ? 0 : 1;
}
