// MainWindow: construction, layout, menus and the application style sheet.
#include "mainwindow.h"

#include "appresources.h"
#include "applicationlog.h"
#include "applog.h"
#include "commandlinehandler.h"
#include "devicehandler.h"
#include "devicestatus.h"
#include "dialogconnect.h"
#include "kshandler.h"
#include "quickconnectbutton.h"
#include "ttmenu.h"
#include "uploadhandler.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QSignalMapper>
#include <QSplitter>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>

#include <cmath>

namespace {

// The designer form's first size, before the window takes its share of the
// screen.
constexpr int kFormWidthPx = 538;
// Also the size that stays if no primary screen is found, because the constructor resizes only
// when it has one.
constexpr int kFormHeightPx = 374;
constexpr int kHeaderBoxMinWidthPx = 500;
constexpr int kUploadAllMinWidthPx = 400;
constexpr int kPackageSpacerPx = 10;
// Splitter stretch: the device pane takes five parts, the log one.
constexpr int kDeviceBoxStretch = 5;
constexpr int kLogBoxStretch = 1;
// Central grid: the splitter row and the package column grow.
constexpr int kSplitterRowStretch = 5;
// The other row and column get stretch 0, so the splitter row and this column take all the spare
// room. Against zeros, any positive value would do the same.
constexpr int kPackageColumnStretch = 3;

// Style types of the panes (the style sheet selects on them).
const QString kGroupBoxType = QStringLiteral("qgroupbox-general");
const QString kDeviceStatusType = QStringLiteral("firmwaredevicestatus");
const QString kApplicationLogType = QStringLiteral("firmwarestatuswindow");

// Wraps a pane in a styled group box without margins, so that the pane fills the frame. The layout
// makes the pane a child of the box. The box itself has no parent yet, so the caller must place it
// in a splitter or a layout.
QGroupBox *newPaneBox(QWidget *pane)
{
    auto *box = new QGroupBox;
    box->setContentsMargins(0, 0, 0, 0);
    box->setProperty("type", kGroupBoxType);
    auto *layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(pane);
    return box;
}

} // namespace

// Builds the window in dependency order: form parts, handlers, style sheet, device handler, areas
// and panes, actions, menus, and then the remaining signals. handler, uploadHandler and cliHandler
// may each be null here as far as the connections go; those are then left out.
MainWindow::MainWindow(KSHandler *handler, UploadHandler *uploadHandler, CommandLineParser *parser,
                       CommandLineHandler *cliHandler, QWidget *parent)
    : QMainWindow(parent)
{
    // The library is static: its style sheet and images are registered
    // here too (main has done so already; a second time changes nothing).
    initApplicationResources();
    initWindowImageResources();
    // Must come first: the steps below use the central widget, the menu bar and the tool bar it
    // creates.
    buildForm();

    _AppLog *appLog = _AppLog::instance();
    // The parameters hide the members of the same name, hence this->. The member must be set
    // before buildHeaderBox, which passes it to the quick-connect button.
    this->handler = handler;
    this->uploadHandler = uploadHandler;
    // The member is a QPointer, so it turns null by itself if the upload handler is destroyed
    // before the window.
    if (uploadHandler) {
        connect(uploadHandler, &UploadHandler::sigStatusMessage, appLog, &_AppLog::WriteLogLine);
        connect(uploadHandler, &UploadHandler::sigPowercyclingNeeded, this,
                &MainWindow::slotShowPowercycleNeeded);
    }
    // Kept as plain pointers, like handler; the destructor deletes none of them.
    this->parser = parser;
    this->cliHandler = cliHandler;
    // A run asked for on the command line starts shortly after the window
    // is shown; until it has returned the window is busy.
    autoRunActive = cliHandler && automaticRunAsked();
    // Without a command line handler, autoRunActive above is false too, so the window does not
    // start out waiting for a run.
    if (cliHandler)
        connect(cliHandler, &CommandLineHandler::sigStatusMessage, appLog, &_AppLog::WriteLogLine);

    // Has no parent, so Qt's object tree will not delete it; the destructor does.
    parsingBox = new QMessageBox;
    parsingBox->setIcon(QMessageBox::Information);
    parsingBox->setWindowTitle(QCoreApplication::applicationName());
    // The box also shows the package reader's error lines, which quote the
    // file: never as rich text.
    parsingBox->setTextFormat(Qt::PlainText);
    parsingBox->setText(tr("Parsing firmware data - Please wait!"));
    // Setting NoButton explicitly matters: a message box whose buttons were never set adds an OK
    // button of its own when it is shown.
    parsingBox->setStandardButtons(QMessageBox::NoButton);

    // Replaces the title set by buildForm. If the application has no BUILDDATE property, the
    // invalid variant gives an empty string and the title simply ends after " - Date ".
    setWindowTitle(QCoreApplication::applicationName() + QStringLiteral(" - Version ")
                   + QCoreApplication::applicationVersion() + QStringLiteral(" - Date ")
                   + qApp->property("BUILDDATE").toString());
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    // Finds only tool bars that exist by now, which is the one from buildForm; one added later
    // would stay visible.
    for (QToolBar *toolBar : findChildren<QToolBar *>())
        toolBar->hide();

    setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Minimum);
    // primaryScreen can be null, and the form size then stays. Otherwise the window takes 0.6 of
    // the available area each way: 1920 x 1040 gives 1152 x 624.
    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        const QRect available = screen->availableGeometry();
        resize(int(std::lround(available.width() * kScreenShare)),
               int(std::lround(available.height() * kScreenShare)));
    }

    // Set on the application, so it also reaches dialogs and parentless boxes such as parsingBox.
    qApp->setStyleSheet(loadStyleSheet());

    signalMapper = new QSignalMapper(this);
    // One slot serves all mapped senders: the mapper passes on the string registered for the
    // sender, which the slot receives as its pipeName.
    connect(signalMapper, &QSignalMapper::mappedString, this, &MainWindow::connectMenuHandler);

    // Must exist before buildPanes, because DeviceStatus takes its data tree from this object when
    // it is constructed.
    deviceHandler = new DeviceHandler(nullptr, handler, nullptr, uploadHandler, false, this);
    connectDialog = new DialogConnect(handler, this);

    QWidget *header = buildHeaderBox();
    QWidget *packageArea = buildPackageArea();
    // Comes after buildPackageArea, which creates the two labels without text.
    updatePackageLabels();

    buildPanes();
    auto *grid = new QGridLayout;
    centralWidget->setContentsMargins(0, 0, 0, 0);
    // Keeps the central widget from being made smaller than the minimum size its contents need.
    grid->setSizeConstraint(QLayout::SetMinimumSize);
    grid->addWidget(header, 0, 0);
    grid->addWidget(packageArea, 0, 1);
    // Spans both columns, so the panes use the full width below the header box and the package
    // area.
    grid->addWidget(splitter, 1, 0, 1, 2);
    grid->setRowStretch(0, 0);
    grid->setRowStretch(1, kSplitterRowStretch);
    grid->setColumnStretch(0, 0);
    grid->setColumnStretch(1, kPackageColumnStretch);
    // Only here do the header box, the package area and the splitter get a parent: installing the
    // layout makes them children of the central widget, which then owns them.
    centralWidget->setLayout(grid);

    // Must run before createMenus, which adds these actions to the menus.
    createActions();
    createMenus();

    if (handler) {
        connect(handler, &KSHandler::sigPortsOpening, this, &MainWindow::onPortsOpening);
        connect(handler, &KSHandler::sigPortsClosed, this, &MainWindow::onPortsClosed);
        connect(handler, &KSHandler::sigBusScanningCompleted, this,
                &MainWindow::onBusScanningCompleted);
        connect(handler, &KSHandler::sigWriteLogMessage, appLog, &_AppLog::WriteLogLine);
        connect(handler, &KSHandler::sigDeviceUploadStarted, this,
                &MainWindow::onDeviceUploadStarted);
        connect(handler, &KSHandler::sigDeviceUploadEnded, this, &MainWindow::onDeviceUploadEnded);
        connect(handler, &KSHandler::sigControllerClosed, this, &MainWindow::onControllerClosed);
        // After the quick-connect button's own reactions (connected first).
        connect(handler, &KSHandler::sigControllerOpened, this,
                &MainWindow::keepQuickConnectDisabledWhileBusy);
        connect(handler, &KSHandler::sigControllerOpenFail, this,
                &MainWindow::keepQuickConnectDisabledWhileBusy);
    }
    // The same slot runs whether the handler becomes busy or idle, so it has to work out the
    // states afresh rather than toggle them.
    if (uploadHandler)
        connect(uploadHandler, &UploadHandler::sigBusyChanged, this,
                &MainWindow::updateEnabledStates);
    // Both timers are only set up here, not started. They repeat until stopped, since neither is
    // made single-shot.
    powercycleRecheck = new QTimer(this);
    powercycleRecheck->setInterval(kPowercycleRecheckMs);
    connect(powercycleRecheck, &QTimer::timeout, this, &MainWindow::recheckPowercycleBox);
    transferRecheck = new QTimer(this);
    transferRecheck->setInterval(kTransferRecheckMs);
    connect(transferRecheck, &QTimer::timeout, this, &MainWindow::recheckRecordedTransfers);

    // Left to the end, when the menu bar, the buttons, the timers and autoRunActive all have their
    // first values.
    updateEnabledStates();
}

MainWindow::~MainWindow()
{
    // The other widgets hang below the window in the object tree and go with it.
    delete parsingBox;
}

// Creates the bare frame of the main window. Title and size are provisional: the constructor sets
// the real title, and a new size if there is a screen.
void MainWindow::buildForm()
{
    setObjectName(QStringLiteral("MainWindow"));
    resize(kFormWidthPx, kFormHeightPx);
    centralWidget = new QWidget(this);
    centralWidget->setObjectName(QStringLiteral("centralWidget"));
    setCentralWidget(centralWidget);
    formMenuBar = new QMenuBar(this);
    formMenuBar->setObjectName(QStringLiteral("menuBar"));
    setMenuBar(formMenuBar);
    mainToolBar = new QToolBar(this);
    mainToolBar->setObjectName(QStringLiteral("mainToolBar"));
    addToolBar(Qt::TopToolBarArea, mainToolBar);
    formStatusBar = new QStatusBar(this);
    formStatusBar->setObjectName(QStringLiteral("statusBar"));
    setStatusBar(formStatusBar);
    setWindowTitle(QStringLiteral("MainWindow"));
}

// Builds the box with the connect button and the instruction side by side and "Upload All" below
// both. It is returned without a parent; the constructor's grid takes it over.
QWidget *MainWindow::buildHeaderBox()
{
    headerBox = new QGroupBox;
    headerBox->setObjectName(QStringLiteral("headerBox"));
    headerBox->setContentsMargins(0, 0, 0, 0);
    headerBox->setProperty("type", kGroupBoxType);
    headerBox->setMinimumWidth(kHeaderBoxMinWidthPx);

    // Constructed before the constructor connects the window's own slots to the handler. Qt calls
    // slots in the order of connection, so the window's slots can correct what the button has just
    // done to itself.
    quickConnectButton = new QuickConnectButton(handler, nullptr);
    connect(quickConnectButton, &QuickConnectButton::sigQuickConnectClicked, this,
            &MainWindow::slotQuickConnectClicked);
    connect(quickConnectButton, &QuickConnectButton::sigQuickDisConnectClicked, this,
            &MainWindow::slotQuickDisConnectClicked);

    auto *headerLabel = new QLabel;
    headerLabel->setObjectName(QStringLiteral("headerLabel"));
    headerLabel->setProperty("type", QStringLiteral("header-label"));
    // Needed for the list markup in the text below, which is a fixed string of the program and not
    // data from a package.
    headerLabel->setTextFormat(Qt::RichText);
    headerLabel->setWordWrap(true);
    headerLabel->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Minimum);
    headerLabel->setText(
        tr("<strong>Veltrano - Flashwright tool.</strong><ol type=1><li>Click on Connect button to "
           "scan for Veltrano modules.</li><li>Click on Upload All button to start the firmware "
           "uploading.</li></ol>"));

    uploadAllButton = new QPushButton(tr("Upload All"));
    uploadAllButton->setObjectName(QStringLiteral("uploadAllButton"));
    uploadAllButton->setProperty("type", QStringLiteral("uploadall-button"));
    uploadAllButton->setMinimumWidth(kUploadAllMinWidthPx);
    connect(uploadAllButton, &QPushButton::clicked, this,
            &MainWindow::slotPriUploadAllButtonClicked);

    auto *grid = new QGridLayout;
    grid->addWidget(quickConnectButton, 0, 0);
    grid->addWidget(headerLabel, 0, 1);
    grid->addWidget(uploadAllButton, 1, 0, 1, 2);
    // Nesting the grid in a layout that already belongs to headerBox is what makes the button, the
    // label and "Upload All" children of the box.
    auto *row = new QHBoxLayout(headerBox);
    row->addLayout(grid);
    return headerBox;
}

// Stacks the two package labels between two spacers. Both labels are kept in members, because
// their text changes with each package that is loaded.
QWidget *MainWindow::buildPackageArea()
{
    auto *area = new QWidget;
    area->setObjectName(QStringLiteral("packageArea"));
    auto *column = new QVBoxLayout(area);
    productLabel = new QLabel;
    productLabel->setObjectName(QStringLiteral("productLabel"));
    packageLabel = new QLabel;
    packageLabel->setObjectName(QStringLiteral("packageLabel"));
    for (QLabel *label : {productLabel, packageLabel}) {
        label->setProperty("type", QStringLiteral("product-label"));
        label->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
        // The package's own product name and date: never as rich text.
        label->setTextFormat(Qt::PlainText);
    }
    // The Minimum policy makes 10 pixels the least height of the gap; it may grow when the column
    // is taller. The layout owns the spacer.
    column->addSpacerItem(new QSpacerItem(kPackageSpacerPx, kPackageSpacerPx, QSizePolicy::Minimum,
                                          QSizePolicy::Minimum));
    column->addWidget(productLabel);
    column->addWidget(packageLabel);
    column->addSpacerItem(new QSpacerItem(kPackageSpacerPx, kPackageSpacerPx, QSizePolicy::Minimum,
                                          QSizePolicy::Minimum));
    return area;
}

// Creates the panes without parents, boxes them and puts the boxes into the splitter. Needs
// deviceHandler; the constructor places the splitter in the grid afterwards.
void MainWindow::buildPanes()
{
    deviceStatus = new DeviceStatus(deviceHandler, kDeviceStatusType, nullptr);
    applicationLog = new ApplicationLog(true, kApplicationLogType, nullptr);

    deviceBox = newPaneBox(deviceStatus);
    deviceBox->setObjectName(QStringLiteral("deviceBox"));
    logBox = newPaneBox(applicationLog);
    logBox->setObjectName(QStringLiteral("logBox"));

    splitter = new QSplitter(Qt::Vertical);
    splitter->setObjectName(QStringLiteral("splitter"));
    splitter->setProperty("type", QStringLiteral("qsplitter-general"));
    // The order of adding fixes the indexes used below: 0 is the device box, 1 the log box. The
    // calls by index must therefore follow both additions.
    splitter->addWidget(deviceBox);
    splitter->addWidget(logBox);
    // The user can drag the handle but cannot shrink either pane to nothing.
    splitter->setCollapsible(0, false);
    splitter->setCollapsible(1, false);
    splitter->setStretchFactor(0, kDeviceBoxStretch);
    splitter->setStretchFactor(1, kLogBoxStretch);
}

// Creates the menu actions as children of the window and connects each to its slot. The status
// tips appear in the status bar made by buildForm.
void MainWindow::createActions()
{
    loadHexAction = new QAction(tr("&Load Hexfile"), this);
    loadHexAction->setStatusTip(tr("Load Hexfile - The file will be paired with the found modules."));
    connect(loadHexAction, &QAction::triggered, this, &MainWindow::slotPriLoadHexFile);

    loadBundledAction = new QAction(tr("Load &Bundled firmwares"), this);
    loadBundledAction->setStatusTip(
        tr("Load Bundled firmwares - The firmwares will be paired with the found modules."));
    connect(loadBundledAction, &QAction::triggered, this, &MainWindow::slotPriLoadBundled);

    exitAction = new QAction(tr("&Exit"), this);
    // The key sequence goes through tr, so a translation can change the shortcut as well as the
    // label.
    exitAction->setShortcut(QKeySequence(tr("Ctrl+Q")));
    exitAction->setStatusTip(tr("Exit this program"));
    connect(exitAction, &QAction::triggered, this, &MainWindow::closeApplication);

    aboutAction = new QAction(tr("About ") + QCoreApplication::applicationName(), this);
    aboutAction->setStatusTip(tr("About this program"));
    connect(aboutAction, &QAction::triggered, this, &MainWindow::showAboutDialog);

    showFirmwaresAction = new QAction(tr("Show available firmwares"), this);
    showFirmwaresAction->setStatusTip(tr("Show available firmwares"));
    connect(showFirmwaresAction, &QAction::triggered, this, &MainWindow::showFirmwares);
}

// Fills the menu bar from buildForm with the actions, which must already exist.
void MainWindow::createMenus()
{
    QMenu *fileMenu = menuBar()->addMenu(tr("&File"));
    fileMenu->setObjectName(QStringLiteral("fileMenu"));
    fileMenu->addAction(loadHexAction);
    fileMenu->addAction(loadBundledAction);
    fileMenu->addAction(exitAction);

    // Given the menu bar as parent because addMenu with an existing menu does not take ownership.
    // It gets no entries here: updateConnectMenu runs each time it is about to open, so it can
    // reflect the ports' current state.
    connectMenu = new TTMenu(tr("&Connect"), menuBar());
    connectMenu->setObjectName(QStringLiteral("connectMenu"));
    menuBar()->addMenu(connectMenu);
    connect(connectMenu, &QMenu::aboutToShow, this, &MainWindow::updateConnectMenu);

    QMenu *helpMenu = menuBar()->addMenu(tr("&Help"));
    helpMenu->setObjectName(QStringLiteral("helpMenu"));
    helpMenu->addAction(aboutAction);
    helpMenu->addAction(showFirmwaresAction);
}

// Static, so it works without a window, but the application resources must have been registered
// before the call.
QString MainWindow::loadStyleSheet()
{
    QFile file(QString::fromLatin1(kStyleSheetResource));
    // qFatal ends the program, so the code below can count on an open file.
    if (!file.open(QIODevice::ReadOnly))
        qFatal("Failed to open the stylesheet.qss, check the resource path");
    QByteArray bytes = file.readAll();
    // Only the bytes before the first NUL are style sheet text. With "a{}", a NUL and more bytes,
    // nul is 3 and "a{}" remains; without a NUL, indexOf gives -1 and everything is kept.
    const int nul = bytes.indexOf('\0');
    if (nul >= 0)
        bytes.truncate(nul);
    return QString::fromUtf8(bytes);
}
