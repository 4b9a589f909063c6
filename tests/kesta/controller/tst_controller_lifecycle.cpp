// ctest-label: bus
// The controller's lifecycle in its own worker thread: opening and closing
// over TCP, UDP and a pseudo-terminal, a refused connection, an unknown port
// and a fatal pipe error, with the notifications in order.
#include "flashtest.h"
#include "kscontroller.h"
#include "kshandler.h"
#include "serialportenumerator.h"

#include <QMutex>
#include <QMutexLocker>
#include <QSettings>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QUdpSocket>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

namespace {

constexpr int kNotifyWaitMs = 5000;   // one lifecycle step, with margin for slow CI
constexpr int kThreadStopMs = 5000;
// Differs from the 50 an unknown port yields and from the 30 the serial test sets, so reading 100
// back shows that the controller took it from the port's network record.
constexpr int kReplyTimeoutMs = 100;

// Compared character for character as the end of the "openfail" event, so another wording or a
// translated message fails the refused-connection test.
const QString kRefusedText = QStringLiteral("The connection was refused by the peer (or timed out).");

// A serial device that does not exist. Opening one takes a lock file named
// after the device in a folder every process shares, so the name is this
// process's own: another test program trying the same name at that moment
// would hold the lock and turn "no such device" into a permission error.
QString missingSerialDevice()
{
    // Gives the same name on repeated calls within one process: process 4711 gets
    // "ttyFlashtestMissing4711". failedOpens() relies on this, since the data row and the supplied
    // port list call it separately and must match.
    return QStringLiteral("ttyFlashtestMissing%1").arg(QCoreApplication::applicationPid());
}

// A pseudo-terminal whose slave side the serial pipe opens.
class PseudoTerminal
{
public:
    // O_NOCTTY keeps the terminal from becoming this process's controlling terminal. The slave can
    // be opened only after grantpt and unlockpt have both succeeded, so its path is filled in
    // last, copied at once out of ptsname's static buffer. After a failure slave stays empty,
    // while master may already be open.
    PseudoTerminal()
    {
        master = posix_openpt(O_RDWR | O_NOCTTY);
        if (master >= 0 && grantpt(master) == 0 && unlockpt(master) == 0)
            slave = QString::fromLocal8Bit(ptsname(master));
    }
    ~PseudoTerminal()
    {
        // Closing the master hangs up the slave side, so this object has to outlive the controller
        // that uses the slave. A master left open by a failed grantpt or unlockpt is closed here
        // too.
        if (master >= 0)
            ::close(master);
    }
    // Judged by the slave path and not by master, which can be a good descriptor even though the
    // slave never became usable.
    bool isValid() const { return !slave.isEmpty(); }
    QString slave;
    int master = -1;
};

} // namespace

// Plays the bus manager: receives the notifications in the main thread over
// blocking queued connections and keeps them in order.
class Recorder : public QObject
{
    Q_OBJECT
public:
    // Filled by slots that run in the recorder's own thread, the main thread, which is also where
    // the tests read it, so it needs no lock.
    QStringList events;
    QStringList logLines;
    QStringList traces;
    QStringList openingThreads; // names of the threads that emitted sigOpening

    // Call this from the main thread, before the worker starts, or early notifications are lost.
    // With a blocking queued connection the emitting thread waits until the slot has run in the
    // main thread. Two rules follow: the main thread must process events while it waits for the
    // controller, and these signals must not be emitted from the main thread itself, which would
    // deadlock.
    void follow(KSController *controller)
    {
        const auto blocking = Qt::BlockingQueuedConnection;
        connect(controller, &KSController::sigOpening, this, &Recorder::onOpening, blocking);
        connect(controller, &KSController::sigOpened, this, &Recorder::onOpened, blocking);
        connect(controller, &KSController::sigOpenFail, this, &Recorder::onOpenFail, blocking);
        connect(controller, &KSController::sigClosing, this, &Recorder::onClosing, blocking);
        connect(controller, &KSController::sigClosed, this, &Recorder::onClosed, blocking);
        // Queued without blocking, so the worker does not wait for this one. An unexpected scan
        // end still lands in events and upsets the exact comparisons of the tests.
        connect(controller, &KSController::sigBusScanEnded, this, &Recorder::onScanEnded,
                Qt::QueuedConnection);
        // The direct connection runs the lambda in the emitting thread, which is the thread whose
        // name is wanted; a slot reached through the queue would see the main thread. It is
        // connected after onOpening and so runs after it: the "opening" event can be visible
        // before the name is stored, but by "opened" the name is there.
        connect(
            controller, &KSController::sigOpening, controller,
            [this] {
                QMutexLocker locker(&threadMutex);
                openingThreads << QThread::currentThread()->objectName();
            },
            Qt::DirectConnection);
    }

    QStringList threadsSeen()
    {
        QMutexLocker locker(&threadMutex);
        return openingThreads;
    }

public slots:
    void onOpening(const QString &port) { note("opening " + port); }
    void onOpened(const QString &port) { note("opened " + port); }
    void onOpenFail(const QString &port, const QString &error) { note("openfail " + port + ": " + error); }
    void onClosing(const QString &port) { note("closing " + port); }
    void onClosed(const QString &port) { note("closed " + port); }
    void onScanEnded(const QString &port, bool aborted)
    {
        note(QStringLiteral("scanended %1 %2").arg(port).arg(aborted));
    }
    void onLogLine(const QString &line) { logLines << line; }
    // Header and data are joined with nothing between them, so a test compares one complete string
    // such as "RX:78h ...".
    void onTrace(const QString &port, const QString &header, const QString &data)
    {
        Q_UNUSED(port)
        traces << header + data;
    }

private:
    // An entry that arrives in the wrong thread is kept but marked, for example "WRONG THREAD
    // opening TcpPeer", so the list comparison fails and its output shows the reason.
    void note(QString event)
    {
        // Blocking connections run here, in the main thread.
        if (QThread::currentThread() != qApp->thread())
            event.prepend(QStringLiteral("WRONG THREAD "));
        events << event;
    }
    // Guards openingThreads, which the worker writes and the main thread reads. The other lists
    // stay within the main thread.
    QMutex threadMutex;
};

// One controller in a worker thread named after its port, wired as the
// manager wires it.
class ControllerRig
{
public:
    // The port must already be known to the handler, because the controller takes its reply
    // time-out while it is constructed. It has no parent, as moveToThread requires. The thread
    // name, the connections and the recorder are all set up before start(), so that mainloop runs
    // in the worker and no notification is missed.
    ControllerRig(KSHandler *handler, const QString &port, Recorder *recorder, bool autoMode = false)
    {
        controller = new KSController(handler, port, autoMode, false);
        thread.setObjectName(port);
        controller->moveToThread(&thread);
        QObject::connect(&thread, &QThread::started, controller.data(), &KSController::mainloop);
        QObject::connect(&thread, &QThread::finished, controller.data(), &QObject::deleteLater);
        recorder->follow(controller);
        thread.start();
    }
    // Waits in slices of one millisecond with event handling between them. A single long wait()
    // would deadlock if the worker were at that moment blocked in a notification that the main
    // thread has to receive. Once the thread has finished, its deleteLater has taken the
    // controller along.
    ~ControllerRig()
    {
        thread.quit();
        // Blocking notifications need the main thread's events while waiting.
        QTRY_VERIFY_WITH_TIMEOUT(thread.wait(1), kThreadStopMs);
    }
    QThread thread;
    // Becomes null when the ending thread deletes the controller; the rig itself never deletes it.
    QPointer<KSController> controller;
};

class TestControllerLifecycle : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void tcpOpenAndCloseNotifyInOrder();
    void udpOpenAndClose();
    void serialOpenAndClose();
    void refusedConnectionFailsAndCanOpenAgain();
    void failedOpens_data();
    void failedOpens();
    void replyTimeoutComesFromRecordAtConstruction_data();
    void replyTimeoutComesFromRecordAtConstruction();
    void requestsThatChangeNothing();
    void fatalPipeErrorLogsAndCloses();
    void workerThreadEndsCleanlyWhileOpen();
    void traceLinesMaskAccessCode();

private:
    // Handler and recorder must outlive the controllers. They do because rigs are locals of the
    // test methods, whose threads have ended before cleanup() runs.
    QPointer<KSHandler> handler;
    Recorder *recorder = nullptr;
};

void TestControllerLifecycle::initTestCase()
{
    KSPipeListHandler::registerMetaTypes();
}

void TestControllerLifecycle::init()
{
    // The temporary QSettings serves to find the file's path. The file goes before the handler is
    // made, so settings left by an earlier test cannot reach it. If there is no file, remove()
    // just returns false.
    QFile::remove(QSettings(QSettings::IniFormat, QSettings::UserScope, "Veltrano", "Veltrano").fileName());
    // An empty supplied list replaces the ports of the machine, so the results do not depend on
    // what is plugged in. Tests that need a serial port supply their own list later, and cleanup()
    // ends the substitution.
    SerialPortEnumerator::setSuppliedPorts({});
    handler = new KSHandler;
    recorder = new Recorder;
    // An automatic connection: a line logged from the main thread is recorded at once, one logged
    // from a worker is queued and arrives when the main thread next handles events.
    connect(handler.data(), &KSHandler::sigWriteLogMessage, recorder, &Recorder::onLogLine);
}

void TestControllerLifecycle::cleanup()
{
    delete recorder;
    delete handler;
    SerialPortEnumerator::clearSuppliedPorts();
}

void TestControllerLifecycle::tcpOpenAndCloseNotifyInOrder()
{
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost));
    // The 0 behind the server's port selects TCP; udpOpenAndClose() passes 1 there for UDP. The
    // server must be listening first, since its port number is assigned by the system.
    QCOMPARE(handler->portSetNetwork("TcpPeer", "127.0.0.1", 0, "127.0.0.1", server.serverPort(),
                                     0, kReplyTimeoutMs, false),
             NetworkPipeOk);

    ControllerRig rig(handler, "TcpPeer", recorder);
    QVERIFY(!rig.controller->isSerialPort());
    QCOMPARE(rig.controller->getMsgTimeout(), kReplyTimeoutMs);
    rig.controller->open();
    QTRY_COMPARE_WITH_TIMEOUT(recorder->events, QStringList({"opening TcpPeer", "opened TcpPeer"}),
                              kNotifyWaitMs);
    QVERIFY(rig.controller->isOpened());
    // The controller can report "opened" before the server object has handled the incoming
    // connection, so this needs a wait of its own.
    QTRY_VERIFY_WITH_TIMEOUT(server.hasPendingConnections(), kNotifyWaitMs);
    QTcpSocket *peer = server.nextPendingConnection();
    // One single entry shows that the opening was announced once, and from the worker thread,
    // which bears the port's name.
    QCOMPARE(recorder->threadsSeen(), QStringList({"TcpPeer"}));

    rig.controller->close();
    // Waits for the count and then compares the tail: entries 0 and 1 belong to the opening, 2 and
    // 3 to the closing.
    QTRY_COMPARE_WITH_TIMEOUT(recorder->events.size(), 4, kNotifyWaitMs);
    QCOMPARE(recorder->events.mid(2), QStringList({"closing TcpPeer", "closed TcpPeer"}));
    QVERIFY(!rig.controller->isOpened());
    // The connection is really gone, not only announced.
    QTRY_COMPARE_WITH_TIMEOUT(peer->state(), QAbstractSocket::UnconnectedState, kNotifyWaitMs);

    // The controller stays for the next opening.
    rig.controller->open();
    QTRY_COMPARE_WITH_TIMEOUT(recorder->events.size(), 6, kNotifyWaitMs);
    QCOMPARE(recorder->events.mid(4), QStringList({"opening TcpPeer", "opened TcpPeer"}));
    QTRY_VERIFY_WITH_TIMEOUT(server.hasPendingConnections(), kNotifyWaitMs);
    rig.controller->close();
    QTRY_COMPARE_WITH_TIMEOUT(recorder->events.size(), 8, kNotifyWaitMs);
    QCOMPARE(recorder->events.last(), QStringLiteral("closed TcpPeer"));
}

void TestControllerLifecycle::udpOpenAndClose()
{
    QUdpSocket peer;
    // Port 0 lets the system choose a free one. The peer never answers: UDP has no handshake, so
    // "opened" must come without any reply.
    QVERIFY(peer.bind(QHostAddress(QHostAddress::LocalHost), 0));
    QCOMPARE(handler->portSetNetwork("UdpPeer", "127.0.0.1", 0, "127.0.0.1", peer.localPort(), 1,
                                     kReplyTimeoutMs, false),
             NetworkPipeOk);

    ControllerRig rig(handler, "UdpPeer", recorder);
    rig.controller->open();
    QTRY_COMPARE_WITH_TIMEOUT(recorder->events, QStringList({"opening UdpPeer", "opened UdpPeer"}),
                              kNotifyWaitMs);
    rig.controller->close();
    QTRY_COMPARE_WITH_TIMEOUT(recorder->events.size(), 4, kNotifyWaitMs);
    QCOMPARE(recorder->events.mid(2), QStringList({"closing UdpPeer", "closed UdpPeer"}));
    QCOMPARE(recorder->threadsSeen(), QStringList({"UdpPeer"}));
}

void TestControllerLifecycle::serialOpenAndClose()
{
    PseudoTerminal pty;
    if (!pty.isValid())
        QSKIP("no pseudo-terminal available");
    // The system lists a serial port by its path here; the registry keeps it.
    SerialPortEnumerator::setSuppliedPorts({tSerialPortEntry{pty.slave, "", false, 0, false, 0}});
    // Has to precede the rig, because the controller reads the time-out at construction; a later
    // change would not show in getMsgTimeout().
    handler->setSerialportTimeout(30);

    ControllerRig rig(handler, pty.slave, recorder);
    QVERIFY(rig.controller->isSerialPort());
    QCOMPARE(rig.controller->getMsgTimeout(), 30);
    rig.controller->open();
    QTRY_COMPARE_WITH_TIMEOUT(recorder->events,
                              QStringList({"opening " + pty.slave, "opened " + pty.slave}),
                              kNotifyWaitMs);
    rig.controller->close();
    QTRY_COMPARE_WITH_TIMEOUT(recorder->events.size(), 4, kNotifyWaitMs);
    QCOMPARE(recorder->events.mid(2), QStringList({"closing " + pty.slave, "closed " + pty.slave}));
}

void TestControllerLifecycle::refusedConnectionFailsAndCanOpenAgain()
{
    // The probe obtains a free port from the system and stops listening at the end of the block,
    // so a connection to that number is refused.
    quint16 closedPort = 0;
    {
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        closedPort = probe.serverPort();
    }
    handler->portSetNetwork("Refused", "127.0.0.1", 0, "127.0.0.1", closedPort, 0,
                            kReplyTimeoutMs, false);

    ControllerRig rig(handler, "Refused", recorder);
    // A failed open still runs through "closing" and "closed", so a receiver sees the same ending
    // as after a successful one.
    const QStringList failure{"opening Refused", "openfail Refused: " + kRefusedText,
                              "closing Refused", "closed Refused"};
    rig.controller->open();
    QTRY_COMPARE_WITH_TIMEOUT(recorder->events, failure, kNotifyWaitMs);
    QVERIFY(!rig.controller->isOpened());

    // Back in Closed: the next request runs the same sequence again.
    rig.controller->open();
    QTRY_COMPARE_WITH_TIMEOUT(recorder->events, failure + failure, kNotifyWaitMs);
}

void TestControllerLifecycle::failedOpens_data()
{
    QTest::addColumn<QString>("port");
    QTest::addColumn<QString>("error");
    // "Nowhere" is neither a network record nor a supplied serial port, so the open fails at the
    // lookup. The other row's device is listed, so its open gets as far as the missing device.
    QTest::newRow("unknown port") << "Nowhere" << "Nowhere not found";
    QTest::newRow("serial device missing")
        << missingSerialDevice()
        << "An error occurred while attempting to open a non-existing device.";
}

void TestControllerLifecycle::failedOpens()
{
    QFETCH(QString, port);
    QFETCH(QString, error);
    SerialPortEnumerator::setSuppliedPorts(
        {tSerialPortEntry{missingSerialDevice(), "", false, 0, false, 0}});

    ControllerRig rig(handler, port, recorder);
    rig.controller->open();
    QTRY_COMPARE_WITH_TIMEOUT(recorder->events,
                              QStringList({"opening " + port, "openfail " + port + ": " + error,
                                           "closing " + port, "closed " + port}),
                              kNotifyWaitMs);
}

void TestControllerLifecycle::replyTimeoutComesFromRecordAtConstruction_data()
{
    QTest::addColumn<QString>("port");
    QTest::addColumn<int>("timeout");
    QTest::addColumn<bool>("serial");
    // Pairs with the 50 of the unknown port: a stored 0 is a value like any other and must not be
    // replaced by that default.
    QTest::newRow("record time-out 0 used unchanged") << "Zero" << 0 << false;
    QTest::newRow("record time-out 250") << "Slow" << 250 << false;
    QTest::newRow("unknown port gives 50") << "Nowhere" << 50 << false;
    QTest::newRow("serial port takes SerialportTimeout") << "ttyUSB9" << 40 << true;
}

void TestControllerLifecycle::replyTimeoutComesFromRecordAtConstruction()
{
    QFETCH(QString, port);
    QFETCH(int, timeout);
    QFETCH(bool, serial);
    SerialPortEnumerator::setSuppliedPorts({tSerialPortEntry{"ttyUSB9", "", false, 0, false, 0}});
    handler->setSerialportTimeout(40);
    handler->portSetNetwork("Zero", "127.0.0.1", 0, "127.0.0.1", 1, 0, 0, false);
    handler->portSetNetwork("Slow", "127.0.0.1", 0, "127.0.0.1", 1, 0, 250, false);

    // No rig and no thread here: the controller is only constructed and questioned in the main
    // thread. Nothing is opened, so port 1 of the records is never contacted.
    KSController controller(handler, port, false, false);
    QCOMPARE(controller.getMsgTimeout(), timeout);
    QCOMPARE(controller.isSerialPort(), serial);
    QCOMPARE(controller.getPipeName(), port);
    QVERIFY(!controller.isOpened());
    QVERIFY(!controller.isOpenRequested());
    QVERIFY(controller.getSpeedChangeAllowed());
}

void TestControllerLifecycle::requestsThatChangeNothing()
{
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost));
    handler->portSetNetwork("TcpPeer", "127.0.0.1", 0, "127.0.0.1", server.serverPort(), 0,
                            kReplyTimeoutMs, false);
    ControllerRig rig(handler, "TcpPeer", recorder);

    // close() while closed, and close() right behind an open request that
    // has not run yet, do nothing: the open proceeds.
    rig.controller->close();
    QVERIFY(!rig.controller->isCloseRequested());
    rig.controller->open();
    rig.controller->close();
    // The outcome does not depend on timing. The worker cannot get past its blocking "opening"
    // notification until the main thread handles events, and it handles none between open() and
    // this check.
    QVERIFY(!rig.controller->isCloseRequested());
    QTRY_COMPARE_WITH_TIMEOUT(recorder->events, QStringList({"opening TcpPeer", "opened TcpPeer"}),
                              kNotifyWaitMs);

    // open() on an open controller in manual mode requests nothing.
    rig.controller->open();
    QVERIFY(!rig.controller->isOpenRequested());
    rig.controller->close();
    // Can be checked without a race for the same reason: the closing cannot complete before the
    // next wait lets its notifications through.
    QVERIFY(rig.controller->isCloseRequested());
    QTRY_COMPARE_WITH_TIMEOUT(recorder->events.size(), 4, kNotifyWaitMs);
    QCOMPARE(recorder->events.mid(2), QStringList({"closing TcpPeer", "closed TcpPeer"}));
    QVERIFY(!rig.controller->isCloseRequested());

    // errorClose on a closed controller logs its line and closes nothing.
    rig.controller->errorClose("late error");
    // No wait is needed, because errorClose() was called from the main thread and its log line is
    // therefore delivered directly.
    QCOMPARE(recorder->logLines.size(), 1);
    QCOMPARE(recorder->logLines.first(),
             QStringLiteral("Closing communication on TcpPeer due to: late error"));
    QVERIFY(!rig.controller->isCloseRequested());
    QCOMPARE(recorder->events.size(), 4);
}

void TestControllerLifecycle::fatalPipeErrorLogsAndCloses()
{
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost));
    handler->portSetNetwork("TcpPeer", "127.0.0.1", 0, "127.0.0.1", server.serverPort(), 0,
                            kReplyTimeoutMs, false);
    ControllerRig rig(handler, "TcpPeer", recorder);
    rig.controller->open();
    QTRY_COMPARE_WITH_TIMEOUT(recorder->events.size(), 2, kNotifyWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(server.hasPendingConnections(), kNotifyWaitMs);

    // The system goes away: the pipe reports a remote close (error 1).
    QTcpSocket *peer = server.nextPendingConnection();
    peer->close();
    QTRY_COMPARE_WITH_TIMEOUT(recorder->events.size(), 4, kNotifyWaitMs);
    QCOMPARE(recorder->events.mid(2), QStringList({"closing TcpPeer", "closed TcpPeer"}));
    // This line is logged in the worker and reaches the recorder through the queue, apart from the
    // blocking notifications, so it may still be on its way when "closed" has been seen.
    QTRY_COMPARE_WITH_TIMEOUT(recorder->logLines,
                              QStringList({"Closing communication on TcpPeer due to: "
                                           "An I/O error 1 occurred on pipe TcpPeer"}),
                              kNotifyWaitMs);
    QVERIFY(!rig.controller->isOpened());
}

void TestControllerLifecycle::workerThreadEndsCleanlyWhileOpen()
{
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost));
    handler->portSetNetwork("TcpPeer", "127.0.0.1", 0, "127.0.0.1", server.serverPort(), 0,
                            kReplyTimeoutMs, false);
    // Declared outside the block, like server and peer, to observe what is left after the rig's
    // destructor. The peer socket belongs to the server and so survives the rig.
    QPointer<KSController> controller;
    QTcpSocket *peer = nullptr;
    {
        ControllerRig rig(handler, "TcpPeer", recorder);
        controller = rig.controller;
        rig.controller->open();
        QTRY_COMPARE_WITH_TIMEOUT(recorder->events.size(), 2, kNotifyWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(server.hasPendingConnections(), kNotifyWaitMs);
        peer = server.nextPendingConnection();
    }
    // The thread's end deleted the controller, and with it the open pipe.
    QVERIFY(controller.isNull());
    QTRY_COMPARE_WITH_TIMEOUT(peer->state(), QAbstractSocket::UnconnectedState, kNotifyWaitMs);
}

void TestControllerLifecycle::traceLinesMaskAccessCode()
{
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost));
    handler->portSetNetwork("TcpPeer", "127.0.0.1", 0, "127.0.0.1", server.serverPort(), 0,
                            kReplyTimeoutMs, false);
    ControllerRig rig(handler, "TcpPeer", recorder);
    // Connected before open(), so that no received bytes can go by untraced.
    connect(rig.controller.data(), &KSController::sigKestaMessageData, recorder, &Recorder::onTrace);
    rig.controller->open();
    QTRY_COMPARE_WITH_TIMEOUT(recorder->events.size(), 2, kNotifyWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(server.hasPendingConnections(), kNotifyWaitMs);

    // Bytes that arrive are traced as they are, but for the access code.
    QTcpSocket *peer = server.nextPendingConnection();
    peer->write(QByteArray("x") + handler->getPicAccessCode().toLatin1() + "y");
    QTRY_VERIFY_WITH_TIMEOUT(!recorder->traces.isEmpty(), kNotifyWaitMs);
    // x is 78h and y is 79h; the eight masked bytes between them are the access code, one "**h"
    // for each character. The neighbours stay readable, which shows that the mask covers the code
    // and nothing more.
    QCOMPARE(recorder->traces.first(),
             QStringLiteral("RX:78h **h **h **h **h **h **h **h **h 79h "));
}

FLASH_TEST_MAIN(TestControllerLifecycle)
#include "tst_controller_lifecycle.moc"
