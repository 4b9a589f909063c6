// The save path of the stored files: a save that cannot complete (a full
// filesystem, a file-size limit, a read-only folder) leaves the old file
// whole and gives the system's reason; a path that is or links to anything
// but a regular file is never written through; settings written through
// QSettings are checked for a cut file; a failure is told once.

#include "flashtest.h"

#include "filefaults.h"
#include "storedfile.h"
#include "storedfilereport.h"
#include "storedsettings.h"

#include <QSettings>
#include <QSignalSpy>

#include <sys/stat.h>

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

// Far more than a small filesystem or the file-size limit holds.
QByteArray largeContent()
{
    return QByteArray(512 * 1024, 'n');
}

// Settings whose file is far larger than the file-size limit.
void addManyKeys(QSettings &settings)
{
    for (int i = 0; i < 20000; ++i)
        settings.setValue(QStringLiteral("Group/key%1").arg(i), QStringLiteral("value %1").arg(i));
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
            path, [](QByteArray &content, QString *) { content = "must not arrive"; return true; },
            &reason));
        QCOMPARE(reason, expectedReason);
        QVERIFY(!StoredSettings(path).update(
            [](QSettings &settings) { settings.setValue(QStringLiteral("a"), 1); }, &reason));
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

    // Each fault as a writer meets it: QSaveFile's own write, the settings
    // rendered by QSettings (whose cut file after a failed flush is the
    // case QSaveFile alone would commit), and a read-modify-write.
    void aFailedSaveKeepsTheOldFile_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("writer");
        for (const char *fault : {"full filesystem", "file-size limit", "read-only folder"}) {
            for (const char *writer : {"write", "settings", "update"})
                QTest::newRow(qPrintable(QStringLiteral("%1, %2").arg(QLatin1String(fault),
                                                                      QLatin1String(writer))))
                    << QString::fromLatin1(fault) << QString::fromLatin1(writer);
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
        if (fault == QLatin1String("file-size limit")) {
            expectedReason = flashtest::systemErrorText(EFBIG);
        } else {
            filesystem.reset(new flashtest::SmallFilesystem(dir.filePath(QStringLiteral("fs"))));
            if (!filesystem->mounted())
                QSKIP("a small filesystem can only be mounted as root");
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
            limit.reset(new flashtest::FileSizeLimit(64 * 1024));
            QVERIFY(limit->isSet());
        }

        QString reason;
        bool saved = true;
        if (writer == QLatin1String("write")) {
            saved = StoredFile::write(path, largeContent(), &reason);
        } else if (writer == QLatin1String("settings")) {
            saved = StoredSettings(path).update(addManyKeys, &reason);
        } else {
            saved = StoredFile::update(
                path,
                [](QByteArray &content, QString *) {
                    content += largeContent();
                    return true;
                },
                &reason);
        }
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
    void settingsUpdateAppliesToTheStoredFile()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("Flashwright.ini"));
        const StoredSettings stored(path);
        QString reason;
        QVERIFY2(stored.update([](QSettings &s) { s.setValue(QStringLiteral("A/first"), 1); },
                               &reason),
                 qPrintable(reason));
        {
            QSettings other(path, QSettings::IniFormat);
            other.setValue(QStringLiteral("B/other"), QStringLiteral("written beside"));
        }
        QVERIFY2(stored.update(
                     [](QSettings &s) {
                         s.setValue(QStringLiteral("A/second"), QByteArray("\x01\x02", 2));
                         s.remove(QStringLiteral("A/first"));
                     },
                     &reason),
                 qPrintable(reason));
        QSettings check(path, QSettings::IniFormat);
        QCOMPARE(check.allKeys(), (QStringList{QStringLiteral("A/second"), QStringLiteral("B/other")}));
        QCOMPARE(check.value(QStringLiteral("A/second")).toByteArray(), QByteArray("\x01\x02", 2));
        QCOMPARE(leftOver(dir.path(), QStringLiteral("Flashwright.ini")), QStringList());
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
};

FLASH_TEST_MAIN(TestStoredFile)
#include "tst_storedfile.moc"
