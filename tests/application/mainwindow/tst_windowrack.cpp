// ctest-label: bus
// A full rack and a slow line in the main window (in process, offscreen):
// Connect opens a bus of four PIC modules and two AVR modules at 100 ms and
// a bus with a PIC module behind two AVR modules at 250 ms, and Upload All
// is pressed the moment the scans have completed, while the tree still
// shows the modules in "Analyze". PIC modules answer the registers they
// lack with silence, so their discovery outlasts the start wait of each
// upgrade, and is read again after every transfer on its bus: every module
// is upgraded all the same, each record written once, none reported as
// failed or put on the failed-device list, and no power-cycle box shown.

#include "flashtest.h"

#include "buildinfo.h"
#include "builtinfirmware.h"
#include "builtinrecords.h"
#include "kscontroller.h"
#include "ksdevice.h"
#include "kshandler.h"
#include "mainwindow.h"
#include "oldermodules.h"
#include "quickconnectbutton.h"
#include "simbus.h"
#include "simbusfixture.h"
#include "simserver.h"
#include "uploadhandler.h"
#include "whenshown.h"
#include "windowfixture.h"

#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>

using namespace bustest;

using flashtest::kAvrType;
using flashtest::kPicType;
using flashtest::kSpeedCapableType;
using flashtest::olderModule;
using windowtest::WhenShown;

namespace {

constexpr quint8 kScanFirst = 1;
constexpr quint8 kScanLast = 6;
const QString kRack = QStringLiteral("Rack");
const QString kSlow = QStringLiteral("Slow");
// The longest reply time-out a port allows, as the discovery dialog
// proposes for a network system.
constexpr int kSlowReplyTimeoutMs = 250;
constexpr int kScanWaitMs = 30000;

struct tRackModule
{
    QString port;
    quint8 address;
    quint16 type;
};

const QList<tRackModule> kModules{
    {kRack, 1, kPicType}, {kRack, 2, kPicType}, {kRack, 3, kAvrType},
    {kRack, 4, kPicType}, {kRack, 5, kPicType}, {kRack, 6, kAvrType},
    {kSlow, 2, kAvrType}, {kSlow, 4, kSpeedCapableType}, {kSlow, 5, kPicType},
};

} // namespace

class TestWindowRack : public QObject, public windowtest::WindowFixture
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        BuildInfo::applyToApplication();
        initBuiltinFirmware();
    }

    void init() { setUpWindowBus(kScanFirst, kScanLast); }

    void cleanup() { tearDownWindowBus(); }

    void uploadAllWhileTheModulesAreStillReadUpgradesThemAll()
    {
        for (const QString &port : {kRack, kSlow}) {
            QList<tSimModuleConfig> modules;
            for (const tRackModule &module : kModules) {
                if (module.port == port)
                    modules << olderModule(module.address, module.type);
            }
            QVERIFY(addBus(port, false, modules, nullptr,
                           port == kSlow ? kSlowReplyTimeoutMs : kReplyTimeoutMs));
        }

        // A plain window start: the built-in package.
        QStringList messages;
        int syntax = 0;
        QCOMPARE(parser->parse({QStringLiteral("Flashwright")}, &messages, &syntax), 0);
        window = new MainWindow(handler, upload, parser, cliHandler);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));

        QStringList boxes;
        const WhenShown answer([&boxes](QWidget *shown) {
            auto *box = qobject_cast<QMessageBox *>(shown);
            if (!box || !box->button(QMessageBox::Ok))
                return;
            boxes << box->text();
            QMetaObject::invokeMethod(box->button(QMessageBox::Ok), &QAbstractButton::click,
                                      Qt::QueuedConnection);
        });
        QSignalSpy statusLines(upload, &UploadHandler::sigStatusMessage);
        QSignalSpy powercycling(upload, &UploadHandler::sigPowercyclingNeeded);

        QSignalSpy completed(handler, &KSHandler::sigBusScanningCompleted);
        window->getQuickConnectButton()->click();
        QTRY_VERIFY_WITH_TIMEOUT(completed.size() >= 1, kScanWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(window->getUploadAllButton()->isEnabled(), kScanWaitMs);

        // At once: the modules are still being read.
        int analyzing = 0;
        for (const tRackModule &module : kModules) {
            KSDevice *found = device(module.port, module.address);
            QVERIFY2(found, qPrintable(module.port + QString::number(module.address)));
            const DevModes mode = found->getDeviceMode();
            if (mode == DevModeAnalyzeType || mode == DevModeAnalyze)
                ++analyzing;
        }
        QVERIFY(analyzing > 0);
        window->getUploadAllButton()->click(); // returns when the run is over

        QStringList lines;
        for (const QList<QVariant> &signal : qAsConst(statusLines))
            lines << signal.at(0).toString();
        const QString log = lines.join(QLatin1Char('\n'));
        QVERIFY2(log.contains(QStringLiteral("Successfully uploaded firmware to %1 modules.")
                                  .arg(kModules.size())),
                 qPrintable(log));
        QVERIFY2(!log.contains(QStringLiteral("Failed")), qPrintable(log));
        QCOMPARE(powercycling.size(), 0);
        QVERIFY2(boxes.isEmpty(), qPrintable(boxes.join(QLatin1Char('\n'))));
        QSettings settings = programSettings();
        settings.beginGroup(QStringLiteral("UploadHandler/FailedDevices"));
        QVERIFY2(settings.childGroups().isEmpty(),
                 qPrintable(settings.childGroups().join(QLatin1Char(' '))));

        for (const tRackModule &module : kModules) {
            SimBus *bus = serverOf(module.port)->bus();
            const QString where = module.port + QStringLiteral(", address ")
                                  + QString::number(module.address) + QLatin1Char('\n') + log;
            const QStringList records = flashtest::builtinApplicationRecords(
                    module.type, flashtest::packageApplicationVersion(module.type));
            QVERIFY2(!records.isEmpty(), qPrintable(where));
            QVERIFY2(bus->completedTransfers(module.address) == 1, qPrintable(where));
            QVERIFY2(bus->recordLines(module.address) == records, qPrintable(where));
            QVERIFY2(bus->recordWrites(module.address) == records.size(), qPrintable(where));
        }
    }
};

FLASH_TEST_GUI_MAIN(TestWindowRack)
#include "tst_windowrack.moc"
