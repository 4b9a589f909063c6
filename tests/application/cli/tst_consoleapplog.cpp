// ctest-label: acceptance
// The application log of console runs of the built program: a log that
// cannot be saved (its folder on a full filesystem, a file-size limit, a
// disk that reports a write error at the sync or the close) stays
// as it was, byte for byte, the failure is told once on the standard error
// (nothing with -q) and the run ends with its own code; the log reaches its
// file while the run goes, so a run killed with SIGKILL keeps its lines up
// to moments before; two runs that overlap on one settings folder both keep
// their lines. Each run upgrades one AVR module on a simulator of its own
// through a stored network port.

#include "flashtest.h"

#include "consolerun.h"
#include "filefaults.h"
#include "oldermodules.h"
#include "programenvironment.h"
#include "simbus.h"
#include "simserver.h"
#include "simtypes.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>

#include <cerrno>
#include <csignal>
#include <memory>

namespace {

using flashtest::ConsoleRun;

constexpr int kRunTimeoutMs = 60000;
// A line reaches the log file within about 2 s while the run goes.
constexpr qint64 kLineInFileMs = 2000;
// The stored port's reply time-out: long enough for a simulator on a
// loaded machine to answer within it (see the fault matrix).
constexpr int kPortTimeoutMs = 250;
// Reply latency of a module behind a real line: the transfer lasts seconds.
constexpr int kLineLatencyMs = 5;
// The file-size limit of the runs that have one, in KiB.
constexpr int kFileSizeLimitKiB = 64;

constexpr quint8 kAvrAddress = 3;
const QByteArray kLineEnd = "\r\n";
const QByteArray kStartup = "***** Application startup *****";
const QByteArray kShutdown = "***** Application shutdown *****";
const QString kLogFolder = QStringLiteral("data/Veltrano/Flashwright");

QByteArray moduleName(const QString &port)
{
    return "0x0030-Laser module type 0x30 at addr 3 on port " + port.toUtf8() + " - ";
}

tSimModuleConfig olderAvrModule(int replyDelayMs)
{
    tSimModuleConfig config = flashtest::olderModule(kAvrAddress, flashtest::kAvrType);
    config.replyDelayMs = replyDelayMs;
    return config;
}

// An old log of a run before, as the program writes one, of size bytes at
// least (the last line is padded to exactly size when given).
QByteArray oldLog(int size)
{
    QByteArray log;
    for (int i = 1; log.size() < size - 64; ++i)
        log += "\n2024-01-01 00:00:00 line " + QByteArray::number(i) + " of the run before";
    log += "\n2024-01-01 00:00:01 ";
    log += QByteArray(size - log.size(), 'x');
    return log;
}

// The log lines of text without their time stamps.
QList<QByteArray> unstamped(const QByteArray &log)
{
    QList<QByteArray> lines;
    for (const QByteArray &line : log.split('\n'))
        lines.append(line.mid(20));
    return lines;
}

// The status lines of a run's standard output that name port ("Opening:
// Bench", the module's lines), in order; progress lines, which only the
// console gets, left out.
QList<QByteArray> statusLines(const QByteArray &out, const QString &port)
{
    QList<QByteArray> lines;
    const QList<QByteArray> pieces = out.split('\n');
    for (QByteArray piece : pieces) {
        if (!piece.endsWith('\r'))
            continue;
        piece.chop(1);
        piece = piece.mid(piece.lastIndexOf('\r') + 1);
        if (piece.contains(port.toUtf8()) && !piece.contains("Progress"))
            lines.append(piece);
    }
    return lines;
}

// Whether every line of wanted is in lines, in the same order.
bool inOrder(const QList<QByteArray> &wanted, const QList<QByteArray> &lines)
{
    int at = 0;
    for (const QByteArray &line : wanted) {
        at = lines.indexOf(line, at);
        if (at < 0)
            return false;
        ++at;
    }
    return true;
}

// Why a log cannot be saved.
enum eSaveFault {
    FaultFullFilesystem, // its folder on a full filesystem
    FaultFileSizeLimit,  // a file-size limit of the run
    FaultSync,           // fdatasync of every new log fails
    FaultClose,          // close of every new log reports a write error
};

// A console run of the program in home upgrading the AVR module behind its
// stored port to the simulator at simPort.
class AppLogRun : public ConsoleRun
{
public:
    AppLogRun(const QTemporaryDir &home, const QString &port, quint16 simPort)
        : ConsoleRun(home.path()), port(port)
    {
        storeTcpPort(port, simPort, kPortTimeoutMs, kAvrAddress, kAvrAddress);
    }

    // -c -a -p port, with -q when quiet; under a file-size limit of
    // fileSizeLimitKiB when above 0.
    void start(bool quiet = false, int fileSizeLimitKiB = 0)
    {
        QStringList arguments = upgradeArguments(port);
        if (quiet)
            arguments.append(QStringLiteral("-q"));
        if (fileSizeLimitKiB > 0)
            startWithFileSizeLimit(arguments, fileSizeLimitKiB);
        else
            ConsoleRun::start(arguments);
    }

    const QString port;
};

} // namespace

class TestConsoleAppLog : public QObject
{
    Q_OBJECT

private slots:
    void logThatCannotBeSavedStaysWholeAndIsToldOnce_data()
    {
        QTest::addColumn<int>("fault");
        QTest::addColumn<bool>("quiet");
        QTest::newRow("full filesystem") << int(FaultFullFilesystem) << false;
        QTest::newRow("full filesystem, quiet") << int(FaultFullFilesystem) << true;
        QTest::newRow("file-size limit") << int(FaultFileSizeLimit) << false;
        QTest::newRow("file-size limit, quiet") << int(FaultFileSizeLimit) << true;
        QTest::newRow("sync fails") << int(FaultSync) << false;
        QTest::newRow("close fails") << int(FaultClose) << false;
    }

    void logThatCannotBeSavedStaysWholeAndIsToldOnce()
    {
        QFETCH(int, fault);
        QFETCH(bool, quiet);
        const bool fullFilesystem = fault == FaultFullFilesystem;
        SimServer sim;
        sim.bus()->addModule(olderAvrModule(0));
        QVERIFY(sim.startTcp());
        QTemporaryDir home;
        AppLogRun run(home, QStringLiteral("Bench"), sim.tcpPort());
        const QString folder = home.filePath(kLogFolder);

        std::unique_ptr<flashtest::SmallFilesystem> filesystem;
        QByteArray old;
        QString reason;
        if (fullFilesystem) {
            filesystem.reset(new flashtest::SmallFilesystem(folder));
            if (!filesystem->mounted())
                QSKIP(qPrintable(filesystem->failure()));
            old = oldLog(16 * 1024);
            reason = flashtest::systemErrorText(ENOSPC);
        } else if (fault == FaultFileSizeLimit) {
            // As large as the limit allows: any line more is too much.
            QVERIFY(QDir().mkpath(folder));
            old = oldLog(kFileSizeLimitKiB * 1024);
            reason = flashtest::systemErrorText(EFBIG);
        } else {
            // The disk reports its write error at the sync or the close of
            // every new log (as a failing disk or a network filesystem
            // does).
            QVERIFY(QDir().mkpath(folder));
            old = oldLog(16 * 1024);
            reason = flashtest::systemErrorText(EIO);
            QProcessEnvironment env = run.process.processEnvironment();
            env.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(FLASH_FAULT_INJECT_LIBRARY));
            env.insert(fault == FaultSync ? QStringLiteral("FLASHTEST_FAIL_SYNC_OF")
                                          : QStringLiteral("FLASHTEST_FAIL_CLOSE_OF"),
                       QStringLiteral("/.Flashwright.log."));
            run.process.setProcessEnvironment(env);
        }
        {
            QFile file(run.logFilePath());
            QVERIFY(file.open(QIODevice::WriteOnly));
            QCOMPARE(file.write(old), qint64(old.size()));
        }
        if (filesystem)
            filesystem->fill();

        run.start(quiet, fault == FaultFileSizeLimit ? kFileSizeLimitKiB : 0);
        QTRY_VERIFY_WITH_TIMEOUT(run.finished(), kRunTimeoutMs);
        // The run's own outcome and code.
        QVERIFY2(run.endedWith(0), run.contextWithLog().constData());
        QCOMPARE(sim.bus()->completedTransfers(kAvrAddress), 1);
        QVERIFY2(run.logFile() == old, run.contextWithLog().constData());
        if (quiet) {
            QVERIFY2(run.out.isEmpty() && run.err.isEmpty(), run.contextWithLog().constData());
            return;
        }
        QVERIFY2(run.out.endsWith(kLineEnd + "Upload completed." + kLineEnd),
                 run.contextWithLog().constData());
        const QByteArray told =
            QStringLiteral("Could not save %1: %2").arg(run.logFilePath(), reason).toUtf8();
        QVERIFY2(run.err.contains(told + kLineEnd), run.contextWithLog().constData());
        QVERIFY2(run.err.count("Could not save") == 1, run.contextWithLog().constData());
    }

    // SIGKILL while the module's application is being written.
    void killedRunKeepsItsLinesUpToMomentsBefore()
    {
        SimServer sim;
        sim.bus()->addModule(olderAvrModule(kLineLatencyMs));
        QVERIFY(sim.startTcp());
        QTemporaryDir home;
        AppLogRun run(home, QStringLiteral("Bench"), sim.tcpPort());
        run.start();

        // A status line of the transfer, in the log as on the console.
        const QByteArray startedFront = moduleName(run.port) + "Upload started with Application version";
        const auto startedLine = [&run, &startedFront]() {
            const QList<QByteArray> status = statusLines(run.out, run.port);
            for (const QByteArray &line : status) {
                if (line.startsWith(startedFront))
                    return line;
            }
            return QByteArray();
        };
        QTRY_VERIFY_WITH_TIMEOUT(!startedLine().isEmpty() || run.finished(), kRunTimeoutMs);
        QVERIFY2(!run.finished(), run.contextWithLog().constData());
        const QByteArray started = startedLine();
        QElapsedTimer sinceOnConsole;
        sinceOnConsole.start();
        QTRY_VERIFY_WITH_TIMEOUT(run.logFile().contains(started) || run.finished(), kRunTimeoutMs);
        const qint64 inFileAfterMs = sinceOnConsole.elapsed();
        QVERIFY2(!run.finished(), run.contextWithLog().constData());
        QVERIFY2(inFileAfterMs <= kLineInFileMs, QByteArray::number(inFileAfterMs).constData());

        const pid_t pid = pid_t(run.process.processId());
        QVERIFY(pid > 0);
        ::kill(pid, SIGKILL);
        QTRY_VERIFY_WITH_TIMEOUT(run.finished(), kRunTimeoutMs);
        QCOMPARE(run.process.exitStatus(), QProcess::CrashExit);
        QCOMPARE(sim.bus()->completedTransfers(kAvrAddress), 0);

        // The run's lines as far as they came: a whole log without the
        // shutdown line that only an ending run writes.
        const QList<QByteArray> lines = unstamped(run.logFile());
        QVERIFY2(inOrder({QByteArray(), kStartup, "Application params: -c -a -p Bench", started}, lines),
                 run.contextWithLog().constData());
        QVERIFY2(!lines.contains(kShutdown), run.contextWithLog().constData());
    }

    // Two runs on one settings folder, each with its own port and module,
    // started at once.
    void overlappingRunsKeepEachOthersLines()
    {
        SimServer simA;
        SimServer simB;
        simA.bus()->addModule(olderAvrModule(kLineLatencyMs));
        simB.bus()->addModule(olderAvrModule(kLineLatencyMs));
        QVERIFY(simA.startTcp());
        QVERIFY(simB.startTcp());
        QTemporaryDir home;
        AppLogRun runA(home, QStringLiteral("BenchA"), simA.tcpPort());
        AppLogRun runB(home, QStringLiteral("BenchB"), simB.tcpPort());
        runA.start();
        runB.start();
        QTRY_VERIFY_WITH_TIMEOUT(runA.finished() && runB.finished(), kRunTimeoutMs);
        QVERIFY2(runA.endedWith(0), runA.contextWithLog().constData());
        QVERIFY2(runB.endedWith(0), runB.contextWithLog().constData());

        const QList<QByteArray> lines = unstamped(runA.logFile());
        QCOMPARE(lines.count(kStartup), 2);
        QCOMPARE(lines.count(kShutdown), 2);
        for (AppLogRun *run : {&runA, &runB}) {
            const QList<QByteArray> status = statusLines(run->out, run->port);
            QVERIFY2(status.size() >= 4, status.join('\n').constData());
            QVERIFY2(inOrder(QList<QByteArray>{"Application params: -c -a -p " + run->port.toUtf8()}
                                 + status,
                             lines),
                     run->contextWithLog().constData());
        }
    }
};

FLASH_TEST_MAIN(TestConsoleAppLog)
#include "tst_consoleapplog.moc"
