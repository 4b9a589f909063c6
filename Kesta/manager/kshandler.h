#pragma once
// KSHandler: the bus library's facade for the rest of the program.
//
// This header starts with the pure static helpers that need no instance:
// module-type names and predicates, and little-endian byte helpers used to
// decode and build register contents. They may be called from any thread.
//
// The instance (one per process, in the main thread) owns the port registry
// and is the only way to it: port and collection operations are forwarded
// unchanged. It caches the effective scan settings, which a forced
// full-range scan overrides; controllers read them from their own threads
// while they open their ports, so the cache is guarded by a mutex.
//
// As the bus manager it runs one KSController per opened port, each in a
// worker thread named after the port, relays the controllers' notifications,
// adds the bus-wide signals and hands module objects across threads
// (kshandler_manager.cpp). It also owns the device-log export handler.

#include "kspipelisthandler.h"
#include "ksupload.h"

#include <QByteArray>
#include <QFile>
#include <QHash>
#include <QList>
#include <QMap>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

// Codes shown by the text tables (ksdevice.h, ksupload.h).
enum DevModes : int;
enum DevErrors : int;
enum DevUplErrorTypes : int;

class KSController;
class KSDevice;
class DialogPortConfig;
class KSLogHandler;
class QThread;
class QWidget;

// The bus manager's record of one port: its worker thread and the controller
// running in it. Lives in the main thread; its parent is the manager.
class KSHCtrlData : public QObject
{
public:
    explicit KSHCtrlData(QObject *parent);

    QPointer<QThread> thread;
    QPointer<KSController> controller; // lives in `thread`
    // Set when the port is asked to open (and by the opening notification),
    // cleared by the closed notification unless a new request is pending.
    bool opened = false;
    // Cleared with `opened` being set, set by a scan end or an open failure.
    bool scanEnded = false;
};

class KSHandler : public QObject
{
    Q_OBJECT

public:
    explicit KSHandler(QObject *parent = nullptr);
    ~KSHandler() override;

    // ---- Module types -------------------------------------------------
    // Product name of a module type; "Unknown 0x%1, %2" for unknown types.
    static QString moduleTypeText(quint16 moduleType, quint8 subType);
    // Modules that may switch the serial line to a higher speed.
    static bool isSpeedCapableType(quint16 moduleType);
    // Module types 0x20..0x2F: PIC modules with their own bootloader path.
    static bool isPicModuleType(quint16 moduleType);

    // ---- Display texts (kshandler_texts.cpp) ----------------------------
    // "Fast log", "Slow log", "Main log", "Text log"; else "Unknown logId %1".
    static QString logIdText(int logId);
    // The serial speeds a capability allows; 0 and values outside 1..3 give
    // "Fixed 115.2 kbit/s".
    static QString speedCapText(qint8 speedCap);
    // Values outside the tables give "????".
    static QString devErrorText(DevErrors error);
    static QString devModeText(DevModes mode);
    static QString uploadErrorText(DevUplErrorTypes uploadError);

    // ---- Little-endian byte helpers -----------------------------------
    // Reads past the end give 0; writes grow the array with zero bytes.
    static quint8 getUInt8(const QByteArray &data, int index);
    static quint16 getUInt16(const QByteArray &data, int index);
    static quint32 getUInt32(const QByteArray &data, int index);
    // Local 8-bit text from index, at most length bytes (-1: to the end),
    // ending before the first zero byte.
    static QString getString(const QByteArray &data, int index, int length = -1);
    static void setUInt8(QByteArray &data, quint8 value, int index);
    static void setUInt16(QByteArray &data, quint16 value, int index);
    static void setUInt32(QByteArray &data, quint32 value, int index);
    // Writes count bytes (-1: the whole source) from index on; positions past
    // the source's end are written as 0.
    static void setBytes(QByteArray &dest, const QByteArray &source, int index, int count = -1);
    // Latin-1 text at index, padded with spaces to index + length, optionally
    // followed by a zero byte; length -1 takes the whole text.
    static void setString(QByteArray &data, const QString &text, bool zeroTerminate, int index,
                          int length = -1);

    // ---- Effective scan settings --------------------------------------
    // While the forced full-range scan is on, the three flags read true and
    // the range 0 to 255; otherwise the registry's stored values. Each
    // getter stores what it returns in the cache. Callable from any thread.
    bool getAdvancedSettingsEnabled();
    bool getFixedMasterId();
    bool getSpecificScan();
    void getSpecificScanRange(quint8 &start, quint8 &end);
    quint8 getSerialportTimeout(); // never overridden
    // The setters store the value in the cache (also while forced) and
    // forward it to the registry; nothing reaches the file before saveSettings.
    void setAdvancedSettingsEnabled(bool enabled);
    void setFixedMasterId(bool fixed);
    void setSpecificScan(bool specific);
    void setSpecificScanRange(quint8 start, quint8 end);
    void setSerialportTimeout(quint8 timeoutMs);
    // Reloads the registry from the settings file and recomputes the cache.
    void loadSettings();
    void saveSettings();
    // Stores the flag, recomputes the cache, emits sigShowForcedFullRangeScan.
    void setForcedFullRangeScan(bool forced);
    bool getForcedFullRangeScan() const;

    // The PIC bootloader access code of the registry's settings.
    QString getPicAccessCode() const;
    // `text` with the current access code masked (see
    // KSPipeListHandler::maskAccessCode); for every trace or log line that
    // may carry bus data.
    QString maskAccessCode(const QString &text) const;

    // Emits sigWriteLogMessage(logMessage) with the access code masked.
    // Callable from any thread; receivers in the main thread get it queued.
    void writeLogMessage(const QString &logMessage);

    // The device-log database path handed to every device logger (empty).
    QString getLogDatabasePath() const;

    // ---- Ports and collections (forwarded to the registry) -------------
    QString collectionCreate(const QString &collection);
    QString collectionRename(const QString &oldName, const QString &newName);
    QString collectionRemove(const QString &collection);
    QString collectionAddPorts(const QString &collection, const QStringList &ports);
    QString collectionRemovePorts(const QString &collection, const QStringList &ports);
    QStringList collectionGetAll() const;
    QStringList collectionGetPorts(const QString &collection);
    bool collectionIsUnavailable(const QString &collection);
    bool collectionPortAvailable(const QString &collection, const QString &port);
    // Also called by controllers from their own threads.
    tPipeDetails portGet(const QString &name);
    // The other run of the program that holds the bus of the port now
    // ("Flashwright (process 4242)"); empty when none does (KSBusLock).
    QString portHeldBy(const QString &name);
    QStringList portGetAll(bool includeTemporary);
    // See KSPipeListHandler::temporaryPortGet.
    tPipeDetails temporaryPortGet(const QString &name) const;
    QString portGetDescription(const QString &name);
    // The serial port whose device devicePath is (see
    // KSPipeListHandler::portFindSerialDevice); empty when none.
    QString portFindSerialDevice(const QString &devicePath);
    NetworkPipeResults portSetNetwork(const QString &name, const QString &hostAddress, int hostPort,
                                      const QString &clientAddress, int clientPort, int protocol,
                                      int timeout, bool temporary);
    NetworkPipeResults portRemove(const QString &name);
    NetworkPipeResults portRename(const QString &oldName, const QString &newName);
    static QString resultText(NetworkPipeResults result);
    // The text for the port name the edit was given (see
    // KSPipeListHandler::resultText).
    static QString resultText(NetworkPipeResults result, const QString &name);

    // ---- Bus manager (kshandler_manager.cpp) ----------------------------
    // Registers every enumeration and record of the bus library that travels
    // in queued signals (idempotent); the constructor calls it.
    static void registerMetaTypes();

    // Copied into every controller created afterwards; main() clears it
    // right after construction, before any port is opened.
    bool speedChangeAllowed = true;

    // The port's controller when its record is open and the controller is
    // open or opening with no close requested; otherwise null.
    KSController *controllerGet(const QString &pipename) const;
    // Controllers of all open records; with activeOnly only those that pass
    // the controllerGet test. The order carries no meaning.
    QList<KSController *> controllerGetAll(bool activeOnly) const;
    bool isAnyControllerOpen() const;
    // True while a module of an open port is in mode 8 "Uploading".
    bool isAnyUploadActive() const;
    // A module created without scanning when the port's controller is next
    // created (replaces an earlier type at the address).
    void addPreDefinedDevice(const QString &pipename, quint8 devId, quint16 devType);
    void clearPreDefinedDevices();

    // ---- Cross-thread module access (kshandler_manager.cpp) -------------
    // Called in the main thread, never in the controller's own thread. A
    // controller that belongs to no record yields null or an empty list
    // without being called.
    //
    // Runs the controller's deviceCreate in its thread and waits for it,
    // handling the controllers' notifications to the manager meanwhile. Null
    // (with the warning "Invoke failed - deviceCreate") when the call cannot
    // be made: also when called while a blocking notification of the same
    // controller is being handled, since its thread then waits for this one.
    KSDevice *deviceCreate(KSController *controller, quint8 devId, quint16 devType,
                           bool liveMode, bool enabled, QString description = QString());
    // Read the controller's module map under its lock, in the calling thread.
    KSDevice *deviceGet(KSController *controller, quint8 devId);
    QList<KSDevice *> deviceGetAll(KSController *controller, quint16 devType = 0);

    // ---- Log export -----------------------------------------------------
    // KSLogHandler::saveLog of the owned log handler (logType: LogTypes);
    // an empty text when the log handler no longer exists.
    QString saveLog(const QString &uniqueId, const QString &fileName, int logType);

    // ---- Dialogs (kshandler_dialogs.cpp) --------------------------------
    // A new port configuration dialog that follows the forced full-range
    // scan; x and y place it unless both are -1. The caller shows and owns it.
    DialogPortConfig *createPortConfigDialog(QString title, bool showCollections, int x, int y,
                                             QWidget *parent);

public slots:
    void ControllerOpenAll(QStringList pipeNames, bool autoMode, bool liveMode);
    // Closes the named ports (all for an empty list), stops their threads
    // and forgets their records; bounded by 2000 ms + 200 ms per port +
    // 2000 ms plus the events handled meanwhile. Main thread; it may run
    // anywhere there, also where no event loop can run any more (the
    // destructor, while the application object goes): its waits then sleep
    // plainly and drop the notifications nobody can take. The program
    // closes its ports while the event loop still runs, so that the window
    // and the log follow the close.
    void ControllerCloseAll(QStringList pipeNames);
    void ControllerCloseAll();
    // Asks the named ports (all for an empty list) to close; threads and
    // records stay for the next ControllerOpenAll.
    void ControllerShutdownAll(QStringList pipeNames);
    void ControllerShutdownAll();
    void CloudConnectionEnable(bool enable);

    // Receivers of the controllers' notifications (main thread).
    void onControllerOpening(QString pipename);
    void onControllerOpened(QString pipename);
    void onControllerOpenFail(QString pipename, QString errMsg);
    void onControllerClosing(QString pipename);
    void onControllerClosed(QString pipename);
    void onControllerBusScanStarted(QString pipename);
    void onControllerBusScanProgress(QString pipename, uchar curDevId, uchar maxDevId);
    void onControllerBusScanDeviceFound(QString pipename, uchar deviceId, ushort deviceType);
    void onControllerBusScanEnded(QString pipename, bool aborted);
    void onDeviceCreated(QString pipename, uchar deviceId, ushort deviceType, uchar deviceSysType);
    void onDeviceRemoved(QString pipename, uchar deviceId, ushort deviceType, uchar deviceSysType);

    // Appends a trace line to the debug file while it is open (it never is).
    void writeDebug(QString msg);

signals:
    // Per port, relayed from its controller.
    void sigControllerOpening(QString pipename);
    void sigControllerOpened(QString pipename);
    void sigControllerOpenFail(QString pipename, QString errMsg);
    void sigControllerClosing(QString pipename);
    void sigControllerClosed(QString pipename);
    void sigControllerBusScanStarted(QString pipename);
    void sigControllerBusScanProgress(QString pipename, uchar curDevId, uchar maxDevId);
    void sigControllerBusScanDeviceFound(QString pipename, uchar deviceId, ushort deviceType);
    void sigControllerBusScanEnded(QString pipename, bool aborted);
    void sigDeviceUploadStarted(QString pipename, uchar deviceId, ushort deviceType,
                                uchar deviceSysType);
    void sigDeviceUploadProgress(QString pipename, uchar deviceId, ushort deviceType,
                                 uchar deviceSysType, int percent);
    void sigDeviceUploadEnded(QString pipename, uchar deviceId, ushort deviceType,
                              uchar deviceSysType, DevUplErrorTypes result);
    void sigDeviceCreated(QString pipename, uchar deviceId, ushort deviceType, uchar deviceSysType);
    void sigDeviceRemoved(QString pipename, uchar deviceId, ushort deviceType, uchar deviceSysType);
    // Bus-wide: the first port opening; no port left open (each time; a
    // port asked to open counts as open until it reports closed);
    // the first scan start; no opened port still scanning, with the
    // `aborted` of the port that ended last.
    void sigPortsOpening();
    void sigPortsClosed();
    void sigBusScanningStarted();
    void sigBusScanningCompleted(bool aborted);
    void sigWriteLogMessage(QString logMessage);
    // A warning of the port registry (an ExtraSerialPorts pair skipped),
    // once per fault while it lasts, in the main thread from the event loop;
    // it also reaches sigWriteLogMessage.
    void sigPortListWarning(QString warning);
    void sigShowForcedFullRangeScan(bool visible);
    void sigCloudConnectionEnable(bool enable);

private:
    // Computes the six effective values into the cache; settingsLock held.
    void recomputeScanSettingsLocked();

    mutable QMutex settingsLock; // guards the forced flag and the cache below
    bool forcedFullRangeScan = false;
    bool advancedSettingsEnabled = false;
    quint8 serialportTimeout = KSPipeListHandler::kDefaultSerialportTimeoutMs;
    bool fixedMasterId = false;
    bool specificScan = false;
    quint8 specificScanStart = KSPipeListHandler::kDefaultSpecificScanStartAddr;
    quint8 specificScanEnd = KSPipeListHandler::kDefaultSpecificScanEndAddr;

    QPointer<KSPipeListHandler> pipeListHandler; // child, created by the constructor
    QString logDatabasePath;                     // stays empty in this system

    // ---- Bus manager state (main thread) --------------------------------
    // Names of ControllerCloseAll/ControllerShutdownAll: all records for an
    // empty list, else the listed names that have a record.
    QStringList workingList(const QStringList &pipeNames) const;
    void requestCloses(const QStringList &names);
    // The looks and the sleep of ControllerCloseAll's waits.
    void takeCloseNotifications();
    void pauseForCloseLook();
    static bool isUsable(const KSHCtrlData *data);
    KSHCtrlData *record(const QString &pipename) const;
    bool isManagedController(const KSController *controller) const;
    // Counts the blocking notifications of a port being handled right now.
    void noteNotification(const QString &pipename, int delta);

    bool portsOpen = false;
    bool busScanActive = false;
    bool cloudConnectionEnabled = false;
    QHash<QString, QPointer<KSHCtrlData>> controllers;
    QMap<QString, QMap<quint8, quint16>> predefinedDevices;
    QHash<QString, int> blockedControllers; // port name -> notifications in progress
    QPointer<KSLogHandler> logHandler;       // child, created by the constructor
    QFile debugFile;                        // no name; nothing opens it
};
