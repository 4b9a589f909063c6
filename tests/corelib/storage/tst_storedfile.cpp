// The save path of the stored files: a save that cannot complete (a full
// filesystem, a file-size limit also for a file smaller than a write
// buffer, a read-only folder, a folder that cannot be made) leaves the old
// file whole and gives the failing call's own reason; a path that is or
// links to anything but a regular file is never written through, also while
// a link is swapped in at the file's place during the saves; runs changing
// one file at once lose nothing; settings read back as they were written; a
// failure is told once.

#include "flashtest.h"

#include "filefaults.h"
#include "unprivilegeduser.h"
#include "storedcontent.h"
#include "storedfile.h"
#include "storedfilereport.h"
#include "storedsettings.h"

#include <QAtomicInt>
#include <QDateTime>
#include <QProcess>
#include <QRect>
#include <QScopeGuard>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

const QByteArray kOldContent = "[General]\nkept=old content, byte for byte\n";

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

void writeFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(content), qint64(content.size()));
}

// Content far larger than a small filesystem or the large file-size limit.
constexpr int kLargeBytes = 512 * 1024;
// Content larger than the small file-size limit, yet smaller than a write
// buffer (Qt's is 16 KiB): a writer that trusts a buffered write finds out
// only at the flush.
constexpr int kSmallBytes = 8 * 1024;
constexpr rlim_t kLargeLimitBytes = 64 * 1024;
constexpr rlim_t kSmallLimitBytes = 4 * 1024;

// Children of the test that change one file at the same moment.
constexpr int kChangingRuns = 3;
// Changes each of them makes.
constexpr int kChangesPerRun = 40;
// Bound for a child run to be ready, and to end.
constexpr int kChildBoundMs = 60000;
const char kChildEnv[] = "FLASH_STOREDFILE_CHILD"; // set: a child run, its number
const char kChildPathEnv[] = "FLASH_STOREDFILE_PATH"; // the file the child changes

// Saves while a link is swapped in at the file's place.
constexpr int kRaceSaves = 1500;

// A save of about bytes with one of the writers of the save path: "write"
// (the log's copy), "update" (the log), "settings" (the settings file).
bool save(const QString &writer, const QString &path, int bytes, QString *reason)
{
    if (writer == QLatin1String("write"))
        return StoredFile::write(path, QByteArray(bytes, 'n'), reason);
    if (writer == QLatin1String("update")) {
        return StoredFile::update(
            path,
            [bytes](StoredContent &, QByteArray &content, QString *) {
                content += QByteArray(bytes, 'n');
                return true;
            },
            reason);
    }
    return StoredSettings(path).update(
        [bytes](StoredSettings::tSettings &settings) {
            // About 20 bytes a line.
            for (int i = 0; i < bytes / 20; ++i)
                settings.insert(QStringLiteral("Group/key%1").arg(i), QStringLiteral("value %1").arg(i));
        },
        reason);
}

const QStringList kWriters{QStringLiteral("write"), QStringLiteral("update"),
                           QStringLiteral("settings")};

// One row per writer.
void addWriterRows()
{
    QTest::addColumn<QString>("writer");
    for (const QString &writer : kWriters)
        QTest::newRow(qPrintable(writer)) << writer;
}

bool isChildRun()
{
    return qEnvironmentVariableIsSet(kChildEnv);
}

// A child run that saves once in a user namespace of its own: the file it
// saves (set), with the writer of its row.
const char kNamespaceSaveEnv[] = "FLASH_STOREDFILE_NAMESPACE_SAVE";

// Owner, group and mode of a path (not followed when it is a link), as
// "uid:gid mode"; "<missing>" when it is not there.
QString ownership(const QString &path)
{
    struct stat info = {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return QStringLiteral("<missing>");
    return QStringLiteral("%1:%2 %3").arg(info.st_uid).arg(info.st_gid).arg(info.st_mode & 07777, 0, 8);
}

// Runs save with the effective ids of the unprivileged user and the given
// supplementary groups, in this process (a test run as root); the ids are
// root's again afterwards.
bool saveAsUnprivileged(const std::function<bool()> &save, const std::vector<gid_t> &groups)
{
    std::vector<gid_t> own(size_t(::getgroups(0, nullptr)));
    ::getgroups(int(own.size()), own.data());
    if (::setgroups(groups.size(), groups.data()) != 0 || ::setegid(flashtest::kUnprivilegedGid) != 0
        || ::seteuid(flashtest::kUnprivilegedUid) != 0)
        qFatal("the unprivileged user's ids cannot be taken");
    const bool saved = save();
    if (::seteuid(0) != 0 || ::setegid(0) != 0 || ::setgroups(own.size(), own.data()) != 0)
        qFatal("root's ids cannot be taken back");
    return saved;
}

QStringList linesOf(const QByteArray &content)
{
    return QString::fromUtf8(content).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// Swaps the file at path between a regular file and a link to node, as
// fast as it can, until stopped. A FIFO node that opens for writing without
// waiting has a reader: a save waits on it (which must never happen); the
// swapper says so, and its open lets that save go on.
class LinkSwapper : public QThread
{
public:
    LinkSwapper(const QString &path, const QString &node, bool nodeIsFifo)
        : m_path(path), m_node(node), m_nodeIsFifo(nodeIsFifo)
    {
    }
    ~LinkSwapper() override
    {
        stop();
        QFile::remove(regularName());
        QFile::remove(linkName());
    }

    void stop()
    {
        m_stop.storeRelaxed(1);
        wait();
    }
    int swaps() const { return m_swaps.loadRelaxed(); }
    bool sawAWaitingReader() const { return m_sawReader.loadRelaxed() != 0; }

protected:
    void run() override
    {
        const QByteArray path = QFile::encodeName(m_path);
        const QByteArray node = QFile::encodeName(m_node);
        const QByteArray regular = QFile::encodeName(regularName());
        const QByteArray link = QFile::encodeName(linkName());
        const QByteArray content = "[General]\nswapped=regular\n";
        while (!m_stop.loadRelaxed()) {
            const int fd = ::open(regular.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (fd >= 0) {
                const bool written = ::write(fd, content.constData(), size_t(content.size()))
                                     == ssize_t(content.size());
                ::close(fd);
                if (written)
                    ::rename(regular.constData(), path.constData());
            }
            ::unlink(link.constData());
            if (::symlink(node.constData(), link.constData()) == 0)
                ::rename(link.constData(), path.constData());
            if (m_nodeIsFifo) {
                const int reader = ::open(node.constData(), O_WRONLY | O_NONBLOCK);
                if (reader >= 0) {
                    m_sawReader.storeRelaxed(1);
                    ::close(reader);
                }
            }
            m_swaps.fetchAndAddRelaxed(1);
        }
    }

private:
    QString regularName() const { return m_path + QStringLiteral(".swap-regular"); }
    QString linkName() const { return m_path + QStringLiteral(".swap-link"); }

    const QString m_path;
    const QString m_node;
    const bool m_nodeIsFifo;
    QAtomicInt m_stop;
    QAtomicInt m_swaps;
    QAtomicInt m_sawReader;
};

// A setting as it reads back: lists and byte arrays by their items.
QString comparable(const QVariant &value)
{
    if (value.userType() == QMetaType::QByteArray)
        return QStringLiteral("bytes:") + QString::fromLatin1(value.toByteArray().toHex());
    if (value.userType() == QMetaType::QStringList || value.userType() == QMetaType::QVariantList)
        return QStringLiteral("list:") + value.toStringList().join(QChar(0x1F));
    return value.toString();
}

QStringList leftOver(const QString &folder, const QString &kept)
{
    QStringList names = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    names.removeAll(kept);
    names.removeAll(kept + QStringLiteral(".lock"));
    names.removeAll(QStringLiteral(".filler"));
    return names;
}

} // namespace

class TestStoredFile : public QObject
{
    Q_OBJECT

private slots:
    void writeReplacesAndCreates()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("sub/folder/file.ini"));
        QString reason;
        QVERIFY2(StoredFile::write(path, "first", &reason), qPrintable(reason));
        QCOMPARE(readAll(path), QByteArray("first"));
        QVERIFY2(StoredFile::write(path, "second, longer", &reason), qPrintable(reason));
        QCOMPARE(readAll(path), QByteArray("second, longer"));
        QCOMPARE(leftOver(QFileInfo(path).absolutePath(), QStringLiteral("file.ini")), QStringList());
    }

    // A link to a regular file is written through: the file it names gets
    // the content, the link stays.
    void writeThroughALinkToARegularFile()
    {
        QTemporaryDir dir;
        const QString target = dir.filePath(QStringLiteral("target.ini"));
        const QString link = dir.filePath(QStringLiteral("link.ini"));
        writeFile(target, kOldContent);
        QVERIFY(QFile::link(target, link));
        QString reason;
        QVERIFY2(StoredFile::write(link, "new", &reason), qPrintable(reason));
        QCOMPARE(readAll(target), QByteArray("new"));
        QVERIFY(QFileInfo(link).isSymLink());
    }

    void neverWritesThroughSomethingElse_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("throughLink");
        QTest::addColumn<QString>("expectedReason");
        const QString device = QStringLiteral("it is not a regular file but a character device");
        QTest::newRow("device node") << "device" << false << device;
        QTest::newRow("link to a device node") << "device" << true << device;
        QTest::newRow("fifo") << "fifo" << false
                              << QStringLiteral("it is not a regular file but a FIFO");
        QTest::newRow("link to a folder") << "folder" << true
                                          << QStringLiteral("it is not a regular file but a folder");
        QTest::newRow("link to nothing") << "nothing" << true
                                         << QStringLiteral("it is a link to nothing");
    }

    void neverWritesThroughSomethingElse()
    {
        QFETCH(QString, kind);
        QFETCH(bool, throughLink);
        QFETCH(QString, expectedReason);
        QTemporaryDir dir;
        const QString node = dir.filePath(QStringLiteral("node"));
        if (kind == QLatin1String("device")) {
            if (!flashtest::makeDeviceNode(node))
                QSKIP("a device node can only be made as root");
        } else if (kind == QLatin1String("fifo")) {
            QCOMPARE(::mkfifo(QFile::encodeName(node).constData(), 0600), 0);
        } else if (kind == QLatin1String("folder")) {
            QVERIFY(QDir().mkpath(node));
        }
        const QString path = throughLink ? dir.filePath(QStringLiteral("settings.ini")) : node;
        if (throughLink)
            QVERIFY(QFile::link(node, path));

        QString reason;
        QVERIFY(!StoredFile::write(path, "must not arrive", &reason));
        QCOMPARE(reason, expectedReason);
        QVERIFY(!StoredFile::update(
            path,
            [](StoredContent &, QByteArray &content, QString *) {
                content = "must not arrive";
                return true;
            },
            &reason));
        QCOMPARE(reason, expectedReason);
        QVERIFY(!StoredSettings(path).update(
            [](StoredSettings::tSettings &settings) { settings.insert(QStringLiteral("a"), 1); },
            &reason));
        QCOMPARE(reason, expectedReason);

        // What stands there is untouched, and nothing was left beside it.
        if (kind == QLatin1String("device"))
            QVERIFY(flashtest::isCharacterDevice(node));
        if (throughLink)
            QVERIFY(QFileInfo(path).isSymLink());
        QStringList expected{QStringLiteral("node")};
        if (throughLink)
            expected << QStringLiteral("settings.ini");
        if (kind == QLatin1String("nothing"))
            expected.removeAll(QStringLiteral("node"));
        QStringList present = QDir(dir.path()).entryList(QDir::AllEntries | QDir::System
                                                         | QDir::Hidden | QDir::NoDotAndDotDot);
        present.sort();
        expected.sort();
        QCOMPARE(present, expected);
    }

    // Each fault as each writer meets it. The small file under a limit is
    // the case a buffered writer (QSaveFile) learns of only at its last
    // flush, and would otherwise rename a cut file over the old one.
    void aFailedSaveKeepsTheOldFile_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("writer");
        for (const char *fault : {"full filesystem", "file-size limit",
                                  "small file under a file-size limit", "read-only folder"}) {
            for (const QString &writer : kWriters)
                QTest::newRow(qPrintable(QStringLiteral("%1, %2").arg(QLatin1String(fault), writer)))
                    << QString::fromLatin1(fault) << writer;
        }
    }

    void aFailedSaveKeepsTheOldFile()
    {
        QFETCH(QString, fault);
        QFETCH(QString, writer);
        QTemporaryDir dir;
        QString folder = dir.path();
        QString expectedReason;
        std::unique_ptr<flashtest::SmallFilesystem> filesystem;
        std::unique_ptr<flashtest::FileSizeLimit> limit;
        const bool small = fault.startsWith(QLatin1String("small"));
        if (fault.endsWith(QLatin1String("file-size limit"))) {
            expectedReason = flashtest::systemErrorText(EFBIG);
        } else {
            filesystem.reset(new flashtest::SmallFilesystem(dir.filePath(QStringLiteral("fs"))));
            if (!filesystem->mounted())
                QSKIP(qPrintable(filesystem->failure()));
            folder = filesystem->path();
        }
        const QString path = folder + QStringLiteral("/Flashwright.ini");
        writeFile(path, kOldContent);
        if (fault == QLatin1String("full filesystem")) {
            filesystem->fill();
            expectedReason = flashtest::systemErrorText(ENOSPC);
        } else if (fault == QLatin1String("read-only folder")) {
            QVERIFY(filesystem->readOnly());
            expectedReason = flashtest::systemErrorText(EROFS);
        } else {
            limit.reset(new flashtest::FileSizeLimit(small ? kSmallLimitBytes : kLargeLimitBytes));
            QVERIFY(limit->isSet());
        }

        QString reason;
        const bool saved = save(writer, path, small ? kSmallBytes : kLargeBytes, &reason);
        limit.reset();
        QVERIFY(!saved);
        // A read-only folder refuses the lock file first: the same reason.
        QCOMPARE(reason, expectedReason);
        QCOMPARE(readAll(path), kOldContent);
        if (fault != QLatin1String("read-only folder"))
            QCOMPARE(leftOver(folder, QStringLiteral("Flashwright.ini")), QStringList());
    }

    // The settings as they are stored now are what a change applies to:
    // keys another writer stored meanwhile stay.
    // A save keeps the file's mode, and, in a root run, its owner and group:
    // a root run with a user's HOME leaves the user's files the user's.
    void aSaveKeepsOwnerGroupAndMode_data() { addWriterRows(); }

    void aSaveKeepsOwnerGroupAndMode()
    {
        QFETCH(QString, writer);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("Flashwright.ini"));
        writeFile(path, kOldContent);
        const QByteArray name = QFile::encodeName(path);
        const bool root = flashtest::runsAsRoot();
        // Another user's file where the test may give it away.
        const uid_t owner = root ? flashtest::kUnprivilegedUid : ::geteuid();
        const gid_t group = root ? flashtest::kUnprivilegedGid : ::getegid();
        constexpr mode_t kMode = 0640;
        QCOMPARE(::chown(name.constData(), owner, group), 0);
        QCOMPARE(::chmod(name.constData(), kMode), 0);

        QString reason;
        QVERIFY2(save(writer, path, 100, &reason), qPrintable(reason));
        struct stat info = {};
        QCOMPARE(::stat(name.constData(), &info), 0);
        QVERIFY(readAll(path) != kOldContent);
        QCOMPARE(info.st_mode & 07777, kMode);
        QCOMPARE(info.st_uid, owner);
        QCOMPARE(info.st_gid, group);
    }

    // A file its user may not write (made read-only, or another user's) is
    // left byte for byte, with the system's reason, although the folder
    // would let it be replaced. Root is the user who may: the test then
    // saves as the unprivileged user, in a folder of that user.
    void aFileItsUserMayNotWriteIsLeftAsItIs_data() { addWriterRows(); }

    void aFileItsUserMayNotWriteIsLeftAsItIs()
    {
        QFETCH(QString, writer);
        const bool root = flashtest::runsAsRoot();
        // Below the system's temporary folder, which every user reaches.
        QTemporaryDir dir(root ? QStringLiteral("/tmp/flashtest-readonly-XXXXXX") : QString());
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("Flashwright.ini"));
        writeFile(path, kOldContent);
        QCOMPARE(::chmod(QFile::encodeName(path).constData(), 0444), 0);
        if (root) {
            QVERIFY(flashtest::chownTree(dir.path(), flashtest::kUnprivilegedUid,
                                         flashtest::kUnprivilegedGid));
        }
        const QByteArray folder = QFile::encodeName(dir.path());
        QCOMPARE(::chmod(folder.constData(), 0755), 0);

        QString reason;
        bool saved = false;
        if (root) {
            QCOMPARE(::setegid(flashtest::kUnprivilegedGid), 0);
            QCOMPARE(::seteuid(flashtest::kUnprivilegedUid), 0);
            saved = save(writer, path, 100, &reason);
            QCOMPARE(::seteuid(0), 0);
            QCOMPARE(::setegid(0), 0);
        } else {
            saved = save(writer, path, 100, &reason);
        }
        QVERIFY(!saved);
        QCOMPARE(reason, flashtest::systemErrorText(EACCES));
        QCOMPARE(readAll(path), kOldContent);
        QCOMPARE(leftOver(dir.path(), QStringLiteral("Flashwright.ini")), QStringList());
        QCOMPARE(StoredFileReport::failureText(path, reason),
                 QStringLiteral("Could not save %1: Permission denied").arg(path));
    }

    // A root run in a folder of another user (a sudo -E run in the user's
    // HOME) acts there as that user: what it makes, the folders on the way
    // and the lock included, is the user's; a link the user put at the
    // file's place to a file only root may reach is neither written
    // through nor read through ("Permission denied"), and that file stays
    // byte for byte.
    void aRootRunInAUsersFolderActsAsTheUser_data() { addWriterRows(); }

    void aRootRunInAUsersFolderActsAsTheUser()
    {
        QFETCH(QString, writer);
        if (!flashtest::runsAsRoot())
            QSKIP("only a root run acts as another user");
        flashtest::UnprivilegedArea area;
        if (!area.failure().isEmpty())
            QSKIP(qPrintable(area.failure()));
        const QString home = area.home();
        const QString owned = QStringLiteral("%1:%2 ").arg(flashtest::kUnprivilegedUid).arg(flashtest::kUnprivilegedGid);

        const QString fresh = home + QStringLiteral("/.config/Veltrano/Flashwright.ini");
        QString reason;
        QVERIFY2(save(writer, fresh, 100, &reason), qPrintable(reason));
        const QStringList made{home + QStringLiteral("/.config"),
                               home + QStringLiteral("/.config/Veltrano"), fresh};
        for (const QString &path : made)
            QVERIFY2(ownership(path).startsWith(owned), qPrintable(path + QLatin1Char(' ') + ownership(path)));

        // A folder only root may enter, with a file only root may change.
        const QString rootOnly = area.path() + QStringLiteral("/root-only");
        QVERIFY(QDir().mkdir(rootOnly));
        QCOMPARE(::chmod(QFile::encodeName(rootOnly).constData(), 0700), 0);
        const QString secret = rootOnly + QStringLiteral("/secret");
        writeFile(secret, kOldContent);
        QCOMPARE(::chmod(QFile::encodeName(secret).constData(), 0600), 0);
        const QString link = home + QStringLiteral("/Flashwright.log");
        QVERIFY(QFile::link(secret, link));
        QCOMPARE(::lchown(QFile::encodeName(link).constData(), flashtest::kUnprivilegedUid,
                          flashtest::kUnprivilegedGid),
                 0);

        QVERIFY(!save(writer, link, 100, &reason));
        QCOMPARE(reason, flashtest::systemErrorText(EACCES));
        QByteArray content;
        QVERIFY(!StoredFile::read(link, &content, &reason));
        QCOMPARE(reason, flashtest::systemErrorText(EACCES));
        StoredSettings::tSettings settings;
        QVERIFY(!StoredSettings(link).read(&settings, &reason));
        QCOMPARE(reason, flashtest::systemErrorText(EACCES));
        QCOMPARE(readAll(secret), kOldContent);
        QVERIFY(QFileInfo(link).isSymLink());
        QCOMPARE(ownership(secret), QStringLiteral("0:0 600"));
        // Root's own ids are back: root's folder takes root's save.
        QVERIFY2(StoredFile::write(rootOnly + QStringLiteral("/after"), "root", &reason), qPrintable(reason));
        QVERIFY(ownership(rootOnly + QStringLiteral("/after")).startsWith(QStringLiteral("0:0 ")));
    }

    // Owner and group are given apart: a user who may not give the owner
    // still keeps a group it belongs to (a log on a station's shared
    // folder stays writable by the group's members).
    void aUsersSaveKeepsAGroupItBelongsTo_data() { addWriterRows(); }

    void aUsersSaveKeepsAGroupItBelongsTo()
    {
        QFETCH(QString, writer);
        const bool root = flashtest::runsAsRoot();
        gid_t shared = 0;
        if (root) {
            const struct group *users = ::getgrnam("users");
            shared = users ? users->gr_gid : 100;
        } else {
            std::vector<gid_t> groups(size_t(::getgroups(0, nullptr)));
            ::getgroups(int(groups.size()), groups.data());
            const auto other = std::find_if(groups.cbegin(), groups.cend(),
                                            [](gid_t group) { return group != ::getegid(); });
            if (other == groups.cend())
                QSKIP("the test's user belongs to no group but its own");
            shared = *other;
        }
        flashtest::UnprivilegedArea area;
        if (!area.failure().isEmpty())
            QSKIP(qPrintable(area.failure()));
        const QString path = area.home() + QStringLiteral("/Flashwright.log");
        writeFile(path, kOldContent);
        const QByteArray name = QFile::encodeName(path);
        // root:users 0664 as root; as a plain user its own file in that group.
        QCOMPARE(::chown(name.constData(), root ? 0 : ::geteuid(), shared), 0);
        QCOMPARE(::chmod(name.constData(), 0664), 0);

        QString reason;
        const auto saveIt = [&]() { return save(writer, path, 100, &reason); };
        const bool saved = root ? saveAsUnprivileged(saveIt, {shared}) : saveIt();
        QVERIFY2(saved, qPrintable(reason));
        QVERIFY(readAll(path) != kOldContent);
        const uid_t user = root ? flashtest::kUnprivilegedUid : ::geteuid();
        QCOMPARE(ownership(path), QStringLiteral("%1:%2 664").arg(user).arg(shared));
    }

    // In a user namespace that maps the user alone (as rootless containers
    // run), a file whose group the namespace does not map is saved: the id
    // it cannot give is met like one it may not give.
    void aSaveInAUserNamespaceKeepsWhatItCan_data() { addWriterRows(); }

    void aSaveInAUserNamespaceKeepsWhatItCan()
    {
        QFETCH(QString, writer);
        if (qEnvironmentVariableIsSet(kNamespaceSaveEnv)) {
            QString reason;
            QVERIFY2(save(writer, qEnvironmentVariable(kNamespaceSaveEnv), 100, &reason),
                     qPrintable(reason));
            return;
        }
        const QString unshare = QStandardPaths::findExecutable(QStringLiteral("unshare"));
        if (unshare.isEmpty())
            QSKIP("unshare (util-linux) is not installed");
        // Only the user is mapped (to root): every group is unmapped there.
        const QStringList inNamespace{QStringLiteral("--user"), QStringLiteral("--map-user=0")};
        QProcess probe;
        probe.start(unshare, inNamespace + QStringList{QStringLiteral("true")});
        if (!probe.waitForFinished(kChildBoundMs) || probe.exitCode() != 0)
            QSKIP(qPrintable(QStringLiteral("this machine gives no user namespace: ")
                             + QString::fromLocal8Bit(probe.readAllStandardError()).trimmed()));

        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("Flashwright.log"));
        writeFile(path, kOldContent);
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QString::fromLatin1(kNamespaceSaveEnv), path);
        child.setProcessEnvironment(env);
        child.start(unshare, inNamespace
                                 + QStringList{QCoreApplication::applicationFilePath(),
                                               QStringLiteral("aSaveInAUserNamespaceKeepsWhatItCan:")
                                                   + QString::fromLatin1(QTest::currentDataTag())});
        QVERIFY(child.waitForFinished(kChildBoundMs));
        QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0,
                 child.readAllStandardOutput().constData());
        QVERIFY(readAll(path) != kOldContent);
    }

    void settingsUpdateAppliesToTheStoredFile()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("Flashwright.ini"));
        const StoredSettings stored(path);
        QString reason;
        QVERIFY2(stored.update([](StoredSettings::tSettings &s) { s.insert(QStringLiteral("A/first"), 1); },
                               &reason),
                 qPrintable(reason));
        {
            QSettings other(path, QSettings::IniFormat);
            other.setValue(QStringLiteral("B/other"), QStringLiteral("written beside"));
        }
        QVERIFY2(stored.update(
                     [](StoredSettings::tSettings &s) {
                         s.insert(QStringLiteral("A/second"), QByteArray("\x01\x02", 2));
                         s.remove(QStringLiteral("A/first"));
                     },
                     &reason),
                 qPrintable(reason));
        QSettings check(path, QSettings::IniFormat);
        QCOMPARE(check.allKeys(), (QStringList{QStringLiteral("A/second"), QStringLiteral("B/other")}));
        QCOMPARE(check.value(QStringLiteral("A/second")).toByteArray(), QByteArray("\x01\x02", 2));
        QCOMPARE(leftOver(dir.path(), QStringLiteral("Flashwright.ini")), QStringList());
    }

    // The folder is made with its missing parents: one that cannot be made
    // gives the reason of the call that failed, not a later one's ("No such
    // file or directory").
    void aFolderThatCannotBeMadeGivesItsReason_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("writer");
        for (const char *fault : {"no write permission", "read-only filesystem"}) {
            for (const QString &writer : kWriters)
                QTest::newRow(qPrintable(QStringLiteral("%1, %2").arg(QLatin1String(fault), writer)))
                    << QString::fromLatin1(fault) << writer;
        }
    }

    void aFolderThatCannotBeMadeGivesItsReason()
    {
        QFETCH(QString, fault);
        QFETCH(QString, writer);
        QTemporaryDir dir;
        QString parent = dir.filePath(QStringLiteral("parent"));
        QVERIFY(QDir().mkpath(parent));
        std::unique_ptr<flashtest::SmallFilesystem> filesystem;
        QString expectedReason;
        if (fault == QLatin1String("no write permission")) {
            // Root may write into any folder.
            if (flashtest::runsAsRoot())
                QSKIP("root writes into a folder without write permission");
            QVERIFY(QFile::setPermissions(parent, QFile::ReadOwner | QFile::ExeOwner));
            expectedReason = flashtest::systemErrorText(EACCES);
        } else {
            filesystem.reset(new flashtest::SmallFilesystem(parent));
            if (!filesystem->mounted())
                QSKIP(qPrintable(filesystem->failure()));
            QVERIFY(filesystem->readOnly());
            expectedReason = flashtest::systemErrorText(EROFS);
        }
        const QString path = parent + QStringLiteral("/Veltrano/sub/Flashwright.ini");

        QString reason;
        const bool saved = save(writer, path, kSmallBytes, &reason);
        QFile::setPermissions(parent, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QVERIFY(!saved);
        QCOMPARE(reason, expectedReason);
        QVERIFY(!QFileInfo::exists(parent + QStringLiteral("/Veltrano")));
    }

    // A harness swaps the settings file between a regular file and a link
    // to a FIFO or a device node while saves and reads of every writer run:
    // what the link points to is never replaced, and no read waits on it.
    void aLinkSwappedInDuringSavesNeverReplacesWhatItPointsTo_data()
    {
        QTest::addColumn<QString>("node");
        QTest::newRow("FIFO") << "fifo";
        QTest::newRow("device node") << "device";
    }

    void aLinkSwappedInDuringSavesNeverReplacesWhatItPointsTo()
    {
        QFETCH(QString, node);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("Flashwright.ini"));
        const QString target = dir.filePath(QStringLiteral("node"));
        const QByteArray targetName = QFile::encodeName(target);
        if (node == QLatin1String("fifo")) {
            QCOMPARE(::mkfifo(targetName.constData(), 0600), 0);
        } else if (!flashtest::makeDeviceNode(target)) {
            QSKIP("a device node can only be made as root");
        }
        writeFile(path, kOldContent);

        LinkSwapper swapper(path, target, node == QLatin1String("fifo"));
        swapper.start();
        int saved = 0;
        int refused = 0;
        for (int i = 0; i < kRaceSaves; ++i) {
            QString reason;
            QByteArray content;
            StoredSettings::tSettings settings;
            bool done = false;
            switch (i % 5) {
            case 0:
            case 1:
            case 2:
                done = save(kWriters.at(i % 3), path, 64, &reason);
                break;
            case 3:
                done = StoredFile::read(path, &content, &reason);
                break;
            default:
                done = StoredSettings(path).read(&settings, &reason);
                break;
            }
            ++(done ? saved : refused);
        }
        swapper.stop();

        struct stat info = {};
        QCOMPARE(::lstat(targetName.constData(), &info), 0);
        if (node == QLatin1String("fifo")) {
            QVERIFY2(S_ISFIFO(info.st_mode), "the FIFO was replaced");
        } else {
            QVERIFY2(S_ISCHR(info.st_mode), "the device node was replaced");
            QCOMPARE(info.st_rdev, makedev(1, 3));
        }
        QVERIFY2(!swapper.sawAWaitingReader(), "a read opened the FIFO and waited on it");
        // The race was run: both what stood there was met.
        QVERIFY2(saved > 0 && refused > 0,
                 qPrintable(QStringLiteral("%1 saved, %2 refused, %3 swaps")
                                .arg(saved)
                                .arg(refused)
                                .arg(swapper.swaps())));
        QStringList left = leftOver(dir.path(), QStringLiteral("Flashwright.ini"));
        left.removeAll(QStringLiteral("node"));
        QCOMPARE(left, QStringList());
    }

    // Three runs of the program change one file at the same moment, each
    // many times: every change of each is in the file at the end.
    void threeRunsChangingOneFileLoseNothing_data()
    {
        QTest::addColumn<QString>("writer");
        QTest::newRow("settings") << "settings";
        QTest::newRow("log lines") << "update";
    }

    void threeRunsChangingOneFileLoseNothing()
    {
        QFETCH(QString, writer);
        if (isChildRun()) {
            changeAsAChildRun(writer);
            return;
        }
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("Flashwright.ini"));
        std::vector<std::unique_ptr<QProcess>> runs;
        for (int run = 0; run < kChangingRuns; ++run) {
            runs.emplace_back(new QProcess);
            QProcess &child = *runs.back();
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QString::fromLatin1(kChildEnv), QString::number(run));
            env.insert(QString::fromLatin1(kChildPathEnv), path);
            child.setProcessEnvironment(env);
            child.start(QCoreApplication::applicationFilePath(),
                        {QStringLiteral("threeRunsChangingOneFileLoseNothing:")
                         + QString::fromLatin1(QTest::currentDataTag())});
        }
        // All start their changes together, once each is ready.
        for (auto &child : runs) {
            QByteArray said;
            QTRY_VERIFY_WITH_TIMEOUT((said += child->readAllStandardError()).contains("ready")
                                         || child->state() == QProcess::NotRunning,
                                     kChildBoundMs);
            QVERIFY2(child->state() == QProcess::Running, child->readAllStandardOutput().constData());
        }
        // Written now, not as each child is waited for in turn.
        for (auto &child : runs)
            child->write("go\n");
        for (auto &child : runs) {
            QVERIFY(child->waitForBytesWritten(kChildBoundMs));
            child->closeWriteChannel();
        }
        for (auto &child : runs) {
            QVERIFY(child->waitForFinished(kChildBoundMs));
            QVERIFY2(child->exitStatus() == QProcess::NormalExit && child->exitCode() == 0,
                     child->readAllStandardOutput().constData());
        }

        QStringList expected;
        for (int run = 0; run < kChangingRuns; ++run) {
            for (int change = 0; change < kChangesPerRun; ++change)
                expected << QStringLiteral("Run%1/change%2=%2").arg(run).arg(change);
        }
        QStringList found;
        if (writer == QLatin1String("settings")) {
            QSettings stored(path, QSettings::IniFormat);
            const QStringList keys = stored.allKeys();
            for (const QString &key : keys)
                found << key + QLatin1Char('=') + stored.value(key).toString();
        } else {
            found = linesOf(readAll(path));
        }
        found.sort();
        expected.sort();
        QCOMPARE(found, expected);
    }

    // What QSettings reads from a file the save path wrote is what was
    // stored: every kind of value the program's files hold, text with each
    // character the INI text escapes, keys with such characters, and the
    // names the format gives a meaning of its own.
    void settingsReadBackAsStored_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QVariant>("value");
        QByteArray allBytes;
        for (int byte = 0; byte < 256; ++byte)
            allBytes += char(byte);
        QTest::newRow("plain text") << "Application/LogFilePath" << QVariant(QStringLiteral("/home/me/logs"));
        QTest::newRow("text with INI characters")
            << "Group/text" << QVariant(QStringLiteral("a;b,c=d \"q\" back\\slash [x] #h"));
        QTest::newRow("text with controls")
            << "Group/controls" << QVariant(QStringLiteral("tab\tline\ncr\rnul").append(QChar(0)).append(QStringLiteral("7f")));
        QTest::newRow("text beyond ASCII")
            << "Group/unicode" << QVariant(QStringLiteral("Gr\u00fc\u00dfe \u2713 \U0001F600 \u00e9a"));
        QTest::newRow("blanks around") << "Group/blanks" << QVariant(QStringLiteral("  both  "));
        QTest::newRow("empty text") << "Group/empty" << QVariant(QString());
        QTest::newRow("text with an at sign") << "Group/at" << QVariant(QStringLiteral("@ByteArray(not one)"));
        QTest::newRow("every byte") << "ControlPanel/Splitter" << QVariant(allBytes);
        QTest::newRow("number") << "UploadHandler/FailedDevices/Bench/DevId-2/DeviceType" << QVariant(33);
        QTest::newRow("flag") << "Group/flag" << QVariant(true);
        QTest::newRow("fraction") << "Group/fraction" << QVariant(0.1);
        QTest::newRow("empty list") << "Group/empty list" << QVariant(QStringList());
        QTest::newRow("list of one") << "Group/one" << QVariant(QStringList{QStringLiteral("only")});
        QTest::newRow("list")
            << "Group/list" << QVariant(QStringList{QStringLiteral("a"), QStringLiteral("b, c"),
                                                     QStringLiteral(" d "), QStringLiteral("@e")});
        QTest::newRow("list of values") << "Group/values" << QVariant(QVariantList{1, QByteArray("\x01"), QStringLiteral("x")});
        QTest::newRow("rectangle") << "Group/rect" << QVariant(QRect(1, -2, 30, 40));
        QTest::newRow("date and time")
            << "Group/when" << QVariant(QDateTime(QDate(2024, 3, 19), QTime(12, 34, 56), Qt::UTC));
        QTest::newRow("key with INI characters")
            << "Ports/Port with spaces;=[x]%/tcp,127.0.0.1:5000" << QVariant(QStringLiteral("v"));
        QTest::newRow("key beyond ASCII") << "Gr\u00fcppe/\u2713" << QVariant(QStringLiteral("v"));
        QTest::newRow("key without a group") << "plain" << QVariant(QStringLiteral("general"));
        QTest::newRow("group named general") << "general/key" << QVariant(QStringLiteral("not general"));
        QTest::newRow("group named GENERAL") << "GENERAL/key" << QVariant(QStringLiteral("upper"));
    }

    void settingsReadBackAsStored()
    {
        QFETCH(QString, key);
        QFETCH(QVariant, value);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("Flashwright.ini"));
        // Beside another group and a key without one, which must stay.
        writeFile(path, "[General]\nkept=1\n\n[Other]\nsetting=2\n");
        QString reason;
        QVERIFY2(StoredSettings(path).update(
                     [&key, &value](StoredSettings::tSettings &settings) { settings.insert(key, value); },
                     &reason),
                 qPrintable(reason));

        QSettings stored(path, QSettings::IniFormat);
        QVERIFY(stored.contains(key));
        QCOMPARE(stored.value(QStringLiteral("kept")).toString(), QStringLiteral("1"));
        QCOMPARE(stored.value(QStringLiteral("Other/setting")).toString(), QStringLiteral("2"));
        // As QSettings' own writer stores it: a list of one item, like its
        // text, reads back as text.
        const QString own = dir.filePath(QStringLiteral("own.ini"));
        {
            QSettings writer(own, QSettings::IniFormat);
            writer.setValue(key, value);
        }
        // Read from a copy, which QSettings has not cached.
        const QString ownCopy = dir.filePath(QStringLiteral("own copy.ini"));
        QVERIFY(QFile::copy(own, ownCopy));
        QSettings ownStored(ownCopy, QSettings::IniFormat);
        // (Its writer names a group "general" in any letter case
        // "General": that one it reads back under another key.)
        if (ownStored.contains(key))
            QCOMPARE(stored.value(key), ownStored.value(key));
        if (value.userType() == QMetaType::QStringList && value.toStringList().isEmpty()) {
            // An empty list reads back as no value, whose list is empty.
            QCOMPARE(stored.value(key).toStringList(), QStringList());
        } else if (value.userType() == QMetaType::QStringList) {
            QCOMPARE(stored.value(key).toStringList(), value.toStringList());
        } else if (value.userType() == QMetaType::QDateTime || value.userType() == QMetaType::QRect) {
            QCOMPARE(stored.value(key), value);
        } else {
            QCOMPARE(comparable(stored.value(key)), comparable(value));
        }
        // The save path's own reading gives it back as well.
        StoredSettings::tSettings read;
        QVERIFY2(StoredSettings(path).read(&read, &reason), qPrintable(reason));
        QVERIFY(read.contains(key));
    }

    // A key without a value ("@Invalid()", as an empty list is stored) is a
    // setting of the file as well: a change of another key keeps it.
    void aSettingWithoutAValueIsKept()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("Flashwright.ini"));
        writeFile(path, "[Group]\nnothing=@Invalid()\n");
        QString reason;
        QVERIFY2(StoredSettings(path).update(
                     [](StoredSettings::tSettings &settings) {
                         settings.insert(QStringLiteral("Group/other"), 1);
                     },
                     &reason),
                 qPrintable(reason));
        QSettings stored(path, QSettings::IniFormat);
        QVERIFY(stored.contains(QStringLiteral("Group/nothing")));
        QVERIFY(!stored.value(QStringLiteral("Group/nothing")).isValid());
        QCOMPARE(stored.value(QStringLiteral("Group/other")).toInt(), 1);
    }

    // A value made up by hand that QSettings would decode as a list of two
    // billion items (it gave up its allocation, which ended the program)
    // makes the file unreadable, with the reason; the file stays as it
    // was, and other files read on.
    void aValueTooLargeToDecodeMakesTheFileUnreadable()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("Flashwright.ini"));
        const QByteArray crafted =
            "[Group]\nkept=1\nhuge=@Variant(\\0\\0\\0\\t\\x7f\\xff\\xff\\xff)\n";
        writeFile(path, crafted);
        StoredSettings::tSettings read;
        QString reason;
        QVERIFY(!StoredSettings(path).read(&read, &reason));
        QCOMPARE(reason, QStringLiteral("it holds a value larger than can be read"));
        QVERIFY(!StoredSettings(path).update(
            [](StoredSettings::tSettings &settings) { settings.insert(QStringLiteral("a"), 1); },
            &reason));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), crafted);

        const QString other = dir.filePath(QStringLiteral("other.ini"));
        writeFile(other, "[Group]\nkept=2\n");
        QVERIFY2(StoredSettings(other).read(&read, &reason), qPrintable(reason));
        QCOMPARE(read.value(QStringLiteral("Group/kept")).toInt(), 2);
    }

    // A file far larger than anything stored here (a sparse file of 3 GiB)
    // is refused with its reason, not read into memory, and kept.
    void aFileTooLargeToReadIsRefused()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("Flashwright.ini"));
        writeFile(path, "[Group]\nkept=1\n");
        QVERIFY(QFile::resize(path, qint64(3) << 30));
        QByteArray content;
        QString reason;
        QVERIFY(!StoredFile::read(path, &content, &reason));
        QCOMPARE(reason, QStringLiteral("it is larger than 64 MiB"));
        StoredSettings::tSettings read;
        QVERIFY(!StoredSettings(path).read(&read, &reason));
        QVERIFY(!StoredSettings(path).update(
            [](StoredSettings::tSettings &settings) { settings.insert(QStringLiteral("a"), 1); },
            &reason));
        QCOMPARE(QFileInfo(path).size(), qint64(3) << 30);
    }

    // With HOME "/" or an XDG folder ending in a separator, Qt's folders
    // begin with or hold "//": the files are named cleanly.
    void storedFilesAreNamedWithoutDoubledSeparators()
    {
        const QByteArray configHome = qgetenv("XDG_CONFIG_HOME");
        auto restore = qScopeGuard([&configHome] { qputenv("XDG_CONFIG_HOME", configHome); });
        qputenv("XDG_CONFIG_HOME", configHome + "//");
        const QString path = StoredSettings::userFilePath(QStringLiteral("Veltrano"), QStringLiteral("Flashwright"));
        QVERIFY2(!path.contains(QLatin1String("//")), qPrintable(path));
        QCOMPARE(path, QDir::cleanPath(QString::fromLocal8Bit(configHome) + QStringLiteral("/Veltrano/Flashwright.ini")));
    }

    void aFailureIsToldOnceWhileItLasts()
    {
        StoredFileReport *report = StoredFileReport::instance();
        QSignalSpy told(report, &StoredFileReport::sigSaveFailed);
        const QString path = QStringLiteral("/somewhere/Flashwright.ini");
        const QString full = flashtest::systemErrorText(ENOSPC);
        report->saveFailed(path, full, QStringLiteral("What is lost."));
        report->saveFailed(path, full, QStringLiteral("What is lost."));
        QCOMPARE(told.count(), 1);
        QCOMPARE(told.at(0).at(0).toString(),
                 QStringLiteral("Could not save /somewhere/Flashwright.ini: %1. What is lost.")
                     .arg(full));
        // Another reason, another file, and the same failure after a save
        // that worked are told again.
        report->saveFailed(path, flashtest::systemErrorText(EFBIG));
        report->saveFailed(QStringLiteral("/elsewhere/Flashwright.log"), full);
        report->saveSucceeded(path);
        report->saveFailed(path, flashtest::systemErrorText(EFBIG));
        QCOMPARE(told.count(), 4);
    }

private:
    // One of the runs of threeRunsChangingOneFileLoseNothing: ready, then
    // its changes as soon as the test says go.
    void changeAsAChildRun(const QString &writer)
    {
        const int run = qEnvironmentVariableIntValue(kChildEnv);
        const QString path = QString::fromLocal8Bit(qgetenv(kChildPathEnv));
        std::fputs("ready\n", stderr);
        std::fflush(stderr);
        char line[16] = {};
        QVERIFY(std::fgets(line, sizeof line, stdin));
        for (int change = 0; change < kChangesPerRun; ++change) {
            const QString key = QStringLiteral("Run%1/change%2").arg(run).arg(change);
            QString reason;
            bool stored = false;
            if (writer == QLatin1String("settings")) {
                stored = StoredSettings(path).update(
                    [&key, change](StoredSettings::tSettings &settings) { settings.insert(key, change); },
                    &reason);
            } else {
                stored = StoredFile::update(
                    path,
                    [&key, change](StoredContent &, QByteArray &content, QString *) {
                        content += (key + QLatin1Char('=') + QString::number(change) + QLatin1Char('\n')).toUtf8();
                        return true;
                    },
                    &reason);
            }
            QVERIFY2(stored, qPrintable(reason));
        }
    }
};

FLASH_TEST_MAIN(TestStoredFile)
#include "tst_storedfile.moc"
