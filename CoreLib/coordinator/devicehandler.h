#pragma once
// DeviceHandler: the coordinator between the bus manager (KSHandler) and the
// device data tree (DeviceHandlerData).
//
// It creates the device data tree, follows the bus manager's port and scan
// signals (a port row per opened port, a module row per module a scan
// finds, one application-log line per event), and runs a small state
// machine, the action main loop, on a chain of 100 ms single-shot timers:
// it takes ports that failed to open or began to close out of the tree and
// closes them fully through the bus manager, closes everything after an
// aborted scan or when no port is left open, and keeps the connect state
// that it announces with sigConnectStateChanged. It relays the upload
// handler's firmware-choice signals to the module rows they concern and
// forwards the tree's upload requests to the upload handler.
//
// With a framework main window it also shows a control panel when the first
// port opens and keeps the panel's splitter state in the settings; with a
// framework main window and an extension collection it creates the
// main-window extensions at construction and starts devices and extensions
// after every completed scan. The program's main window gives neither.
//
// Main thread only; the coordinator takes no lock.

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

class DeviceData;
class DeviceHandlerData;
class DHExtension;
class DialogExtStart;
class ExtensionsCollection;
class KSDevice;
class KSHandler;
class MainControlPanel;
class UploadHandler;
class VLTRMainWindow;
class QWidget;

class DeviceHandler : public QObject
{
    Q_OBJECT

public:
    // The connect state announced with sigConnectStateChanged.
    enum eConnectState : int {
        Disconnected = 0,   // no port in use
        Connecting = 1,     // ports are being opened
        Connected = 2,      // the bus scan of the opened ports has completed
        Disconnecting = 3,  // all ports were asked to shut down
    };
    Q_ENUM(eConnectState)

    // mainWindow, extensions and uploadHandler may be null; handler must not
    // be. Without an upload handler the firmware relays and the upload
    // request forwarding are not connected. quiet suppresses every log line.
    DeviceHandler(VLTRMainWindow *mainWindow, KSHandler *handler,
                  ExtensionsCollection *extensions, UploadHandler *uploadHandler,
                  bool quiet, QObject *parent = nullptr);
    ~DeviceHandler() override;

    // The device data tree this coordinator owns; the device pane builds its
    // model on it.
    DeviceHandlerData *deviceHandlerData() const { return deviceData; }

    // The current connect state.
    eConnectState getConnectState() const { return connectState; }

signals:
    // Declared for hosts; the coordinator calls the framework window directly.
    void sigCreateSystemWidget(QWidget *widget, QString systemName, bool persistent,
                               bool selectWidget);
    void sigRemoveAllSystemWidgets();
    void sigCreateAccessoryWidget(QWidget *deviceWidget, uchar deviceId, ushort deviceType);
    void sigRemoveAllAccessoryDocks();
    // The start of devices and extensions has finished.
    void sigSelectFirstItem();
    // The connect state changed (by slotOpenPorts, slotClosePorts or the
    // action main loop).
    void sigConnectStateChanged(DeviceHandler::eConnectState connectState);

public slots:
    // Only while disconnected: opens the named ports (all serial ports the
    // system lists and the saved network ports when the list is empty) with
    // a bus scan after each opening.
    void slotOpenPorts(QStringList pipenames);
    // Only while connected: asks every open port to shut down.
    void slotClosePorts();

    // The upload handler's firmware-choice changes, relayed to the cells of
    // the module rows they concern. A module type of 0 means every row.
    void slotAvailableFWDetailsChanged(ushort moduleType);
    void slotAvailableBLDetailsChanged(ushort moduleType);
    void slotSelectedFWVersionChanged(KSDevice *device, QString version);
    void slotSelectedBLVersionChanged(KSDevice *device, QString version);

private slots:
    void actionMainLoop();
    void onControlPanelSettingsChanged(QByteArray settings);
    void onControllerOpened(QString pipename);
    void onControllerOpenFail(QString pipename, QString errMsg);
    void onControllerClosing(QString pipename);
    void onControllerClosed(QString pipename);
    void onPortsOpening();
    void onPortsClosed();
    void onControllerBusScanStarted(QString pipename);
    void onControllerBusScanDeviceFound(QString pipename, uchar deviceId, ushort deviceType);
    void onControllerBusScanEnded(QString pipename, bool aborted);
    void onBusScanningEnded(bool aborted);
    // A module of the port started or ended a transfer.
    void onDeviceUploadChanged(QString pipename);
    // The upload handler became busy (true) or idle.
    void onUploadBusyChanged(bool busy);
    // A run of the upload handler returned.
    void onUploadRunEnded();

private:
    // The states of the action main loop.
    enum ActionStates : int {
        ActionIdle = 0,          // look at the requests and the pending-close list
        ActionScanCompleted = 1, // start devices and extensions, then connected
        ActionCloseAll = 2,      // empty the tree, close all ports, disconnected
        ActionCloseQueued = 3,   // close the queued ports one by one
    };

    void setConnectState(eConnectState state, bool announce);
    // Writes one application-log line unless quiet.
    void writeLog(const QString &line) const;
    // Emits sigDataChanged on every module row of that type (0: every row).
    void announceAvailable(ushort moduleType, int columnId);
    // Emits sigDataChanged for both columns on the first row of the module.
    void announceSelected(KSDevice *device, int selectedColumnId, int availableColumnId);
    // Re-announces the firmware-choice cells of the module rows.
    void announceFirmwareCells(const QList<DeviceData *> &rows);

    void stepIdle();
    void stepScanCompleted();
    void stepCloseAll();
    void stepCloseQueued();
    // A full close of the listed ports (empty: all of them); afterwards the
    // tree holds no row of a port that was closed.
    void closePorts(const QStringList &pipeNames);

    // ---- Extension operations (devicehandler_extensions.cpp) ----------------
    // The main-window extensions, at construction.
    void createMainWindowExtensions();
    // The start sequence after a completed scan with usable ports.
    void startDevicesAndExtensions();
    // Waits for the modules of the ports to reach "Normal".
    bool waitDevicesReady(QStringList pipeNames, DialogExtStart *dialog);
    void setDevicePriExtensions(bool rootPortsOnly, QList<int> types);
    void setDeviceSecExtensions(bool rootPortsOnly, QList<int> types);
    // The two above: a primary extension on each served row that has none,
    // else a secondary one on each served row.
    void setDeviceExtensions(bool rootPortsOnly, const QList<int> &types, bool primary);
    void setControllerExtensions(QList<int> types);
    void setMainExtensions(QList<int> childTypes);
    void startControllerExtensions(QList<int> types, bool waitStarted, bool waitReady);
    void startDeviceExtensions(QList<int> types, bool waitStarted, bool waitReady);
    void startMainExtensions(QList<int> types, bool waitStarted, bool waitReady);
    void waitExtensionsReady();
    // Keeps the collection given at construction in the guarded pointer.
    void keepExtensionsCollection(ExtensionsCollection *collection);
    // The collection while it lives, else null.
    ExtensionsCollection *extensionsOrNull() const;
    // Whether both the framework window and the extension collection live.
    bool hasExtensionHost() const;

    QPointer<VLTRMainWindow> mainWindow;
    KSHandler *handler = nullptr;
    eConnectState connectState = Disconnected;
    bool quiet = false;
    QPointer<ExtensionsCollection> extensions;
    QPointer<MainControlPanel> controlPanel;
    QByteArray splitterState;
    DeviceHandlerData *deviceData = nullptr;
    // Guarded: a plug-in may parent its extension elsewhere or delete it
    // before the coordinator goes.
    QList<QPointer<DHExtension>> mainExtensions;
    int actionState = ActionIdle;
    // A pass of the action main loop is running (it may process events).
    bool inPass = false;
    bool scanCompleted = false;
    bool portsClosed = false;
    bool scanAborted = false;
    QStringList pendingClose;
    QStringList closeQueue;
    // Ports whose full close is running: their scan reports are ignored.
    QStringList closingPorts;
    bool closingAll = false;
};
