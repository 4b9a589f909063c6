#pragma once
// KSController: the per-port engine of the Kesta bus.
//
// The bus manager creates one controller per opened port, moves it into a
// worker thread of its own (named after the port) and connects the thread's
// started() to mainloop(). From then on everything the controller does runs
// in that thread: it opens the port's byte pipe and telegram service, scans
// the bus, keeps one module object per module found and services their
// registers one telegram at a time.
//
// There is no loop of its own: mainloop() performs one step and re-arms
// itself with a single-shot timer (rearmMainloop), or leaves the next step
// to the reply of the telegram it has just sent. While the port is closed it
// polls every kClosedPollMs for an open request.
//
// Other threads call only the request slots (open, close, errorClose and
// the flag setters) and the read accessors; these touch the flags under
// `lock` (or read single atomic flags) and return at once. The opening,
// opened, open-failed, closing and closed notifications are connected by the
// manager as blocking queued connections, so the worker waits until the
// manager has handled each of them; `lock` is never held while emitting.
//
// The source is split by concern: kscontroller.cpp holds construction, the
// main loop, open and close; the module map, register service, results and
// bus scan go into kscontroller_*.cpp files of their own.

#include "kspipelisthandler.h"
#include "ksupload.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QReadWriteLock>
#include <QString>

#include <atomic>

class KSDevice;
class KSDeviceLogger;
class KSHandler;
class KSMsgService;
class KSPipe;
class KSRegister;
class QThread;
class QTimer;

class KSController : public QObject
{
    Q_OBJECT

public:
    // Main-loop re-arm delays.
    static constexpr int kClosedPollMs = 10;            // closed, or just opened or closed
    static constexpr int kResultRearmMs = 1;            // after a register result; nothing to send
    static constexpr int kPredefinedDeviceRearmMs = 50; // after a predefined module was created
    static constexpr int kSpeedChangeRearmMs = 10;      // around a serial speed change
    // Delay between a pipe's fatal error and the close request.
    static constexpr int kFatalErrorCloseDelayMs = 1;
    // Reply time-out when the registry does not know the port at construction.
    static constexpr int kUnknownPortTimeoutMs = 50;
    // Attempts of the speed-register write.
    static constexpr int kSpeedChangeRetries = 3;
    // No exclusive or held module.
    static constexpr qint16 kNoDevice = -1;
    // Scan range and specific range before the settings are loaded.
    static constexpr quint8 kDefaultScanStart = 1;
    static constexpr quint8 kDefaultScanEnd = 160;

    // `handler` is the manager (not owned); it is asked for the port record,
    // the scan settings and the log-database path, and takes log lines.
    KSController(KSHandler *handler, const QString &pipename, bool autoMode, bool liveMode,
                 QObject *parent = nullptr);
    ~KSController() override;

    // ---- Read from any thread ----------------------------------------------
    QString getPipeName() const { return pipename; }
    bool isSerialPort() const { return isSerial; } // from the record at construction
    int getMsgTimeout() const { return msgTimeout; }
    bool isOpened() const { return opened; }
    bool isOpenRequested() const { return openRequested; }
    bool isCloseRequested() const { return closeRequested; }
    bool isScanning() const { return scanning; }

    // ---- Written by the manager from its thread ------------------------------
    bool getAutoMode() const { return autoMode; }
    void setAutoMode(bool enabled) { autoMode = enabled; }
    bool getLiveMode() const { return liveMode; }
    void setLiveMode(bool enabled) { liveMode = enabled; }
    bool getSpeedChangeAllowed() const { return speedChangeAllowed; }
    void setSpeedChangeAllowed(bool allowed) { speedChangeAllowed = allowed; }

public slots:
    // Request slots: any thread; they only set flags under the write lock.
    // Closed: request an open. Open, idle and in automatic mode: request a
    // new scan.
    void open();
    // Open: request a close.
    void close();
    // Logs "Closing communication on <port> due to: <errorStr>" through the
    // manager, then requests a close when open.
    void errorClose(QString errorStr);
    // Requests a close after kFatalErrorCloseDelayMs; the text is not used.
    void slotFatalError(QString errorString);

    // One step in the controller's thread (see kscontroller.cpp).
    void mainloop();

    // Relays the telegram service's per-second counters as sigServiceReport.
    void slotMessageServiceReport(int txTlgsSec, int rxTlgsSec, int txBytesSec, int rxBytesSec,
                                  int timeoutErrSec, int crcErrSec, int garbageErrSec,
                                  int overrunErrSec, int syncErrSec);

signals:
    // Lifecycle; the first argument is always the port name.
    void sigOpening(QString pipename);
    void sigOpened(QString pipename);
    void sigOpenFail(QString pipename, QString errMsg);
    void sigClosing(QString pipename);
    void sigClosed(QString pipename);

    // Bus scan.
    void sigBusScanStarted(QString pipename);
    void sigBusScanProgress(QString pipename, uchar curDevId, uchar maxDevId);
    void sigBusScanDeviceFound(QString pipename, uchar deviceId, ushort deviceType);
    void sigBusScanEnded(QString pipename, bool aborted);

    // Module events.
    void sigDeviceCreated(QString pipename, uchar deviceId, ushort deviceType, uchar deviceSysType);
    void sigDeviceRemoved(QString pipename, uchar deviceId, ushort deviceType, uchar deviceSysType);
    void sigDeviceUploadStarted(QString pipename, uchar deviceId, ushort deviceType,
                                uchar deviceSysType);
    void sigDeviceUploadProgress(QString pipename, uchar deviceId, ushort deviceType,
                                 uchar deviceSysType, int percent);
    void sigDeviceUploadEnded(QString pipename, uchar deviceId, ushort deviceType,
                              uchar deviceSysType, DevUplErrorTypes result);

    // Telegram service traffic: counters per second and trace lines (with
    // the PIC bootloader access code masked).
    void sigServiceReport(QString pipename, int txTlgsSec, int rxTlgsSec, int txBytesSec,
                          int rxBytesSec, int timeoutErrSec, int crcErrSec, int garbageErrSec,
                          int overrunErrSec, int syncErrSec);
    void sigKestaMessageData(QString pipename, QString msgHeader, QString msgData);

    // Never emitted by the controller: the manager connects its own signals
    // of these names here, so its requests reach the device logger.
    void sigStartDeviceLogging();
    void sigStopDeviceLogging();
    void sigCloudConnectionEnable(bool enable);
    // Connected directly to the serial pipe's slotChangeSpeed at open.
    void sigChangeSerialSpeed(qint8 speedCap);

private:
    // Lifecycle steps, in the controller's thread.
    void performOpen();
    void performClose();
    // The effective scan settings of the manager, and the predefined modules.
    void loadScanSettings();
    // One scan step or, without a scan, one module-service pass; it re-arms
    // the loop itself or leaves that to the reply of the telegram it sent.
    void busScanning();
    // (Re)starts the single-shot loop timer; one pending step at most.
    void rearmMainloop(int delayMs);

    // Guards the request flags, the module map and the external register list
    // against the manager's thread. Not recursive: never held while emitting
    // or while calling into a module object.
    mutable QReadWriteLock lock;

    QPointer<KSHandler> handler;

    std::atomic<bool> opened{false};
    std::atomic<bool> openRequested{false};
    std::atomic<bool> closeRequested{false};

    qint8 speedCapTarget = 0;
    std::atomic<bool> speedChangeAllowed{true};
    bool speedChangePending = false;
    quint8 speedChangeDeviceId = 0;
    int speedChangeRetries = kSpeedChangeRetries;

    std::atomic<bool> autoMode{false};
    std::atomic<bool> liveMode{false};
    int msgTimeout = kUnknownPortTimeoutMs;

    // Scan settings, loaded at each successful open.
    quint8 scanEnd = kDefaultScanEnd;
    bool scanProbe128 = false;
    bool advancedSettings = false;
    bool fixedMasterId = false;
    bool specificScan = false;
    quint8 specificStart = kDefaultScanStart;
    quint8 specificEnd = kDefaultScanEnd;

    std::atomic<bool> scanRequested{false};
    std::atomic<bool> scanAbort{false};
    std::atomic<bool> scanning{false};

    const QString pipename;
    bool isSerial = false;
    QPointer<KSPipe> pipe;
    QPointer<KSMsgService> msgService; // child of the pipe
    QPointer<KSRegister> scanRegister; // every telegram goes through it

    // Copy of a register's next write content, for the telegram in flight.
    quint32 writeIndex = 0;
    QByteArray writeData;
    quint8 writeMsgType = 0;

    quint16 scanAddress = 0;
    qint16 exclusiveDevice = kNoDevice;
    qint16 heldDevice = kNoDevice;
    int scanTry = 0;
    QMap<quint8, quint16> predefinedDevices; // address -> module type

    quint8 pendingMsgType = 0;
    QByteArray sentData;
    QPointer<KSRegister> pendingRegister;

    int rrIndex = 0;
    QPointer<KSDevice> currentDevice;
    QPointer<KSRegister> currentRegister;

    // Register requests waiting to be sent: queued from outside, and the
    // four retry queues (busy: several per module; others: one per module).
    QList<QPointer<KSRegister>> externalRegisters;
    QMultiMap<quint8, QPointer<KSRegister>> busyRetries;
    QMap<quint8, QPointer<KSRegister>> timeoutRetries;
    QMap<quint8, QPointer<KSRegister>> crcRetries;
    QMap<quint8, QPointer<KSRegister>> comRetries;

    QMap<quint8, QPointer<KSDevice>> devices; // the module map, by bus address
    QElapsedTimer busyPacing;

    QPointer<QThread> loggerThread;
    QPointer<KSDeviceLogger> logger;

    // Created on the first step, in the controller's thread.
    QPointer<QTimer> loopTimer;
    // The access code whose traces are masked; read at each open.
    QString traceMaskCode;
};
