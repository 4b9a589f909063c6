// ctest-label: acceptance
// Console runs of the built program against a peer that floods its port
// with random bytes as fast as the line takes them (a port pointing at a
// streaming service, a converter at the wrong speed behind a fast link).
// The receiver judges the noise as it judges any damaged reply, so a scan
// under the flood ends "No modules found." (100) and a transfer cut off by
// it "Upload failed. Please cycle power and try again." (200), each within
// a minute, and the program's peak memory (VmHWM) stays far below what a
// read of everything the peer sends would take. Each run has its own HOME and XDG
// folders, a stored port to its own simulator and a scan of a few addresses.

#include "flashtest.h"

#include "consolerun.h"
#include "oldermodules.h"
#include "processmemory.h"
#include "programenvironment.h"
#include "simbus.h"
#include "simserver.h"
#include "simtypes.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QSettings>
#include <QTimer>

#include <sys/resource.h>

namespace {

constexpr int kRunTimeoutMs = 60000;
// Peak resident memory a run may reach: the program needs some 30 MB, and a
// read of a whole flood needed 0.4 to 2 GB before it failed.
constexpr long kPeakMemoryBoundKb = 200 * 1024;
// Every port's reply time-out: a loaded machine's simulator answers well
// within it (see the fault matrix).
constexpr int kPortTimeoutMs = 250;
const QString kPortName = QStringLiteral("Bench");
const QString kLineName = QStringLiteral("ttySIM");
constexpr int kScanFirst = 1;
constexpr int kScanLast = 3;
constexpr quint8 kModuleAddress = 2;
// Records the module takes before the flood begins in a transfer.
constexpr int kRecordsBeforeFlood = 20;
// The flood reached the program: far more than all replies of a run.
constexpr qint64 kFloodAtLeastBytes = 64 * 1024;

enum Transports { TransportTcp, TransportUdp, TransportPty };

// How often the running program's VmHWM is read.
constexpr int kMemorySampleMs = 10;

// Peak resident memory of the largest child this process has waited for, in
// kilobytes: the VmHWM of that run at its end.
long peakChildMemoryKb()
{
    rusage usage {};
    return ::getrusage(RUSAGE_CHILDREN, &usage) == 0 ? usage.ru_maxrss : 0;
}

} // namespace

class TestFlood : public QObject
{
    Q_OBJECT

private slots:
    void floodEndsInTheRunsOwnFailure_data()
    {
        QTest::addColumn<int>("transport");
        QTest::addColumn<bool>("midTransfer");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QByteArray>("lastLine");
        const QByteArray noModules = "No modules found.";
        const QByteArray failed = "Upload failed. Please cycle power and try again.";
        // From the module's first telegram on: the scan finds nothing.
        QTest::newRow("tcp-scan") << int(TransportTcp) << false << 100 << noModules;
        QTest::newRow("udp-scan") << int(TransportUdp) << false << 100 << noModules;
        // After some records of the module's transfer.
        QTest::newRow("tcp-mid-transfer") << int(TransportTcp) << true << 200 << failed;
        QTest::newRow("pty-mid-transfer") << int(TransportPty) << true << 200 << failed;
    }

    void floodEndsInTheRunsOwnFailure()
    {
        QFETCH(int, transport);
        QFETCH(bool, midTransfer);
        QFETCH(int, exitCode);
        QFETCH(QByteArray, lastLine);

        SimServer sim;
        sim.bus()->addModule(flashtest::olderModule(kModuleAddress, flashtest::kAvrType));
        tSimFault flood;
        flood.kind = SimFaultFlood;
        if (midTransfer) {
            flood.reg = SimWire::kRegUploadRecord;
            flood.skip = kRecordsBeforeFlood;
        }
        sim.bus()->addFault(kModuleAddress, flood);

        QTemporaryDir home;
        flashtest::ConsoleRun run(home.path());
        const QString config = run.configHome();
        flashtest::writeScanSettings(config, kScanFirst, kScanLast);
        QString port = kPortName;
        if (transport == TransportTcp) {
            QVERIFY2(sim.startTcp(), qPrintable(sim.errorString()));
            flashtest::writeTcpPort(config, kPortName, sim.tcpPort(), kPortTimeoutMs);
        } else if (transport == TransportUdp) {
            QVERIFY2(sim.startUdp(), qPrintable(sim.errorString()));
            flashtest::writeNetworkPort(config, kPortName, QStringLiteral("UDP"), sim.udpPort(),
                                        kPortTimeoutMs);
        } else {
            QVERIFY2(sim.startPty(), qPrintable(sim.errorString()));
            QSettings settings(config + QStringLiteral("/Veltrano/Veltrano.ini"), QSettings::IniFormat);
            settings.setValue(QStringLiteral("Communication/Settings/ExtraSerialPorts"),
                              QString(kLineName + QLatin1Char('=') + sim.ptyPath()));
            settings.setValue(QStringLiteral("Communication/Settings/SerialportTimeout"),
                              kPortTimeoutMs);
            settings.sync();
            port = kLineName;
        }

        // The run's peak memory: its VmHWM while it runs, and its figure at
        // the end when it is the largest of this test's runs so far.
        const long largestBeforeKb = peakChildMemoryKb();
        long peakKb = 0;
        QTimer sampler;
        connect(&sampler, &QTimer::timeout, &run.process,
                [&]() { peakKb = qMax(peakKb, flashtest::vmHwmKb(run.pid())); });
        QElapsedTimer clock;
        clock.start();
        run.start(flashtest::ConsoleRun::upgradeArguments(port));
        QProcess &process = run.process;
        QVERIFY(process.waitForStarted());
        sampler.start(kMemorySampleMs);
        QTRY_VERIFY_WITH_TIMEOUT(run.finished(), kRunTimeoutMs);
        const qint64 tookMs = clock.elapsed();
        sampler.stop();
        if (peakChildMemoryKb() > largestBeforeKb)
            peakKb = qMax(peakKb, peakChildMemoryKb());
        const QByteArray &out = run.out;
        const QByteArray context = run.context();

        QVERIFY2(process.exitStatus() == QProcess::NormalExit, context.constData());
        QVERIFY2(process.exitCode() == exitCode,
                 (QByteArray::number(process.exitCode()) + "\n" + context).constData());
        QVERIFY2(out.endsWith("\r\n" + lastLine + "\r\n"), context.constData());
        QVERIFY2(tookMs < kRunTimeoutMs, QByteArray::number(tookMs).constData());
        QVERIFY2(peakKb > 0 && peakKb < kPeakMemoryBoundKb,
                 qPrintable(QStringLiteral("peak %1 kB").arg(peakKb)));

        // The flood did reach the program, in its scan or in its transfer.
        QVERIFY2(sim.bus()->floodBytes() >= kFloodAtLeastBytes,
                 QByteArray::number(sim.bus()->floodBytes()).constData());
        QCOMPARE(sim.bus()->completedTransfers(kModuleAddress), 0);
        if (midTransfer)
            QCOMPARE(sim.bus()->records(kModuleAddress).size(), kRecordsBeforeFlood);
        else
            QCOMPARE(sim.bus()->entryAttempts(kModuleAddress), 0);
        qInfo("%s: exit %d after %lld ms, %lld flood bytes sent, peak memory %ld kB",
              QTest::currentDataTag(), process.exitCode(), tookMs, sim.bus()->floodBytes(), peakKb);
    }
};

FLASH_TEST_MAIN(TestFlood)
#include "tst_flood.moc"
