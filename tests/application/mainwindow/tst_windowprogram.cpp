// ctest-label: acceptance
// Black-box runs of the built program in window mode (offscreen) against
// simulated module buses: an automatic run upgrades the modules and ends
// through its count-down with the run's exit code; a plain start keeps the
// window open until the test ends it. Each run has its own HOME and XDG
// folders, a bus-library settings file that limits the scan to a few
// addresses, and its own simulator; the runs go at once.

#include "flashtest.h"

#include "programenvironment.h"
#include "simbus.h"
#include "simserver.h"
#include "simtypes.h"

#include <QProcess>
#include <QSettings>

#include <memory>
#include <vector>

namespace {

// The count-down alone lasts 10 s.
constexpr int kWindowRunTimeoutMs = 90000;
// A plain start must still be running this long after it began (its
// start-up run has long ended by then).
constexpr int kStaysOpenMs = 3000;
constexpr int kScanFirstAddress = 1;
constexpr int kScanLastAddress = 4;
constexpr quint8 kAvrAddress = 2;
constexpr quint8 kPicAddress = 3;

tSimModuleConfig module(quint8 address, quint16 type, const QString &app, const QString &boot)
{
    tSimModuleConfig config;
    config.address = address;
    config.moduleType = type;
    config.appVersion = app;
    config.bootVersion = boot;
    config.rebootDelayMs = 50;
    return config;
}

struct tWindowRun
{
    const char *name = "";
    bool modules = false;      // an AVR and a PIC module older than the package
    QStringList extraArgs;
    int exitCode = 0;
    std::unique_ptr<SimServer> sim;
    std::unique_ptr<QTemporaryDir> home;
    std::unique_ptr<QProcess> process;
};

} // namespace

class TestWindowProgram : public QObject
{
    Q_OBJECT

private:
    const QString program = QStringLiteral(FLASHWRIGHT_EXECUTABLE);

    static QProcessEnvironment environment(const QString &home)
    {
        QProcessEnvironment env = flashtest::programEnvironment(home);
        flashtest::writeScanSettings(home + QStringLiteral("/config"), kScanFirstAddress,
                                     kScanLastAddress);
        return env;
    }

    bool start(tWindowRun &run)
    {
        run.sim.reset(new SimServer);
        if (run.modules) {
            run.sim->bus()->addModule(
                module(kAvrAddress, 0x0030, QStringLiteral("3.10"), QStringLiteral("1.05-12")));
            run.sim->bus()->addModule(
                module(kPicAddress, 0x0021, QStringLiteral("2.00"), QStringLiteral("1.02")));
        }
        if (!run.sim->startTcp())
            return false;
        run.home.reset(new QTemporaryDir);
        QStringList args{QStringLiteral("-a"), QStringLiteral("-p"),
                         QStringLiteral("tcp,127.0.0.1:%1").arg(run.sim->tcpPort())};
        args << run.extraArgs;
        run.process.reset(new QProcess);
        run.process->setProcessEnvironment(environment(run.home->path()));
        run.process->start(program, args);
        return run.process->waitForStarted();
    }

private slots:
    void automaticRunsEndThroughTheCountDown()
    {
        std::vector<tWindowRun> runs(2);
        runs[0].name = "upgrade";
        runs[0].modules = true;
        runs[0].exitCode = 0;
        runs[1].name = "no-modules";
        runs[1].exitCode = 100;
        for (tWindowRun &run : runs)
            QVERIFY2(start(run), run.name);

        for (tWindowRun &run : runs) {
            QVERIFY2(run.process->waitForFinished(kWindowRunTimeoutMs), run.name);
            const QByteArray err = run.process->readAllStandardError();
            QVERIFY2(run.process->exitStatus() == QProcess::NormalExit,
                     (QByteArray(run.name) + ": " + err).constData());
            QVERIFY2(run.process->exitCode() == run.exitCode,
                     (QByteArray(run.name) + ": " + QByteArray::number(run.process->exitCode())
                      + "\n" + err)
                         .constData());
            // The window mode writes nothing to the standard output.
            QCOMPARE(run.process->readAllStandardOutput(), QByteArray());
        }
        QCOMPARE(runs[0].sim->bus()->completedTransfers(kAvrAddress), 1);
        QCOMPARE(runs[0].sim->bus()->completedTransfers(kPicAddress), 1);

        // The application log of the upgrade was saved at the exit.
        QFile log(runs[0].home->path() + QStringLiteral("/data/Veltrano/Flashwright/Flashwright.log"));
        QVERIFY(log.open(QIODevice::ReadOnly));
        const QByteArray text = log.readAll();
        QVERIFY2(text.contains("Successfully uploaded firmware to 2 modules."), text.constData());
        QVERIFY2(text.contains("***** Application shutdown *****"), text.constData());
    }

    void plainStartStaysOpen()
    {
        QTemporaryDir home;
        QProcess process;
        process.setProcessEnvironment(environment(home.path()));
        process.start(program, QStringList());
        QVERIFY(process.waitForStarted());
        // Finishing within the time counts as a failure; running on is the
        // expected outcome.
        QVERIFY2(!process.waitForFinished(kStaysOpenMs), process.readAllStandardError().constData());
        QCOMPARE(process.state(), QProcess::Running);
        process.terminate();
        QVERIFY(process.waitForFinished(kWindowRunTimeoutMs));
    }
};

FLASH_TEST_MAIN(TestWindowProgram)
#include "tst_windowprogram.moc"
