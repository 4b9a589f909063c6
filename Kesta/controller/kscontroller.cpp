// KSController: construction, the main loop, opening and closing the port.
#include "kscontroller.h"

#include "ksdevicelogger.h"
#include "kshandler.h"
#include "ksmsgservice.h"
#include "ksnetworkpipe.h"
#include "kspipe.h"
#include "ksregister.h"
#include "ksserialpipe.h"

#include <QMetaMethod>
#include <QReadLocker>
#include <QThread>
#include <QTimer>
#include <QWriteLocker>

namespace {

// Module types whose modules need the fixed source address (PIC modules),
// and the declared type 0 of a predefined module whose type is unknown.
constexpr quint16 kPicModuleTypeFirst = 0x20;
constexpr quint16 kPicModuleTypeLast = 0x2F;
constexpr quint16 kUnknownModuleType = 0;

} // namespace

KSController::KSController(KSHandler *handler, const QString &pipename, bool autoMode,
                           bool liveMode, QObject *parent)
    : QObject(parent)
    , handler(handler)
    , autoMode(autoMode)
    , liveMode(liveMode)
    , pipename(pipename)
{
    const tPipeDetails record = handler ? handler->portGet(pipename) : tPipeDetails();
    if (record.isValid()) {
        isSerial = record.isSerial();
        msgTimeout = record.getTimeout();
    } else {
        isSerial = false;
        msgTimeout = kUnknownPortTimeoutMs;
    }

    scanRegister = new KSRegister(this);

    speedChangeAllowed = true;
    speedChangePending = false;
    speedCapTarget = 0;
    speedChangeRetries = kSpeedChangeRetries;
    exclusiveDevice = kNoDevice;
    heldDevice = kNoDevice;
    scanFirst = kDefaultScanStart;
    scanEnd = kDefaultScanEnd;
    specificStart = kDefaultScanStart;
    specificEnd = kDefaultScanEnd;
    scanProbe128 = advancedSettings = fixedMasterId = specificScan = false;

    // Last step: the device logger, in a thread of its own. The thread's
    // start opens the log database; its end deletes the logger and itself.
    KSDeviceLogger::registerMetaTypes();
    loggerThread = new QThread(this);
    logger = new KSDeviceLogger(this);
    logger->moveToThread(loggerThread);
    connect(loggerThread.data(), &QThread::started, logger.data(),
            &KSDeviceLogger::slotStartDeviceLogging);
    connect(loggerThread.data(), &QThread::finished, logger.data(), &QObject::deleteLater);
    connect(loggerThread.data(), &QThread::finished, loggerThread.data(), &QObject::deleteLater);
    connect(this, &KSController::sigStartDeviceLogging, logger.data(),
            &KSDeviceLogger::slotStartDeviceLogging);
    connect(this, &KSController::sigStopDeviceLogging, logger.data(),
            &KSDeviceLogger::slotStopDeviceLogging);
    // Every module object created from now on reports its mode changes, log
    // status, records and restarts to the logger, queued into its thread.
    // Unique connections: a module already wired when it was created is left
    // as it is.
    connect(
        this, &KSController::sigDeviceCreated, this,
        [this](QString, uchar deviceId, ushort, uchar) {
            KSDevice *device = deviceGet(deviceId);
            if (!device || !logger)
                return;
            KSDeviceLogger *l = logger.data();
            const auto unique = Qt::ConnectionType(Qt::AutoConnection | Qt::UniqueConnection);
            connect(device, &KSDevice::sigDeviceModeChanged, l,
                    &KSDeviceLogger::slotDeviceModeChanged, unique);
            connect(device, &KSDevice::sigDeviceFastLogReStart, l,
                    &KSDeviceLogger::slotDeviceFastLogReStart, unique);
            connect(device, &KSDevice::sigDeviceFastLogStatus, l,
                    &KSDeviceLogger::slotDeviceFastLogStatus, unique);
            connect(device, &KSDevice::sigDeviceFastLogRead, l,
                    &KSDeviceLogger::slotDeviceFastLogSave, unique);
            connect(device, &KSDevice::sigDeviceSlowLogReStart, l,
                    &KSDeviceLogger::slotDeviceSlowLogReStart, unique);
            connect(device, &KSDevice::sigDeviceSlowLogStatus, l,
                    &KSDeviceLogger::slotDeviceSlowLogStatus, unique);
            connect(device, &KSDevice::sigDeviceSlowLogRead, l,
                    &KSDeviceLogger::slotDeviceSlowLogSave, unique);
            connect(device, &KSDevice::sigDeviceMainLogReStart, l,
                    &KSDeviceLogger::slotDeviceMainLogReStart, unique);
            connect(device, &KSDevice::sigDeviceMainLogStatus, l,
                    &KSDeviceLogger::slotDeviceMainLogStatus, unique);
            connect(device, &KSDevice::sigDeviceMainLogRead, l,
                    &KSDeviceLogger::slotDeviceMainLogSave, unique);
            connect(device, &KSDevice::sigDeviceTextLogReStart, l,
                    &KSDeviceLogger::slotDeviceTextLogReStart, unique);
            connect(device, &KSDevice::sigDeviceTextLogStatus, l,
                    &KSDeviceLogger::slotDeviceTextLogStatus, unique);
            connect(device, &KSDevice::sigDeviceTextLogRead, l,
                    &KSDeviceLogger::slotDeviceTextLogSave, unique);
        },
        Qt::DirectConnection);
    loggerThread->start(QThread::InheritPriority);
}

KSController::~KSController()
{
    // The device logger's thread goes first; the logger is deleted through
    // the thread's finished(). A thread that does not end in time is let go
    // instead of being destroyed while it runs: it deletes itself when done.
    if (loggerThread) {
        loggerThread->quit();
        if (!loggerThread->wait(kLoggerStopWaitMs))
            loggerThread->setParent(nullptr);
    }
    // The pipe (with its telegram service), the scan register and every
    // module object are children and go with the controller; the pipe is
    // closed first so that the port is released before anything else goes.
    if (pipe)
        pipe->close();
}

// ---- Request slots (any thread) ---------------------------------------------

void KSController::open()
{
    QWriteLocker locker(&lock);
    if (!opened)
        openRequested = true;
    else if (!scanning && autoMode)
        scanRequested = true;
}

void KSController::close()
{
    QWriteLocker locker(&lock);
    if (opened)
        closeRequested = true;
}

void KSController::errorClose(QString errorStr)
{
    const QString text = tr("Closing communication on %1 due to: %2").arg(pipename, errorStr);
    if (handler)
        handler->writeLogMessage(text);
    QWriteLocker locker(&lock);
    if (opened)
        closeRequested = true;
}

void KSController::slotFatalError(QString errorString)
{
    Q_UNUSED(errorString)
    QTimer::singleShot(kFatalErrorCloseDelayMs, this, &KSController::close);
}

// ---- Main loop (controller's thread) ----------------------------------------

void KSController::rearmMainloop(int delayMs)
{
    if (!loopTimer) {
        loopTimer = new QTimer(this);
        loopTimer->setSingleShot(true);
        connect(loopTimer, &QTimer::timeout, this, &KSController::mainloop);
    }
    loopTimer->start(delayMs);
}

void KSController::mainloop()
{
    if (!opened) {
        bool performOpenNow = false;
        {
            QWriteLocker locker(&lock);
            if (openRequested) {
                openRequested = false;
                closeRequested = false;
                scanAbort = false;
                scanning = false;
                scanRequested = false;
                performOpenNow = true;
            }
        }
        if (performOpenNow)
            performOpen();
        rearmMainloop(kClosedPollMs);
        return;
    }

    bool performCloseNow = false;
    {
        QWriteLocker locker(&lock);
        if (closeRequested) {
            closeRequested = false;
            performCloseNow = true;
        }
    }
    if (performCloseNow) {
        performClose();
        rearmMainloop(kClosedPollMs);
        return;
    }

    busScanning();
}

// ---- Open and close (controller's thread) -----------------------------------

void KSController::performOpen()
{
    if (opened)
        return;

    emit sigOpening(pipename);

    const tPipeDetails record = handler ? handler->portGet(pipename) : tPipeDetails();
    if (!record.isValid()) {
        emit sigOpenFail(pipename, tr("%1 not found").arg(pipename));
        opened = true;
        performClose();
        return;
    }

    // Another run of the program on this machine, of any user, using the
    // same bus would be a second master on it: the bus is held before the
    // device or the connection is opened.
    QString lockFailure;
    if (!busLock.acquire(KSBusLock::endpointOf(record), &lockFailure)) {
        emit sigOpenFail(pipename, lockFailure);
        opened = true;
        performClose();
        return;
    }

    if (record.isSerial()) {
        pipe = new KSSerialPipe(record.getName(), record.getDevicePath(), record.getTimeout(),
                                this);
        connect(this, &KSController::sigChangeSerialSpeed, pipe.data(), &KSPipe::slotChangeSpeed,
                Qt::DirectConnection);
    } else {
        pipe = new KSNetworkPipe(record.getName(), record.getHostAddress(),
                                 quint16(record.getHostPort()), record.getClientAddress(),
                                 quint16(record.getClientPort()), record.getProtocol(),
                                 record.getTimeout(), this);
    }

    msgService = new KSMsgService(pipe, pipe);
    // Every reply and reply time-out goes straight to the register service.
    connect(msgService.data(), &KSMsgService::sigReceiverStatus, this,
            &KSController::slotPassRxMessage, Qt::DirectConnection);
    connect(msgService.data(), &KSMsgService::sigMessageServiceReport, this,
            &KSController::slotMessageServiceReport, Qt::DirectConnection);
    // Trace lines show the bytes on the wire; the bootloader access code
    // written by a firmware transfer must not appear in them in the clear.
    traceMaskCode = handler ? handler->getPicAccessCode() : QString();
    // The relay passes the trace on, so the service builds it only while
    // someone listens to the controller's own trace signal.
    msgService->setTraceFollowedCheck([this]() {
        static const QMetaMethod relayed =
            QMetaMethod::fromSignal(&KSController::sigKestaMessageData);
        return isSignalConnected(relayed);
    });
    connect(msgService.data(), &KSMsgService::sigKestaMessageData, this,
            [this](const QString &name, const QString &header, const QString &data) {
                emit sigKestaMessageData(name, header,
                                         KSPipeListHandler::maskAccessCode(data, traceMaskCode));
            },
            Qt::DirectConnection);

    connect(pipe.data(), &KSPipe::sigFatalError, this, &KSController::errorClose,
            Qt::DirectConnection);
    opened = pipe->open();

    if (opened) {
        loadScanSettings();
        scanning = false;
        exclusiveDevice = kNoDevice;
        exclusiveForUpload = false;
        heldDevice = kNoDevice;
        rrIndex = 0;
        pendingRegister = nullptr;
        emit sigOpened(pipename);
        if (autoMode) {
            QWriteLocker locker(&lock);
            if (opened && !scanning) {
                scanRequested = true;
                scanAbort = false;
            }
        }
        return;
    }

    emit sigOpenFail(pipename, pipe->lastError());
    opened = true;
    performClose();
}

void KSController::performClose()
{
    if (!opened)
        return;

    if (scanning) {
        scanning = false;
        emit sigBusScanEnded(pipename, true);
    }

    emit sigClosing(pipename);

    // Every module is marked absent and announced with sigDeviceRemoved.
    deviceRemoveAll();

    if (pipe) {
        // Closed now, so that the port is free when sigClosed is handled and
        // nothing of the old pipe reaches the controller before it is gone.
        disconnect(pipe.data(), nullptr, this, nullptr);
        disconnect(this, nullptr, pipe.data(), nullptr);
        if (msgService)
            disconnect(msgService.data(), nullptr, this, nullptr);
        pipe->close();
        pipe->deleteLater(); // the telegram service goes with it
    }
    pipe = nullptr;
    msgService = nullptr;
    busLock.release();

    opened = false;
    emit sigClosed(pipename);
}

void KSController::loadScanSettings()
{
    if (handler) {
        advancedSettings = handler->getAdvancedSettingsEnabled();
        if (advancedSettings) {
            fixedMasterId = handler->getFixedMasterId();
            specificScan = handler->getSpecificScan();
            specificStart = kDefaultScanStart;
            specificEnd = kDefaultScanEnd;
            if (specificScan)
                handler->getSpecificScanRange(specificStart, specificEnd);
        } else {
            fixedMasterId = false;
            specificScan = false;
            specificStart = kDefaultScanStart;
            specificEnd = kDefaultScanEnd;
        }
    }

    // Predefined modules narrow the scan to their addresses; the first PIC
    // module or module of unknown type (in address order) needs the fixed
    // source address and is scanned alone.
    if (!predefinedDevices.isEmpty()) {
        specificScan = true;
        specificStart = predefinedDevices.firstKey();
        specificEnd = predefinedDevices.lastKey();
        for (auto it = predefinedDevices.cbegin(); it != predefinedDevices.cend(); ++it) {
            const quint16 type = it.value();
            if (type == kUnknownModuleType || (type >= kPicModuleTypeFirst && type <= kPicModuleTypeLast)) {
                fixedMasterId = true;
                specificStart = specificEnd = it.key();
                break;
            }
        }
    }
}

void KSController::slotMessageServiceReport(int txTlgsSec, int rxTlgsSec, int txBytesSec,
                                            int rxBytesSec, int timeoutErrSec, int crcErrSec,
                                            int garbageErrSec, int overrunErrSec, int syncErrSec)
{
    emit sigServiceReport(pipename, txTlgsSec, rxTlgsSec, txBytesSec, rxBytesSec, timeoutErrSec,
                          crcErrSec, garbageErrSec, overrunErrSec, syncErrSec);
}
