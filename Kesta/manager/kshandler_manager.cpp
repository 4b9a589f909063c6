// KSHandler: the bus manager. One worker thread per opened port runs that
// port's KSController; the manager relays the controllers' notifications,
// derives the bus-wide signals from them, closes or shuts ports down with
// bounded waits, and reaches the module objects across threads.
#include "kshandler.h"

#include "eventpause.h"
#include "kscontroller.h"
#include "ksdevice.h"
#include "ksloggerdata.h"
#include "ksloghandler.h"
#include "ksmsgservice.h"
#include "ksregister.h"
#include "ksupload.h"
#include "tfirmwaredetails.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QMetaMethod>
#include <QSemaphore>
#include <QSharedPointer>
#include <QThread>
#include <QtDebug>

#include <atomic>

namespace {

// Bounded waits of ControllerCloseAll.
constexpr int kCloseWaitMs = 2000;      // wait 1: controllers report closed
constexpr int kThreadQuitWaitMs = 200;  // per thread, right after quit()
constexpr int kThreadStopWaitMs = 2000; // wait 2: threads finish
// A terminated thread is waited for before it may be deleted; Qt aborts the
// process when a QThread object is destroyed while its thread still runs.
constexpr int kTerminateWaitMs = 2000;
// Slice of a cross-thread module call's wait between two passes over the
// manager's own pending notifications.
constexpr int kInvokeSliceMs = 5;
// Sleep of a close wait between two looks at the controllers and threads.
// Their notifications arrive as events and are handled during it.
constexpr int kCloseLookMs = 5;

} // namespace

// One look of a close wait at the controllers' notifications. Where events
// still run, this thread's pending events are handled (user input aside):
// the controllers' closing and closed notifications block their threads
// until then. Where none can run (the application object is going, and the
// manager, its child, with it), nobody is left to take them: the manager's
// pending notifications are dropped, which releases each blocked
// controller, so that its close goes on to the end and gives its bus back.
void KSHandler::takeCloseNotifications()
{
    if (EventPause::eventLoopCanRun())
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    else
        QCoreApplication::removePostedEvents(this, QEvent::MetaCall);
}

// The sleep of a close wait between its looks: this thread's events (user
// input aside) for kCloseLookMs, or a plain sleep where no event loop can run.
void KSHandler::pauseForCloseLook()
{
    EventPause().pause(kCloseLookMs, QEventLoop::ExcludeUserInputEvents);
}

namespace {

// The internal check of the module access operations: a blocking call into
// the caller's own thread would never return.
void checkNotControllerThread(const KSController *controller)
{
    if (QThread::currentThread() == controller->thread())
        qt_assert("QThread::currentThread() != controller->thread()", "Kesta\\kshandler", __LINE__);
}

// Result slot of a module call run in the controller's thread.
struct tInvokeState
{
    QSemaphore done;
    KSDevice *device = nullptr;
};

} // namespace

KSHCtrlData::KSHCtrlData(QObject *parent)
    : QObject(parent)
{
}

// ---- Meta-types --------------------------------------------------------------

void KSHandler::registerMetaTypes()
{
    // Each registration is idempotent and registers a name only once.
    KSDevice::registerMetaTypes();   // DevModes, DevErrors, cloud-connection state
    KSRegister::registerMetaTypes(); // the register status and data enumerations
    KSMsgService::registerMetaTypes(); // RxStates
    KSUpload::registerMetaTypes();   // DevUplErrorTypes
    if (QMetaType::type("LogTypes") == QMetaType::UnknownType)
        qRegisterMetaType<LogTypes>("LogTypes");
    KSPipeListHandler::registerMetaTypes(); // tPipeDetails, NetworkPipeResults
    registerFirmwareMetaTypes();     // tFirmwareDetails, tFirmwareDetailsList, tFirmwareData
}

// ---- Opening, closing and shutting down ports ----------------------------------

void KSHandler::ControllerOpenAll(QStringList pipeNames, bool autoMode, bool liveMode)
{
    for (const QString &name : qAsConst(pipeNames)) {
        if (name.isEmpty())
            continue;

        QPointer<KSHCtrlData> data = controllers.value(name);
        if (!data) {
            data = new KSHCtrlData(this);
            auto *thread = new QThread(this);
            thread->setObjectName(name);
            data->thread = thread;
            auto *controller = new KSController(this, name, autoMode, liveMode);
            data->controller = controller;
            controller->moveToThread(thread);
            controller->setSpeedChangeAllowed(speedChangeAllowed);

            connect(thread, &QThread::started, controller, &KSController::mainloop);
            connect(thread, &QThread::finished, controller, &QObject::deleteLater);
            connect(thread, &QThread::finished, thread, &QObject::deleteLater);

            controllers.insert(name, data);

            const auto blocking = Qt::BlockingQueuedConnection;
            const auto queued = Qt::QueuedConnection;
            connect(controller, &KSController::sigOpening, this, &KSHandler::onControllerOpening,
                    blocking);
            connect(controller, &KSController::sigOpened, this, &KSHandler::onControllerOpened,
                    blocking);
            connect(controller, &KSController::sigOpenFail, this, &KSHandler::onControllerOpenFail,
                    blocking);
            connect(controller, &KSController::sigClosing, this, &KSHandler::onControllerClosing,
                    blocking);
            connect(controller, &KSController::sigClosed, this, &KSHandler::onControllerClosed,
                    blocking);
            connect(controller, &KSController::sigBusScanStarted, this,
                    &KSHandler::onControllerBusScanStarted, queued);
            connect(controller, &KSController::sigBusScanProgress, this,
                    &KSHandler::sigControllerBusScanProgress, queued);
            connect(controller, &KSController::sigBusScanDeviceFound, this,
                    &KSHandler::sigControllerBusScanDeviceFound, queued);
            connect(controller, &KSController::sigBusScanEnded, this,
                    &KSHandler::onControllerBusScanEnded, queued);
            connect(controller, &KSController::sigDeviceUploadStarted, this,
                    &KSHandler::sigDeviceUploadStarted, queued);
            connect(controller, &KSController::sigDeviceUploadProgress, this,
                    &KSHandler::sigDeviceUploadProgress, queued);
            connect(controller, &KSController::sigDeviceUploadEnded, this,
                    &KSHandler::sigDeviceUploadEnded, queued);
            connect(controller, &KSController::sigDeviceCreated, this,
                    &KSHandler::sigDeviceCreated, queued);
            connect(controller, &KSController::sigDeviceRemoved, this,
                    &KSHandler::sigDeviceRemoved, queued);

            if (logHandler) {
                connect(logHandler.data(), &KSLogHandler::sigStartDeviceLogging, controller,
                        &KSController::sigStartDeviceLogging);
                connect(logHandler.data(), &KSLogHandler::sigStopDeviceLogging, controller,
                        &KSController::sigStopDeviceLogging);
            }

            const QMap<quint8, quint16> predefined = predefinedDevices.value(name);
            for (auto it = predefined.cbegin(); it != predefined.cend(); ++it)
                controller->addPreDefinedDevice(it.key(), it.value());

            thread->start(QThread::InheritPriority);
        } else if (data->controller) {
            data->controller->setAutoMode(autoMode);
            data->controller->setLiveMode(liveMode);
        }

        if (data->controller) {
            // The port counts as open from this request on, not only once
            // its thread reports opening: a port beside it that fails at
            // once (a refused connection, an unplugged adapter) reports
            // closed before a busy machine has run this one's thread, and
            // must not make every port look closed meanwhile. Its scan is
            // then still to come, as after its opening notification.
            if (!data->opened) {
                data->opened = true;
                data->scanEnded = false;
            }
            data->controller->open();
        }
    }
}

QStringList KSHandler::workingList(const QStringList &pipeNames) const
{
    if (pipeNames.isEmpty())
        return controllers.keys();
    QStringList names;
    for (const QString &name : pipeNames) {
        if (controllers.contains(name) && !names.contains(name))
            names << name;
    }
    return names;
}

void KSHandler::requestCloses(const QStringList &names)
{
    for (const QString &name : names) {
        KSHCtrlData *data = controllers.value(name);
        if (data && data->controller && data->controller->isOpened()) {
            writeDebug(QStringLiteral("Shutting down controller: %1").arg(name));
            data->controller->close();
        }
    }
}

void KSHandler::ControllerCloseAll(QStringList pipeNames)
{
    const QStringList names = workingList(pipeNames);
    writeDebug(QStringLiteral("closePipeNames: %1").arg(controllers.keys().join(QLatin1Char(','))));
    if (names.isEmpty())
        return;

    requestCloses(names);

    // The controllers' closing and closed notifications block their threads
    // until this thread has handled them, so both waits keep processing this
    // thread's events.
    QElapsedTimer elapsed;
    elapsed.start();
    for (;;) {
        writeDebug(QStringLiteral("ControllerCloseAll - Wait 1"));
        bool anyOpen = false;
        takeCloseNotifications();
        for (const QString &name : names) {
            KSHCtrlData *data = controllers.value(name);
            if (data && data->controller && data->controller->isOpened())
                anyOpen = true;
        }
        if (!anyOpen || elapsed.elapsed() >= kCloseWaitMs)
            break;
        pauseForCloseLook();
    }

    // A controller that has just closed may still wait in its closed
    // notification: taken now, its thread can end within the quit wait.
    takeCloseNotifications();
    for (const QString &name : names) {
        KSHCtrlData *data = controllers.value(name);
        if (data && data->thread) {
            // The thread object stays until the record goes below, so that
            // its end can be waited for there; otherwise its finished()
            // would have it deleted while this thread handles events.
            disconnect(data->thread.data(), &QThread::finished, data->thread.data(),
                       &QObject::deleteLater);
            writeDebug(QStringLiteral("Quit thread %1").arg(name));
            data->thread->quit();
            data->thread->wait(kThreadQuitWaitMs);
        }
    }

    elapsed.restart();
    for (;;) {
        writeDebug(QStringLiteral("ControllerCloseAll - Wait 2"));
        bool anyRunning = false;
        takeCloseNotifications();
        for (const QString &name : names) {
            KSHCtrlData *data = controllers.value(name);
            if (data && data->thread && data->thread->isRunning())
                anyRunning = true;
        }
        if (!anyRunning || elapsed.elapsed() >= kThreadStopWaitMs)
            break;
        pauseForCloseLook();
    }

    for (const QString &name : names) {
        KSHCtrlData *data = controllers.value(name);
        if (data && data->thread && data->thread->isRunning()) {
            writeDebug(QStringLiteral("Terminating thread %1").arg(name));
            data->thread->terminate();
            // Deleting a QThread whose thread has not ended aborts the process.
            data->thread->wait(kTerminateWaitMs);
        }
    }

    for (const QString &name : names) {
        QPointer<KSHCtrlData> data = controllers.take(name);
        if (!data)
            continue;
        if (data->thread && data->thread->isRunning()) {
            // Neither the thread object nor the objects living in it may go
            // while the thread still runs; the thread's own finished()
            // deletes both should it ever end.
            qWarning("Thread %s did not end", qPrintable(name));
            data->thread->setParent(nullptr);
            connect(data->thread.data(), &QThread::finished, data->thread.data(),
                    &QObject::deleteLater);
        } else {
            // Ended: everything it deleted on its way out (the controller
            // with its modules) is gone before the wait returns, so nothing
            // of this thread touches them afterwards.
            if (data->thread)
                data->thread->wait(kTerminateWaitMs);
            if (data->controller)
                data->controller->deleteLater();
            if (data->thread)
                data->thread->deleteLater();
        }
        data->deleteLater();
    }
}

void KSHandler::ControllerCloseAll()
{
    ControllerCloseAll(QStringList());
}

void KSHandler::ControllerShutdownAll(QStringList pipeNames)
{
    const QStringList names = workingList(pipeNames);
    writeDebug(
        QStringLiteral("shutdownPipeNames: %1").arg(controllers.keys().join(QLatin1Char(','))));
    requestCloses(names);
}

void KSHandler::ControllerShutdownAll()
{
    ControllerShutdownAll(QStringList());
}

void KSHandler::CloudConnectionEnable(bool enable)
{
    if (enable == cloudConnectionEnabled)
        return;
    cloudConnectionEnabled = enable;
    emit sigCloudConnectionEnable(enable);
}

// ---- Controller queries ----------------------------------------------------------

bool KSHandler::isUsable(const KSHCtrlData *data)
{
    if (!data || !data->opened || !data->controller)
        return false;
    const KSController *controller = data->controller;
    return (controller->isOpened() || controller->isOpenRequested())
           && !controller->isCloseRequested();
}

KSController *KSHandler::controllerGet(const QString &pipename) const
{
    KSHCtrlData *data = controllers.value(pipename);
    return isUsable(data) ? data->controller.data() : nullptr;
}

QList<KSController *> KSHandler::controllerGetAll(bool activeOnly) const
{
    QList<KSController *> result;
    for (const QPointer<KSHCtrlData> &data : controllers) {
        if (!data || !data->opened || !data->controller)
            continue;
        if (activeOnly && !isUsable(data))
            continue;
        result << data->controller.data();
    }
    return result;
}

bool KSHandler::isAnyControllerOpen() const
{
    for (const QPointer<KSHCtrlData> &data : controllers) {
        if (isUsable(data))
            return true;
    }
    return false;
}

bool KSHandler::isAnyUploadActive() const
{
    for (const QPointer<KSHCtrlData> &data : controllers) {
        if (data && data->opened && data->controller && data->controller->isUploadActive())
            return true;
    }
    return false;
}

void KSHandler::addPreDefinedDevice(const QString &pipename, quint8 devId, quint16 devType)
{
    predefinedDevices[pipename].insert(devId, devType);
}

void KSHandler::clearPreDefinedDevices()
{
    predefinedDevices.clear();
}

// ---- Aggregate signals -------------------------------------------------------------

KSHCtrlData *KSHandler::record(const QString &pipename) const
{
    return controllers.value(pipename).data();
}

void KSHandler::noteNotification(const QString &pipename, int delta)
{
    // Only the five blocking notifications come here; while one of them is
    // being handled its controller's thread is stopped in the emit.
    int &depth = blockedControllers[pipename];
    depth += delta;
    if (depth <= 0)
        blockedControllers.remove(pipename);
}

void KSHandler::onControllerOpening(QString pipename)
{
    noteNotification(pipename, +1);
    if (KSHCtrlData *data = record(pipename)) {
        data->opened = true;
        data->scanEnded = false;
    }
    emit sigControllerOpening(pipename);
    if (!portsOpen) {
        emit sigPortsOpening();
        portsOpen = true;
    }
    noteNotification(pipename, -1);
}

void KSHandler::onControllerOpened(QString pipename)
{
    noteNotification(pipename, +1);
    emit sigControllerOpened(pipename);
    noteNotification(pipename, -1);
}

void KSHandler::onControllerOpenFail(QString pipename, QString errMsg)
{
    noteNotification(pipename, +1);
    emit sigControllerOpenFail(pipename, errMsg);
    onControllerBusScanEnded(pipename, false);
    noteNotification(pipename, -1);
}

void KSHandler::onControllerClosing(QString pipename)
{
    noteNotification(pipename, +1);
    emit sigControllerClosing(pipename);
    noteNotification(pipename, -1);
}

void KSHandler::onControllerClosed(QString pipename)
{
    noteNotification(pipename, +1);
    if (KSHCtrlData *data = record(pipename)) {
        // A request made after the controller closed its port, before this
        // notification was handled, opens it again: it still counts, its
        // scan to come. The controller's thread waits in this notification,
        // so it cannot have taken the request meanwhile.
        const bool reopening = data->controller && data->controller->isOpenRequested();
        data->opened = reopening;
        if (reopening)
            data->scanEnded = false;
    }
    emit sigControllerClosed(pipename);
    bool anyOpen = false;
    for (const QPointer<KSHCtrlData> &data : qAsConst(controllers)) {
        if (data && data->opened)
            anyOpen = true;
    }
    if (!anyOpen) {
        portsOpen = false;
        emit sigPortsClosed();
    }
    noteNotification(pipename, -1);
}

void KSHandler::onControllerBusScanStarted(QString pipename)
{
    emit sigControllerBusScanStarted(pipename);
    if (!busScanActive) {
        busScanActive = true;
        emit sigBusScanningStarted();
    }
}

void KSHandler::onControllerBusScanProgress(QString pipename, uchar curDevId, uchar maxDevId)
{
    emit sigControllerBusScanProgress(pipename, curDevId, maxDevId);
}

void KSHandler::onControllerBusScanDeviceFound(QString pipename, uchar deviceId, ushort deviceType)
{
    emit sigControllerBusScanDeviceFound(pipename, deviceId, deviceType);
}

void KSHandler::onControllerBusScanEnded(QString pipename, bool aborted)
{
    if (KSHCtrlData *data = record(pipename))
        data->scanEnded = true;
    emit sigControllerBusScanEnded(pipename, aborted);
    if (!busScanActive)
        return;
    for (const QPointer<KSHCtrlData> &data : qAsConst(controllers)) {
        if (data && data->opened && !data->scanEnded)
            return;
    }
    busScanActive = false;
    emit sigBusScanningCompleted(aborted);
}

void KSHandler::onDeviceCreated(QString pipename, uchar deviceId, ushort deviceType,
                                uchar deviceSysType)
{
    emit sigDeviceCreated(pipename, deviceId, deviceType, deviceSysType);
}

void KSHandler::onDeviceRemoved(QString pipename, uchar deviceId, ushort deviceType,
                                uchar deviceSysType)
{
    emit sigDeviceRemoved(pipename, deviceId, deviceType, deviceSysType);
}

void KSHandler::writeDebug(QString msg)
{
    if (!debugFile.isOpen())
        return;
    const QString line = QStringLiteral("%1 - %2\r\n")
                             .arg(QTime::currentTime().toString(QStringLiteral("HH:mm:ss.zzz")), msg);
    debugFile.write(line.toLatin1());
    debugFile.flush();
}

// ---- Cross-thread module access --------------------------------------------------------

bool KSHandler::isManagedController(const KSController *controller) const
{
    if (!controller)
        return false;
    const KSHCtrlData *data = record(controller->getPipeName());
    return data && data->controller == controller;
}

KSDevice *KSHandler::deviceCreate(KSController *controller, quint8 devId, quint16 devType,
                                  bool liveMode, bool enabled, QString description)
{
    if (!isManagedController(controller))
        return nullptr;
    checkNotControllerThread(controller);

    static const char kSignature[] = "deviceCreate(quint8,quint16,bool,bool,QString)";
    const QMetaObject *meta = controller->metaObject();
    const int index = meta->indexOfMethod(QMetaObject::normalizedSignature(kSignature).constData());
    const QMetaMethod method = index < 0 ? QMetaMethod() : meta->method(index);
    if (!method.isValid() || qstrcmp(method.typeName(), "KSDevice*") != 0) {
        qWarning("Invoke failed - deviceCreate");
        return nullptr;
    }

    // While one of the controller's blocking notifications is being handled
    // further up this thread's stack, its thread waits for this thread: a
    // call into it now could never be served.
    const bool managerThread = QThread::currentThread() == thread();
    if (managerThread && blockedControllers.contains(controller->getPipeName())) {
        qWarning("Invoke failed - deviceCreate");
        return nullptr;
    }

    // The call runs in the controller's thread, and this thread waits for its
    // result. Unlike a plain blocking queued call, the wait keeps delivering
    // the notifications that the controllers post to the manager: a
    // controller that opens or closes meanwhile is stopped in one of its
    // blocking notifications until this thread has handled it, and would
    // otherwise never come to serve the call.
    auto state = QSharedPointer<tInvokeState>::create();
    QPointer<KSController> target(controller);
    const bool posted = QMetaObject::invokeMethod(
        controller,
        [state, target, method, devId, devType, liveMode, enabled, description] {
            KSDevice *device = nullptr;
            if (target
                && !method.invoke(target.data(), Qt::DirectConnection,
                                  Q_RETURN_ARG(KSDevice *, device), Q_ARG(quint8, devId),
                                  Q_ARG(quint16, devType), Q_ARG(bool, liveMode),
                                  Q_ARG(bool, enabled), Q_ARG(QString, description))) {
                qWarning("Invoke failed - deviceCreate");
                device = nullptr;
            }
            state->device = device;
            state->done.release();
        },
        Qt::QueuedConnection);
    if (!posted) {
        qWarning("Invoke failed - deviceCreate");
        return nullptr;
    }

    QPointer<QThread> workerThread(controller->thread());
    while (!state->done.tryAcquire(1, kInvokeSliceMs)) {
        if (managerThread)
            QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
        // A controller or thread that is gone will never serve the call.
        if (!target || !workerThread || !workerThread->isRunning()) {
            if (state->done.tryAcquire(1))
                break;
            qWarning("Invoke failed - deviceCreate");
            return nullptr;
        }
    }
    return state->device;
}

KSDevice *KSHandler::deviceGet(KSController *controller, quint8 devId)
{
    if (!isManagedController(controller))
        return nullptr;
    checkNotControllerThread(controller);
    // The controller's map readers take its read lock and may be called from
    // any thread: no call into its thread, which may be stopped in a blocking
    // notification to this one.
    return controller->deviceGet(devId);
}

QList<KSDevice *> KSHandler::deviceGetAll(KSController *controller, quint16 devType)
{
    if (!isManagedController(controller))
        return {};
    checkNotControllerThread(controller);
    return controller->deviceGetAll(devType);
}

// ---- Log export ------------------------------------------------------------------------

QString KSHandler::saveLog(const QString &uniqueId, const QString &fileName, int logType)
{
    if (!logHandler)
        return QString();
    return logHandler->saveLog(uniqueId, fileName, logType);
}
