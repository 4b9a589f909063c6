// The main window under load: shown offscreen over 4 simulated TCP buses of
// 40 modules each, 160 module rows live in its device pane.
//
// - Busy share: the main thread's CPU time over 10 s of normal polling of
//   the 160 modules, as a share of one core. Floor: the same 10 s with the
//   window shown and no port open (an idle event loop).
// - Posted-event latency: a helper thread posts a time-stamped event to an
//   object of the main thread every few milliseconds while "Upload All"
//   upgrades the 160 modules; p50 and p99 of the time from posting to
//   delivery. Floor: the same probe on the idle main loop.
//
// Targets: busy share under 5 % of one core while polling; during upload
// all, p99 under 50 ms, the largest delay under 100 ms and the main thread
// busy under 15 % of the upload-all time.
#include "benchsim.h"
#include "benchtable.h"

#include "commandlinehandler.h"
#include "commandlineparser.h"
#include "controllerdata.h"
#include "devicedata.h"
#include "devicehandler.h"
#include "devicehandlerdata.h"
#include "devicestatus.h"
#include "firmwarehandler.h"
#include "kscontroller.h"
#include "ksdevice.h"
#include "kshandler.h"
#include "mainwindow.h"
#include "quickconnectbutton.h"
#include "simbus.h"
#include "simserver.h"
#include "uploadhandler.h"

#include <QAbstractItemModel>
#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QFile>
#include <QPushButton>
#include <QTextStream>
#include <QTimer>
#include <QTreeView>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include <time.h>

namespace {

constexpr int kBuses = 4;
constexpr int kModulesPerBus = 40;          // addresses 1..40 on every bus
constexpr int kReplyTimeoutMs = 30;         // reply time-out of the bench ports
constexpr int kRebootDelayMs = 50;          // the simulated module's silence after a transfer
constexpr int kReadyWaitMs = 30000;         // scan and discovery of all 160 modules
constexpr int kPollWindowMs = 10000;        // the busy-share window
constexpr int kIdleLatencyWindowMs = 2000;  // the idle latency probe
constexpr int kProbeIntervalMs = 5;         // the probe posts this often
constexpr int kImageRecords = 8;            // a short image: the figure is the window, not the transfer
constexpr int kSettleMs = 200;              // first paint and layout of the window
constexpr double kBusyTargetPercent = 5.0;
constexpr double kLatencyTargetMs = 50.0;
constexpr double kMaxLatencyTargetMs = 100.0;
constexpr double kUploadBusyTargetPercent = 15.0;
constexpr quint16 kModuleType = 0x0041;
const QString kOldVersion = QStringLiteral("2.07");
const QString kNewVersion = QStringLiteral("2.08");

// CPU time the calling thread has used, in ns.
qint64 threadCpuNs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return qint64(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

qint64 steadyNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The main thread's CPU time while its event loop runs for windowMs, as a
// percentage of one core.
double busySharePercent(int windowMs)
{
    QEventLoop loop;
    QTimer::singleShot(windowMs, &loop, &QEventLoop::quit);
    const qint64 wallStart = steadyNs();
    const qint64 cpuStart = threadCpuNs();
    loop.exec();
    const qint64 cpu = threadCpuNs() - cpuStart;
    const qint64 wall = steadyNs() - wallStart;
    return wall > 0 ? 100.0 * double(cpu) / double(wall) : 0;
}

// ---- The posted-event probe -----------------------------------------------------

const QEvent::Type kProbeEventType = QEvent::Type(QEvent::registerEventType());

class ProbeEvent : public QEvent
{
public:
    explicit ProbeEvent(qint64 postedNs) : QEvent(kProbeEventType), postedNs(postedNs) {}
    const qint64 postedNs;
};

// Lives in the main thread and records the delay of every probe event.
class ProbeReceiver : public QObject
{
public:
    bool event(QEvent *e) override
    {
        if (e->type() != kProbeEventType)
            return QObject::event(e);
        latenciesNs.push_back(steadyNs() - static_cast<ProbeEvent *>(e)->postedNs);
        return true;
    }
    std::vector<qint64> latenciesNs;
};

// While it lives, a helper thread posts a probe event to the receiver every
// kProbeIntervalMs.
class LatencyProbe
{
public:
    explicit LatencyProbe(ProbeReceiver *receiver)
        : m_thread([this, receiver]() {
              while (!m_stop.load()) {
                  QCoreApplication::postEvent(receiver, new ProbeEvent(steadyNs()));
                  std::this_thread::sleep_for(std::chrono::milliseconds(kProbeIntervalMs));
              }
          })
    {
    }
    ~LatencyProbe()
    {
        m_stop.store(true);
        m_thread.join();
    }
    LatencyProbe(const LatencyProbe &) = delete;
    LatencyProbe &operator=(const LatencyProbe &) = delete;

private:
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

struct tLatency
{
    double p50Ms = -1;
    double p99Ms = -1;
    double maxMs = -1;
    int samples = 0;
};

// Runs work on the main thread while the probe posts; the probe events still
// queued when work returns are delivered before the figures are taken.
tLatency probeLatency(const std::function<void()> &work)
{
    ProbeReceiver receiver;
    {
        LatencyProbe probe(&receiver);
        work();
    }
    QCoreApplication::sendPostedEvents(&receiver, kProbeEventType);
    tLatency result;
    std::vector<qint64> &samples = receiver.latenciesNs;
    if (samples.empty())
        return result;
    std::sort(samples.begin(), samples.end());
    const auto at = [&](double q) {
        const size_t rank = size_t(std::ceil(q * double(samples.size())));
        return samples[std::min(samples.size() - 1, rank > 0 ? rank - 1 : 0)] / 1e6;
    };
    result.p50Ms = at(0.50);
    result.p99Ms = at(0.99);
    result.maxMs = samples.back() / 1e6;
    result.samples = int(samples.size());
    return result;
}

void runEventLoopFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// ---- Set-up ---------------------------------------------------------------------

bool writePackage(const QString &path)
{
    return benchWritePackage(path, QStringLiteral("Bench package"), kNewVersion, kImageRecords,
                             [](int i, int b) { return quint8(i * 3 + b); });
}

// Rows of the model under parent, at every depth.
int countRows(const QAbstractItemModel *model, const QModelIndex &parent = QModelIndex())
{
    int rows = 0;
    for (int r = 0; r < model->rowCount(parent); ++r)
        rows += 1 + countRows(model, model->index(r, 0, parent));
    return rows;
}

int moduleRows(DeviceHandlerData *tree)
{
    int rows = 0;
    for (ControllerData *port : tree->getControllerDataList())
        rows += tree->getDeviceDataChildren(port).size();
    return rows;
}

} // namespace

QList<tBenchFigure> benchWindow(const tBenchOptions &options)
{
    Q_UNUSED(options) // one run: the figures are shares and percentiles over a fixed window
    const QString busyName = QStringLiteral("window: main-thread busy, polling");
    const QString p50Name = QStringLiteral("window: posted event p50, upload all");
    const QString p99Name = QStringLiteral("window: posted event p99, upload all");
    const auto allFailed = [&](const QString &why) {
        return QList<tBenchFigure>{failedFigure(busyName, why), failedFigure(p50Name, why),
                                   failedFigure(p99Name, why)};
    };

    BenchSettingsScope settings;
    KSHandler::registerMetaTypes();
    KSDevice::registerMetaTypes();
    DeviceHandlerData::registerMetaTypes();
    DeviceData::registerMetaTypes();

    const QString packagePath = settings.filePath(QStringLiteral("window.pkg"));
    if (!writePackage(packagePath))
        return allFailed(QStringLiteral("cannot write the package"));

    std::vector<std::unique_ptr<SimServer>> servers;
    KSHandler handler;
    handler.speedChangeAllowed = false;
    benchLimitScan(handler, 1, kModulesPerBus);
    FirmwareHandler firmware;
    UploadHandler upload(&handler, &firmware);
    QStringList errors;
    if (!upload.loadFirmwareFile(packagePath, &errors))
        return allFailed(errors.join(QLatin1Char(' ')));

    QStringList ports;
    for (int b = 0; b < kBuses; ++b) {
        auto server = std::make_unique<SimServer>();
        for (int m = 1; m <= kModulesPerBus; ++m) {
            tSimModuleConfig module;
            module.address = quint8(m);
            module.moduleType = kModuleType;
            module.appVersion = kOldVersion;
            module.appVersionAfterUpload = kNewVersion;
            module.rebootDelayMs = kRebootDelayMs;
            server->bus()->addModule(module);
        }
        if (!server->startTcp())
            return allFailed(server->errorString());
        const QString name = QStringLiteral("WinBus%1").arg(b);
        benchAddTcpPort(&handler, name, server->tcpPort(), kReplyTimeoutMs);
        ports << name;
        servers.push_back(std::move(server));
    }

    // The window as the program builds it; its automatic run is not started
    // (no automatic upgrade was asked for).
    CommandLineParser parser(&handler, &upload, QStringLiteral(":/hex/CompleteHexFile"));
    CommandLineHandler cliHandler(&handler, &upload, &parser);
    MainWindow window(&handler, &upload, &parser, &cliHandler);
    // A failed transfer would ask for a power cycle in a modal box that
    // nobody closes here; the figure reports the failure instead.
    QObject::disconnect(&upload, &UploadHandler::sigPowercyclingNeeded, &window, nullptr);
    window.show();
    DeviceHandler *coordinator = window.getDeviceHandler();
    auto *view = window.getDeviceStatus()->findChild<QTreeView *>();
    QPushButton *uploadAllButton = window.getUploadAllButton();

    // Floors: the idle window.
    runEventLoopFor(kSettleMs);
    const double idleBusy = busySharePercent(kPollWindowMs);
    const tLatency idleLatency = probeLatency([]() { runEventLoopFor(kIdleLatencyWindowMs); });

    // Open and scan the 4 buses until the 160 rows stand and every module
    // is in normal mode with its version read.
    QElapsedTimer readyClock;
    readyClock.start();
    // Quick connect opens the saved network ports: the 4 buses.
    window.getQuickConnectButton()->click();
    const bool ready = benchWaitFor(
        [&]() {
            if (upload.portNames().size() != kBuses
                || moduleRows(coordinator->deviceHandlerData()) != kBuses * kModulesPerBus
                || !uploadAllButton->isEnabled())
                return false;
            for (const QString &port : qAsConst(ports)) {
                KSController *controller = handler.controllerGet(port);
                if (!controller)
                    return false;
                for (int m = 1; m <= kModulesPerBus; ++m) {
                    KSDevice *device = handler.deviceGet(controller, quint8(m));
                    const tUploadDevice *record = device ? upload.deviceRecord(device) : nullptr;
                    if (!record || record->mode != DevModeNormal || record->fwVersionText.isEmpty())
                        return false;
                }
            }
            return true;
        },
        kReadyWaitMs);
    const double readyMs = readyClock.nsecsElapsed() / 1e6;
    if (!ready) {
        handler.ControllerCloseAll(QStringList());
        return allFailed(QStringLiteral("%1 of %2 module rows ready after %3 ms")
                             .arg(moduleRows(coordinator->deviceHandlerData()))
                             .arg(kBuses * kModulesPerBus)
                             .arg(kReadyWaitMs));
    }
    const int paneRows = view && view->model() ? countRows(view->model()) : 0;

    const double pollBusy = busySharePercent(kPollWindowMs);

    QElapsedTimer uploadClock;
    uploadClock.start();
    const qint64 uploadCpuStart = threadCpuNs();
    // The click returns when the upgrade of all modules has ended.
    const tLatency uploadLatency = probeLatency([&]() { uploadAllButton->click(); });
    const double uploadCpuMs = (threadCpuNs() - uploadCpuStart) / 1e6;
    const double uploadMs = uploadClock.nsecsElapsed() / 1e6;
    handler.ControllerCloseAll(QStringList());

    int transfers = 0;
    for (const auto &server : servers)
        for (int m = 1; m <= kModulesPerBus; ++m)
            transfers += server->bus()->completedTransfers(quint8(m));

    QList<tBenchFigure> figures;
    tBenchFigure busy;
    busy.name = busyName;
    busy.unit = QStringLiteral("%");
    busy.decimals = 2;
    busy.valueMs = pollBusy;
    busy.floorMs = idleBusy;
    busy.floorName = QStringLiteral("idle window, no port open");
    busy.note = QStringLiteral("%1 buses x %2 modules, %3 pane rows, %4 s, ready after %5 ms, target < %6%")
                    .arg(kBuses)
                    .arg(kModulesPerBus)
                    .arg(paneRows)
                    .arg(kPollWindowMs / 1000)
                    .arg(readyMs, 0, 'f', 0)
                    .arg(kBusyTargetPercent, 0, 'f', 0);
    figures << busy;

    const bool uploaded = transfers == kBuses * kModulesPerBus;
    const QString uploadNote =
        QStringLiteral("%1 samples, max %2 ms (target < %3 ms), upload all %4 ms "
                       "(main thread busy %5%, target < %6%), %7 of %8 transfers")
            .arg(uploadLatency.samples)
            .arg(uploadLatency.maxMs, 0, 'f', 1)
            .arg(kMaxLatencyTargetMs, 0, 'f', 0)
            .arg(uploadMs, 0, 'f', 0)
            .arg(uploadMs > 0 ? 100.0 * uploadCpuMs / uploadMs : 0, 0, 'f', 0)
            .arg(kUploadBusyTargetPercent, 0, 'f', 0)
            .arg(transfers)
            .arg(kBuses * kModulesPerBus);
    for (bool p99 : {false, true}) {
        tBenchFigure figure;
        figure.name = p99 ? p99Name : p50Name;
        figure.decimals = 3;
        if (!uploaded || uploadLatency.samples == 0) {
            figure.ok = false;
            figure.note = uploadNote;
        } else {
            figure.valueMs = p99 ? uploadLatency.p99Ms : uploadLatency.p50Ms;
            figure.floorMs = p99 ? idleLatency.p99Ms : idleLatency.p50Ms;
            figure.floorName = QStringLiteral("idle main loop");
            figure.note = uploadNote
                          + (p99 ? QStringLiteral(", target < %1 ms").arg(kLatencyTargetMs, 0, 'f', 0)
                                 : QString());
        }
        figures << figure;
    }
    return figures;
}
