#include "devicehandler.h"

#include "applog.h"
#include "controllerdata.h"
#include "devicedata.h"
#include "devicehandlerdata.h"
#include "dhextension.h"
#include "kshandler.h"
#include "maincontrolpanel.h"
#include "storedsettings.h"
#include "uploadhandler.h"
#include "vltrmainwindow.h"

#include <QCoreApplication>
#include <QTimer>

namespace {

// The program's own settings key of the control panel's splitter state.
constexpr char kSplitterKey[] = "ControlPanel/Splitter";
// The first pass of the action main loop after construction.
constexpr int kFirstPassDelayMs = 1;
// The pause between two passes of the action main loop.
constexpr int kMainLoopIntervalMs = 100;

} // namespace

DeviceHandler::DeviceHandler(VLTRMainWindow *mainWindow, KSHandler *handler,
                             ExtensionsCollection *extensions, UploadHandler *uploadHandler,
                             bool quiet, QObject *parent)
    : QObject(parent)
{
    qRegisterMetaType<DeviceHandler::eConnectState>("DeviceHandler::eConnectState");

    // The fields start as declared: disconnected, idle, no request, empty
    // lists, no control panel.
    splitterState = StoredSettings::programValue(QLatin1String(kSplitterKey), QByteArray()).toByteArray();

    this->mainWindow = mainWindow;
    this->quiet = quiet;
    keepExtensionsCollection(extensions);
    this->handler = handler;

    connect(handler, SIGNAL(sigControllerOpened(QString)), this,
            SLOT(onControllerOpened(QString)));
    connect(handler, SIGNAL(sigControllerOpenFail(QString,QString)), this,
            SLOT(onControllerOpenFail(QString,QString)));
    connect(handler, SIGNAL(sigControllerClosing(QString)), this,
            SLOT(onControllerClosing(QString)));
    connect(handler, SIGNAL(sigControllerClosed(QString)), this,
            SLOT(onControllerClosed(QString)));
    connect(handler, SIGNAL(sigPortsOpening()), this, SLOT(onPortsOpening()));
    connect(handler, SIGNAL(sigPortsClosed()), this, SLOT(onPortsClosed()));
    connect(handler, SIGNAL(sigBusScanningCompleted(bool)), this,
            SLOT(onBusScanningEnded(bool)));
    connect(handler, SIGNAL(sigControllerBusScanStarted(QString)), this,
            SLOT(onControllerBusScanStarted(QString)));
    connect(handler, SIGNAL(sigControllerBusScanDeviceFound(QString,uchar,ushort)), this,
            SLOT(onControllerBusScanDeviceFound(QString,uchar,ushort)));
    connect(handler, SIGNAL(sigControllerBusScanEnded(QString,bool)), this,
            SLOT(onControllerBusScanEnded(QString,bool)));
    // While one module of a port transfers, the firmware choice of every
    // module row of that port is disabled (the cells read the port's state):
    // all rows of the port are told when a transfer starts and ends, not
    // only the row of the module that transfers.
    connect(handler, SIGNAL(sigDeviceUploadStarted(QString,uchar,ushort,uchar)), this,
            SLOT(onDeviceUploadChanged(QString)));
    connect(handler, SIGNAL(sigDeviceUploadEnded(QString,uchar,ushort,uchar,DevUplErrorTypes)),
            this, SLOT(onDeviceUploadChanged(QString)));

    deviceData = new DeviceHandlerData(this->mainWindow.data(), handler, extensionsOrNull(),
                                       uploadHandler, this);

    if (uploadHandler) {
        connect(uploadHandler, SIGNAL(sigAvailableFWDetailsChanged(ushort)), this,
                SLOT(slotAvailableFWDetailsChanged(ushort)));
        connect(uploadHandler, SIGNAL(sigAvailableBLDetailsChanged(ushort)), this,
                SLOT(slotAvailableBLDetailsChanged(ushort)));
        connect(uploadHandler, SIGNAL(sigSelectedFWVersionChanged(KSDevice*,QString)), this,
                SLOT(slotSelectedFWVersionChanged(KSDevice*,QString)));
        connect(uploadHandler, SIGNAL(sigSelectedBLVersionChanged(KSDevice*,QString)), this,
                SLOT(slotSelectedBLVersionChanged(KSDevice*,QString)));
        connect(uploadHandler, SIGNAL(sigBusyChanged(bool)), this,
                SLOT(onUploadBusyChanged(bool)));
        connect(uploadHandler, SIGNAL(sigRunEnded()), this, SLOT(onUploadRunEnded()));
        connect(deviceData, SIGNAL(sigUploadRequested(KSDevice*,tFirmwareDetails)),
                uploadHandler, SLOT(slotUploadRequested(KSDevice*,tFirmwareDetails)),
                Qt::QueuedConnection);
    }

    if (this->mainWindow)
        createMainWindowExtensions();

    QTimer::singleShot(kFirstPassDelayMs, this, SLOT(actionMainLoop()));
}

DeviceHandler::~DeviceHandler()
{
    // Only the extensions still alive; deleting one may take others with it.
    while (!mainExtensions.isEmpty())
        delete mainExtensions.takeFirst().data();
    // Written back always, so a stored state survives when no panel was shown.
    StoredSettings::storeProgramValue(QLatin1String(kSplitterKey), splitterState);
}

// ---- Helpers ----------------------------------------------------------------------

void DeviceHandler::setConnectState(eConnectState state, bool announce)
{
    connectState = state;
    if (announce)
        emit sigConnectStateChanged(state);
}

void DeviceHandler::writeLog(const QString &line) const
{
    if (!quiet)
        _AppLog::instance()->WriteLogLine(line);
}

// ---- Action main loop -------------------------------------------------------------

void DeviceHandler::actionMainLoop()
{
    inPass = true;
    switch (actionState) {
    case ActionIdle:
        stepIdle();
        break;
    case ActionScanCompleted:
        stepScanCompleted();
        break;
    case ActionCloseAll:
        stepCloseAll();
        break;
    case ActionCloseQueued:
        stepCloseQueued();
        break;
    default:
        actionState = ActionIdle;
        break;
    }
    inPass = false;
    // The next pass is armed only now, so passes never overlap, even when a
    // pass processed events while it waited for the bus manager.
    QTimer::singleShot(kMainLoopIntervalMs, this, SLOT(actionMainLoop()));
}

void DeviceHandler::stepIdle()
{
    if (!pendingClose.isEmpty()) {
        closeQueue = pendingClose;
        pendingClose.clear();
        actionState = ActionCloseQueued;
    } else if (portsClosed) {
        portsClosed = false;
        actionState = ActionCloseAll;
    } else if (scanCompleted) {
        scanCompleted = false;
        actionState = handler->isAnyControllerOpen() ? ActionScanCompleted : ActionCloseAll;
    } else if (scanAborted) {
        scanAborted = false;
        actionState = ActionCloseAll;
    }
}

void DeviceHandler::stepScanCompleted()
{
    const QList<KSController *> usable = handler->controllerGetAll(true);
    if (!usable.isEmpty() && hasExtensionHost())
        startDevicesAndExtensions();
    setConnectState(Connected, true);
    actionState = ActionIdle;
}

void DeviceHandler::stepCloseAll()
{
    deviceData->clear();
    closePorts(QStringList());
    // The closing reports caused by this close are not queued again, and
    // what the ports closed now had still asked for is done: a disconnect's
    // "no port open" report comes beside its closing reports, which lead
    // here first, and would otherwise close everything once more on the
    // next pass, the ports of a Connect made right after the disconnect
    // among them.
    pendingClose.clear();
    portsClosed = false;
    scanCompleted = false;
    scanAborted = false;
    if (mainWindow)
        mainWindow->removeAllSystemWidgets();
    controlPanel.clear();
    setConnectState(Disconnected, true);
    actionState = ActionIdle;
}

void DeviceHandler::stepCloseQueued()
{
    while (!closeQueue.isEmpty()) {
        const QString name = closeQueue.first();
        deviceData->removeControllerData(name);
        closePorts(QStringList{name});
        closeQueue.removeFirst();
    }
    actionState = handler->isAnyControllerOpen() ? ActionIdle : ActionCloseAll;
}

void DeviceHandler::closePorts(const QStringList &pipeNames)
{
    // ControllerCloseAll processes events while it waits, so reports of the
    // ports being closed may still arrive. Scan reports of those ports are
    // ignored meanwhile, and rows that came back all the same are taken out
    // again afterwards: a closed port keeps no row.
    closingAll = pipeNames.isEmpty();
    closingPorts = pipeNames;
    handler->ControllerCloseAll(pipeNames);
    closingAll = false;
    closingPorts.clear();
    if (pipeNames.isEmpty()) {
        if (!deviceData->getControllerDataList().isEmpty())
            deviceData->clear();
        return;
    }
    for (const QString &name : pipeNames) {
        if (deviceData->hasControllerData(name))
            deviceData->removeControllerData(name);
    }
}

// ---- Port slots ---------------------------------------------------------------------

void DeviceHandler::onControllerOpened(QString pipename)
{
    writeLog(tr("Open communication on %1 was successfull").arg(pipename));
    if (!controlPanel && mainWindow) {
        auto *panel = new MainControlPanel();
        controlPanel = panel;
        deviceData->controlPanel = panel;
        mainWindow->createSystemWidget(panel, tr("Control Panel"), false, true);
        panel->setSplitterState(splitterState);
        connect(panel, SIGNAL(splitterStateChanged(QByteArray)), this,
                SLOT(onControlPanelSettingsChanged(QByteArray)));
    }
    if (!deviceData->hasControllerData(pipename))
        deviceData->addControllerData(pipename);
}

void DeviceHandler::onControllerOpenFail(QString pipename, QString errMsg)
{
    writeLog(tr("Open communication on %1 failed: %2").arg(pipename, errMsg));
    pendingClose.append(pipename);
}

void DeviceHandler::onControllerClosing(QString pipename)
{
    pendingClose.append(pipename);
}

void DeviceHandler::onControllerClosed(QString pipename)
{
    writeLog(tr("%1 closed").arg(pipename));
}

void DeviceHandler::onPortsOpening()
{
    setConnectState(Connecting, false);
}

void DeviceHandler::onPortsClosed()
{
    writeLog(tr("All ports closed"));
    portsClosed = true;
}

void DeviceHandler::onControlPanelSettingsChanged(QByteArray settings)
{
    splitterState = settings;
}

// ---- Scan slots -------------------------------------------------------------------------

void DeviceHandler::onControllerBusScanStarted(QString pipename)
{
    writeLog(tr("Bus scanning started on %1").arg(pipename));
}

void DeviceHandler::onControllerBusScanDeviceFound(QString pipename, uchar deviceId,
                                                   ushort deviceType)
{
    writeLog(tr("Bus scan on %1, type 0x%2 found at address %3")
                 .arg(pipename, QStringLiteral("%1").arg(deviceType, 4, 16, QLatin1Char('0')).toUpper(),
                      QString::number(deviceId)));
    // A port in the middle of its full close gets no new row.
    if (closingAll || closingPorts.contains(pipename))
        return;
    deviceData->addDeviceData(pipename, deviceId, deviceType);
}

void DeviceHandler::onControllerBusScanEnded(QString pipename, bool aborted)
{
    if (aborted)
        writeLog(tr("Bus scanning aborted on %1").arg(pipename));
    else
        writeLog(tr("Bus scanning completed on %1").arg(pipename));
}

void DeviceHandler::onBusScanningEnded(bool aborted)
{
    if (aborted) {
        writeLog(tr("Bus scanning aborted on all ports"));
        scanAborted = true;
    } else {
        writeLog(tr("Bus scanning completed on all ports"));
        scanCompleted = true;
    }
}

void DeviceHandler::onUploadBusyChanged(bool busy)
{
    Q_UNUSED(busy) // the cells ask the upload handler themselves
    // While the upload handler runs, no module row offers a choice or an
    // upload (their cells read its state): every row is told when a run
    // starts and ends, on every port.
    announceFirmwareCells(deviceData->getAllDeviceData());
}

void DeviceHandler::onUploadRunEnded()
{
    // A recovery of failed modules opens its port, scans and closes every
    // port again before it returns; its caller then opens the ports for
    // normal work at once. The reports of that closing would be followed up
    // one or two passes later and close the ports just opened again. With
    // every port closed, the follow-up is done now: what is still queued
    // belongs to the ports the run closed.
    if (inPass || handler->isAnyControllerOpen())
        return;
    if (pendingClose.isEmpty() && !portsClosed && !scanCompleted && !scanAborted)
        return;
    scanCompleted = false;
    scanAborted = false;
    portsClosed = false;
    stepCloseAll();
}

// ---- Opening and closing on request ---------------------------------------------------

void DeviceHandler::slotOpenPorts(QStringList pipenames)
{
    if (connectState != Disconnected)
        return;
    setConnectState(Connecting, true);
    if (pipenames.isEmpty())
        pipenames = handler->portGetAll(false);
    handler->ControllerOpenAll(pipenames, true, true);
}

void DeviceHandler::slotClosePorts()
{
    if (connectState != Connected)
        return;
    setConnectState(Disconnecting, true);
    handler->ControllerShutdownAll(QStringList());
}

// ---- Firmware-choice relays ---------------------------------------------------------------

void DeviceHandler::announceAvailable(ushort moduleType, int columnId)
{
    for (ControllerData *port : deviceData->getControllerDataList()) {
        for (DeviceData *row : deviceData->getDeviceDataChildren(port)) {
            if (moduleType == 0 || row->getDeviceType() == moduleType)
                emit row->sigDataChanged(row, columnId);
        }
    }
}

void DeviceHandler::announceSelected(KSDevice *device, int selectedColumnId,
                                     int availableColumnId)
{
    if (!device)
        return;
    for (ControllerData *port : deviceData->getControllerDataList()) {
        for (DeviceData *row : deviceData->getDeviceDataChildren(port)) {
            if (row->getDevice() == device) {
                emit row->sigDataChanged(row, selectedColumnId);
                emit row->sigDataChanged(row, availableColumnId);
                return;
            }
        }
    }
}

void DeviceHandler::announceFirmwareCells(const QList<DeviceData *> &rows)
{
    for (DeviceData *row : rows) {
        emit row->sigDataChanged(row, DeviceData::ColFwAvailable);
        emit row->sigDataChanged(row, DeviceData::ColBlAvailable);
    }
}

void DeviceHandler::slotAvailableFWDetailsChanged(ushort moduleType)
{
    announceAvailable(moduleType, DeviceData::ColFwAvailable);
}

void DeviceHandler::slotAvailableBLDetailsChanged(ushort moduleType)
{
    announceAvailable(moduleType, DeviceData::ColBlAvailable);
}

void DeviceHandler::slotSelectedFWVersionChanged(KSDevice *device, QString version)
{
    Q_UNUSED(version) // the row reads the selection itself
    announceSelected(device, DeviceData::ColFwSelected, DeviceData::ColFwAvailable);
}

void DeviceHandler::slotSelectedBLVersionChanged(KSDevice *device, QString version)
{
    Q_UNUSED(version) // the row reads the selection itself
    announceSelected(device, DeviceData::ColBlSelected, DeviceData::ColBlAvailable);
}

// ---- A port's transfer and the firmware choice of its rows ------------------------------

void DeviceHandler::onDeviceUploadChanged(QString pipename)
{
    announceFirmwareCells(deviceData->getDeviceDataList(pipename));
}
