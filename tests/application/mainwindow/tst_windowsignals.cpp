// ctest-label: acceptance
// The built program in window mode (offscreen) takes a signal that asks it
// to end as a close request: one that comes while the automatic run writes
// a module's firmware is refused, as a close is, and the run goes on to its
// end, the window still open for its count-down (exit 0); the request is
// noted in the application log.

#include "flashtest.h"

#include "oldermodules.h"
#include "programenvironment.h"
#include "simbus.h"
#include "simserver.h"
#include "simtypes.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>

#include <csignal>

namespace {

// The count-down alone lasts 10 s.
constexpr int kWindowRunTimeoutMs = 90000;
// The program ends no sooner than this after the module's transfer when the
// window stayed open for the count-down (a window closed during the run
// ends the program as soon as the run is over).
constexpr qint64 kCountDownAtLeastMs = 8000;
constexpr quint8 kModuleAddress = 2;
// The module is reached through a stored port whose reply time-out leaves a
// loaded machine's simulator time to answer (see the fault matrix).
const QString kPortName = QStringLiteral("Bench");
constexpr int kPortTimeoutMs = 250;
constexpr int kReplyDelayMs = 5;

} // namespace

class TestWindowSignals : public QObject
{
    Q_OBJECT

private slots:
    void signalDuringATransferIsARefusedCloseRequest()
    {
        SimServer sim;
        tSimModuleConfig module = flashtest::olderModule(kModuleAddress, flashtest::kAvrType);
        // Answers a few milliseconds late, as behind a real line: the transfer
        // lasts seconds, so the signal surely comes while it runs, also when a
        // loaded machine holds this test up for a while.
        module.replyDelayMs = kReplyDelayMs;
        sim.bus()->addModule(module);
        QVERIFY(sim.startTcp());
        QTemporaryDir home;
        const QString config = home.path() + QStringLiteral("/config");
        flashtest::writeScanSettings(config, kModuleAddress, kModuleAddress);
        flashtest::writeTcpPort(config, kPortName, sim.tcpPort(), kPortTimeoutMs);
        QProcess process;
        process.setProcessEnvironment(flashtest::programEnvironment(home.path()));
        process.start(QStringLiteral(FLASHWRIGHT_EXECUTABLE),
                      {QStringLiteral("-a"), QStringLiteral("-p"), kPortName});
        QVERIFY(process.waitForStarted());

        // The module's bootloader takes records: the transfer runs.
        QTRY_VERIFY_WITH_TIMEOUT(sim.bus()->recordWrites(kModuleAddress) > 0
                                     || process.state() == QProcess::NotRunning,
                                 kWindowRunTimeoutMs);
        const pid_t pid = pid_t(process.processId());
        QVERIFY(process.state() == QProcess::Running && pid > 0);
        ::kill(pid, SIGTERM);

        QTRY_VERIFY_WITH_TIMEOUT(sim.bus()->completedTransfers(kModuleAddress) > 0
                                     || process.state() == QProcess::NotRunning,
                                 kWindowRunTimeoutMs);
        QElapsedTimer sinceTransfer;
        sinceTransfer.start();
        QTRY_VERIFY_WITH_TIMEOUT(process.state() == QProcess::NotRunning, kWindowRunTimeoutMs);
        const qint64 endedAfterMs = sinceTransfer.elapsed();
        QFile logFile(home.filePath(QStringLiteral("data/Veltrano/Flashwright/Flashwright.log")));
        QVERIFY(logFile.open(QIODevice::ReadOnly));
        const QByteArray log = logFile.readAll();
        const QByteArray context = process.readAllStandardError() + "\n" + log;
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QVERIFY2(process.exitCode() == 0, context.constData());
        QCOMPARE(sim.bus()->completedTransfers(kModuleAddress), 1);
        // The request came during the transfer, and the window stayed.
        const int request = log.indexOf("Close requested by SIGTERM.");
        const int completed = log.indexOf("Upload completed with Application version 3.12-152");
        QVERIFY2(request >= 0 && completed > request, log.constData());
        QVERIFY2(log.contains("***** Application shutdown *****"), log.constData());
        QVERIFY2(endedAfterMs >= kCountDownAtLeastMs,
                 (QByteArray::number(endedAfterMs) + " ms\n" + context).constData());
    }
};

FLASH_TEST_MAIN(TestWindowSignals)
#include "tst_windowsignals.moc"
