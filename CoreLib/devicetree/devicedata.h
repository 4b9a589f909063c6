#pragma once
// DeviceData: the row of the device data tree that stands for one module on
// one port.
//
// The tree owner (DeviceHandlerData) creates the row when a scan reports a
// module, in the main thread. The row fetches the module object (KSDevice,
// living in the port's worker thread) from the bus manager, copies its
// identity and state once and keeps the copy current from the module's
// signals, which arrive queued. Every change of the copy is announced with
// sigDataChanged, once for each column id whose cell shows the changed
// value; the models then read the copy through the row's cells.
//
// The row takes no lock of its own: its slots run in the main thread only,
// and the few direct calls into the module object (the reads at
// construction, getUniqueId on reaching "Normal", getUploadDetails while
// uploading) rely on the module object's own lock.
//
// The module object belongs to its controller and may disappear while the
// row lives (its port closed): the guarded pointer then reads null, the copy
// stays as it was and no further signals arrive.

#include "dhdataitem.h"
#include "kscloudconnection.h"
#include "ksdevice.h"
#include "ksloggerdata.h"
#include "ksupload.h"
#include "tfirmwaredetails.h"

#include <QDateTime>
#include <QMetaType>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QStringList>

class DeviceHandlerData;
class KSController;
class KSHandler;
class QAbstractItemDelegate;
class QAbstractItemView;
class QAction;
class QMenu;
class QWidget;
class UploadHandler;

// The value of the firmware-choice cells ("FW Available", "BL Available"):
// the selected firmware record followed by the records on offer. A default
// record is an empty selection and an empty list.
struct tFirmwareDelegateDetails
{
    tFirmwareDetails selected;
    tFirmwareDetailsList available;
};
Q_DECLARE_METATYPE(tFirmwareDelegateDetails)

class DeviceData : public DHDataItem
{
    Q_OBJECT

public:
    // The column ids of a module row's cells (ids above 99 are extension
    // columns). Several ids may show the same value in different ways.
    enum ColumnIds : int {
        ColSpacer0 = 0,          // spacer image
        ColSpacer1 = 1,          // spacer image
        ColApply = 2,            // the row's apply mark (check column)
        ColAddr = 3,             // bus address
        ColModule = 4,           // "Module %1"
        ColType = 5,             // module type in hexadecimal
        ColSysType = 6,          // system type
        ColName = 7,             // module type name
        ColModeValue = 8,        // mode number
        ColModeText = 9,         // mode text
        ColModeIcon = 10,        // mode image
        ColModeIconText = 11,    // mode image and text
        ColEnabled = 12,         // enabled flag
        ColEnabledIcon = 13,     // enabled check-box image
        ColError = 14,           // last communication error number
        ColErrorText = 15,       // last communication error text
        ColUplError = 16,        // last transfer result number
        ColUplErrorText = 17,    // last transfer result text
        ColFwVersion = 18,       // application version number
        ColFwVersionText = 19,   // application version text
        ColFwAvailable = 20,     // application firmware choice
        ColFwSelected = 21,      // selected application version
        ColBlVersion = 22,       // bootloader version number
        ColBlVersionText = 23,   // bootloader version text
        ColBlAvailable = 24,     // bootloader firmware choice
        ColBlSelected = 25,      // selected bootloader version
        ColModuleSerial = 26,    // module serial number
        ColPcbSerial = 27,       // PCB serial number
        ColPcbVersion = 28,      // PCB version
        ColUserArea = 29,        // user text
        ColSpeedCap = 30,        // speed capability
        ColStatusBits = 31,      // status bits
        ColErrorCode = 32,       // module error code
        ColAccess = 33,          // access status
        ColAccessIcon = 34,      // lock image
        ColBusyCount = 35,       // busy errors
        ColTimeoutCount = 36,    // time-out errors
        ColNackCount = 37,       // NACK errors
        ColCrcCount = 38,        // CRC errors
        ColComCount = 39,        // communication errors
        ColFastLog = 40,         // fast log download
        ColSlowLog = 41,         // slow log download
        ColMainLog = 42,         // main log download
        ColTextLog = 43,         // text (system) log download
        ColCloudFastLog = 44,    // fast log cloud transfer
        ColCloudSlowLog = 45,    // slow log cloud transfer
        ColCloudMainLog = 46,    // main log cloud transfer
        ColCloudTextLog = 47,    // text log cloud transfer
        ColCloud = 48,           // cloud summary
        ColLogDownload = 49,     // log download (no content)
        ColTypeIcon16 = 50,      // address with 16-pixel icon
        ColModuleIcon16 = 51,    // "%1:" with 16-pixel icon
        ColModuleUser16 = 52,    // address and user text with 16-pixel icon
        ColTypeIcon32 = 53,      // 32-pixel icon
        ColModuleIcon32 = 54,    // 32-pixel icon
        ColModuleUser32 = 55,    // address and user text with 32-pixel icon
        ColPriExtFlag = 56,      // has a primary extension (bool)
        ColPriExtCount = 57,     // has a primary extension (0 or 1)
        ColPriExtIcon = 58,      // primary extension image and text
        ColSecExtFlag = 59,      // has secondary extensions (bool)
        ColSecExtCount = 60,     // number of secondary extensions
        ColSecExtIcon = 61,      // secondary extensions image and texts
        ColFirstExtension = 100, // first extension column
    };
    Q_ENUM(ColumnIds)

    // Most recent error messages kept per error counter.
    static constexpr int kMaxCounterMessages = 10;
    // Number of logs a module may keep (LogTypes 0 to 3).
    static constexpr int kLogCount = 4;

    // Fetches (or creates) the module object for deviceId on pipename's
    // controller and copies its state; blocks until the controller's thread
    // has answered, so it must run in the main thread. Without a controller
    // or module object the row keeps deviceId, deviceType, mode 0 and empty
    // values. Emits nothing.
    DeviceData(QString pipename, quint8 deviceId, quint16 deviceType, DeviceHandlerData *owner);
    ~DeviceData() override;

    // Registers tFirmwareDelegateDetails for variants and queued signals
    // (idempotent).
    static void registerMetaTypes();

    quint8 getDeviceId() const;
    quint16 getDeviceType() const;
    // The mirrored module object while it lives, else null.
    KSDevice *getDevice() const;
    QString getPipename() const;

    // True while the module is in mode 6 "Upload start" or 8 "Uploading"
    // with a record of this row's module type and of that program type
    // (0 application, 1 bootloader) in its transfer; false without a module
    // object. The mode is the row's copy; once the module has let go of its
    // image, the record the row kept from the transfer stands in for it.
    bool isUploading(int programType) const;

    // Whether an extension descriptor serves this module (its address,
    // module type, system type and application version number).
    bool isServedBy(const tExtensionDetails &details) const;

    // The process-wide header apply state (main thread only).
    static bool headerApplyState();

    // ---- Cells (devicedata_columns.cpp) -------------------------------------
    // 49 for the apply column, 35 for the two firmware-choice columns, 33
    // for every other id.
    Qt::ItemFlags flags(int columnId) const override;
    // The value of one cell for an item data role; an invalid QVariant for
    // a cell without a value in that role. Ids above 99 are answered by the
    // row's extensions only.
    QVariant data(int columnId, int role) const override;
    // Takes the firmware-choice editor's size hint (role 13 on ids 20 and
    // 24; returns false), a chosen firmware version (role 258) and an upload
    // request (role 259), each a tFirmwareDetails. True when a version or a
    // request was taken.
    bool setData(int columnId, const QVariant &value, int role) override;

    // The header of a module column: its text (display role), the spacer
    // image and size (ids 0 and 1), the apply check state (id 2).
    static QVariant getHeaderData(int columnId, int role);
    // Module rows keep no header check state: stores nothing, returns false.
    static bool setHeaderData(int columnId, const QVariant &value, int role);
    // The delegate of a module column, parented to view; null for a column
    // drawn by the view's own delegate.
    static QAbstractItemDelegate *createDelegate(QAbstractItemView *view, int columnId);

    // ---- Context menu and log files (devicedata_logs.cpp) -------------------
    // Fills the context menu of a cell: enabling for the mode and enabled
    // cells, collect/save/restart for a log cell of a log the module has,
    // clearing the extension logs for the extension cells. Offers nothing
    // while any module of the port uploads. widget becomes the parent of
    // the file dialog and the warning box; chain and item are not used.
    void itemContextMenu(tChains chain, DHDataItem *item, QWidget *widget, int columnId,
                         QMenu *menu) override;

    // The proposed log file: folder (ending in "/") followed by nine
    // characters of uniqueId from index 3, its first three characters,
    // "_<kind>_", the stamp of when ("ddMMyy_hhmm") and the extension of the
    // log type. Characters of uniqueId other than ASCII letters, digits, '-'
    // and '_' become '_', so the module's identity cannot leave the folder.
    static QString proposedLogFileName(const QString &folder, const QString &uniqueId,
                                       int logType, const QDateTime &when);
    // The folder of the last saved log file ("Application/LogFilePath" of
    // the program's settings), or the desktop folder; always ends in "/".
    static QString logFileFolder();

signals:
    void sigDeviceFastLogReStart(KSDevice *device, QString uniqueId);
    void sigDeviceSlowLogReStart(KSDevice *device, QString uniqueId);
    void sigDeviceMainLogReStart(KSDevice *device, QString uniqueId);
    void sigDeviceTextLogReStart(KSDevice *device, QString uniqueId);
    void sigSetHeaderApply(bool checked);
    void sigUploadRequested(KSDevice *device, tFirmwareDetails uploadDetails);

private slots:
    void onDHDataItemIconChanged();
    void onKSDeviceIdChanged(KSDevice *device, uchar oldDeviceId, uchar newDeviceId);
    void onKSDeviceTypeChanged(KSDevice *device, ushort oldDeviceType, ushort newDeviceType);
    void onKSDeviceSysTypeChanged(KSDevice *device, uchar SysType);
    void onKSDeviceModeChanged(KSDevice *device, DevModes oldMode, DevModes newMode,
                               DevErrors error);
    void onKSDeviceEnableChanged(KSDevice *device, bool deviceEnabled);
    void onKSDeviceFwVerChanged(KSDevice *device, ushort firmwareVer, QString firmwareStr);
    void onKSDeviceBlVerChanged(KSDevice *device, ushort bootloadVer, QString bootloadStr);
    void onKSDeviceModuleSerialChanged(KSDevice *device, QString serialStr);
    void onKSDevicePCBSerialChanged(KSDevice *device, QString serialStr);
    void onKSDevicePCBVersionChanged(KSDevice *device, uchar pcbVersion);
    void onKSDeviceUserAreaChanged(KSDevice *device, QString userStr);
    void onKSDeviceModuleSpeedCapChanged(KSDevice *device, signed char speedCap);
    void onKSDeviceStatusBitsChanged(KSDevice *device, uint statusBits);
    void onKSDeviceErrorCodeChanged(KSDevice *device, ushort errorCode);
    void onKSDeviceAccessCodeChanged(KSDevice *device, uchar accessStatus);
    void onKSDeviceBusyCountChanged(KSDevice *device, qulonglong busyCount, QString errMsg);
    void onKSDeviceTimeoutCountChanged(KSDevice *device, qulonglong timeoutCount,
                                       QString errMsg);
    void onKSDeviceNackCountChanged(KSDevice *device, qulonglong nackCount, QString errMsg);
    void onKSDeviceCrcCountChanged(KSDevice *device, qulonglong crcCount, QString errMsg);
    void onKSDeviceComCountChanged(KSDevice *device, qulonglong comCount, QString errMsg);
    void onKSDeviceHasFastLogChanged(KSDevice *device, bool hasLog);
    void onKSDeviceFastLogStatusChanged(KSDevice *device, double percent, uint logPos,
                                        uint logSize, bool active);
    void onKSCloudFastLogStatusChanged(KSDevice *device, double percent, uint cloudPos,
                                       uint cloudSize, bool active);
    void onKSDeviceHasSlowLogChanged(KSDevice *device, bool hasLog);
    void onKSDeviceSlowLogStatusChanged(KSDevice *device, double percent, uint logPos,
                                        uint logSize, bool active);
    void onKSCloudSlowLogStatusChanged(KSDevice *device, double percent, uint cloudPos,
                                       uint cloudSize, bool active);
    void onKSDeviceHasMainLogChanged(KSDevice *device, bool hasLog);
    void onKSDeviceMainLogStatusChanged(KSDevice *device, double percent, uint logPos,
                                        uint logSize, bool active);
    void onKSCloudMainLogStatusChanged(KSDevice *device, double percent, uint cloudPos,
                                       uint cloudSize, bool active);
    void onKSDeviceHasTextLogChanged(KSDevice *device, bool hasLog);
    void onKSDeviceTextLogStatusChanged(KSDevice *device, double percent, uint logPos,
                                        uint logSize, bool active);
    void onKSCloudTextLogStatusChanged(KSDevice *device, double percent, uint cloudPos,
                                       uint cloudSize, bool active);
    void onKSCloudConnectedChanged(KSDevice *device,
                                   KSCloudConnection::tCloudConnectionState state,
                                   QString message);
    void onKSDeviceUploadRequested(KSDevice *device);
    void onKSDeviceUploadStarted(KSDevice *device);
    void onKSDeviceUploadProgress(KSDevice *device, int percent);
    void onKSDeviceUploadEnded(KSDevice *device, DevUplErrorTypes result);
    void onHeaderApplyToggle(bool checked);

    // The context-menu actions (devicedata_logs.cpp).
    void onToggleDeviceEnabled();
    void onFastLogSave();
    void onSlowLogSave();
    void onMainLogSave();
    void onTextLogSave();
    void onFastLogSaveView();
    void onSlowLogSaveView();
    void onMainLogSaveView();
    void onTextLogSaveView();
    void onFastLogCollect();
    void onSlowLogCollect();
    void onMainLogCollect();
    void onTextLogCollect();
    void onFastLogReStart();
    void onSlowLogReStart();
    void onMainLogReStart();
    void onTextLogReStart();
    void onClearPriExtLog();
    void onClearSecExtLog();

private:
    friend class TestDeviceData;
    friend class TestDeviceDataColumns;
    friend class TestDeviceDataLogs;

    // Download and cloud state of one of the module's logs, with the user's
    // pending requests and the log's context-menu actions.
    struct tLogRecord
    {
        bool hasLog = false;
        double percent = 0.0;
        quint32 logPos = 0;
        quint32 logSize = 0;
        bool active = false;
        bool saveRequested = false;
        bool saveViewRequested = false;
        bool collectRequested = false;
        double cloudPercent = 0.0;
        quint32 cloudPos = 0;
        quint32 cloudSize = 0;
        bool cloudActive = false;
        QString saveFileName;
        QString saveViewFileName;
        QAction *saveAction = nullptr;
        QAction *saveViewAction = nullptr;
        QAction *collectAction = nullptr;
        QAction *restartAction = nullptr;
    };

    // One error counter of the module with its most recent messages.
    struct tErrorCounter
    {
        quint64 count = 0;
        QStringList messages;
    };

    // Copies the module object's state (construction only).
    void readDevice();
    // Connects the module object's signals to the row (construction only).
    void connectDevice();

    // The common handling of the per-log and per-counter slots.
    void storeHasLog(LogTypes log, bool hasLog);
    void storeLogStatus(LogTypes log, double percent, uint logPos, uint logSize, bool active);
    void storeCloudStatus(LogTypes log, double percent, uint cloudPos, uint cloudSize,
                          bool active);
    void storeCounter(tErrorCounter &counter, int columnId, qulonglong count,
                      const QString &errMsg);
    // The row's overall cloud percentage from the records that carry a log.
    void recomputeCloudPercent();
    // Announces the firmware-choice cells of the parts being uploaded.
    void announceUploadingCells();
    // The pending save or collect of a log, run after each of its status
    // reports while the module object lives.
    void logStatusFollowUp(LogTypes log);

    // The context-menu actions and the log requests (devicedata_logs.cpp).
    void createActions();
    void updateActions();
    void requestSave(LogTypes log, bool serviceView);
    void requestCollect(LogTypes log);
    void requestRestart(LogTypes log);
    // The optimized download of one log, read from and set in the module
    // object (which must live).
    bool logOptimized(LogTypes log) const;
    void setLogOptimized(LogTypes log, bool optimize);
    // Asks for the file of a log save (file dialog, folder question); the
    // chosen absolute path, or an empty text when the user gave none.
    static QString askLogFileName(QWidget *parent, const QString &uniqueId, int logType);

    void announce(int columnId);

    // The cells by role (devicedata_columns.cpp).
    QVariant displayData(int columnId) const;
    QVariant decorationData(int columnId) const;
    QVariant toolTipData(int columnId) const;
    QVariant firmwareChoiceData(int programType) const;
    QVariant logDisplay(LogTypes log) const;
    QVariant logDecoration(LogTypes log) const;
    QVariant logForeground(LogTypes log) const;
    QVariant logToolTip(LogTypes log) const;
    QVariant cloudDisplay(LogTypes log) const;
    QVariant cloudSummaryDisplay() const;
    QVariant cloudSummaryToolTip() const;
    QString extensionToolTip(DHExtension *extension) const;
    QVariant extensionData(int columnId, int role) const;
    // The upload handler of the tree owner, or null.
    UploadHandler *uploadHandler() const;

    static int logColumn(LogTypes log);
    static int cloudColumn(LogTypes log);

    QPointer<DeviceHandlerData> dataHandler;
    QPointer<KSHandler> busManager;
    QPointer<KSController> controller;
    QPointer<KSDevice> device;
    QString pipename;

    quint8 deviceId = 0;
    quint16 deviceType = 0;
    quint8 sysType = 0;
    DevModes mode = DevModeDisabled;
    QString modeText;
    bool enabled = false;
    DevErrors error = DevErrNone;
    QString errorText;
    DevUplErrorTypes uploadError = UplNoError;
    QString uploadErrorText;
    quint16 firmwareVer = 0;
    QString firmwareStr;
    quint16 bootloadVer = 0;
    QString bootloadStr;
    QString moduleSerial;
    QString pcbSerial;
    quint8 pcbVersion = 0;
    QString userArea;
    qint8 speedCap = 0;
    quint32 statusBits = 0;
    quint16 errorCode = 0;
    quint8 accessStatus = 0;
    QString uniqueId;
    tErrorCounter busy;
    tErrorCounter timeout;
    tErrorCounter nack;
    tErrorCounter crc;
    tErrorCounter com;
    bool apply = false;
    QSize fwEditorSize = QSize(-1, -1);
    QSize blEditorSize = QSize(-1, -1);
    int uploadPercent = 0;
    // The record of the transfer the row follows, as isUploading last found
    // it in the module object: the module empties its image the moment the
    // transfer ends, in its own thread, while the transfer's last reports
    // (its 100 % among them) may still be on their way to the row. Cleared
    // when the row's mode leaves the transfer, so that it never stands in
    // for a later one.
    mutable tFirmwareDetails transferRecord;
    QPointer<QWidget> menuWidget;
    KSCloudConnection::tCloudConnectionState cloudState = KSCloudConnection::CloudNotConnected;
    QString cloudMessage;
    double cloudPercent = 0.0;
    tLogRecord logs[kLogCount];
    QAction *toggleAction = nullptr;
    QAction *clearPriExtAction = nullptr;
    QAction *clearSecExtAction = nullptr;

    static bool headerApply;
};
