// ctest-label: bus
// The context menu of a module row and its log files: the actions offered
// per column id and log presence, their texts while requests are pending,
// nothing offered while a module of the port uploads, the proposed file
// name (fixed date and time, kind and extension per log, a module identity
// that cannot steer the path), the folder setting, the dialog and folder
// question, the follow-up of a pending collect or save on each status
// report, and a log collected from the simulator and saved through the
// action, byte for byte the bus library's export.
#include "applog.h"
#include "devicedata.h"
#include "devicehandlerdata.h"
#include "firmwarefixtures.h"
#include "firmwarehandler.h"
#include "flashtest.h"
#include "kscontroller.h"
#include "ksdevice.h"
#include "ksdevicelogger.h"
#include "kshandler.h"
#include "ksloghandler.h"
#include "logdatabasefixture.h"
#include "simbus.h"
#include "simbusfixture.h"
#include "simserver.h"
#include "uploadhandler.h"

#include <QAbstractButton>
#include <QAction>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTextDocument>
#include <QTimer>

#include <functional>

using namespace bustest;
using namespace fwtest;

namespace {

constexpr int kFetchWaitMs = 20000;  // status reports about 2000 ms apart, and the records
constexpr int kUploadWaitMs = 20000; // one transfer and the module's rediscovery
constexpr int kModalPollMs = 20;     // how often the modal driver looks for a dialog
constexpr quint8 kLogAddress = 7;
constexpr quint16 kLogModuleType = 0x31;
constexpr quint16 kAvrType = 0x0041;
const QString kPort = QStringLiteral("LogBus");
const QString kLogModuleId = QStringLiteral("T0031M47110000P00000000C00000000");

// A module with a fast log of 50 records keeping 10..21, and a slow log.
tSimModuleConfig logModule()
{
    tSimModuleConfig m;
    m.address = kLogAddress;
    m.moduleType = kLogModuleType;
    m.moduleSerial = QStringLiteral("4711");
    m.primaryLog.recordCount = 50;
    m.primaryLog.tail = 10;
    m.primaryLog.head = 22;
    m.secondaryLog.recordCount = 20;
    return m;
}

QStringList actionTexts(const QMenu &menu)
{
    QStringList texts;
    for (QAction *action : menu.actions())
        texts << action->text();
    return texts;
}

QImage iconImage(const QIcon &icon)
{
    return icon.pixmap(16, 16).toImage().convertToFormat(QImage::Format_ARGB32);
}

QImage resourceImage(const QString &path)
{
    return QIcon(path).pixmap(16, 16).toImage().convertToFormat(QImage::Format_ARGB32);
}

// Answers the modal dialogs that open while it lives, one step per dialog,
// in order.
class ModalDriver : public QObject
{
public:
    using Step = std::function<void(QWidget *)>;

    explicit ModalDriver(QList<Step> steps)
        : steps(std::move(steps))
    {
        connect(&timer, &QTimer::timeout, this, [this]() {
            QWidget *modal = QApplication::activeModalWidget();
            if (!modal || modal == lastHandled || this->steps.isEmpty())
                return;
            lastHandled = modal;
            this->steps.takeFirst()(modal);
        });
        timer.start(kModalPollMs);
    }
    int pending() const { return steps.size(); }

private:
    QList<Step> steps;
    QPointer<QWidget> lastHandled;
    QTimer timer;
};

ModalDriver::Step chooseFile(const QString &path, QString *directoryShown = nullptr)
{
    return [path, directoryShown](QWidget *w) {
        auto *dialog = qobject_cast<QFileDialog *>(w);
        QVERIFY(dialog);
        if (directoryShown)
            *directoryShown = dialog->directory().absolutePath();
        // selectFile ignores a file in a folder that does not exist: type
        // the path into the name field as a user would.
        auto *nameEdit = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        QVERIFY(nameEdit);
        nameEdit->setText(path);
        // QFileDialog::accept is protected; the slot of QDialog reaches it.
        QMetaObject::invokeMethod(dialog, "accept", Qt::DirectConnection);
    };
}

ModalDriver::Step cancelFileDialog()
{
    return [](QWidget *w) {
        auto *dialog = qobject_cast<QFileDialog *>(w);
        QVERIFY(dialog);
        dialog->reject();
    };
}

ModalDriver::Step answerQuestion(QMessageBox::StandardButton button, QString *text = nullptr)
{
    return [button, text](QWidget *w) {
        auto *box = qobject_cast<QMessageBox *>(w);
        QVERIFY(box);
        if (text)
            *text = box->text();
        box->button(button)->click();
    };
}

} // namespace

class TestDeviceDataLogs : public QObject, private SimBusFixture
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    // ---- File names and the folder setting -----------------------------------
    void proposedNameFromFixedDateAndTime_data();
    void proposedNameFromFixedDateAndTime();
    void folderSettingDefaultsToTheDesktop();

    // ---- Menus without a bus ----------------------------------------------------
    void menuContentsPerColumnId_data();
    void menuContentsPerColumnId();
    void actionTextsFollowPendingRequests();
    void extensionLogActionsClearTheLines();
    void actionsOfARowWithoutModuleDoNothing();

    // ---- Over a simulated bus ---------------------------------------------------
    void toggleShowsAndChangesTheEnabledState();
    void followUpDrivesTheOptimizedDownload();
    void cancelledDialogOrFolderQuestionMakesNoRequest();
    void rowGoneWhileItsSaveDialogIsShown_data();
    void rowGoneWhileItsSaveDialogIsShown();
    void nothingOfferedWhileThePortUploads();
    void collectedLogSavedThroughTheActionMatchesTheExport();

private:
    // Opens the port with a scan, in live mode unless told otherwise, and
    // waits until every module is in mode 3.
    void openLiveBus(const QList<tSimModuleConfig> &modules, bool live = true);
    // The log module on a live bus and its row, whose fast-log actions have
    // been prepared by a context menu on parent (null when it has no module).
    DeviceData *logRowWithFastLogActions(QWidget *parent);

    DeviceHandlerData *tree = nullptr;
    QTemporaryDir tmp;
    QString databasePath;
};

void TestDeviceDataLogs::initTestCase()
{
    QCoreApplication::setOrganizationName(QStringLiteral("Veltrano"));
    QCoreApplication::setApplicationName(QStringLiteral("Flashwright"));
    KSHandler::registerMetaTypes();
    KSDevice::registerMetaTypes();
    KSDeviceLogger::registerMetaTypes();
    DHDataItem::registerMetaTypes();
    DHExtension::registerMetaTypes();
    DeviceHandlerData::registerMetaTypes();
    DeviceData::registerMetaTypes();
    registerFirmwareMetaTypes();
    QVERIFY(tmp.isValid());
}

void TestDeviceDataLogs::init()
{
    programSettings().remove(QStringLiteral("Application/LogFilePath"));
    // Every test gets an empty log database: the loggers of the ports and
    // the export of the bus manager share it.
    static int databaseCount = 0;
    databasePath = tmp.filePath(QStringLiteral("devicelog-%1.sqlite").arg(++databaseCount));
    QVERIFY(flashtest::createLogDatabase(databasePath));
    KSDeviceLogger::setTestDatabasePath(databasePath);
    QSqlDatabase::addDatabase("QSQLITE", KSLogHandler::kConnectionName)
        .setDatabaseName(databasePath);
    setUpBus(1, kLogAddress);
    tree = new DeviceHandlerData(nullptr, handler, nullptr, upload);
}

void TestDeviceDataLogs::cleanup()
{
    delete tree;
    tree = nullptr;
    tearDownBus(); // the bus manager's export removes the "Kesta" connection
    if (QSqlDatabase::contains(KSLogHandler::kConnectionName))
        QSqlDatabase::removeDatabase(KSLogHandler::kConnectionName);
    KSDeviceLogger::setTestDatabasePath(QString());
}

void TestDeviceDataLogs::openLiveBus(const QList<tSimModuleConfig> &modules, bool live)
{
    int portResult = -1;
    QVERIFY(addBus(kPort, false, modules, &portResult));
    QCOMPARE(portResult, 0);
    QSignalSpy completed(handler, &KSHandler::sigBusScanningCompleted);
    // Live mode: the modules are polled and their log status reported.
    handler->ControllerOpenAll({kPort}, true, live);
    QTRY_COMPARE_WITH_TIMEOUT(completed.size(), 1, kReadyWaitMs);
    for (const tSimModuleConfig &config : modules) {
        auto ready = [&]() {
            KSDevice *module = device(kPort, config.address);
            return module && module->getDeviceMode() == DevModeNormal;
        };
        QTRY_VERIFY_WITH_TIMEOUT(ready(), kReadyWaitMs);
    }
}

DeviceData *TestDeviceDataLogs::logRowWithFastLogActions(QWidget *parent)
{
    openLiveBus({logModule()});
    DeviceData *row = tree->addDeviceData(kPort, kLogAddress, kLogModuleType);
    if (!row || !row->getDevice())
        return nullptr;
    QMenu menu;
    row->itemContextMenu(ChainSelector, row, parent, 40, &menu);
    return row;
}

// ---- File names and the folder setting ------------------------------------------

void TestDeviceDataLogs::proposedNameFromFixedDateAndTime_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("uniqueId");
    QTest::addColumn<int>("logType");
    QTest::addColumn<QString>("expected");

    const QString id = QStringLiteral("T00A3M12345678P87654321C00000000");
    QTest::newRow("fast") << "/logs/" << id << int(FastLog)
                          << "/logs/A3M123456T00_fast_311224_1530.bin";
    QTest::newRow("slow") << "/logs/" << id << int(SlowLog)
                          << "/logs/A3M123456T00_slow_311224_1530.bin";
    QTest::newRow("mainboard") << "/logs/" << id << int(MainLog)
                               << "/logs/A3M123456T00_mainboard_311224_1530.bin";
    QTest::newRow("system-is-text") << "/logs/" << id << int(TextLog)
                                    << "/logs/A3M123456T00_system_311224_1530.txt";
    QTest::newRow("unknown-type") << "/logs/" << id << 9
                                  << "/logs/A3M123456T00_unknown_311224_1530.bin";
    QTest::newRow("folder-gets-slash") << "/logs" << id << int(FastLog)
                                       << "/logs/A3M123456T00_fast_311224_1530.bin";
    QTest::newRow("short-id") << "/logs/" << QStringLiteral("T0031") << int(FastLog)
                              << "/logs/31T00_fast_311224_1530.bin";
    // What a module reports cannot leave the folder or inject a pattern.
    QTest::newRow("path-in-serial")
        << "/logs/" << QStringLiteral("T00M../../etc/pP0C0") << int(FastLog)
        << "/logs/M______etT00_fast_311224_1530.bin";
    QTest::newRow("placeholders-and-shell-characters")
        << "/logs/" << QStringLiteral("%2\\%1:*?\"<>|\n") << int(FastLog)
        << "/logs/_1________2__fast_311224_1530.bin";
    QTest::newRow("non-ascii-letter")
        << "/logs/" << QStringLiteral("T00\u00e9ABC") << int(FastLog)
        << "/logs/_ABCT00_fast_311224_1530.bin";
    QTest::newRow("dash-and-underscore-stay")
        << "/logs/" << QStringLiteral("T-_Ab-9_z") << int(FastLog)
        << "/logs/Ab-9_zT-__fast_311224_1530.bin";
}

void TestDeviceDataLogs::proposedNameFromFixedDateAndTime()
{
    QFETCH(QString, folder);
    QFETCH(QString, uniqueId);
    QFETCH(int, logType);
    QFETCH(QString, expected);
    const QDateTime when(QDate(2024, 12, 31), QTime(15, 30, 42));
    QCOMPARE(DeviceData::proposedLogFileName(folder, uniqueId, logType, when), expected);
}

void TestDeviceDataLogs::folderSettingDefaultsToTheDesktop()
{
    QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    if (!desktop.endsWith('/'))
        desktop += '/';
    QCOMPARE(DeviceData::logFileFolder(), desktop);
    programSettings().setValue(QStringLiteral("Application/LogFilePath"), tmp.path());
    QCOMPARE(DeviceData::logFileFolder(), tmp.path() + '/');
}

// ---- Menus without a bus ------------------------------------------------------------

void TestDeviceDataLogs::menuContentsPerColumnId_data()
{
    QTest::addColumn<int>("columnId");
    QTest::addColumn<bool>("withLogs");
    QTest::addColumn<QStringList>("expected");

    const QStringList toggle{"Enable device"};
    QTest::newRow("mode-icon") << 10 << false << toggle;
    QTest::newRow("mode-icon-text") << 11 << false << toggle;
    QTest::newRow("enabled") << 12 << false << toggle;
    QTest::newRow("enabled-icon") << 13 << false << toggle;
    QTest::newRow("fast-without-log") << 40 << false << QStringList();
    QTest::newRow("fast") << 40 << true
                          << QStringList{"Collect Fast log", "Save Fast log", "Restart Fast log"};
    QTest::newRow("slow") << 41 << true
                          << QStringList{"Collect Slow log", "Save Slow log", "Restart Slow log"};
    QTest::newRow("main") << 42 << true
                          << QStringList{"Collect Mainboard log", "Save Mainboard log",
                                         "Restart Mainboard log"};
    QTest::newRow("text") << 43 << true
                          << QStringList{"Collect System log", "Save System log",
                                         "Restart System log"};
    QTest::newRow("text-without-log") << 43 << false << QStringList();
    QTest::newRow("mode-value") << 8 << true << QStringList();
    QTest::newRow("cloud-fast-log") << 44 << true << QStringList();
    QTest::newRow("log-download") << 49 << true << QStringList();
    QTest::newRow("extension-without-lines") << 58 << true << QStringList();
    QTest::newRow("secondary-without-lines") << 61 << true << QStringList();
    QTest::newRow("extension-column") << 104 << true << QStringList();
}

void TestDeviceDataLogs::menuContentsPerColumnId()
{
    QFETCH(int, columnId);
    QFETCH(bool, withLogs);
    QFETCH(QStringList, expected);
    DeviceData *row = tree->addDeviceData("NoSuchPort", 3, 0x41);
    QVERIFY(row);
    for (auto &log : row->logs)
        log.hasLog = withLogs;
    QWidget parent;
    QMenu menu;
    row->itemContextMenu(ChainSelector, row, &parent, columnId, &menu);
    QCOMPARE(actionTexts(menu), expected);
    QCOMPARE(row->menuWidget.data(), &parent);
}

void TestDeviceDataLogs::actionTextsFollowPendingRequests()
{
    DeviceData *row = tree->addDeviceData("NoSuchPort", 3, 0x41);
    QVERIFY(row);
    const QStringList names{"Fast", "Slow", "Mainboard", "System"};

    // The actions and their images, in creation order.
    QList<QAction *> actions = row->findChildren<QAction *>(QString(), Qt::FindDirectChildrenOnly);
    QCOMPARE(actions.size(), 4 * 4 + 3);
    const QImage save = resourceImage(":/DeviceHandlerData/Images/Save_16.png");
    const QImage collect = resourceImage(":/DeviceHandlerData/Images/LogDownload_16.png");
    const QImage restart = resourceImage(":/DeviceHandlerData/Images/LogRestart_16.png");
    QVERIFY(!save.isNull() && !collect.isNull() && !restart.isNull());
    for (int i = 0; i < 4; ++i) {
        QCOMPARE(actions.at(4 * i)->text(), QString("Save %1 log").arg(names[i]));
        QCOMPARE(actions.at(4 * i + 1)->text(), QString("Save (Service view) %1 log").arg(names[i]));
        QCOMPARE(actions.at(4 * i + 2)->text(), QString("Collect %1 log").arg(names[i]));
        QCOMPARE(actions.at(4 * i + 3)->text(), QString("Restart %1 log").arg(names[i]));
        QCOMPARE(iconImage(actions.at(4 * i)->icon()), save);
        QCOMPARE(iconImage(actions.at(4 * i + 1)->icon()), save);
        QCOMPARE(iconImage(actions.at(4 * i + 2)->icon()), collect);
        QCOMPARE(iconImage(actions.at(4 * i + 3)->icon()), restart);
    }
    QCOMPARE(actions.at(16), row->toggleAction);
    QCOMPARE(actions.at(17)->text(), QString("Clear primary extension log"));
    QCOMPARE(actions.at(18)->text(), QString("Clear secondary extensions log"));

    // Pending requests show the cancel texts; the restart text stays.
    for (int i = 0; i < 4; ++i) {
        row->logs[i].saveRequested = true;
        row->logs[i].saveViewRequested = true;
        row->logs[i].collectRequested = true;
    }
    QMenu menu;
    row->itemContextMenu(ChainSelector, row, nullptr, 13, &menu);
    for (int i = 0; i < 4; ++i) {
        QCOMPARE(row->logs[i].saveAction->text(), QString("Cancel saving %1 log").arg(names[i]));
        QCOMPARE(row->logs[i].saveViewAction->text(),
                 QString("Cancel saving (Service view) %1 log").arg(names[i]));
        QCOMPARE(row->logs[i].collectAction->text(),
                 QString("Cancel collect %1 log").arg(names[i]));
        QCOMPARE(row->logs[i].restartAction->text(), QString("Restart %1 log").arg(names[i]));
    }
    // A row without a module object counts as disabled.
    QCOMPARE(row->toggleAction->text(), QString("Enable device"));
    QCOMPARE(iconImage(row->toggleAction->icon()),
             resourceImage(":/DeviceHandlerData/Images/CheckBox1_16.png"));
}

void TestDeviceDataLogs::extensionLogActionsClearTheLines()
{
    DeviceData *row = tree->addDeviceData("NoSuchPort", 3, 0x41);
    QVERIFY(row);
    auto *primary = new DHExtension;
    row->setPriExtension(primary);
    auto *secondary = new DHExtension;
    QVERIFY(row->addSecExtension(secondary));

    primary->logLines = QStringList{"one", "two"};
    QMenu priMenu;
    row->itemContextMenu(ChainSelector, row, nullptr, 58, &priMenu);
    QCOMPARE(actionTexts(priMenu), QStringList{"Clear primary extension log"});
    QMenu noSecMenu;
    row->itemContextMenu(ChainSelector, row, nullptr, 61, &noSecMenu);
    QVERIFY(noSecMenu.isEmpty());
    priMenu.actions().first()->trigger();
    QVERIFY(primary->logLines.isEmpty());

    secondary->logLines = QStringList{"three"};
    QMenu secMenu;
    row->itemContextMenu(ChainSelector, row, nullptr, 61, &secMenu);
    QCOMPARE(actionTexts(secMenu), QStringList{"Clear secondary extensions log"});
    secMenu.actions().first()->trigger();
    QVERIFY(secondary->logLines.isEmpty());
}

void TestDeviceDataLogs::actionsOfARowWithoutModuleDoNothing()
{
    DeviceData *row = tree->addDeviceData("NoSuchPort", 3, 0x41);
    QVERIFY(row);
    QSignalSpy restart(row, &DeviceData::sigDeviceFastLogReStart);
    // No dialog may open: a save without a module object asks nothing.
    for (const auto &log : row->logs) {
        log.saveAction->trigger();
        log.saveViewAction->trigger();
        log.collectAction->trigger();
        log.restartAction->trigger();
    }
    row->toggleAction->trigger();
    QCOMPARE(restart.size(), 0);
    for (const auto &log : row->logs)
        QVERIFY(!log.saveRequested && !log.saveViewRequested && !log.collectRequested);
}

// ---- Over a simulated bus -------------------------------------------------------------

void TestDeviceDataLogs::toggleShowsAndChangesTheEnabledState()
{
    openLiveBus({logModule()});
    DeviceData *row = tree->addDeviceData(kPort, kLogAddress, kLogModuleType);
    KSDevice *module = row->getDevice();
    QVERIFY(module);
    QVERIFY(module->getDeviceEnabled());

    QMenu enabledMenu;
    row->itemContextMenu(ChainSelector, row, nullptr, 13, &enabledMenu);
    QCOMPARE(actionTexts(enabledMenu), QStringList{"Disable device"});
    QCOMPARE(iconImage(row->toggleAction->icon()),
             resourceImage(":/DeviceHandlerData/Images/CheckBox0_16.png"));
    enabledMenu.actions().first()->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(!module->getDeviceEnabled(), kReadyWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(row->mode, DevModeDisabled, kReadyWaitMs);

    QMenu disabledMenu;
    row->itemContextMenu(ChainSelector, row, nullptr, 10, &disabledMenu);
    QCOMPARE(actionTexts(disabledMenu), QStringList{"Enable device"});
    QCOMPARE(iconImage(row->toggleAction->icon()),
             resourceImage(":/DeviceHandlerData/Images/CheckBox1_16.png"));
    disabledMenu.actions().first()->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(module->getDeviceEnabled(), kReadyWaitMs);
}

void TestDeviceDataLogs::followUpDrivesTheOptimizedDownload()
{
    // Reports are fed to the row by hand (the port is not live, so the
    // module's own reports do not interfere): what counts is what the row
    // asks of the module.
    openLiveBus({logModule()}, false);
    DeviceData *row = tree->addDeviceData(kPort, kLogAddress, kLogModuleType);
    KSDevice *module = row->getDevice();
    QVERIFY(module);
    QVERIFY(module->hasSlowLog());
    QTRY_COMPARE_WITH_TIMEOUT(row->uniqueId, kLogModuleId, kReadyWaitMs);
    module->setDeviceOptimizedSlowLogDownload(false);

    // A collect: on while incomplete, off and cleared once complete.
    row->logs[SlowLog].collectAction->trigger();
    QVERIFY(row->logs[SlowLog].collectRequested);
    QVERIFY(!module->getSlowLogOptimized()); // not touched by the request itself
    row->onKSDeviceSlowLogStatusChanged(module, 50.0, 5, 10, true);
    QVERIFY(module->getSlowLogOptimized());
    row->onKSDeviceSlowLogStatusChanged(module, 100.0, 10, 10, false);
    QVERIFY(!module->getSlowLogOptimized());
    QVERIFY(!row->logs[SlowLog].collectRequested);

    // Cancelling a pending save switches the download off at once, even
    // while a collect of the same log is pending.
    row->logs[SlowLog].collectRequested = true;
    row->logs[SlowLog].saveRequested = true;
    row->logs[SlowLog].saveFileName = tmp.filePath("slow-cancelled.bin");
    row->onKSDeviceSlowLogStatusChanged(module, 50.0, 5, 10, true);
    QVERIFY(module->getSlowLogOptimized());
    row->logs[SlowLog].saveAction->trigger();
    QVERIFY(!row->logs[SlowLog].saveRequested);
    QVERIFY(row->logs[SlowLog].collectRequested);
    QVERIFY(!module->getSlowLogOptimized());
    // Cancelling the collect likewise.
    row->onKSDeviceSlowLogStatusChanged(module, 50.0, 5, 10, true);
    QVERIFY(module->getSlowLogOptimized());
    row->logs[SlowLog].collectAction->trigger();
    QVERIFY(!row->logs[SlowLog].collectRequested);
    QVERIFY(!module->getSlowLogOptimized());

    // A save and a collect of a complete log: the save is written, the
    // collect stays until the next report.
    row->logs[SlowLog].collectRequested = true;
    row->logs[SlowLog].saveRequested = true;
    const QString file = tmp.filePath("slow-complete.bin");
    row->logs[SlowLog].saveFileName = file;
    QSignalSpy announced(row, &DHDataItem::sigDataChanged);
    row->onKSDeviceSlowLogStatusChanged(module, 100.0, 10, 10, false);
    QVERIFY(!row->logs[SlowLog].saveRequested);
    QVERIFY(row->logs[SlowLog].collectRequested);
    QVERIFY(columnIds(announced).contains(DeviceData::ColSlowLog));
    QVERIFY(!module->getSlowLogOptimized());
    const QString expectedLine = handler->saveLog(kLogModuleId, tmp.filePath("slow-ref.bin"),
                                                  SlowLog);
    QVERIFY(!expectedLine.isEmpty());
    QTRY_VERIFY_WITH_TIMEOUT(
        _AppLog::instance()->document()->toPlainText().contains(
            expectedLine.left(expectedLine.indexOf(kLogModuleId) + kLogModuleId.size())),
        kReadyWaitMs);
    row->onKSDeviceSlowLogStatusChanged(module, 100.0, 10, 10, false);
    QVERIFY(!row->logs[SlowLog].collectRequested);

    // A pending service-view save is not acted on.
    row->logs[SlowLog].saveViewRequested = true;
    row->logs[SlowLog].saveViewFileName = tmp.filePath("slow-view.bin");
    row->onKSDeviceSlowLogStatusChanged(module, 50.0, 5, 10, true);
    QVERIFY(!module->getSlowLogOptimized());
    row->onKSDeviceSlowLogStatusChanged(module, 100.0, 10, 10, false);
    QVERIFY(row->logs[SlowLog].saveViewRequested);
    QVERIFY(!QFile::exists(tmp.filePath("slow-view.bin")));
}

void TestDeviceDataLogs::cancelledDialogOrFolderQuestionMakesNoRequest()
{
    QWidget parent;
    DeviceData *row = logRowWithFastLogActions(&parent);
    QVERIFY(row);

    {
        ModalDriver driver({cancelFileDialog()});
        row->logs[FastLog].saveAction->trigger();
        QCOMPARE(driver.pending(), 0);
    }
    QVERIFY(!row->logs[FastLog].saveRequested);

    const QString missing = tmp.filePath("missing/folder");
    QString question;
    {
        ModalDriver driver({chooseFile(missing + "/fast.bin"),
                            answerQuestion(QMessageBox::Cancel, &question)});
        row->logs[FastLog].saveAction->trigger();
        QCOMPARE(driver.pending(), 0);
    }
    QCOMPARE(question,
             QString("The directory \"%1\" does not exist.\nShould we create it?").arg(missing));
    QVERIFY(!row->logs[FastLog].saveRequested);
    QVERIFY(!QFileInfo::exists(missing));
    QVERIFY(!programSettings().contains(QStringLiteral("Application/LogFilePath")));
}

void TestDeviceDataLogs::rowGoneWhileItsSaveDialogIsShown_data()
{
    QTest::addColumn<bool>("chooseFile");
    QTest::newRow("file-chosen") << true;
    QTest::newRow("cancelled") << false;
}

// The port closes while the file dialog is shown: its rows go, and the
// deferred deletion runs in the dialog's own event loop, before the dialog
// returns. Whatever the answer, the row that is gone is not touched again.
void TestDeviceDataLogs::rowGoneWhileItsSaveDialogIsShown()
{
    QFETCH(bool, chooseFile);
    QWidget parent;
    DeviceData *row = logRowWithFastLogActions(&parent);
    QVERIFY(row);
    QPointer<DeviceData> guard(row);
    const QString path = tmp.filePath(QStringLiteral("gone.bin"));

    bool answered = false;
    ModalDriver driver({[&](QWidget *w) {
        auto *dialog = qobject_cast<QFileDialog *>(w);
        QVERIFY(dialog);
        // As the coordinator does when the port closes.
        handler->ControllerShutdownAll({kPort});
        tree->removeControllerData(kPort);
        // Answered once the dialog's loop has deleted the row.
        auto *later = new QTimer(dialog);
        connect(later, &QTimer::timeout, dialog, [&, dialog]() {
            if (guard || answered)
                return;
            answered = true;
            if (chooseFile) {
                dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"))->setText(path);
                QMetaObject::invokeMethod(dialog, "accept", Qt::DirectConnection);
            } else {
                dialog->reject();
            }
        });
        later->start(kModalPollMs);
    }});
    row->logs[FastLog].saveAction->trigger();
    QVERIFY(answered);
    QVERIFY(!guard);
    QVERIFY(!QFile::exists(path));
    // The folder chosen is remembered for the next save all the same.
    QCOMPARE(programSettings().contains(QStringLiteral("Application/LogFilePath")), chooseFile);
}

void TestDeviceDataLogs::nothingOfferedWhileThePortUploads()
{
    FixtureDir dir;
    loadPackage(dir, "logs.pkg",
                QStringList() + block(header("0x0041", "0", "0", "2.08", ""),
                                      transferImage(kAvrType, false)));
    const auto avr = [](quint8 address) {
        return simModule(address, kAvrType, "2.07", "1.05", "2.08", "1.05", 50);
    };
    openLiveBus({avr(1), avr(2)});
    DeviceData *uploading = tree->addDeviceData(kPort, 1, kAvrType);
    DeviceData *other = tree->addDeviceData(kPort, 2, kAvrType);
    KSDevice *module = uploading->getDevice();
    QVERIFY(module && other->getDevice());
    for (DeviceData *row : {uploading, other})
        row->logs[FastLog].hasLog = true;
    KSController *controller = handler->controllerGet(kPort);
    QVERIFY(controller);

    // Before the transfer both rows offer their actions.
    for (DeviceData *row : {uploading, other}) {
        QMenu menu;
        row->itemContextMenu(ChainSelector, row, nullptr, 13, &menu);
        QCOMPARE(menu.actions().size(), 1);
    }

    // At each progress report the rows are asked for menus; whenever the
    // port reports an active transfer before and after the request, no row
    // may offer anything.
    QObject scope;
    int checkedWhileActive = 0;
    QStringList offered;
    connect(module, &KSDevice::sigDeviceUploadProgress, &scope, [&](KSDevice *, int) {
        for (DeviceData *row : {uploading, other}) {
            for (int columnId : {10, 13, 40}) {
                const bool before = controller->isUploadActive();
                QMenu menu;
                row->itemContextMenu(ChainSelector, row, nullptr, columnId, &menu);
                if (before && controller->isUploadActive()) {
                    ++checkedWhileActive;
                    offered << actionTexts(menu);
                }
            }
        }
    });
    upload->slotUploadRequested(module, upload->availableFWDetails(kAvrType, true).first());
    QTRY_COMPARE_WITH_TIMEOUT(serverOf(kPort)->bus()->completedTransfers(1), 1, kUploadWaitMs);
    QVERIFY(checkedWhileActive > 0);
    QCOMPARE(offered, QStringList());
}

void TestDeviceDataLogs::collectedLogSavedThroughTheActionMatchesTheExport()
{
    openLiveBus({logModule()});
    DeviceData *row = tree->addDeviceData(kPort, kLogAddress, kLogModuleType);
    KSDevice *module = row->getDevice();
    QVERIFY(module);
    QTRY_COMPARE_WITH_TIMEOUT(row->uniqueId, kLogModuleId, kReadyWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(row->logs[FastLog].hasLog, kReadyWaitMs);

    programSettings().setValue(QStringLiteral("Application/LogFilePath"), tmp.path());
    QWidget parent;
    QMenu menu;
    row->itemContextMenu(ChainSelector, row, &parent, 40, &menu);
    QCOMPARE(actionTexts(menu),
             (QStringList{"Collect Fast log", "Save Fast log", "Restart Fast log"}));

    // The file goes into a folder that does not exist yet: the row asks
    // and creates it.
    const QString folder = tmp.filePath("saved/logs");
    const QString file = folder + "/fast.bin";
    QString shownDirectory;
    {
        ModalDriver driver({chooseFile(file, &shownDirectory), answerQuestion(QMessageBox::Ok)});
        menu.actions().at(1)->trigger();
        QCOMPARE(driver.pending(), 0);
    }
    QCOMPARE(shownDirectory, QFileInfo(tmp.path()).absoluteFilePath());
    QVERIFY(QFileInfo(folder).isDir());
    QCOMPARE(programSettings().value("Application/LogFilePath").toString(), folder);
    QVERIFY(row->logs[FastLog].saveRequested);
    QCOMPARE(row->logs[FastLog].saveFileName, file);
    QMenu pendingMenu;
    row->itemContextMenu(ChainSelector, row, &parent, 40, &pendingMenu);
    QCOMPARE(actionTexts(pendingMenu),
             (QStringList{"Collect Fast log", "Cancel saving Fast log", "Restart Fast log"}));

    // The module's status reports complete the download and the row writes
    // the file through the bus manager's export.
    QTRY_VERIFY_WITH_TIMEOUT(!row->logs[FastLog].saveRequested, kFetchWaitMs);
    QVERIFY(QFile::exists(file));
    const QString exported = tmp.filePath("exported-fast.bin");
    const QString line = handler->saveLog(kLogModuleId, exported, FastLog);
    QCOMPARE(line, QString("Saving Fast log %1 successfully saved!").arg(kLogModuleId));
    QFile saved(file);
    QFile reference(exported);
    QVERIFY(saved.open(QIODevice::ReadOnly) && reference.open(QIODevice::ReadOnly));
    const QByteArray bytes = saved.readAll();
    QCOMPARE(bytes, reference.readAll());
    QByteArray expected;
    for (quint32 i = 10; i <= 21; ++i)
        expected += SimModule::logRecord(i, 16);
    QCOMPARE(bytes, expected);
    QTRY_VERIFY_WITH_TIMEOUT(_AppLog::instance()->document()->toPlainText().contains(line),
                             kReadyWaitMs);
}

FLASH_TEST_GUI_MAIN(TestDeviceDataLogs)
#include "tst_devicedatalogs.moc"
