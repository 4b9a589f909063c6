/*
 * Turns the state of one port into table cells. Construction settles the port's name, kind,
 * description and icons, from a live controller if there is one and otherwise from the port
 * registry. After that the counters change: a report lands in onServiceReport, which stores the
 * new numbers and emits sigDataChanged with the column id. data() answers from these stored
 * members without asking the controller, so the cells keep their last values once the port is
 * gone.
 */
#include "controllerdata.h"

#include "devicehandlerdata.h"
#include "kscontroller.h"
#include "kshandler.h"
#include "kspipelisthandler.h"
#include "resourceimage.h"

#include <QPixmap>

// Internal conditions stop a debug build with this file name and the failed
// condition; a release build carries on with the icon as loaded.
namespace {
// With QT_NO_DEBUG the macro below does not mention this name; the attribute keeps that build free
// of an unused-constant warning.
[[maybe_unused]] constexpr char kSourceName[] = "CoreLib\\controllerdata";
const char kSpacerPath[] = ":/DeviceHandlerData/Images/RowHeightSpacer.png";
const char kTransmitPath[] = ":/DeviceHandlerData/Images/Transmit_16.png";
const char kReceivePath[] = ":/DeviceHandlerData/Images/Receive_16.png";
const char kSerialIcon16Path[] = ":/DeviceHandlerData/Images/usbCtrl16.png";
const char kSerialIcon32Path[] = ":/DeviceHandlerData/Images/usbCtrl32.png";
const char kNetworkIcon16Path[] = ":/DeviceHandlerData/Images/netCtrl16.png";
const char kNetworkIcon32Path[] = ":/DeviceHandlerData/Images/netCtrl32.png";
} // namespace

#if !defined(QT_NO_DEBUG)
#define CTRL_ROW_CHECK(cond) ((!(cond)) ? qt_assert(#cond, kSourceName, __LINE__) : qt_noop())
#else
// The condition is not evaluated in this branch, so a checked expression must have no side effect
// that the row relies on.
#define CTRL_ROW_CHECK(cond) qt_noop()
#endif

ControllerData::ControllerData(QString pipename, DeviceHandlerData *owner)
    : DHDataItem(owner)
{
    // A null owner leaves both the manager and the controller null; the row then shows the passed
    // name as a network port with no description.
    busManager = owner ? owner->getKSHandler() : nullptr;
    if (busManager)
        controller = busManager->controllerGet(pipename);

    if (controller) {
        name = controller->getPipeName();
        serial = controller->isSerialPort();
        // The controller keeps no description of its own: it is the port
        // record's, which the manager's registry holds.
        description = busManager->portGetDescription(name);
        // The controller lives in its port's worker thread: reports arrive queued.
        connect(controller.data(), &KSController::sigServiceReport, this,
                &ControllerData::onServiceReport);
    } else {
        // The port closed before its row was built: show what the port
        // registry knows of it; the counters stay at 0.
        name = pipename;
        // An unknown port yields no valid record: serial stays false, so the row counts as a
        // network port, and the description stays empty.
        if (busManager) {
            const tPipeDetails record = busManager->portGet(pipename);
            if (record.isValid()) {
                serial = record.isSerial();
                description = record.getDescription();
            }
        }
    }

    // The icons depend on serial, so they are chosen only after both branches above have settled
    // it.
    setIconH16(resourceImage(serial ? kSerialIcon16Path : kNetworkIcon16Path));
    CTRL_ROW_CHECK(!getIconH16().isNull());
    setIconH32(resourceImage(serial ? kSerialIcon32Path : kNetworkIcon32Path));
    CTRL_ROW_CHECK(!getIconH32().isNull());
}

ControllerData::~ControllerData() = default;

KSController *ControllerData::getController() const
{
    return controller.data();
}

QVariant ControllerData::data(int columnId, int role) const
{
    // Extension ids are split off before the role is looked at, so an extension also gets the
    // roles that the row itself ignores. The id is passed on unchanged, 100 as 100; with no
    // extension the cell is invalid.
    if (columnId > 99) {
        DHExtension *extension = getPriExtension();
        return extension ? extension->extData(columnId, role) : QVariant();
    }
    if (role == Qt::DisplayRole) {
        switch (columnId) {
        case ColInterface:
        case ColIF:
        case ColTypeIcon16:
            return name;
        case ColType:
            return serial ? tr("Serial") : tr("Network");
        case ColDescription:
            return description;
        case ColStatus:
            // Worked out on demand from the two stored counters: 12 sent and 10 received give 2,
            // and the result is negative when more came in than went out.
            return txTlgsSec - rxTlgsSec;
        case ColTxTlgsSec:
            return txTlgsSec;
        case ColRxTlgsSec:
            return rxTlgsSec;
        case ColTxBytesSec:
            return txBytesSec;
        case ColRxBytesSec:
            return rxBytesSec;
        case ColTOErrSec:
            return timeoutErrSec;
        case ColCRCErrSec:
            return crcErrSec;
        case ColGarbageSec:
            return garbageErrSec;
        case ColOverrunSec:
            return overrunErrSec;
        case ColSynchSec:
            return syncErrSec;
        default:
            return QVariant();
        }
    }
    // ColIF and ColTypeIcon16 answer here as well as for the display role, so those cells carry
    // icon and text; ColTypeIcon32 has no text.
    if (role == Qt::DecorationRole) {
        switch (columnId) {
        case ColSpacer0:
        case ColSpacer1:
            return resourceImage(kSpacerPath);
        case ColIF:
        case ColTypeIcon16:
            return getIconH16();
        case ColTxTlgsSec:
            return resourceImage(kTransmitPath);
        case ColRxTlgsSec:
            return resourceImage(kReceivePath);
        case ColTypeIcon32:
            return getIconH32();
        default:
            return QVariant();
        }
    }
    return QVariant();
}

QVariant ControllerData::getHeaderData(int columnId, int role)
{
    if (role != Qt::DisplayRole)
        return QVariant();
    switch (columnId) {
    case ColInterface:
        return tr("Interface");
    case ColIF:
        return tr("IF");
    case ColType:
    case ColTypeIcon16:
    case ColTypeIcon32:
        return tr("Type");
    case ColDescription:
        return tr("Description");
    case ColStatus:
        return tr("Status");
    case ColTxTlgsSec:
        return tr("TxTlgsSec");
    case ColRxTlgsSec:
        return tr("RxTlgsSec");
    case ColTxBytesSec:
        return tr("TxBytesSec");
    case ColRxBytesSec:
        return tr("RxBytesSec");
    case ColTOErrSec:
        return tr("TOErrSec");
    case ColCRCErrSec:
        return tr("CRCErrSec");
    case ColGarbageSec:
        return tr("GarbageSec");
    case ColOverrunSec:
        return tr("OverrunSec");
    case ColSynchSec:
        return tr("SynchSec");
    case ColEmpty:
        // An empty but valid string, unlike the invalid value that the spacer columns get from the
        // default case.
        return QString();
    default:
        return QVariant();
    }
}

void ControllerData::onServiceReport(QString pipename, int txTlgsSec, int rxTlgsSec,
                                     int txBytesSec, int rxBytesSec, int timeoutErrSec,
                                     int crcErrSec, int garbageErrSec, int overrunErrSec,
                                     int syncErrSec)
{
    // The connection is to this port's controller only; the name is not needed.
    const struct {
        // Points at the row's own member. The parameters carry the same names as the members, so
        // the entries below need this-> to reach the target.
        int *stored;
        int reported;
        int columnId;
    } counters[] = {
        {&this->txTlgsSec, txTlgsSec, ColTxTlgsSec},
        {&this->rxTlgsSec, rxTlgsSec, ColRxTlgsSec},
        {&this->txBytesSec, txBytesSec, ColTxBytesSec},
        {&this->rxBytesSec, rxBytesSec, ColRxBytesSec},
        {&this->timeoutErrSec, timeoutErrSec, ColTOErrSec},
        {&this->crcErrSec, crcErrSec, ColCRCErrSec},
        {&this->garbageErrSec, garbageErrSec, ColGarbageSec},
        {&this->overrunErrSec, overrunErrSec, ColOverrunSec},
        {&this->syncErrSec, syncErrSec, ColSynchSec},
    };
    for (const auto &counter : counters) {
        // A report of 7 sent and 5 received after one of 5 and 5 announces ColTxTlgsSec alone, if
        // the other counters are equal too.
        if (*counter.stored == counter.reported)
            continue;
        *counter.stored = counter.reported;
        // Stored first, announced second: a directly connected receiver may call data() from
        // inside this emit and must find the new number.
        emit sigDataChanged(this, counter.columnId);
    }
}

void ControllerData::onDHDataItemIconChanged()
{
    // The transmit and receive images are fetched anew on each data() call, while the other three
    // columns return the icons held by the base class.
    for (int columnId : {ColTxTlgsSec, ColRxTlgsSec, ColIF, ColTypeIcon16, ColTypeIcon32})
        emit sigDataChanged(this, columnId);
}
