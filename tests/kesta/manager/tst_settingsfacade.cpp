// ctest-label: unit
// The bus manager's settings facade: effective scan settings with the forced
// full-range scan, the serial time-out, loading and saving through the
// registry, the log line from other threads, and the forwarded port and
// collection operations.
#include "flashtest.h"
#include "kshandler.h"
#include "serialportenumerator.h"

#include <QSettings>
#include <QSignalSpy>
#include <QThread>

namespace {

// The path comes from QSettings itself, so it follows whatever user directory Qt resolves for the
// ini format. The tests put a file here and expect the handler to load it, so format, scope and
// both names have to match those the settings code uses.
QString settingsFilePath()
{
    return QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Veltrano"),
                     QStringLiteral("Veltrano"))
        .fileName();
}

// Upper limit for the worker's end and for the queued line after it. A passing run goes on as soon
// as either happens, so a larger value costs time only when a test fails.
constexpr int kSignalWaitMs = 5000;

// What the getters report at one moment. The range ends are widened from quint8 to int because
// QCOMPARE wants both sides of one type, and the expected values are plain int literals.
struct ScanSettings
{
    bool advanced;
    bool fixed;
    bool specific;
    int start;
    int end;
};

// Goes through the public getters, so it shows the forced values while the full-range scan is on
// and the stored ones otherwise. The braces fill the struct by position: the three flags are all
// bool, so reordering the fields would still compile and mix them up.
ScanSettings effective(KSHandler &handler)
{
    quint8 start = 0, end = 0;
    handler.getSpecificScanRange(start, end);
    return {handler.getAdvancedSettingsEnabled(), handler.getFixedMasterId(),
            handler.getSpecificScan(), start, end};
}

} // namespace

// Receives log lines in the main thread and notes the thread it ran in.
class LogReceiver : public QObject
{
    Q_OBJECT
public:
    QStringList lines;
    // Stays null until the first line arrives, so a line that never came cannot pass for one
    // delivered in the main thread.
    QThread *ranIn = nullptr;
public slots:
    void onLine(const QString &line)
    {
        lines << line;
        ranIn = QThread::currentThread();
    }
};

// QtTest runs init() and cleanup() around each test function, so each starts without a settings
// file and with an empty supplied port list. The tests then build their own KSHandler, whose
// constructor already loads the settings; a file meant to be seen by it must be written first.
class TestSettingsFacade : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void constructionLoadsStoredSettings();
    void forcedFullRangeScanOverridesAndRestores();
    void setterWhileForcedReachesRegistryOnly();
    void serialportTimeoutIsReadBack();
    void loadAndSaveGoThroughRegistry();
    void logLineFromWorkerThreadArrivesUnchanged();
    void logLineMasksAccessCode();
    void portAndCollectionOperationsAreForwarded();
};

void TestSettingsFacade::init()
{
    // Settings saved by the previous test would otherwise be loaded by the next handler's
    // constructor. A missing file just makes remove() return false, which is of no interest here.
    QFile::remove(settingsFilePath());
    SerialPortEnumerator::setSuppliedPorts({});
}

void TestSettingsFacade::cleanup()
{
    SerialPortEnumerator::clearSuppliedPorts();
}

void TestSettingsFacade::constructionLoadsStoredSettings()
{
    // QFile::open() creates the file but not its directory, which may not exist yet for a fresh
    // test user.
    QDir().mkpath(QFileInfo(settingsFilePath()).absolutePath());
    QFile file(settingsFilePath());
    QVERIFY(file.open(QIODevice::WriteOnly));
    // In Qt's ini format a backslash separates nested groups, so these lines are keys below
    // Communication/Settings and Communication/Ports/Lab. The values differ from each other where
    // they can be confused: 3 and 4 for the range ends, and a time-out of 300, which does not fit
    // in a byte.
    file.write("[Communication]\n"
               "Settings\\AdvancedSettingsEnabled=true\n"
               "Settings\\FixedMasterId=true\n"
               "Settings\\SpecificScan=false\n"
               "Settings\\SpecificScanStartAddr=3\n"
               "Settings\\SpecificScanEndAddr=4\n"
               "Settings\\SerialportTimeout=300\n"
               "Ports\\Lab\\ClientAddress=10.0.0.9\n");
    // Flushes the buffered text; the handler reads the file by its path, not through this object.
    file.close();

    KSHandler handler;
    const ScanSettings s = effective(handler);
    QVERIFY(s.advanced);
    QVERIFY(s.fixed);
    QVERIFY(!s.specific);
    QCOMPARE(s.start, 3);
    QCOMPARE(s.end, 4);
    // The stored 300 is limited to 255. Plain truncation to eight bits would have given 44.
    QCOMPARE(int(handler.getSerialportTimeout()), 255);
    QVERIFY(!handler.getForcedFullRangeScan());
    QCOMPARE(handler.portGet("Lab").getClientAddress(), QStringLiteral("10.0.0.9"));
    QVERIFY(handler.getLogDatabasePath().isEmpty());
}

void TestSettingsFacade::forcedFullRangeScanOverridesAndRestores()
{
    KSHandler handler;
    // The stored flags are the opposite of the forced ones, and 10 to 20 differs from 0 to 255 at
    // both ends, so a value that is not overridden, or not restored, shows up.
    handler.setAdvancedSettingsEnabled(false);
    handler.setFixedMasterId(false);
    handler.setSpecificScan(false);
    handler.setSpecificScanRange(10, 20);
    handler.setSerialportTimeout(40);
    QSignalSpy shown(&handler, &KSHandler::sigShowForcedFullRangeScan);

    handler.setForcedFullRangeScan(true);
    ScanSettings s = effective(handler);
    QVERIFY(s.advanced);
    QVERIFY(s.fixed);
    QVERIFY(s.specific);
    QCOMPARE(s.start, 0);
    QCOMPARE(s.end, 255);
    QCOMPARE(int(handler.getSerialportTimeout()), 40); // never overridden

    handler.setForcedFullRangeScan(false);
    s = effective(handler);
    QVERIFY(!s.advanced);
    QVERIFY(!s.fixed);
    QVERIFY(!s.specific);
    QCOMPARE(s.start, 10);
    QCOMPARE(s.end, 20);

    // One signal per switch, carrying the new state. The spy was made after the setters, so
    // nothing they emit could be counted here.
    QCOMPARE(shown.count(), 2);
    QCOMPARE(shown.at(0).at(0).toBool(), true);
    QCOMPARE(shown.at(1).at(0).toBool(), false);
}

void TestSettingsFacade::setterWhileForcedReachesRegistryOnly()
{
    KSHandler handler;
    handler.setForcedFullRangeScan(true);
    handler.setSpecificScan(false);
    handler.setSpecificScanRange(7, 8);
    handler.setFixedMasterId(false);
    // The getters give the forced values again...
    ScanSettings s = effective(handler);
    QVERIFY(s.fixed);
    QVERIFY(s.specific);
    QCOMPARE(s.start, 0);
    QCOMPARE(s.end, 255);
    // ...while the stored values are the ones just set.
    handler.setForcedFullRangeScan(false);
    s = effective(handler);
    QVERIFY(!s.fixed);
    QVERIFY(!s.specific);
    QCOMPARE(s.start, 7);
    QCOMPARE(s.end, 8);
}

void TestSettingsFacade::serialportTimeoutIsReadBack()
{
    KSHandler handler;
    // The setter stores its argument unchanged; the range is the dialog's
    // and the loader's to enforce.
    handler.setSerialportTimeout(5);
    QCOMPARE(int(handler.getSerialportTimeout()), 5);
    handler.saveSettings();
    handler.loadSettings();
    // The saved 5 comes back as 25, the lower end of the loader's range;
    // constructionLoadsStoredSettings shows 255 as the upper end.
    QCOMPARE(int(handler.getSerialportTimeout()), 25);
}

void TestSettingsFacade::loadAndSaveGoThroughRegistry()
{
    {
        // The inner scope destroys this handler before the second one is built, so what the second
        // one knows can only come from the file.
        KSHandler handler;
        handler.setAdvancedSettingsEnabled(true);
        handler.setSpecificScan(true);
        handler.setSpecificScanRange(50, 60);
        QCOMPARE(handler.portSetNetwork("Lab", "127.0.0.1", 1, "127.0.0.1", 2, 1, 40, false),
                 NetworkPipeOk);
        handler.saveSettings();
        // Unsaved changes are dropped by the next load.
        handler.setSpecificScanRange(1, 2);
        handler.loadSettings();
        const ScanSettings s = effective(handler);
        QCOMPARE(s.start, 50);
        QCOMPARE(s.end, 60);
    }
    // No loadSettings() call here: the constructor has to find the range 50 to 60 and the port by
    // itself.
    KSHandler fresh;
    const ScanSettings s = effective(fresh);
    QVERIFY(s.advanced);
    QVERIFY(s.specific);
    QCOMPARE(s.start, 50);
    QCOMPARE(fresh.portGetAll(false), QStringList({"Lab"}));
}

void TestSettingsFacade::logLineFromWorkerThreadArrivesUnchanged()
{
    KSHandler handler;
    LogReceiver receiver;
    // The connection type is left automatic, so Qt decides at each emit. The receiver lives in the
    // main thread, hence a line emitted by the worker is queued instead of running onLine() there.
    connect(&handler, &KSHandler::sigWriteLogMessage, &receiver, &LogReceiver::onLine);

    const QString text = QStringLiteral("Closing communication on ttyUSB0 due to: An I/O error 9 "
                                        "occurred on pipe ttyUSB0 – äöü");
    // The lambda holds handler and text by reference, which works because the wait below ends the
    // worker before either goes out of scope.
    QThread *worker = QThread::create([&] { handler.writeLogMessage(text); });
    worker->start();
    QVERIFY(worker->wait(kSignalWaitMs));
    delete worker;

    // wait() blocked the main thread without running its event loop, so the queued line is still
    // pending; this macro processes events until it is delivered.
    QTRY_COMPARE_WITH_TIMEOUT(receiver.lines.size(), 1, kSignalWaitMs);
    QCOMPARE(receiver.lines.first(), text);
    QCOMPARE(receiver.ranIn, QThread::currentThread());
}

void TestSettingsFacade::logLineMasksAccessCode()
{
    KSHandler handler;
    QSignalSpy lines(&handler, &KSHandler::sigWriteLogMessage);
    const QString code = handler.getPicAccessCode();
    QCOMPARE(code, QString::fromLatin1(KSPipeListHandler::kDefaultPicAccessCode));
    // The second copy is lower-cased, so where the code has letters the masking must ignore case.
    // Both copies become the same eight asterisks.
    handler.writeLogMessage(QStringLiteral("wrote %1 then %2").arg(code, code.toLower()));
    QCOMPARE(lines.count(), 1);
    QCOMPARE(lines.at(0).at(0).toString(), QStringLiteral("wrote ******** then ********"));
}

void TestSettingsFacade::portAndCollectionOperationsAreForwarded()
{
    KSHandler handler;
    SerialPortEnumerator::setSuppliedPorts({tSerialPortEntry{"ttyUSB0", "", false, 0, false, 0}});
    QCOMPARE(handler.portSetNetwork("COM5", "127.0.0.1", 1, "127.0.0.1", 2, 0, 40, false),
             NetworkPipeInvalidName);
    QCOMPARE(handler.portSetNetwork("Lab", "127.0.0.1", 1, "192.168.1", 2, 0, 40, false),
             NetworkPipeInvalidRemoteAddress);
    QCOMPARE(handler.portSetNetwork("Lab", "127.0.0.1", 1, "127.0.0.1", 2, 0, 40, false), NetworkPipeOk);
    QCOMPARE(handler.portSetNetwork("UploaderPort", "127.0.0.1", 1, "127.0.0.1", 2, 0, 40, true),
             NetworkPipeOk);
    // Configured and serial ports come back in one list, sorted without regard to case: by
    // character code the capital U of UploaderPort would come before ttyUSB0.
    QCOMPARE(handler.portGetAll(true), QStringList({"Lab", "ttyUSB0", "UploaderPort"}));
    QCOMPARE(handler.portGetDescription("Lab"), QStringLiteral("Lab-TCP: 127.0.0.1:1 -> 127.0.0.1:2"));
    // Names that differ only in case count as the same, even when the name found is that of the
    // port being renamed.
    QCOMPARE(handler.portRename("Lab", "LAB"), NetworkPipeNameExists);
    QCOMPARE(KSHandler::resultText(NetworkPipeNameExists), QStringLiteral("Port name already exists"));

    // Collection operations report success as an empty string and a failure as its text, unlike
    // the port operations, which return a result code.
    QCOMPARE(handler.collectionCreate("Line"), QString());
    QCOMPARE(handler.collectionAddPorts("Line", {"Lab", "ttyUSB0"}), QString());
    QCOMPARE(handler.collectionGetPorts("Line"), QStringList({"Lab", "ttyUSB0"}));
    QCOMPARE(handler.collectionRename("Line", "Rack"), QString());
    QCOMPARE(handler.collectionGetAll(), QStringList({"Rack"}));
    QVERIFY(handler.collectionPortAvailable("Rack", "ttyUSB0"));
    QCOMPARE(handler.collectionRemovePorts("Rack", {"Lab", "ttyUSB0"}), QString());
    // Taking out the last port leaves the collection in place but unavailable; it still has to be
    // removed by name, and a second removal reports that the name is gone.
    QVERIFY(handler.collectionIsUnavailable("Rack"));
    QCOMPARE(handler.portRemove("Lab"), NetworkPipeOk);
    QCOMPARE(handler.collectionRemove("Rack"), QString());
    QCOMPARE(handler.collectionRemove("Rack"), QStringLiteral("Collection name not found"));
}

FLASH_TEST_MAIN(TestSettingsFacade)
#include "tst_settingsfacade.moc"
