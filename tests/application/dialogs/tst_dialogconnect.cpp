// ctest-label: bus
// The scan progress dialog: one bar per port with its opening, scan and
// closing texts and ranges during real scans over simulated buses on
// 127.0.0.1, port names holding '%' shown as they are, showing and hiding
// itself, centring on its parent, and Abort stopping the scans of every
// port.

#include "flashtest.h"

#include "dialogconnect.h"
#include "kscontroller.h"
#include "kshandler.h"
#include "simportrig.h"

#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

using namespace windowtest;

namespace {

// What one bar showed at one moment.
struct tBarShot
{
    QString format;
    int minimum = 0;
    int maximum = 0;
    int value = 0;
    QString text;
    bool hidden = false;
};

// The port bars in layout order.
QList<QProgressBar *> barsOf(const DialogConnect &dialog)
{
    QList<QProgressBar *> bars;
    auto *layout = dialog.findChild<QVBoxLayout *>(QStringLiteral("barsLayout"));
    if (!layout)
        return bars;
    for (int i = 0; i < layout->count(); ++i) {
        if (auto *bar = qobject_cast<QProgressBar *>(layout->itemAt(i)->widget()))
            bars << bar;
    }
    return bars;
}

// The bar whose texts name the port (each format starts or ends with it).
QProgressBar *barFor(const DialogConnect &dialog, const QString &port)
{
    for (QProgressBar *bar : barsOf(dialog)) {
        if (bar->format().startsWith(port + QLatin1Char(':'))
            || bar->format().endsWith(QLatin1Char(' ') + port))
            return bar;
    }
    return nullptr;
}

tBarShot shoot(const QProgressBar *bar)
{
    tBarShot shot;
    if (!bar)
        return shot;
    shot.format = bar->format();
    shot.minimum = bar->minimum();
    shot.maximum = bar->maximum();
    shot.value = bar->value();
    shot.text = bar->text();
    shot.hidden = bar->isHidden();
    return shot;
}

} // namespace

class TestDialogConnect : public QObject
{
    Q_OBJECT

private slots:
    void formAndIdleAbort()
    {
        // No bus manager: nothing is followed and Abort does nothing.
        DialogConnect orphan(nullptr);
        auto *abort = orphan.findChild<QPushButton *>(QStringLiteral("butAbortScan"));
        QVERIFY(abort);
        abort->click();
        QVERIFY(orphan.isHidden());

        KSHandler handler;
        DialogConnect dialog(&handler);
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Scanning for devices"));
        auto *label = dialog.findChild<QLabel *>(QStringLiteral("lbProgressMsg"));
        QVERIFY(label);
        QCOMPARE(label->text(), QStringLiteral("Scanning for devices"));
        QCOMPARE(dialog.windowModality(), Qt::ApplicationModal);
        QCOMPARE(dialog.windowFlags(), Qt::Tool | Qt::MSWindowsFixedSizeDialogHint
                                           | Qt::CustomizeWindowHint);
        abort = dialog.findChild<QPushButton *>(QStringLiteral("butAbortScan"));
        QVERIFY(abort);
        QCOMPARE(abort->text(), QStringLiteral("Abort"));
        // Abort with no port open does nothing visible.
        abort->click();
        QVERIFY(dialog.isHidden());
        QVERIFY(barsOf(dialog).isEmpty());
    }

    void reportsWithoutControllerKeepTheBar()
    {
        // A second opening report adds no bar; scan reports for a port the
        // manager holds no controller for change nothing; hiding a bar
        // shrinks the dialog to what its layout needs.
        KSHandler handler;
        QWidget owner;
        owner.setGeometry(100, 100, 800, 600);
        owner.show();
        DialogConnect dialog(&handler, &owner);

        emit handler.sigControllerOpening(QStringLiteral("BusA"));
        QVERIFY(dialog.isVisible());
        // Centred on the owner, with the size the dialog is shown at.
        QCOMPARE(dialog.pos(), QPoint(owner.x() + owner.width() / 2 - dialog.width() / 2,
                                      owner.y() + owner.height() / 2 - dialog.height() / 2));
        emit handler.sigControllerOpening(QStringLiteral("BusB"));
        emit handler.sigControllerOpening(QStringLiteral("BusA"));
        QCOMPARE(barsOf(dialog).size(), 2);

        emit handler.sigControllerBusScanStarted(QStringLiteral("BusA"));
        emit handler.sigControllerBusScanProgress(QStringLiteral("BusA"), 5, 9);
        const tBarShot shot = shoot(barFor(dialog, QStringLiteral("BusA")));
        QCOMPARE(shot.format, QStringLiteral("Opening BusA"));
        QCOMPARE(shot.minimum, 0);
        QCOMPARE(shot.maximum, 2);
        QCOMPARE(shot.value, 1);

        QTRY_VERIFY(dialog.height() >= dialog.minimumSizeHint().height());
        const int twoBarsHeight = dialog.height();
        emit handler.sigControllerBusScanEnded(QStringLiteral("BusA"), false);
        QVERIFY(dialog.isVisible()); // BusB's bar is still shown
        QTRY_VERIFY(dialog.height() < twoBarsHeight);

        emit handler.sigBusScanningCompleted(false);
        QVERIFY(dialog.isHidden());
    }

    void barsFollowTwoPortsThroughAScan()
    {
        SimPortRig rig(1, 6);
        KSHandler *handler = rig.handler();
        QVERIFY(rig.addTcpPort(QStringLiteral("BusA"), {simModule(2)}));
        QVERIFY(rig.addTcpPort(QStringLiteral("BusB"), {simModule(3), simModule(5)}));

        QWidget owner;
        owner.setGeometry(100, 100, 800, 600);
        owner.show();
        DialogConnect dialog(handler, &owner);

        // Connected after the dialog, so each snapshot shows the bar as the
        // dialog left it for that report.
        QStringList openingOrder;
        QHash<QString, tBarShot> opening, opened, started, closing;
        QHash<QString, QList<tBarShot>> progress;
        QHash<QString, QList<int>> progressIds;
        bool shownWhileOpening = true;
        QPoint shownAt;
        QSize shownSize;
        connect(handler, &KSHandler::sigControllerOpening, this, [&](QString port) {
            openingOrder << port;
            opening.insert(port, shoot(barFor(dialog, port)));
            shownWhileOpening = shownWhileOpening && dialog.isVisible();
            if (openingOrder.size() == 1) {
                shownAt = dialog.pos();
                shownSize = dialog.size();
            }
        });
        connect(handler, &KSHandler::sigControllerOpened, this,
                [&](QString port) { opened.insert(port, shoot(barFor(dialog, port))); });
        connect(handler, &KSHandler::sigControllerBusScanStarted, this,
                [&](QString port) { started.insert(port, shoot(barFor(dialog, port))); });
        connect(handler, &KSHandler::sigControllerBusScanProgress, this,
                [&](QString port, uchar address, uchar) {
                    progress[port] << shoot(barFor(dialog, port));
                    progressIds[port] << address;
                });
        connect(handler, &KSHandler::sigControllerClosing, this,
                [&](QString port) { closing.insert(port, shoot(barFor(dialog, port))); });

        QSignalSpy completed(handler, &KSHandler::sigBusScanningCompleted);
        handler->ControllerOpenAll({QStringLiteral("BusA"), QStringLiteral("BusB")}, true, false);
        QTRY_COMPARE_WITH_TIMEOUT(completed.size(), 1, kBusWaitMs);

        // One bar per port, in the order the ports reported opening; the
        // dialog was shown centred on its owner from the first bar on.
        QCOMPARE(openingOrder.size(), 2);
        QVERIFY(shownWhileOpening);
        QCOMPARE(shownAt, QPoint(owner.x() + owner.width() / 2 - shownSize.width() / 2,
                                 owner.y() + owner.height() / 2 - shownSize.height() / 2));
        const QList<QProgressBar *> bars = barsOf(dialog);
        QCOMPARE(bars.size(), 2);
        QCOMPARE(bars.at(0)->format(), openingOrder.at(0) + QStringLiteral(": Address %v of %m"));
        QCOMPARE(bars.at(1)->format(), openingOrder.at(1) + QStringLiteral(": Address %v of %m"));
        QCOMPARE(bars.at(0)->property("flat").toBool(), true);
        QCOMPARE(bars.at(0)->alignment(), Qt::AlignHCenter | Qt::AlignVCenter);

        for (const QString &port : {QStringLiteral("BusA"), QStringLiteral("BusB")}) {
            const tBarShot open = opening.value(port);
            QCOMPARE(open.format, QStringLiteral("Opening ") + port);
            QCOMPARE(open.minimum, 0);
            QCOMPARE(open.maximum, 2);
            QCOMPARE(open.value, 1);
            QCOMPARE(opened.value(port).value, 2);

            // The scan range 1..6 gives the bar the range 1 to 1 + 6, whose
            // step count (%m) is the last address; it shows nothing until
            // the first progress report.
            const tBarShot scan = started.value(port);
            QCOMPARE(scan.format, port + QStringLiteral(": Address %v of %m"));
            QCOMPARE(scan.minimum, 1);
            QCOMPARE(scan.maximum, 7);
            QVERIFY(scan.value < scan.minimum);
            QCOMPARE(scan.text, QString());

            const QList<tBarShot> steps = progress.value(port);
            QCOMPARE(progressIds.value(port), (QList<int>{1, 2, 3, 4, 5, 6}));
            for (int i = 0; i < steps.size(); ++i) {
                QCOMPARE(steps.at(i).minimum, 1);
                QCOMPARE(steps.at(i).maximum, 7);
                QCOMPARE(steps.at(i).value, i + 1);
                QCOMPARE(steps.at(i).text, port + QStringLiteral(": Address %1 of 6").arg(i + 1));
            }
        }

        // All scans completed: every bar hidden, the dialog gone.
        QVERIFY(bars.at(0)->isHidden() && bars.at(1)->isHidden());
        QVERIFY(dialog.isHidden());

        // A port that scans again while open keeps its bar hidden.
        QSignalSpy ended(handler, &KSHandler::sigControllerBusScanEnded);
        KSController *controllerA = handler->controllerGet(QStringLiteral("BusA"));
        QVERIFY(controllerA);
        controllerA->startBusScan();
        QTRY_COMPARE_WITH_TIMEOUT(ended.size(), 1, kBusWaitMs);
        QCOMPARE(progress.value(QStringLiteral("BusA")).size(), 12);
        QVERIFY(progress.value(QStringLiteral("BusA")).last().hidden);
        QVERIFY(dialog.isHidden());

        // Closing: "Closing <port>" at 1 of 2, then the bar goes away.
        const QPointer<QProgressBar> firstBar = bars.at(0);
        const QPointer<QProgressBar> secondBar = bars.at(1);
        QSignalSpy closed(handler, &KSHandler::sigPortsClosed);
        handler->ControllerShutdownAll();
        QTRY_COMPARE_WITH_TIMEOUT(closed.size(), 1, kBusWaitMs);
        for (const QString &port : {QStringLiteral("BusA"), QStringLiteral("BusB")}) {
            QCOMPARE(closing.value(port).format, QStringLiteral("Closing ") + port);
            QCOMPARE(closing.value(port).minimum, 0);
            QCOMPARE(closing.value(port).maximum, 2);
            QCOMPARE(closing.value(port).value, 1);
        }
        QVERIFY(barsOf(dialog).isEmpty());
        QTRY_VERIFY(firstBar.isNull() && secondBar.isNull());
        QVERIFY(dialog.isHidden());
    }

    void portNamesAreShownAsTheyAre_data()
    {
        // QProgressBar would fill %p, %v and %m of a name as its own.
        QTest::addColumn<QString>("port");
        QTest::newRow("percent-placeholders") << QStringLiteral("L%p%m");
        QTest::newRow("value-placeholder") << QStringLiteral("100%v");
        QTest::newRow("arg-placeholders") << QStringLiteral("Bus%1%2");
    }

    void portNamesAreShownAsTheyAre()
    {
        QFETCH(QString, port);
        SimPortRig rig(1, 3);
        KSHandler *handler = rig.handler();
        QVERIFY(rig.addTcpPort(port, {simModule(2)}));
        DialogConnect dialog(handler);

        tBarShot opening, closing;
        QStringList scanTexts;
        connect(handler, &KSHandler::sigControllerOpening, this,
                [&](QString name) { opening = shoot(barFor(dialog, name)); });
        connect(handler, &KSHandler::sigControllerBusScanProgress, this,
                [&](QString name, uchar, uchar) { scanTexts << shoot(barFor(dialog, name)).text; });
        connect(handler, &KSHandler::sigControllerClosing, this,
                [&](QString name) { closing = shoot(barFor(dialog, name)); });

        QSignalSpy completed(handler, &KSHandler::sigBusScanningCompleted);
        handler->ControllerOpenAll({port}, true, false);
        QTRY_COMPARE_WITH_TIMEOUT(completed.size(), 1, kBusWaitMs);
        QSignalSpy closed(handler, &KSHandler::sigPortsClosed);
        handler->ControllerShutdownAll();
        QTRY_COMPARE_WITH_TIMEOUT(closed.size(), 1, kBusWaitMs);

        // The formats read as always; the texts show the name literally
        // while the bar's own placeholders are filled.
        QCOMPARE(opening.format, QStringLiteral("Opening ") + port);
        QCOMPARE(opening.text, QStringLiteral("Opening ") + port);
        QCOMPARE(scanTexts, (QStringList{port + QStringLiteral(": Address 1 of 3"),
                                         port + QStringLiteral(": Address 2 of 3"),
                                         port + QStringLiteral(": Address 3 of 3")}));
        QCOMPARE(closing.format, QStringLiteral("Closing ") + port);
        QCOMPARE(closing.text, QStringLiteral("Closing ") + port);
    }

    void abortStopsEveryScan()
    {
        // A long range: every empty address costs a time-out and a retry,
        // so the full scan would take seconds longer than the wait below.
        SimPortRig rig(1, 160);
        KSHandler *handler = rig.handler();
        QVERIFY(rig.addTcpPort(QStringLiteral("BusA"), {simModule(1)}));
        QVERIFY(rig.addTcpPort(QStringLiteral("BusB"), {simModule(1)}));
        DialogConnect dialog(handler);

        QHash<QString, int> lastAddress;
        connect(handler, &KSHandler::sigControllerBusScanProgress, this,
                [&](QString port, uchar address, uchar) { lastAddress[port] = address; });
        QSignalSpy ended(handler, &KSHandler::sigControllerBusScanEnded);
        QSignalSpy completed(handler, &KSHandler::sigBusScanningCompleted);
        handler->ControllerOpenAll({QStringLiteral("BusA"), QStringLiteral("BusB")}, true, false);
        QTRY_VERIFY_WITH_TIMEOUT(lastAddress.value(QStringLiteral("BusA")) >= 3
                                     && lastAddress.value(QStringLiteral("BusB")) >= 3,
                                 kBusWaitMs);
        QVERIFY(dialog.isVisible());

        auto *abort = dialog.findChild<QPushButton *>(QStringLiteral("butAbortScan"));
        QVERIFY(abort);
        abort->click();
        QTRY_COMPARE_WITH_TIMEOUT(completed.size(), 1, 5000);
        QCOMPARE(completed.at(0).at(0).toBool(), true);
        QCOMPARE(ended.size(), 2);
        QCOMPARE(ended.at(0).at(1).toBool(), true);
        QCOMPARE(ended.at(1).at(1).toBool(), true);
        QVERIFY(lastAddress.value(QStringLiteral("BusA")) < 40);
        QVERIFY(lastAddress.value(QStringLiteral("BusB")) < 40);
        QVERIFY(dialog.isHidden());
    }

    void failedOpeningKeepsItsBarUntilClosed()
    {
        SimPortRig rig(1, 4);
        KSHandler *handler = rig.handler();
        QVERIFY(rig.addDeadTcpPort(QStringLiteral("Dead")));
        DialogConnect dialog(handler);

        tBarShot atFailure;
        bool hadBar = false;
        connect(handler, &KSHandler::sigControllerOpenFail, this, [&](QString port, QString) {
            hadBar = barFor(dialog, port) != nullptr;
            atFailure = shoot(barFor(dialog, port));
        });
        QSignalSpy closed(handler, &KSHandler::sigControllerClosed);
        handler->ControllerOpenAll({QStringLiteral("Dead")}, true, false);
        QTRY_COMPARE_WITH_TIMEOUT(closed.size(), 1, kBusWaitMs);
        QVERIFY(hadBar);
        QCOMPARE(atFailure.format, QStringLiteral("Opening Dead"));
        QCOMPARE(atFailure.value, 1);
        QVERIFY(barsOf(dialog).isEmpty());
        QVERIFY(dialog.isHidden());
    }
};

FLASH_TEST_GUI_MAIN(TestDialogConnect)
#include "tst_dialogconnect.moc"
