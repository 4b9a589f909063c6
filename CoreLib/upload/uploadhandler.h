#pragma once
// UploadHandler: knows, for every module found by the last bus scan, which
// bootloader and application image of the loaded firmware package it should
// receive and which versions it runs now, and upgrades the modules.
//
// It follows the bus manager's scan signals to keep one record per module
// (tUploadDevice, grouped per port in tUploadPort), follows each module's
// own signals to keep the record current and chooses the newest matching
// images whenever a scan completes or a package is loaded. The device tree
// and the command line may choose other versions.
//
// The upgrade runs as a one-step state machine per module (bootloader first,
// then application) driven by a per-port sequencer; upload all serves every
// port in turn, one step at a time, processing events between the steps so
// that the modules' queued mode signals reach the records. No step blocks: a
// step that waits for its module (its version, or its readiness for an
// image) looks and returns, so that one port's wait never holds up another
// port's upgrades; a round in which no port moved on sleeps until a module
// reports.
//
// Modules of types 0x20..0x2F whose application upgrade failed are remembered
// in the program's settings file ("UploadHandler/FailedDevices" by port name,
// "UploadHandler/FailedEndpoints" by bus endpoint for a temporary port) and
// can be recovered port by port before the ports are opened for normal work.
// The entry is stored before the application transfer begins, so that a run
// cut off in the middle leaves it too. Runs that share the settings file
// store only their own changes to the list, each into the list as stored
// then.
//
// Main thread only. Records and port entries dropped while an upgrade or a
// recovery is running (scan start, scan abort, port closed arriving during
// event processing) leave the lookups at once but are deleted only when the
// outermost run returns, so no running step ever touches a freed record.
//
// The source is split by concern: uploadhandler.cpp holds the records, the
// scan following and the firmware choice; uploadhandler_upload.cpp the
// upgrade machine, upload all and the single-module request;
// uploadhandler_recovery.cpp the failed-device list and the recovery.

#include "ksdevice.h"
#include "tfirmwaredetails.h"

#include <QElapsedTimer>
#include <QList>
#include <QMap>
#include <QMetaType>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <memory>

class DiscoveryWatch;
class FirmwareHandler;
class KSController;
class KSHandler;

// One module found by the last scan.
struct tUploadDevice
{
    int state = 0;     // UploadHandler::eUploadState
    int blStatus = 0;  // UploadHandler::eUploadStatus of the bootloader part
    int fwStatus = 0;  // UploadHandler::eUploadStatus of the application part
    int blRequest = 0; // UploadHandler::eUploadRequest of the bootloader part
    int fwRequest = 0; // UploadHandler::eUploadRequest of the application part
    QString logText;   // last log line written for the module
    tFirmwareDetails selectedBL;
    tFirmwareDetails selectedFW;
    QPointer<KSDevice> device;
    quint8 address = 0;
    quint16 moduleType = 0;
    DevModes mode = DevModeDisabled;
    QString blVersionText; // normalised current bootloader version
    QString fwVersionText; // normalised current application version

    // Set when the record's run reached the finished state; cleared at the
    // start of every upload-all run so that a module that was never reached
    // or whose run was cut off counts as failed.
    bool runFinished = false;
    // Set when the record was dropped while a run was going on; it is then
    // out of every lookup and waits for deletion.
    bool dropped = false;
    // Set when this run stored the module's failed-device entry ahead of its
    // application transfer and no entry was there before: a failure to start
    // then counts as the module's first failure, not as a later one.
    bool failedEntryWrittenAhead = false;
    // The wait of the step in progress (for a version to be read, or for the
    // module to be ready for its image): the step returns at once while it
    // goes on and looks again next time, so that a wait for one module never
    // holds up the other ports' upgrades. Empty when no wait is under way.
    std::shared_ptr<DiscoveryWatch> wait;
};

// One port that reported a module since the last scan start.
struct tUploadPort
{
    QPointer<KSController> controller;
    QString pipename;
    int portState = 0; // UploadHandler::ePortUploadState
    int portIndex = 0; // position in modules
    QList<tUploadDevice *> modules; // owned, in the order the scan reported them
    bool dropped = false;           // see tUploadDevice::dropped
};

// One remembered module whose application upgrade failed.
struct tFailedDevice
{
    quint16 moduleType = 0;
    QString version; // version-build text of the image whose upgrade failed
    int retries = 0; // later failures to start counted for the module
};

using tFailedDeviceMap = QMap<QString, QMap<quint8, tFailedDevice>>;

// One change of this run to the failed-device list. Changes are kept until
// they are stored and are then applied to the list as stored at that moment,
// so that what other runs stored meanwhile stays.
struct tFailedDeviceChange
{
    enum eKind { Add, Remove };
    eKind kind = Add;
    QString pipename;
    quint8 address = 0;
    quint16 moduleType = 0; // Add: the module type of a new entry
    QString version;        // Add: the version-build text of a new entry
    bool startFailed = false; // Add: a failure to start, counted on an entry already there
};

class UploadHandler : public QObject
{
    Q_OBJECT

public:
    // Steps of the per-module upgrade machine.
    enum eUploadState : int {
        UploadStateStart = 0,
        UploadStateBlDecide = 1,
        UploadStateBlStart = 2,
        UploadStateBlWait = 3,
        UploadStateBlDone = 4,
        UploadStateBlFailed = 5,
        UploadStateFwDecide = 6,
        UploadStateFwStart = 7,
        UploadStateFwWait = 8,
        UploadStateFwDone = 9,
        UploadStateFwFailed = 10,
        UploadStateFinished = 11,
    };
    Q_ENUM(eUploadState)

    // Outcome of one part of a module's upgrade (texts: statusText).
    enum eUploadStatus : int {
        UploadStatusUnknown = 0,        // "Unknown status"
        UploadStatusNoFirmware = 1,     // "No firmware"
        UploadStatusSkipped = 2,        // "Skipped"
        UploadStatusNotNeeded = 3,      // "No upload needed"
        UploadStatusInitialized = 4,    // "Upload initialized"
        UploadStatusStarted = 5,        // "Upload started"
        UploadStatusStartFailed = 6,    // "Upload failed to start"
        UploadStatusStartFailedAlt = 7, // "Upload failed to start" (not produced)
        UploadStatusDone = 8,           // "Upload done"
        UploadStatusFailed = 9,         // "Upload failed"
        UploadStatusPowercycle = 10,    // "Powercycling needed"
    };
    Q_ENUM(eUploadStatus)

    // What the next run does with one part.
    enum eUploadRequest : int {
        UploadRequestNone = 0,  // upgrade only when the image is newer
        UploadRequestForce = 1, // upgrade whatever the versions
        UploadRequestSkip = 2,  // leave the part alone
    };
    Q_ENUM(eUploadRequest)

    // Steps of a port's sequencer in upload all.
    enum ePortUploadState : int {
        PortStateStart = 0,
        PortStateFirstChoose = 1,
        PortStateFirstUpgrade = 2,
        PortStateSecondStart = 3,
        PortStateSecondChoose = 4,
        PortStateSecondUpgrade = 5,
        PortStateDone = 6,
        PortStateStopped = 7,
    };
    Q_ENUM(ePortUploadState)

    // Steps of the recovery of one port.
    enum eRecoveryState : int {
        RecoveryStateStart = 0,
        RecoveryStateWaitScanStart = 1,
        RecoveryStateWaitScanEnd = 2,
        RecoveryStateWaitReady = 3,
        RecoveryStateUpload = 4,
        RecoveryStateFinished = 5,
    };
    Q_ENUM(eRecoveryState)

    // Results of uploadAll, the single-module upload and the recovery (the
    // command line's exit codes).
    static constexpr int kResultCompleted = 0;   // "Upload completed."
    static constexpr int kResultSkipped = 1;     // "Upload skipped." / nothing to do
    static constexpr int kResultNoModules = 101; // "No compatible modules found."
    static constexpr int kResultFailed = 200;    // "Upload failed. Please cycle power and try again."

    // Waits.
    static constexpr int kStartUploadWaitMs = 5000;     // module ready for an image
    static constexpr int kRecoveryScanStartWaitMs = 2000;
    static constexpr int kRecoveryScanEndWaitMs = 30000;
    static constexpr int kDevicesReadyWaitMs = 10000;
    // A remembered module is dropped at this many counted failures to start.
    static constexpr int kMaxFailedDeviceRetries = 5;

    // The program's own settings file and the failed-device group in it.
    static constexpr const char *kSettingsOrganisation = "Veltrano";
    static constexpr const char *kSettingsApplication = "Flashwright";
    static constexpr const char *kFailedDevicesGroup = "UploadHandler/FailedDevices";
    // The entries of temporary ports, by their bus endpoints.
    static constexpr const char *kFailedEndpointsGroup = "UploadHandler/FailedEndpoints";

    UploadHandler(KSHandler *handler, FirmwareHandler *firmwareHandler, QObject *parent = nullptr);
    ~UploadHandler() override;

    // Registers the enumerations of this class for queued signals
    // (idempotent).
    static void registerMetaTypes();

    // ---- Firmware package ----------------------------------------------
    // Reads a package or a plain Intel-HEX file into the store, then (also
    // after a failed read) re-chooses the images of every module; the
    // store's result.
    bool loadFirmwareFile(const QString &fileName, QStringList *errors);
    // For every module: sigAvailableFWDetailsChanged, sigAvailableBLDetailsChanged,
    // requests reset, newest images of its type chosen (cleared when no
    // package is loaded).
    void refreshFirmwareSelections();

    // ---- Store pass-throughs (order 1: newest first, else oldest first) --
    tFirmwareDetailsList availableBLDetails(quint16 moduleType, int order) const;
    tFirmwareDetailsList availableFWDetails(quint16 moduleType, int order) const;
    tFirmwareDetailsList firmwareDetailsList(quint16 moduleType, int programType, int order) const;
    QStringList availableVersions(quint16 moduleType, int programType, int order) const;
    QString uploaderInfoBuild() const;
    QString uploaderInfoDate() const;
    QString uploaderInfoProductName() const;
    // Appends the console listing of the available firmware.
    void listAvailableFirmwares(QStringList *lines) const;

    // ---- Choice per module -------------------------------------------------
    // Chooses the image of the module's type whose version-build text equals
    // version (ignoring letter case) with the given request (eUploadRequest;
    // a forced choice passes true = 1). An empty or unknown text clears the
    // choice and the request. Emits the selection signal; false when no
    // image matched or the module has no record (then nothing is emitted).
    bool selectBLVersion(KSDevice *device, const QString &version, int request);
    bool selectFWVersion(KSDevice *device, const QString &version, int request);
    // Copies of the chosen images; empty records for unknown modules.
    tFirmwareDetails selectedBLDetails(KSDevice *device) const;
    tFirmwareDetails selectedFWDetails(KSDevice *device) const;
    // Version-build texts of the chosen images; empty when none.
    QString selectedBLVersion(KSDevice *device) const;
    QString selectedFWVersion(KSDevice *device) const;

    // "0x%1-%2": four upper-case hexadecimal digits and the type's name.
    // Modes that end an awaited transfer as failed (0, 4, 5, 7, 11).
    static bool isTransferFailureMode(DevModes mode);
    static QString moduleTypeText(quint16 moduleType);

    // ---- Version texts -----------------------------------------------------
    // Splits "1.05-123 ..." into version "1.05" and build "123"; both empty
    // and false when the text does not start with a version.
    static bool splitVersionBuild(const QString &text, QString &version, QString &build);
    // The version, plus "-" and the build when there is one; a text that
    // does not start with a version is returned unchanged.
    static QString normalizeVersionText(const QString &text);
    // Whether available is newer than current, in the order of the firmware
    // store (VersionOrder): the version's parts as numbers where both are
    // digits (10.00 is newer than 9.90), as text ignoring letter case
    // otherwise; equal versions by their builds as decimal numbers. A text
    // that does not start with a version is older than any version.
    static bool isNewerVersion(const QString &available, const QString &current);
    // Display text of an eUploadStatus value.
    static QString statusText(int status);

    // ---- Upgrade -----------------------------------------------------------
    // Upgrades every module of every open port as chosen; returns
    // kResultNoModules, kResultSkipped, kResultCompleted or kResultFailed
    // (after sigPowercyclingNeeded). Processes events while it runs.
    // Refused (a line, kResultSkipped, nothing written) while a run of the
    // handler's own is going, where it would run nested inside it, and
    // while a caller holds a run (RunHold), unless the holder calls it.
    int uploadAll();
    // True while an upgrade, a single-module upload or a recovery runs, or
    // while a caller holds a run (RunHold): each processes events while it
    // waits, so its caller's window stays live meanwhile, and a module's own
    // upload request that arrives then is refused. sigBusyChanged reports
    // each change.
    bool isBusy() const { return busyDepth > 0 || holdDepth > 0; }

    // Held by a caller whose own run drives the handler across event
    // processing (the unattended run: recovery, opening, scanning, upload
    // all). While one lives the handler counts as busy: a module's own
    // upload request, upload all and a recovery from anyone else are
    // refused, also between the holder's calls. The holder makes its own
    // through the hold.
    class RunHold
    {
    public:
        explicit RunHold(UploadHandler *handler);
        ~RunHold();
        RunHold(const RunHold &) = delete;
        RunHold &operator=(const RunHold &) = delete;

        // The holder's own upload all and recovery; kResultSkipped and
        // kResultFailed when the handler has gone.
        int uploadAll();
        int recoverFailedDevices(const QString &pipename);

    private:
        // Runs call on the handler as the holder's own, or gives
        // resultWhenGone.
        template <typename Call>
        int holderCall(int resultWhenGone, Call call);

        QPointer<UploadHandler> handler;
    };
    // One step of the record at index of the port; nothing without one.
    void uploadDeviceStep(const QString &pipename, int index);
    // One step of the port's sequencer; nothing without an entry.
    void uploadPortStep(const QString &pipename);
    // Hands the image to the module at index; UploadStatusStarted or
    // UploadStatusStartFailed. The step calls it once startWaitGoesOn has
    // ended.
    int startUpload(const QString &pipename, int index, const tFirmwareDetails &details);
    // The wait before a start: true while the module at index is not ready
    // for an image and is still worth waiting for (its bus is still reading
    // it and moves on, or the start wait has not passed). Returns at once;
    // the step looks again next time. False at once when the start cannot
    // happen anyway (no port, record or matching image).
    bool startWaitGoesOn(const QString &pipename, int index, const tFirmwareDetails &details);
    // The wait before a part's decision: true while the module has not
    // reported that part's version yet and its discovery moves on
    // (DiscoveryWatch), so that a version not read yet is not taken for an
    // old one. Returns at once.
    bool versionWaitGoesOn(const QString &pipename, tUploadDevice *record, bool bootloader);
    // Whether the selected image of a part (the bootloader, or the
    // application) is newer than the module's version.
    bool isSelectedImageNewer(const tUploadDevice *record, bool bootloader) const;
    // The package's image of that module type, program type and
    // version-build (letter case aside), newest first; into image when
    // given.
    bool findImage(quint16 moduleType, const tFirmwareDetails &details,
                   tFirmwareData *image) const;

    // ---- Failed-device list and recovery -------------------------------
    // Opens the port with its lowest remembered module announced, scans and
    // pushes the application again; closes every port at the end.
    // kResultCompleted, kResultSkipped (nothing to do), kResultNoModules or
    // kResultFailed (power cycle needed). Refused while a run of the
    // handler's own is going or a caller holds a run, as uploadAll is (a
    // line, kResultFailed so that the caller opens no port under that run;
    // nothing opened or closed).
    int recoverFailedDevices(const QString &pipename);
    // Each change is stored at once (see saveFailedDevices).
    void addFailedDevice(const QString &pipename, quint8 address, quint16 moduleType,
                         const QString &version, bool startFailed);
    void removeFailedDevice(const QString &pipename, quint8 address);
    // The load reads the settings group as stored now, with this run's
    // changes not yet stored applied to it. The save applies this run's
    // changes not yet stored to the group as stored now, under the settings
    // file's lock, and takes the result as the in-memory list; entries other
    // runs stored meanwhile stay. A save that fails leaves the file as it
    // was, tells so once (StoredFileReport) and keeps the changes for the
    // next save; false then. Nothing to store: true, the file untouched.
    void loadFailedDevices();
    bool saveFailedDevices();
    // The in-memory list (loaded from the settings file before first use).
    tFailedDeviceMap failedDeviceList();
    // The program's own settings file, which holds the list.
    static QString failedDevicesFilePath();
    // Upgrades one remembered module found by the last scan.
    int uploadFailedDevice(const QString &pipename, quint8 address, quint16 moduleType,
                           int programType, const QString &version);
    // Waits (processing events) until every module of every port is in mode
    // 3, 7, 10 or 11: while their discovery moves on, and kDevicesReadyWaitMs
    // once nothing moves on, within the bound the buses give (DiscoveryWatch);
    // sleeps between its looks.
    bool waitDevicesReady();

    // ---- Records -------------------------------------------------------
    // Makes the record of a module (the scan slot's work once the module
    // object is known); a way in for tests. False for a null module.
    bool addDeviceRecord(const QString &pipename, KSController *controller, KSDevice *device,
                         quint8 address, quint16 deviceType);
    // Port names with an entry, ascending.
    QStringList portNames() const;
    // The live record of a module (null when none); valid until the next
    // return to the event loop.
    const tUploadDevice *deviceRecord(KSDevice *device) const;
    bool isScanRunning() const { return scanRunning; }

public slots:
    void slotBusScanningStarted();
    void slotControllerBusScanDeviceFound(QString pipename, uchar deviceId, ushort deviceType);
    void slotBusScanningCompleted(bool aborted);
    void slotControllerClosed(QString pipename);

    void slotDeviceModeChanged(KSDevice *device, DevModes oldMode, DevModes newMode,
                               DevErrors error);
    void slotDeviceTypeChanged(KSDevice *device, ushort oldTypeId, ushort newTypeId);
    void slotDeviceBlVerChanged(KSDevice *device, ushort bootloadVer, QString bootloadStr);
    void slotDeviceFwVerChanged(KSDevice *device, ushort firmwareVer, QString firmwareStr);
    void slotDeviceUploadStarted(KSDevice *device);
    void slotDeviceUploadProgress(KSDevice *device, int percent);

    // Upgrades one part of one module (the bootloader when the image's
    // program type is not 0) to the given image, skipping the other part.
    // While the handler is busy the request is refused with a line and
    // nothing changes: a press queued meanwhile never runs nested.
    void slotUploadRequested(KSDevice *device, tFirmwareDetails uploadDetails);

signals:
    void sigAvailableFWDetailsChanged(ushort moduleType);
    void sigAvailableBLDetailsChanged(ushort moduleType);
    void sigSelectedFWVersionChanged(KSDevice *device, QString version);
    void sigSelectedBLVersionChanged(KSDevice *device, QString version);
    void sigStatusMessage(QString message);
    void sigProgressMessage(QString progressMessage);
    void sigPowercyclingNeeded();
    // The handler became busy (true) or idle (false): see isBusy.
    void sigBusyChanged(bool busy);
    // An outermost run of the handler's own returned (also inside a held
    // run, where the handler stays busy).
    void sigRunEnded();

private:
    // ---- Records (uploadhandler.cpp) -------------------------------------
    tUploadPort *portEntry(const QString &pipename) const;
    tUploadDevice *recordAt(const QString &pipename, int index) const;
    // The live record of a module and, optionally, its port entry.
    tUploadDevice *findRecord(KSDevice *device, tUploadPort **port = nullptr) const;
    // Drops one port entry or all of them: deleted now, or retired until the
    // outermost run returns.
    void dropPort(const QString &pipename);
    void dropAllPorts();
    void retirePort(tUploadPort *port);
    void deleteRetired();
    bool selectVersion(KSDevice *device, const QString &version, int request, int programType);

    // ---- Upgrade (uploadhandler_upload.cpp) ---------------------------------
    // "%1 at addr %2 on port %3 - "
    static QString linePrefix(const tUploadDevice *record, const QString &pipename);
    QString imageLine(const tUploadDevice *record, const QString &pipename, const QString &what,
                      const tFirmwareDetails &image) const;
    void writeLog(tUploadDevice *record, const QString &line);
    void emitResultLine(const tUploadDevice *record, const QString &pipename);
    // A port entry still serving: its controller exists and its port is open.
    static bool isPortAlive(const tUploadPort *port);
    // Runs the record's machine from state 0 to the end, or until the record
    // or its port goes away (false).
    bool runSingleDevice(tUploadDevice *record, tUploadPort *port);
    static bool isFailedStatus(int status);
    static bool isSkippedStatus(int status);

    // Nesting depth of runs that hold records across event processing.
    int busyDepth = 0;
    // Runs held by callers (RunHold).
    int holdDepth = 0;
    // Calls a holder makes through its hold, under way.
    int holdCallDepth = 0;
    // Upload all and a recovery are refused: a run of the handler's own is
    // going, or a caller holds one and this call is not the holder's.
    bool refusesNewRun() const { return busyDepth > 0 || (holdDepth > 0 && holdCallDepth == 0); }
    // Counts one more run of the given kind (busyDepth or holdDepth).
    void enterBusy(int &depth);
    void leaveRun();
    friend class UploadBusyGuard;

    // ---- Failed devices (uploadhandler_recovery.cpp) ---------------------
    void ensureFailedDevicesLoaded();
    // Applies change to the in-memory list and stores it; whether an add
    // made a new entry (in the list as stored, or as known when the save
    // failed).
    bool changeFailedDevices(tFailedDeviceChange change);
    // The key of pipename's entries in the list: a configured port's name,
    // a temporary port's bus endpoint ("tcp://127.0.0.1:10001").
    QString failedListKey(const QString &pipename) const;
    // Stores the pending changes; lastCreated (may be null) receives whether
    // the last of them made a new entry in the list as stored.
    bool storeFailedDevices(bool *lastCreated);
    // Before the first record of a PIC module's application transfer: its
    // entry, so that a run cut off at any moment of the transfer (a kill, a
    // crash, a power loss) leaves the module in the list.
    void storeFailedEntryAhead(tUploadDevice *record, const QString &pipename,
                               const tFirmwareDetails &image);

    QPointer<KSHandler> handler;
    FirmwareHandler *firmwareHandler = nullptr;
    int uploadPortCursor = 0;
    QMap<QString, tUploadPort *> ports;
    int recoveryState = RecoveryStateStart;
    tFailedDeviceMap failedDevices;
    bool failedDevicesLoaded = false;
    QList<tFailedDeviceChange> pendingFailedDeviceChanges; // not yet stored, in order
    QElapsedTimer recoveryTimer;
    bool scanRunning = false;
    QList<tUploadPort *> retiredPorts; // dropped while busy; deleted when idle
};

Q_DECLARE_METATYPE(UploadHandler::eUploadState)
Q_DECLARE_METATYPE(UploadHandler::eUploadStatus)
Q_DECLARE_METATYPE(UploadHandler::eUploadRequest)
