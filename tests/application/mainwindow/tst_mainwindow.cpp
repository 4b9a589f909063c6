// ctest-label: bus
// The main window in process (offscreen) over simulated buses: what it is
// built of, the connect menu for ports and collections (also with names
// that hold markup or a '&'), connecting and disconnecting, quick connect leaving the
// command line's port alone, the enabled states and the close refusal
// through a real upgrade, the module rows offering no upload or action on
// any port while a run goes on (requests on their way refused), loading
// firmware, the power-cycle box (only once nothing runs) and the automatic
// run with its count-down.

#include "flashtest.h"

#include "applicationlog.h"
#include "availablefweditor.h"
#include "applog.h"
#include "autoshutdowndialog.h"
#include "buildinfo.h"
#include "builtinfirmware.h"
#include "commandlinehandler.h"
#include "commandlineparser.h"
#include "devicedata.h"
#include "devicehandler.h"
#include "devicehandlerdata.h"
#include "devicestatus.h"
#include "devicestreeview.h"
#include "firmwarefixtures.h"
#include "firmwarehandler.h"
#include "kscontroller.h"
#include "ksdevice.h"
#include "kshandler.h"
#include "mainwindow.h"
#include "quickconnectbutton.h"
#include "serialportenumerator.h"
#include "simbus.h"
#include "simbusfixture.h"
#include "simserver.h"
#include "ttmenu.h"
#include "uploadhandler.h"
#include "whenshown.h"
#include "windowfixture.h"

#include <QComboBox>
#include <QFileDialog>
#include <QGroupBox>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QSplitter>
#include <QTextDocument>
#include <QToolBar>
#include <QToolTip>
#include <QWindow>

#include <cmath>
#include <functional>

using namespace bustest;
using namespace fwtest;

namespace {

constexpr quint8 kScanFirst = 1;
constexpr quint8 kScanLast = 4;
constexpr int kRebootDelayMs = 50;
constexpr int kDialogWaitMs = 20000;
constexpr int kUploadWaitMs = 60000;
constexpr quint16 kAvrType = 0x0041;
constexpr quint16 kPicType = 0x0023;
const QString kAppOld = QStringLiteral("2.07");
const QString kAppNew = QStringLiteral("2.08");
const QString kBootVersion = QStringLiteral("1.05");
const QString kBus = QStringLiteral("Bench");
const QString kLab = QStringLiteral("Lab");

tSimModuleConfig olderModule(quint8 address)
{
    return simModule(address, kAvrType, kAppOld, kBootVersion, kAppNew, kBootVersion,
                     kRebootDelayMs);
}

// The application package of the fixture modules' type only.
QStringList upgradePackage()
{
    return block(header("0x0041", "0", "0", kAppNew, ""), transferImage(kAvrType, false));
}

// Runs step with the next modal widget of type T, inside its modal loop.
template <typename T>
void whenModal(std::function<void(T *)> step)
{
    QTimer::singleShot(0, [step]() {
        QElapsedTimer timer;
        timer.start();
        T *modal = nullptr;
        while (!(modal = qobject_cast<T *>(QApplication::activeModalWidget()))) {
            if (timer.elapsed() > kDialogWaitMs)
                return;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
        step(modal);
    });
}

// The connect menu's entries: "---" for a separator, otherwise the text,
// "|off" when disabled, then "|" and the tooltip when one was set.
QStringList menuEntries(QMenu *menu)
{
    QStringList entries;
    for (QAction *action : menu->actions()) {
        if (action->isSeparator()) {
            entries << QStringLiteral("---");
            continue;
        }
        QString entry = action->text();
        if (!action->isEnabled())
            entry += QStringLiteral("|off");
        if (action->toolTip() != QString(action->text()).remove(QLatin1Char('&')))
            entry += QStringLiteral("|") + action->toolTip();
        entries << entry;
    }
    return entries;
}

QAction *menuAction(QMenu *menu, const QString &text)
{
    for (QAction *action : menu->actions()) {
        if (action->text() == text)
            return action;
    }
    return nullptr;
}

// The window's controls that a running operation must keep disabled.
struct tControlStates
{
    bool menuBar = false;
    bool exit = false; // "&Exit", whose Ctrl+Q works without its menu
    bool quickConnect = false;
    bool uploadAll = false;
    bool any() const { return menuBar || exit || quickConnect || uploadAll; }
    bool all() const { return menuBar && exit && quickConnect && uploadAll; }
};

using windowtest::WhenShown;

// Answers a box that is being shown with Ok, or a dialog with Cancel, at the
// next pass of the event loop: queued, since a dialog closed before its own
// event loop started would leave that loop running.
void answerOk(QMessageBox *box)
{
    QMetaObject::invokeMethod(box->button(QMessageBox::Ok), &QAbstractButton::click,
                              Qt::QueuedConnection);
}
void answerCancel(QDialog *dialog)
{
    QMetaObject::invokeMethod(dialog, &QDialog::reject, Qt::QueuedConnection);
}

// Hands every message box with an Ok button to onShown as it is shown, then
// answers it with Ok.
class BoxAnswerer : public WhenShown
{
public:
    explicit BoxAnswerer(const std::function<void(QMessageBox *)> &onBox)
        : WhenShown([onBox](QWidget *window) {
              auto *box = qobject_cast<QMessageBox *>(window);
              if (!box || !box->button(QMessageBox::Ok))
                  return;
              onBox(box);
              answerOk(box);
          })
    {
    }
};

// A box that should not hold the caller up (shown without an event loop of
// its own) and still does: once started, after intervalMs the guard answers
// whatever box is open then and notes it, so that the test fails instead of
// hanging.
class StallGuard : public QTimer
{
public:
    explicit StallGuard(int intervalMs)
    {
        setSingleShot(true);
        setInterval(intervalMs);
        connect(this, &QTimer::timeout, [this]() {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box || !box->button(QMessageBox::Ok))
                return;
            stalled = true;
            box->button(QMessageBox::Ok)->click();
        });
    }
    bool stalled = false;
};

QString boxText(const QMessageBox *box)
{
    return box->windowTitle() + QStringLiteral("|") + box->text();
}

// Whether any status line a spy caught holds text.
bool anyLineHolds(const QSignalSpy &lines, const QString &text)
{
    for (const QList<QVariant> &line : lines) {
        if (line.at(0).toString().contains(text))
            return true;
    }
    return false;
}

// Runs action and answers every message box it shows, then or at the next
// pass of the event loop, with Ok; the boxes' "title|text", in order.
QStringList answerBoxesDuring(const std::function<void()> &action)
{
    QStringList shown;
    const BoxAnswerer answerer([&shown](QMessageBox *box) { shown << boxText(box); });
    action();
    QCoreApplication::processEvents();
    return shown;
}

// Close attempts at named moments of a running operation.
struct tCloseTries
{
    QStringList tried;   // the moments, in order
    QStringList closed;  // the moments at which the window closed
    QStringList boxes;   // the message boxes the attempts brought up
    QStringList pending; // moments that began during an attempt, tried after it
    bool running = false;
};

const QString kCloseRefusal =
    QStringLiteral("Warning|We are uploading and since this is a delicate process,\n"
                   "you are not allowed to shutdown the program, at the moment.");

} // namespace

class TestMainWindow : public QObject, private windowtest::WindowFixture
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void buildsTitleMenusPanesAndStyle();
    void connectMenuListsPortsAndCollections_data();
    void connectMenuListsPortsAndCollections();
    void connectMenuShowsTheHoveredEntrysTooltip();
    void connectMenuOpensAndClosesAPort();
    void quickConnectLeavesTheCommandLinePortAlone();
    void upgradeDisablesControlsAndRefusesToClose();
    void moduleUploadFromTheTreeRefusesEveryClose();
    void lateReplyOnASlowLineCostsTheModuleNothing();
    void recoveryFromTheConnectMenuKeepsUploadAllDisabled();
    void closeRequestWhileTheWarningIsShownIsRefused();
    void uploadAllGoesOnBehindTheCloseWarning();
    void loadingFirmwareShowsSummaryOrErrorsAsPlainText();
    void powerCycleBoxShutsThePortsDown();
    void rowsOfferNoUploadWhileARunIsGoing_data();
    void rowsOfferNoUploadWhileARunIsGoing();
    void powerCycleBoxWaitsUntilNothingRuns();
    void powerCycleReportsBringOneBoxAtATime_data();
    void powerCycleReportsBringOneBoxAtATime();
    void transferLeftWithoutItsEndHoldsNothing();
    void automaticRunOutcomes_data();
    void automaticRunOutcomes();

private:
    void buildWindow();
    tControlStates states() const;
    bool modulesReady(int count) const;
    // The upgrade package, a bus with two modules older than it, the window
    // and the bus opened from its menu, ready for "Upload All".
    void openTwoOlderModules();
    void pressCtrlQ();
    // A user's two ways to close the window, Ctrl+Q and then a close
    // request (the title bar's button), once per moment. A moment that
    // begins while an earlier attempt runs is tried right after it.
    void tryCloseAt(const QString &moment, tCloseTries *tries);
    // Calls check at the next pass of the event loop after every signal
    // that changes the window's enabled states or a row's cells, or starts
    // a moment of a run (a transfer's start and end, a status line, the
    // handler's busy state): what a user meets there. The connections, and
    // checks still queued, end with context.
    void afterEachRunEvent(QObject *context, const std::function<void()> &check);
    // The application-firmware editor of the first module row.
    AvailableFWEditor *firstFirmwareEditor() const;
    // Every firmware choice editor of every module row, and the cells they
    // sit in.
    QList<QPair<QModelIndex, AvailableFWEditor *>> firmwareEditors() const;
    // The application editor of the port's first module row (a row's
    // application choice comes before its bootloader's) and its cell.
    QPair<QModelIndex, AvailableFWEditor *> applicationEditorOf(const QString &port) const;
    // The editors whose upload button a user can press now.
    int pressableUploadButtons() const;
    // Two buses with modules older than the package, opened with quick
    // connect and ready.
    void openTwoBuses();
    void openFromMenu(const QString &port);
    bool logHolds(const QString &text) const;

    FixtureDir dir;
};

void TestMainWindow::initTestCase()
{
    BuildInfo::applyToApplication();
    initBuiltinFirmware();
}

void TestMainWindow::init()
{
    setUpWindowBus(kScanFirst, kScanLast);
}

void TestMainWindow::cleanup()
{
    tearDownWindowBus();
}

void TestMainWindow::buildWindow()
{
    window = new MainWindow(handler, upload, parser, cliHandler);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
}

void TestMainWindow::pressCtrlQ()
{
    // A user presses it in the active window; the offscreen platform does
    // not give the activation back after a message box, so it is given here.
    QApplication::setActiveWindow(window);
    QTest::keyClick(window, Qt::Key_Q, Qt::ControlModifier);
}

tControlStates TestMainWindow::states() const
{
    tControlStates s;
    s.menuBar = window->menuBar()->isEnabled();
    s.exit = window->menuBar()->actions().at(0)->menu()->actions().at(2)->isEnabled();
    s.quickConnect = window->getQuickConnectButton()->isEnabled();
    s.uploadAll = window->getUploadAllButton()->isEnabled();
    return s;
}

void TestMainWindow::openTwoOlderModules()
{
    loadPackage(dir, "upgrade.pkg", upgradePackage());
    QVERIFY(addBus(kBus, false, {olderModule(2), olderModule(3)}));
    buildWindow();
    openFromMenu(kBus);
    QTRY_VERIFY_WITH_TIMEOUT(modulesReady(2), kReadyWaitMs);
}

bool TestMainWindow::modulesReady(int count) const
{
    KSController *controller = handler->controllerGet(kBus);
    if (!controller || controller->deviceGetAllIds(DevModeNormal).size() != count)
        return false;
    return states().uploadAll;
}

void TestMainWindow::tryCloseAt(const QString &moment, tCloseTries *tries)
{
    if (tries->tried.contains(moment) || tries->pending.contains(moment))
        return;
    if (tries->running) {
        // The moment began while an earlier attempt's box was answered:
        // tried as soon as that attempt is over, never dropped.
        tries->pending << moment;
        return;
    }
    tries->running = true;
    tries->tried << moment;
    tries->boxes << answerBoxesDuring([this]() { pressCtrlQ(); });
    if (window->isVisible())
        tries->boxes << answerBoxesDuring([this]() { window->close(); });
    if (!window->isVisible())
        tries->closed << moment;
    tries->running = false;
    if (!tries->pending.isEmpty())
        tryCloseAt(tries->pending.takeFirst(), tries);
}

void TestMainWindow::afterEachRunEvent(QObject *context, const std::function<void()> &check)
{
    // At the next pass of the event loop, where a user could act: inside
    // one emission the receivers connected before the window's (the
    // coordinator's cells, say) see it before it has reacted.
    const auto later = [context, check]() {
        QMetaObject::invokeMethod(context, check, Qt::QueuedConnection);
    };
    connect(handler, &KSHandler::sigPortsOpening, context, later);
    connect(handler, &KSHandler::sigPortsClosed, context, later);
    connect(handler, &KSHandler::sigControllerOpened, context, later);
    connect(handler, &KSHandler::sigControllerOpenFail, context, later);
    connect(handler, &KSHandler::sigControllerClosed, context, later);
    connect(handler, &KSHandler::sigBusScanningCompleted, context, later);
    connect(handler, &KSHandler::sigDeviceUploadStarted, context, later);
    connect(handler, &KSHandler::sigDeviceUploadEnded, context, later);
    connect(upload, &UploadHandler::sigBusyChanged, context, later);
    connect(upload, &UploadHandler::sigStatusMessage, context, later);
    // The rows' cells: the firmware editors follow them.
    auto *view = window->getDeviceStatus()->findChild<DevicesTreeView *>();
    if (view && view->model())
        connect(view->model(), &QAbstractItemModel::dataChanged, context, later);
}

AvailableFWEditor *TestMainWindow::firstFirmwareEditor() const
{
    auto *view = window->getDeviceStatus()->findChild<DevicesTreeView *>();
    if (!view || !view->model())
        return nullptr;
    QAbstractItemModel *model = view->model();
    const QModelIndex port = model->index(0, 0);
    for (int column = 0; column < model->columnCount(port); ++column) {
        const QModelIndex cell = model->index(0, column, port);
        if (auto *editor = qobject_cast<AvailableFWEditor *>(view->indexWidget(cell)))
            return editor; // the application choice comes before the bootloader's
    }
    return nullptr;
}

QList<QPair<QModelIndex, AvailableFWEditor *>> TestMainWindow::firmwareEditors() const
{
    QList<QPair<QModelIndex, AvailableFWEditor *>> editors;
    auto *view = window->getDeviceStatus()->findChild<DevicesTreeView *>();
    if (!view || !view->model())
        return editors;
    QAbstractItemModel *model = view->model();
    for (int p = 0; p < model->rowCount(); ++p) {
        const QModelIndex port = model->index(p, 0);
        for (int r = 0; r < model->rowCount(port); ++r) {
            for (int column = 0; column < model->columnCount(port); ++column) {
                const QModelIndex cell = model->index(r, column, port);
                if (auto *editor = qobject_cast<AvailableFWEditor *>(view->indexWidget(cell)))
                    editors << qMakePair(cell, editor);
            }
        }
    }
    return editors;
}

QPair<QModelIndex, AvailableFWEditor *> TestMainWindow::applicationEditorOf(const QString &port) const
{
    const QList<DeviceData *> rows =
        window->getDeviceHandler()->deviceHandlerData()->getDeviceDataList(port);
    for (const auto &entry : firmwareEditors()) {
        if (!rows.isEmpty() && qvariant_cast<DHDataItem *>(entry.first.data(Qt::UserRole)) == rows.first())
            return entry;
    }
    return {};
}

int TestMainWindow::pressableUploadButtons() const
{
    int pressable = 0;
    for (const auto &entry : firmwareEditors()) {
        const QPushButton *button = entry.second->getUploadButton();
        if (button->isEnabled() && !button->isHidden())
            ++pressable;
    }
    return pressable;
}

void TestMainWindow::openTwoBuses()
{
    loadPackage(dir, "upgrade.pkg", upgradePackage());
    QVERIFY(addBus(kBus, false, {olderModule(2), olderModule(3)}));
    QVERIFY(addBus(kLab, false, {olderModule(2)}));
    buildWindow();
    window->getQuickConnectButton()->click();
    auto ready = [this]() {
        for (const QString &name : {kBus, kLab}) {
            KSController *controller = handler->controllerGet(name);
            if (!controller || controller->deviceGetAllIds(DevModeNormal).size()
                                   != (name == kBus ? 2 : 1))
                return false;
        }
        return states().uploadAll;
    };
    QTRY_VERIFY_WITH_TIMEOUT(ready(), kReadyWaitMs);
    // One application editor per module can be pressed (the package holds
    // no bootloader: those cells offer nothing).
    QTRY_COMPARE_WITH_TIMEOUT(pressableUploadButtons(), 3, kReadyWaitMs);
}

void TestMainWindow::openFromMenu(const QString &port)
{
    QMenu *menu = window->getConnectMenu();
    emit menu->aboutToShow();
    QAction *open = menuAction(menu, QStringLiteral("Open ") + port);
    QVERIFY(open);
    open->trigger();
}

bool TestMainWindow::logHolds(const QString &text) const
{
    return _AppLog::instance()->document()->toPlainText().contains(text);
}

void TestMainWindow::buildsTitleMenusPanesAndStyle()
{
    buildWindow();
    QCOMPARE(window->windowTitle(), QStringLiteral("Flashwright - Version 2.0.10.0 - Date ")
                                        + BuildInfo::buildDate());
    QVERIFY(!window->findChild<QToolBar *>(QStringLiteral("mainToolBar"))->isVisible());
    // 60 % of the screen, unless the layout needs more.
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    const QSize share(int(std::lround(available.width() * 0.6)),
                      int(std::lround(available.height() * 0.6)));
    QCOMPARE(window->size(), share.expandedTo(window->minimumSize()));
    QCOMPARE(qApp->styleSheet(), MainWindow::loadStyleSheet());
    QVERIFY(qApp->styleSheet().contains(QStringLiteral("QTreeView[type=\"firmwaredevicestatus\"]")));

    QStringList titles;
    for (QAction *action : window->menuBar()->actions())
        titles << action->text();
    QCOMPARE(titles, (QStringList{"&File", "&Connect", "&Help"}));
    auto *file = window->menuBar()->actions().at(0)->menu();
    QStringList fileEntries;
    for (QAction *action : file->actions())
        fileEntries << action->text() + QStringLiteral("|") + action->statusTip();
    QCOMPARE(fileEntries,
             (QStringList{"&Load Hexfile|Load Hexfile - The file will be paired with the found modules.",
                          "Load &Bundled firmwares|Load Bundled firmwares - The firmwares will be "
                          "paired with the found modules.",
                          "&Exit|Exit this program"}));
    QCOMPARE(file->actions().at(2)->shortcut(), QKeySequence(QStringLiteral("Ctrl+Q")));
    auto *help = window->menuBar()->actions().at(2)->menu();
    QStringList helpEntries;
    for (QAction *action : help->actions())
        helpEntries << action->text() + QStringLiteral("|") + action->statusTip();
    QCOMPARE(helpEntries, (QStringList{"About Flashwright|About this program",
                                       "Show available firmwares|Show available firmwares"}));
    QVERIFY(qobject_cast<TTMenu *>(window->menuBar()->actions().at(1)->menu()));

    // The header box: no port open yet, so "Upload All" is disabled.
    auto *headerLabel = window->findChild<QLabel *>(QStringLiteral("headerLabel"));
    QVERIFY(headerLabel->text().startsWith(QStringLiteral("<strong>Veltrano - Flashwright tool.</strong>")));
    QCOMPARE(window->getQuickConnectButton()->text(), QStringLiteral("Connect"));
    QCOMPARE(window->getUploadAllButton()->text(), QStringLiteral("Upload All"));
    const tControlStates s = states();
    QVERIFY(s.menuBar && s.quickConnect && !s.uploadAll);

    // The panes: the device pane over the log pane, which shows the
    // application log's own document without its tool buttons.
    auto *splitter = window->findChild<QSplitter *>(QStringLiteral("splitter"));
    QCOMPARE(splitter->orientation(), Qt::Vertical);
    QCOMPARE(splitter->widget(0), window->findChild<QGroupBox *>(QStringLiteral("deviceBox")));
    QCOMPARE(splitter->widget(1), window->findChild<QGroupBox *>(QStringLiteral("logBox")));
    QVERIFY(!splitter->isCollapsible(0) && !splitter->isCollapsible(1));
    QVERIFY(window->getDeviceStatus()->isVisible());
    auto *logView = window->getApplicationLog()->findChild<QPlainTextEdit *>();
    QCOMPARE(logView->document(), _AppLog::instance()->document());
    QCOMPARE(logView->property("type").toString(), QStringLiteral("firmwarestatuswindow"));
    QVERIFY(window->getApplicationLog()->findChild<QWidget *>(QStringLiteral("buttonWidget"))->isHidden());
}

void TestMainWindow::connectMenuListsPortsAndCollections_data()
{
    QTest::addColumn<bool>("withPorts");
    QTest::addColumn<QString>("port");
    QTest::addColumn<QString>("collection");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("nothing-known") << false << QString() << QString()
                                   << QStringList{"---", "---", "Config"};
    // "Empty" has no member; "Line" holds the network port and a serial
    // port that has gone away (struck through).
    QTest::newRow("ports-and-collections")
        << true << QStringLiteral("Bench") << QStringLiteral("Line")
        << QStringList{"Open Bench|Bench-TCP: 127.0.0.1:0 -> 127.0.0.1:%1", "---",
                       "Open Empty|off|<b>Collection is empty!</b>",
                       "Open Line|<b>Bench<br><s>ttyUSB7</s></b>", "---", "Config"};
    // Markup in names is shown, never interpreted.
    QTest::newRow("names-with-markup")
        << true << QStringLiteral("A<i>B") << QStringLiteral("<u>Line")
        << QStringList{"Open A<i>B|<nobr>A&lt;i&gt;B-TCP: 127.0.0.1:0 -&gt; 127.0.0.1:%1</nobr>",
                       "---", "Open <u>Line|<b>A&lt;i&gt;B<br><s>ttyUSB7</s></b>",
                       "Open Empty|off|<b>Collection is empty!</b>", "---", "Config"};
    // A '&' in a name is shown, never taken for a mnemonic: it is doubled
    // in the entry, while the tooltips show it as they do any text.
    QTest::newRow("names-with-ampersand")
        << true << QStringLiteral("A&B") << QStringLiteral("R&D")
        << QStringList{"Open A&&B|A&B-TCP: 127.0.0.1:0 -> 127.0.0.1:%1", "---",
                       "Open Empty|off|<b>Collection is empty!</b>",
                       "Open R&&D|<b>A&amp;B<br><s>ttyUSB7</s></b>", "---", "Config"};
}

void TestMainWindow::connectMenuListsPortsAndCollections()
{
    QFETCH(bool, withPorts);
    QFETCH(QString, port);
    QFETCH(QString, collection);
    QFETCH(QStringList, expected);

    SimServer *server = nullptr;
    if (withPorts) {
        server = addBus(port, false, {});
        QVERIFY(server);
        tSerialPortEntry serial;
        serial.name = QStringLiteral("ttyUSB7");
        SerialPortEnumerator::setSuppliedPorts({serial});
        handler->collectionCreate(QStringLiteral("Empty"));
        handler->collectionCreate(collection);
        handler->collectionAddPorts(collection, {port, QStringLiteral("ttyUSB7")});
        SerialPortEnumerator::setSuppliedPorts({});
        for (QString &entry : expected)
            entry = entry.arg(server->tcpPort());
    }
    buildWindow();
    TTMenu *menu = window->getConnectMenu();
    emit menu->aboutToShow();
    QCOMPARE(menu->title(), QStringLiteral("&Connect"));
    QCOMPARE(menuEntries(menu), expected);
    for (QAction *action : menu->actions()) {
        if (action->text().startsWith(QLatin1String("Open ")))
            QVERIFY2(QKeySequence::mnemonic(action->text()).isEmpty(), qPrintable(action->text()));
    }

    if (withPorts) {
        // An empty collection's entry does nothing when triggered.
        menuAction(menu, QStringLiteral("Open Empty"))->trigger();
        QVERIFY(handler->controllerGetAll(false).isEmpty());
        QVERIFY(window->getLastConnectTarget().isEmpty());
    }
}

void TestMainWindow::connectMenuShowsTheHoveredEntrysTooltip()
{
    TTMenu menu;
    QAction *port = menu.addAction(QStringLiteral("Open Bench"));
    port->setToolTip(QStringLiteral("Bench-TCP: 127.0.0.1:0 -> 127.0.0.1:7000"));
    QAction *plain = menu.addAction(QStringLiteral("&Config"));
    menu.popup(QPoint(100, 100));
    QVERIFY(QTest::qWaitForWindowExposed(&menu));
    auto hover = [&menu](QAction *action) {
        menu.setActiveAction(action);
        const QPoint local = menu.actionGeometry(action).center();
        QHelpEvent help(QEvent::ToolTip, local, menu.mapToGlobal(local));
        QApplication::sendEvent(&menu, &help);
    };

    hover(port);
    QVERIFY(QToolTip::isVisible());
    QCOMPARE(QToolTip::text(), port->toolTip());
    // Any other event of the menu (the mouse moving on) hides it.
    QMouseEvent move(QEvent::MouseMove, QPointF(2, 2), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(&menu, &move);
    QTRY_VERIFY(!QToolTip::isVisible());

    // Without a tooltip of its own an entry shows its text.
    hover(plain);
    QVERIFY(QToolTip::isVisible());
    QCOMPARE(QToolTip::text(), QStringLiteral("Config"));
    menu.setActiveAction(nullptr);
    QHelpEvent nowhere(QEvent::ToolTip, QPoint(1, 1), menu.mapToGlobal(QPoint(1, 1)));
    QApplication::sendEvent(&menu, &nowhere);
    QTRY_VERIFY(!QToolTip::isVisible());
}

void TestMainWindow::connectMenuOpensAndClosesAPort()
{
    QVERIFY(addBus(kBus, false, {olderModule(2)}));
    QVERIFY(addBus(QStringLiteral("Spare"), false, {}));
    buildWindow();
    QSignalSpy opened(handler, &KSHandler::sigControllerOpened);
    QSignalSpy completed(handler, &KSHandler::sigBusScanningCompleted);
    openFromMenu(kBus);
    QCOMPARE(window->getLastConnectTarget(), kBus);
    QTRY_COMPARE_WITH_TIMEOUT(completed.size(), 1, kReadyWaitMs);
    QCOMPARE(opened.size(), 1);
    QCOMPARE(opened.at(0).at(0).toString(), kBus);
    // Only the chosen port opened.
    QCOMPARE(handler->controllerGetAll(true).size(), 1);
    QVERIFY(states().uploadAll);

    TTMenu *menu = window->getConnectMenu();
    QCOMPARE(menu->title(), QStringLiteral("&Disconnect"));
    emit menu->aboutToShow();
    QCOMPARE(menuEntries(menu), QStringList{"Close all"});
    QCOMPARE(window->getQuickConnectButton()->text(), QStringLiteral("Disconnect"));

    menuAction(menu, QStringLiteral("Close all"))->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(!handler->isAnyControllerOpen(), kReadyWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(window->getQuickConnectButton()->text(), QStringLiteral("Connect"),
                              kReadyWaitMs);
    QCOMPARE(menu->title(), QStringLiteral("&Connect"));
    QVERIFY(!states().uploadAll);
    QVERIFY(states().quickConnect);
}

void TestMainWindow::quickConnectLeavesTheCommandLinePortAlone()
{
    // The command line's network port is a temporary one.
    SimServer server;
    server.bus()->addModule(olderModule(2));
    QVERIFY(server.startTcp());
    QCOMPARE(int(handler->portSetNetwork(QStringLiteral("UploaderPort"), "127.0.0.1", 0, "127.0.0.1",
                                         server.tcpPort(), 0, kReplyTimeoutMs, true)),
             0);
    buildWindow();
    QSignalSpy opening(handler, &KSHandler::sigControllerOpening);
    QSignalSpy completed(handler, &KSHandler::sigBusScanningCompleted);
    window->getQuickConnectButton()->click();

    // A saved port opens, the temporary one still does not.
    QVERIFY(addBus(kBus, false, {}));
    window->getQuickConnectButton()->click();
    QTRY_COMPARE_WITH_TIMEOUT(completed.size(), 1, kReadyWaitMs);
    QCOMPARE(opening.size(), 1);
    QCOMPARE(opening.at(0).at(0).toString(), kBus);
    QCOMPARE(server.bus()->framesReceived(), 0);
}

void TestMainWindow::upgradeDisablesControlsAndRefusesToClose()
{
    openTwoOlderModules();

    // The controls after every event of "Upload All"; closing is tried as
    // the first module's transfer starts (mode 8) and as it ends, when the
    // run goes on to the second module and no transfer runs.
    QSignalSpy started(handler, &KSHandler::sigDeviceUploadStarted);
    QSignalSpy ended(handler, &KSHandler::sigDeviceUploadEnded);
    bool enabledWhileRunning = false;
    bool recordedWhileUploading = false;
    tCloseTries tries;
    QObject watch;
    afterEachRunEvent(&watch, [&]() {
        if (upload->isBusy() && states().any())
            enabledWhileRunning = true;
    });
    connect(handler, &KSHandler::sigDeviceUploadStarted, &watch,
            [&](const QString &pipename, uchar deviceId) {
        if (started.size() != 1)
            return;
        // The window's own slot for this start has run: it was connected
        // first.
        recordedWhileUploading = window->getUploadsInProgress().value(pipename).value(deviceId);
        tryCloseAt(QStringLiteral("uploading"), &tries);
    });
    connect(handler, &KSHandler::sigDeviceUploadEnded, &watch, [&]() {
        if (ended.size() == 1)
            tryCloseAt(QStringLiteral("between-transfers"), &tries);
    });
    window->getUploadAllButton()->click();

    QCOMPARE(started.size(), 2);
    QCOMPARE(ended.size(), 2);
    QVERIFY(!enabledWhileRunning);
    QVERIFY(recordedWhileUploading);
    QCOMPARE(tries.tried, (QStringList{"uploading", "between-transfers"}));
    QCOMPARE(tries.closed, QStringList());
    // Ctrl+Q does nothing while "&Exit" is disabled; each close request
    // brings the warning.
    QCOMPARE(tries.boxes, (QStringList{kCloseRefusal, kCloseRefusal}));
    QVERIFY(window->getUploadsInProgress().isEmpty());
    QVERIFY(states().all());
    QCOMPARE(serverOf(kBus)->bus()->completedTransfers(2), 1);
    QCOMPARE(serverOf(kBus)->bus()->completedTransfers(3), 1);

    // Without an upload Ctrl+Q closes the window.
    pressCtrlQ();
    QVERIFY(!window->isVisible());
}

// A module's own upload button in the tree: the upload handler waits for the
// module, hands it the image, follows the transfer and waits for the module
// to come back after it. The window stays shut for all of it.
void TestMainWindow::moduleUploadFromTheTreeRefusesEveryClose()
{
    openTwoOlderModules();
    AvailableFWEditor *editor = firstFirmwareEditor();
    QVERIFY(editor);
    QCOMPARE(editor->getVersionBox()->currentText(), kAppNew);

    QSignalSpy lines(upload, &UploadHandler::sigStatusMessage);
    const QString summary = QStringLiteral("Successfully uploaded firmware to 1 module.");
    bool enabledWhileRunning = false;
    tCloseTries tries;
    QObject watch;
    afterEachRunEvent(&watch, [&]() {
        if (upload->isBusy() && states().any())
            enabledWhileRunning = true;
    });
    // Each moment's close request comes from the event that starts it: the
    // image is handed over (the module is about to enter its bootloader),
    // its transfer starts, and it ends (the module restarts, the handler
    // waits for it to come back).
    connect(upload, &UploadHandler::sigStatusMessage, &watch, [&](const QString &line) {
        if (line.contains(QStringLiteral("Upload started with Application version")))
            tryCloseAt(QStringLiteral("handing-over"), &tries);
    });
    connect(handler, &KSHandler::sigDeviceUploadStarted, &watch,
            [&]() { tryCloseAt(QStringLiteral("transfer"), &tries); });
    connect(handler, &KSHandler::sigDeviceUploadEnded, &watch,
            [&]() { tryCloseAt(QStringLiteral("module-restarting"), &tries); });
    editor->getUploadButton()->click();
    QTRY_VERIFY_WITH_TIMEOUT(anyLineHolds(lines, summary), kUploadWaitMs);

    QCOMPARE(tries.tried, (QStringList{"handing-over", "transfer", "module-restarting"}));
    QCOMPARE(tries.closed, QStringList());
    QCOMPARE(tries.boxes, (QStringList{kCloseRefusal, kCloseRefusal, kCloseRefusal}));
    QVERIFY(!enabledWhileRunning);
    QCOMPARE(serverOf(kBus)->bus()->completedTransfers(2), 1);
    QCOMPARE(serverOf(kBus)->bus()->completedTransfers(3), 0);
    QTRY_VERIFY(states().all());
    pressCtrlQ();
    QVERIFY(!window->isVisible());
}

// A module behind a real line answers a few milliseconds late, and one
// status read of its transfer comes after the reply time-out: its own
// upload from the tree still ends as a success, with every record written
// once and no power-cycle box.
void TestMainWindow::lateReplyOnASlowLineCostsTheModuleNothing()
{
    constexpr int kLineLatencyMs = 10;
    constexpr int kLateByMs = kReplyTimeoutMs + kReplyTimeoutMs / 3;
    loadPackage(dir, "upgrade.pkg", upgradePackage());
    tSimModuleConfig module = olderModule(2);
    module.replyDelayMs = kLineLatencyMs;
    SimServer *sim = addBus(kBus, false, {module});
    QVERIFY(sim);
    buildWindow();
    openFromMenu(kBus);
    QTRY_VERIFY_WITH_TIMEOUT(modulesReady(1), kReadyWaitMs);
    AvailableFWEditor *editor = firstFirmwareEditor();
    QVERIFY(editor);

    // The second status read after the transfer started comes late.
    QObject watch;
    connect(handler, &KSHandler::sigDeviceUploadStarted, &watch, [sim]() {
        tSimFault late;
        late.kind = SimFaultLateReply;
        late.reg = SimWire::kRegUploadStatus;
        late.skip = 1;
        late.value = kLateByMs;
        sim->bus()->addFault(2, late);
    });
    QSignalSpy lines(upload, &UploadHandler::sigStatusMessage);
    QStringList boxes;
    const BoxAnswerer answerer([&boxes](QMessageBox *box) { boxes << boxText(box); });
    editor->getUploadButton()->click();
    // The summary line, a success or a failure.
    QTRY_VERIFY_WITH_TIMEOUT(anyLineHolds(lines, QStringLiteral("firmware to 1 module.")),
                             kUploadWaitMs);
    QVERIFY(anyLineHolds(lines, QStringLiteral("Successfully uploaded firmware to 1 module.")));

    QCOMPARE(sim->bus()->faults(2).value(0).fired, 1);
    QCOMPARE(sim->bus()->completedTransfers(2), 1);
    QCOMPARE(sim->bus()->recordWrites(2), sim->bus()->records(2).size());
    QCOMPARE(boxes, QStringList());
    QTRY_VERIFY(states().all());
}

// A module remembered as failed is recovered before its port opens: the
// recovery opens, scans and uploads while the window processes input, and
// its scan's end must not enable "Upload All" for a second upload.
void TestMainWindow::recoveryFromTheConnectMenuKeepsUploadAllDisabled()
{
    const QString picNew = QStringLiteral("1.0B");
    loadPackage(dir, "pic.pkg",
                block(header("0x0023", "0", "0", picNew, ""), transferImage(kPicType, false)));
    QVERIFY(addBus(kBus, false,
                   {simModule(2, kPicType, QStringLiteral("1.0A"), kBootVersion, picNew, QString(),
                              kRebootDelayMs)}));
    upload->addFailedDevice(kBus, 2, kPicType, picNew, false);
    buildWindow();

    // "Upload All" is clicked as soon as the recovery's scan completes, and
    // the module row's own upload request is sent (a press on its way).
    QSignalSpy completed(handler, &KSHandler::sigBusScanningCompleted);
    bool clicked = false;
    bool requested = false;
    connect(handler, &KSHandler::sigBusScanningCompleted, this, [&]() {
        if (completed.size() != 1)
            return;
        QTimer::singleShot(0, this, [&]() {
            clicked = true;
            window->getUploadAllButton()->click();
            const QList<QPair<QModelIndex, AvailableFWEditor *>> editors = firmwareEditors();
            const tFirmwareDetails app = upload->availableFWDetails(kPicType, 1).value(0);
            if (!editors.isEmpty() && app.moduleType == kPicType) {
                const QModelIndex cell = editors.first().first;
                requested = const_cast<QAbstractItemModel *>(cell.model())
                                ->setData(cell, QVariant::fromValue(app), Qt::UserRole + 3);
            }
        });
    });
    openFromMenu(kBus);
    QVERIFY(clicked);
    QVERIFY(requested);
    QTRY_VERIFY_WITH_TIMEOUT(
        logHolds(UploadHandler::moduleTypeText(kPicType)
                 + QStringLiteral(" at addr 2 on port Bench - Upload request refused: an upgrade "
                                  "is already running")),
        kReadyWaitMs);
    // Then the port's own opening and scan: it stays open.
    QTRY_COMPARE_WITH_TIMEOUT(completed.size(), 2, kReadyWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(modulesReady(1), kReadyWaitMs);
    QVERIFY(handler->controllerGet(kBus));

    QCOMPARE(serverOf(kBus)->bus()->completedTransfers(2), 1);
    QVERIFY(upload->failedDeviceList().isEmpty());
}

// A window manager's close request (the title bar's button) that arrives
// while the warning of an earlier one is shown is refused without a second
// box; once the warning is answered, the next request brings it again. The
// automatic run asked for keeps the window busy until it has run (here it
// never starts).
void TestMainWindow::closeRequestWhileTheWarningIsShownIsRefused()
{
    QVERIFY(addBus(kBus, false, {}));
    QStringList messages;
    int syntax = 0;
    QCOMPARE(parser->parse({QStringLiteral("Flashwright"), QStringLiteral("-a"),
                            QStringLiteral("-p"), kBus},
                           &messages, &syntax),
             0);
    buildWindow();
    QVERIFY(!states().any());

    QStringList boxes;
    QPointer<QMessageBox> shown;
    StallGuard stallGuard(kDialogWaitMs);
    const WhenShown watch([&](QWidget *widget) {
        if (auto *box = qobject_cast<QMessageBox *>(widget)) {
            boxes << boxText(box);
            shown = box;
            stallGuard.start();
        }
    });
    window->windowHandle()->close();
    QTRY_COMPARE(boxes, QStringList{kCloseRefusal});
    QVERIFY(!stallGuard.stalled);
    QVERIFY(shown && shown->isVisible());
    QCOMPARE(shown->windowModality(), Qt::WindowModal);
    QCOMPARE(shown->icon(), QMessageBox::Warning);
    QCOMPARE(shown->standardButtons(), QMessageBox::StandardButtons(QMessageBox::Ok));

    // Shown and not answered: refused, no second box.
    window->windowHandle()->close();
    QTest::qWait(0);
    QCoreApplication::processEvents();
    QCOMPARE(boxes, QStringList{kCloseRefusal});
    QVERIFY(window->isVisible());
    QVERIFY(window->windowHandle() && window->windowHandle()->isVisible());

    shown->button(QMessageBox::Ok)->click();
    QVERIFY(!shown->isVisible());
    window->windowHandle()->close();
    QTRY_COMPARE(boxes, (QStringList{kCloseRefusal, kCloseRefusal}));
    QVERIFY(window->isVisible());
    shown->button(QMessageBox::Ok)->click();
}

// "Upload All" goes on behind the close refusal's warning while nobody
// answers it: every module is written and the summary comes with the box
// still open. Answered afterwards, the window closes at the next request.
void TestMainWindow::uploadAllGoesOnBehindTheCloseWarning()
{
    loadPackage(dir, "upgrade.pkg", upgradePackage());
    QVERIFY(addBus(kBus, false, {olderModule(2), olderModule(3), olderModule(4)}));
    buildWindow();
    window->getQuickConnectButton()->click();
    auto ready = [this]() {
        KSController *controller = handler->controllerGet(kBus);
        return controller && controller->deviceGetAllIds(DevModeNormal).size() == 3
               && states().uploadAll;
    };
    QTRY_VERIFY_WITH_TIMEOUT(ready(), kReadyWaitMs);

    QSignalSpy lines(upload, &UploadHandler::sigStatusMessage);
    QPointer<QMessageBox> warning;
    int boxes = 0;
    // Longer than the whole run takes.
    StallGuard stallGuard(kUploadWaitMs);
    const WhenShown watch([&](QWidget *widget) {
        auto *box = qobject_cast<QMessageBox *>(widget);
        if (!box)
            return;
        ++boxes;
        warning = box;
        stallGuard.start();
    });
    // The close request as the first module's transfer starts; a second one
    // at the next transfer's start, while the box is still open.
    QSignalSpy started(handler, &KSHandler::sigDeviceUploadStarted);
    QObject scope;
    connect(handler, &KSHandler::sigDeviceUploadStarted, &scope, [&]() {
        if (started.size() <= 2)
            window->close();
    });
    window->getUploadAllButton()->click();

    QVERIFY(!stallGuard.stalled);
    QCOMPARE(boxes, 1);
    QVERIFY(warning && warning->isVisible());
    QCOMPARE(warning->text(), kCloseRefusal.section(QLatin1Char('|'), 1));
    QCOMPARE(started.size(), 3);
    QCOMPARE(serverOf(kBus)->bus()->completedTransfers(2), 1);
    QCOMPARE(serverOf(kBus)->bus()->completedTransfers(3), 1);
    QCOMPARE(serverOf(kBus)->bus()->completedTransfers(4), 1);
    QCOMPARE(lines.last().at(0).toString(),
             QStringLiteral("Successfully uploaded firmware to 3 modules."));
    QVERIFY(window->isVisible());

    warning->button(QMessageBox::Ok)->click();
    QTRY_VERIFY(states().all());
    window->close();
    QVERIFY(!window->isVisible());
}

void TestMainWindow::loadingFirmwareShowsSummaryOrErrorsAsPlainText()
{
    const QString good = dir.write(
        QStringLiteral("good.hex"),
        QStringList{QStringLiteral(
            "[UPLOADERINFO] DATE=\"2026-01-02\" BUILD=\"7\" PRODUCTNAME=\"<b>Bold</b> package\""),
                    QString()}
            + upgradePackage());
    // The package reader's errors quote the file name: here with markup.
    const QString bad = dir.write(QStringLiteral("<b>bad.hex"), package(simpleImage(kAvrType)));
    buildWindow();
    QMessageBox *box = window->getParsingBox();
    QCOMPARE(box->textFormat(), Qt::PlainText);

    auto chooseFile = [](const QString &path) {
        whenModal<QFileDialog>([path](QFileDialog *dialog) {
            // Typed into the name field: selectFile leaves the field alone once
            // it has the keyboard focus, which a loaded machine gives it first.
            dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"))->setText(path);
            QMetaObject::invokeMethod(dialog, "accept");
        });
    };
    QAction *loadHex = window->menuBar()->actions().at(0)->menu()->actions().at(0);

    chooseFile(good);
    loadHex->trigger();
    QVERIFY(!box->isVisible());
    QCOMPARE(window->getProductLabel()->text(), QStringLiteral("   ** <b>Bold</b> package **"));
    QCOMPARE(window->getProductLabel()->textFormat(), Qt::PlainText);
    QCOMPARE(window->getPackageLabel()->text(),
             QStringLiteral("   ** Firmware release date: 2026-01-02 Build: 7 **"));
    QTRY_VERIFY(logHolds(QStringLiteral("Loaded HexFile: ") + good));

    chooseFile(bad);
    loadHex->trigger();
    QVERIFY(box->isVisible());
    QCOMPARE(box->text(), QStringLiteral("Error parsing file %1 - Invalid hex file - [UPLOADERINFO] "
                                         "previously detected.")
                              .arg(bad));
    QCOMPARE(box->standardButtons(), QMessageBox::StandardButtons(QMessageBox::Ok));
    QVERIFY(!logHolds(QStringLiteral("Loaded HexFile: ") + bad));
    box->button(QMessageBox::Ok)->click();
    QVERIFY(!box->isVisible());

    // The bundled package: its summary, and the log line.
    QAction *loadBundled = window->menuBar()->actions().at(0)->menu()->actions().at(1);
    loadBundled->trigger();
    QVERIFY(!box->isVisible());
    const QStringList summary = parser->packageSummary().split('\n', Qt::SkipEmptyParts);
    QCOMPARE(window->getProductLabel()->text(), summary.value(0));
    QCOMPARE(window->getPackageLabel()->text(), summary.value(1));
    QTRY_VERIFY(logHolds(QStringLiteral("Loaded Bundled firmwares")));
}

void TestMainWindow::powerCycleBoxShutsThePortsDown()
{
    QVERIFY(addBus(kBus, false, {olderModule(2)}));
    buildWindow();
    QSignalSpy completed(handler, &KSHandler::sigBusScanningCompleted);
    openFromMenu(kBus);
    QTRY_COMPARE_WITH_TIMEOUT(completed.size(), 1, kReadyWaitMs);

    QSignalSpy closing(handler, &KSHandler::sigControllerClosing);
    QString shown;
    whenModal<QMessageBox>([&](QMessageBox *box) {
        shown = box->windowTitle() + QStringLiteral("|") + box->text();
        QCOMPARE(box->icon(), QMessageBox::Critical);
        QVERIFY(closing.isEmpty()); // the ports go after the box
        box->button(QMessageBox::Ok)->click();
    });
    window->slotShowPowercycleNeeded();
    QCOMPARE(shown, QStringLiteral("** Uploading error **|** Powercycling needed **\n"
                                   "Please cycle power and try again."));
    QTRY_VERIFY_WITH_TIMEOUT(!closing.isEmpty(), kReadyWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(!handler->isAnyControllerOpen(), kReadyWaitMs);
}

// While a run of the upload handler goes on, no module row on any port
// offers an upload or a module action, also between two transfers, while
// the module just written restarts and the next one enters its bootloader;
// a request that reaches the upload handler all the same (a press already
// queued) is refused. The rows offer them again once the run is over.
void TestMainWindow::rowsOfferNoUploadWhileARunIsGoing_data()
{
    QTest::addColumn<QString>("run");
    QTest::newRow("upload-all") << "upload-all";
    QTest::newRow("module-upload") << "module-upload";
}

void TestMainWindow::rowsOfferNoUploadWhileARunIsGoing()
{
    QFETCH(QString, run);
    openTwoBuses();
    const QList<QPair<QModelIndex, AvailableFWEditor *>> editors = firmwareEditors();
    QCOMPARE(editors.size(), 6);
    QVERIFY(applicationEditorOf(kBus).second && applicationEditorOf(kLab).second);

    QSignalSpy lines(upload, &UploadHandler::sigStatusMessage);
    auto summaryWritten = [&lines]() {
        for (const QList<QVariant> &line : lines) {
            const QString text = line.at(0).toString();
            if (text.startsWith(QStringLiteral("Successfully uploaded"))
                || text.startsWith(QStringLiteral("Failed to upload")))
                return true;
        }
        return false;
    };
    int pressableDuringRun = 0;
    int menuActionsDuringRun = 0;
    bool transferEnded = false;
    bool queuedSent = false;
    // The gap after a transfer, while the run goes on and no transfer runs
    // (before the next module's, or while the module just written
    // restarts): from the transfer's end report on, at the first event at
    // which it holds. On a busy machine the module may still be in its
    // transfer mode when the end report is handled.
    const auto pressIfInTheGap = [&]() {
        if (queuedSent || !transferEnded || !upload->isBusy() || handler->isAnyUploadActive())
            return;
        queuedSent = true;
        // A press that was already on its way: the Lab module's application
        // cell writes its upload request.
        const QModelIndex cell = applicationEditorOf(kLab).first;
        const tFirmwareDetails app = upload->availableFWDetails(kAvrType, 1).first();
        QVERIFY(const_cast<QAbstractItemModel *>(cell.model())
                    ->setData(cell, QVariant::fromValue(app), Qt::UserRole + 3));
        // The module actions of every row: none while the run goes on.
        for (const QString &name : {kBus, kLab}) {
            for (DeviceData *row :
                 window->getDeviceHandler()->deviceHandlerData()->getDeviceDataList(name)) {
                QMenu menu;
                row->itemContextMenu(tChains(0), row, window, DeviceData::ColModeIcon, &menu);
                menuActionsDuringRun += menu.actions().size();
            }
        }
    };
    QObject watch;
    afterEachRunEvent(&watch, [&]() {
        if (upload->isBusy())
            pressableDuringRun = std::max(pressableDuringRun, pressableUploadButtons());
        pressIfInTheGap();
    });
    connect(handler, &KSHandler::sigDeviceUploadEnded, &watch, [&]() {
        transferEnded = true;
        pressIfInTheGap();
    });
    if (run == "upload-all")
        window->getUploadAllButton()->click();
    else
        applicationEditorOf(kBus).second->getUploadButton()->click();
    QTRY_VERIFY_WITH_TIMEOUT(summaryWritten(), kUploadWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(!upload->isBusy(), kUploadWaitMs);

    QVERIFY(queuedSent);
    QCOMPARE(pressableDuringRun, 0);
    QCOMPARE(menuActionsDuringRun, 0);
    const QString refused = UploadHandler::moduleTypeText(kAvrType)
                            + QStringLiteral(" at addr 2 on port Lab - Upload request refused: "
                                             "an upgrade is already running");
    QTRY_VERIFY_WITH_TIMEOUT(logHolds(refused), kReadyWaitMs);
    // Each module chosen was written once, the others never.
    const bool all = run == "upload-all";
    QCOMPARE(serverOf(kBus)->bus()->completedTransfers(2), 1);
    QCOMPARE(serverOf(kBus)->bus()->completedTransfers(3), all ? 1 : 0);
    QCOMPARE(serverOf(kLab)->bus()->completedTransfers(2), all ? 1 : 0);
    QVERIFY(lines.last().at(0).toString()
            == (all ? QStringLiteral("Successfully uploaded firmware to 3 modules.")
                    : QStringLiteral("Successfully uploaded firmware to 1 module.")));

    // Over: every row offers its upload again.
    QTRY_COMPARE_WITH_TIMEOUT(pressableUploadButtons(), 3, kReadyWaitMs);
    QMenu menu;
    DeviceData *row = window->getDeviceHandler()->deviceHandlerData()->getDeviceDataList(kLab).first();
    row->itemContextMenu(tChains(0), row, window, DeviceData::ColModeIcon, &menu);
    QCOMPARE(menu.actions().size(), 1);
}

// The power-cycle box's Ok shuts every port down: it waits until no run and
// no transfer goes on anywhere, also when a failure is reported early, and
// comes once.
void TestMainWindow::powerCycleBoxWaitsUntilNothingRuns()
{
    openTwoBuses();
    SimServer *bench = serverOf(kBus);
    SimServer *lab = serverOf(kLab);
    // The Lab module's transfer fails after its first record, while the
    // Bench modules still have theirs ahead.
    tSimFault fail;
    fail.kind = SimFaultFailFirstTime;
    fail.count = 1;
    lab->bus()->addFault(2, fail);

    // The Lab failure is also reported at once, as a failure found in the
    // middle of a run would be.
    connect(handler, &KSHandler::sigDeviceUploadEnded, this,
            [this](QString pipename) {
                if (pipename == kLab)
                    emit upload->sigPowercyclingNeeded();
            });
    QSignalSpy closing(handler, &KSHandler::sigControllerClosing);
    QStringList boxes;
    bool shownWhileRunning = false;
    bool portsClosingBeforeBox = false;
    // The state of the moment each box is shown.
    const BoxAnswerer answerer([&](QMessageBox *box) {
        boxes << box->windowTitle();
        if (upload->isBusy() || handler->isAnyUploadActive()
            || !window->getUploadsInProgress().isEmpty())
            shownWhileRunning = true;
        if (!closing.isEmpty())
            portsClosingBeforeBox = true;
    });
    window->getUploadAllButton()->click();
    QTRY_VERIFY_WITH_TIMEOUT(!boxes.isEmpty(), kUploadWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(!handler->isAnyControllerOpen(), kReadyWaitMs);
    // A second box would come at one of the next rechecks.
    QTest::qWait(3 * MainWindow::kPowercycleRecheckMs);

    QCOMPARE(boxes, QStringList{QStringLiteral("** Uploading error **")});
    QVERIFY(!shownWhileRunning);
    QVERIFY(!portsClosingBeforeBox);
    // The Bench modules were written to the end.
    QCOMPARE(bench->bus()->completedTransfers(2), 1);
    QCOMPARE(bench->bus()->completedTransfers(3), 1);
    QCOMPARE(lab->bus()->completedTransfers(2), 0);
}

// However the reports of a failure come, one power-cycle box at a time.
void TestMainWindow::powerCycleReportsBringOneBoxAtATime_data()
{
    QTest::addColumn<QString>("order");
    // The first report waits for a run; the next comes once it is over,
    // before the wait's recheck.
    QTest::newRow("waiting-then-free") << "waiting-then-free";
    // A second report while the box is shown.
    QTest::newRow("again-while-shown") << "again-while-shown";
}

void TestMainWindow::powerCycleReportsBringOneBoxAtATime()
{
    QFETCH(QString, order);
    buildWindow();
    QStringList boxes;
    bool reportAgain = order == "again-while-shown";
    const BoxAnswerer answerer([&](QMessageBox *box) {
        boxes << box->windowTitle();
        if (reportAgain) {
            reportAgain = false;
            window->slotShowPowercycleNeeded();
        }
    });
    if (order == "waiting-then-free") {
        {
            const UploadHandler::RunHold hold(upload);
            window->slotShowPowercycleNeeded();
            QCoreApplication::processEvents();
            QVERIFY(boxes.isEmpty());
        }
        window->slotShowPowercycleNeeded();
    } else {
        window->slotShowPowercycleNeeded();
    }
    QCOMPARE(boxes, QStringList{QStringLiteral("** Uploading error **")});
    // A second box would come at one of the next rechecks.
    QTest::qWait(3 * MainWindow::kPowercycleRecheckMs);
    QCOMPARE(boxes, QStringList{QStringLiteral("** Uploading error **")});
}

// A transfer that leaves without its end (the module disabled in the middle
// of it) is never reported ended: its record must not hold the window once
// the transfer no longer runs. The failed run's power-cycle box comes, its
// Ok shuts the ports down, and the window is free again.
void TestMainWindow::transferLeftWithoutItsEndHoldsNothing()
{
    loadPackage(dir, "upgrade.pkg", upgradePackage());
    QVERIFY(addBus(kBus, false, {olderModule(2)}));
    buildWindow();
    openFromMenu(kBus);
    QTRY_VERIFY_WITH_TIMEOUT(modulesReady(1), kReadyWaitMs);

    QSignalSpy ended(handler, &KSHandler::sigDeviceUploadEnded);
    // The module is disabled in the middle of its transfer, as its first
    // record is taken: in its port's thread, so that the transfer cannot
    // run to its end before the disabling comes (a few records go quickly,
    // and a loaded machine can hold this thread up for longer).
    KSDevice *module = device(kBus, 2);
    QVERIFY(module);
    QObject scope;
    connect(module, &KSDevice::sigDeviceUploadProgress, &scope,
            [module]() { module->deviceSetEnabled(false); }, Qt::DirectConnection);
    QStringList boxes;
    bool recordedWhenShown = false;
    const BoxAnswerer answerer([&](QMessageBox *box) {
        boxes << box->windowTitle();
        recordedWhenShown = !window->getUploadsInProgress().isEmpty();
    });
    window->getUploadAllButton()->click();

    QTRY_COMPARE_WITH_TIMEOUT(boxes, QStringList{QStringLiteral("** Uploading error **")},
                              kUploadWaitMs);
    QVERIFY(ended.isEmpty());
    QVERIFY(!recordedWhenShown);
    QTRY_VERIFY_WITH_TIMEOUT(!handler->isAnyControllerOpen(), kReadyWaitMs);
    QTRY_VERIFY(states().menuBar && states().exit && states().quickConnect);
    window->close();
    QVERIFY(!window->isVisible());
}

void TestMainWindow::automaticRunOutcomes_data()
{
    QTest::addColumn<bool>("automatic");
    QTest::addColumn<bool>("failMidway");
    QTest::addColumn<int>("result");
    QTest::addColumn<bool>("countDown");
    QTest::addColumn<bool>("remembered");
    // Cancelling the count-down keeps the window and re-selects the firmware.
    QTest::newRow("upgrade-then-cancel") << true << false << 0 << true << false;
    // A transfer that fails asks for a power cycle and offers no count-down.
    QTest::newRow("failed-upgrade") << true << true << 200 << false << false;
    // A plain start recovers failed modules only and opens nothing.
    QTest::newRow("plain-start") << false << false << 256 << false << false;
    // The module remembered as failed is recovered first (its port opened
    // and every port closed again), then the run opens the port for its
    // upgrade, which stays open: the module is current now.
    QTest::newRow("recovered-then-skipped") << true << false << 1 << true << true;
}

void TestMainWindow::automaticRunOutcomes()
{
    QFETCH(bool, automatic);
    QFETCH(bool, failMidway);
    QFETCH(int, result);
    QFETCH(bool, countDown);
    QFETCH(bool, remembered);

    const QString path = dir.write(QStringLiteral("auto.pkg"), package(upgradePackage()));
    SimServer *server = addBus(kBus, false, {olderModule(2)});
    QVERIFY(server);
    if (remembered)
        upload->addFailedDevice(kBus, 2, kAvrType, kAppNew, false);
    if (failMidway) {
        tSimFault fault;
        fault.kind = SimFaultSilentMidTransfer;
        fault.value = 3; // records accepted before the module falls silent
        server->bus()->addFault(2, fault);
    }
    QStringList args{QStringLiteral("Flashwright"), QStringLiteral("-f"), path};
    if (automatic)
        args << QStringLiteral("-a") << QStringLiteral("-p") << kBus;
    QStringList messages;
    int syntax = 0;
    QCOMPARE(parser->parse(args, &messages, &syntax), 0);
    buildWindow();

    // The controls stay disabled for the whole run; the dialogs that come
    // are answered.
    bool enabledDuringRun = false;
    bool countDownShown = false;
    bool powerCycleShown = false;
    bool powerCycleWhileRunning = false;
    bool running = true;
    QSignalSpy refreshed(upload, &UploadHandler::sigAvailableFWDetailsChanged);
    const WhenShown dialogs([&](QWidget *shown) {
        if (auto *dialog = qobject_cast<AutoShutdownDialog *>(shown)) {
            countDownShown = true;
            running = false;
            refreshed.clear();
            answerCancel(dialog);
            return;
        }
        auto *box = qobject_cast<QMessageBox *>(shown);
        if (!box || !box->button(QMessageBox::Ok))
            return;
        powerCycleShown = box->windowTitle() == QStringLiteral("** Uploading error **");
        // Its Ok shuts the ports down: it comes once the run is over.
        if (upload->isBusy() || handler->isAnyUploadActive())
            powerCycleWhileRunning = true;
        answerOk(box);
    });
    // Neither the window's controls nor a module row's upload button, after
    // any event of the run.
    QObject watch;
    auto checkControls = [&]() {
        if (running && (states().any() || pressableUploadButtons() > 0))
            enabledDuringRun = true;
    };
    afterEachRunEvent(&watch, checkControls);
    connect(cliHandler, &CommandLineHandler::sigStatusMessage, &watch, checkControls);
    window->slotStartGUI();
    running = false;
    if (failMidway)
        QTRY_VERIFY_WITH_TIMEOUT(powerCycleShown, kDialogWaitMs);
    QVERIFY(!powerCycleWhileRunning);

    QCOMPARE(window->getLastRunResult(), result);
    QCOMPARE(countDownShown, countDown);
    QCOMPARE(powerCycleShown, failMidway);
    QVERIFY(window->isVisible());
    if (automatic)
        QVERIFY(!enabledDuringRun);
    else
        QVERIFY(handler->controllerGetAll(false).isEmpty());
    if (countDown) {
        QVERIFY(refreshed.size() > 0);
        QCOMPARE(server->bus()->completedTransfers(2), 1);
        const tControlStates after = states();
        QVERIFY(after.menuBar && after.quickConnect && after.uploadAll);
    }
    if (remembered) {
        // The recovery wrote the module; the run's own upgrade found it current.
        QVERIFY(logHolds(UploadHandler::moduleTypeText(kAvrType)
                         + QStringLiteral(" at addr 2 on port Bench - Recovering started")));
        QVERIFY(handler->controllerGet(kBus));
    }
}

FLASH_TEST_GUI_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
