// ctest-label: unit
// The failed-device list in the program's settings file as runs store it: a
// save that cannot complete (a full filesystem, a file-size limit, a folder
// that cannot be written, a link to a device node) leaves the stored file
// byte for byte, is told once, and keeps the run's changes, which the next
// save that works stores; two runs on one settings file each store only
// their own changes, into the list as the other left it; the entries of a
// temporary port, by its bus endpoint, have a group of their own.
#include "flashtest.h"

#include "faileddevicedescription.h"
#include "filefaults.h"
#include "storedfilereport.h"
#include "uploadhandler.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QSignalSpy>

#include <memory>
#include <sys/mount.h>

namespace {

// Another port's remembered module and a setting of another writer, then
// far more than the file-size limit below lets a new file hold.
QByteArray oldContent()
{
    QByteArray content = "[ControlPanel]\n"
                         "Splitter=@ByteArray(kept)\n"
                         "\n"
                         "[UploadHandler]\n"
                         "FailedDevices\\Other\\DevId-7\\DeviceType=33\n"
                         "FailedDevices\\Other\\DevId-7\\Retries=1\n"
                         "FailedDevices\\Other\\DevId-7\\Version=2.04-61\n"
                         "\n"
                         "[Padding]\n"
                         "value=";
    content += QByteArray(8 * 1024, 'p');
    content += "\n";
    return content;
}
// Not a multiple of 4 KiB blocks, as a limit in 512-byte units may be.
constexpr rlim_t kFileSizeLimitBytes = 3 * 1024;

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

void writeFile(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(content), qint64(content.size()));
}

using uploadtest::describeFailedDevices;

// The list as the settings file holds it now (a run started afresh).
QStringList storedEntries()
{
    UploadHandler reader(nullptr, nullptr);
    return describeFailedDevices(reader.failedDeviceList());
}

const QString kLost =
    QStringLiteral("Modules whose upgrade failed will not be recovered at the next start.");

} // namespace

class TestFailedDeviceStore : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        QFile::remove(UploadHandler::failedDevicesFilePath());
    }

    void aFailedSaveKeepsTheFileAndTheRunsChanges_data();
    void aFailedSaveKeepsTheFileAndTheRunsChanges();
    void twoRunsStoreOnlyTheirOwnChanges();
    void endpointEntriesHaveAGroupOfTheirOwn_data();
    void endpointEntriesHaveAGroupOfTheirOwn();
};

void TestFailedDeviceStore::aFailedSaveKeepsTheFileAndTheRunsChanges_data()
{
    QTest::addColumn<QString>("fault");
    QTest::newRow("full filesystem") << "full";
    QTest::newRow("file-size limit") << "limit";
    QTest::newRow("folder without write permission") << "readonly";
    QTest::newRow("link to a device node") << "device";
}

void TestFailedDeviceStore::aFailedSaveKeepsTheFileAndTheRunsChanges()
{
    QFETCH(QString, fault);
    const QString path = UploadHandler::failedDevicesFilePath();
    const QString folder = QFileInfo(path).absolutePath();
    QTemporaryDir scratch;
    std::unique_ptr<flashtest::SmallFilesystem> filesystem;
    std::unique_ptr<flashtest::FileSizeLimit> limit;
    const QString node = scratch.filePath(QStringLiteral("node"));
    QString reason;

    // The settings folder on a filesystem of its own for the faults that
    // need one; the old file in it.
    if (fault == QLatin1String("full") || (fault == QLatin1String("readonly") && flashtest::runsAsRoot())) {
        filesystem.reset(new flashtest::SmallFilesystem(folder));
        if (!filesystem->mounted())
            QSKIP(qPrintable(filesystem->failure()));
    }
    if (fault == QLatin1String("device")) {
        QDir().mkpath(folder);
        if (!flashtest::makeDeviceNode(node))
            QSKIP("a device node can only be made as root");
        QVERIFY(QFile::link(node, path));
        reason = QStringLiteral("it is not a regular file but a character device");
    } else {
        writeFile(path, oldContent());
    }
    if (fault == QLatin1String("full")) {
        filesystem->fill();
        reason = flashtest::systemErrorText(ENOSPC);
    } else if (fault == QLatin1String("limit")) {
        limit.reset(new flashtest::FileSizeLimit(kFileSizeLimitBytes));
        QVERIFY(limit->isSet());
        reason = flashtest::systemErrorText(EFBIG);
    } else if (fault == QLatin1String("readonly")) {
        if (filesystem) {
            QVERIFY(filesystem->readOnly());
            reason = flashtest::systemErrorText(EROFS);
        } else {
            QVERIFY(QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner));
            reason = flashtest::systemErrorText(EACCES);
        }
    }

    QSignalSpy told(StoredFileReport::instance(), &StoredFileReport::sigSaveFailed);
    UploadHandler upload(nullptr, nullptr);
    upload.addFailedDevice(QStringLiteral("Bench"), 2, 0x21, QStringLiteral("2.05-77"), false);
    upload.addFailedDevice(QStringLiteral("Bench"), 3, 0x22, QStringLiteral("1.00"), false);
    upload.addFailedDevice(QStringLiteral("Other"), 7, 0x21, QStringLiteral("9.99"), true);
    QVERIFY(!upload.saveFailedDevices());

    // Undone before any check can end the test, so that the folder is
    // writable again and the limit no longer holds the test's own files.
    limit.reset();
    const bool writable = fault != QLatin1String("readonly") || !filesystem
                          || ::mount(nullptr, QFile::encodeName(folder).constData(), nullptr,
                                     MS_REMOUNT, nullptr)
                                 == 0;
    if (fault == QLatin1String("readonly") && !filesystem)
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    if (filesystem)
        filesystem->drain();

    // What was stored stays as it was; a device node stays one.
    if (fault == QLatin1String("device")) {
        QVERIFY(flashtest::isCharacterDevice(node));
        QVERIFY(QFileInfo(path).isSymLink());
    } else {
        QCOMPARE(readAll(path), oldContent());
    }
    // Told once, naming the file, the reason and what the user loses.
    QCOMPARE(told.count(), 1);
    QCOMPARE(told.at(0).at(0).toString(),
             QStringLiteral("Could not save %1: %2. %3").arg(path, reason, kLost));
    // The run still knows its changes, on top of what was stored.
    const QStringList expected =
        fault == QLatin1String("device")
            ? QStringList{"Bench/2=33 2.05-77 0", "Bench/3=34 1.00 0", "Other/7=33 9.99 0"}
            : QStringList{"Bench/2=33 2.05-77 0", "Bench/3=34 1.00 0", "Other/7=33 2.04-61 2"};
    QCOMPARE(describeFailedDevices(upload.failedDeviceList()), expected);
    upload.loadFailedDevices();
    QCOMPARE(describeFailedDevices(upload.failedDeviceList()), expected);

    // The next save that works stores all of them, the other writer's
    // setting with them.
    QVERIFY(writable);
    if (fault == QLatin1String("device"))
        QVERIFY(QFile::remove(path));
    upload.removeFailedDevice(QStringLiteral("Bench"), 3);
    QCOMPARE(told.count(), 1);
    QStringList afterRemoval = expected;
    afterRemoval.removeAt(1);
    QCOMPARE(storedEntries(), afterRemoval);
    if (fault != QLatin1String("device")) {
        QSettings settings(path, QSettings::IniFormat);
        QCOMPARE(settings.value(QStringLiteral("ControlPanel/Splitter")).toByteArray(),
                 QByteArray("kept"));
    }
}

// Two handlers on one settings file stand for two runs at once (two
// consoles, or a console beside the window); each loaded the list before
// the other changed it.
void TestFailedDeviceStore::twoRunsStoreOnlyTheirOwnChanges()
{
    UploadHandler first(nullptr, nullptr);
    UploadHandler second(nullptr, nullptr);
    first.loadFailedDevices();
    second.loadFailedDevices();

    first.addFailedDevice(QStringLiteral("PortA"), 2, 0x21, QStringLiteral("2.05"), false);
    second.addFailedDevice(QStringLiteral("PortB"), 5, 0x22, QStringLiteral("1.00"), false);
    QCOMPARE(storedEntries(), (QStringList{"PortA/2=33 2.05 0", "PortB/5=34 1.00 0"}));
    // The save hands the list as stored back to the run.
    QCOMPARE(describeFailedDevices(second.failedDeviceList()), storedEntries());

    // A failure to start counts on the entry as stored now: the other run
    // counted two meanwhile.
    second.addFailedDevice(QStringLiteral("PortA"), 2, 0x21, QStringLiteral("2.05"), true);
    second.addFailedDevice(QStringLiteral("PortA"), 2, 0x21, QStringLiteral("2.05"), true);
    first.addFailedDevice(QStringLiteral("PortA"), 2, 0x21, QStringLiteral("2.05"), true);
    QCOMPARE(storedEntries(), (QStringList{"PortA/2=33 2.05 3", "PortB/5=34 1.00 0"}));

    // A removal takes away only its own entry; a setting another writer
    // stored meanwhile stays.
    {
        QSettings other(UploadHandler::failedDevicesFilePath(), QSettings::IniFormat);
        other.setValue(QStringLiteral("ControlPanel/Splitter"), QByteArray("beside"));
    }
    first.removeFailedDevice(QStringLiteral("PortA"), 2);
    QCOMPARE(storedEntries(), QStringList{"PortB/5=34 1.00 0"});
    QSettings settings(UploadHandler::failedDevicesFilePath(), QSettings::IniFormat);
    QCOMPARE(settings.value(QStringLiteral("ControlPanel/Splitter")).toByteArray(),
             QByteArray("beside"));
}

void TestFailedDeviceStore::endpointEntriesHaveAGroupOfTheirOwn_data()
{
    QTest::addColumn<QString>("endpoint");
    QTest::addColumn<QString>("group");
    QTest::newRow("TCP") << "tcp://127.0.0.1:10001" << "tcp:127.0.0.1:10001";
    QTest::newRow("UDP") << "udp://192.168.1.20:4000" << "udp:192.168.1.20:4000";
    QTest::newRow("IPv6") << "tcp://::1:10001" << "tcp:::1:10001";
}

// An endpoint's entries go under "UploadHandler/FailedEndpoints", a
// configured port's stay under "UploadHandler/FailedDevices/<port>"; both
// read back under the keys they were stored by, and a removal of one
// leaves the other.
void TestFailedDeviceStore::endpointEntriesHaveAGroupOfTheirOwn()
{
    QFETCH(QString, endpoint);
    QFETCH(QString, group);
    {
        UploadHandler run(nullptr, nullptr);
        run.addFailedDevice(QStringLiteral("UploaderPort"), 3, 0x21, QStringLiteral("2.04"), false);
        run.addFailedDevice(endpoint, 2, 0x21, QStringLiteral("2.05"), false);
    }
    QCOMPARE(storedEntries(),
             (QStringList{QStringLiteral("UploaderPort/3=33 2.04 0"),
                          endpoint + QStringLiteral("/2=33 2.05 0")}));
    {
        QSettings settings(UploadHandler::failedDevicesFilePath(), QSettings::IniFormat);
        QStringList keys = settings.allKeys();
        keys.sort();
        const QString endpoints = QStringLiteral("UploadHandler/FailedEndpoints/") + group;
        const QString ports = QStringLiteral("UploadHandler/FailedDevices/UploaderPort");
        QCOMPARE(keys, (QStringList{ports + QStringLiteral("/DevId-3/DeviceType"),
                                    ports + QStringLiteral("/DevId-3/Retries"),
                                    ports + QStringLiteral("/DevId-3/Version"),
                                    endpoints + QStringLiteral("/DevId-2/DeviceType"),
                                    endpoints + QStringLiteral("/DevId-2/Retries"),
                                    endpoints + QStringLiteral("/DevId-2/Version")}));
    }
    {
        UploadHandler run(nullptr, nullptr);
        run.removeFailedDevice(QStringLiteral("UploaderPort"), 3);
    }
    QCOMPARE(storedEntries(), QStringList{endpoint + QStringLiteral("/2=33 2.05 0")});
}

FLASH_TEST_MAIN(TestFailedDeviceStore)
#include "tst_faileddevicestore.moc"
