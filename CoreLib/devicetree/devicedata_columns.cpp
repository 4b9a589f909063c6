// DeviceData: the cells of a module row, its header texts, item flags,
// editing (the per-module firmware choice and the upload request) and
// delegates. Everything here runs in the main thread and reads the row's
// cached copy of its module; only the firmware-choice cells ask the upload
// handler, the port's controller (isUploadActive) and, through isUploading,
// the module object, each under that object's own lock.
#include "devicedata.h"

#include "availablefwdelegate.h"
#include "devicehandlerdata.h"
#include "dhindicatordelegate.h"
#include "kscontroller.h"
#include "kshandler.h"
#include "resourceimage.h"
#include "uploadhandler.h"

#include <QAbstractItemView>
#include <QBrush>
#include <QPixmap>

namespace {

// Roles of the device tree above Qt::UserRole.
constexpr int kFirmwareChoiceRole = Qt::UserRole + 2; // written: the chosen tFirmwareDetails
// Qt::UserRole is 256, so the two roles are 258 and 259, the numbers the header names for setData.
constexpr int kUploadRequestRole = Qt::UserRole + 3;  // written: the tFirmwareDetails to upload

// Ids above this one are extension columns.
constexpr int kLastOwnColumnId = 99;
// Extension columns whose cells show an indicator ("Power", "Status",
// "Emission", "Interlock").
constexpr int kPowerIndicatorColumnId = 104;
constexpr int kStatusIndicatorColumnId = 105;
constexpr int kEmissionIndicatorColumnId = 115;
constexpr int kInterlockIndicatorColumnId = 116;
// Characters of the user text shown in a cell (the tool tip shows all).
constexpr int kUserAreaShownChars = 25;
// The spacer image is square, this many pixels a side.
constexpr int kSpacerSidePx = 20;

// Order of the offered firmware lists: newest first.
constexpr int kNewestFirst = 1;
// A choice made in the tree is not forced.
constexpr int kUnforcedRequest = 0;

// Cell alignments.
constexpr int kAlignLeft = int(Qt::AlignLeft | Qt::AlignVCenter);
// Alignments are held as int because data() hands them out in a QVariant, and an int converts to
// one without further code.
constexpr int kAlignRight = int(Qt::AlignRight | Qt::AlignVCenter);

// Item flags.
constexpr Qt::ItemFlags kCheckableFlags =
    Qt::ItemIsSelectable | Qt::ItemIsUserCheckable | Qt::ItemIsEnabled; // 49
// 1 + 2 + 32; the checkable set above has 16 (user checkable) in place of 2 (editable), which
// makes its 49. Without the editable bit a view would not open an editor for the cell.
constexpr Qt::ItemFlags kEditableFlags =
    Qt::ItemIsSelectable | Qt::ItemIsEditable | Qt::ItemIsEnabled; // 35

// The ":/" prefix makes these Qt resource paths, so each text must match its entry in the
// program's resources letter for letter.
const char kSpacerPath[] = ":/DeviceHandlerData/Images/RowHeightSpacer.png";
const char kCheckedPath[] = ":/DeviceHandlerData/Images/CheckBox1_16.png";
const char kUncheckedPath[] = ":/DeviceHandlerData/Images/CheckBox0_16.png";
const char kUnlockedPath[] = ":/DeviceHandlerData/Images/Unlocked_16.png";
const char kLockedPath[] = ":/DeviceHandlerData/Images/Locked_16.png";
const char kCloudPath[] = ":/DeviceHandlerData/Images/Cloud_16.png";
const char kPriExtensionPath[] = ":/DeviceHandlerData/Images/PriExtension_16.png";
const char kSecExtensionPath[] = ":/DeviceHandlerData/Images/SecExtension_16.png";
const char kLogCollectSavePath[] = ":/DeviceHandlerData/Images/LogCollectSave_16.png";
const char kLogDownloadPath[] = ":/DeviceHandlerData/Images/LogDownload_16.png";

// QPixmap belongs to the GUI thread, so a function that reaches this one, the cell and header
// getters included, must not be called from a port's worker thread.
QPixmap image(const char *path)
{
    return resourceImage(path);
}

// The image of a module mode; a null pixmap for a value outside DevModes.
QPixmap modeImage(DevModes mode)
{
    // The switch has no default on purpose of the compiler's check: a mode added to DevModes can
    // then be reported as unhandled, and until it gets a case it falls through to the null pixmap.
    switch (mode) {
    case DevModeDisabled:
        return image(":/DeviceHandlerData/Images/Hand_16.png");
    case DevModeAnalyzeType:
    case DevModeAnalyze:
        return image(":/DeviceHandlerData/Images/Analyze_16.png");
    case DevModeNormal:
        return image(":/DeviceHandlerData/Images/Connected_16.png");
    case DevModeDownloadingLog:
        return image(kLogDownloadPath);
    case DevModeTimeout:
        return image(":/DeviceHandlerData/Images/Timeout_16.png");
    case DevModeUploadStart:
    case DevModeUploading:
    case DevModeUploadComplete:
        return image(":/DeviceHandlerData/Images/FWUploading_16.png");
    case DevModeUploadError:
    // Both modes show the same warning image; the mode text and the tool tip are what tells them
    // apart.
    case DevModeUploadNeedsFw:
        return image(":/DeviceHandlerData/Images/WarningRed_16.png");
    case DevModePowerCycleNeeded:
        return image(":/DeviceHandlerData/Images/StopRed_16.png");
    }
    return QPixmap();
}

// "45.20%": a percentage with two decimals.
QString percentText(double percent)
{
    // The value is already on a scale of 0 to 100 and is not multiplied here. The second "%" is no
    // place marker, because no digit follows it, and so it stays in the text.
    return QStringLiteral("%1%").arg(percent, 0, 'f', 2);
}

// Shown for a transfer that has not moved yet.
QString noProgressText()
{
    // Callers choose this text when the position is 0, so "0.00%" is left for a transfer that has
    // begun but is still below the second decimal.
    return QStringLiteral("--.--%");
}

// A version number (major * 100 + minor) with two decimals: 105 gives 1.05.
QString versionNumberText(quint16 version)
{
    // The divisor is a double so that the division keeps the minor part: with integers 105 / 100
    // would be 1. The fixed two decimals keep the zeros, so 110 gives "1.10" and not "1.1".
    constexpr double kMinorPerMajor = 100.0;
    return QString::number(version / kMinorPerMajor, 'f', 2);
}

// Sixteen bits in base 2, most significant first, in groups of four
// separated by ".".
QString bitGroups(quint16 bits)
{
    // The cuts at 0, 4, 8 and 12 rely on exactly sixteen digits: the zero padding guarantees at
    // least that many and the quint16 argument at most. The value 5 gives "0000.0000.0000.0101".
    const QString digits = QStringLiteral("%1").arg(bits, 16, 2, QLatin1Char('0'));
    return QStringList{digits.mid(0, 4), digits.mid(4, 4), digits.mid(8, 4), digits.mid(12, 4)}
        .join(QLatin1Char('.'));
}

QString statusBitsPattern(quint32 statusBits)
{
    // The high half is shifted down and the low half is cut out by the cast to quint16. For
    // 0x00010003 the result is "0000.0000.0000.0001_0000.0000.0000.0011".
    return bitGroups(quint16(statusBits >> 16)) + QLatin1Char('_') + bitGroups(quint16(statusBits));
}

QString userAreaShown(const QString &userArea)
{
    return userArea.left(kUserAreaShownChars);
}

} // namespace

// ---- Flags and editing ------------------------------------------------------------

Qt::ItemFlags DeviceData::flags(int columnId) const
{
    // The flags depend on the column alone and not on the module's state. A firmware-choice cell
    // therefore stays editable during an upload; it is the value from firmwareChoiceData that
    // closes its editor then.
    switch (columnId) {
    case ColApply:
        return kCheckableFlags;
    case ColFwAvailable:
    case ColBlAvailable:
        return kEditableFlags;
    default:
        return kDefaultItemFlags;
    }
}

bool DeviceData::setData(int columnId, const QVariant &value, int role)
{
    // The size is handled before the upload handler is looked up, because it belongs to the row
    // and is kept even when there is no handler.
    if (role == Qt::SizeHintRole) {
        // The firmware-choice delegate keeps its editor's size here.
        if (columnId != ColFwAvailable && columnId != ColBlAvailable)
            return false;
        // A value that holds no size puts back (-1, -1), the invalid QSize the row starts with, so
        // an editor can withdraw its hint.
        const QSize size = value.canConvert<QSize>() ? value.toSize() : QSize(-1, -1);
        if (columnId == ColFwAvailable)
            fwEditorSize = size;
        else
            blEditorSize = size;
        // Nothing is announced here, since a size is no part of the module's copy. It is handed
        // out again when data() is asked for the size-hint role of the same column.
        return false;
    }
    // This also turns away the ordinary edit and check-state roles, so a plain text written by a
    // standard editor cannot change the row.
    if (role != kFirmwareChoiceRole && role != kUploadRequestRole)
        return false;

    UploadHandler *upload = uploadHandler();
    // The type is compared exactly because value() gives a default record for a variant it cannot
    // convert, and such a record could not be told from one that was really sent.
    if (!upload || value.userType() != qMetaTypeId<tFirmwareDetails>())
        return false;
    // The program type is tested before either role acts, because the choice further down treats
    // everything that is not an application as a bootloader.
    const tFirmwareDetails details = value.value<tFirmwareDetails>();
    if (details.programType != ProgramTypeApplication
        && details.programType != ProgramTypeBootloader)
        return false;

    // A request is only passed on as a signal and leaves before the busy question is asked. The
    // device in it is null once the module object is gone, so a receiver has to expect both cases.
    if (role == kUploadRequestRole) {
        emit sigUploadRequested(device.data(), details);
        return true;
    }
    // A choice that reaches the row while the upload handler runs (its cell
    // shows none then) would change an image the run has already decided
    // on: it is not taken.
    if (upload->isBusy())
        return false;
    // The record's own program type decides which part is chosen, whatever
    // column it was written to.
    if (details.programType == ProgramTypeApplication) {
        // The upload handler keeps the choice, not the row. The row hands over the version and
        // build text and reads the choice back later through selectedFWVersion and
        // selectedFWDetails, which is why only an announcement follows.
        upload->selectFWVersion(device.data(), details.versionBuildText(), kUnforcedRequest);
        announce(ColFwSelected);
    } else {
        upload->selectBLVersion(device.data(), details.versionBuildText(), kUnforcedRequest);
        announce(ColBlSelected);
    }
    return true;
}

// ---- Cells ------------------------------------------------------------------------

QVariant DeviceData::data(int columnId, int role) const
{
    // Extension ids are split off before the role is looked at. Their extensions are thus asked
    // for every role, and the alignment and size rules below do not apply to their cells.
    if (columnId > kLastOwnColumnId)
        return extensionData(columnId, role);

    switch (role) {
    case Qt::DisplayRole:
        return displayData(columnId);
    case Qt::DecorationRole:
        return decorationData(columnId);
    case Qt::ToolTipRole:
        return toolTipData(columnId);
    case Qt::TextAlignmentRole:
        // Every own column that is not listed is right aligned, whether it shows a number, a text
        // or only an image; a new text column that should start at the left has to be added here.
        switch (columnId) {
        case ColApply:
        case ColName:
        case ColFwVersionText:
        case ColBlVersionText:
        case ColModuleUser16:
        case ColModuleUser32:
            return kAlignLeft;
        default:
            return kAlignRight;
        }
    case Qt::ForegroundRole:
        // The subtraction works because the four log columns are consecutive and in the order of
        // LogTypes: 42 - 40 = 2 is the main log. Reordering the column ids would show one log's
        // state in another log's cell. The range test keeps the index inside logs.
        if (columnId >= ColFastLog && columnId <= ColTextLog)
            return logForeground(LogTypes(columnId - ColFastLog));
        return QVariant();
    case Qt::CheckStateRole:
        if (columnId == ColApply)
            return int(apply ? Qt::Checked : Qt::Unchecked);
        // The invalid value matters: a view draws a check box in each cell that has a valid check
        // state.
        return QVariant();
    case Qt::SizeHintRole:
        if (columnId == ColFwAvailable)
            return fwEditorSize;
        if (columnId == ColBlAvailable)
            return blEditorSize;
        return QVariant();
    default:
        return QVariant();
    }
}

QVariant DeviceData::displayData(int columnId) const
{
    // Columns that show only an image, such as ColModeIcon and ColEnabledIcon, have no case here
    // and end at the default, so the view draws no text beside the image.
    switch (columnId) {
    case ColApply:
        return apply ? tr("Apply") : QString();
    case ColAddr:
    case ColTypeIcon16:
        return int(deviceId);
    case ColModule:
        return tr("Module %1").arg(deviceId);
    case ColType:
        // The prefix is joined after the digits are converted, otherwise toUpper would turn its
        // "x" into "X". A type of 0x6a is shown as "0x006A".
        return QStringLiteral("0x")
               + QStringLiteral("%1").arg(deviceType, 4, 16, QLatin1Char('0')).toUpper();
    case ColSysType:
        return int(sysType);
    case ColName:
        // The name is looked up from both types on each read and is not stored, so a change of
        // either type changes this cell too and has to be announced for it.
        return KSHandler::moduleTypeText(deviceType, sysType);
    case ColModeValue:
        return int(mode);
    case ColModeText:
    case ColModeIconText:
        return KSHandler::devModeText(mode);
    case ColEnabled:
        return enabled;
    case ColError:
        return int(error);
    case ColErrorText:
        return errorText;
    case ColUplError:
        return int(uploadError);
    case ColUplErrorText:
        return uploadErrorText;
    case ColFwVersion:
        // The cell holds a text and not a number, which keeps the two decimals but also means that
        // a model sorting by this value compares texts.
        return versionNumberText(firmwareVer);
    case ColFwVersionText:
        return firmwareStr;
    case ColFwAvailable:
        return firmwareChoiceData(ProgramTypeApplication);
    case ColFwSelected:
        if (UploadHandler *upload = uploadHandler())
            return upload->selectedFWVersion(device.data());
        return QVariant();
    case ColBlVersion:
        return versionNumberText(bootloadVer);
    case ColBlVersionText:
        return bootloadStr;
    case ColBlAvailable:
        return firmwareChoiceData(ProgramTypeBootloader);
    case ColBlSelected:
        if (UploadHandler *upload = uploadHandler())
            return upload->selectedBLVersion(device.data());
        return QVariant();
    case ColModuleSerial:
        return moduleSerial;
    case ColPcbSerial:
        return pcbSerial;
    case ColPcbVersion:
        return int(pcbVersion);
    case ColUserArea:
        return userAreaShown(userArea);
    case ColSpeedCap:
        return int(speedCap);
    case ColStatusBits:
        return QStringLiteral("0x")
               + QStringLiteral("%1").arg(statusBits, 8, 16, QLatin1Char('0')).toUpper();
    case ColErrorCode:
        // Only the low byte decides whether there is something to show: 0x0200 leaves the cell
        // empty, while 0x0203 gives "002:003".
        if ((errorCode & 0xFF) == 0)
            return QVariant();
        return QStringLiteral("%1:%2")
            .arg(errorCode >> 8, 3, 10, QLatin1Char('0'))
            .arg(errorCode & 0xFF, 3, 10, QLatin1Char('0'));
    case ColAccess:
        return int(accessStatus);
    case ColBusyCount:
        return qulonglong(busy.count);
    case ColTimeoutCount:
        return qulonglong(timeout.count);
    case ColNackCount:
        return qulonglong(nack.count);
    case ColCrcCount:
        return qulonglong(crc.count);
    case ColComCount:
        return qulonglong(com.count);
    case ColFastLog:
    case ColSlowLog:
    case ColMainLog:
    case ColTextLog:
        return logDisplay(LogTypes(columnId - ColFastLog));
    case ColCloudFastLog:
    case ColCloudSlowLog:
    case ColCloudMainLog:
    case ColCloudTextLog:
        // The same subtraction as for the download cells, here from the first cloud column: 46 -
        // 44 = 2 is the main log.
        return cloudDisplay(LogTypes(columnId - ColCloudFastLog));
    case ColCloud:
        return cloudSummaryDisplay();
    case ColModuleIcon16:
        return QStringLiteral("%1:").arg(deviceId);
    case ColModuleUser16:
    case ColModuleUser32:
        // The user text is put in last. If the number followed it, a "%1" typed into the user text
        // could be taken for a place marker and replaced.
        return QStringLiteral("%1: %2").arg(deviceId).arg(userAreaShown(userArea));
    case ColPriExtFlag:
        return getPriExtension() != nullptr;
    case ColPriExtCount:
        return getPriExtension() ? 1 : 0;
    case ColSecExtFlag:
        return !getSecExtensions({}, QString()).isEmpty();
    case ColSecExtCount:
        return getSecExtensions({}, QString()).size();
    default:
        return QVariant();
    }
}

QVariant DeviceData::decorationData(int columnId) const
{
    switch (columnId) {
    case ColSpacer0:
    case ColSpacer1:
        return image(kSpacerPath);
    case ColModeIcon:
    case ColModeIconText:
        return modeImage(mode);
    case ColEnabledIcon:
        return image(enabled ? kCheckedPath : kUncheckedPath);
    case ColAccessIcon:
        // Any access status other than 0 shows the open lock; the number itself is in the
        // ColAccess cell.
        return image(accessStatus != 0 ? kUnlockedPath : kLockedPath);
    case ColFastLog:
    case ColSlowLog:
    case ColMainLog:
    case ColTextLog:
        return logDecoration(LogTypes(columnId - ColFastLog));
    case ColCloud:
        // Every connection state other than "not connected" shows the same image. The tool tip
        // carries the message that belongs to the state.
        if (cloudState == KSCloudConnection::CloudNotConnected)
            return QVariant();
        return image(kCloudPath);
    case ColTypeIcon16:
    case ColModuleIcon16:
    case ColModuleUser16:
        return getIconH16();
    case ColTypeIcon32:
    case ColModuleIcon32:
    case ColModuleUser32:
        return getIconH32();
    case ColPriExtIcon:
        // An invalid value is returned so that the cell has no decoration at all, and the tool tip
        // then says that there is no extension.
        if (!getPriExtension())
            return QVariant();
        return image(kPriExtensionPath);
    case ColSecExtIcon:
        if (getSecExtensions({}, QString()).isEmpty())
            return QVariant();
        return image(kSecExtensionPath);
    default:
        return QVariant();
    }
}

QVariant DeviceData::toolTipData(int columnId) const
{
    switch (columnId) {
    case ColModeIcon:
    case ColModeIconText:
        // This is the text stored in the row, whereas the mode text cells ask KSHandler for the
        // name of the mode; the two need not be equal.
        return modeText;
    case ColUserArea:
    case ColModuleUser16:
        return userArea;
    case ColSpeedCap:
        return KSHandler::speedCapText(speedCap);
    case ColStatusBits:
        return statusBitsPattern(statusBits);
    case ColBusyCount:
        // One message a line. A counter without messages gives an empty text, for which Qt shows
        // no tool tip.
        return busy.messages.join(QStringLiteral("\r\n"));
    case ColTimeoutCount:
        return timeout.messages.join(QStringLiteral("\r\n"));
    case ColNackCount:
        return nack.messages.join(QStringLiteral("\r\n"));
    case ColCrcCount:
        return crc.messages.join(QStringLiteral("\r\n"));
    case ColComCount:
        return com.messages.join(QStringLiteral("\r\n"));
    case ColFastLog:
    case ColSlowLog:
    case ColMainLog:
    case ColTextLog:
        return logToolTip(LogTypes(columnId - ColFastLog));
    case ColCloud:
        return cloudSummaryToolTip();
    case ColPriExtIcon: {
        DHExtension *extension = getPriExtension();
        return extension ? extensionToolTip(extension) : tr("No primary extension");
    }
    case ColSecExtIcon: {
        const QList<QPointer<DHExtension>> extensions = getSecExtensions({}, QString());
        if (extensions.isEmpty())
            return tr("No secondary extensions");
        QStringList texts;
        for (const QPointer<DHExtension> &extension : extensions) {
            // The list holds guarded pointers, and an entry may already read null.
            // extensionToolTip uses its argument without a test, so such an entry has to be
            // skipped here.
            if (extension)
                texts << extensionToolTip(extension.data());
        }
        return texts.join(QStringLiteral("\r\n"));
    }
    default:
        return QVariant();
    }
}

// The type of the value tells the editor what to show: an int from 0 up is the progress of a
// running upload, -1 is a choice that cannot be made now, a tFirmwareDelegateDetails is an open
// choice, and an invalid value leaves the cell empty.
QVariant DeviceData::firmwareChoiceData(int programType) const
{
    // This question has to come first. The module's own upload also counts as an upload of its
    // port, so asked after the blocking tests it would be hidden behind -1 and the percentage
    // would never appear.
    if (isUploading(programType))
        return uploadPercent;

    UploadHandler *upload = uploadHandler();
    const bool application = programType == ProgramTypeApplication;

    // While the upload handler runs (on any port, also between two transfers
    // of its run), while this module is disabled, or while any module of the
    // port uploads, no choice can be made: the editor disables itself for
    // -1. The cheap questions come first; the port's modules are asked last.
    const bool blocked = (upload && upload->isBusy()) || mode == DevModeDisabled
                         || (controller && controller->isUploadActive());
    if (blocked) {
        // The cell is blocked with -1 only if there is firmware it could offer; otherwise it stays
        // empty. The handler is tested again because a disabled module is blocked even without
        // one, and the lists must not be asked for then.
        const bool offered =
            upload
            && !(application ? upload->availableFWDetails(deviceType, kNewestFirst)
                             : upload->availableBLDetails(deviceType, kNewestFirst))
                    .isEmpty();
        return offered ? QVariant(-1) : QVariant();
    }

    // The selection is asked for by module object, the list by module type, so modules of one type
    // share the offer but not the choice. Without a handler both parts stay empty and the cell
    // still holds a valid record.
    tFirmwareDelegateDetails details;
    if (upload) {
        details.selected = application ? upload->selectedFWDetails(device.data())
                                       : upload->selectedBLDetails(device.data());
        details.available = application ? upload->availableFWDetails(deviceType, kNewestFirst)
                                        : upload->availableBLDetails(deviceType, kNewestFirst);
    }
    return QVariant::fromValue(details);
}

// ---- Log and cloud cells ------------------------------------------------------------

QVariant DeviceData::logDisplay(LogTypes log) const
{
    const tLogRecord &record = logs[log];
    if (!record.hasLog)
        return QVariant();
    // The position is tested and not the percentage: at 0.004 % the download has begun and the
    // cell shows "0.00%", while at position 0 it shows the dashes.
    if (record.logPos == 0)
        return noProgressText();
    return percentText(record.percent);
}

QVariant DeviceData::logDecoration(LogTypes log) const
{
    const tLogRecord &record = logs[log];
    // A pending save outranks a pending collect when both are set. logToolTip tests in the same
    // order, so image and text agree.
    if (record.saveRequested || record.saveViewRequested)
        return image(kLogCollectSavePath);
    if (record.collectRequested)
        return image(kLogDownloadPath);
    return QVariant();
}

QVariant DeviceData::logForeground(LogTypes log) const
{
    // A download that stopped before it was complete.
    const tLogRecord &record = logs[log];
    // Positions are whole numbers and compare exactly, while 99.999 % would already be printed as
    // "100.00%". A stopped download at 500 of 1000 is drawn dark red; a log without any report has
    // 0 of 0 and keeps the normal colour.
    if (!record.active && record.logPos != record.logSize)
        return QBrush(Qt::darkRed, Qt::SolidPattern);
    return QVariant();
}

QVariant DeviceData::logToolTip(LogTypes log) const
{
    const tLogRecord &record = logs[log];
    QString text;
    if (record.saveRequested || record.saveViewRequested)
        text = tr("Collect and Save\r\n");
    else if (record.collectRequested)
        text = tr("Collecting\r\n");
    // The request text above already ends its line, so the position starts a new one. A request
    // for a log the module does not report shows the request line alone.
    if (record.hasLog)
        text += QStringLiteral("position %1 of %2").arg(record.logPos).arg(record.logSize);
    if (text.isEmpty())
        return QVariant();
    return text;
}

QVariant DeviceData::cloudDisplay(LogTypes log) const
{
    const tLogRecord &record = logs[log];
    // This cell follows the running transfer and not the existence of the log: it becomes empty as
    // soon as the transfer is reported inactive, while the download cell keeps its last
    // percentage.
    if (!record.cloudActive)
        return QVariant();
    if (record.cloudPos == 0)
        return noProgressText();
    return percentText(record.cloudPercent);
}

QVariant DeviceData::cloudSummaryDisplay() const
{
    if (cloudState == KSCloudConnection::CloudNotConnected)
        return QVariant();
    // One moved log is enough to show the row's total. Until then the cell stays empty, unlike the
    // cells of the single logs, which show dashes.
    bool anyMoved = false;
    for (const tLogRecord &record : logs)
        anyMoved = anyMoved || record.cloudPos != 0;
    if (!anyMoved)
        return QVariant();
    return percentText(cloudPercent);
}

QVariant DeviceData::cloudSummaryToolTip() const
{
    if (cloudState == KSCloudConnection::CloudNotConnected)
        return QVariant();
    QString text = tr("%1\r\n").arg(cloudMessage);
    // The texts are indexed by LogTypes and must keep its order. They are built on each call so
    // that tr uses the translation installed at that moment.
    const QString lineTexts[kLogCount] = {
        tr("Fast log transfered: %1\r\n"),
        tr("Slow log transfered: %1\r\n"),
        tr("Main log transfered: %1\r\n"),
        tr("Text log transfered: %1\r\n"),
    };
    for (int log = FastLog; log <= TextLog; ++log) {
        const tLogRecord &record = logs[log];
        if (!record.hasLog)
            continue;
        // A transfer that is no longer active shows the dashes even if its position is not 0, so
        // the percentage appears only while data is moving.
        const bool moved = record.cloudActive && record.cloudPos != 0;
        text += lineTexts[log].arg(moved ? percentText(record.cloudPercent) : noProgressText());
    }
    return text;
}

// ---- Extensions ---------------------------------------------------------------------

QString DeviceData::extensionToolTip(DHExtension *extension) const
{
    const tExtensionDetails details = extension->extensionDetails();
    // Both texts go into one arg call, which replaces the markers in a single pass; a "%2" inside
    // an extension's name is therefore left as it is.
    QString text = QStringLiteral("%1 Ver. %2").arg(details.name, details.version);
    const QStringList lines = extension->getLogLines();
    if (!lines.isEmpty())
        text += QStringLiteral("\r\n") + lines.join(QStringLiteral("\r\n"));
    return text;
}

QVariant DeviceData::extensionData(int columnId, int role) const
{
    // The first valid answer wins: the primary extension is asked before the secondary ones, and
    // these in the order of their list. An extension must answer with an invalid value for a
    // column it does not fill, or it hides those behind it.
    if (DHExtension *primary = getPriExtension()) {
        const QVariant value = primary->extData(columnId, role);
        if (value.isValid())
            return value;
    }
    // Entries whose extension is gone are left out: they have no answer.
    for (const QPointer<DHExtension> &extension : getSecExtensions({}, QString())) {
        if (!extension)
            continue;
        const QVariant value = extension->extData(columnId, role);
        if (value.isValid())
            return value;
    }
    return QVariant();
}

UploadHandler *DeviceData::uploadHandler() const
{
    // The owner is held by a guarded pointer, so a row that outlives it gets null here. Since the
    // owner's own answer may be null as well, callers test the result before use.
    return dataHandler ? dataHandler->getUploadHandler() : nullptr;
}

// ---- Header -------------------------------------------------------------------------

QVariant DeviceData::getHeaderData(int columnId, int role)
{
    // Only the display role goes on to the texts below. The header is static and needs no row, so
    // a model can label its columns before a module has been found.
    switch (role) {
    case Qt::DisplayRole:
        break;
    case Qt::DecorationRole:
        if (columnId == ColSpacer0 || columnId == ColSpacer1)
            return image(kSpacerPath);
        return QVariant();
    case Qt::CheckStateRole:
        if (columnId == ColApply)
            return int(headerApply ? Qt::Checked : Qt::Unchecked);
        return QVariant();
    case Qt::SizeHintRole:
        // Both spacer columns get the image, but only this one asks for a size of its own, 20 by
        // 20 pixels.
        if (columnId == ColSpacer1)
            return QSize(kSpacerSidePx, kSpacerSidePx);
        return QVariant();
    default:
        return QVariant();
    }

    // Ids that show one value in different ways share a header text, so a view can swap a number
    // column for its text or image column without a new title.
    switch (columnId) {
    case ColAddr:
        return tr("Addr");
    case ColModule:
    case ColModuleIcon16:
    case ColModuleIcon32:
        return tr("Module");
    case ColModuleUser16:
    case ColModuleUser32:
        return QStringLiteral("Module");
    case ColType:
    case ColTypeIcon16:
    case ColTypeIcon32:
        return tr("Type");
    case ColSysType:
        return tr("SysType");
    case ColName:
        return tr("Name");
    case ColModeValue:
    case ColModeText:
    case ColModeIcon:
    case ColModeIconText:
        return tr("Mode");
    case ColEnabled:
    case ColEnabledIcon:
        return tr("Enabled");
    case ColError:
    case ColErrorText:
        return tr("Error");
    case ColUplError:
    case ColUplErrorText:
        return tr("Upl. Error");
    case ColFwVersion:
    case ColFwVersionText:
        return tr("FW Version");
    case ColFwAvailable:
        return tr("FW Available");
    case ColFwSelected:
        return tr("FW Selected");
    case ColBlVersion:
    case ColBlVersionText:
        return tr("BL Version");
    case ColBlAvailable:
        return tr("BL Available");
    case ColBlSelected:
        return tr("BL Selected");
    case ColModuleSerial:
        return tr("Module Serial");
    case ColPcbSerial:
        return tr("PCB Serial");
    case ColPcbVersion:
        return tr("PCB Ver.");
    case ColUserArea:
        return tr("User str");
    case ColSpeedCap:
        return tr("Sp. Cap.");
    case ColStatusBits:
        return tr("Status bits");
    case ColErrorCode:
        return tr("Error code");
    case ColAccess:
    case ColAccessIcon:
        return tr("Access");
    case ColBusyCount:
        return tr("Busy");
    case ColTimeoutCount:
        return tr("Timeout");
    case ColNackCount:
        return tr("Nack");
    case ColCrcCount:
        return tr("CRC");
    case ColComCount:
        return tr("COM");
    case ColFastLog:
        return tr("Fast log");
    case ColSlowLog:
        return tr("Slow log");
    case ColMainLog:
        return tr("Mainboard log");
    case ColTextLog:
        return tr("System log");
    case ColCloudFastLog:
        return tr("C-Fast log");
    case ColCloudSlowLog:
        return tr("C-Slow log");
    case ColCloudMainLog:
        return tr("C-Main log");
    case ColCloudTextLog:
        return tr("C-Text log");
    case ColCloud:
        return tr("Cloud");
    case ColLogDownload:
        return tr("Log download");
    case ColPriExtFlag:
    case ColPriExtCount:
    case ColPriExtIcon:
        return tr("Pri Ext");
    case ColSecExtFlag:
    case ColSecExtCount:
    case ColSecExtIcon:
        return tr("Sec Ext");
    // Extension columns, filled by extensions only.
    case 100:
        return tr("Reference WL");
    case 101:
        return tr("Actual WL");
    case 102:
        return tr("WL offset setpoint");
    case 103:
        return tr("Actual WL offset");
    case 104:
        // The ids 104, 105, 115 and 116 are also the indicator constants at the top, by which
        // createDelegate picks the painter. A renumbering has to change both places.
        return tr("Power");
    case 105:
    case 119:
    case 123:
        // The three columns share a title, but only 105 gets the indicator painter; 119 and 123
        // are drawn by the view.
        return tr("Status");
    case 106:
        return tr("Power input (mW)");
    case 107:
        return tr("Power setpoint (W)");
    case 108:
        return tr("Actual power (W)");
    case 109:
        return tr("Power setpoint (dBm)");
    case 110:
        return tr("Actual power (dBm)");
    // The ids 111 to 114 have no title: they fall to the default, and an extension that fills one
    // of them needs a case here.
    case 115:
        return tr("Emission");
    case 116:
        return tr("Interlock");
    case 117:
        return tr("Module Temp");
    case 118:
        return tr("User Text");
    case 120:
        return tr("Log file");
    case 121:
        return tr("Log size");
    case 122:
        return tr("Interval");
    case 124:
        return tr("Tarvo status");
    case 125:
        return tr("Tarvo output");
    case 126:
        return tr("Preamp input");
    case 127:
        return tr("Preamp reflection");
    case 128:
        return tr("Mid-stage output");
    case 129:
        return tr("Mid-stage reflection");
    case 130:
        return tr("Stage2 output");
    case 131:
        return tr("Stage2 reflection");
    case 132:
        return tr("System output");
    case 133:
        return tr("Pump1 temp.");
    case 134:
        return tr("Pump2 temp.");
    case 135:
        return tr("Heatsink temp.");
    default:
        // The spacer and apply columns end here too, as they have an image or a check state in
        // place of a text.
        return QVariant();
    }
}

bool DeviceData::setHeaderData(int columnId, const QVariant &value, int role)
{
    // Module rows keep no header check state.
    Q_UNUSED(columnId)
    Q_UNUSED(value)
    Q_UNUSED(role)
    return false;
}

QAbstractItemDelegate *DeviceData::createDelegate(QAbstractItemView *view, int columnId)
{
    // The firmware-choice columns get their editor, the extensions'
    // indicator columns their painter; the view draws every other column.
    switch (columnId) {
    case ColFwAvailable:
    case ColBlAvailable:
        // Qt views do not take ownership of a delegate set on them. The view is passed as the
        // parent so that it deletes the delegate with itself; each call creates a new one, so one
        // call for each column of a view is enough.
        return new AvailableFWDelegate(columnId, view);
    case kPowerIndicatorColumnId:
    case kStatusIndicatorColumnId:
    case kEmissionIndicatorColumnId:
    case kInterlockIndicatorColumnId:
        return new DHIndicatorDelegate(columnId, view);
    default:
        // Null tells the caller to leave the view's delegate in place, so the result must be
        // tested before it is used.
        return nullptr;
    }
}
