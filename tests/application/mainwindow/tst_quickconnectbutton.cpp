// ctest-label: bus
// The quick-connect button over simulated buses: its text follows the open
// ports ("Connect" again only once the last port has closed), a click asks
// the window to connect or to disconnect, and the button itself opens no
// port, not even the temporary network port of the command line.

#include "flashtest.h"

#include "kshandler.h"
#include "quickconnectbutton.h"
#include "simportrig.h"

using namespace windowtest;

class TestQuickConnectButton : public QObject
{
    Q_OBJECT

private slots:
    void followsTheOpenPorts()
    {
        SimPortRig rig(1, 4);
        KSHandler *handler = rig.handler();
        QVERIFY(rig.addTcpPort(QStringLiteral("BusA"), {simModule(1)}));
        QVERIFY(rig.addTcpPort(QStringLiteral("BusB"), {simModule(2)}));
        QVERIFY(rig.addTcpPort(QStringLiteral("UploaderPort"), {simModule(3)}, true));

        QuickConnectButton button(handler);
        QCOMPARE(button.text(), QStringLiteral("Connect"));
        QVERIFY(button.isEnabled());
        QCOMPARE(button.minimumSize(), QSize(98, 55));
        QCOMPARE(button.maximumSize(), QSize(98, 55));
        QCOMPARE(button.property("type").toString(), QStringLiteral("connect-button"));

        QSignalSpy connectClicks(&button, &QuickConnectButton::sigQuickConnectClicked);
        QSignalSpy disconnectClicks(&button, &QuickConnectButton::sigQuickDisConnectClicked);
        QSignalSpy opening(handler, &KSHandler::sigControllerOpening);

        // No port open: the click only asks the window to connect.
        button.click();
        QCOMPARE(connectClicks.size(), 1);
        QCOMPARE(disconnectClicks.size(), 0);
        // Opening a port creates its controller at once.
        QVERIFY(handler->controllerGetAll(false).isEmpty());

        QSignalSpy completed(handler, &KSHandler::sigBusScanningCompleted);
        handler->ControllerOpenAll({QStringLiteral("BusA"), QStringLiteral("BusB")}, true, false);
        QTRY_COMPARE_WITH_TIMEOUT(completed.size(), 1, kBusWaitMs);
        QCOMPARE(button.text(), QStringLiteral("Disconnect"));

        button.click();
        QCOMPARE(disconnectClicks.size(), 1);
        QCOMPARE(connectClicks.size(), 1);

        // One of two ports closes: still "Disconnect".
        QSignalSpy closed(handler, &KSHandler::sigControllerClosed);
        handler->ControllerShutdownAll({QStringLiteral("BusA")});
        QTRY_COMPARE_WITH_TIMEOUT(closed.size(), 1, kBusWaitMs);
        QCOMPARE(button.text(), QStringLiteral("Disconnect"));

        handler->ControllerShutdownAll({QStringLiteral("BusB")});
        QTRY_COMPARE_WITH_TIMEOUT(closed.size(), 2, kBusWaitMs);
        QCOMPARE(button.text(), QStringLiteral("Connect"));
        // The temporary port was never opened.
        QVERIFY(!opening.contains(QVariantList{QStringLiteral("UploaderPort")}));
    }

    void failedOpeningKeepsConnect()
    {
        SimPortRig rig(1, 4);
        KSHandler *handler = rig.handler();
        QVERIFY(rig.addDeadTcpPort(QStringLiteral("Dead")));
        QuickConnectButton button(handler);

        QSignalSpy closed(handler, &KSHandler::sigControllerClosed);
        handler->ControllerOpenAll({QStringLiteral("Dead")}, true, false);
        QTRY_COMPARE_WITH_TIMEOUT(closed.size(), 1, kBusWaitMs);
        QCOMPARE(button.text(), QStringLiteral("Connect"));
        QVERIFY(button.isEnabled());
    }
};

FLASH_TEST_GUI_MAIN(TestQuickConnectButton)
#include "tst_quickconnectbutton.moc"
