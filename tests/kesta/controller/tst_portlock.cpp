// The hold on a bus endpoint: which endpoint a port reaches, that a hold of
// another process keeps the port shut and names that process, that a hold
// left by a process that is gone is taken over, and that a controller
// holds its endpoint from the opening to the close.

#include "flashtest.h"

#include "busrig.h"
#include "foreignporthold.h"
#include "kscontroller.h"
#include "kshandler.h"
#include "kspipelisthandler.h"
#include "ksportlock.h"
#include "serialportenumerator.h"
#include "simserver.h"

#include <QSettings>

namespace {

constexpr int kWaitMs = 10000;

tPipeDetails networkRecord(int protocol, const QString &address, int port)
{
    return tPipeDetails::networkPort(QStringLiteral("Net"), QString(), QStringLiteral("127.0.0.1"),
                                     0, address, port, protocol, 100);
}

} // namespace

class TestPortLock : public QObject
{
    Q_OBJECT

private slots:
    void endpointOfARecord()
    {
        QTemporaryDir dir;
        const QString device = dir.filePath(QStringLiteral("ttyLINE"));
        QVERIFY(QFile(device).open(QIODevice::WriteOnly));
        const QString link = dir.filePath(QStringLiteral("by-id-line"));
        QVERIFY(QFile::link(device, link));
        const tPipeDetails direct =
            tPipeDetails::serialPort(QStringLiteral("ttySIM"), QString(), 75, device);
        const tPipeDetails throughLink =
            tPipeDetails::serialPort(QStringLiteral("ttyOTHER"), QString(), 75, link);
        // One device, however it is reached.
        QCOMPARE(KSPortLock::endpointOf(throughLink), KSPortLock::endpointOf(direct));
        QCOMPARE(KSPortLock::endpointOf(direct),
                 QStringLiteral("serial:") + QFileInfo(device).canonicalFilePath());
        QCOMPARE(KSPortLock::endpointOf(networkRecord(0, QStringLiteral("127.0.0.1"), 5000)),
                 QStringLiteral("tcp:127.0.0.1:5000"));
        QCOMPARE(KSPortLock::endpointOf(networkRecord(1, QStringLiteral("192.168.1.10"), 10200)),
                 QStringLiteral("udp:192.168.1.10:10200"));
    }

    void aHoldOfAnotherProcessKeepsThePortShut()
    {
        const QString endpoint = QStringLiteral("tcp:127.0.0.1:1");
        flashtest::ForeignPortHold other(endpoint);
        QVERIFY(other.isHeld());
        QCOMPARE(KSPortLock::holderOf(endpoint), other.holder());
        KSPortLock lock;
        QString named;
        QVERIFY(!lock.acquire(endpoint, &named));
        QCOMPARE(named, other.holder());
        QVERIFY(!lock.isHeld());

        // Gone without letting go: its hold is taken over.
        other.end();
        QCOMPARE(KSPortLock::holderOf(endpoint), QString());
        QVERIFY(lock.acquire(endpoint, &named));
        QVERIFY(lock.isHeld());
        lock.release();
        QVERIFY(!QFile::exists(KSPortLock::lockFilePath(endpoint)));
    }

    // Within one process several ports may share an endpoint, as before;
    // the lock file goes with the last of them.
    void holdsOfOneProcessShareTheEndpoint()
    {
        const QString endpoint = QStringLiteral("udp:127.0.0.1:2");
        KSPortLock first;
        KSPortLock second;
        QString holder;
        QVERIFY(first.acquire(endpoint, &holder));
        QVERIFY(second.acquire(endpoint, &holder));
        QCOMPARE(KSPortLock::holderOf(endpoint), QString());
        first.release();
        QVERIFY(QFile::exists(KSPortLock::lockFilePath(endpoint)));
        second.release();
        QVERIFY(!QFile::exists(KSPortLock::lockFilePath(endpoint)));
    }

    // A controller holds its endpoint while its port is open; a port whose
    // endpoint another process holds fails to open, naming it.
    void controllerHoldsItsEndpointWhileOpen()
    {
        BusRig::registerMetaTypes();
        QFile::remove(QSettings(QSettings::IniFormat, QSettings::UserScope,
                                QStringLiteral("Veltrano"), QStringLiteral("Veltrano"))
                          .fileName());
        SerialPortEnumerator::setSuppliedPorts({});
        SimServer sim;
        QVERIFY(sim.startTcp());
        KSHandler handler;
        BusRig::addNetworkPort(&handler, QStringLiteral("Bus"), sim.tcpPort(), 0, 100);
        const QString endpoint = KSPortLock::endpointOf(handler.portGet(QStringLiteral("Bus")));
        QCOMPARE(endpoint, QStringLiteral("tcp:127.0.0.1:%1").arg(sim.tcpPort()));
        {
            BusRig rig(&handler, QStringLiteral("Bus"), false, false);
            QVERIFY(rig.open());
            QVERIFY(QFile::exists(KSPortLock::lockFilePath(endpoint)));
            QVERIFY(rig.close());
            QVERIFY(!QFile::exists(KSPortLock::lockFilePath(endpoint)));
        }

        flashtest::ForeignPortHold other(endpoint);
        QVERIFY(other.isHeld());
        QCOMPARE(handler.portHeldBy(QStringLiteral("Bus")), other.holder());
        {
            BusRig rig(&handler, QStringLiteral("Bus"), false, false);
            rig.controller()->open();
            QTRY_VERIFY_WITH_TIMEOUT(
                rig.events().events.contains(
                    QStringLiteral("openfail The port is in use by %1.").arg(other.holder())),
                kWaitMs);
        }
        SerialPortEnumerator::clearSuppliedPorts();
    }
};

FLASH_TEST_MAIN(TestPortLock)
#include "tst_portlock.moc"
