/*
 * Mirrors the state of one bus module in a table row. The constructor finds the port's controller,
 * has the module object created or found, connects to its signals and only then copies its values.
 * From there on the slots keep the copy current: they store what a signal carries and announce the
 * affected columns through sigDataChanged. The four log kinds share one array of records and one
 * set of helpers, indexed by log kind. Upload display combines the row's mode, the module's upload
 * record and the reported percentage, so the order in which these are stored matters.
 */
#include "devicedata.h"

#include "devicehandlerdata.h"
#include "kscontroller.h"
#include "kshandler.h"

#include <QtGlobal>

// One flag for the whole class: a toggle received by one row is what headerApplyState() reports
// for the others too.
bool DeviceData::headerApply = false;

DeviceData::DeviceData(QString pipename, quint8 deviceId, quint16 deviceType,
                       DeviceHandlerData *owner)
    : DHDataItem(owner),
      dataHandler(owner),
      pipename(pipename),
      deviceId(deviceId),
      deviceType(deviceType)
{
    // With a null owner the lookups below are skipped and the row stays unconnected, showing the
    // defaults set up here.
    if (owner)
        busManager = owner->getKSHandler();

    // A row built without a module object shows the constructor's address
    // and type, mode 0 and empty values.
    modeText = KSHandler::devModeText(mode);
    // These texts are derived from the default codes first, so they are filled even if no module
    // object turns up; readDevice() replaces them otherwise.
    errorText = KSHandler::devErrorText(error);
    uploadErrorText = KSHandler::uploadErrorText(uploadError);

    if (busManager) {
        // A port without a controller gives no module object either, because deviceCreate is not
        // called without one.
        controller = busManager->controllerGet(pipename);
        if (controller) {
            // Blocks until the controller's thread has created the module
            // object or found the existing one at this address.
            device = busManager->deviceCreate(controller, deviceId, deviceType, true, true,
                                              QString());
        }
    }

    if (device) {
        // Connected before the copy is taken: the module lives in its port's
        // thread and reports some values only once (its versions during
        // discovery), so a report made between a copy and the connections
        // would be lost for good. A report made after connecting arrives
        // queued, after the copy, carrying a value at least as old as the
        // next one, so the row ends on the module's latest state.
        connectDevice();
        // Overwrites the address and type passed to the constructor with the module's own, which
        // matters when an existing object was found.
        readDevice();
    }

    // Only the row's own flag is cleared; the shared headerApply keeps its state when a row is
    // added.
    apply = false;
    createActions();
}

DeviceData::~DeviceData() = default;

void DeviceData::registerMetaTypes()
{
    // A queued call copies its arguments by way of Qt's meta-type system, and string-based
    // signatures find the type by this name. Register before such a call is made, and keep the
    // name spelled as in the signatures.
    qRegisterMetaType<tFirmwareDelegateDetails>("tFirmwareDelegateDetails");
}

quint8 DeviceData::getDeviceId() const
{
    // The row's copy, not a question to the module: after an address change it keeps the old value
    // until the queued signal has been handled.
    return deviceId;
}

quint16 DeviceData::getDeviceType() const
{
    return deviceType;
}

KSDevice *DeviceData::getDevice() const
{
    return device.data();
}

QString DeviceData::getPipename() const
{
    return pipename;
}

// Tells whether the running transfer is of the given program type and meant for this row's module
// type. Although const, it updates transferRecord, so a call can influence later answers.
bool DeviceData::isUploading(int programType) const
{
    if (!device)
        return false;
    // Uses the mode last delivered to the row; until that report is handled, the answer is false
    // even if the module has already begun.
    if (mode != DevModeUploadStart && mode != DevModeUploading)
        return false;
    // The module's record is adopted only if it names this module type; otherwise the last
    // matching one stays in use. Example: for type 300 a held record of type 300 for the
    // bootloader is remembered, and if the module later returns another type, the bootloader
    // question is still answered with true while the upload mode lasts.
    const tFirmwareDetails held = device->getUploadDetails();
    if (held.moduleType == deviceType)
        transferRecord = held;
    return transferRecord.moduleType == deviceType && transferRecord.programType == programType;
}

bool DeviceData::isServedBy(const tExtensionDetails &details) const
{
    // Judged by the row's current copies, so the answer can change as the system type and the
    // firmware version arrive during discovery.
    return details.servesModule(deviceId, deviceType, sysType, firmwareVer);
}

bool DeviceData::headerApplyState()
{
    return headerApply;
}

// ---- Construction ------------------------------------------------------------

void DeviceData::readDevice()
{
    // Needs a module object, which the constructor has checked, and needs connectDevice() to have
    // run before it.
    deviceId = device->getDeviceId();
    deviceType = device->getDeviceType();
    sysType = device->getDeviceSysType();
    mode = device->getDeviceMode();
    // The text is derived from the code just copied instead of being fetched separately, so the
    // two cannot disagree.
    modeText = KSHandler::devModeText(mode);
    enabled = device->getDeviceEnabled();
    error = device->getDeviceError();
    errorText = KSHandler::devErrorText(error);
    uploadError = device->getUploadError();
    uploadErrorText = KSHandler::uploadErrorText(uploadError);
    firmwareVer = device->getFirmwareVer();
    firmwareStr = device->getFirmwareStr();
    bootloadVer = device->getBootloadVer();
    bootloadStr = device->getBootloadStr();
    moduleSerial = device->getModuleSerial();
    pcbSerial = device->getPCBSerial();
    pcbVersion = device->getPCBVersion();
    userArea = device->getUserArea();
    speedCap = device->getModuleSpeedCap();
    statusBits = device->getStatusBits();
    errorCode = device->getErrorCode();
    accessStatus = device->getAccessStatus();
    uniqueId = device->getUniqueId();
    // Only the totals are copied; the message lists start empty and fill from later signals. A row
    // built when the count is 12 therefore shows 12 with no messages.
    busy = {device->getBusyCount(), {}};
    timeout = {device->getTimeoutCount(), {}};
    nack = {device->getNackCount(), {}};
    crc = {device->getCrcCount(), {}};
    com = {device->getComCount(), {}};
    // The cloud state is not read from the module: the row assumes no connection until a signal
    // says otherwise.
    cloudState = KSCloudConnection::CloudNotConnected;
    cloudPercent = 0.0;

    logs[FastLog].hasLog = device->hasFastLog();
    // The call returns the percentage and fills position and size through its arguments; the other
    // three logs follow the same pattern.
    logs[FastLog].percent = device->getFastLogStatus(logs[FastLog].logPos, logs[FastLog].logSize);
    logs[SlowLog].hasLog = device->hasSlowLog();
    logs[SlowLog].percent = device->getSlowLogStatus(logs[SlowLog].logPos, logs[SlowLog].logSize);
    logs[MainLog].hasLog = device->hasMainLog();
    logs[MainLog].percent = device->getMainLogStatus(logs[MainLog].logPos, logs[MainLog].logSize);
    logs[TextLog].hasLog = device->hasTextLog();
    logs[TextLog].percent = device->getTextLogStatus(logs[TextLog].logPos, logs[TextLog].logSize);
    // The cloud figures start at zero and are filled by the cloud status signals; no save or
    // collect request is pending on a new row.
    for (tLogRecord &log : logs) {
        log.saveRequested = false;
        log.saveViewRequested = false;
        log.collectRequested = false;
        log.cloudPercent = 0.0;
        log.cloudPos = 0;
        log.cloudSize = 0;
        log.cloudActive = false;
    }
}

void DeviceData::connectDevice()
{
    // These connections are matched by text at run time: a signature that differs from the
    // declaration still compiles, and Qt merely prints a warning and makes no connection. The
    // argument types also have to be known to Qt's meta-type system, or a queued report is not
    // delivered. Qt removes the connections when either object is destroyed.
    KSDevice *dev = device.data();

    // The restart requests go on into the module object, signal to signal.
    connect(this, SIGNAL(sigDeviceFastLogReStart(KSDevice*,QString)), dev,
            SIGNAL(sigDeviceFastLogReStart(KSDevice*,QString)));
    connect(this, SIGNAL(sigDeviceSlowLogReStart(KSDevice*,QString)), dev,
            SIGNAL(sigDeviceSlowLogReStart(KSDevice*,QString)));
    connect(this, SIGNAL(sigDeviceMainLogReStart(KSDevice*,QString)), dev,
            SIGNAL(sigDeviceMainLogReStart(KSDevice*,QString)));
    connect(this, SIGNAL(sigDeviceTextLogReStart(KSDevice*,QString)), dev,
            SIGNAL(sigDeviceTextLogReStart(KSDevice*,QString)));

    // The module object lives in its port's worker thread, so these
    // automatic connections are queued.
    connect(dev, SIGNAL(sigDeviceIdChanged(KSDevice*,uchar,uchar)), this,
            SLOT(onKSDeviceIdChanged(KSDevice*,uchar,uchar)));
    connect(dev, SIGNAL(sigDeviceTypeChanged(KSDevice*,ushort,ushort)), this,
            SLOT(onKSDeviceTypeChanged(KSDevice*,ushort,ushort)));
    connect(dev, SIGNAL(sigDeviceSysTypeChanged(KSDevice*,uchar)), this,
            SLOT(onKSDeviceSysTypeChanged(KSDevice*,uchar)));
    // Mode and error travel in one signal, so the row never pairs a new mode with the error of the
    // previous one.
    connect(dev, SIGNAL(sigDeviceModeChanged(KSDevice*,DevModes,DevModes,DevErrors)), this,
            SLOT(onKSDeviceModeChanged(KSDevice*,DevModes,DevModes,DevErrors)));
    connect(dev, SIGNAL(sigDeviceEnableChanged(KSDevice*,bool)), this,
            SLOT(onKSDeviceEnableChanged(KSDevice*,bool)));
    connect(dev, SIGNAL(sigDeviceFwVerChanged(KSDevice*,ushort,QString)), this,
            SLOT(onKSDeviceFwVerChanged(KSDevice*,ushort,QString)));
    connect(dev, SIGNAL(sigDeviceBlVerChanged(KSDevice*,ushort,QString)), this,
            SLOT(onKSDeviceBlVerChanged(KSDevice*,ushort,QString)));
    connect(dev, SIGNAL(sigDeviceModuleSerialChanged(KSDevice*,QString)), this,
            SLOT(onKSDeviceModuleSerialChanged(KSDevice*,QString)));
    connect(dev, SIGNAL(sigDevicePCBSerialChanged(KSDevice*,QString)), this,
            SLOT(onKSDevicePCBSerialChanged(KSDevice*,QString)));
    connect(dev, SIGNAL(sigDevicePCBVersionChanged(KSDevice*,uchar)), this,
            SLOT(onKSDevicePCBVersionChanged(KSDevice*,uchar)));
    connect(dev, SIGNAL(sigDeviceUserAreaChanged(KSDevice*,QString)), this,
            SLOT(onKSDeviceUserAreaChanged(KSDevice*,QString)));
    connect(dev, SIGNAL(sigDeviceModuleSpeedCapChanged(KSDevice*,signed char)), this,
            SLOT(onKSDeviceModuleSpeedCapChanged(KSDevice*,signed char)));
    connect(dev, SIGNAL(sigDeviceStatusBitsChanged(KSDevice*,uint)), this,
            SLOT(onKSDeviceStatusBitsChanged(KSDevice*,uint)));
    connect(dev, SIGNAL(sigDeviceErrorCodeChanged(KSDevice*,ushort)), this,
            SLOT(onKSDeviceErrorCodeChanged(KSDevice*,ushort)));
    connect(dev, SIGNAL(sigDeviceAccessCodeChanged(KSDevice*,uchar)), this,
            SLOT(onKSDeviceAccessCodeChanged(KSDevice*,uchar)));
    connect(dev, SIGNAL(sigDeviceBusyCountChanged(KSDevice*,qulonglong,QString)), this,
            SLOT(onKSDeviceBusyCountChanged(KSDevice*,qulonglong,QString)));
    connect(dev, SIGNAL(sigDeviceTimeoutCountChanged(KSDevice*,qulonglong,QString)), this,
            SLOT(onKSDeviceTimeoutCountChanged(KSDevice*,qulonglong,QString)));
    connect(dev, SIGNAL(sigDeviceNackCountChanged(KSDevice*,qulonglong,QString)), this,
            SLOT(onKSDeviceNackCountChanged(KSDevice*,qulonglong,QString)));
    connect(dev, SIGNAL(sigDeviceCrcCountChanged(KSDevice*,qulonglong,QString)), this,
            SLOT(onKSDeviceCrcCountChanged(KSDevice*,qulonglong,QString)));
    connect(dev, SIGNAL(sigDeviceComCountChanged(KSDevice*,qulonglong,QString)), this,
            SLOT(onKSDeviceComCountChanged(KSDevice*,qulonglong,QString)));
    connect(dev, SIGNAL(sigDeviceHasFastLogChanged(KSDevice*,bool)), this,
            SLOT(onKSDeviceHasFastLogChanged(KSDevice*,bool)));
    connect(dev, SIGNAL(sigDeviceFastLogStatusChanged(KSDevice*,double,uint,uint,bool)), this,
            SLOT(onKSDeviceFastLogStatusChanged(KSDevice*,double,uint,uint,bool)));
    // The module and cloud status signals have identical argument lists, so connecting one to the
    // other's slot would raise no complaint from Qt; check the names when adding a log kind.
    connect(dev, SIGNAL(sigCloudFastLogStatusChanged(KSDevice*,double,uint,uint,bool)), this,
            SLOT(onKSCloudFastLogStatusChanged(KSDevice*,double,uint,uint,bool)));
    connect(dev, SIGNAL(sigDeviceHasSlowLogChanged(KSDevice*,bool)), this,
            SLOT(onKSDeviceHasSlowLogChanged(KSDevice*,bool)));
    connect(dev, SIGNAL(sigDeviceSlowLogStatusChanged(KSDevice*,double,uint,uint,bool)), this,
            SLOT(onKSDeviceSlowLogStatusChanged(KSDevice*,double,uint,uint,bool)));
    connect(dev, SIGNAL(sigCloudSlowLogStatusChanged(KSDevice*,double,uint,uint,bool)), this,
            SLOT(onKSCloudSlowLogStatusChanged(KSDevice*,double,uint,uint,bool)));
    connect(dev, SIGNAL(sigDeviceHasMainLogChanged(KSDevice*,bool)), this,
            SLOT(onKSDeviceHasMainLogChanged(KSDevice*,bool)));
    connect(dev, SIGNAL(sigDeviceMainLogStatusChanged(KSDevice*,double,uint,uint,bool)), this,
            SLOT(onKSDeviceMainLogStatusChanged(KSDevice*,double,uint,uint,bool)));
    connect(dev, SIGNAL(sigCloudMainLogStatusChanged(KSDevice*,double,uint,uint,bool)), this,
            SLOT(onKSCloudMainLogStatusChanged(KSDevice*,double,uint,uint,bool)));
    connect(dev, SIGNAL(sigDeviceHasTextLogChanged(KSDevice*,bool)), this,
            SLOT(onKSDeviceHasTextLogChanged(KSDevice*,bool)));
    connect(dev, SIGNAL(sigDeviceTextLogStatusChanged(KSDevice*,double,uint,uint,bool)), this,
            SLOT(onKSDeviceTextLogStatusChanged(KSDevice*,double,uint,uint,bool)));
    connect(dev, SIGNAL(sigCloudTextLogStatusChanged(KSDevice*,double,uint,uint,bool)), this,
            SLOT(onKSCloudTextLogStatusChanged(KSDevice*,double,uint,uint,bool)));
    // The enum is written with its class scope because Qt compares the signature text, not the
    // types behind it.
    connect(dev,
            SIGNAL(sigCloudConnectedStatusChanged(KSDevice*,KSCloudConnection::tCloudConnectionState,QString)),
            this,
            SLOT(onKSCloudConnectedChanged(KSDevice*,KSCloudConnection::tCloudConnectionState,QString)));
    connect(dev, SIGNAL(sigDeviceUploadRequested(KSDevice*)), this,
            SLOT(onKSDeviceUploadRequested(KSDevice*)));
    connect(dev, SIGNAL(sigDeviceUploadStarted(KSDevice*)), this,
            SLOT(onKSDeviceUploadStarted(KSDevice*)));
    connect(dev, SIGNAL(sigDeviceUploadProgress(KSDevice*,int)), this,
            SLOT(onKSDeviceUploadProgress(KSDevice*,int)));
    connect(dev, SIGNAL(sigDeviceUploadEnded(KSDevice*,DevUplErrorTypes)), this,
            SLOT(onKSDeviceUploadEnded(KSDevice*,DevUplErrorTypes)));
}

// ---- Helpers -------------------------------------------------------------------

void DeviceData::announce(int columnId)
{
    // Call this after storing the value: a directly connected receiver may read the cell before
    // the emit returns.
    emit sigDataChanged(this, columnId);
}

int DeviceData::logColumn(LogTypes log)
{
    // Relies on the log columns being consecutive and in the order of LogTypes: a log with value 2
    // maps to the column two after ColFastLog. Inserting a column between them would announce the
    // wrong cells.
    return ColFastLog + int(log);
}

int DeviceData::cloudColumn(LogTypes log)
{
    // The cloud columns form a second block under the same ordering rule.
    return ColCloudFastLog + int(log);
}

void DeviceData::storeCounter(tErrorCounter &counter, int columnId, qulonglong count,
                              const QString &errMsg)
{
    // The reported total replaces the stored one instead of being added, so a report that never
    // reached the row costs a message but does not falsify the number.
    counter.count = count;
    counter.messages.append(errMsg);
    // Drops the oldest messages first, so the list stays bounded however long the module keeps
    // failing. With a limit of 3, the messages a, b, c, d would become b, c, d.
    while (counter.messages.size() > kMaxCounterMessages)
        counter.messages.removeFirst();
    announce(columnId);
}

void DeviceData::storeHasLog(LogTypes log, bool hasLog)
{
    // Besides the log's own cell, this flag decides whether the log counts in the mean of
    // recomputeCloudPercent().
    logs[log].hasLog = hasLog;
    announce(logColumn(log));
}

void DeviceData::storeLogStatus(LogTypes log, double percent, uint logPos, uint logSize,
                                bool active)
{
    tLogRecord &record = logs[log];
    // Compared before the assignments, since record refers to the stored entry and would otherwise
    // equal the report. A second report of 50 percent at position 512 of 1024 with the same active
    // flag announces nothing, yet still reaches the follow-up below.
    const bool changed = record.percent != percent || record.logPos != logPos
                         || record.logSize != logSize || record.active != active;
    record.percent = percent;
    record.logPos = logPos;
    record.logSize = logSize;
    record.active = active;
    if (changed)
        announce(logColumn(log));
    // A repeated report still drives a pending save or collect.
    if (device)
        logStatusFollowUp(log);
}

void DeviceData::storeCloudStatus(LogTypes log, double percent, uint cloudPos, uint cloudSize,
                                  bool active)
{
    tLogRecord &record = logs[log];
    // Any one differing field is enough, so a transfer that turns inactive at an unchanged
    // position is still announced.
    const bool changed = record.cloudPercent != percent || record.cloudPos != cloudPos
                         || record.cloudSize != cloudSize || record.cloudActive != active;
    record.cloudPercent = percent;
    record.cloudPos = cloudPos;
    record.cloudSize = cloudSize;
    record.cloudActive = active;
    // Has to come before the announcements, because ColCloud stands for the total and its readers
    // should find the new mean.
    recomputeCloudPercent();
    if (changed) {
        announce(ColCloud);
        announce(cloudColumn(log));
    }
}

void DeviceData::recomputeCloudPercent()
{
    // Averages the cloud progress over the logs the module has. With 50 and 100 percent for two
    // logs and no others present, the sum 150 over 2 gives 75; counting the absent ones would give
    // 37.5 and a total that could never reach 100.
    constexpr double kHundredths = 100.0;
    constexpr double kMaxPercent = 100.0;
    double sum = 0.0;
    int count = 0;
    for (const tLogRecord &record : logs) {
        if (!record.hasLog)
            continue;
        sum += record.cloudPercent;
        ++count;
    }
    // A module without logs would otherwise lead to a division of zero by zero.
    if (count == 0) {
        cloudPercent = 0.0;
        return;
    }
    // Capping the mean before rounding gives the same result as capping the
    // rounded value, and keeps qRound within the range of an int.
    const double mean = qMin(sum / count, kMaxPercent);
    // Rounds to two decimals: 100, 0 and 0 percent give a mean of 33.333..., scaled to 3333.33,
    // rounded to 3333 and stored as 33.33.
    cloudPercent = qRound(mean * kHundredths) / kHundredths;
}

void DeviceData::announceUploadingCells()
{
    // Outside the upload modes neither cell is announced. That loses nothing when the upload
    // signal is handled before the mode change, as onKSDeviceModeChanged() announces both columns
    // itself.
    if (isUploading(ProgramTypeApplication))
        announce(ColFwAvailable);
    if (isUploading(ProgramTypeBootloader))
        announce(ColBlAvailable);
}

// ---- Module signals -----------------------------------------------------------
// Each row is connected to its own module object only, so the device
// argument is not examined.

void DeviceData::onDHDataItemIconChanged()
{
    // Limited to the columns that carry images; plain values such as versions and counters do not
    // depend on the icons.
    for (int columnId : {ColModeIcon, ColModeIconText, ColAccessIcon, ColTypeIcon16,
                         ColModuleIcon16, ColModuleUser16, ColTypeIcon32, ColModuleIcon32,
                         ColModuleUser32})
        announce(columnId);
}

void DeviceData::onKSDeviceIdChanged(KSDevice *, uchar, uchar newDeviceId)
{
    // The signal also carries the old address, which is ignored: the row simply takes over the new
    // one.
    deviceId = newDeviceId;
    announce(ColAddr);
}

void DeviceData::onKSDeviceTypeChanged(KSDevice *, ushort, ushort newDeviceType)
{
    // From here on isUploading() and isServedBy() compare against the new type, so an upload
    // record remembered for the old type no longer matches.
    deviceType = newDeviceType;
    announce(ColType);
    announce(ColName);
}

void DeviceData::onKSDeviceSysTypeChanged(KSDevice *, uchar SysType)
{
    // The system type is also one of the values isServedBy() passes on, and the name cell is
    // refreshed along with it.
    sysType = SysType;
    announce(ColSysType);
    announce(ColName);
}

void DeviceData::onKSDeviceModeChanged(KSDevice *, DevModes, DevModes newMode, DevErrors error)
{
    // The identity registers are complete once the module reaches "Normal".
    if (newMode == DevModeNormal && device)
        uniqueId = device->getUniqueId();
    // Stored before the columns are announced, because isUploading() decides by this member.
    mode = newMode;
    // Forgets the remembered upload once the mode leaves both upload states. Without this, a
    // bootloader transfer could still be reported at the start of a following application
    // transfer, until the module holds a matching record.
    if (mode != DevModeUploadStart && mode != DevModeUploading)
        transferRecord = tFirmwareDetails();
    modeText = KSHandler::devModeText(newMode);
    // The parameter hides the member of the same name, so this-> is required; a plain assignment
    // would set the parameter to itself.
    this->error = error;
    errorText = KSHandler::devErrorText(error);
    // The two availability columns belong here because their upload display depends on the mode,
    // both when a transfer begins and when it is over.
    for (int columnId : {ColModeValue, ColModeText, ColModeIcon, ColModeIconText, ColError,
                         ColErrorText, ColTypeIcon16, ColModuleIcon16, ColModuleUser16,
                         ColTypeIcon32, ColModuleUser32, ColFwAvailable, ColBlAvailable})
        announce(columnId);
}

void DeviceData::onKSDeviceEnableChanged(KSDevice *, bool deviceEnabled)
{
    enabled = deviceEnabled;
    announce(ColEnabled);
}

void DeviceData::onKSDeviceFwVerChanged(KSDevice *, ushort firmwareVer, QString firmwareStr)
{
    // Number and text are both stored before the first announcement, so a receiver that reads both
    // cells at once sees one version.
    this->firmwareVer = firmwareVer;
    this->firmwareStr = firmwareStr;
    announce(ColFwVersion);
    announce(ColFwVersionText);
}

void DeviceData::onKSDeviceBlVerChanged(KSDevice *, ushort bootloadVer, QString bootloadStr)
{
    this->bootloadVer = bootloadVer;
    this->bootloadStr = bootloadStr;
    announce(ColBlVersion);
    announce(ColBlVersionText);
}

void DeviceData::onKSDeviceModuleSerialChanged(KSDevice *, QString serialStr)
{
    moduleSerial = serialStr;
    announce(ColModuleSerial);
}

void DeviceData::onKSDevicePCBSerialChanged(KSDevice *, QString serialStr)
{
    pcbSerial = serialStr;
    announce(ColPcbSerial);
}

void DeviceData::onKSDevicePCBVersionChanged(KSDevice *, uchar pcbVersion)
{
    this->pcbVersion = pcbVersion;
    announce(ColPcbVersion);
}

void DeviceData::onKSDeviceUserAreaChanged(KSDevice *, QString userStr)
{
    // The two user columns are announced as well, since they show the module together with its
    // user text.
    userArea = userStr;
    announce(ColUserArea);
    announce(ColModuleUser16);
    announce(ColModuleUser32);
}

void DeviceData::onKSDeviceModuleSpeedCapChanged(KSDevice *, signed char speedCap)
{
    // This value is signed, unlike its neighbours; passing it through an unsigned type would turn
    // -1 into 255.
    this->speedCap = speedCap;
    announce(ColSpeedCap);
}

void DeviceData::onKSDeviceStatusBitsChanged(KSDevice *, uint statusBits)
{
    this->statusBits = statusBits;
    announce(ColStatusBits);
}

void DeviceData::onKSDeviceErrorCodeChanged(KSDevice *, ushort errorCode)
{
    this->errorCode = errorCode;
    announce(ColErrorCode);
}

void DeviceData::onKSDeviceAccessCodeChanged(KSDevice *, uchar accessStatus)
{
    this->accessStatus = accessStatus;
    announce(ColAccess);
    announce(ColAccessIcon);
}

void DeviceData::onKSDeviceBusyCountChanged(KSDevice *, qulonglong busyCount, QString errMsg)
{
    // The five counter slots differ only in record and column; the pair must belong together, or
    // the count would appear in another counter's cell.
    storeCounter(busy, ColBusyCount, busyCount, errMsg);
}

void DeviceData::onKSDeviceTimeoutCountChanged(KSDevice *, qulonglong timeoutCount,
                                               QString errMsg)
{
    storeCounter(timeout, ColTimeoutCount, timeoutCount, errMsg);
}

void DeviceData::onKSDeviceNackCountChanged(KSDevice *, qulonglong nackCount, QString errMsg)
{
    storeCounter(nack, ColNackCount, nackCount, errMsg);
}

void DeviceData::onKSDeviceCrcCountChanged(KSDevice *, qulonglong crcCount, QString errMsg)
{
    storeCounter(crc, ColCrcCount, crcCount, errMsg);
}

void DeviceData::onKSDeviceComCountChanged(KSDevice *, qulonglong comCount, QString errMsg)
{
    storeCounter(com, ColComCount, comCount, errMsg);
}

void DeviceData::onKSDeviceHasFastLogChanged(KSDevice *, bool hasLog)
{
    // The module has separate signals for each log kind, so these slots supply the kind that the
    // shared helpers need as an index.
    storeHasLog(FastLog, hasLog);
}

void DeviceData::onKSDeviceFastLogStatusChanged(KSDevice *, double percent, uint logPos,
                                                uint logSize, bool active)
{
    storeLogStatus(FastLog, percent, logPos, logSize, active);
}

void DeviceData::onKSCloudFastLogStatusChanged(KSDevice *, double percent, uint cloudPos,
                                               uint cloudSize, bool active)
{
    // Cloud figures go to separate fields of the same record, so the reading position of the log
    // and its cloud position do not overwrite each other.
    storeCloudStatus(FastLog, percent, cloudPos, cloudSize, active);
}

void DeviceData::onKSDeviceHasSlowLogChanged(KSDevice *, bool hasLog)
{
    storeHasLog(SlowLog, hasLog);
}

void DeviceData::onKSDeviceSlowLogStatusChanged(KSDevice *, double percent, uint logPos,
                                                uint logSize, bool active)
{
    storeLogStatus(SlowLog, percent, logPos, logSize, active);
}

void DeviceData::onKSCloudSlowLogStatusChanged(KSDevice *, double percent, uint cloudPos,
                                               uint cloudSize, bool active)
{
    storeCloudStatus(SlowLog, percent, cloudPos, cloudSize, active);
}

void DeviceData::onKSDeviceHasMainLogChanged(KSDevice *, bool hasLog)
{
    storeHasLog(MainLog, hasLog);
}

void DeviceData::onKSDeviceMainLogStatusChanged(KSDevice *, double percent, uint logPos,
                                                uint logSize, bool active)
{
    // Through the shared helper this report can also drive a pending save or collect of the main
    // log.
    storeLogStatus(MainLog, percent, logPos, logSize, active);
}

void DeviceData::onKSCloudMainLogStatusChanged(KSDevice *, double percent, uint cloudPos,
                                               uint cloudSize, bool active)
{
    storeCloudStatus(MainLog, percent, cloudPos, cloudSize, active);
}

void DeviceData::onKSDeviceHasTextLogChanged(KSDevice *, bool hasLog)
{
    storeHasLog(TextLog, hasLog);
}

void DeviceData::onKSDeviceTextLogStatusChanged(KSDevice *, double percent, uint logPos,
                                                uint logSize, bool active)
{
    storeLogStatus(TextLog, percent, logPos, logSize, active);
}

void DeviceData::onKSCloudTextLogStatusChanged(KSDevice *, double percent, uint cloudPos,
                                               uint cloudSize, bool active)
{
    // As with the other kinds, the new figure enters the mean over the logs before ColCloud is
    // announced.
    storeCloudStatus(TextLog, percent, cloudPos, cloudSize, active);
}

void DeviceData::onKSCloudConnectedChanged(KSDevice *,
                                           KSCloudConnection::tCloudConnectionState state,
                                           QString message)
{
    // A new message alone is enough to refresh the cell, for example a different reason while the
    // state stays not connected. The percentage is left as it is.
    const bool changed = cloudState != state || cloudMessage != message;
    cloudState = state;
    cloudMessage = message;
    if (changed)
        announce(ColCloud);
}

void DeviceData::onKSDeviceUploadRequested(KSDevice *)
{
    // Reset before the cells are announced, so a new transfer does not briefly show the percentage
    // at which the last one stopped.
    uploadPercent = 0;
    announceUploadingCells();
}

void DeviceData::onKSDeviceUploadStarted(KSDevice *module)
{
    // Start is handled like the request: a transfer that reports both begins at 0 twice, and one
    // that reports only the start is still reset.
    onKSDeviceUploadRequested(module);
}

void DeviceData::onKSDeviceUploadProgress(KSDevice *, int percent)
{
    uploadPercent = percent;
    // The mode icon is announced on every progress report, whereas the availability cells follow
    // only while isUploading() confirms the transfer.
    announce(ColModeIcon);
    announceUploadingCells();
}

void DeviceData::onKSDeviceUploadEnded(KSDevice *, DevUplErrorTypes result)
{
    // The row's mode is not touched here; it changes only through the mode signal, which may be
    // handled before or after this one.
    uploadError = result;
    uploadErrorText = KSHandler::uploadErrorText(result);
    announce(ColUplError);
    announce(ColUplErrorText);
    // Both columns are announced directly instead of through announceUploadingCells(): if the mode
    // has already left the upload states, that helper would announce nothing and the cell would
    // keep its progress display.
    announce(ColFwAvailable);
    announce(ColBlAvailable);
}

void DeviceData::onHeaderApplyToggle(bool checked)
{
    // Writes the shared flag only; neither the row's own apply flag nor any cell is changed or
    // announced here.
    headerApply = checked;
}
