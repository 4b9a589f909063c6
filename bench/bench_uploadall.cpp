// Upload all on several buses at once: the same application image sent by
// UploadHandler::uploadAll to one AVR module on each of 1, 2 and 4
// simulated TCP buses, against the same run on one bus. Ports are served
// side by side, so more buses should cost little more than one.
#include "benchsim.h"
#include "benchtable.h"

#include "firmwarehandler.h"
#include "kshandler.h"
#include "serialportenumerator.h"
#include "simbus.h"
#include "simserver.h"
#include "uploadhandler.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>

#include <functional>
#include <memory>
#include <vector>

namespace {

constexpr int kReplyTimeoutMs = 30;    // reply time-out of the bench ports
constexpr int kRebootDelayMs = 50;     // the simulated module's silence after a transfer
constexpr int kReadyWaitMs = 20000;    // scan and discovery of every module
constexpr int kImageRecords = 400;     // data records of the image (16 bytes each)
constexpr int kMaxRuns = 3;            // a run takes seconds: fewer than the other figures
constexpr quint16 kModuleType = 0x0041;
constexpr quint8 kAddress = 1;
const QString kOldVersion = QStringLiteral("2.07");
const QString kNewVersion = QStringLiteral("2.08");

bool writePackage(const QString &path)
{
    return benchWritePackage(path, QStringLiteral("Bench package"), kNewVersion, kImageRecords,
                             [](int i, int b) { return quint8(i + b * 5); });
}

bool waitFor(const std::function<bool()> &condition, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
    return true;
}

// One upload-all run on `buses` fresh buses; the time of uploadAll alone in
// ms, or a negative value when the run failed (error says why).
double uploadAllOnce(int buses, const QString &packagePath, QString *error)
{
    std::vector<std::unique_ptr<SimServer>> servers;
    KSHandler handler;
    benchLimitScan(handler, kAddress, kAddress);
    FirmwareHandler firmware;
    UploadHandler upload(&handler, &firmware);
    QStringList errors;
    if (!upload.loadFirmwareFile(packagePath, &errors)) {
        *error = errors.join(QLatin1Char(' '));
        return -1;
    }
    QStringList ports;
    for (int i = 0; i < buses; ++i) {
        auto server = std::make_unique<SimServer>();
        tSimModuleConfig module;
        module.address = kAddress;
        module.moduleType = kModuleType;
        module.appVersion = kOldVersion;
        module.appVersionAfterUpload = kNewVersion;
        module.rebootDelayMs = kRebootDelayMs;
        server->bus()->addModule(module);
        if (!server->startTcp()) {
            *error = server->errorString();
            return -1;
        }
        const QString name = QStringLiteral("Bench%1").arg(i);
        handler.portSetNetwork(name, QStringLiteral("127.0.0.1"), 0, QStringLiteral("127.0.0.1"),
                               server->tcpPort(), 0, kReplyTimeoutMs, false);
        ports << name;
        servers.push_back(std::move(server));
    }

    handler.ControllerOpenAll(ports, true, false);
    const bool ready = waitFor(
        [&]() {
            if (upload.portNames().size() != buses)
                return false;
            for (const QString &port : ports) {
                KSController *controller = handler.controllerGet(port);
                KSDevice *device = controller ? handler.deviceGet(controller, kAddress) : nullptr;
                const tUploadDevice *record = device ? upload.deviceRecord(device) : nullptr;
                if (!record || record->mode != DevModeNormal || record->fwVersionText.isEmpty())
                    return false;
            }
            return true;
        },
        kReadyWaitMs);
    if (!ready) {
        *error = QStringLiteral("modules not ready");
        return -1;
    }

    QElapsedTimer timer;
    timer.start();
    const int result = upload.uploadAll();
    const double ms = timer.nsecsElapsed() / 1e6;
    handler.ControllerCloseAll(QStringList());
    if (result != UploadHandler::kResultCompleted) {
        *error = QStringLiteral("uploadAll returned %1").arg(result);
        return -1;
    }
    for (const auto &server : servers) {
        if (server->bus()->completedTransfers(kAddress) != 1) {
            *error = QStringLiteral("a module did not receive the image");
            return -1;
        }
    }
    return ms;
}

} // namespace

QList<tBenchFigure> benchUploadAll(const tBenchOptions &options)
{
    QList<tBenchFigure> figures;
    QTemporaryDir dir;
    // The bench's own settings files, never the user's.
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, dir.path());
    SerialPortEnumerator::setSuppliedPorts({});
    const QString packagePath = dir.filePath(QStringLiteral("bench.pkg"));
    if (!writePackage(packagePath)) {
        tBenchFigure failed;
        failed.name = QStringLiteral("upload all");
        failed.ok = false;
        failed.note = QStringLiteral("cannot write the package");
        return {failed};
    }

    const int runs = qBound(1, options.runs, kMaxRuns);
    auto best = [&](int buses, QString *error) {
        double bestMs = -1;
        for (int i = 0; i < runs; ++i) {
            const double ms = uploadAllOnce(buses, packagePath, error);
            if (ms < 0)
                return -1.0;
            if (bestMs < 0 || ms < bestMs)
                bestMs = ms;
        }
        return bestMs;
    };

    QString error;
    const double oneBus = best(1, &error);
    for (int buses : {1, 2, 4}) {
        tBenchFigure figure;
        figure.name = QStringLiteral("upload all, %1 bus%2").arg(buses).arg(buses > 1 ? "es" : "");
        figure.floorName = QStringLiteral("upload all on 1 bus");
        figure.note = QStringLiteral("%1 records per module, target 4 buses <= 1.3x").arg(kImageRecords);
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
    SerialPortEnumerator::clearSuppliedPorts();
    return figures;
}
