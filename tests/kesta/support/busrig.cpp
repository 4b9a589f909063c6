/*
 * Runs a controller in a worker thread and lets a test drive it step by step from its own thread.
 * The constructor makes all connections before it starts the thread. Controller signals are queued
 * into the event record, and open(), close() and the scan wait poll that record while the test
 * thread handles its events; waitMode() polls the device itself. Taps run in the worker thread
 * instead, from lists that both threads share under one mutex.
 */
#include "busrig.h"

#include "kshandler.h"
#include "ksmsgservice.h"
#include "kspipelisthandler.h"
#include "serialportenumerator.h"

#include <QAbstractEventDispatcher>
#include <QDeadlineTimer>
#include <QTest>

namespace {

// How often a wait looks again, handling the test thread's events between.
constexpr int kPollMs = 2;

// Waits until `done` holds, as QTRY_VERIFY_WITH_TIMEOUT does.
template<typename Predicate>
bool waitFor(Predicate done, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        // The deadline is looked at only after the condition has failed, so the condition is tried
        // at least once, and once more after a wait that used up the time.
        if (deadline.hasExpired())
            return false;
        // Handling events here is what delivers the queued signals; with a plain sleep the record
        // would not grow and the waits on it would time out.
        QTest::qWait(kPollMs);
    }
    return true;
}

} // namespace

void BusRig::registerMetaTypes()
{
    KSRegister::registerMetaTypes();
    KSDevice::registerMetaTypes();
    KSUpload::registerMetaTypes();
    KSMsgService::registerMetaTypes();
    KSPipeListHandler::registerMetaTypes();
}

void BusRig::addNetworkPort(KSHandler *handler, const QString &name, quint16 simPort,
                                   int protocol, int timeoutMs)
{
    handler->portSetNetwork(name, QStringLiteral("127.0.0.1"), 0, QStringLiteral("127.0.0.1"),
                            simPort, protocol, timeoutMs, false);
}

void BusRig::addSerialPort(KSHandler *handler, const QString &path, int timeoutMs)
{
    SerialPortEnumerator::setSuppliedPorts({tSerialPortEntry{path, QString(), false, 0, false, 0}});
    // The setting takes one byte, so the time-out must not exceed 255 ms: 300 would arrive as 44.
    handler->setSerialportTimeout(quint8(timeoutMs));
}

void BusRig::setSpecificRange(KSHandler *handler, quint8 first, quint8 last)
{
    handler->setAdvancedSettingsEnabled(true);
    handler->setSpecificScan(true);
    handler->setSpecificScanRange(first, last);
}

BusRig::BusRig(KSHandler *handler, const QString &port, bool autoMode,
                             bool liveMode, const QMap<quint8, quint16> &predefined)
{
    m_controller = new KSController(handler, port, autoMode, liveMode);
    // Done before the move to the worker thread, while a direct call cannot meet a running
    // controller.
    for (auto it = predefined.cbegin(); it != predefined.cend(); ++it)
        m_controller->addPreDefinedDevice(it.key(), it.value());
    m_thread.setObjectName(port);
    m_controller->moveToThread(&m_thread);
    // The loop taps follow the dispatcher from before the controller's first
    // step: this runs in the worker thread, ahead of the main loop.
    std::shared_ptr<Taps> taps = m_taps;
    // The thread object lives in the test's thread but emits started() from the worker, so only a
    // direct connection runs this lambda in the worker. The lambda holds its own share of the
    // taps.
    QObject::connect(
        &m_thread, &QThread::started, &m_thread,
        [taps] {
            // Without an argument, instance() gives the dispatcher of the calling thread, here the
            // worker's.
            QAbstractEventDispatcher *dispatcher = QAbstractEventDispatcher::instance();
            if (!dispatcher)
                return;
            // The list is read on each call, so taps added later run too. The mutex is held
            // meanwhile, so a tap must not add another tap: it would block on its own lock.
            auto runLoopTaps = [taps] {
                QMutexLocker locker(&taps->mutex);
                for (const LoopTap &tap : taps->loops)
                    tap();
            };
            QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, dispatcher,
                             runLoopTaps, Qt::DirectConnection);
            QObject::connect(dispatcher, &QAbstractEventDispatcher::awake, dispatcher,
                             runLoopTaps, Qt::DirectConnection);
        },
        Qt::DirectConnection);
    // Slots run in connection order, so this must stay below the tap connection, or the first step
    // would run untapped.
    QObject::connect(&m_thread, &QThread::started, m_controller.data(), &KSController::mainloop);
    // Deferred deletion is still carried out as the thread finishes, so the controller is
    // destroyed in its own thread and m_controller turns null.
    QObject::connect(&m_thread, &QThread::finished, m_controller.data(), &QObject::deleteLater);

    KSController *c = m_controller;
    BusRigEvents *e = &m_events;
    // Queued into the test's thread, in the order the controller emitted.
    auto follow = [c, e](auto signal, auto method) {
        QObject::connect(c, signal, e, [e, method](auto... args) { (e->*method)(args...); },
                         Qt::QueuedConnection);
    };
    follow(&KSController::sigOpening, &BusRigEvents::onOpening);
    follow(&KSController::sigOpened, &BusRigEvents::onOpened);
    follow(&KSController::sigOpenFail, &BusRigEvents::onOpenFail);
    follow(&KSController::sigClosing, &BusRigEvents::onClosing);
    follow(&KSController::sigClosed, &BusRigEvents::onClosed);
    follow(&KSController::sigBusScanStarted, &BusRigEvents::onScanStarted);
    follow(&KSController::sigBusScanProgress, &BusRigEvents::onScanProgress);
    follow(&KSController::sigBusScanDeviceFound, &BusRigEvents::onScanFound);
    follow(&KSController::sigBusScanEnded, &BusRigEvents::onScanEnded);
    follow(&KSController::sigDeviceCreated, &BusRigEvents::onCreated);
    follow(&KSController::sigDeviceRemoved, &BusRigEvents::onRemoved);
    follow(&KSController::sigDeviceUploadStarted, &BusRigEvents::onUploadStarted);
    follow(&KSController::sigDeviceUploadProgress, &BusRigEvents::onUploadProgress);
    follow(&KSController::sigDeviceUploadEnded, &BusRigEvents::onUploadEnded);
    // Connected before the thread starts: a connection made while the
    // controller emits would race with the emission.
    QObject::connect(
        c, &KSController::sigKestaMessageData, c,
        [taps](const QString &, const QString &header, const QString &data) {
            // The taps run inside the emission, so the controller goes on only after they return.
            QMutexLocker locker(&taps->mutex);
            for (const TraceTap &tap : taps->traces)
                tap(header, data);
        },
        Qt::DirectConnection);
    m_thread.start();
}

// The port is closed first because the controller needs its running event loop to report "closed";
// quit() ends that loop.
BusRig::~BusRig()
{
    if (m_controller && m_controller->isOpened())
        close();
    m_thread.quit();
    m_thread.wait(kStepWaitMs);
}

void BusRig::tapTraces(TraceTap tap)
{
    QMutexLocker locker(&m_taps->mutex);
    m_taps->traces.push_back(std::move(tap));
}

void BusRig::tapEventLoop(LoopTap tap)
{
    QMutexLocker locker(&m_taps->mutex);
    m_taps->loops.push_back(std::move(tap));
}

bool BusRig::open()
{
    // Counted before the call, so an "opened" from an earlier open() does not satisfy the wait. A
    // failed open is not looked for and therefore uses up the whole time-out.
    const int opened = m_events.count(QStringLiteral("opened"));
    m_controller->open();
    return waitFor([&] { return m_events.count(QStringLiteral("opened")) > opened; }, kStepWaitMs);
}

// Normal and aborted ends both count. The total is compared, not the change, so a test waiting for
// a second scan has to pass 1; with 0 the first scan's end is enough.
bool BusRig::waitScanEnded(int endedBefore)
{
    return waitFor(
        [&] {
            return m_events.count(QStringLiteral("scanended 0"))
                       + m_events.count(QStringLiteral("scanended 1"))
                   > endedBefore;
        },
        kStepWaitMs);
}

bool BusRig::waitMode(quint8 address, DevModes mode, int timeoutMs)
{
    return waitFor(
        [&] {
            // Looked up afresh on each poll, since the device may be missing, appear late or be
            // replaced while waiting.
            KSDevice *device = m_controller->deviceGet(address);
            return device && device->getDeviceMode() == mode;
        },
        timeoutMs);
}

bool BusRig::close()
{
    const int closed = m_events.count(QStringLiteral("closed"));
    m_controller->close();
    return waitFor([&] { return m_events.count(QStringLiteral("closed")) > closed; }, kStepWaitMs);
}
