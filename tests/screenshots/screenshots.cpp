// The screenshot harness: builds the main window on a simulated bus with a
// few modules, walks through a connection, an upgrade and the dialogs, and
// saves a picture of the whole screen at each step into the folder named on
// its command line. It is not part of Flashwright; run it on a display of
// 1920x1040 (under Xvfb in CI):
//
//     xvfb-run -s "-screen 0 1920x1040x24" flash-screenshots build/screenshots
//
// Pictures: window-after-scan, connect-dialog-mid-scan, tree-during-upload,
// tree-during-recovery (the next Connect recovering a module remembered as
// failed), about-dialog, auto-shutdown-dialog. The program ends with 1 when
// a step does not happen in time or a picture cannot be saved.
//
// The test suite runs it twice: as it is, and with QT_FONT_DPI=144 (every
// font half as large again, as on a laptop at 150 % scaling) into a folder
// of its own, so that texts that outgrow their controls can be seen.

#include "aboutdialog.h"
#include "appresources.h"
#include "autoshutdowndialog.h"
#include "buildinfo.h"
#include "builtinfirmware.h"
#include "commandlinehandler.h"
#include "commandlineparser.h"
#include "corelibresources.h"
#include "ctrllibresources.h"
#include "devicehandler.h"
#include "dialogconnect.h"
#include "firmwarehandler.h"
#include "kestaresources.h"
#include "kscontroller.h"
#include "ksdevice.h"
#include "kshandler.h"
#include "mainwindow.h"
#include "quickconnectbutton.h"
#include "serialportenumerator.h"
#include "simbus.h"
#include "simserver.h"
#include "uploadhandler.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>

#include <cstdio>
#include <functional>

namespace {

// The simulated modules sit at these addresses; the scan covers 1 to 40 so
// that the connect dialog is seen mid-scan.
constexpr quint8 kScanFirst = 1;
constexpr quint8 kScanLast = 40;
constexpr int kReplyTimeoutMs = 40;
// Bounds of the steps.
constexpr int kScanWaitMs = 60000;
constexpr int kDialogWaitMs = 10000;
// Time for a shown window or dialog to be painted.
constexpr int kPaintSettleMs = 400;
const QSize kExpectedScreen(1920, 1040);
const QSize kExpectedWindow(1152, 624);

const QString kPortName = QStringLiteral("Bench-TCP");
// The PIC module whose recovery is shown.
constexpr quint8 kRecoveredAddress = 5;
constexpr quint16 kRecoveredType = 0x0021;

QTextStream &err()
{
    static QTextStream stream(stderr);
    return stream;
}

// Processes events until done() or the time is up.
bool waitFor(const std::function<bool()> &done, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

void settle()
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < kPaintSettleMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

bool saveScreen(const QString &folder, const QString &name)
{
    settle();
    QScreen *screen = QGuiApplication::primaryScreen();
    const QPixmap picture = screen->grabWindow(0);
    const QString path = QDir(folder).filePath(name + QStringLiteral(".png"));
    if (picture.isNull() || !picture.save(path)) {
        err() << "cannot save " << path << "\n";
        return false;
    }
    err() << "saved " << path << " (" << picture.width() << "x" << picture.height() << ")\n";
    err().flush();
    return true;
}

tSimModuleConfig module(quint8 address, quint16 type, const QString &app, const QString &boot)
{
    tSimModuleConfig config;
    config.address = address;
    config.moduleType = type;
    config.appVersion = app;
    config.bootVersion = boot;
    config.rebootDelayMs = 100;
    return config;
}

// Runs step inside the modal loop of the dialog that opens next, then
// closes that dialog with done(code).
void whenModal(const std::function<void(QDialog *)> &step)
{
    QTimer::singleShot(0, [step]() {
        QDialog *dialog = nullptr;
        if (!waitFor([&]() { return (dialog = qobject_cast<QDialog *>(
                                         QApplication::activeModalWidget())) != nullptr; },
                     kDialogWaitMs))
            return;
        step(dialog);
    });
}

} // namespace

int main(int argc, char *argv[])
{
    // Private settings, data, log and runtime folders for this run. Static,
    // made before anything logs: the application log writes its file into
    // the data folder at process exit, and statics go in reverse order, so
    // the folder is removed after that.
    static QTemporaryDir home(QDir::tempPath() + QStringLiteral("/flash-screenshots-XXXXXX"));
    qputenv("HOME", home.path().toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/config")).toLocal8Bit());
    qputenv("XDG_DATA_HOME", (home.path() + QStringLiteral("/data")).toLocal8Bit());
    qputenv("XDG_CACHE_HOME", (home.path() + QStringLiteral("/cache")).toLocal8Bit());
    // Owner-only, or Qt falls back to a folder of its own in the system's
    // temporary folder.
    const QString runtime = home.path() + QStringLiteral("/runtime");
    QDir().mkpath(runtime);
    QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", runtime.toLocal8Bit());
    // The bus locks too, not in the machine's lock folder.
    const QString locks = home.path() + QStringLiteral("/lock");
    QDir().mkpath(locks);
    qputenv("FLASHWRIGHT_LOCK_DIR", locks.toLocal8Bit());

    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    const QString folder = args.size() > 1 ? args.at(1) : QStringLiteral("screenshots");
    QDir().mkpath(folder);

    BuildInfo::applyToApplication();
    initApplicationResources();
    initBuiltinFirmware();
    initWindowImageResources();
    kestaInitResources();
    ctrlLibInitResources();
    coreLibInitResources();

    const QSize screenSize = QGuiApplication::primaryScreen()->availableGeometry().size();
    err() << "fonts at " << QGuiApplication::primaryScreen()->logicalDotsPerInch() << " dpi\n";
    if (screenSize != kExpectedScreen)
        err() << "note: the screen is " << screenSize.width() << "x" << screenSize.height()
              << ", not 1920x1040\n";

    // Four modules, three of them older than the built-in package.
    SimServer sim;
    sim.bus()->addModule(module(2, 0x0030, QStringLiteral("3.10-140"), QStringLiteral("1.05-12")));
    sim.bus()->addModule(module(4, 0x0034, QStringLiteral("4.01-1100"), QStringLiteral("2.00-5")));
    sim.bus()->addModule(module(5, 0x0021, QStringLiteral("2.00"), QStringLiteral("1.02")));
    sim.bus()->addModule(module(7, 0x0080, QStringLiteral("1.21-40"), QStringLiteral("1.04")));
    if (!sim.startTcp()) {
        err() << "simulator: " << sim.errorString() << "\n";
        return 1;
    }

    SerialPortEnumerator::setSuppliedPorts({});
    auto *handler = new KSHandler(&app);
    handler->speedChangeAllowed = false;
    handler->setAdvancedSettingsEnabled(true);
    handler->setSpecificScan(true);
    handler->setSpecificScanRange(kScanFirst, kScanLast);
    handler->portSetNetwork(kPortName, QStringLiteral("127.0.0.1"), 0, QStringLiteral("127.0.0.1"),
                            sim.tcpPort(), 0, kReplyTimeoutMs, false);
    auto *firmware = new FirmwareHandler(&app);
    auto *upload = new UploadHandler(handler, firmware, &app);
    auto *parser = new CommandLineParser(handler, upload, QStringLiteral(":/hex/CompleteHexFile"), &app);
    auto *cliHandler = new CommandLineHandler(handler, upload, parser, &app);
    QStringList messages;
    int syntax = 0;
    parser->parse({QStringLiteral("Flashwright")}, &messages, &syntax);

    int failures = 0;
    auto check = [&failures](bool ok, const char *what) {
        if (!ok) {
            err() << "step failed: " << what << "\n";
            ++failures;
        }
        return ok;
    };

    {
        MainWindow window(handler, upload, parser, cliHandler);
        window.show();
        settle();
        err() << "window " << window.width() << "x" << window.height() << "\n";
        // 60 % of the available 1920x1040.
        if (screenSize == kExpectedScreen)
            check(window.size() == kExpectedWindow, "the window opens at 1152x624");

        // Connect: the dialog shows one bar per port while it scans.
        QTimer::singleShot(0, window.getQuickConnectButton(), &QPushButton::click);
        auto scanAt = [&]() {
            KSController *controller = handler->controllerGet(kPortName);
            return controller && window.getConnectDialog()->isVisible()
                   && controller->deviceGetAllIds().size() >= 2;
        };
        if (check(waitFor(scanAt, kScanWaitMs), "the scan reaches the second module"))
            failures += saveScreen(folder, QStringLiteral("connect-dialog-mid-scan")) ? 0 : 1;

        auto scanned = [&]() {
            KSController *controller = handler->controllerGet(kPortName);
            if (!controller || window.getConnectDialog()->isVisible()
                || !window.getUploadAllButton()->isEnabled())
                return false;
            const QList<KSDevice *> modules = controller->deviceGetAll();
            if (modules.size() != 4)
                return false;
            for (KSDevice *device : modules) {
                if (device->getDeviceMode() != DevModeNormal || device->getFirmwareStr().isEmpty())
                    return false;
            }
            return true;
        };
        if (check(waitFor(scanned, kScanWaitMs), "the scan completes with four modules ready"))
            failures += saveScreen(folder, QStringLiteral("window-after-scan")) ? 0 : 1;

        // "Upload All" runs inside the click; the picture is taken when
        // module 4's transfer has started, once it writes records.
        bool uploadSeen = false;
        QObject scope;
        QObject::connect(handler, &KSHandler::sigDeviceUploadStarted, &scope,
                         [&](const QString &, uchar deviceId) {
            if (uploadSeen || deviceId != 4)
                return;
            KSController *controller = handler->controllerGet(kPortName);
            KSDevice *module = controller ? controller->deviceGet(4) : nullptr;
            auto writing = [&]() { return module && module->getDeviceMode() == DevModeUploading; };
            if (!waitFor(writing, kDialogWaitMs))
                return;
            uploadSeen = true;
            // Let the progress move on a little.
            QElapsedTimer wait;
            wait.start();
            while (wait.elapsed() < 600)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            failures += saveScreen(folder, QStringLiteral("tree-during-upload")) ? 0 : 1;
        });
        window.getUploadAllButton()->click();
        check(uploadSeen, "a module uploads");
        check(sim.bus()->completedTransfers(2) >= 1 && sim.bus()->completedTransfers(5) >= 1,
              "the older modules were upgraded");

        // The PIC module is remembered as failed: the next Connect recovers
        // it first, its row in the tree while nothing can be chosen. The
        // picture is taken when the recovery's scan reports the module.
        // Disconnected: the window's coordinator has closed the port fully.
        bool disconnected = false;
        QObject::connect(window.getDeviceHandler(), &DeviceHandler::sigConnectStateChanged, &scope,
                         [&](DeviceHandler::eConnectState state) {
                             disconnected = state == DeviceHandler::Disconnected;
                         });
        handler->ControllerShutdownAll();
        check(waitFor([&]() { return disconnected; }, kScanWaitMs), "the window disconnects");
        const tFirmwareDetails picApp = upload->availableFWDetails(kRecoveredType, 1).value(0);
        upload->addFailedDevice(kPortName, kRecoveredAddress, kRecoveredType,
                                picApp.versionBuildText(), false);
        bool recoverySeen = false;
        QObject::connect(handler, &KSHandler::sigControllerBusScanDeviceFound, &scope,
                         [&](const QString &, uchar deviceId) {
            if (recoverySeen || deviceId != kRecoveredAddress || !upload->isBusy())
                return;
            recoverySeen = true;
            failures += saveScreen(folder, QStringLiteral("tree-during-recovery")) ? 0 : 1;
        });
        const int transfersBefore = sim.bus()->completedTransfers(kRecoveredAddress);
        QTimer::singleShot(0, window.getQuickConnectButton(), &QPushButton::click);
        check(waitFor(scanned, kScanWaitMs), "the port opens again after the recovery");
        check(recoverySeen, "the recovery shows the module");
        check(sim.bus()->completedTransfers(kRecoveredAddress) == transfersBefore + 1,
              "the recovery wrote the module");

        // About, from the Help menu's slot.
        whenModal([&](QDialog *dialog) {
            failures += saveScreen(folder, QStringLiteral("about-dialog")) ? 0 : 1;
            dialog->done(QDialog::Rejected);
        });
        QMetaObject::invokeMethod(&window, "showAboutDialog");

        // The count-down after an automatic run.
        whenModal([&](QDialog *dialog) {
            QElapsedTimer wait;
            wait.start();
            while (wait.elapsed() < 1200)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            failures += saveScreen(folder, QStringLiteral("auto-shutdown-dialog")) ? 0 : 1;
            dialog->done(QDialog::Rejected);
        });
        AutoShutdownDialog countDown(MainWindow::kAutoShutdownSeconds, &window);
        check(countDown.exec() == QDialog::Rejected, "the count-down was cancelled");

        handler->ControllerCloseAll(QStringList());
    }
    // The users of the bus manager go before it.
    delete cliHandler;
    delete parser;
    delete upload;
    delete handler;
    delete firmware;
    SerialPortEnumerator::clearSuppliedPorts();
    sim.stop();
    err() << (failures ? "screenshots: failures\n" : "screenshots: done\n");
    return failures ? 1 : 0;
}
