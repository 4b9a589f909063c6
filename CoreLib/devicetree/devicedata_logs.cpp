// DeviceData: the context menu of a module row and the module's log files.
//
// The row owns one set of actions, created with the row. Before each menu
// their texts show which requests are pending. A save or collect request is
// only a flag in the log's record: it is carried out when the module's next
// status report of that log arrives (logStatusFollowUp), which switches the
// log's optimized download on while the log is incomplete, writes the file
// through the bus manager's log export once it is complete, and switches
// the optimized download off again.
//
// Everything here runs in the main thread. The calls into the module object
// and the controller are direct calls that rely on those objects' locks.
#include "devicedata.h"

#include "applog.h"
#include "kscontroller.h"
#include "ksdevicelogger.h"
#include "kshandler.h"
#include "storedsettings.h"
#include "uploadhandler.h"

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QIcon>
#include <QMenu>
#include <QMessageBox>
#include <QStandardPaths>

namespace {

const char kSaveImage[] = ":/DeviceHandlerData/Images/Save_16.png";
const char kCollectImage[] = ":/DeviceHandlerData/Images/LogDownload_16.png";
const char kRestartImage[] = ":/DeviceHandlerData/Images/LogRestart_16.png";
const char kEnabledImage[] = ":/DeviceHandlerData/Images/CheckBox0_16.png";
const char kDisabledImage[] = ":/DeviceHandlerData/Images/CheckBox1_16.png";

// The folder of the last saved log file, in the program's settings.
const char kLogFilePathKey[] = "Application/LogFilePath";

// The stamp in a proposed log file name.
const char kLogFileStamp[] = "ddMMyy_hhmm";
// The part of the unique id ("T<type>M<serial>P<pcb serial>C...") that
// leads a proposed name (module serial), and the part that follows it
// (the type letter and its first digits).
constexpr int kSerialStart = 3;
constexpr int kSerialLength = 9;
constexpr int kTypeLength = 3;

// The menu texts of one log's actions, in the row's translation context.
struct tLogTexts
{
    const char *save;
    const char *cancelSave;
    const char *saveView;
    const char *cancelSaveView;
    const char *collect;
    const char *cancelCollect;
    const char *restart;
};

const tLogTexts kLogTexts[DeviceData::kLogCount] = {
    {QT_TRANSLATE_NOOP("DeviceData", "Save Fast log"),
     QT_TRANSLATE_NOOP("DeviceData", "Cancel saving Fast log"),
     QT_TRANSLATE_NOOP("DeviceData", "Save (Service view) Fast log"),
     QT_TRANSLATE_NOOP("DeviceData", "Cancel saving (Service view) Fast log"),
     QT_TRANSLATE_NOOP("DeviceData", "Collect Fast log"),
     QT_TRANSLATE_NOOP("DeviceData", "Cancel collect Fast log"),
     QT_TRANSLATE_NOOP("DeviceData", "Restart Fast log")},
    {QT_TRANSLATE_NOOP("DeviceData", "Save Slow log"),
     QT_TRANSLATE_NOOP("DeviceData", "Cancel saving Slow log"),
     QT_TRANSLATE_NOOP("DeviceData", "Save (Service view) Slow log"),
     QT_TRANSLATE_NOOP("DeviceData", "Cancel saving (Service view) Slow log"),
     QT_TRANSLATE_NOOP("DeviceData", "Collect Slow log"),
     QT_TRANSLATE_NOOP("DeviceData", "Cancel collect Slow log"),
     QT_TRANSLATE_NOOP("DeviceData", "Restart Slow log")},
    {QT_TRANSLATE_NOOP("DeviceData", "Save Mainboard log"),
     QT_TRANSLATE_NOOP("DeviceData", "Cancel saving Mainboard log"),
     QT_TRANSLATE_NOOP("DeviceData", "Save (Service view) Mainboard log"),
     QT_TRANSLATE_NOOP("DeviceData", "Cancel saving (Service view) Mainboard log"),
     QT_TRANSLATE_NOOP("DeviceData", "Collect Mainboard log"),
     QT_TRANSLATE_NOOP("DeviceData", "Cancel collect Mainboard log"),
     QT_TRANSLATE_NOOP("DeviceData", "Restart Mainboard log")},
    {QT_TRANSLATE_NOOP("DeviceData", "Save System log"),
     QT_TRANSLATE_NOOP("DeviceData", "Cancel saving System log"),
     QT_TRANSLATE_NOOP("DeviceData", "Save (Service view) System log"),
     QT_TRANSLATE_NOOP("DeviceData", "Cancel saving (Service view) System log"),
     QT_TRANSLATE_NOOP("DeviceData", "Collect System log"),
     QT_TRANSLATE_NOOP("DeviceData", "Cancel collect System log"),
     QT_TRANSLATE_NOOP("DeviceData", "Restart System log")},
};

// What a saved file of a log type is called and how the dialog asks for it.
struct tLogFileKind
{
    const char *kind;
    const char *extension;
    const char *title;
};

tLogFileKind logFileKind(int logType)
{
    switch (logType) {
    case FastLog:
        return {"fast", "bin", QT_TRANSLATE_NOOP("DeviceData", "Save Fast log to file")};
    case SlowLog:
        return {"slow", "bin", QT_TRANSLATE_NOOP("DeviceData", "Save Slow log to file")};
    case MainLog:
        return {"mainboard", "bin", QT_TRANSLATE_NOOP("DeviceData", "Save Mainboard log to file")};
    case TextLog:
        return {"system", "txt", QT_TRANSLATE_NOOP("DeviceData", "Save System log to file")};
    default:
        return {"unknown", "bin", QT_TRANSLATE_NOOP("DeviceData", "Save unknown log to file")};
    }
}

// The module reports its serial numbers itself: keep only characters that
// cannot change where the file goes.
QString fileNameSafe(const QString &text)
{
    QString safe = text;
    for (QChar &c : safe) {
        const ushort u = c.unicode();
        const bool keep = (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z')
                          || (u >= '0' && u <= '9') || u == '-' || u == '_';
        if (!keep)
            c = QLatin1Char('_');
    }
    return safe;
}

} // namespace

// ---- Actions -------------------------------------------------------------------

void DeviceData::createActions()
{
    using Slot = void (DeviceData::*)();
    struct tLogSlots
    {
        Slot save;
        Slot saveView;
        Slot collect;
        Slot restart;
    };
    const tLogSlots slotsOf[kLogCount] = {
        {&DeviceData::onFastLogSave, &DeviceData::onFastLogSaveView,
         &DeviceData::onFastLogCollect, &DeviceData::onFastLogReStart},
        {&DeviceData::onSlowLogSave, &DeviceData::onSlowLogSaveView,
         &DeviceData::onSlowLogCollect, &DeviceData::onSlowLogReStart},
        {&DeviceData::onMainLogSave, &DeviceData::onMainLogSaveView,
         &DeviceData::onMainLogCollect, &DeviceData::onMainLogReStart},
        {&DeviceData::onTextLogSave, &DeviceData::onTextLogSaveView,
         &DeviceData::onTextLogCollect, &DeviceData::onTextLogReStart},
    };

    const QIcon saveIcon(QString::fromLatin1(kSaveImage));
    const QIcon collectIcon(QString::fromLatin1(kCollectImage));
    const QIcon restartIcon(QString::fromLatin1(kRestartImage));
    for (int i = 0; i < kLogCount; ++i) {
        tLogRecord &record = logs[i];
        const tLogTexts &texts = kLogTexts[i];
        record.saveAction = new QAction(saveIcon, tr(texts.save), this);
        connect(record.saveAction, &QAction::triggered, this, slotsOf[i].save);
        record.saveViewAction = new QAction(saveIcon, tr(texts.saveView), this);
        connect(record.saveViewAction, &QAction::triggered, this, slotsOf[i].saveView);
        record.collectAction = new QAction(collectIcon, tr(texts.collect), this);
        connect(record.collectAction, &QAction::triggered, this, slotsOf[i].collect);
        record.restartAction = new QAction(restartIcon, tr(texts.restart), this);
        connect(record.restartAction, &QAction::triggered, this, slotsOf[i].restart);
    }

    toggleAction = new QAction(this);
    connect(toggleAction, &QAction::triggered, this, &DeviceData::onToggleDeviceEnabled);
    clearPriExtAction = new QAction(tr("Clear primary extension log"), this);
    connect(clearPriExtAction, &QAction::triggered, this, &DeviceData::onClearPriExtLog);
    clearSecExtAction = new QAction(tr("Clear secondary extensions log"), this);
    connect(clearSecExtAction, &QAction::triggered, this, &DeviceData::onClearSecExtLog);
}

void DeviceData::updateActions()
{
    for (int i = 0; i < kLogCount; ++i) {
        const tLogRecord &record = logs[i];
        const tLogTexts &texts = kLogTexts[i];
        record.saveAction->setText(tr(record.saveRequested ? texts.cancelSave : texts.save));
        record.saveViewAction->setText(
            tr(record.saveViewRequested ? texts.cancelSaveView : texts.saveView));
        record.collectAction->setText(
            tr(record.collectRequested ? texts.cancelCollect : texts.collect));
    }

    if (toggleAction) {
        if (device && device->getDeviceEnabled()) {
            toggleAction->setIcon(QIcon(QString::fromLatin1(kEnabledImage)));
            toggleAction->setText(tr("Disable device"));
        } else {
            toggleAction->setIcon(QIcon(QString::fromLatin1(kDisabledImage)));
            toggleAction->setText(tr("Enable device"));
        }
        toggleAction->setIconText(QString());
    }

    DHExtension *primary = getPriExtension();
    clearPriExtAction->setEnabled(primary && !primary->getLogLines().isEmpty());

    bool secondaryLines = false;
    for (const QPointer<DHExtension> &extension : getSecExtensions({}, QString())) {
        if (extension && !extension->getLogLines().isEmpty()) {
            secondaryLines = true;
            break;
        }
    }
    clearSecExtAction->setEnabled(secondaryLines);
}

void DeviceData::itemContextMenu(tChains, DHDataItem *, QWidget *widget, int columnId,
                                 QMenu *menu)
{
    // No module action while any module of the port uploads, nor while the
    // upload handler runs: a module disabled or sent to a log download
    // between two transfers would end its upgrade, or the next one, as
    // failed.
    if (controller && controller->isUploadActive())
        return;
    if (UploadHandler *upload = uploadHandler(); upload && upload->isBusy())
        return;
    menuWidget = widget;
    updateActions();
    if (!menu)
        return;

    switch (columnId) {
    case ColModeIcon:
    case ColModeIconText:
    case ColEnabled:
    case ColEnabledIcon:
        menu->addAction(toggleAction);
        break;
    case ColFastLog:
    case ColSlowLog:
    case ColMainLog:
    case ColTextLog: {
        const tLogRecord &record = logs[columnId - ColFastLog];
        if (record.hasLog) {
            menu->addAction(record.collectAction);
            menu->addAction(record.saveAction);
            menu->addAction(record.restartAction);
        }
        break;
    }
    case ColPriExtIcon:
        if (clearPriExtAction->isEnabled())
            menu->addAction(clearPriExtAction);
        break;
    case ColSecExtIcon:
        if (clearSecExtAction->isEnabled())
            menu->addAction(clearSecExtAction);
        break;
    default:
        break;
    }
}

// ---- Requests ------------------------------------------------------------------

void DeviceData::requestSave(LogTypes log, bool serviceView)
{
    if (!device)
        return;
    {
        tLogRecord &record = logs[log];
        bool &requested = serviceView ? record.saveViewRequested : record.saveRequested;
        if (requested) {
            requested = false;
            setLogOptimized(log, false);
            return;
        }
    }
    // The dialogs run event loops of their own, in which the coordinator
    // goes on: a port that closes meanwhile takes this row with it. Nothing
    // of the row is held across them, and a row that is gone does nothing
    // more.
    const QPointer<DeviceData> alive(this);
    const QString chosen = askLogFileName(menuWidget, QString(uniqueId), log);
    if (!alive)
        return;
    tLogRecord &record = logs[log];
    (serviceView ? record.saveViewFileName : record.saveFileName) = chosen;
    // The download is left alone: the next status report of the log
    // switches its optimized download on.
    if (!chosen.isEmpty())
        (serviceView ? record.saveViewRequested : record.saveRequested) = true;
}

void DeviceData::requestCollect(LogTypes log)
{
    if (!device)
        return;
    tLogRecord &record = logs[log];
    if (record.collectRequested) {
        record.collectRequested = false;
        setLogOptimized(log, false);
    } else {
        record.collectRequested = true;
    }
}

void DeviceData::requestRestart(LogTypes log)
{
    KSDevice *dev = device.data();
    if (!dev)
        return;
    switch (log) {
    case FastLog:
        emit sigDeviceFastLogReStart(dev, uniqueId);
        break;
    case SlowLog:
        emit sigDeviceSlowLogReStart(dev, uniqueId);
        break;
    case MainLog:
        emit sigDeviceMainLogReStart(dev, uniqueId);
        break;
    case TextLog:
        emit sigDeviceTextLogReStart(dev, uniqueId);
        break;
    }
}

bool DeviceData::logOptimized(LogTypes log) const
{
    return KSDeviceLogger::logOptimized(log, device.data());
}

void DeviceData::setLogOptimized(LogTypes log, bool optimize)
{
    KSDeviceLogger::setLogOptimized(log, device.data(), optimize);
}

void DeviceData::logStatusFollowUp(LogTypes log)
{
    if (!device)
        return;
    tLogRecord &record = logs[log];
    const bool complete = record.logPos == record.logSize;
    if (record.saveRequested && !record.saveFileName.isEmpty()) {
        if (complete) {
            record.saveRequested = false;
            const QString text =
                busManager ? busManager->saveLog(uniqueId, record.saveFileName, log) : QString();
            if (_AppLog *appLog = _AppLog::instance())
                appLog->WriteLogLine(text);
            setLogOptimized(log, false);
            announce(logColumn(log));
        } else if (!logOptimized(log)) {
            setLogOptimized(log, true);
        }
    } else if (record.collectRequested) {
        if (complete) {
            record.collectRequested = false;
            setLogOptimized(log, false);
        } else if (!logOptimized(log)) {
            setLogOptimized(log, true);
        }
    }
    // A pending service-view save is not acted on: no service view of a log
    // is defined, so no such file is written.
}

// ---- Log files -----------------------------------------------------------------

QString DeviceData::proposedLogFileName(const QString &folder, const QString &uniqueId,
                                        int logType, const QDateTime &when)
{
    const QString stamp = when.toString(QString::fromLatin1(kLogFileStamp));
    const QString name = fileNameSafe(uniqueId.mid(kSerialStart, kSerialLength))
                         + fileNameSafe(uniqueId.left(kTypeLength)) + QStringLiteral("_%1_")
                         + stamp + QStringLiteral(".%2");
    const tLogFileKind kind = logFileKind(logType);
    QString dir = folder;
    if (!dir.endsWith(QLatin1Char('/')))
        dir += QLatin1Char('/');
    return dir + name.arg(QLatin1String(kind.kind), QLatin1String(kind.extension));
}

QString DeviceData::logFileFolder()
{
    QString folder = StoredSettings::programValue(
                         QLatin1String(kLogFilePathKey),
                         QStandardPaths::writableLocation(QStandardPaths::DesktopLocation))
                         .toString();
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    return folder;
}

QString DeviceData::askLogFileName(QWidget *parent, const QString &uniqueId, int logType)
{
    const QString proposal =
        proposedLogFileName(logFileFolder(), uniqueId, logType, QDateTime::currentDateTime());
    const QString chosen = QFileDialog::getSaveFileName(
        parent, tr(logFileKind(logType).title), proposal, tr("Log files (*.bin *.txt)"));
    if (chosen.isEmpty())
        return QString();

    const QFileInfo info(chosen);
    const QString folder = info.absolutePath();
    if (!QFileInfo::exists(folder)) {
        const QMessageBox::StandardButton answer = QMessageBox::warning(
            parent, tr("Warning"),
            tr("The directory \"%1\" does not exist.\nShould we create it?").arg(folder),
            QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::NoButton);
        if (answer != QMessageBox::Ok)
            return QString();
        // A folder that cannot be made still gets the request: the export
        // then reports its own failure in the application log.
        QDir().mkpath(folder);
    }

    StoredSettings::storeProgramValue(QLatin1String(kLogFilePathKey), folder);
    return info.absoluteFilePath();
}

// ---- Slots -----------------------------------------------------------------------

void DeviceData::onToggleDeviceEnabled()
{
    if (device)
        device->deviceSetEnabled(!device->getDeviceEnabled());
}

void DeviceData::onFastLogSave()
{
    requestSave(FastLog, false);
}

void DeviceData::onSlowLogSave()
{
    requestSave(SlowLog, false);
}

void DeviceData::onMainLogSave()
{
    requestSave(MainLog, false);
}

void DeviceData::onTextLogSave()
{
    requestSave(TextLog, false);
}

void DeviceData::onFastLogSaveView()
{
    requestSave(FastLog, true);
}

void DeviceData::onSlowLogSaveView()
{
    requestSave(SlowLog, true);
}

void DeviceData::onMainLogSaveView()
{
    requestSave(MainLog, true);
}

void DeviceData::onTextLogSaveView()
{
    requestSave(TextLog, true);
}

void DeviceData::onFastLogCollect()
{
    requestCollect(FastLog);
}

void DeviceData::onSlowLogCollect()
{
    requestCollect(SlowLog);
}

void DeviceData::onMainLogCollect()
{
    requestCollect(MainLog);
}

void DeviceData::onTextLogCollect()
{
    requestCollect(TextLog);
}

void DeviceData::onFastLogReStart()
{
    requestRestart(FastLog);
}

void DeviceData::onSlowLogReStart()
{
    requestRestart(SlowLog);
}

void DeviceData::onMainLogReStart()
{
    requestRestart(MainLog);
}

void DeviceData::onTextLogReStart()
{
    requestRestart(TextLog);
}

void DeviceData::onClearPriExtLog()
{
    DHExtension *primary = getPriExtension();
    if (primary && !primary->getLogLines().isEmpty())
        primary->clearLogLines();
}

void DeviceData::onClearSecExtLog()
{
    for (const QPointer<DHExtension> &extension : getSecExtensions({}, QString())) {
        if (extension)
            extension->clearLogLines();
    }
}
