// A bus lock changing hands between processes: several processes (as root,
// half of them as the unprivileged user) take and give back one endpoint's
// lock over and over, each writing into a shared journal while it holds it,
// while one more process keeps looking at who holds it. The journal shows
// that no two ever held it at once, and that a process was refused only
// while others held the bus (a look at the lock is no hold), and was told
// who ("The port is in use by ..."), never that the lock file could not be
// used. Each worker runs with a umask that lets nobody else write its files.
// Two moments of a hand-over are made to happen on purpose: a lock file its
// holder removes while another run has opened it and not yet locked it, and
// a lock file left with its maker's private second name, which another user
// may not remove.
//
// The workers are this program, started again with a worker option.

#include "flashtest.h"

#include "ksbuslock.h"
#include "programenvironment.h"
#include "unprivilegeduser.h"

#include <QElapsedTimer>
#include <QHash>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace {

const char *const kWorkerOption = "--hand-over-worker";
const char *const kLookerOption = "--look-worker";
const char *const kTakeOnceOption = "--take-once-worker";
const QString kEndpoint = QStringLiteral("tcp:127.0.0.1:40404");
constexpr int kWorkers = 6;
constexpr int kRounds = 300;
constexpr int kWorkerTimeoutMs = 120000;
// How long a worker holds the lock, and at most how long it waits before
// it asks again: short, so that the lock changes hands thousands of times
// within seconds.
constexpr unsigned kHoldMicroseconds = 200;
constexpr unsigned kMaxPauseMicroseconds = 500;
// Between two looks of the looker: often enough that takes meet its looks
// (a take that does not try again is then refused while nobody holds the
// bus), seldom enough that one that tries again never meets them all.
constexpr unsigned kLookPauseMicroseconds = 200;

const QByteArray kInUsePrefix = "The port is in use by ";
const QByteArray kTakenPrefix = "taken ";
// A take-once worker's line once it holds the lock.
const QByteArray kTakenLine = "taken";
constexpr int kTakeOnceTimeoutMs = 30000;
// The take-once worker's open of the lock file waits this long before its
// lock, while the lock file's holder removes it.
constexpr int kOpenBeforeLockMs = 400;
// "At once": a take that does not wait for a hold that is not there.
constexpr int kAtOnceMs = 2000;

// One line into the journal with one write, so that the lines of several
// processes never mix.
void journal(int fd, const QByteArray &line)
{
    [[maybe_unused]] const ssize_t written = ::write(fd, line.constData(), size_t(line.size()));
}

// The worker: takes and gives back endpoint's lock rounds times, writing
// "<pid> try" before each take and then "<pid> in" and "<pid> out" around
// the hold, or "<pid> refused", into the journal. Prints every refusal on a
// line of its own and then "taken <count>".
int handOverWorker(int argc, char *argv[])
{
    if (argc != 5)
        return 2;
    ::umask(077);
    QCoreApplication app(argc, argv);
    const QString endpoint = QString::fromLocal8Bit(argv[2]);
    const int rounds = QByteArray(argv[3]).toInt();
    const int fd = ::open(argv[4], O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd < 0)
        return 3;
    const QByteArray pid = QByteArray::number(qint64(::getpid()));
    QTextStream out(stdout);
    int taken = 0;
    for (int round = 0; round < rounds; ++round) {
        KSBusLock lock;
        QString failure;
        journal(fd, pid + " try\n");
        if (lock.acquire(endpoint, &failure)) {
            journal(fd, pid + " in\n");
            ::usleep(kHoldMicroseconds);
            journal(fd, pid + " out\n");
            lock.release();
            ++taken;
        } else {
            journal(fd, pid + " refused\n");
            out << failure << '\n';
        }
        ::usleep(QRandomGenerator::global()->bounded(kMaxPauseMicroseconds));
    }
    out << kTakenPrefix << taken << '\n';
    out.flush();
    ::close(fd);
    return 0;
}

// The looker: asks who holds endpoint's lock, as a run does that only
// looks (the recovery's note of a bus in use), every kLookPauseMicroseconds
// until its standard input closes. Each look holds the lock for a moment: a
// take that meets one must try again, not count it as a hold.
int lookWorker(int argc, char *argv[])
{
    if (argc != 3)
        return 2;
    QCoreApplication app(argc, argv);
    const QString endpoint = QString::fromLocal8Bit(argv[2]);
    std::atomic<bool> done(false);
    std::thread watch([&done] {
        char byte = 0;
        while (::read(STDIN_FILENO, &byte, 1) > 0) {
        }
        done = true;
    });
    while (!done) {
        KSBusLock::holderOf(endpoint);
        ::usleep(kLookPauseMicroseconds);
    }
    watch.join();
    return 0;
}

// Takes endpoint's lock once: prints "taken" or why not, then holds it
// until its standard input closes.
int takeOnceWorker(int argc, char *argv[])
{
    if (argc != 3)
        return 2;
    QCoreApplication app(argc, argv);
    KSBusLock lock;
    QString failure;
    const bool taken = lock.acquire(QString::fromLocal8Bit(argv[2]), &failure);
    QTextStream out(stdout);
    out << (taken ? QString::fromLatin1(kTakenLine) : failure) << '\n';
    out.flush();
    char byte = 0;
    while (::read(STDIN_FILENO, &byte, 1) > 0) {
    }
    return taken ? 0 : 1;
}

// A take-once worker, ended when the object goes.
class TakeOnce
{
public:
    TakeOnce() { process.setProcessChannelMode(QProcess::ForwardedErrorChannel); }
    ~TakeOnce()
    {
        process.closeWriteChannel();
        if (!process.waitForFinished(kTakeOnceTimeoutMs))
            process.kill();
    }
    TakeOnce(const TakeOnce &) = delete;
    TakeOnce &operator=(const TakeOnce &) = delete;

    // The worker's line: "taken" or its refusal.
    QByteArray outcome()
    {
        if (!QTest::qWaitFor(
                [this] { return process.canReadLine() || process.state() == QProcess::NotRunning; },
                kTakeOnceTimeoutMs))
            return "<no answer>";
        return process.readLine().trimmed();
    }

    QProcess process;
};

} // namespace

class TestBusLockHandOver : public QObject
{
    Q_OBJECT

private slots:
    void theLockChangesHandsWithoutDoubleHoldersOrFalseRefusals()
    {
        const bool root = ::geteuid() == 0;
        flashtest::UnprivilegedArea area;
        if (!area.failure().isEmpty())
            QSKIP(qPrintable(area.failure()));
        const QString program = area.program(QCoreApplication::applicationFilePath());
        QVERIFY2(!program.isEmpty(), "the test program cannot be copied for the workers");
        const QString journalPath = area.path() + QStringLiteral("/journal");
        {
            QFile file(journalPath);
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        QVERIFY(QFile::setPermissions(journalPath, QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                       | QFileDevice::ReadGroup
                                                       | QFileDevice::WriteGroup
                                                       | QFileDevice::ReadOther
                                                       | QFileDevice::WriteOther));
        QProcessEnvironment env = area.withLockFolder(flashtest::programEnvironment(area.home()));
        QVERIFY(area.handHomeOver());
        const QStringList workerArguments{QString::fromLatin1(kWorkerOption), kEndpoint,
                                          QString::number(kRounds), journalPath};
        if (root
            && !flashtest::runsAsUnprivileged(program,
                                              {QString::fromLatin1(kWorkerOption), kEndpoint,
                                               QStringLiteral("0"), journalPath},
                                              env))
            QSKIP(qPrintable(QStringLiteral("the unprivileged user (uid %1) cannot run %2")
                                 .arg(flashtest::kUnprivilegedUid)
                                 .arg(program)));

        // One more process keeps looking at the lock meanwhile.
        QProcess looker;
        looker.setProcessEnvironment(env);
        looker.setWorkingDirectory(area.path());
        looker.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        looker.start(program, {QString::fromLatin1(kLookerOption), kEndpoint});
        QVERIFY(looker.waitForStarted());

        // As root, every other worker runs as the unprivileged user.
        std::vector<std::unique_ptr<QProcess>> workers;
        for (int i = 0; i < kWorkers; ++i) {
            workers.emplace_back(new QProcess);
            QProcess &worker = *workers.back();
            worker.setProcessEnvironment(env);
            worker.setWorkingDirectory(area.path());
            worker.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            if (root && i % 2 == 1)
                worker.start(QStringLiteral("setpriv"),
                             flashtest::unprivilegedArguments(program) + workerArguments);
            else
                worker.start(program, workerArguments);
        }
        int taken = 0;
        int refusedLines = 0;
        for (std::unique_ptr<QProcess> &worker : workers) {
            QVERIFY(worker->waitForFinished(kWorkerTimeoutMs));
            const QByteArray out = worker->readAllStandardOutput();
            QCOMPARE(worker->exitStatus(), QProcess::NormalExit);
            QVERIFY2(worker->exitCode() == 0, out.constData());
            const QList<QByteArray> lines = out.trimmed().split('\n');
            QVERIFY2(lines.last().startsWith(kTakenPrefix), out.constData());
            const int count = lines.last().mid(kTakenPrefix.size()).toInt();
            // Each took its turns among the others.
            QVERIFY2(count > 0, out.constData());
            taken += count;
            // Refused only while another held the bus, named or not yet.
            for (int i = 0; i + 1 < lines.size(); ++i)
                QVERIFY2(lines.at(i).startsWith(kInUsePrefix) && lines.at(i).endsWith('.'),
                         lines.at(i).constData());
            refusedLines += lines.size() - 1;
        }

        looker.closeWriteChannel();
        QVERIFY(looker.waitForFinished(kWorkerTimeoutMs));
        QCOMPARE(looker.exitCode(), 0);

        QFile file(journalPath);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QList<QByteArray> entries = file.readAll().split('\n');
        QByteArray holder;
        int holds = 0;
        // Per process: whether it is between its try and its outcome, and
        // whether others held the bus meanwhile (held at the try, or took
        // or gave it back before the refusal).
        QHash<QByteArray, bool> othersHeld;
        int refusals = 0;
        for (const QByteArray &entry : entries) {
            if (entry.isEmpty())
                continue;
            const QList<QByteArray> fields = entry.split(' ');
            QCOMPARE(fields.size(), 2);
            const QByteArray &process = fields.at(0);
            const QByteArray &event = fields.at(1);
            if (event == "try") {
                othersHeld.insert(process, !holder.isEmpty());
            } else if (event == "refused") {
                ++refusals;
                QVERIFY2(othersHeld.value(process),
                         qPrintable(QStringLiteral("process %1 was refused while nobody held "
                                                   "the bus")
                                        .arg(QString::fromLatin1(process))));
                othersHeld.remove(process);
            } else if (event == "in") {
                QVERIFY2(holder.isEmpty(), qPrintable(QStringLiteral("process %1 took the lock "
                                                                     "while %2 held it")
                                                          .arg(QString::fromLatin1(process),
                                                               QString::fromLatin1(holder))));
                othersHeld.remove(process);
                for (auto it = othersHeld.begin(); it != othersHeld.end(); ++it)
                    it.value() = true;
                holder = process;
                ++holds;
            } else {
                QCOMPARE(event, QByteArray("out"));
                QCOMPARE(process, holder);
                for (auto it = othersHeld.begin(); it != othersHeld.end(); ++it)
                    it.value() = true;
                holder.clear();
            }
        }
        QVERIFY(holder.isEmpty());
        QCOMPARE(holds, taken);
        QCOMPARE(refusals, refusedLines);
        // The workers' private names of the lock file are gone with them.
        QCOMPARE(QDir(area.lockFolder())
                     .entryList(QDir::Files | QDir::Hidden | QDir::System)
                     .filter(QRegularExpression(QStringLiteral("^\\."))),
                 QStringList());
    }

    // A run opens the lock file, and before it takes the lock the holder
    // gives the bus back and removes the file: the run's lock is then on a
    // file nobody finds, so it opens the name afresh and holds the bus for
    // real (another run is refused), never refused itself.
    void aFileRemovedBeforeItsLockIsOpenedAfresh()
    {
        QTemporaryDir dir;
        const QString mark = dir.filePath(QStringLiteral("opened"));
        const QString endpoint = QStringLiteral("tcp:127.0.0.1:40405");
        KSBusLock held;
        QString failure;
        QVERIFY2(held.acquire(endpoint, &failure), qPrintable(failure));

        TakeOnce run;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(FLASH_FAULT_INJECT_LIBRARY));
        env.insert(QStringLiteral("FLASHTEST_DELAY_FLOCK_OF"), QStringLiteral("kesta-bus-"));
        env.insert(QStringLiteral("FLASHTEST_DELAY_FLOCK_MS"), QString::number(kOpenBeforeLockMs));
        env.insert(QStringLiteral("FLASHTEST_DELAY_FLOCK_MARK"), mark);
        run.process.setProcessEnvironment(env);
        run.process.start(QCoreApplication::applicationFilePath(),
                          {QString::fromLatin1(kTakeOnceOption), endpoint});
        // Opened, and waiting before its lock: the holder goes now.
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(mark) || run.process.state() == QProcess::NotRunning,
                                 kTakeOnceTimeoutMs);
        held.release();
        QCOMPARE(run.outcome(), kTakenLine);
        QVERIFY(QFile::exists(KSBusLock::lockFilePath(endpoint)));
        KSBusLock second;
        QVERIFY(!second.acquire(endpoint, &failure));
        QVERIFY2(failure.startsWith(QString::fromLatin1(kInUsePrefix)), qPrintable(failure));
    }

    // A run as root killed between the lock file's link into place and the
    // removal of its private name leaves one file with two names, both
    // root's, in the shared sticky folder, where no other user may remove
    // them. A run of another user gets the bus at once all the same, and
    // the next root run removes the private name.
    void aLockLeftWithItsPrivateNameServesEveryUser()
    {
        if (::geteuid() != 0)
            QSKIP("only root leaves a file that another user may not remove");
        flashtest::UnprivilegedArea area;
        if (!area.failure().isEmpty())
            QSKIP(qPrintable(area.failure()));
        const QString program = area.program(QCoreApplication::applicationFilePath());
        QVERIFY2(!program.isEmpty(), "the test program cannot be copied for the unprivileged user");
        const QString endpoint = QStringLiteral("tcp:127.0.0.1:40406");
        const QProcessEnvironment env = area.withLockFolder(flashtest::programEnvironment(area.home()));
        QVERIFY(area.handHomeOver());
        const QString path = area.lockFolder() + QLatin1Char('/')
                             + QFileInfo(KSBusLock::lockFilePath(endpoint)).fileName();
        const QString privateName = area.lockFolder() + QStringLiteral("/.")
                                    + QFileInfo(path).fileName() + QStringLiteral(".k1LLed");
        {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        QCOMPARE(::chmod(QFile::encodeName(path).constData(), 0666), 0);
        QCOMPARE(::link(QFile::encodeName(path).constData(), QFile::encodeName(privateName).constData()), 0);

        {
            TakeOnce user;
            user.process.setProcessEnvironment(env);
            user.process.setWorkingDirectory(area.path());
            QElapsedTimer elapsed;
            elapsed.start();
            user.process.start(QStringLiteral("setpriv"), flashtest::unprivilegedArguments(program)
                                                              + QStringList{QString::fromLatin1(kTakeOnceOption), endpoint});
            QCOMPARE(user.outcome(), kTakenLine);
            QVERIFY2(elapsed.elapsed() < kAtOnceMs, qPrintable(QString::number(elapsed.elapsed())));
            // Not the user's to remove.
            QVERIFY(QFile::exists(privateName));
        }
        {
            TakeOnce root;
            root.process.setProcessEnvironment(env);
            root.process.start(program, {QString::fromLatin1(kTakeOnceOption), endpoint});
            QCOMPARE(root.outcome(), kTakenLine);
            QVERIFY(!QFile::exists(privateName));
        }
    }
};

int main(int argc, char *argv[])
{
    if (argc > 1 && qstrcmp(argv[1], kWorkerOption) == 0)
        return handOverWorker(argc, argv);
    if (argc > 1 && qstrcmp(argv[1], kLookerOption) == 0)
        return lookWorker(argc, argv);
    if (argc > 1 && qstrcmp(argv[1], kTakeOnceOption) == 0)
        return takeOnceWorker(argc, argv);
    flashtest::isolateEnvironment();
    QCoreApplication app(argc, argv);
    TestBusLockHandOver tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}

#include "tst_buslockhandover.moc"
