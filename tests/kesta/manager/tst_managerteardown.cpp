// ctest-label: bus
// The bus manager goes with the application object, its parent, while a
// port is still open: its close then runs where no event loop can run any
// more (the application object is being destroyed). It must still come back
// within its own bound, without a nested event loop or a timer that can no
// longer work. The program closes its ports before that moment; this is
// what is left for the manager's destructor.
//
// The test makes and destroys its own application objects, so it has no
// application object of QtTest's.
#include "flashtest.h"
#include "kshandler.h"
#include "qtnotes.h"
#include "watchdog.h"

#include <QElapsedTimer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>

namespace {

constexpr int kReplyTimeoutMs = 50;
constexpr int kScanWaitMs = 15000;
// 2000 + 200 for the one port + 2000 of ControllerCloseAll, and the time a
// loaded machine takes beyond its waits.
constexpr int kCloseBoundMs = 4200;
constexpr int kCloseMarginMs = 1500;
// A teardown still running by then never ends.
constexpr int kWatchdogMs = 20000;

// A TCP port on 127.0.0.1 that takes connections in the system's backlog
// and never answers: the port opens and its scan runs into time-outs. No
// Qt object, so that it outlives the application objects.
class SilentListener
{
public:
    SilentListener()
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (m_fd < 0 || ::bind(m_fd, reinterpret_cast<sockaddr *>(&address), length) != 0
            || ::listen(m_fd, 8) != 0
            || ::getsockname(m_fd, reinterpret_cast<sockaddr *>(&address), &length) != 0)
            return;
        m_port = ntohs(address.sin_port);
    }
    ~SilentListener()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    SilentListener(const SilentListener &) = delete;
    SilentListener &operator=(const SilentListener &) = delete;

    quint16 port() const { return m_port; }

private:
    int m_fd = -1;
    quint16 m_port = 0;
};

} // namespace

class TestManagerTeardown : public QObject
{
    Q_OBJECT

private slots:
    void openPortClosesWhileTheApplicationObjectGoes_data()
    {
        QTest::addColumn<bool>("scanning");
        QTest::newRow("idle") << false;
        QTest::newRow("during its scan") << true;
    }

    void openPortClosesWhileTheApplicationObjectGoes()
    {
        QFETCH(bool, scanning);
        SilentListener peer;
        QVERIFY(peer.port() != 0);

        std::unique_ptr<QCoreApplication> app = flashtest::makeCoreApplication();
        auto *handler = new KSHandler(app.get());
        handler->setAdvancedSettingsEnabled(true);
        handler->setSpecificScan(true);
        // A scan that goes on for long (silent addresses at the time-out).
        handler->setSpecificScanRange(1, 200);
        QCOMPARE(handler->portSetNetwork(QStringLiteral("Rack"), QStringLiteral("127.0.0.1"), 0,
                                         QStringLiteral("127.0.0.1"), peer.port(), 0,
                                         kReplyTimeoutMs, false),
                 NetworkPipeOk);
        bool opened = false;
        bool scanStarted = false;
        QObject::connect(handler, &KSHandler::sigControllerOpened, app.get(),
                         [&] { opened = true; });
        QObject::connect(handler, &KSHandler::sigBusScanningStarted, app.get(),
                         [&] { scanStarted = true; });
        // Without the automatic mode the open port waits, idle, for work.
        handler->ControllerOpenAll({QStringLiteral("Rack")}, scanning, true);
        QTRY_VERIFY_WITH_TIMEOUT(opened && scanStarted == scanning, kScanWaitMs);
        QVERIFY(handler->isAnyControllerOpen());

        // Qt's notes while the application object goes: an event loop or a
        // timer asked for where none can work.
        flashtest::QtNotes notes(true);
        QElapsedTimer elapsed;
        elapsed.start();
        {
            flashtest::Watchdog watchdog(kWatchdogMs, "the bus manager's teardown");
            app.reset(); // and with it the manager
        }
        const qint64 tookMs = elapsed.elapsed();
        notes.stop();

        QVERIFY2(tookMs < kCloseBoundMs + kCloseMarginMs,
                 qPrintable(QString::number(tookMs) + QStringLiteral(" ms")));
        for (const QString &note : notes.texts()) {
            QVERIFY2(!note.contains(QLatin1String("QEventLoop"))
                         && !note.contains(QLatin1String("startTimer")),
                     qPrintable(note));
        }
    }
};

FLASH_TEST_MAIN_OWN_APPLICATIONS(TestManagerTeardown)

#include "tst_managerteardown.moc"
