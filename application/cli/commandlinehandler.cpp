#include "commandlinehandler.h"

#include "commandlineparser.h"
#include "discoverywatch.h"
#include "kscontroller.h"
#include "ksdevice.h"
#include "kshandler.h"
#include "uploadhandler.h"

#include <QCoreApplication>
#include <QStringList>

#include <algorithm>

namespace {

// A module in one of these modes can take part in the upgrade.
bool isReadyMode(DevModes mode)
{
    return mode == DevModeNormal || mode == DevModeUploadNeedsFw || mode == DevModeUploadError
           || mode == DevModePowerCycleNeeded;
}

// Every module mode, for KSController::deviceGetAllIds.
constexpr DevModes kAllModes = DevModes(255);

const int kForcedRequest = UploadHandler::UploadRequestForce;
const int kPlainRequest = UploadHandler::UploadRequestNone;

} // namespace

CommandLineHandler::CommandLineHandler(KSHandler *handler, UploadHandler *uploadHandler,
                                       CommandLineParser *parser, QObject *parent)
    : QObject(parent), handler(handler), uploadHandler(uploadHandler), parser(parser)
{
    abortCloseTimer.setInterval(kAbortCloseIntervalMs);
    connect(&abortCloseTimer, &QTimer::timeout, this, &CommandLineHandler::closeAllPorts);
    if (!handler)
        return;
    connect(handler, &KSHandler::sigControllerOpenFail, this,
            &CommandLineHandler::slotControllerOpenFail);
    connect(handler, &KSHandler::sigBusScanningStarted, this,
            &CommandLineHandler::slotBusScanningStarted);
    connect(handler, &KSHandler::sigControllerBusScanProgress, this,
            &CommandLineHandler::slotControllerBusScanProgress);
    connect(handler, &KSHandler::sigControllerBusScanEnded, this,
            &CommandLineHandler::slotControllerBusScanEnded);
    connect(handler, &KSHandler::sigBusScanningCompleted, this,
            &CommandLineHandler::slotBusScanningCompleted);
}

int CommandLineHandler::run()
{
    if (!handler || !uploadHandler || !parser)
        return kResultNotRequested;
    // From the recovery to the end of the upgrade the run drives the upload
    // handler and processes events between its calls (port opening, scans,
    // the ready check): a module's own upload, an upload all or a recovery
    // requested meanwhile would run inside it, so the handler counts as busy
    // for the whole run and refuses them; the run's own calls go through
    // the hold.
    UploadHandler::RunHold hold(uploadHandler);
    const int result = runSteps(hold);
    abortCloseTimer.stop();
    return abortRequested ? kResultInterrupted : result;
}

void CommandLineHandler::abort()
{
    abortRequested = true;
    closeAllPorts();
    abortCloseTimer.start();
    wake();
}

void CommandLineHandler::pause(int ms)
{
    waitPause.pause(ms);
}

void CommandLineHandler::wake()
{
    waitPause.wake();
}

void CommandLineHandler::closeAllPorts()
{
    // A request to each open port; the ports close in their own threads.
    if (handler)
        handler->ControllerShutdownAll();
}

int CommandLineHandler::runSteps(UploadHandler::RunHold &hold)
{
    state = RunStateStart;
    for (;;) {
        if (abortRequested)
            return kResultInterrupted;
        const int before = state;
        switch (state) {
        case RunStateStart: {
            // Modules whose last upgrade failed come first, port by port;
            // the temporary port of -p (tcp,... or udp,...) recovers those
            // remembered on its bus endpoint.
            QStringList recoveryPorts = handler->portGetAll(false);
            const QString givenPort = parser->portName();
            if (!givenPort.isEmpty() && handler->temporaryPortGet(givenPort).isValid())
                recoveryPorts << givenPort;
            for (const QString &port : qAsConst(recoveryPorts)) {
                const int recovered = hold.recoverFailedDevices(port);
                if (abortRequested)
                    return kResultInterrupted;
                if (recovered == UploadHandler::kResultFailed)
                    return UploadHandler::kResultFailed;
            }
            if (parser->forcedDeviceId() != 0)
                handler->addPreDefinedDevice(parser->portName(), parser->forcedDeviceId(),
                                             parser->forcedDeviceType());
            if (!parser->autoMode() && !parser->consoleMode())
                return kResultNotRequested;

            scanning = false;
            scanAborted = false;
            const QString portName = parser->portName();
            if (portName.isEmpty()) {
                emit sigStatusMessage(
                    tr("Opening: %1").arg(handler->portGetAll(true).join(QStringLiteral(", "))));
                handler->ControllerOpenAll(handler->portGetAll(false), true, true);
            } else {
                emit sigStatusMessage(tr("Opening: %1").arg(portName));
                handler->ControllerOpenAll(QStringList{portName}, true, true);
            }
            stepTimer.start();
            state = RunStateWaitPorts;
            break;
        }
        case RunStateWaitPorts:
            if (stepTimer.elapsed() > kPortOpenWaitMs || scanning) {
                if (!handler->isAnyControllerOpen())
                    return kResultPortOpenFailed;
                stepTimer.start();
                state = RunStateWaitScan;
            }
            break;
        case RunStateWaitScan:
            if (scanning) {
                if (stepTimer.elapsed() > kBusScanWaitMs) {
                    emit sigStatusMessage(tr("Busscanning terminated by emergency timeout."));
                    return kResultPortOpenFailed;
                }
                break;
            }
            if (handler->controllerGetAll(true).isEmpty() || moduleCount() == 0)
                return scanAborted ? kResultScanAborted : kResultNoModules;
            state = RunStateReadyCheck;
            break;
        case RunStateReadyCheck:
            if (!checkDevicesReady())
                return kResultNotReady;
            state = RunStateUpgrade;
            break;
        case RunStateUpgrade: {
            const int forced = applyForcedChoice();
            if (forced != 0)
                return forced;
            return hold.uploadAll();
        }
        default:
            return kResultNotRequested;
        }
        // A step that moved on goes to the next at once; one that waits for
        // the ports or the scan sleeps until they report, or for one look's
        // interval (its clock is checked on every look).
        if (state != before)
            QCoreApplication::processEvents(QEventLoop::AllEvents);
        else
            pause(kLookIntervalMs);
    }
}

int CommandLineHandler::moduleCount() const
{
    int count = 0;
    const QList<KSController *> controllers = handler->controllerGetAll(false);
    for (KSController *controller : controllers) {
        if (controller)
            count += controller->deviceGetAllIds(kAllModes).size();
    }
    return count;
}

int CommandLineHandler::applyForcedChoice()
{
    const QString version = parser->forcedVersion();
    const quint8 forcedId = parser->forcedDeviceId();
    const quint16 forcedType = parser->forcedDeviceType();
    const int programType = parser->forcedProgramType();
    const bool forcedWithVersion = !version.isEmpty() && forcedId > 0 && forcedType > 0;

    // A forced version names one module by its address and type; every other
    // module is left without an upgrade.
    const auto isForcedModule = [&](KSDevice *device) {
        return device->getDeviceType() == forcedType && device->getDeviceId() == forcedId;
    };
    const auto clearBoth = [this](KSDevice *device) {
        uploadHandler->selectFWVersion(device, QString(), kPlainRequest);
        uploadHandler->selectBLVersion(device, QString(), kPlainRequest);
    };

    const QString portName = parser->portName();
    if (portName.isEmpty()) {
        if (!forcedWithVersion)
            return 0;
        const QList<KSController *> controllers = handler->controllerGetAll(true);
        for (KSController *controller : controllers) {
            const QList<KSDevice *> devices = handler->deviceGetAll(controller);
            for (KSDevice *device : devices) {
                if (!device)
                    continue;
                if (!isForcedModule(device)) {
                    clearBoth(device);
                } else if (programType == 0) {
                    uploadHandler->selectFWVersion(device, version, kForcedRequest);
                    uploadHandler->selectBLVersion(device, QString(), kPlainRequest);
                } else {
                    uploadHandler->selectFWVersion(device, QString(), kPlainRequest);
                    uploadHandler->selectBLVersion(device, version, kForcedRequest);
                }
            }
        }
        return 0;
    }

    KSController *controller = handler->controllerGet(portName);
    if (forcedWithVersion) {
        if (!controller)
            return 0;
        const QList<KSDevice *> devices = handler->deviceGetAll(controller);
        for (KSDevice *device : devices) {
            if (!device)
                continue;
            if (!isForcedModule(device))
                clearBoth(device);
            else if (programType == 0)
                uploadHandler->selectFWVersion(device, version, kForcedRequest);
            else
                uploadHandler->selectBLVersion(device, version, kForcedRequest);
        }
        return 0;
    }
    if (forcedId == 0)
        return 0;

    // A forced module without a version: the package's newest images for the
    // module's type, forced.
    QStringList fwVersions;
    QStringList blVersions;
    const QList<KSDevice *> devices =
        controller ? handler->deviceGetAll(controller) : QList<KSDevice *>();
    for (KSDevice *device : devices) {
        if (!device)
            continue;
        if (device->getDeviceId() != forcedId) {
            clearBoth(device);
            continue;
        }
        const quint16 type = device->getDeviceType();
        fwVersions << uploadHandler->availableVersions(type, 0, true);
        blVersions << uploadHandler->availableVersions(type, 1, true);
        if (fwVersions.isEmpty())
            uploadHandler->selectFWVersion(device, QString(), kPlainRequest);
        else
            uploadHandler->selectFWVersion(device, fwVersions.first(), kForcedRequest);
        if (blVersions.isEmpty())
            uploadHandler->selectBLVersion(device, QString(), kPlainRequest);
        else
            uploadHandler->selectBLVersion(device, blVersions.first(), kForcedRequest);
    }
    if (fwVersions.isEmpty() && blVersions.isEmpty())
        return UploadHandler::kResultNoModules;
    return 0;
}

bool CommandLineHandler::checkDevicesReady()
{
    QMap<QString, bool> ready;
    const QList<KSController *> controllers = handler->controllerGetAll(false);
    for (KSController *controller : controllers) {
        if (controller && !controller->deviceGetAllIds(kAllModes).isEmpty())
            ready.insert(controller->getPipeName(), false);
    }
    // The not-ready lines of each port, from its latest visit.
    QMap<QString, QString> texts;

    // The check lasts while the bus is still reading its modules: it ends
    // once no module's discovery has moved on for the ready wait (or for
    // what one silent register can take on the busiest bus, when longer),
    // and at the latest at the bound the watched buses give.
    DiscoveryWatch watch(handler, kDevicesReadyWaitMs);
    bool allReady = ready.isEmpty();
    int index = 0;
    while (watch.keepWaiting() && !abortRequested) {
        if (allReady)
            break;
        const QString port = ready.keys().at(index);
        QString text;
        bool portReady = true;
        KSController *controller = handler->controllerGet(port);
        if (!controller) {
            // The port closed meanwhile: its modules will not become ready.
            portReady = false;
            text = tr("Port '%1' closed before its modules were ready.\n").arg(port);
        } else {
            const QList<KSDevice *> devices = controller->deviceGetAll(0);
            for (KSDevice *device : devices) {
                if (!device)
                    continue;
                const DevModes mode = device->getDeviceMode();
                if (isReadyMode(mode))
                    continue;
                const QString type =
                    QString::number(device->getDeviceType(), 16).rightJustified(4, QLatin1Char('0')).toUpper();
                text += tr("Device at address: %1, Type: 0x%2, Mode: '%3' not ready.\n")
                            .arg(device->getDeviceId())
                            .arg(type, KSHandler::devModeText(mode));
                portReady = false;
            }
        }
        ready[port] = portReady;
        texts[port] = text;
        index = index + 1 >= ready.size() ? 0 : index + 1;
        allReady = std::all_of(ready.cbegin(), ready.cend(), [](bool flag) { return flag; });
        // After each round over the ports the check sleeps until the next
        // look; the modules' modes are read, not signalled, so the watch's
        // interval paces it.
        if (allReady)
            break;
        if (index == 0)
            pause(DiscoveryWatch::kSampleIntervalMs);
        else
            QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
    if (!allReady && !abortRequested) {
        QString text;
        for (auto it = ready.cbegin(); it != ready.cend(); ++it) {
            if (!it.value())
                text += texts.value(it.key());
        }
        emit sigStatusMessage(text);
    }
    return allReady;
}

void CommandLineHandler::slotControllerOpenFail(QString pipename, QString errMsg)
{
    emit sigStatusMessage(tr("Failed to open '%1' - %2").arg(pipename, errMsg));
    wake();
}

void CommandLineHandler::slotBusScanningStarted()
{
    scanning = true;
    currentAddresses.clear();
    lastAddresses.clear();
    wake();
}

void CommandLineHandler::slotControllerBusScanProgress(QString pipename, uchar curDevId,
                                                       uchar maxDevId)
{
    currentAddresses.insert(pipename, curDevId);
    lastAddresses.insert(pipename, maxDevId);
    quint8 lowest = 255;
    for (quint8 address : qAsConst(currentAddresses))
        lowest = std::min(lowest, address);
    quint8 highest = 0;
    for (quint8 address : qAsConst(lastAddresses))
        highest = std::max(highest, address);
    emit sigBusScanMessage(tr("Busscanning %1 of %2   \r").arg(lowest).arg(highest));
}

void CommandLineHandler::slotControllerBusScanEnded(QString pipename, bool aborted)
{
    Q_UNUSED(aborted)
    currentAddresses.remove(pipename);
    lastAddresses.remove(pipename);
}

void CommandLineHandler::slotBusScanningCompleted(bool aborted)
{
    scanning = false;
    scanAborted = aborted;
    wake();
}
