// ctest-label: acceptance
// Console runs of the built program started as production lines start it: by
// a supervisor or a wrapper that closes the standard streams, by cron or a
// service without a runtime folder, for a user whose home cannot be written.
// With closed streams the upgrade runs to its end (nothing interrupts it)
// and the log holds the run; a quiet run writes nothing at all to either
// stream, whatever its environment (also where the system makes no file in
// memory to catch the font library's lines in); a run that is not quiet
// shows none of Qt's or the font library's own complaints, only the
// program's lines. Each
// run has its own simulator with an AVR and a PIC module older than the
// package and its own home.

#include "flashtest.h"

#include "consolerun.h"
#include "oldermodules.h"
#include "programenvironment.h"
#include "simbus.h"
#include "simserver.h"
#include "simtypes.h"
#include "uncachedfonts.h"
#include "unprivilegeduser.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>

#include <memory>
#include <vector>

#include <sys/stat.h>

namespace {

using flashtest::ConsoleRun;
using flashtest::kAvrType;
using flashtest::kPicType;
using flashtest::olderModule;

constexpr int kRunTimeoutMs = 90000;
// A stored port with the reply time-out that a simulator on a loaded
// machine answers within (see the fault matrix).
const QString kPortName = QStringLiteral("Line");
constexpr int kPortTimeoutMs = 250;
constexpr quint8 kAvrAddress = 2;
constexpr quint8 kPicAddress = 3;
const QByteArray kAvrName = "0x0030-Laser module type 0x30 at addr 2 on port Line - ";
const QByteArray kPicName = "0x0021-PIC laser module type 0x21 at addr 3 on port Line - ";
const QByteArray kShutdownLine = "***** Application shutdown *****";

// How a case starts the program.
enum eStreams {
    StreamsOpen,
    StreamsAllClosed,    // <&- >&- 2>&-
    StreamsOutputClosed, // >&- 2>&-
};

enum eEnvironment {
    EnvironmentTest,          // the test's home with its runtime folder
    EnvironmentNoRuntime,     // no XDG_RUNTIME_DIR (cron, sudo, a service)
    EnvironmentUnwritableHome // and a home nothing can be written in, fonts without a cache
};

// What a root run finds in a user's home.
enum eUsersHome {
    HomeWithFiles,           // the user's settings file and log
    HomeFresh,               // no log folder, no Flashwright.ini
    HomeWithLinksToRootFiles // both replaced by links to root-only files
};

// Owner, group and mode of a path (a link's own), as "uid:gid mode".
QString ownership(const QString &path)
{
    struct stat info = {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return QStringLiteral("<missing>");
    return QStringLiteral("%1:%2 %3").arg(info.st_uid).arg(info.st_gid).arg(info.st_mode & 07777, 0, 8);
}

struct tEnvironmentCase
{
    const char *name;
    eStreams streams;
    eEnvironment environment;
    bool quiet;
    // The system makes no file in memory (an older kernel, a filter of
    // system calls), where the program catches the font library's lines.
    bool noMemoryFile = false;
};

struct tEnvironmentRun
{
    tEnvironmentCase spec;
    std::unique_ptr<SimServer> sim;
    std::unique_ptr<QTemporaryDir> home;
    std::unique_ptr<ConsoleRun> run;
};

QProcessEnvironment environmentOf(eEnvironment environment, const QString &home)
{
    if (environment == EnvironmentTest)
        return flashtest::programEnvironment(home);
    QProcessEnvironment env = flashtest::programEnvironmentWithoutRuntimeFolder(home);
    if (environment == EnvironmentUnwritableHome) {
        // Below a regular file nothing can be made, not even by root; the
        // bus settings stay readable in the config folder.
        QFile(home + QStringLiteral("/afile")).open(QIODevice::WriteOnly);
        env.insert(QStringLiteral("HOME"), home + QStringLiteral("/afile/home"));
        env.remove(QStringLiteral("XDG_DATA_HOME"));
        env.remove(QStringLiteral("XDG_CACHE_HOME"));
        env.insert(QStringLiteral("FONTCONFIG_FILE"), flashtest::writeUncachedFontConfig(home));
    }
    return env;
}

} // namespace

class TestConsoleEnvironments : public QObject
{
    Q_OBJECT

private:
    static bool start(tEnvironmentRun &run)
    {
        run.sim.reset(new SimServer);
        run.sim->bus()->addModule(olderModule(kAvrAddress, kAvrType));
        run.sim->bus()->addModule(olderModule(kPicAddress, kPicType));
        tSimFault nack; // the PIC refuses the registers it lacks (quick discovery)
        nack.kind = SimFaultNackUnknown;
        nack.count = -1;
        run.sim->bus()->addFault(kPicAddress, nack);
        if (!run.sim->startTcp())
            return false;
        run.home.reset(new QTemporaryDir);
        run.run.reset(new ConsoleRun(run.home->path()));
        run.run->storeTcpPort(kPortName, run.sim->tcpPort(), kPortTimeoutMs, kAvrAddress, kPicAddress);
        QProcessEnvironment env = environmentOf(run.spec.environment, run.home->path());
        if (run.spec.noMemoryFile) {
            env.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(FLASH_FAULT_INJECT_LIBRARY));
            env.insert(QStringLiteral("FLASHTEST_FAIL_MEMFD"), QStringLiteral("1"));
        }
        run.run->process.setProcessEnvironment(env);
        QStringList arguments = ConsoleRun::upgradeArguments(kPortName);
        if (run.spec.quiet)
            arguments << QStringLiteral("-q");
        switch (run.spec.streams) {
        case StreamsOpen:
            run.run->start(arguments);
            break;
        case StreamsAllClosed:
        case StreamsOutputClosed: {
            const QString closing = run.spec.streams == StreamsAllClosed
                                        ? QStringLiteral("<&- >&- 2>&-")
                                        : QStringLiteral(">&- 2>&-");
            run.run->process.start(QStringLiteral("/bin/sh"),
                                   QStringList{QStringLiteral("-c"),
                                               QStringLiteral("exec \"$0\" \"$@\" ") + closing,
                                               QStringLiteral(FLASHWRIGHT_EXECUTABLE)}
                                       + arguments);
            break;
        }
        }
        return true;
    }

private slots:
    void runsEndWellWhereverTheyAreStarted()
    {
        const QList<tEnvironmentCase> cases{
            {"all streams closed", StreamsAllClosed, EnvironmentTest, false},
            {"output and error closed", StreamsOutputClosed, EnvironmentTest, false},
            {"closed streams, no runtime folder, home not writable", StreamsAllClosed,
             EnvironmentUnwritableHome, false},
            {"quiet without a runtime folder", StreamsOpen, EnvironmentNoRuntime, true},
            {"quiet, home not writable", StreamsOpen, EnvironmentUnwritableHome, true},
            {"not quiet, home not writable", StreamsOpen, EnvironmentUnwritableHome, false},
            {"quiet, home not writable, no file in memory", StreamsOpen,
             EnvironmentUnwritableHome, true, true},
            {"not quiet, home not writable, no file in memory", StreamsOpen,
             EnvironmentUnwritableHome, false, true},
        };
        std::vector<tEnvironmentRun> runs(size_t(cases.size()));
        for (int i = 0; i < cases.size(); ++i) {
            runs[size_t(i)].spec = cases.at(i);
            QVERIFY2(start(runs[size_t(i)]), cases.at(i).name);
        }
        for (tEnvironmentRun &run : runs) {
            ConsoleRun &console = *run.run;
            QTRY_VERIFY_WITH_TIMEOUT(console.finished(), kRunTimeoutMs);
            const QByteArray context = QByteArray(run.spec.name) + " (transfers: AVR "
                                       + QByteArray::number(run.sim->bus()->completedTransfers(kAvrAddress))
                                       + ", PIC "
                                       + QByteArray::number(run.sim->bus()->completedTransfers(kPicAddress))
                                       + "):\n" + console.contextWithLog();
            QVERIFY2(console.endedWith(0), context.constData());
            // Each module got its image once: nothing stopped the run midway.
            QVERIFY2(run.sim->bus()->completedTransfers(kAvrAddress) == 1, context.constData());
            QVERIFY2(run.sim->bus()->completedTransfers(kPicAddress) == 1, context.constData());

            if (run.spec.environment != EnvironmentUnwritableHome) {
                const QByteArray log = console.logFile();
                QVERIFY2(log.contains(kAvrName + "Upload completed with Application version 3.12-152"),
                         context.constData());
                QVERIFY2(log.contains(kPicName + "Upload completed with Application version 2.05-77"),
                         context.constData());
                QVERIFY2(log.trimmed().endsWith(kShutdownLine), context.constData());
                QVERIFY2(!log.contains("interrupted"), context.constData());
            }
            if (run.spec.streams != StreamsOpen)
                continue;
            if (run.spec.quiet) {
                QVERIFY2(console.out.isEmpty() && console.err.isEmpty(), context.constData());
                continue;
            }
            QVERIFY2(console.out.endsWith("\r\nUpload completed.\r\n"), context.constData());
            // The program's own lines only: the settings and the log that
            // cannot be saved.
            const QList<QByteArray> errorLines = console.err.split('\n');
            for (const QByteArray &line : errorLines) {
                QVERIFY2(line.isEmpty() || line.startsWith("Could not save "),
                         (context + "\nnot the program's: " + line).constData());
            }
        }
    }

    // A root run with a user's HOME (sudo -E, su without -, a root script)
    // acts there as the user: the user's files keep their owner, group and
    // mode; in a fresh HOME everything it makes is the user's, so that the
    // user's next run saves without a word; a log and a Flashwright.ini that
    // the user replaced by links to files only root may change are never
    // written through (the log's save is refused with its line).
    void aRootRunWithAUsersHomeActsAsTheUser_data()
    {
        QTest::addColumn<int>("home");
        QTest::newRow("the user's files") << int(HomeWithFiles);
        QTest::newRow("a fresh home") << int(HomeFresh);
        QTest::newRow("links to root's files") << int(HomeWithLinksToRootFiles);
    }

    void aRootRunWithAUsersHomeActsAsTheUser()
    {
        QFETCH(int, home);
        if (!flashtest::runsAsRoot())
            QSKIP("only a root run can act as another user");
        flashtest::UnprivilegedArea area;
        if (!area.failure().isEmpty())
            QSKIP(qPrintable(area.failure()));
        // A PIC module's upgrade stores it in Flashwright.ini meanwhile.
        SimServer sim;
        sim.bus()->addModule(olderModule(kAvrAddress, kAvrType));
        sim.bus()->addModule(olderModule(kPicAddress, kPicType));
        tSimFault nack; // the PIC refuses the registers it lacks (quick discovery)
        nack.kind = SimFaultNackUnknown;
        nack.count = -1;
        sim.bus()->addFault(kPicAddress, nack);
        QVERIFY(sim.startTcp());
        ConsoleRun run(area.home());
        run.storeTcpPort(kPortName, sim.tcpPort(), kPortTimeoutMs, kAvrAddress, kPicAddress);
        const QStringList files{run.settingsFile(), run.logFilePath()};
        const QByteArray old = "[General]\nold=1\n";
        constexpr mode_t kUsersMode = 0600;
        const QString rootOnly = area.path() + QStringLiteral("/root-only");
        QStringList rootFiles;
        if (home == HomeWithLinksToRootFiles) {
            QVERIFY(QDir().mkdir(rootOnly));
            QCOMPARE(::chmod(QFile::encodeName(rootOnly).constData(), 0700), 0);
        }
        for (const QString &file : files) {
            if (home == HomeFresh)
                break;
            QVERIFY(QDir().mkpath(QFileInfo(file).absolutePath()));
            QString stored = file;
            if (home == HomeWithLinksToRootFiles) {
                stored = rootOnly + QLatin1Char('/') + QFileInfo(file).fileName();
                rootFiles << stored;
                QVERIFY(QFile::link(stored, file));
            }
            QFile oldFile(stored);
            QVERIFY(oldFile.open(QIODevice::WriteOnly));
            oldFile.write(old);
            oldFile.close();
            QCOMPARE(::chmod(QFile::encodeName(stored).constData(), kUsersMode), 0);
        }
        if (home == HomeFresh)
            QVERIFY(!QFile::exists(area.home() + QStringLiteral("/data")));
        QVERIFY(area.handHomeOver());
        // The runtime folder is the run's own (Qt makes one of its own in
        // the temporary folder instead of another user's).
        const QByteArray runtime = QFile::encodeName(area.home() + QStringLiteral("/runtime"));
        QCOMPARE(::chown(runtime.constData(), 0, 0), 0);
        run.process.setProcessEnvironment(area.withLockFolder(run.process.processEnvironment()));

        run.start(ConsoleRun::upgradeArguments(kPortName));
        QTRY_VERIFY_WITH_TIMEOUT(run.finished(), kRunTimeoutMs);
        QVERIFY2(run.endedWith(0), run.context().constData());
        QCOMPARE(sim.bus()->completedTransfers(kAvrAddress), 1);
        QCOMPARE(sim.bus()->completedTransfers(kPicAddress), 1);

        switch (home) {
        case HomeWithFiles:
            for (const QString &file : files) {
                QCOMPARE(ownership(file), QStringLiteral("%1:%2 600")
                                              .arg(flashtest::kUnprivilegedUid)
                                              .arg(flashtest::kUnprivilegedGid));
            }
            QVERIFY2(run.logFile().contains("Upload completed"), run.contextWithLog().constData());
            break;
        case HomeWithLinksToRootFiles: {
            for (const QString &file : qAsConst(rootFiles)) {
                QFile stored(file);
                QVERIFY(stored.open(QIODevice::ReadOnly));
                QVERIFY2(stored.readAll() == old, qPrintable(file));
                QCOMPARE(ownership(file), QStringLiteral("0:0 600"));
            }
            const QByteArray logLine = QStringLiteral("Could not save %1: Permission denied")
                                           .arg(run.logFilePath())
                                           .toUtf8();
            QVERIFY2(run.err.count(logLine + "\r\n") == 1, run.context().constData());
            break;
        }
        case HomeFresh: {
            QStringList notTheUsers;
            QDirIterator it(area.home(), QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden
                                             | QDir::System,
                            QDirIterator::Subdirectories);
            const QString users = QStringLiteral("%1:%2 ").arg(flashtest::kUnprivilegedUid)
                                      .arg(flashtest::kUnprivilegedGid);
            while (it.hasNext()) {
                const QString path = it.next();
                if (!path.startsWith(QString::fromLocal8Bit(runtime)) && !ownership(path).startsWith(users))
                    notTheUsers << path + QLatin1Char(' ') + ownership(path);
            }
            QVERIFY2(notTheUsers.isEmpty(), qPrintable(notTheUsers.join(QLatin1Char('\n'))));
            QVERIFY(QFile::exists(run.settingsFile()));
            QVERIFY2(run.logFile().contains("Upload completed"), run.contextWithLog().constData());

            // The user's next run writes its log and settings without a word.
            const QString program = area.program(QStringLiteral(FLASHWRIGHT_EXECUTABLE));
            QVERIFY2(!program.isEmpty(), "the program cannot be copied for the unprivileged user");
            QCOMPARE(::chown(runtime.constData(), flashtest::kUnprivilegedUid,
                             flashtest::kUnprivilegedGid),
                     0);
            ConsoleRun next(area.home());
            next.process.setProcessEnvironment(area.withLockFolder(next.process.processEnvironment()));
            next.process.setWorkingDirectory(area.path());
            next.process.start(QStringLiteral("setpriv"),
                               flashtest::unprivilegedArguments(program)
                                   + ConsoleRun::upgradeArguments(kPortName));
            QTRY_VERIFY_WITH_TIMEOUT(next.finished(), kRunTimeoutMs);
            QVERIFY2(next.endedWith(1), next.context().constData()); // upgraded already
            QVERIFY2(!next.err.contains("Could not"), next.context().constData());
            QVERIFY2(next.logFile().count(kShutdownLine) == 2, next.contextWithLog().constData());
            break;
        }
        }
    }

    // A settings file and a log made read-only (chmod 444) are left byte for
    // byte by a run of their user, each with its line on the standard
    // error. Root may write them: where the tests run as root, the run is
    // the unprivileged user's, in folders of its own.
    void readOnlyStoredFilesAreLeftWithTheirLines()
    {
        const bool root = flashtest::runsAsRoot();
        flashtest::UnprivilegedArea area;
        if (!area.failure().isEmpty())
            QSKIP(qPrintable(area.failure()));
        const QString program = root ? area.program(QStringLiteral(FLASHWRIGHT_EXECUTABLE))
                                     : QStringLiteral(FLASHWRIGHT_EXECUTABLE);
        QVERIFY2(!program.isEmpty(), "the program cannot be copied for the unprivileged user");
        SimServer sim;
        sim.bus()->addModule(olderModule(kAvrAddress, kAvrType));
        sim.bus()->addModule(olderModule(kPicAddress, kPicType));
        tSimFault nack; // the PIC refuses the registers it lacks (quick discovery)
        nack.kind = SimFaultNackUnknown;
        nack.count = -1;
        sim.bus()->addFault(kPicAddress, nack);
        QVERIFY(sim.startTcp());

        ConsoleRun run(area.home());
        run.storeTcpPort(kPortName, sim.tcpPort(), kPortTimeoutMs, kAvrAddress, kPicAddress);
        const QString settings = area.home() + QStringLiteral("/config/Veltrano/Flashwright.ini");
        const QStringList files{settings, run.logFilePath()};
        const QByteArray old = "[General]\nold=byte for byte\n";
        for (const QString &file : files) {
            QVERIFY(QDir().mkpath(QFileInfo(file).absolutePath()));
            QFile stored(file);
            QVERIFY(stored.open(QIODevice::WriteOnly));
            stored.write(old);
            stored.close();
            QCOMPARE(::chmod(QFile::encodeName(file).constData(), 0444), 0);
        }
        QVERIFY(area.handHomeOver());
        run.process.setProcessEnvironment(area.withLockFolder(run.process.processEnvironment()));
        run.process.setWorkingDirectory(area.path());
        const QStringList arguments = ConsoleRun::upgradeArguments(kPortName);
        if (root)
            run.process.start(QStringLiteral("setpriv"), flashtest::unprivilegedArguments(program) + arguments);
        else
            run.start(arguments);

        QTRY_VERIFY_WITH_TIMEOUT(run.finished(), kRunTimeoutMs);
        QVERIFY2(run.endedWith(0), run.context().constData());
        QCOMPARE(sim.bus()->completedTransfers(kAvrAddress), 1);
        QCOMPARE(sim.bus()->completedTransfers(kPicAddress), 1);
        for (const QString &file : files) {
            QFile stored(file);
            QVERIFY(stored.open(QIODevice::ReadOnly));
            QVERIFY2(stored.readAll() == old, qPrintable(file));
            QCOMPARE(stored.permissions() & (QFile::WriteOwner | QFile::WriteGroup | QFile::WriteOther),
                     QFile::Permissions());
        }
        const QByteArray logLine =
            QStringLiteral("Could not save %1: Permission denied").arg(run.logFilePath()).toUtf8();
        const QByteArray settingsLine =
            QStringLiteral("Could not save %1: Permission denied. Modules whose upgrade failed "
                           "will not be recovered at the next start.")
                .arg(settings)
                .toUtf8();
        QVERIFY2(run.err.count(logLine) == 1, run.context().constData());
        QVERIFY2(run.err.count(settingsLine) == 1, run.context().constData());
    }
};

FLASH_TEST_MAIN(TestConsoleEnvironments)
#include "tst_consoleenvironments.moc"
