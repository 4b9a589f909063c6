#pragma once
// KSDevice: one module at one address on one Kesta bus.
//
// The module object holds everything known about the module (identity,
// versions, serial numbers, status registers, mode, last error, error
// counters, bookkeeping of its two logs), owns the register requests through
// which that knowledge is read and its firmware-transfer holder, and reports
// every change by signals.
//
// Its controller creates it, is its parent and runs it in the port's worker
// thread: once per service pass the controller calls serviceStep() and sends
// the register request it returns; the final outcome comes back through the
// register's sigRegisterRead into the decoding slots (ksdevice_decode.cpp).
// The discovery and normal-mode sequence (analyzeStep, ksdevice_analyze.cpp)
// and the firmware transfer (uploadStep, ksdevice_upload.cpp) are the two
// state machines that serviceStep drives.
//
// Threads: the worker thread runs construction, the slots, the service step
// and the state machines; the main thread calls the read operations,
// requestUpload, enabling and the optimized-download setters; the device
// logger's thread calls the log requests and download reports. Every member
// is guarded by one non-recursive read-write lock; no operation holds it
// while it calls another that takes it, and every signal is emitted after
// the lock has been released, so receivers in any thread may call back.

#include "kscloudconnection.h"
#include "ksregister.h"
#include "ksupload.h"
#include "tfirmwaredetails.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QList>
#include <QMap>
#include <QMetaType>
#include <QObject>
#include <QPointer>
#include <QReadWriteLock>
#include <QString>

// A module's mode.
enum DevModes : int {
    DevModeDisabled = 0,         // "Disabled": not serviced
    DevModeAnalyzeType = 1,      // "Analyze": reading the module type register
    DevModeAnalyze = 2,          // "Analyze": running the discovery sequence
    DevModeNormal = 3,           // "Normal": polling
    DevModeDownloadingLog = 4,   // "Downloading Log": a log is downloaded optimized
    DevModeTimeout = 5,          // "Timeout": resting after a failed read
    DevModeUploadStart = 6,      // "Upload start"
    DevModeUploadError = 7,      // "Upload error"
    DevModeUploading = 8,        // "Uploading"
    DevModeUploadComplete = 9,   // "Upload complete"
    DevModeUploadNeedsFw = 10,   // "Upload needs FW"
    DevModePowerCycleNeeded = 11, // "Power cycling required"
};

// The error that came with a module's last mode change.
enum DevErrors : int {
    DevErrNone = 0,            // "No error"
    DevErrCrcOnRead = 1,       // "CRC error on read" (display only)
    DevErrTimeoutOnRead = 2,   // "Timeout error on read"
    DevErrComOnRead = 3,       // "Communication error on read"
    DevErrAppOnRead = 4,       // "Application error on read" (display only)
    DevErrCrcOnWrite = 5,      // "CRC error on write" (display only)
    DevErrTimeoutOnWrite = 6,  // "Timeout error on write" (display only)
    DevErrComOnWrite = 7,      // "Communication error on write" (display only)
    DevErrAppOnWrite = 8,      // "Application error on write" (display only)
    DevErrUpload = 9,          // "Upload error"
};

Q_DECLARE_METATYPE(DevModes)
Q_DECLARE_METATYPE(DevErrors)

class KSDevice : public QObject
{
    Q_OBJECT

public:
    // Register ids of a module.
    enum RegisterIds : quint8 {
        kRegLogAck = 0x30,             // write of 4 zero bytes after some log records
        kRegModuleType = 0x61,         // module type
        kRegPcbVersion = 0x62,         // PCB version
        kRegAccessCode = 0x63,         // access status; the PIC access code is written here
        kRegFirmwareVersion = 0x64,    // application firmware version
        kRegModuleSerial = 0x65,       // module serial number
        kRegStatusBits = 0x66,         // status bits
        kRegErrorCode = 0x67,          // the module's own error code
        kRegSpeedCap = 0x68,           // serial speed capability; PIC bootload-mode write
        kRegSysType = 0x6B,            // system type
        kRegBootloaderVersion = 0x6D,  // bootloader version
        kRegPcbSerial = 0x6E,          // PCB serial number
        kRegPrimaryLogHead = 0x84,     // primary log head index
        kRegPrimaryLogTail = 0x85,     // primary log tail index
        kRegPrimaryLogInterval = 0x86, // primary log interval
        kRegPrimaryLogRecord = 0x87,   // primary log record, read index by index
        kRegSecondaryLogHead = 0x88,   // secondary log head index
        kRegSecondaryLogTail = 0x89,   // secondary log tail index
        kRegSecondaryLogInterval = 0x8A, // secondary log interval
        kRegSecondaryLogRecord = 0x8B, // secondary log record, read index by index
        kRegUserArea = 0x8D,           // user area text
        kRegLogParameters = 0x8E,      // record counts of both logs
        kRegIndex = 0x8F,              // index register, written before an indexed access
        kRegUploadLineCount = 0xFC,    // AVR bootloader: number of records
        kRegUploadEntry = 0xFD,        // AVR bootloader: entry command
        kRegUploadRecord = 0xFE,       // bootloader: one Intel-HEX record
        kRegUploadStatus = 0xFF,       // bootloader state
    };

    // Values of the upload status register (bootloader state).
    enum UploadStatusValues : quint8 {
        kUplStatusIdle = 0,       // nothing to do
        kUplStatusStart = 1,      // the bootloader waits for a transfer
        kUplStatusErrorFirst = 2, // 2, 3 and 4: the module reports an error
        kUplStatusErrorLast = 4,
        kUplStatusNeedsFw = 5,    // the module has no valid application
    };

    // Steps of the firmware transfer (uploadState): what the next step
    // waits for.
    enum UploadStates : int {
        kUplStateStart = 0,          // start
        kUplStateAvrEntry = 1,       // AVR: outcome of the entry write
        kUplStateAvrStatus = 2,      // AVR: outcome of a status read
        kUplStateAvrRecordCount = 3, // AVR: outcome of the record-count write
        kUplStateAvrRecord = 4,      // AVR: outcome of a record write
        kUplStatePicAccessCode = 5,  // PIC: the access-code write (outcome not examined)
        kUplStatePicBootMode = 6,    // PIC: the bootload-mode write (outcome not examined)
        kUplStatePicStatus = 7,      // PIC: outcome of a status read
        kUplStatePicRecord = 8,      // PIC: outcome of a record write
        kUplStateDone = 9,           // the transfer is over; this and higher do nothing
    };

    // A module that timed out rests this long before it starts again.
    static constexpr int kTimeoutRestMs = 3000;
    // Registers one discovery reads: the module type in mode 1, then the
    // identity and state registers in mode 2, each once.
    static constexpr int kDiscoveryReads = 21;
    // Log status reports go out at least this often per log.
    static constexpr int kLogStatusIntervalMs = 2000;
    // An optimized download serves record requests at once within these
    // windows after the last record.
    static constexpr int kFastLogWindowMs = 1500;
    static constexpr int kLogWindowMs = 500;
    // Highest log record index until the log parameters are known.
    static constexpr quint32 kUnknownLogLastIndex = 0x3FFFF;

    KSDevice(uchar deviceId, ushort deviceType, bool live, bool enabled, QString description,
             QObject *parent = nullptr);
    ~KSDevice() override;

    // Registers DevModes, DevErrors and the cloud state type for queued
    // signals (idempotent).
    static void registerMetaTypes();

    // ---- Read operations (any thread) ---------------------------------
    uchar getDeviceId() const;
    ushort getDeviceType() const;
    uchar getDeviceSysType() const;
    bool getDeviceEnabled() const;
    bool getDeviceLive() const;
    QString getDeviceDesc() const;
    DevModes getDeviceMode() const;
    DevErrors getDeviceError() const;
    DevUplErrorTypes getUploadError() const;
    uchar getPCBVersion() const;
    uint getStatusBits() const;
    ushort getErrorCode() const;
    uchar getAccessStatus() const;
    ushort getBootloadVer() const;
    ushort getFirmwareVer() const;
    QString getBootloadStr() const;
    QString getFirmwareStr() const;
    QString getModuleSerial() const;
    QString getPCBSerial() const;
    QString getUserArea() const;
    signed char getModuleSpeedCap() const;
    bool getRelaxedAnalyzeMode() const;
    qulonglong getBusyCount() const;
    qulonglong getTimeoutCount() const;
    qulonglong getNackCount() const;
    qulonglong getCrcCount() const;
    qulonglong getComCount() const;
    // The header of the image held for the transfer (empty when none).
    tFirmwareDetails getUploadDetails() const;
    // The step of the discovery sequence and of the transfer.
    int getAnalyzeState() const;
    int getUploadState() const;
    // How often the discovery has gone past the furthest step it had reached
    // before: it grows while the module's identity and state registers are
    // being read for the first time since the module was enabled or last
    // became ready, and stands still while the module rests, repeats the
    // steps it has been through already (a discovery that starts again after
    // a time-out) or is ready. Waits for modules follow it to tell a bus that
    // is still reading its modules from one that is stuck.
    quint32 getDiscoveryAdvances() const;

    // Presence on the bus: set at construction, cleared by the controller's
    // remove operations; controller readers skip modules that are not present.
    bool getDevicePresent() const;
    void setDevicePresent(bool present);

    // ---- Log-state reads (any thread; never called under the lock) ----
    bool hasFastLog() const;
    bool hasMainLog() const;
    bool hasSlowLog() const;
    bool hasTextLog() const;
    bool getFastLogOptimized() const;
    bool getMainLogOptimized() const;
    bool getSlowLogOptimized() const;
    bool getTextLogOptimized() const;
    bool getLogOptimized() const;
    // Download progress in percent; records read and to read in the out
    // parameters. All 0 for a log the module does not have.
    double getFastLogStatus(quint32 &logPos, quint32 &logSize) const;
    double getMainLogStatus(quint32 &logPos, quint32 &logSize) const;
    double getSlowLogStatus(quint32 &logPos, quint32 &logSize) const;
    double getTextLogStatus(quint32 &logPos, quint32 &logSize) const;

    // ---- Upload start (main thread) -----------------------------------
    // Accepted in modes 3, 7 and 10 for an image of the module's type: holds
    // the image, clears the version of the part to be replaced, sets mode 6
    // and flags the request; the transfer starts at the next service pass.
    bool requestUpload(const tFirmwareData &firmware);

    // Text of hexadecimal digit pairs from start on as bytes (text length / 2
    // bytes; a pair that is not hexadecimal or lies past the end gives 0).
    static QByteArray hexToBytes(const QString &text, int start);

    // ---- Firmware transfer --------------------------------------------
    // The PIC bootloader access code the transfer writes (eight upper-case
    // letters, the port registry's "Communication/Settings" value; the
    // controller sets it when it creates the module). A value that is not
    // eight upper-case letters is refused (false) and the code is kept.
    // Until set, the registry's default. Never written to a trace or log.
    bool setPicAccessCode(const QString &code);
    // The AVR bootloader entry command for an image header: the module
    // type; for images of version-information kind 3 also the program
    // type and, when encoded, the encoding number and the key's bytes.
    static QByteArray uploadEntryCommand(const tFirmwareDetails &details);

public slots:
    // ---- Register map (the module's thread) ----------------------------
    KSRegister *registerCreate(uchar regId, PriorityTypes priority, RegDataTypes dataType,
                               bool live = true);
    bool registerExists(uchar regId) const;
    KSRegister *registerGet(uchar regId) const;
    QList<KSRegister *> registerGetAll() const;
    QList<quint8> registerGetAllIds() const;
    QList<quint8> registerGetAllIds(PriorityTypes priority) const;
    KSRegister *registerGetUrgent() const;
    void registerRemove(uchar regId);
    void registerRemoveAll();

    // ---- Service (the controller's thread) -----------------------------
    // The request to send next for this module, or null.
    KSRegister *serviceStep();
    void setMode(DevModes mode, DevErrors error, DevUplErrorTypes uploadError);
    void incBusyCount(QString message);
    void incTimeoutCount(QString message);
    void incNackCount(QString message);
    void incCrcCount(QString message);
    void incComCount(QString message);
    // The module's log identity "T<type>M<serial>P<pcb serial>C00000000".
    QString getUniqueId() const;

    // ---- Enabling ------------------------------------------------------
    void deviceSetEnabled(bool devEnabled = true);
    void deviceSetLive(bool live = true);
    void setDeviceDesc(QString description);

    // ---- Options -------------------------------------------------------
    void setForcedMode(DevModes mode);
    void setRelaxedAnalyzeMode(bool relaxed);

    // ---- Log requests (device logger) ----------------------------------
    void requestFastLogStatus();
    void requestSlowLogStatus();
    void requestMainLogStatus();
    void requestTextLogStatus();
    void requestFastLogData(uint firstIndex, uint lastIndex);
    void requestSlowLogData(uint firstIndex, uint lastIndex);
    void requestMainLogData(uint firstIndex, uint lastIndex);
    void requestTextLogData(uint firstIndex, uint lastIndex);

    // ---- Log download reports ------------------------------------------
    void setDeviceStatusFastLogDownload(double percent, uint logPos, uint logSize, bool active);
    void setDeviceStatusSlowLogDownload(double percent, uint logPos, uint logSize, bool active);
    void setDeviceStatusMainLogDownload(double percent, uint logPos, uint logSize, bool active);
    void setDeviceStatusTextLogDownload(double percent, uint logPos, uint logSize, bool active);
    void setDeviceOptimizedFastLogDownload(bool optimize);
    void setDeviceOptimizedSlowLogDownload(bool optimize);
    void setDeviceOptimizedMainLogDownload(bool optimize);
    void setDeviceOptimizedTextLogDownload(bool optimize);

    // ---- Which logs the module keeps (discovery sequence) ---------------
    void setHasFastLog(bool hasLog);
    void setHasMainLog(bool hasLog);
    void setHasSlowLog(bool hasLog);
    void setHasTextLog(bool hasLog);

    // ---- Cloud reports, relayed unchanged --------------------------------
    void setCloudStatusFastLogUpload(double percent, uint cloudPos, uint cloudSize, bool active);
    void setCloudStatusSlowLogUpload(double percent, uint cloudPos, uint cloudSize, bool active);
    void setCloudStatusMainLogUpload(double percent, uint cloudPos, uint cloudSize, bool active);
    void setCloudStatusTextLogUpload(double percent, uint cloudPos, uint cloudSize, bool active);
    void setCloudConnectedStatus(KSCloudConnection::tCloudConnectionState state, QString message);

    // ---- Register results (decoding, ksdevice_decode.cpp) ---------------
    void onRegUploadStatusRead(KSRegister *reg, RegGetStatusTypes status, RegDataTypes dataType,
                               QByteArray readData, uint readIndex, bool requested);
    void onRegModuleTypeRead(KSRegister *reg, RegGetStatusTypes status, RegDataTypes dataType,
                             QByteArray readData, uint readIndex, bool requested);
    void onRegSysTypeRead(KSRegister *reg, RegGetStatusTypes status, RegDataTypes dataType,
                          QByteArray readData, uint readIndex, bool requested);
    void onRegPCBVersionRead(KSRegister *reg, RegGetStatusTypes status, RegDataTypes dataType,
                             QByteArray readData, uint readIndex, bool requested);
    void onRegStatusBitsRead(KSRegister *reg, RegGetStatusTypes status, RegDataTypes dataType,
                             QByteArray readData, uint readIndex, bool requested);
    void onRegErrorCodeRead(KSRegister *reg, RegGetStatusTypes status, RegDataTypes dataType,
                            QByteArray readData, uint readIndex, bool requested);
    void onRegAccessCodeRead(KSRegister *reg, RegGetStatusTypes status, RegDataTypes dataType,
                             QByteArray readData, uint readIndex, bool requested);
    void onRegBootloadVerRead(KSRegister *reg, RegGetStatusTypes status, RegDataTypes dataType,
                              QByteArray readData, uint readIndex, bool requested);
    void onRegFirmwareVerRead(KSRegister *reg, RegGetStatusTypes status, RegDataTypes dataType,
                              QByteArray readData, uint readIndex, bool requested);
    void onRegModSerialRead(KSRegister *reg, RegGetStatusTypes status, RegDataTypes dataType,
                            QByteArray readData, uint readIndex, bool requested);
    void onRegPCBSerialRead(KSRegister *reg, RegGetStatusTypes status, RegDataTypes dataType,
                            QByteArray readData, uint readIndex, bool requested);
    void onRegUserAreaRead(KSRegister *reg, RegGetStatusTypes status, RegDataTypes dataType,
                           QByteArray readData, uint readIndex, bool requested);
    void onRegModSpeedCapRead(KSRegister *reg, RegGetStatusTypes status, RegDataTypes dataType,
                              QByteArray readData, uint readIndex, bool requested);
    void onRegPrimaryLogHeadRead(KSRegister *reg, RegGetStatusTypes status, RegDataTypes dataType,
                                 QByteArray readData, uint readIndex, bool requested);
    void onRegPrimaryLogTailRead(KSRegister *reg, RegGetStatusTypes status, RegDataTypes dataType,
                                 QByteArray readData, uint readIndex, bool requested);
    void onRegPrimaryLogIntervalRead(KSRegister *reg, RegGetStatusTypes status,
                                     RegDataTypes dataType, QByteArray readData, uint readIndex,
                                     bool requested);
    void onRegSecondaryLogHeadRead(KSRegister *reg, RegGetStatusTypes status,
                                   RegDataTypes dataType, QByteArray readData, uint readIndex,
                                   bool requested);
    void onRegSecondaryLogTailRead(KSRegister *reg, RegGetStatusTypes status,
                                   RegDataTypes dataType, QByteArray readData, uint readIndex,
                                   bool requested);
    void onRegSecondaryLogIntervalRead(KSRegister *reg, RegGetStatusTypes status,
                                       RegDataTypes dataType, QByteArray readData, uint readIndex,
                                       bool requested);
    void onRegLogParametersRead(KSRegister *reg, RegGetStatusTypes status, RegDataTypes dataType,
                                QByteArray readData, uint readIndex, bool requested);

signals:
    // identity
    void sigDeviceIdChanged(KSDevice *device, uchar oldDeviceId, uchar newDeviceId);
    void sigDeviceTypeChanged(KSDevice *device, ushort oldTypeId, ushort newTypeId);
    void sigDeviceSysTypeChanged(KSDevice *device, uchar SysType);
    void sigDeviceDescChanged(KSDevice *device, QString deviceDesc);
    void sigDeviceEnableChanged(KSDevice *device, bool deviceEnabled);
    void sigDeviceLiveChanged(KSDevice *device, bool deviceLive);
    // register values
    void sigDevicePCBVersionChanged(KSDevice *device, uchar pcbVersion);
    void sigDeviceStatusBitsChanged(KSDevice *device, uint statusBits);
    void sigDeviceErrorCodeChanged(KSDevice *device, ushort errorCode);
    void sigDeviceAccessCodeChanged(KSDevice *device, uchar accessStatus);
    void sigDeviceBlVerChanged(KSDevice *device, ushort bootloadVer, QString bootloadStr);
    void sigDeviceFwVerChanged(KSDevice *device, ushort firmwareVer, QString firmwareStr);
    void sigDeviceModuleSerialChanged(KSDevice *device, QString serialStr);
    void sigDevicePCBSerialChanged(KSDevice *device, QString serialStr);
    void sigDeviceUserAreaChanged(KSDevice *device, QString userStr);
    void sigDeviceModuleSpeedCapChanged(KSDevice *device, signed char speedCap);
    // mode
    void sigDeviceModeChanged(KSDevice *device, DevModes oldMode, DevModes newMode,
                              DevErrors error);
    // Just before the mode becomes 3 "Normal".
    void sigDeviceReady(KSDevice *device);
    // counters
    void sigDeviceErrorCountChanged(KSDevice *device, qulonglong timeoutCount,
                                    qulonglong nackCount, qulonglong crcCount,
                                    qulonglong comCount);
    void sigDeviceBusyCountChanged(KSDevice *device, qulonglong busyCount, QString errMsg);
    void sigDeviceTimeoutCountChanged(KSDevice *device, qulonglong timeoutCount, QString errMsg);
    void sigDeviceNackCountChanged(KSDevice *device, qulonglong nackCount, QString errMsg);
    void sigDeviceCrcCountChanged(KSDevice *device, qulonglong crcCount, QString errMsg);
    void sigDeviceComCountChanged(KSDevice *device, qulonglong comCount, QString errMsg);
    // log optimization, for all logs
    void sigDeviceLogOptimizedChanged(KSDevice *device, bool optimized);
    // per log: presence, optimization, download status, cloud status
    void sigDeviceHasFastLogChanged(KSDevice *device, bool hasLog);
    void sigDeviceHasSlowLogChanged(KSDevice *device, bool hasLog);
    void sigDeviceHasMainLogChanged(KSDevice *device, bool hasLog);
    void sigDeviceHasTextLogChanged(KSDevice *device, bool hasLog);
    void sigDeviceFastLogOptimizedChanged(KSDevice *device, bool optimized);
    void sigDeviceSlowLogOptimizedChanged(KSDevice *device, bool optimized);
    void sigDeviceMainLogOptimizedChanged(KSDevice *device, bool optimized);
    void sigDeviceTextLogOptimizedChanged(KSDevice *device, bool optimized);
    void sigDeviceFastLogStatusChanged(KSDevice *device, double percent, uint readCount,
                                       uint recordCount, bool active);
    void sigDeviceSlowLogStatusChanged(KSDevice *device, double percent, uint readCount,
                                       uint recordCount, bool active);
    void sigDeviceMainLogStatusChanged(KSDevice *device, double percent, uint readCount,
                                       uint recordCount, bool active);
    void sigDeviceTextLogStatusChanged(KSDevice *device, double percent, uint readCount,
                                       uint recordCount, bool active);
    void sigCloudFastLogStatusChanged(KSDevice *device, double percent, uint cloudPos,
                                      uint cloudSize, bool active);
    void sigCloudSlowLogStatusChanged(KSDevice *device, double percent, uint cloudPos,
                                      uint cloudSize, bool active);
    void sigCloudMainLogStatusChanged(KSDevice *device, double percent, uint cloudPos,
                                      uint cloudSize, bool active);
    void sigCloudTextLogStatusChanged(KSDevice *device, double percent, uint cloudPos,
                                      uint cloudSize, bool active);
    // cloud
    void sigCloudConnectedStatusChanged(KSDevice *device,
                                        KSCloudConnection::tCloudConnectionState state,
                                        QString message);
    // upload
    void sigDeviceUploadRequested(KSDevice *device);
    void sigDeviceUploadStarted(KSDevice *device);
    void sigDeviceUploadProgress(KSDevice *device, int percent);
    void sigDeviceUploadEnded(KSDevice *device, DevUplErrorTypes result);
    // log data to the device logger (the ReStart signals are never emitted
    // here; module rows connect theirs to them)
    void sigDeviceFastLogReStart(KSDevice *device, QString uniqueId);
    void sigDeviceSlowLogReStart(KSDevice *device, QString uniqueId);
    void sigDeviceMainLogReStart(KSDevice *device, QString uniqueId);
    void sigDeviceTextLogReStart(KSDevice *device, QString uniqueId);
    void sigDeviceFastLogStatus(KSDevice *device, QString uniqueId, uint headIndex,
                                uint tailIndex, uint logLastIndex, bool success);
    void sigDeviceSlowLogStatus(KSDevice *device, QString uniqueId, uint headIndex,
                                uint tailIndex, uint logLastIndex, bool success);
    void sigDeviceMainLogStatus(KSDevice *device, QString uniqueId, uint headIndex,
                                uint tailIndex, uint logLastIndex, bool success);
    void sigDeviceTextLogStatus(KSDevice *device, QString uniqueId, uint headIndex,
                                uint tailIndex, uint logLastIndex, bool success);
    void sigDeviceFastLogRead(KSDevice *device, QString uniqueId, uint headIndex, uint tailIndex,
                              uint recordIndex, QByteArray recordData);
    void sigDeviceSlowLogRead(KSDevice *device, QString uniqueId, uint headIndex, uint tailIndex,
                              uint recordIndex, QByteArray recordData);
    void sigDeviceMainLogRead(KSDevice *device, QString uniqueId, uint headIndex, uint tailIndex,
                              uint recordIndex, QByteArray recordData);
    void sigDeviceTextLogRead(KSDevice *device, QString uniqueId, uint headIndex, uint tailIndex,
                              uint recordIndex, QByteArray recordData);

private:
    // Bookkeeping of one of the module's two logs.
    struct tLogRecord
    {
        bool statusRequested = false;
        bool dataRequested = false;
        bool optimized = false;
        quint32 requestedIndex = 0;
        quint32 headIndex = 0;
        quint32 tailIndex = 0;
        quint32 lastIndex = kUnknownLogLastIndex;
        bool headKnown = false;
        bool tailKnown = false;
        bool intervalKnown = false;
        bool parametersKnown = false;
        quint32 readIndex = 0;
        double percent = 0.0;
        quint32 logPos = 0;
        quint32 logSize = 0;
        bool active = false;
    };

    // The four logs; the primary record serves the fast and the main log,
    // the secondary record the slow and the text log.
    enum LogKinds { FastLog, SlowLog, MainLog, TextLog };

    // ---- Mode changes ----------------------------------------------------
    // The one place where the mode changes. keepUploadError keeps the
    // current upload error; onlyFrom (>= 0) applies the change only while the
    // mode is that value, checked under the same lock.
    void changeMode(DevModes newMode, DevErrors newError, DevUplErrorTypes newUploadError,
                    bool keepUploadError, int onlyFrom = -1);
    void changeModeKeepUpload(DevModes newMode, DevErrors newError, int onlyFrom = -1)
    {
        changeMode(newMode, newError, UplNoError, true, onlyFrom);
    }

    // ---- Logs --------------------------------------------------------------
    bool logPresentLocked(LogKinds log) const;
    tLogRecord &logRecord(LogKinds log);
    const tLogRecord &logRecord(LogKinds log) const;
    void setHasLog(LogKinds log, bool hasLog);
    void setLogOptimized(LogKinds log, bool optimize);
    void setLogDownloadStatus(LogKinds log, double percent, uint logPos, uint logSize,
                              bool active);
    void requestLogData(LogKinds log, uint firstIndex);
    void requestLogStatus(LogKinds log);
    bool logOptimized(LogKinds log) const;
    double logStatus(LogKinds log, quint32 &logPos, quint32 &logSize) const;
    void emitLogStatus(LogKinds log, quint32 head, quint32 tail, quint32 last, bool success);
    void emitLogRead(LogKinds log, quint32 head, quint32 tail, quint32 recordIndex,
                     const QByteArray &data);
    void emitHasLogChanged(LogKinds log, bool hasLog);
    void emitLogOptimizedChanged(LogKinds log, bool optimized);

    // ---- Counters ----------------------------------------------------------
    enum CounterKinds { BusyCounter, TimeoutCounter, NackCounter, CrcCounter, ComCounter };
    void incCounter(CounterKinds kind, const QString &message);

    // ---- Decoding (ksdevice_decode.cpp) -----------------------------------
    bool isPicModule() const;
    // The failure rule most register slots share. timeoutMarksNotLive makes
    // a time-out mark the register not live instead of resting the module.
    void applyReadFailure(KSRegister *reg, RegGetStatusTypes status, bool timeoutMarksNotLive);
    void setAccessStatus(uchar value, bool requested);
    void setErrorCode(ushort value, bool requested);
    void setPcbVersion(uchar value, bool requested);
    void setStatusBits(uint value, bool requested);
    void setSysType(uchar value, bool requested);
    void setSpeedCap(signed char value, bool requested);
    void setModuleSerial(const QString &value, bool requested);
    void setPcbSerial(const QString &value, bool requested);
    void setUserArea(const QString &value, bool requested);
    void setBootloadVersion(ushort value, const QString &text, bool forced);
    void setFirmwareVersion(ushort value, const QString &text, bool forced);
    // Stores a 32-bit log index from an exactly 4-byte reply.
    void storeLogIndex(quint32 tLogRecord::*index, bool tLogRecord::*known, bool primary,
                       RegGetStatusTypes status, const QByteArray &data, KSRegister *reg);
    void storeLogInterval(bool primary, RegGetStatusTypes status, const QByteArray &data,
                          KSRegister *reg);

    // ---- Discovery and normal-mode sequence (ksdevice_analyze.cpp) --------
    void analyzeStep();
    void discoveryRead(int state);
    void decideLogs();
    void normalService();
    void startRecordRead(LogKinds log);
    void recordResult(LogKinds log);
    void optimizedWindow(LogKinds log);
    void queueLogAckWrite();
    void removeLog(LogKinds log);
    bool needsLogAck() const;
    bool isEmptyRecordType() const;

    // ---- Firmware transfer (ksdevice_upload.cpp) ----------------------------
    void uploadStep();
    void setUploadState(int state);
    // The requests of the transfer, all through auxRegister (extension -1:
    // none, the port's reply time-out alone).
    void uploadStatusRead(int extensionMs);
    void uploadWrite(quint8 regId, int extensionMs);
    void uploadEntry();
    void uploadAccessCode(bool lowerCase);
    bool uploadRecord(int nextState);
    void uploadProgress();
    void uploadEnd(DevUplErrorTypes result, DevModes endMode);
    void uploadPicFailure(DevUplErrorTypes result);
    // The branches of states 0, 2 and 7.
    void uploadStart();
    void uploadAvrStatus();
    void uploadPicStatus();
    int uploadRecordCount() const;

    // Sets nextRegister to reg, read request marked and retries reloaded.
    void requestRead(KSRegister *reg);
    void setAnalyzeState(int state);

    mutable QReadWriteLock lock; // not recursive
    int analyzeState = 1;
    // The furthest discovery step reached since the module was enabled or
    // last became ready, and how often it grew (getDiscoveryAdvances).
    int discoveryReached = 0;
    quint32 discoveryAdvances = 0;
    int uploadState = 0;
    bool present = true;
    const uchar deviceId;
    bool enabled;
    bool live;
    QString description;
    ushort deviceType;
    uchar sysType = 0;
    uchar pcbVersion = 0;
    uint statusBits = 0;
    ushort errorCode = 0;
    uchar accessStatus = 0;
    ushort bootloadVer = 0;
    ushort firmwareVer = 0;
    QString firmwareStr;
    QString bootloadStr;
    QString moduleSerial;
    QString pcbSerial;
    QString userArea;
    signed char speedCap = 0;
    bool relaxedAnalyze = false;
    DevModes mode;
    DevErrors error = DevErrNone;
    // Counts stored mode changes, so that a change made while sigDeviceReady
    // was out (lock released) is noticed.
    quint64 modeChanges = 0;
    qulonglong busyCount = 0;
    QString busyMsg;
    qulonglong timeoutCount = 0;
    QString timeoutMsg;
    qulonglong nackCount = 0;
    QString nackMsg;
    qulonglong crcCount = 0;
    QString crcMsg;
    qulonglong comCount = 0;
    QString comMsg;
    // Not serviced before this; a monotonic deadline, so that a change of the
    // wall clock cannot stretch the rest.
    QDeadlineTimer nextService;
    QPointer<KSRegister> auxRegister;
    QByteArray auxData;
    quint32 auxIndex = 0;

    KSRegister *regUploadStatus = nullptr;
    KSRegister *regModuleType = nullptr;
    KSRegister *regSysType = nullptr;
    KSRegister *regPcbVersion = nullptr;
    KSRegister *regStatusBits = nullptr;
    KSRegister *regErrorCode = nullptr;
    KSRegister *regAccessCode = nullptr;
    KSRegister *regBootloadVer = nullptr;
    KSRegister *regFirmwareVer = nullptr;
    KSRegister *regModuleSerial = nullptr;
    KSRegister *regPcbSerial = nullptr;
    KSRegister *regUserArea = nullptr;
    KSRegister *regSpeedCap = nullptr;
    KSRegister *regPrimaryLogHead = nullptr;
    KSRegister *regPrimaryLogTail = nullptr;
    KSRegister *regPrimaryLogInterval = nullptr;
    KSRegister *regSecondaryLogHead = nullptr;
    KSRegister *regSecondaryLogTail = nullptr;
    KSRegister *regSecondaryLogInterval = nullptr;
    KSRegister *regLogParameters = nullptr;

    quint8 fastPollCursor = 0;
    quint8 slowPollCursor = 0;
    quint8 pollPhase = 0;
    QPointer<KSRegister> nextRegister;
    QMap<quint8, QPointer<KSRegister>> registers;
    QElapsedTimer analyzeTimer;
    QElapsedTimer primaryStatusTimer;
    tLogRecord primaryLog;
    QElapsedTimer secondaryStatusTimer;
    tLogRecord secondaryLog;
    bool haveFastLog = false;
    bool haveSlowLog = false;
    bool haveMainLog = false;
    bool haveTextLog = false;
    bool uploadRequested = false;
    // Working members of the transfer (ksdevice_upload.cpp).
    bool uploadPolling = false;
    int uploadRetries = 0;
    int uploadIndex = 0;
    int uploadPercent = 0;
    int uploadRecordFailures = 0; // AVR: record writes failed in a row
    KSUpload *upload = nullptr;
    DevUplErrorTypes uploadError = UplNoError;
    QString picAccessCode;
};
