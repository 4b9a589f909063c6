// ctest-label: unit
// Settings files that once fooled the failed-device list, one fixture per
// fault (found by the fuzz target of the list).
#include "flashtest.h"
#include "uploadhandler.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>

namespace {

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
    QDir().mkpath(QFileInfo(target).path());
    QFile::remove(target);
    QVERIFY(QFile::copy(QStringLiteral(FLASH_TEST_DATA_DIR "/") + name, target));
    QVERIFY(QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner));
}

} // namespace

class TestFailedDeviceFaults : public QObject
{
    Q_OBJECT

private slots:
    void slashSectionEntriesAreListedAndStayRemoved();
    void emptyGroupNameMakesNoEntry();
    void unclosedSectionHeaderStillTakesAChange();
};

void TestFailedDeviceFaults::slashSectionEntriesAreListedAndStayRemoved()
{
    installFixture(QStringLiteral("slash-section-failed-devices.ini"));
    {
        UploadHandler upload(nullptr, nullptr);
        const tFailedDeviceMap list = upload.failedDeviceList();
        QCOMPARE(list.keys(), (QStringList{"net1", "ttyS0"}));
        QCOMPARE(list.value("ttyS0").keys(), QList<quint8>{5});
        QCOMPARE(list.value("ttyS0").value(5).moduleType, quint16(33));
        QCOMPARE(list.value("ttyS0").value(5).version, QStringLiteral("2.04-61"));
        QCOMPARE(list.value("ttyS0").value(5).retries, 2);
        QCOMPARE(list.value("net1").value(17).moduleType, quint16(40));

        upload.removeFailedDevice(QStringLiteral("ttyS0"), 5);
    }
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

// A section header without its closing bracket makes QSettings report a
// format error for the file it read; the list is still stored with the
// change, as it reads back.
void TestFailedDeviceFaults::unclosedSectionHeaderStillTakesAChange()
{
    installFixture(QStringLiteral("unclosed-section-failed-devices.ini"));
    tFailedDeviceMap written;
    {
        UploadHandler upload(nullptr, nullptr);
        QCOMPARE(upload.failedDeviceList().value("ttyS0").value(0).retries, 9);
        upload.addFailedDevice(QStringLiteral("ttyFUZZ"), 7, 0x21, QStringLiteral("1.00"), false);
        QVERIFY(upload.saveFailedDevices());
        written = upload.failedDeviceList();
    }
    QCOMPARE(written.keys(), (QStringList{"ttyFUZZ", "ttyS0"}));
    UploadHandler reloaded(nullptr, nullptr);
    const tFailedDeviceMap list = reloaded.failedDeviceList();
    QCOMPARE(list.keys(), written.keys());
    QCOMPARE(list.value("ttyFUZZ").value(7).version, QStringLiteral("1.00"));
    QCOMPARE(list.value("ttyS0").value(0).retries, 9);
}

FLASH_TEST_MAIN(TestFailedDeviceFaults)
#include "tst_faileddevicefaults.moc"
