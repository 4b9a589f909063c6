// ctest-label: unit
// Settings files that once fooled the failed-device list, one fixture per
// fault (found by the fuzz target of the list).
#include "flashtest.h"

#include "faileddevicedescription.h"
#include "uploadhandler.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>

namespace {

// Runs the upload handler's failed-device list against prepared settings files. Each test copies
// one fixture over the program's own INI file and then builds an UploadHandler, which takes its
// list from that file. The tests that change the list let that handler go out of scope and read
// the list again through a second one, so they check what was stored and not just what was in
// memory. The fixture has to be in place before the first handler is built.
QString programSettingsPath()
{
    return QSettings(QSettings::IniFormat, QSettings::UserScope,
                     QString::fromLatin1(UploadHandler::kSettingsOrganisation),
                     QString::fromLatin1(UploadHandler::kSettingsApplication))
        .fileName();
}

void installFixture(const QString &name)
{
    const QString target = programSettingsPath();
    // The user-scope settings folder may not exist yet, and QFile::copy does not create it.
    QDir().mkpath(QFileInfo(target).path());
    // QFile::copy refuses to overwrite, so the file left by the previous test or data row has to
    // go first.
    QFile::remove(target);
    QVERIFY(QFile::copy(QStringLiteral(FLASH_TEST_DATA_DIR "/") + name, target));
    // The copy takes over the fixture's permissions; from a read-only source tree the handler
    // could not store its changes without this.
    QVERIFY(QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner));
}

} // namespace

class TestFailedDeviceFaults : public QObject
{
    Q_OBJECT

private slots:
    void slashSectionEntriesAreListedAndStayRemoved();
    void emptyGroupNameMakesNoEntry();
    void oddFileStillTakesAChange_data();
    void oddFileStillTakesAChange();
};

void TestFailedDeviceFaults::slashSectionEntriesAreListedAndStayRemoved()
{
    installFixture(QStringLiteral("slash-section-failed-devices.ini"));
    {
        // The list needs neither a KSHandler nor a firmware handler, so both pointers are null.
        UploadHandler upload(nullptr, nullptr);
        const tFailedDeviceMap list = upload.failedDeviceList();
        QCOMPARE(list.keys(), (QStringList{"net1", "ttyS0"}));
        QCOMPARE(list.value("ttyS0").keys(), QList<quint8>{5});
        QCOMPARE(list.value("ttyS0").value(5).moduleType, quint16(33));
            QCOMPARE(list.value("ttyS0").value(5).retries, 2);
        QCOMPARE(list.value("net1").value(17).moduleType, quint16(40));

        upload.removeFailedDevice(QStringLiteral("ttyS0"), 5);
    }
    // Only the settings file links this handler to the one above: a removal made just in memory
    // would bring ttyS0 back here.
    UploadHandler reloaded(nullptr, nullptr);
    const tFailedDeviceMap list = reloaded.failedDeviceList();
    QCOMPARE(list.keys(), QStringList{"net1"});
    QCOMPARE(list.value("net1").value(17).version, QStringLiteral("1.00"));
}

void TestFailedDeviceFaults::emptyGroupNameMakesNoEntry()
{
    installFixture(QStringLiteral("empty-group-failed-device.ini"));
    UploadHandler upload(nullptr, nullptr);
    const tFailedDeviceMap list = upload.failedDeviceList();
    QCOMPARE(list.keys(), QStringList{"ttyUSB0"});
    QCOMPARE(list.value("ttyUSB0").keys(), QList<quint8>{5});
    QCOMPARE(list.value("ttyUSB0").value(5).version, QStringLiteral("2.04-61"));
}

// Files QSettings reads with a fault of their own (a format error, a key it
// lists but cannot read) still take a change: the list is stored with it,
// as it reads back.
void TestFailedDeviceFaults::oddFileStillTakesAChange_data()
{
    QTest::addColumn<QString>("fixture");
    QTest::addColumn<QStringList>("expected");
    // Entries read port/address=type version retries, so "ttyS0/0=0  9" is address 0, type 0, an
    // empty version between the two spaces and 9 retries.
    QTest::newRow("section header without its bracket")
        << "unclosed-section-failed-devices.ini"
        << QStringList{"ttyFUZZ/7=33 1.00 0", "ttyS0/0=0  9"};
    QTest::newRow("key without a name")
        << "unreadable-key-failed-devices.ini"
        << QStringList{"ttyFUZZ/7=33 1.00 0", "ttyS0/5=33 2.04-61 0"};
    QTest::newRow("section without a name")
        << "unnamed-section-failed-devices.ini"
        << QStringList{"ttyFUZZ/7=33 1.00 0", "ttyS0/5=33 2.04-61 0"};
    QTest::newRow("section with an empty name over a key")
        << "empty-section-name-failed-devices.ini"
        << QStringList{"ttyFUZZ/7=33 1.00 0", "ttyS0/5=33 2.04-61 0"};
}

void TestFailedDeviceFaults::oddFileStillTakesAChange()
{
    QFETCH(QString, fixture);
    QFETCH(QStringList, expected);
    installFixture(fixture);
    {
        UploadHandler upload(nullptr, nullptr);
        // Type 0x21 is the 33 in each row's "ttyFUZZ/7=33 1.00 0", and a new entry added with
        // false starts at 0 retries.
        upload.addFailedDevice(QStringLiteral("ttyFUZZ"), 7, 0x21, QStringLiteral("1.00"), false);
        // Nothing left to store: the change was.
        QVERIFY(upload.saveFailedDevices());
        QCOMPARE(uploadtest::describeFailedDevices(upload.failedDeviceList()), expected);
    }
    UploadHandler reloaded(nullptr, nullptr);
    QCOMPARE(uploadtest::describeFailedDevices(reloaded.failedDeviceList()), expected);
}

FLASH_TEST_MAIN(TestFailedDeviceFaults)
#include "tst_faileddevicefaults.moc"
