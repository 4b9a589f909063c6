#pragma once
// MainWindow: the window of the GUI mode.
//
// The header box holds the quick-connect button, a short instruction and
// "Upload All"; beside it the summary of the loaded firmware package; below
// them a splitter with the device pane (the live tree of ports and modules)
// over the log pane (the application log). The menus load firmware, open
// and close ports and collections ("&Connect" becomes "&Disconnect" while a
// port is open), configure the ports and show help and About.
//
// The window keeps, per port, the modules whose firmware transfer has
// started and not ended, and drops one that no longer runs (a transfer
// stopped without its end is never reported ended); while any is listed,
// and while a long operation runs (the automatic run, or a run of the
// upload handler: "Upload All", a module's own upload from the tree, a
// recovery of failed modules), the menu bar with "&Exit", the quick-connect
// button and "Upload All" are disabled and the window refuses to close, as
// it does while the bus manager reports a module uploading.
//
// Sources: mainwindow.cpp (construction, layout, style sheet),
// mainwindow_connectmenu.cpp (connect menu, connecting and disconnecting),
// mainwindow_actions.cpp (the other slots, the enabled states, closing and
// the automatic run).
//
// Main thread only.

#include "ksdevice.h"

#include <QMainWindow>
#include <QMap>
#include <QPointer>
#include <QString>

class ApplicationLog;
class CommandLineHandler;
class CommandLineParser;
class DeviceHandler;
class DeviceStatus;
class DialogConnect;
class KSHandler;
class QuickConnectButton;
class QAction;
class QGroupBox;
class QLabel;
class QMessageBox;
class QPushButton;
class QSignalMapper;
class QSplitter;
class QMenuBar;
class QStatusBar;
class QTimer;
class QToolBar;
class TTMenu;
class UploadHandler;

class MainWindow : public QMainWindow
{
    Q_OBJECT

public:
    // The style sheet compiled into the program.
    static constexpr const char *kStyleSheetResource = ":/application/stylesheet.qss";
    // The package compiled into the program ("Load &Bundled firmwares").
    static constexpr const char *kBundledFirmwareResource = ":/hex/CompleteHexFile";
    // Share of the primary screen's available width and height.
    static constexpr double kScreenShare = 0.6;
    // Seconds of the count-down after an automatic run.
    static constexpr int kAutoShutdownSeconds = 10;
    // Where the port configuration dialog opens, from the window's corner.
    static constexpr int kConfigDialogOffsetX = 200;
    static constexpr int kConfigDialogOffsetY = 100;
    // How often a power-cycle box that must wait looks again.
    static constexpr int kPowercycleRecheckMs = 50;
    // How often, while transfers are recorded, the window looks whether
    // they still run: one that leaves without its end (the module disabled
    // or forced into another mode) is never reported ended.
    static constexpr int kTransferRecheckMs = 100;

    MainWindow(KSHandler *handler, UploadHandler *uploadHandler, CommandLineParser *parser,
               CommandLineHandler *cliHandler, QWidget *parent = nullptr);
    ~MainWindow() override;

    // The style sheet text; a missing resource stops the program.
    static QString loadStyleSheet();

    // For the tests and the screenshot harness.
    DeviceHandler *getDeviceHandler() const { return deviceHandler; }
    DialogConnect *getConnectDialog() const { return connectDialog; }
    QuickConnectButton *getQuickConnectButton() const { return quickConnectButton; }
    QPushButton *getUploadAllButton() const { return uploadAllButton; }
    QLabel *getProductLabel() const { return productLabel; }
    QLabel *getPackageLabel() const { return packageLabel; }
    DeviceStatus *getDeviceStatus() const { return deviceStatus; }
    ApplicationLog *getApplicationLog() const { return applicationLog; }
    TTMenu *getConnectMenu() const { return connectMenu; }
    QMessageBox *getParsingBox() const { return parsingBox; }
    QMap<QString, QMap<uchar, bool>> getUploadsInProgress() const { return uploadsInProgress; }
    int getLastRunResult() const { return lastRunResult; }
    // The process's exit code once the event loop has ended with
    // eventLoopCode: after an automatic run the run's own exit code.
    int programExitCode(int eventLoopCode) const;
    QString getLastConnectTarget() const { return lastConnectTarget; }

public slots:
    void slotStartGUI();
    void slotShowPowercycleNeeded();

protected:
    void closeEvent(QCloseEvent *event) override;

private slots:
    void closeApplication();
    void showAboutDialog();
    void showFirmwares();
    void updateConnectMenu();
    void connectMenuHandler(QString pipeName);
    void slotQuickConnectClicked();
    void slotQuickDisConnectClicked();
    void onPortsOpening();
    void onPortsClosed();
    void onBusScanningCompleted(bool aborted);
    void onDeviceUploadStarted(QString pipename, uchar deviceId, ushort deviceType,
                               uchar deviceSysType);
    void onDeviceUploadEnded(QString pipename, uchar deviceId, ushort deviceType,
                             uchar deviceSysType, DevUplErrorTypes result);
    void onControllerClosed(QString pipename);
    void showConnectConfigDialog();
    void slotPriLoadHexFile();
    void slotPriLoadBundled();
    void slotPriUploadAllButtonClicked(bool checked);

private:
    void buildForm();
    QWidget *buildHeaderBox();
    QWidget *buildPackageArea();
    void buildPanes();
    void createActions();
    void createMenus();
    void updatePackageLabels();
    void updateEnabledStates();
    // The quick-connect button enables itself when a port opens or fails to
    // open; while the window is busy it stays disabled all the same.
    void keepQuickConnectDisabledWhileBusy();
    bool isBusy() const;
    // The recorded module's transfer still runs on its port: the module is
    // in mode 6 "Upload start" or 8 "Uploading".
    bool isTransferRunning(const QString &pipename, uchar deviceId) const;
    // Drops the recorded transfers that no longer run, and updates the
    // enabled states when one went: every kTransferRecheckMs while any is
    // recorded, and before the power-cycle box decides whether to wait.
    void recheckRecordedTransfers();
    // The warning of a refused close (see closeEvent): window-modal, without
    // an event loop of its own, so that a run goes on behind it.
    void showCloseRefusal();
    // The power-cycle box, and the port shutdown on its Ok, wait while a run
    // or a transfer goes on anywhere and while another box is shown.
    bool powercycleBoxMustWait() const;
    void showPowercycleBox();
    void recheckPowercycleBox();
    // The command line asks for an automatic run (current or older syntax).
    bool automaticRunAsked() const;
    // Shows the waiting box, loads fileName, updates the package labels and
    // shows the errors, if any, in the box; true when it loaded cleanly.
    bool loadFirmware(const QString &fileName);
    // The recovery of failed modules on each port, all of them; true when
    // one needs a power cycle (the ports are then not opened).
    bool recoveryNeedsPowerCycle(const QStringList &pipeNames);

    // The designer form's parts.
    QWidget *centralWidget = nullptr;
    QMenuBar *formMenuBar = nullptr;
    QToolBar *mainToolBar = nullptr;
    QStatusBar *formStatusBar = nullptr;

    KSHandler *handler = nullptr;
    // Per port: the modules whose firmware transfer started and not ended.
    QMap<QString, QMap<uchar, bool>> uploadsInProgress;
    QPointer<UploadHandler> uploadHandler;
    CommandLineParser *parser = nullptr;
    CommandLineHandler *cliHandler = nullptr;
    DeviceHandler *deviceHandler = nullptr;
    int lastRunResult = 0;
    // The automatic run, from the window's construction (when the command
    // line asks for one) until it returns: it runs inside a slot of the
    // window and processes events while it waits.
    bool autoRunActive = false;
    // An automatic run was asked for and has returned.
    bool automaticRunDone = false;
    // The warning of a refused close is about to be shown or is shown.
    bool closeWarningPending = false;
    QMessageBox *closeRefusalBox = nullptr;
    // Runs while a transfer is recorded (see kTransferRecheckMs).
    QTimer *transferRecheck = nullptr;
    // Runs while a power-cycle box waits (see powercycleBoxMustWait).
    QTimer *powercycleRecheck = nullptr;
    bool powercycleBoxShown = false;
    DialogConnect *connectDialog = nullptr;
    ApplicationLog *applicationLog = nullptr;
    QGroupBox *headerBox = nullptr;
    QuickConnectButton *quickConnectButton = nullptr;
    QPushButton *uploadAllButton = nullptr;
    QGroupBox *deviceBox = nullptr;
    QGroupBox *logBox = nullptr;
    QLabel *productLabel = nullptr;
    QLabel *packageLabel = nullptr;
    DeviceStatus *deviceStatus = nullptr;
    QSplitter *splitter = nullptr;
    QAction *loadHexAction = nullptr;
    QAction *loadBundledAction = nullptr;
    QAction *exitAction = nullptr;
    QAction *aboutAction = nullptr;
    QAction *showFirmwaresAction = nullptr;
    TTMenu *connectMenu = nullptr;
    QSignalMapper *signalMapper = nullptr;
    QString lastConnectTarget;
    // Modeless, without parent: owned here.
    QMessageBox *parsingBox = nullptr;
};
