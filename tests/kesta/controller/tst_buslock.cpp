// The hold on a bus endpoint: which endpoint a port reaches, that the lock
// folder is one for the machine, that a live hold of another process keeps
// the port shut (however old its file) and names that process, that a hold
// whose process is gone is free, that every user may open the lock file and
// that nothing but a plain file with one name is used as one, and that a
// controller holds its endpoint from the opening to the close. Hand-overs
// between processes are in tst_buslockhandover.

#include "flashtest.h"

#include "busrig.h"
#include "foreignporthold.h"
#include "kscontroller.h"
#include "kshandler.h"
#include "kspipelisthandler.h"
#include "ksbuslock.h"
#include "serialportenumerator.h"
#include "simserver.h"

#include <QSettings>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>
#include <utime.h>

namespace {

constexpr int kWaitMs = 10000;
// Far older than any age after which a lock file could count as stale.
constexpr time_t kOldLockAgeSeconds = 3600;

tPipeDetails networkRecord(int protocol, const QString &address, int port)
{
    return tPipeDetails::networkPort(QStringLiteral("Net"), QString(), QStringLiteral("127.0.0.1"),
                                     0, address, port, protocol, 100);
}

QByteArray fileContent(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The environment variable name unset while the object lives.
class UnsetVariable
{
public:
    explicit UnsetVariable(const char *name) : m_name(name), m_value(qgetenv(name))
    {
        m_wasSet = qEnvironmentVariableIsSet(name);
        qunsetenv(name);
    }
    ~UnsetVariable()
    {
        if (m_wasSet)
            qputenv(m_name, m_value);
    }

private:
    const char *m_name;
    QByteArray m_value;
    bool m_wasSet = false;
};

} // namespace

class TestBusLock : public QObject
{
    Q_OBJECT

private slots:
    void serialEndpointIsTheDevicesRealPath()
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
        QCOMPARE(KSBusLock::endpointOf(throughLink), KSBusLock::endpointOf(direct));
        QCOMPARE(KSBusLock::endpointOf(direct),
                 QStringLiteral("serial:") + QFileInfo(device).canonicalFilePath());
    }

    void networkEndpointIsThePeerConnectedTo_data()
    {
        QTest::addColumn<int>("protocol");
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("endpoint");
        QTest::newRow("tcp") << 0 << "127.0.0.1" << "tcp:127.0.0.1:5000";
        QTest::newRow("udp") << 1 << "192.168.1.10" << "udp:192.168.1.10:5000";
        // The same peer as 127.0.0.1, in the forms an IPv6 socket takes.
        QTest::newRow("ipv4 in ipv6 form") << 0 << "::ffff:127.0.0.1" << "tcp:127.0.0.1:5000";
        QTest::newRow("ipv4 in ipv6 hex form") << 0 << "::FFFF:7f00:1" << "tcp:127.0.0.1:5000";
        QTest::newRow("ipv6") << 0 << "0:0:0:0:0:0:0:1" << "tcp:::1:5000";
        // A name is no address: the pipe reaches no peer with it.
        QTest::newRow("host name") << 0 << "localhost" << "tcp:localhost:5000";
    }

    void networkEndpointIsThePeerConnectedTo()
    {
        QFETCH(int, protocol);
        QFETCH(QString, address);
        QFETCH(QString, endpoint);
        QCOMPARE(KSBusLock::endpointOf(networkRecord(protocol, address, 5000)), endpoint);
    }

    // The folder depends on nothing of the user's: without the setting it
    // is a folder every user may write to, the same with or without a
    // runtime folder or a home.
    void lockFolderIsOneForTheMachine()
    {
        QCOMPARE(KSBusLock::lockFolder(), qEnvironmentVariable(KSBusLock::kLockFolderVariable));
        QString shared;
        {
            UnsetVariable setting(KSBusLock::kLockFolderVariable);
            shared = KSBusLock::lockFolder();
            {
                UnsetVariable runtime("XDG_RUNTIME_DIR");
                UnsetVariable home("HOME");
                QCOMPARE(KSBusLock::lockFolder(), shared);
            }
        }
        QVERIFY2(QStringList({QStringLiteral("/run/lock"), QStringLiteral("/var/lock"),
                              QStringLiteral("/tmp")})
                     .contains(shared),
                 qPrintable(shared));
        struct stat info = {};
        QCOMPARE(::stat(QFile::encodeName(shared).constData(), &info), 0);
        QVERIFY(S_ISDIR(info.st_mode));
        QCOMPARE(info.st_mode & (S_IWOTH | S_ISVTX), mode_t(S_IWOTH | S_ISVTX));
    }

    // Only the holder's end frees its hold, never the age of its file.
    void aLiveHolderKeepsThePortShutWhateverTheAgeOfItsFile()
    {
        const QString endpoint = QStringLiteral("tcp:127.0.0.1:1");
        flashtest::ForeignPortHold other(endpoint);
        QVERIFY(other.isHeld());
        const time_t old = ::time(nullptr) - kOldLockAgeSeconds;
        const struct utimbuf times = {old, old};
        QCOMPARE(::utime(QFile::encodeName(other.lockFilePath()).constData(), &times), 0);

        QCOMPARE(KSBusLock::holderOf(endpoint), other.holder());
        KSBusLock lock;
        QString failure;
        QVERIFY(!lock.acquire(endpoint, &failure));
        QCOMPARE(failure, QStringLiteral("The port is in use by %1.").arg(other.holder()));
        QCOMPARE(failure, KSBusLock::inUseText(other.holder()));
        QVERIFY(!lock.isHeld());

        // Gone without letting go (killed): its file is left, its hold is
        // not.
        other.end();
        QVERIFY(QFile::exists(other.lockFilePath()));
        QCOMPARE(KSBusLock::holderOf(endpoint), QString());
        QVERIFY2(lock.acquire(endpoint, &failure), qPrintable(failure));
        QVERIFY(lock.isHeld());
        lock.release();
        QVERIFY(!QFile::exists(other.lockFilePath()));
    }

    // Another user's run must open the file to take or test its lock,
    // whatever the umask of the run that made it; the file names the
    // process holding it, also when the file was there already (one that
    // its last holder could not remove, another user's in a sticky folder).
    void theLockFileIsOpenToEveryUserAndNamesItsHolder_data()
    {
        QTest::addColumn<bool>("fileThere");
        QTest::newRow("made by the run") << false;
        QTest::newRow("there already") << true;
    }

    void theLockFileIsOpenToEveryUserAndNamesItsHolder()
    {
        QFETCH(bool, fileThere);
        const QString endpoint = QStringLiteral("udp:127.0.0.1:3");
        if (fileThere) {
            QFile left(KSBusLock::lockFilePath(endpoint));
            QVERIFY(left.open(QIODevice::WriteOnly));
            QVERIFY(left.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                        | QFileDevice::ReadGroup | QFileDevice::WriteGroup
                                        | QFileDevice::ReadOther | QFileDevice::WriteOther));
        }
        const mode_t formerMask = ::umask(077);
        KSBusLock lock;
        QString failure;
        const bool taken = lock.acquire(endpoint, &failure);
        ::umask(formerMask);
        QVERIFY2(taken, qPrintable(failure));
        const QString path = KSBusLock::lockFilePath(endpoint);
        QVERIFY(path.startsWith(KSBusLock::lockFolder() + QLatin1Char('/')));
        struct stat info = {};
        QCOMPARE(::lstat(QFile::encodeName(path).constData(), &info), 0);
        QVERIFY(S_ISREG(info.st_mode));
        QCOMPARE(info.st_mode & 07777, mode_t(0666));
        QCOMPARE(fileContent(path), QByteArray::number(qint64(::getpid())) + '\n'
                                        + QCoreApplication::applicationName().toUtf8() + '\n');
        lock.release();
        QVERIFY(!QFile::exists(path));
    }

    void aLockFileThatIsNoPlainFileIsNotUsed_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("reason");
        QTest::newRow("link to a file")
            << "symlink" << QString::fromLocal8Bit(std::strerror(ELOOP));
        QTest::newRow("second name of a file") << "hardlink" << "it has more than one name";
        QTest::newRow("fifo") << "fifo" << "it is not a regular file";
    }

    // The port stays shut, saying why, and the file the lock's name leads
    // to is left as it was (a FIFO does not hold the run up).
    void aLockFileThatIsNoPlainFileIsNotUsed()
    {
        QFETCH(QString, kind);
        QFETCH(QString, reason);
        const QString endpoint = QStringLiteral("tcp:127.0.0.1:4");
        const QByteArray path = QFile::encodeName(KSBusLock::lockFilePath(endpoint));
        QTemporaryDir dir;
        const QString target = dir.filePath(QStringLiteral("precious"));
        {
            QFile file(target);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("keep me\n");
        }
        const QByteArray targetPath = QFile::encodeName(target);
        if (kind == QLatin1String("symlink"))
            QCOMPARE(::symlink(targetPath.constData(), path.constData()), 0);
        else if (kind == QLatin1String("hardlink"))
            QCOMPARE(::link(targetPath.constData(), path.constData()), 0);
        else
            QCOMPARE(::mkfifo(path.constData(), 0666), 0);

        KSBusLock lock;
        QString failure;
        QVERIFY(!lock.acquire(endpoint, &failure));
        QCOMPARE(failure, QStringLiteral("The bus lock %1 cannot be used: %2.")
                              .arg(QFile::decodeName(path), reason));
        QVERIFY(!lock.isHeld());
        QCOMPARE(KSBusLock::holderOf(endpoint), QString());
        QCOMPARE(fileContent(target), QByteArray("keep me\n"));
        QCOMPARE(::unlink(path.constData()), 0);
    }

    // A run that made the lock file and ended before it removed the file's
    // private name leaves a file with two names in the lock folder; one that
    // ended before its link leaves a private file nobody holds. The next
    // run takes the lock and removes what was left.
    void aPrivateNameLeftByTheFilesMakerIsRemoved_data()
    {
        QTest::addColumn<bool>("linked");
        QTest::newRow("second name of the lock file") << true;
        QTest::newRow("private file never linked") << false;
    }

    void aPrivateNameLeftByTheFilesMakerIsRemoved()
    {
        QFETCH(bool, linked);
        const QString endpoint = QStringLiteral("tcp:127.0.0.1:5");
        const QByteArray path = QFile::encodeName(KSBusLock::lockFilePath(endpoint));
        const QString left = KSBusLock::lockFolder() + QStringLiteral("/.")
                             + QFileInfo(QFile::decodeName(path)).fileName()
                             + QStringLiteral(".Ab12Cd");
        {
            QFile file(linked ? QFile::decodeName(path) : left);
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        if (linked)
            QCOMPARE(::link(path.constData(), QFile::encodeName(left).constData()), 0);

        KSBusLock lock;
        QString failure;
        QVERIFY2(lock.acquire(endpoint, &failure), qPrintable(failure));
        QVERIFY(!QFile::exists(left));
        struct stat info = {};
        QCOMPARE(::lstat(path.constData(), &info), 0);
        QCOMPARE(info.st_nlink, nlink_t(1));
        lock.release();
        QVERIFY(!QFile::exists(QFile::decodeName(path)));
    }

    // Within one process several ports may share an endpoint, as before;
    // the lock file goes with the last of them.
    void holdsOfOneProcessShareTheEndpoint()
    {
        const QString endpoint = QStringLiteral("udp:127.0.0.1:2");
        KSBusLock first;
        KSBusLock second;
        QString failure;
        QVERIFY(first.acquire(endpoint, &failure));
        QVERIFY(second.acquire(endpoint, &failure));
        QCOMPARE(KSBusLock::holderOf(endpoint), QString());
        first.release();
        QVERIFY(QFile::exists(KSBusLock::lockFilePath(endpoint)));
        second.release();
        QVERIFY(!QFile::exists(KSBusLock::lockFilePath(endpoint)));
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
        const QString endpoint = KSBusLock::endpointOf(handler.portGet(QStringLiteral("Bus")));
        QCOMPARE(endpoint, QStringLiteral("tcp:127.0.0.1:%1").arg(sim.tcpPort()));
        {
            BusRig rig(&handler, QStringLiteral("Bus"), false, false);
            QVERIFY(rig.open());
            QVERIFY(QFile::exists(KSBusLock::lockFilePath(endpoint)));
            QVERIFY(rig.close());
            QVERIFY(!QFile::exists(KSBusLock::lockFilePath(endpoint)));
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

FLASH_TEST_MAIN(TestBusLock)
#include "tst_buslock.moc"
