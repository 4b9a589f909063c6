// The main window (offscreen) on 4 simulated TCP buses of 40 modules each,
// 160 module rows live in the device pane:
//
// - the main thread's busy share: its CPU time over 10 s of normal polling
//   with the window, against the same buses polled by the bus manager alone
//   (no window, no tree) in the same run;
// - the latency of an event posted to the main thread from another thread
//   every 5 ms (p50, p99) while "Upload All" upgrades the 160 modules,
//   against the same probe while the window only polls.
//
// Targets: busy share under 5 % of one core; p99 under 50 ms.
#include "benchsim.h"
#include "benchtable.h"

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
#include <QApplication>
#include <QEvent>
#include <QEventLoop>
#include <QFile>
#include <QMutex>
#include <QPushButton>
#include <QTextStream>
#include <QThread>
#include <QTimer>
#include <QTreeView>

#include <algorithm>
#include <atomic>
#include <ctime>
#include <memory>
#include <vector>

namespace {

constexpr int kBuses = 4;
constexpr int kModulesPerBus = 40;      // at addresses 1..40, the whole scan range
constexpr int kReplyTimeoutMs = 30;
constexpr int kRebootDelayMs = 50;
constexpr int kImageRecords = 8;        // a short image: the figure is the window, not the transfer
constexpr int kReadyWaitMs = 120000;    // four scans and 160 discoveries
constexpr int kPollingWindowMs = 10000; // the busy share's measuring time
constexpr int kLatencyIdleMs = 3000;    // the latency floor's measuring time
constexpr int kProbeIntervalMs = 5;
constexpr double kBusyTargetPercent = 5.0;
constexpr double kLatencyTargetMs = 50.0;
const QString kOldVersion = QStringLiteral("2.07");
const QString kNewVersion = QStringLiteral("2.08");

// CPU time of the calling thread, in ms.
double threadCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
}

// Runs an event loop for ms and returns the main thread's CPU time
// meanwhile.
double busyMsOver(int ms)
{
    const double before = threadCpuMs();
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
    return threadCpuMs() - before;
}

QString hexRecord(quint16 address, const QByteArray &data)
{
    QByteArray bytes;
    bytes.append(char(data.size()));
    bytes.append(char(address >> 8));
    bytes.append(char(address & 0xFF));
    bytes.append(char(0));
    bytes.append(data);
    quint8 sum = 0;
    for (char c : qAsConst(bytes))
        sum = quint8(sum + quint8(c));
    bytes.append(char(quint8(0x100 - sum)));
    return QLatin1Char(':') + QString::fromLatin1(bytes.toHex().toUpper());
}

bool writePackage(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text))
        return false;
    QTextStream out(&file);
    out << "[UPLOADERINFO] DATE=\"2026-01-02\" BUILD=\"1\" PRODUCTNAME=\"Bench package\"\n\n";
    out << "[FIRMWARE-START] MTYPE=\"0x0041\" STYPE=\"0\" PTYPE=\"0\" VERSION=\"" << kNewVersion
        << "\" BUILD=\"\" FILENAME=\"bench.hex\"\n";
    out << "[HEXCONTENT-START]\n;MODULETYPE=0041h\n";
    for (int i = 0; i < kImageRecords; ++i)
        out << hexRecord(quint16(i * 16), QByteArray(16, char(i))) << '\n';
    out << ":00000001FF\n[HEXCONTENT-END]\n[FIRMWARE-END]\n";
    return true;
}

// An event that carries the time it was posted at.
class ProbeEvent : public QEvent
{
public:
    static QEvent::Type probeType()
    {
        static const int type = QEvent::registerEventType();
        return QEvent::Type(type);
    }
    explicit ProbeEvent(qint64 postedNs) : QEvent(probeType()), postedNs(postedNs) {}
    const qint64 postedNs;
};

// Lives in the main thread and records each probe event's delay.
class ProbeReceiver : public QObject
{
public:
    explicit ProbeReceiver(const QElapsedTimer *clock) : clock(clock) {}
    bool event(QEvent *event) override
    {
        if (event->type() != ProbeEvent::probeType())
            return QObject::event(event);
        if (recording) {
            const auto *probe = static_cast<ProbeEvent *>(event);
            delaysMs.push_back((clock->nsecsElapsed() - probe->postedNs) / 1e6);
        }
        return true;
    }
    bool recording = false;
    std::vector<double> delaysMs;

private:
    const QElapsedTimer *clock;
};

// Posts a probe event to the receiver every kProbeIntervalMs until stopped.
class ProbeThread : public QThread
{
public:
    ProbeThread(QObject *receiver, const QElapsedTimer *clock) : receiver(receiver), clock(clock) {}
    void run() override
    {
        while (!stopRequested.load()) {
            QCoreApplication::postEvent(receiver, new ProbeEvent(clock->nsecsElapsed()));
            QThread::msleep(kProbeIntervalMs);
        }
    }
    std::atomic<bool> stopRequested{false};

private:
    QObject *receiver;
    const QElapsedTimer *clock;
};

double percentile(std::vector<double> values, double share)
{
    if (values.empty())
        return -1;
    std::sort(values.begin(), values.end());
    const size_t index = std::min(values.size() - 1, size_t(share * double(values.size() - 1) + 0.5));
    return values.at(index);
}

// Every module of every bus in normal mode with its version read.
bool allModulesNormal(KSHandler *handler, const QStringList &ports, const QString &version)
{
    int ready = 0;
    for (const QString &port : ports) {
        KSController *controller = handler->controllerGet(port);
        if (!controller)
            return false;
        for (KSDevice *device : controller->deviceGetAll()) {
            if (device->getDeviceMode() == DevModeNormal && device->getFirmwareStr() == version)
                ++ready;
        }
    }
    return ready == kBuses * kModulesPerBus;
}

int moduleRows(MainWindow *window)
{
    auto *view = window->getDeviceStatus()->findChild<QTreeView *>();
    if (!view || !view->model())
        return 0;
    const QAbstractItemModel *model = view->model();
    int rows = 0;
    for (int port = 0; port < model->rowCount(); ++port)
        rows += model->rowCount(model->index(port, 0));
    return rows;
}

tBenchFigure failed(const QString &name, const QString &why)
{
    tBenchFigure figure;
    figure.name = name;
    figure.ok = false;
    figure.note = why;
    return figure;
}

} // namespace

QList<tBenchFigure> benchWindow(const tBenchOptions &options)
{
    Q_UNUSED(options) // each step runs once: together they take about a minute
    const QString busyName = QStringLiteral("window polling 160 modules, CPU");
    const QString latencyName = QStringLiteral("window event latency, Upload All");

    BenchSettingsScope settings;
    KSHandler::registerMetaTypes();
    std::vector<std::unique_ptr<SimServer>> servers;
    KSHandler handler;
    handler.speedChangeAllowed = false;
    handler.setAdvancedSettingsEnabled(true);
    handler.setSpecificScan(true);
    handler.setSpecificScanRange(1, kModulesPerBus);
    QStringList ports;
    for (int bus = 0; bus < kBuses; ++bus) {
        auto server = std::make_unique<SimServer>();
        for (int m = 1; m <= kModulesPerBus; ++m) {
            tSimModuleConfig module;
            module.address = quint8(m);
            module.moduleType = 0x0041;
            module.appVersion = kOldVersion;
            module.bootVersion = QStringLiteral("1.05");
            module.appVersionAfterUpload = kNewVersion;
            module.rebootDelayMs = kRebootDelayMs;
            server->bus()->addModule(module);
        }
        if (!server->startTcp())
            return {failed(busyName, server->errorString())};
        const QString name = QStringLiteral("WindowBus%1").arg(bus);
        benchAddTcpPort(&handler, name, server->tcpPort(), kReplyTimeoutMs);
        ports << name;
        servers.push_back(std::move(server));
    }
    FirmwareHandler firmware;
    UploadHandler upload(&handler, &firmware);
    const QString packagePath = settings.filePath(QStringLiteral("window.pkg"));
    QStringList errors;
    if (!writePackage(packagePath) || !upload.loadFirmwareFile(packagePath, &errors))
        return {failed(busyName, errors.join(QStringLiteral("; ")))};

    // Floor: the bus manager alone polls the same buses.
    handler.ControllerOpenAll(ports, true, true);
    if (!benchWaitFor([&]() { return allModulesNormal(&handler, ports, kOldVersion); }, kReadyWaitMs))
        return {failed(busyName, QStringLiteral("the modules did not all become ready (no window)"))};
    const double managerBusyMs = busyMsOver(kPollingWindowMs);
    handler.ControllerCloseAll(QStringList());

    QList<tBenchFigure> figures;
    {
        MainWindow window(&handler, &upload, nullptr, nullptr);
        window.show();
        window.getQuickConnectButton()->click();
        auto live = [&]() {
            return moduleRows(&window) == kBuses * kModulesPerBus
                   && allModulesNormal(&handler, ports, kOldVersion)
                   && window.getUploadAllButton()->isEnabled();
        };
        if (!benchWaitFor(live, kReadyWaitMs)) {
            handler.ControllerCloseAll(QStringList());
            return {failed(busyName, QStringLiteral("%1 module rows, not all ready")
                                         .arg(moduleRows(&window)))};
        }
        const double windowBusyMs = busyMsOver(kPollingWindowMs);
        tBenchFigure busy;
        busy.name = busyName;
        busy.valueMs = windowBusyMs;
        busy.floorMs = managerBusyMs;
        busy.floorName = QStringLiteral("the bus manager alone polling");
        busy.note = QStringLiteral("%1 buses x %2 modules over %3 s: %4 % of one core (target < %5 %)")
                        .arg(kBuses)
                        .arg(kModulesPerBus)
                        .arg(kPollingWindowMs / 1000)
                        .arg(100.0 * windowBusyMs / kPollingWindowMs, 0, 'f', 2)
                        .arg(kBusyTargetPercent, 0, 'f', 0);
        figures << busy;

        QElapsedTimer clock;
        clock.start();
        ProbeReceiver receiver(&clock);
        ProbeThread probe(&receiver, &clock);
        probe.start();
        receiver.recording = true;
        busyMsOver(kLatencyIdleMs);
        receiver.recording = false;
        const std::vector<double> idle = receiver.delaysMs;
        receiver.delaysMs.clear();

        // A failed transfer would ask for a power cycle in a modal box.
        QObject::disconnect(&upload, &UploadHandler::sigPowercyclingNeeded, &window, nullptr);
        receiver.recording = true;
        QElapsedTimer uploadTimer;
        uploadTimer.start();
        window.getUploadAllButton()->click();
        const double uploadMs = uploadTimer.nsecsElapsed() / 1e6;
        receiver.recording = false;
        probe.stopRequested = true;
        probe.wait();
        QCoreApplication::sendPostedEvents(&receiver);

        int upgraded = 0;
        for (const auto &server : servers) {
            for (int m = 1; m <= kModulesPerBus; ++m)
                upgraded += server->bus()->completedTransfers(quint8(m));
        }
        tBenchFigure latency;
        latency.name = latencyName;
        latency.floorName = QStringLiteral("p99 while the window polls");
        if (upgraded != kBuses * kModulesPerBus) {
            latency.ok = false;
            latency.note = QStringLiteral("%1 of %2 modules upgraded").arg(upgraded).arg(kBuses * kModulesPerBus);
        } else {
            latency.valueMs = percentile(receiver.delaysMs, 0.99);
            latency.floorMs = percentile(idle, 0.99);
            latency.note = QStringLiteral("p99; p50 %1 ms, max %2 ms, %3 events over %4 s of Upload All "
                                          "(%5 modules); target p99 < %6 ms")
                               .arg(percentile(receiver.delaysMs, 0.5), 0, 'f', 2)
                               .arg(percentile(receiver.delaysMs, 1.0), 0, 'f', 1)
                               .arg(receiver.delaysMs.size())
                               .arg(uploadMs / 1000, 0, 'f', 1)
                               .arg(upgraded)
                               .arg(kLatencyTargetMs, 0, 'f', 0);
        }
        figures << latency;
        handler.ControllerCloseAll(QStringList());
    }
    return figures;
}
