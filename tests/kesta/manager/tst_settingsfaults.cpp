// ctest-label: unit
// Settings files that once fooled the port registry, one fixture per fault
// (found by the fuzz target of the settings loader).
#include "flashtest.h"
#include "kspipelisthandler.h"
#include "qtnotes.h"
#include "serialportenumerator.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>

#include <sys/stat.h>

namespace {

// Resolved by QSettings, so fixtures land where the registry looks. The names and the format must
// stay equal to those used by the settings code, or the tests would load nothing but defaults.
QString settingsFilePath()
{
    return QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Veltrano"),
                     QStringLiteral("Veltrano"))
        .fileName();
}

// Puts a data file in the place of the user's settings. The QVERIFY checks return from this helper
// only: a failed copy marks the test as failed, but the caller still runs on.
void installFixture(const QString &name)
{
    const QString target = settingsFilePath();
    QDir().mkpath(QFileInfo(target).path());
    // QFile::copy() does not overwrite, so an older file at the target would make it fail.
    QFile::remove(target);
    QVERIFY(QFile::copy(QStringLiteral(FLASH_TEST_DATA_DIR "/") + name, target));
    // copy() takes over the permissions of the source, which may be read-only in a source tree,
    // while saveSettings() must be able to write the file.
    QVERIFY(QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner));
}

} // namespace

// These tests use the registry directly and call loadSettings() themselves after placing a file.
// init() does not remove the settings file, so each test has to replace whatever the one before it
// left there.
class TestSettingsFaults : public QObject
{
    Q_OBJECT

private slots:
    void init() { SerialPortEnumerator::setSuppliedPorts({}); }
    void cleanup() { SerialPortEnumerator::clearSuppliedPorts(); }

    void slashSectionPortsAreLoadedAndStayRemoved();
    void emptyGroupNameMakesNoPort();
    void valueTooLargeToDecodeGivesDefaultsAndKeepsTheFile();
    void fifoAtTheFilesPlaceGivesDefaultsAtOnce();
};

void TestSettingsFaults::slashSectionPortsAreLoadedAndStayRemoved()
{
    installFixture(QStringLiteral("slash-section-ports.ini"));
    {
        KSPipeListHandler registry;
        registry.loadSettings();
        QCOMPARE(registry.portGetAll(false), (QStringList{"Bench", "Lab"}));
        const tPipeDetails lab = registry.portGet(QStringLiteral("Lab"));
        QCOMPARE(lab.getClientAddress(), QStringLiteral("192.168.1.100"));
        QCOMPARE(lab.getClientPort(), 10002);
        QCOMPARE(lab.getProtocol(), int(KSPipeListHandler::ProtocolTcp));
        QCOMPARE(lab.getTimeout(), 120);
        QCOMPARE(registry.portGet(QStringLiteral("Bench")).getClientAddress(),
                 QStringLiteral("10.0.0.2"));
        QCOMPARE(int(registry.getSerialportTimeout()), 50);

        // Removing and saving is the real check: the second registry below reads the rewritten
        // file, and Bench must not come back from the section it was first read from.
        QCOMPARE(registry.portRemove(QStringLiteral("Bench")), NetworkPipeOk);
        registry.saveSettings();
    }
    KSPipeListHandler reloaded;
    reloaded.loadSettings();
    QCOMPARE(reloaded.portGetAll(false), QStringList{"Lab"});
    QCOMPARE(reloaded.portGet(QStringLiteral("Lab")).getClientPort(), 10002);
}

void TestSettingsFaults::emptyGroupNameMakesNoPort()
{
    installFixture(QStringLiteral("empty-group-port.ini"));
    KSPipeListHandler registry;
    registry.loadSettings();
    QCOMPARE(registry.portGetAll(false), QStringList{"Lab"});
    QCOMPARE(registry.collectionGetAll(), QStringList{"Line"});
    QCOMPARE(registry.collectionGetPorts(QStringLiteral("Line")), QStringList{"Lab"});
    // Saving and reloading shows that the skipped entry does not come back and that Lab and the
    // collection survive the rewriting.
    registry.saveSettings();

    KSPipeListHandler reloaded;
    reloaded.loadSettings();
    QCOMPARE(reloaded.portGetAll(false), QStringList{"Lab"});
    QCOMPARE(reloaded.portGet(QStringLiteral("Lab")).getClientAddress(),
             QStringLiteral("192.168.1.100"));
    QCOMPARE(reloaded.collectionGetPorts(QStringLiteral("Line")), QStringList{"Lab"});
}

// The file is reported once per load that finds it so, read as empty, and
// never written over; once mended it loads again.
void TestSettingsFaults::valueTooLargeToDecodeGivesDefaultsAndKeepsTheFile()
{
    installFixture(QStringLiteral("value-too-large.ini"));
    const QString path = settingsFilePath();
    // The exact bytes are kept before the registry sees the file, so that the comparison after the
    // save would notice even a harmless reformatting.
    QFile original(path);
    QVERIFY(original.open(QIODevice::ReadOnly));
    const QByteArray content = original.readAll();
    original.close();
    // The two-argument arg() fills both places in one pass, so a percent sign in the path is not
    // taken for another place marker.
    const QString tail = QStringLiteral(
        "the communication settings %1 %2: it holds a value larger than can be read; "
        "the file is left as it is");

    KSPipeListHandler registry;
    // Collected as a list because the number of warnings matters: ignoreMessage() would demand the
    // first one but let a repeated one pass.
    flashtest::QtNotes notes;
    registry.loadSettings();
    registry.loadSettings(); // the same file: not reported again
    notes.stop();
    const QStringList warnings = notes.texts(QtWarningMsg);
    QCOMPARE(warnings, QStringList{QStringLiteral("Could not read ") + tail.arg("from", path)});
    QCOMPARE(registry.portGetAll(false), QStringList());
    QVERIFY(!registry.getSpecificScan());
    quint8 start = 0;
    quint8 end = 0;
    registry.getSpecificScanRange(start, end);
    QCOMPARE(int(end), int(KSPipeListHandler::kDefaultSpecificScanEndAddr));
    QCOMPARE(registry.getPicAccessCode(), QString::fromLatin1(KSPipeListHandler::kDefaultPicAccessCode));

    // Changes a setting, so the save has something new to write and still must leave the file
    // alone.
    registry.setSpecificScan(true);
    QTest::ignoreMessage(QtWarningMsg,
                         qPrintable(QStringLiteral("Could not write ") + tail.arg("to", path)));
    registry.saveSettings();
    QFile kept(path);
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QCOMPARE(kept.readAll(), content);
    kept.close();

    // A readable file takes the place of the bad one, and the same registry object loads it: the
    // refusal belongs to the file found at each load and does not stick to the object.
    installFixture(QStringLiteral("slash-section-ports.ini"));
    registry.loadSettings();
    QCOMPARE(registry.portGetAll(false), (QStringList{"Bench", "Lab"}));
}

// A FIFO at the file's place (a read would wait for a writer for ever) is
// not opened: the defaults, one warning for the load, one for the save, and
// the FIFO stays.
void TestSettingsFaults::fifoAtTheFilesPlaceGivesDefaultsAtOnce()
{
    const QString path = settingsFilePath();
    QDir().mkpath(QFileInfo(path).path());
    // mkfifo() fails when anything already exists under the name.
    QFile::remove(path);
    QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    const QString tail = QStringLiteral(
        "the communication settings %1 %2: it is not a regular file; the file is left as it is");
    KSPipeListHandler registry;
    // Has to be announced before the call that prints it. QtTest fails the test if the message
    // never comes, so this checks the warning as well as hiding it.
    QTest::ignoreMessage(QtWarningMsg,
                         qPrintable(QStringLiteral("Could not read ") + tail.arg("from", path)));
    registry.loadSettings();
    QCOMPARE(registry.portGetAll(false), QStringList());
    QTest::ignoreMessage(QtWarningMsg,
                         qPrintable(QStringLiteral("Could not write ") + tail.arg("to", path)));
    registry.saveSettings();
    // Exists but is no regular file: the save neither removed the FIFO nor put a settings file in
    // its place.
    QVERIFY(QFileInfo(path).exists() && !QFileInfo(path).isFile());
    // cleanup() does not touch the settings path, so the FIFO would be left for the next program
    // that opens it.
    QFile::remove(path);
}

FLASH_TEST_MAIN(TestSettingsFaults)
#include "tst_settingsfaults.moc"
