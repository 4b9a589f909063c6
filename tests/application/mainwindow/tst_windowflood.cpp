// ctest-label: bus
// The main window in process (offscreen) while a peer floods its port with
// random bytes as fast as the line takes them: the automatic run ends as it
// ends in the console, with no module found (100, the count-down offered)
// or with a failed upgrade (200, the power-cycle box), the window answers
// its own events all the while, and the process's peak memory stays far
// below what a read of everything the peer sends would take.

#include "flashtest.h"

#include "autoshutdowndialog.h"
#include "buildinfo.h"
#include "builtinfirmware.h"
#include "commandlinehandler.h"
#include "commandlineparser.h"
#include "mainwindow.h"
#include "oldermodules.h"
#include "processmemory.h"
#include "simbus.h"
#include "simbusfixture.h"
#include "simserver.h"
#include "whenshown.h"
#include "windowfixture.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

using namespace bustest;

using windowtest::WhenShown;

namespace {

constexpr quint8 kScanFirst = 1;
constexpr quint8 kScanLast = 3;
constexpr quint8 kModuleAddress = 2;
const QString kBus = QStringLiteral("Bench");
constexpr int kDialogWaitMs = 60000;
// Records the module takes before the flood begins in a transfer.
constexpr int kRecordsBeforeFlood = 20;
// The flood reached the program: more than all replies of a run.
constexpr qint64 kFloodAtLeastBytes = 64 * 1024;
// The longest the window's thread may go without handling its events. It
// does no bus work, so this only allows for a loaded machine.
constexpr qint64 kLongestPauseMs = 1500;
constexpr int kTickMs = 10;
// Peak resident memory of this process (window, handlers, simulator): some
// 40 MB; a read of a whole flood took 0.4 to 2 GB before it failed.
constexpr long kPeakMemoryBoundKb = 200 * 1024;

} // namespace

class TestWindowFlood : public QObject, public windowtest::WindowFixture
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

    void automaticRunUnderAFloodEndsAsInTheConsole_data()
    {
        QTest::addColumn<bool>("midTransfer");
        QTest::addColumn<int>("result");
        // From the module's first telegram on: the scan finds nothing, and
        // the count-down is offered.
        QTest::newRow("scan") << false << 100;
        // After some records: the upgrade fails and asks for a power cycle.
        QTest::newRow("mid-transfer") << true << 200;
    }

    void automaticRunUnderAFloodEndsAsInTheConsole()
    {
        QFETCH(bool, midTransfer);
        QFETCH(int, result);

        const tSimModuleConfig module = flashtest::olderModule(kModuleAddress, flashtest::kAvrType);
        SimServer *server = addBus(kBus, false, {module});
        QVERIFY(server);
        tSimFault flood;
        flood.kind = SimFaultFlood;
        if (midTransfer) {
            flood.reg = SimWire::kRegUploadRecord;
            flood.skip = kRecordsBeforeFlood;
        }
        server->bus()->addFault(kModuleAddress, flood);

        QStringList messages;
        int syntax = 0;
        QCOMPARE(parser->parse({QStringLiteral("Flashwright"), QStringLiteral("-a"),
                                QStringLiteral("-p"), kBus},
                               &messages, &syntax),
                 0);
        window = new MainWindow(handler, upload, parser, cliHandler);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));

        bool countDownShown = false;
        QString boxTitle;
        const WhenShown dialogs([&](QWidget *shown) {
            if (auto *dialog = qobject_cast<AutoShutdownDialog *>(shown)) {
                countDownShown = true;
                QMetaObject::invokeMethod(dialog, &QDialog::reject, Qt::QueuedConnection);
                return;
            }
            auto *box = qobject_cast<QMessageBox *>(shown);
            if (!box || !box->button(QMessageBox::Ok))
                return;
            boxTitle = box->windowTitle();
            QMetaObject::invokeMethod(box->button(QMessageBox::Ok), &QAbstractButton::click,
                                      Qt::QueuedConnection);
        });

        // The window's own timer, measured while the flood runs.
        QElapsedTimer sinceTick;
        qint64 longestPauseMs = 0;
        QTimer ticker;
        connect(&ticker, &QTimer::timeout, &ticker, [&]() {
            if (server->bus()->floodBytes() > 0 && sinceTick.isValid())
                longestPauseMs = qMax(longestPauseMs, sinceTick.elapsed());
            sinceTick.start();
        });
        ticker.start(kTickMs);

        window->slotStartGUI();
        ticker.stop();
        if (midTransfer)
            QTRY_VERIFY_WITH_TIMEOUT(!boxTitle.isEmpty(), kDialogWaitMs);

        QCOMPARE(window->getLastRunResult(), result);
        QCOMPARE(countDownShown, !midTransfer);
        QCOMPARE(boxTitle, midTransfer ? QStringLiteral("** Uploading error **") : QString());
        QVERIFY(window->isVisible());
        QVERIFY2(server->bus()->floodBytes() >= kFloodAtLeastBytes,
                 QByteArray::number(server->bus()->floodBytes()).constData());
        QCOMPARE(server->bus()->completedTransfers(kModuleAddress), 0);
        QVERIFY2(longestPauseMs < kLongestPauseMs,
                 QByteArray::number(longestPauseMs).constData());
        const long peakKb = flashtest::vmHwmKb(QCoreApplication::applicationPid());
        QVERIFY2(peakKb > 0 && peakKb < kPeakMemoryBoundKb,
                 qPrintable(QStringLiteral("peak %1 kB").arg(peakKb)));
        qInfo("%s: result %d, %lld flood bytes sent, longest pause %lld ms, peak memory %ld kB",
              QTest::currentDataTag(), window->getLastRunResult(), server->bus()->floodBytes(),
              longestPauseMs, peakKb);
    }
};

FLASH_TEST_GUI_MAIN(TestWindowFlood)
#include "tst_windowflood.moc"
