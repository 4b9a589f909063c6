// ctest-label: unit
// The platform layer behind a serial port's device: the device a port name
// stands for, paths that lead to the same device, the sentence that explains
// a device the user may not open, and the serial pipe's open failure on a
// device without permission.

#include "flashtest.h"

#include "ksserialpipe.h"
#include "ptypair.h"
#include "serialdeviceaccess.h"

#include <QFile>

#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int kReplyTimeoutMs = 100;

const QString kPermissionText = QStringLiteral(
    "An error occurred while attempting to open an already opened device by another process or a "
    "user not having enough permission and credentials to open.");

} // namespace

class TestSerialDeviceAccess : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir dir;

    // "{dir}" in a table text: this test's temporary folder.
    QString expand(QString text) const { return text.replace(QLatin1String("{dir}"), dir.path()); }

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        QVERIFY(QFile::link(QStringLiteral("/dev/null"), dir.filePath(QStringLiteral("by-id-null"))));
        QVERIFY(QFile::link(dir.filePath(QStringLiteral("by-id-null")),
                            dir.filePath(QStringLiteral("link-to-link"))));
    }

    void permissionTextNamesDeviceAndRemedy_data()
    {
        QTest::addColumn<QString>("device");
        QTest::addColumn<QString>("group");
        QTest::addColumn<bool>("inGroup");
        QTest::addColumn<QString>("text");
        QTest::newRow("outside-the-group")
            << "/dev/ttyUSB0" << "dialout" << false
            << "/dev/ttyUSB0 belongs to the group dialout: add yourself with "
               "'sudo usermod -aG dialout $USER' and log in again.";
        QTest::newRow("other-group") << "/dev/ttyS1" << "uucp" << false
                                     << "/dev/ttyS1 belongs to the group uucp: add yourself with "
                                        "'sudo usermod -aG uucp $USER' and log in again.";
        // Joining a group one is in already helps nothing.
        QTest::newRow("in-the-group") << "/dev/ttyUSB0" << "dialout" << true
                                      << "You have no permission to read and write /dev/ttyUSB0.";
        QTest::newRow("no-group-to-join") << "/dev/ttyACM0" << "" << false
                                          << "You have no permission to read and write /dev/ttyACM0.";
    }

    void permissionTextNamesDeviceAndRemedy()
    {
        QFETCH(QString, device);
        QFETCH(QString, group);
        QFETCH(bool, inGroup);
        QFETCH(QString, text);
        QCOMPARE(SerialDeviceAccess::permissionText(device, group, inGroup), text);
    }

    // A permission error on a device this process may read and write is
    // another holder's lock: the text stays the plain one.
    void permissionErrorOnUsableDeviceKeepsPlainText_data()
    {
        QTest::addColumn<QString>("device");
        QTest::newRow("no-device-given") << QString();
        QTest::newRow("usable-device") << QStringLiteral("/dev/null");
    }

    void permissionErrorOnUsableDeviceKeepsPlainText()
    {
        QFETCH(QString, device);
        QCOMPARE(KSSerialPipe::openErrorText(QSerialPort::PermissionError, device), kPermissionText);
        QVERIFY(!SerialDeviceAccess::check(QStringLiteral("/dev/null")).denied);
    }

    void portNamesStandForDevices_data()
    {
        QTest::addColumn<QString>("nameOrPath");
        QTest::addColumn<QString>("device");
        QTest::newRow("system-name") << "ttyUSB0" << "/dev/ttyUSB0";
        QTest::newRow("name-below-dev") << "pts/3" << "/dev/pts/3";
        QTest::newRow("full-path") << "/dev/pts/3" << "/dev/pts/3";
        QTest::newRow("relative-path") << "./line" << "./line";
    }

    void portNamesStandForDevices()
    {
        QFETCH(QString, nameOrPath);
        QFETCH(QString, device);
        QCOMPARE(SerialDeviceAccess::devicePath(nameOrPath), device);
    }

    void pathsLeadingToOneDevice_data()
    {
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("second");
        QTest::addColumn<bool>("same");
        QTest::newRow("same-path") << "/dev/null" << "/dev/null" << true;
        QTest::newRow("symbolic-link") << "{dir}/by-id-null" << "/dev/null" << true;
        QTest::newRow("link-to-a-link") << "/dev/null" << "{dir}/link-to-link" << true;
        QTest::newRow("other-device") << "{dir}/by-id-null" << "/dev/zero" << false;
        // Paths that do not exist compare as written, cleaned.
        QTest::newRow("missing-cleaned") << "/dev//ttyKestaNone" << "/dev/ttyKestaNone" << true;
        QTest::newRow("missing-other") << "/dev/ttyKestaNone0" << "/dev/ttyKestaNone1" << false;
        QTest::newRow("missing-and-existing") << "/dev/ttyKestaNone" << "/dev/null" << false;
    }

    void pathsLeadingToOneDevice()
    {
        QFETCH(QString, first);
        QFETCH(QString, second);
        QFETCH(bool, same);
        QCOMPARE(SerialDeviceAccess::isSameDevice(expand(first), expand(second)), same);
    }

    // A line the user owns but may not read and write (mode 000): the pipe's
    // failure text says so with the device's path; no group is offered, as
    // the owner's bits are the ones that apply.
    void pipeOnDeviceWithoutPermissionSaysSo()
    {
        if (::geteuid() == 0)
            QSKIP("root opens a device whatever its mode: the permission failure cannot happen "
                  "(tst_serialconsole covers it by running the program as another user)");
        PtyPair pty;
        QVERIFY(pty.isValid());
        QVERIFY(::chmod(QFile::encodeName(pty.slavePath()).constData(), 0) == 0);

        const tDeviceAccess access = SerialDeviceAccess::check(pty.slavePath());
        QVERIFY(access.denied);
        QCOMPARE(access.groupName, QString());

        KSSerialPipe pipe(pty.slavePath(), kReplyTimeoutMs);
        QVERIFY(!pipe.open());
        QCOMPARE(pipe.lastError(), kPermissionText + QStringLiteral(" You have no permission to read "
                                                                    "and write %1.")
                                                         .arg(pty.slavePath()));
    }
};

FLASH_TEST_MAIN(TestSerialDeviceAccess)
#include "tst_serialdeviceaccess.moc"
