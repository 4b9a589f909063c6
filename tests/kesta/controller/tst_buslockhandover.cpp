// A bus lock changing hands between processes at a high rate: several
// processes (as root, half of them as the unprivileged user) take and give
// back one endpoint's lock over and over, each writing into a shared journal
// while it holds it. The journal shows that no two ever held it at once; a
// process refused was refused because another held the bus, and was told
// who ("The port is in use by ..."), never that the lock file could not be
// used. Each worker runs with a umask that lets nobody else write its files.
//
// The workers are this program, started again with --hand-over-worker.

#include "flashtest.h"

#include "ksbuslock.h"
#include "programenvironment.h"
#include "unprivilegeduser.h"

#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <vector>

namespace {

const char *const kWorkerOption = "--hand-over-worker";
const QString kEndpoint = QStringLiteral("tcp:127.0.0.1:40404");
constexpr int kWorkers = 6;
constexpr int kRounds = 300;
constexpr int kWorkerTimeoutMs = 120000;
// How long a worker holds the lock, and at most how long it waits before
// it asks again: short, so that the lock changes hands thousands of times
// within seconds.
constexpr unsigned kHoldMicroseconds = 200;
constexpr unsigned kMaxPauseMicroseconds = 500;

const QByteArray kInUsePrefix = "The port is in use by ";
const QByteArray kTakenPrefix = "taken ";

// One line into the journal with one write, so that the lines of several
// processes never mix.
void journal(int fd, const QByteArray &line)
{
    [[maybe_unused]] const ssize_t written = ::write(fd, line.constData(), size_t(line.size()));
}

// The worker: takes and gives back endpoint's lock rounds times, writing
// "<pid> in" and "<pid> out" into the journal around each hold. Prints every
// refusal on a line of its own and then "taken <count>".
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
        if (lock.acquire(endpoint, &failure)) {
            journal(fd, pid + " in\n");
            ::usleep(kHoldMicroseconds);
            journal(fd, pid + " out\n");
            lock.release();
            ++taken;
        } else {
            out << failure << '\n';
        }
        ::usleep(QRandomGenerator::global()->bounded(kMaxPauseMicroseconds));
    }
    out << kTakenPrefix << taken << '\n';
    out.flush();
    ::close(fd);
    return 0;
}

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
        }

        QFile file(journalPath);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QList<QByteArray> entries = file.readAll().split('\n');
        QByteArray holder;
        int holds = 0;
        for (const QByteArray &entry : entries) {
            if (entry.isEmpty())
                continue;
            const QList<QByteArray> fields = entry.split(' ');
            QCOMPARE(fields.size(), 2);
            if (fields.at(1) == "in") {
                QVERIFY2(holder.isEmpty(), qPrintable(QStringLiteral("process %1 took the lock "
                                                                     "while %2 held it")
                                                          .arg(QString::fromLatin1(fields.at(0)),
                                                               QString::fromLatin1(holder))));
                holder = fields.at(0);
                ++holds;
            } else {
                QCOMPARE(fields.at(1), QByteArray("out"));
                QCOMPARE(fields.at(0), holder);
                holder.clear();
            }
        }
        QVERIFY(holder.isEmpty());
        QCOMPARE(holds, taken);
        // The workers' private names of the lock file are gone with them.
        QCOMPARE(QDir(area.lockFolder())
                     .entryList(QDir::Files | QDir::Hidden | QDir::System)
                     .filter(QRegularExpression(QStringLiteral("^\\."))),
                 QStringList());
    }
};

int main(int argc, char *argv[])
{
    if (argc > 1 && qstrcmp(argv[1], kWorkerOption) == 0)
        return handOverWorker(argc, argv);
    flashtest::isolateEnvironment();
    QCoreApplication app(argc, argv);
    TestBusLockHandOver tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}

#include "tst_buslockhandover.moc"
