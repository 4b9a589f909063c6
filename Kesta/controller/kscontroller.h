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
// main loop, open and close; kscontroller_devices.cpp the module map, the
// exclusive module and the module-event relays; kscontroller_service.cpp the
// register service, the reply mapping, the result slots with their retry
// queues and the serial speed change; kscontroller_scan.cpp the bus scan.

#include "ksdevice.h"
#include "ksmsgservice.h"
#include "kspipelisthandler.h"
#include "ksbuslock.h"
#include "ksregister.h"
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

class KSDeviceLogger;
class KSHandler;
class KSPipe;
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
    // Bound on the wait for the device logger's thread at destruction.
    static constexpr int kLoggerStopWaitMs = 2000;
    // No exclusive or held module.
    static constexpr qint16 kNoDevice = -1;
    // Scan range and specific range before the settings are loaded.
    static constexpr quint8 kDefaultScanStart = 1;
    static constexpr quint8 kDefaultScanEnd = 160;
    // Default scan: address 128 is probed first; an answer there makes the
    // range 1..160, silence 1..40 (also the range with the fixed master id).
    static constexpr quint8 kScanProbeAddress = 128;
    static constexpr quint8 kScanShortEnd = 40;
    // A busy retry is taken at most once per this many milliseconds.
    static constexpr int kBusyRetryPacingMs = 100;
    // Any mode, for deviceGetAllIds.
    static constexpr DevModes kAnyDeviceMode = DevModes(255);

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
    // First and last address of the current scan range, set when a scan
    // starts (and when the probe of address 128 decides the default range).
    quint8 getScanFirst() const { return scanFirst; }
    quint8 getScanLast() const { return scanEnd; }

    // ---- Written by the manager from its thread ------------------------------
    bool getAutoMode() const { return autoMode; }
    void setAutoMode(bool enabled) { autoMode = enabled; }
    bool getLiveMode() const { return liveMode; }
    void setLiveMode(bool enabled) { liveMode = enabled; }
    bool getSpeedChangeAllowed() const { return speedChangeAllowed; }
    void setSpeedChangeAllowed(bool allowed) { speedChangeAllowed = allowed; }

    // ---- Module map: any thread, under the read lock -------------------------
    // True when a present module's mode is 8 "Uploading".
    bool isUploadActive() const;
    // The module the service serves alone (a transfer or an optimized log
    // download), -1 when none.
    int getExclusiveDevice() const { return exclusiveDevice; }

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
    // Open: request a bus scan unless one runs; stop the running scan early.
    void startBusScan();
    void stopBusScan();
    // Any thread: queue a register request of any module; the service sends it
    // when no retry of the module it serves is due, with fresh retry budgets.
    void readWriteRegsAppend(KSRegister *reg);

    // ---- Module map ------------------------------------------------------------
    // Present means: in the map, alive and not marked absent. The manager
    // reaches deviceCreate, deviceGet and deviceGetAll from other threads by
    // blocking queued invocation (argument types quint8, quint16, bool, bool,
    // QString); the other readers may be called directly from any thread.
    //
    // Controller's thread only: creates the module object at devId, or updates
    // the live flag, enabled flag and description of the present one there
    // (then no sigDeviceCreated). A requested type 0x20..0x2F switches the
    // controller to the fixed master id until the next open.
    KSDevice *deviceCreate(uchar devId, ushort devType, bool liveMode, bool enabled,
                           QString Description = QString());
    bool deviceExists(uchar devId) const;
    KSDevice *deviceGet(uchar devId) const;
    // Present modules in address order; with devType not 0 only that type.
    QList<KSDevice *> deviceGetAll(ushort devType = 0) const;
    // Addresses of the present modules, ascending; with a mode other than
    // kAnyDeviceMode only those in that mode.
    QList<quint8> deviceGetAllIds(DevModes mode = kAnyDeviceMode) const;
    // 256 entries: the module type of the present module at each address, else 0.
    QList<quint16> deviceGetAllTypes() const;
    // Controller's thread: mark the module absent and announce it with
    // sigDeviceRemoved; the object stays until the controller goes.
    void deviceRemove(uchar devId);
    void deviceRemoveAll();
    // Declares a module in advance; only before the worker thread starts. The
    // scan creates it with this type instead of reading its address.
    void addPreDefinedDevice(uchar devId, ushort devType);
    QString getLogDatabasePath() const;
    // Emits sigCloudConnectionEnable(enable).
    void cloudConnectionEnable(bool enable);

    // ---- Module events (connected to every module object) ----------------------
    // Arms a serial speed change; releases the exclusive hold of a module that
    // leaves its transfer other than by its end (disabled, forced mode).
    void slotDeviceModeChanged(KSDevice *device, DevModes oldMode, DevModes newMode,
                               DevErrors error);
    // The transfer's module becomes exclusive until the transfer ends.
    void slotDeviceUploadStarted(KSDevice *device);
    void slotDeviceUploadProgress(KSDevice *device, int percent);
    void slotDeviceUploadEnded(KSDevice *device, DevUplErrorTypes result);
    // An optimized log download makes its module exclusive; never while a
    // transfer holds the bus.
    void slotDeviceLogOptimizedChanged(KSDevice *device, bool optimized);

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
    // Emitted by cloudConnectionEnable.
    void sigCloudConnectionEnable(bool enable);
    // Connected directly to the serial pipe's slotChangeSpeed at open.
    void sigChangeSerialSpeed(qint8 speedCap);

private slots:
    // ---- Register service (controller's thread) -------------------------------
    // One service pass: speed change, choice of module and request, send.
    void deviceService();
    // Sends the telegram of currentRegister through scanRegister.
    void registerService();
    // Every reply or reply time-out of the telegram service.
    void slotPassRxMessage(uchar deviceId, uchar registerId, uchar msgType, RxStates msgStatus,
                           QByteArray msgData, uint msgIndex);
    void regSpeedChangeWrite();
    void regSpeedChangeWriteResult(KSRegister *reg, RegSetStatusTypes status,
                                   QByteArray writeData, uint writeIndex, uchar writeType);

    // Result slots, each connected directly to scanRegister for one telegram.
    void registerReadResult(KSRegister *reg, RegGetStatusTypes status, RegDataTypes dataType,
                            QByteArray readData, uint readIndex, bool requested);
    void registerReadAfterWriteResult(KSRegister *reg, RegGetStatusTypes status,
                                      RegDataTypes dataType, QByteArray readData, uint readIndex,
                                      bool requested);
    void registerWriteResult(KSRegister *reg, RegSetStatusTypes status, QByteArray writeData,
                             uint writeIndex, uchar writeType);
    void registerIndexWriteResultRd(KSRegister *reg, RegSetStatusTypes status,
                                    QByteArray writeData, uint writeIndex, uchar writeType);
    void registerIndexWriteResultWr(KSRegister *reg, RegSetStatusTypes status,
                                    QByteArray writeData, uint writeIndex, uchar writeType);
    void registerReadAfterWriteIndexWriteResult(KSRegister *reg, RegSetStatusTypes status,
                                                QByteArray writeData, uint writeIndex,
                                                uchar writeType);

    // ---- Bus scan (controller's thread) -------------------------------------------
    void busScanSend(int scanTry = 0);
    void busScanReSend();
    void busScanResult(KSRegister *reg, RegGetStatusTypes status, RegDataTypes dataType,
                       QByteArray readData, uint readIndex, bool requested);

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

    // ---- Module map helpers (kscontroller_devices.cpp) -------------------------
    // The present module at an address; read lock held by the caller.
    KSDevice *presentDeviceLocked(quint8 devId) const;
    // Makes the module at `address` the only one served (or none for -1 and
    // any value above 255), disabling every other present module, or enabling
    // them all again.
    void setExclusiveDevice(int address);
    // The one ending of an exclusive hold: no module is exclusive any more and
    // every present module but `leaving` is enabled again. `leaving` keeps its
    // enabled flag (a module the user disabled stays disabled).
    void releaseExclusiveDevice(KSDevice *leaving);

    // ---- Register service helpers (kscontroller_service.cpp) -------------------
    // One telegram through the telegram service; the reply arrives at
    // slotPassRxMessage.
    void sendRequest(int timeout, KSRegister *reg, uchar devId, uchar regId, uchar msgType,
                     const QByteArray &payload, uint index);
    // Re-targets scanRegister at the request's register and copies the flags
    // the reply mapping needs (NACK as busy, extended time-out).
    void prepareScanRegister(KSRegister *request);
    // Write of a 32-bit index to the index register 0x8F of the request's module.
    void sendIndexWrite(KSRegister *request, quint32 index,
                        void (KSController::*resultSlot)(KSRegister *, RegSetStatusTypes,
                                                         QByteArray, uint, uchar));
    // Plain read of the request's register through scanRegister.
    void sendRead(KSRegister *request, uint index,
                  void (KSController::*resultSlot)(KSRegister *, RegGetStatusTypes, RegDataTypes,
                                                   QByteArray, uint, bool));
    void disconnectScanRegister();
    // Read-back after a final write outcome OK or NACK, or the re-arm.
    void readAfterWrite(KSRegister *request);
    // Takes the next request of a retry queue (null entries are dropped).
    QPointer<KSRegister> takeRetry(QMap<quint8, QPointer<KSRegister>> &queue, quint8 devId);
    QPointer<KSRegister> takeFirstRetry(QMap<quint8, QPointer<KSRegister>> &queue);
    QPointer<KSRegister> takeBusyRetry(bool anyModule, quint8 devId);
    QPointer<KSRegister> takeExternalRegister();
    // How a failed outcome is counted and whether NACK may count as busy.
    struct tFailureTexts
    {
        QString text;       // the count message of every failure kind
        QString nackBusy;   // the message of a NACK counted as busy; empty: never
    };
    // Counts a failure of `request` and queues its retry; when no retry is
    // left, or its queue already holds another request of the module, calls
    // `finalOutcome` with the status. Returns false only for status 0.
    template<typename Final>
    bool retryOrFinish(KSRegister *request, int status, const tFailureTexts &texts,
                       Final finalOutcome);
    // Both read result slots end here; forced: report even an unchanged value.
    void finishReadResult(KSRegister *reg, RegGetStatusTypes status, const QByteArray &readData,
                          uint readIndex, bool forced);
    // Queue insertion; false when the queue already holds another request of
    // the same module (single queues).
    bool queueRetry(QMap<quint8, QPointer<KSRegister>> &queue, KSRegister *request);
    void queueBusyRetry(KSRegister *request);
    // The module object stored at the request's module address, if any.
    KSDevice *counterDevice(KSRegister *request) const;
    // "Register 0x%1 ..." with the register id as two upper-case hex digits.
    QString registerText(const char *text, KSRegister *request) const;

    // ---- Bus scan helpers (kscontroller_scan.cpp) --------------------------------
    void startScan();
    void scanStep();
    void endScan();
    // Handles scanAddress: a predefined module is created, any other address read.
    void scanHandleAddress();
    // Narrows the range after the probe of address 128 (answered or not).
    void scanDecideDefaultRange(bool answered);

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

    // Scan settings, loaded at each successful open. The first and last
    // address of the range in force are also read by the main thread.
    std::atomic<quint8> scanFirst{kDefaultScanStart};
    std::atomic<quint8> scanEnd{kDefaultScanEnd};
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
    // The hold on the port's bus endpoint, from the opening to the close.
    KSBusLock busLock;
    QPointer<KSMsgService> msgService; // child of the pipe
    QPointer<KSRegister> scanRegister; // every telegram goes through it

    // Copy of a register's next write content, for the telegram in flight.
    quint32 writeIndex = 0;
    QByteArray writeData;
    quint8 writeMsgType = 0;

    quint16 scanAddress = 0;
    std::atomic<qint16> exclusiveDevice{kNoDevice};
    // The exclusive module holds the bus for a firmware transfer (not for a
    // log download): log-download changes leave the hold alone meanwhile.
    bool exclusiveForUpload = false;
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
