// ctest-label: unit
// The port registry: name and address rules with their result texts, the
// serial-port refresh, temporary ports, collections, and the settings file
// (round trip, clamping, and a file written by hand).
#include "flashtest.h"
#include "kspipelisthandler.h"
#include "serialportenumerator.h"

#include <QSettings>
#include <QThread>

#include <atomic>

namespace {

// Used as both organization and application name. The registry has to work on the same pair, since
// the tests delete, write and read this one file behind its back.
const char kOrg[] = "Veltrano";

// Builds a short-lived QSettings only to ask where the file lies, so the path follows the
// platform's rule for user-scope INI files instead of being spelled out here. Nothing is created
// on disk by asking.
QString settingsFilePath()
{
    return QSettings(QSettings::IniFormat, QSettings::UserScope, QLatin1String(kOrg),
                     QLatin1String(kOrg))
        .fileName();
}

// Makes one entry of a supplied port list. A negative identifier means the port reports none,
// while 0 counts as a reported one. For example serialEntry("ttyACM1", "", -1, 9025) carries only
// a vendor identifier.
tSerialPortEntry serialEntry(const QString &name, const QString &manufacturer = QString(),
                             int productId = -1, int vendorId = -1)
{
    tSerialPortEntry entry;
    entry.name = name;
    entry.manufacturer = manufacturer;
    entry.hasProductIdentifier = productId >= 0;
    // Without qMax the absent value -1 would turn into 65535 in the 16-bit field. So it stays 0,
    // and the flag above tells an absent identifier from a real 0.
    entry.productIdentifier = quint16(qMax(productId, 0));
    entry.hasVendorIdentifier = vendorId >= 0;
    entry.vendorIdentifier = quint16(qMax(vendorId, 0));
    return entry;
}

// Compared in full with what resultText() returns for result 1, so any change of wording has to be
// made on both sides.
const QString kInvalidPortText =
    QStringLiteral("Port name can't be empty, start with 'COMx' or contain neither '\\' or '/'");
// The collection calls hand back their text directly instead of a result code, and an empty string
// means success.
const QString kInvalidCollectionText =
    QStringLiteral("Collection name can't contain neither '\\' or '/'");

} // namespace

// Checks the port registry from outside. Most tests build a KSPipeListHandler of their own, supply
// a list of serial ports through SerialPortEnumerator, act on the registry and compare whole
// sorted lists, records and texts. Two things outlive a registry and are shared by the tests: the
// settings file and the supplied port list. init() resets both before each test function and data
// row, so tests do not depend on their order. Tests about saving use a second registry, which can
// know the first one's state only through the file.
class TestPipeList : public QObject
{
    Q_OBJECT

private slots:
    // QtTest finds init() and cleanup() by name and runs them around each test function, and
    // around each row of a data-driven one. Under another name they would be run once as ordinary
    // tests.
    void init();
    void cleanup();

    // A slot with the suffix _data fills the table for the slot of the same name without it, so
    // the two have to be renamed together.
    void networkPortRules_data();
    void networkPortRules();
    void resultTexts_data();
    void resultTexts();
    void unknownNameGivesUndefinedRecord();
    void recordAndResultTravelAsMetaTypes();
    void serialRefreshKeepsSystemNamesAndFollowsPlugging();
    void temporaryPortsAreVisibleButNeverSaved();
    void renameAndRemove_data();
    void renameAndRemove();
    void renameAndRemoveFollowCollections();
    void collectionOperations_data();
    void collectionOperations();
    void collectionAvailabilityFollowsSerialPorts();
    void settingsRoundTrip();
    void settingsClampedOnLoad_data();
    void settingsClampedOnLoad();
    void handWrittenFileLoads();
    void accessCodeSettingAndMasking();
    void workerThreadLookupsAreSerialized();

private:
    void writeSettingsFile(const QByteArray &content);
};

void TestPipeList::init()
{
    // Otherwise ports saved by one test would appear in the next one that loads. A file that does
    // not exist is fine, so the result is not looked at.
    QFile::remove(settingsFilePath());
    // An empty list in place of the machine's own serial ports: the exact list comparisons below
    // must not depend on what is plugged in where the test runs.
    SerialPortEnumerator::setSuppliedPorts({});
}

// Runs after a failed test as well, so a port list supplied by a test that returned early does not
// stay behind.
void TestPipeList::cleanup()
{
    SerialPortEnumerator::clearSuppliedPorts();
}

// Puts a file in place for loadSettings() to read, replacing any earlier one. A QVERIFY that fails
// in here marks the test as failed but returns only from this helper, and the caller goes on.
void TestPipeList::writeSettingsFile(const QByteArray &content)
{
    const QString path = settingsFilePath();
    // QFile does not create directories, and the settings directory need not exist before the
    // first save.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // The content reaches the disk at the latest when the QFile is destroyed at the end of this
    // function, so a loadSettings() after the call sees all of it.
    file.write(content);
}

// Each row is one call of portSetNetwork(). The result column holds the number of the
// NetworkPipeResults value: 0 accepted, 1 name refused, 2 local address refused, 3 remote address
// refused.
void TestPipeList::networkPortRules_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("client");
    QTest::addColumn<int>("result");
    QTest::addColumn<QString>("storedClient"); // the address kept when accepted
    // The name is refused because serial lines carry it; the text says so.
    QTest::addColumn<bool>("serialLineName");

    const QString ok = QStringLiteral("127.0.0.1");
    QTest::newRow("plain name") << "Lab" << ok << "192.168.1.100" << 0 << "192.168.1.100" << false;
    // Only a name that starts with COM and a digit is tried as refused in the rows below; the same
    // letters further inside do no harm.
    QTest::newRow("COM inside the name") << "MyCOM3" << ok << ok << 0 << ok << false;
    QTest::newRow("COM5") << "COM5" << ok << ok << 1 << "" << false;
    QTest::newRow("com12 lower case") << "com12" << ok << ok << 1 << "" << false;
    // The rule looks at the start of the name and ignores case, so text after the digit does not
    // rescue it.
    QTest::newRow("Com7x") << "Com7x" << ok << ok << 1 << "" << false;
    QTest::newRow("empty name") << "" << ok << ok << 1 << "" << false;
    QTest::newRow("slash") << "a/b" << ok << ok << 1 << "" << false;
    QTest::newRow("backslash") << "a\\b" << ok << ok << 1 << "" << false;
    // Refused by the form of the name alone: the test supplies only rfcomm0, so no ttyUSB0 is
    // listed at that moment.
    QTest::newRow("linux serial name") << "ttyUSB0" << ok << ok << 1 << "" << true;
    QTest::newRow("linux serial name, other case") << "TTYs1" << ok << ok << 1 << "" << true;
    // The opposite case to ttyUSB0: this name is refused because the supplied list holds a serial
    // port called so.
    QTest::newRow("listed serial port rfcomm0") << "rfcomm0" << ok << ok << 1 << "" << true;
    QTest::newRow("three groups") << "Lab" << ok << "192.168.1" << 3 << "" << false;
    // With both addresses bad the remote one is reported, so result 2 implies that the remote
    // address was accepted.
    QTest::newRow("both addresses bad") << "Lab" << "10.1" << "192.168.1" << 3 << "" << false;
    QTest::newRow("bad local address") << "Lab" << "127.0.0.256" << ok << 2 << "" << false;
    QTest::newRow("host name") << "Lab" << ok << "localhost" << 3 << "" << false;
    // The classic C address parsers take hexadecimal groups and fewer than four groups. The
    // registry takes neither, as this row and "three groups" show.
    QTest::newRow("hex group") << "Lab" << ok << "0x7f.0.0.1" << 3 << "" << false;
    QTest::newRow("five groups") << "Lab" << ok << "1.2.3.4.5" << 3 << "" << false;
    QTest::newRow("leading space") << "Lab" << ok << " 1.2.3.4" << 3 << "" << false;
    // The same parsers would read 010 as octal 8. Here it has to become 10, and the record keeps
    // the address without the zeros, which is why the stored address has its own column.
    QTest::newRow("leading zeros are decimal") << "Lab" << ok << "192.168.001.010" << 0 << "192.168.1.10" << false;
    QTest::newRow("IPv6") << "Lab" << "::1" << "fe80::1" << 0 << "fe80::1" << false;
    // A second "::" makes the address ambiguous, since nobody can tell how many zero groups each
    // one stands for.
    QTest::newRow("bad IPv6") << "Lab" << ok << "fe80::1::2" << 3 << "" << false;
}

void TestPipeList::networkPortRules()
{
    QFETCH(QString, name);
    QFETCH(QString, host);
    QFETCH(QString, client);
    QFETCH(int, result);
    QFETCH(QString, storedClient);
    QFETCH(bool, serialLineName);

    // Needed by the rfcomm0 row and supplied for every row, so the registry of the other rows
    // lists this serial port too.
    SerialPortEnumerator::setSuppliedPorts({serialEntry("rfcomm0")});
    KSPipeListHandler registry;
    QCOMPARE(int(registry.portSetNetwork(name, host, 10001, client, 10002, 1, 80, false)), result);
    const QString text = KSPipeListHandler::resultText(NetworkPipeResults(result));
    // The overload that also gets the name adds a second line when the name belongs to a serial
    // line. COM names do not get it, as the basic text already speaks of them.
    QCOMPARE(KSPipeListHandler::resultText(NetworkPipeResults(result), name),
             serialLineName
                 ? text + QStringLiteral("\nThe name '%1' is reserved for a serial line.").arg(name)
                 : text);

    const tPipeDetails record = registry.portGet(name);
    if (result != NetworkPipeOk) {
        // A refused port must leave no entry behind. The name rfcomm0 is the exception, because
        // the serial port itself is rightly in the list.
        QVERIFY(!registry.portGetAll(true).contains(name) || name == QLatin1String("rfcomm0"));
        return;
    }
    QVERIFY(record.isValid());
    QVERIFY(!record.isSerial());
    QCOMPARE(record.getName(), name);
    QCOMPARE(record.getClientAddress(), storedClient);
    QCOMPARE(record.getHostPort(), 10001);
    QCOMPARE(record.getClientPort(), 10002);
    // 1 is UDP and 0 is TCP, which the description below spells out.
    QCOMPARE(record.getProtocol(), 1);
    QCOMPARE(record.getTimeout(), 80);
    QCOMPARE(record.getDescription(),
             QStringLiteral("%1-UDP: %2:10001 -> %3:10002").arg(name, record.getHostAddress(), storedClient));
}

// The numbers are written out on purpose: reordering the enumeration would change the text of a
// result and fail here. 6 and -1 lie on either side of the known results and must still give a
// text.
void TestPipeList::resultTexts_data()
{
    QTest::addColumn<int>("result");
    QTest::addColumn<QString>("text");
    QTest::newRow("0 done") << 0 << "";
    QTest::newRow("1 invalid name") << 1 << kInvalidPortText;
    QTest::newRow("2 local address") << 2 << "Local address is not a valid IP-Address";
    QTest::newRow("3 remote address") << 3 << "Remote address is not a valid IP-Address";
    QTest::newRow("4 not found") << 4 << "Port name not found";
    QTest::newRow("5 exists") << 5 << "Port name already exists";
    QTest::newRow("6 unknown") << 6 << "Unknown result!";
    QTest::newRow("-1 unknown") << -1 << "Unknown result!";
}

void TestPipeList::resultTexts()
{
    QFETCH(int, result);
    QFETCH(QString, text);
    QCOMPARE(KSPipeListHandler::resultText(NetworkPipeResults(result)), text);
}

// A lookup never has to be checked for null: an unknown name gives a record with empty fields and
// the name "undefined". Callers have to ask isValid(). portGetDescription() differs and gives an
// empty string, not "undefined".
void TestPipeList::unknownNameGivesUndefinedRecord()
{
    KSPipeListHandler registry;
    const tPipeDetails record = registry.portGet(QStringLiteral("Nowhere"));
    QVERIFY(!record.isValid());
    QVERIFY(!record.isSerial());
    QCOMPARE(record.getName(), QStringLiteral("undefined"));
    QCOMPARE(record.getDescription(), QStringLiteral("undefined"));
    QVERIFY(record.getHostAddress().isEmpty());
    QVERIFY(record.getClientAddress().isEmpty());
    QCOMPARE(record.getHostPort(), 0);
    QCOMPARE(record.getClientPort(), 0);
    QCOMPARE(record.getProtocol(), 0);
    QVERIFY(registry.portGetDescription(QStringLiteral("Nowhere")).isEmpty());
}

void TestPipeList::recordAndResultTravelAsMetaTypes()
{
    KSPipeListHandler::registerMetaTypes();
    KSPipeListHandler::registerMetaTypes(); // idempotent
    // Qt looks these types up by their exact names when it has to copy them for a queued signal,
    // so the registered spelling matters as much as the registration.
    QVERIFY(QMetaType::type("tPipeDetails") != QMetaType::UnknownType);
    QVERIFY(QMetaType::type("NetworkPipeResults") != QMetaType::UnknownType);

    const tPipeDetails record = tPipeDetails::networkPort("Lab", "d", "127.0.0.1", 1, "10.0.0.1",
                                                          2, 1, 30);
    const QVariant variant = QVariant::fromValue(record);
    QCOMPARE(variant.value<tPipeDetails>(), record);
    QCOMPARE(QVariant::fromValue(NetworkPipeNameExists).value<NetworkPipeResults>(),
             NetworkPipeNameExists);
}

// Follows serial ports as they come and go. The registry is never told to refresh; changing the
// supplied list and then calling portGet() or portGetAll() has to be enough.
void TestPipeList::serialRefreshKeepsSystemNamesAndFollowsPlugging()
{
    KSPipeListHandler registry;
    registry.setSerialportTimeout(60);
    QCOMPARE(registry.portSetNetwork("Lab", "127.0.0.1", 1, "127.0.0.1", 2, 0, 100, false),
             NetworkPipeOk);
    SerialPortEnumerator::setSuppliedPorts({serialEntry("ttyUSB0", "FTDI", 24577, 1027),
                                            serialEntry("ttyS0"), serialEntry("ttyACM1", "", -1, 9025),
                                            serialEntry("COM4")});

    // Map order: code unit by code unit, upper case before lower case.
    QCOMPARE(registry.portGetAll(false),
             QStringList({"COM4", "Lab", "ttyACM1", "ttyS0", "ttyUSB0"}));
    const tPipeDetails usb = registry.portGet("ttyUSB0");
    QVERIFY(usb.isValid());
    QVERIFY(usb.isSerial());
    // The parts that are known are joined by dashes: name, manufacturer, product identifier,
    // vendor identifier, with the numbers in decimal.
    QCOMPARE(usb.getDescription(), QStringLiteral("ttyUSB0-FTDI-24577-1027"));
    QCOMPARE(usb.getTimeout(), 60);
    QCOMPARE(usb.getProtocol(), 0);
    QVERIFY(usb.getHostAddress().isEmpty());
    QCOMPARE(registry.portGetDescription("ttyS0"), QStringLiteral("ttyS0"));
    // Parts that are missing leave no empty dashes behind, so the one number here is the vendor
    // identifier.
    QCOMPARE(registry.portGetDescription("ttyACM1"), QStringLiteral("ttyACM1-9025"));

    // A changed time-out reaches serial records at the next refresh.
    registry.setSerialportTimeout(200);
    QCOMPARE(registry.portGet("ttyS0").getTimeout(), 200);
    // The registry's time-out is for serial ports only. A network port keeps the 100 it was
    // created with.
    QCOMPARE(registry.portGet("Lab").getTimeout(), 100);

    // Two ports that vanish together are gone after one refresh; network
    // ports are never removed by it.
    SerialPortEnumerator::setSuppliedPorts({serialEntry("ttyS0")});
    QCOMPARE(registry.portGetAll(false), QStringList({"Lab", "ttyS0"}));

    // A serial port's name cannot be removed or taken by a network port.
    QCOMPARE(registry.portRemove("ttyS0"), NetworkPipeInvalidName);
    // A listed serial port's name is refused by the name rule, so the result is an invalid name
    // and not NetworkPipeNameExists.
    QCOMPARE(registry.portRename("Lab", "ttyS0"), NetworkPipeInvalidName);
}

void TestPipeList::temporaryPortsAreVisibleButNeverSaved()
{
    {
        KSPipeListHandler registry;
        // The last argument makes the port temporary. It can be looked up by name like any other,
        // but portGetAll() lists it only when called with true.
        QCOMPARE(registry.portSetNetwork("UploaderPort", "127.0.0.1", 10001, "127.0.0.1", 10001,
                                         0, 30, true),
                 NetworkPipeOk);
        QCOMPARE(registry.portSetNetwork("Lab", "127.0.0.1", 10001, "127.0.0.1", 10001, 0, 30, false),
                 NetworkPipeOk);
        QVERIFY(registry.portGet("UploaderPort").isValid());
        QCOMPARE(registry.portGetDescription("UploaderPort"),
                 QStringLiteral("UploaderPort-TCP: 127.0.0.1:10001 -> 127.0.0.1:10001"));
        QCOMPARE(registry.portGetAll(false), QStringList({"Lab"}));
        QCOMPARE(registry.portGetAll(true), QStringList({"Lab", "UploaderPort"}));
        // Loading leaves temporary ports alone; a temporary port cannot be
        // given a new name nor become a collection member.
        registry.loadSettings();
        // The load has replaced the ordinary network ports by those of the file, and init()
        // removed the file. That is why Lab is set once more before the save below.
        QVERIFY(registry.portGet("UploaderPort").isValid());
        // Reported as not found although portGet() knows the port: for renaming and for
        // collections a temporary port does not exist.
        QCOMPARE(registry.portRename("UploaderPort", "Other"), NetworkPipeNotFound);
        QCOMPARE(registry.collectionCreate("Line"), QString());
        QCOMPARE(registry.collectionAddPort("Line", "UploaderPort"), QStringLiteral("Port name not found"));
        registry.portSetNetwork("Lab", "127.0.0.1", 10001, "127.0.0.1", 10001, 0, 30, false);
        registry.saveSettings();
    }
    KSPipeListHandler reloaded;
    reloaded.loadSettings();
    QCOMPARE(reloaded.portGetAll(true), QStringList({"Lab"}));
    QSettings file(settingsFilePath(), QSettings::IniFormat);
    // Guards the next check, which would also pass on a file that is empty or was never written.
    QVERIFY(!file.childGroups().isEmpty());
    // Searches the full key paths, so the name would be found as a port as well as a collection
    // member.
    QVERIFY(!file.allKeys().join(',').contains("UploaderPort"));
}

void TestPipeList::renameAndRemove_data()
{
    QTest::addColumn<QString>("operation"); // "rename" or "remove"
    QTest::addColumn<QString>("oldName");
    QTest::addColumn<QString>("newName");
    QTest::addColumn<int>("result");
    QTest::addColumn<QStringList>("portsAfter");

    const QStringList unchanged{"Lab", "Line2"};
    QTest::newRow("rename") << "rename" << "Lab" << "Bench" << 0 << QStringList({"Bench", "Line2"});
    QTest::newRow("rename to itself") << "rename" << "Lab" << "Lab" << 0 << unchanged;
    // Names that differ only in case count as the same, and the port's own name is no exception.
    // Only the exact same name is let through, as a rename that does nothing.
    QTest::newRow("rename changing case only") << "rename" << "Lab" << "LAB" << 5 << unchanged;
    QTest::newRow("rename onto another, other case") << "rename" << "Lab" << "line2" << 5 << unchanged;
    QTest::newRow("rename unknown") << "rename" << "Nope" << "Bench" << 4 << unchanged;
    QTest::newRow("rename to invalid") << "rename" << "Lab" << "COM1" << 1 << unchanged;
    QTest::newRow("rename to empty") << "rename" << "Lab" << "" << 1 << unchanged;
    QTest::newRow("remove") << "remove" << "Lab" << "" << 0 << QStringList({"Line2"});
    QTest::newRow("remove unknown") << "remove" << "Nope" << "" << 4 << unchanged;
    // Removal does not apply the name rules: COM1 is simply unknown here. An invalid name is
    // reported for a serial port that is listed, as with ttyS0 in the refresh test.
    QTest::newRow("remove COM1 not present") << "remove" << "COM1" << "" << 4 << unchanged;
}

void TestPipeList::renameAndRemove()
{
    QFETCH(QString, operation);
    QFETCH(QString, oldName);
    QFETCH(QString, newName);
    QFETCH(int, result);
    QFETCH(QStringList, portsAfter);

    KSPipeListHandler registry;
    registry.portSetNetwork("Lab", "127.0.0.1", 10001, "10.0.0.2", 10002, 1, 40, false);
    registry.portSetNetwork("Line2", "127.0.0.1", 10001, "10.0.0.3", 10002, 0, 40, false);
    const tPipeDetails before = registry.portGet("Lab");

    const NetworkPipeResults actual = operation == QLatin1String("rename")
                                          ? registry.portRename(oldName, newName)
                                          : registry.portRemove(oldName);
    QCOMPARE(int(actual), result);
    QCOMPARE(registry.portGetAll(true), portsAfter);
    // The rename to itself is left out because its old name is still valid, which the last check
    // below would refuse.
    if (operation == QLatin1String("rename") && result == 0 && newName != oldName) {
        // Only the name changes; the description is set again by the editor.
        const tPipeDetails after = registry.portGet(newName);
        QCOMPARE(after.getName(), newName);
        // After Lab has become Bench the text still begins with "Lab-UDP:". Code that renames a
        // port and wants a matching description has to set the port again.
        QCOMPARE(after.getDescription(), before.getDescription());
        QCOMPARE(after.getClientAddress(), before.getClientAddress());
        QCOMPARE(after.getTimeout(), before.getTimeout());
        QVERIFY(!registry.portGet(oldName).isValid());
    }
}

void TestPipeList::renameAndRemoveFollowCollections()
{
    KSPipeListHandler registry;
    for (const char *name : {"A", "B", "C"})
        registry.portSetNetwork(name, "127.0.0.1", 1, "127.0.0.1", 2, 0, 40, false);
    QCOMPARE(registry.collectionCreate("Line"), QString());
    QCOMPARE(registry.collectionCreate("Other"), QString());
    QCOMPARE(registry.collectionAddPorts("Line", {"A", "B", "C"}), QString());
    QCOMPARE(registry.collectionAddPorts("Other", {"B"}), QString());

    // One rename has to reach every collection that holds the port. B is in both, so a search that
    // stopped at the first hit would fail below.
    QCOMPARE(registry.portRename("B", "Bench"), NetworkPipeOk);
    QCOMPARE(registry.collectionGetPorts("Line"), QStringList({"A", "Bench", "C"}));
    QCOMPARE(registry.collectionGetPorts("Other"), QStringList({"Bench"}));

    QCOMPARE(registry.portRemove("Bench"), NetworkPipeOk);
    QCOMPARE(registry.collectionGetPorts("Line"), QStringList({"A", "C"}));
    QCOMPARE(registry.collectionGetPorts("Other"), QStringList());
    // Losing its last member does not remove a collection, but with no member to open it counts as
    // unavailable.
    QVERIFY(registry.collectionIsUnavailable("Other"));
}

void TestPipeList::collectionOperations_data()
{
    // Each row runs one operation on a registry that holds the ports Lab and
    // Line2 and the collection "Line" with the member Lab.
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("collectionsAfter");
    // The members of "Line" after the operation. The list is also empty when that collection no
    // longer exists, as after "rename" and "remove".
    QTest::addColumn<QStringList>("lineMembersAfter");

    const QStringList line{"Line"};
    const QStringList lab{"Lab"};
    const QString exists = QStringLiteral("Collection name already exists");
    const QString notFound = QStringLiteral("Collection name not found");
    const QString portNotFound = QStringLiteral("Port name not found");

    QTest::newRow("create") << "create" << "Bench" << "" << "" << QStringList({"Bench", "Line"}) << lab;
    QTest::newRow("create existing, other case") << "create" << "LINE" << "" << exists << line << lab;
    QTest::newRow("create with slash") << "create" << "a/b" << "" << kInvalidCollectionText << line << lab;
    QTest::newRow("create with backslash") << "create" << "a\\b" << "" << kInvalidCollectionText << line << lab;
    QTest::newRow("create empty name") << "create" << "" << "" << kInvalidCollectionText << line << lab;
    QTest::newRow("rename") << "rename" << "Line" << "Bench" << "" << QStringList({"Bench"}) << QStringList();
    QTest::newRow("rename to itself") << "rename" << "Line" << "Line" << "" << line << lab;
    // As with ports, a change of case alone is refused as an existing name.
    QTest::newRow("rename case only") << "rename" << "Line" << "LINE" << exists << line << lab;
    QTest::newRow("rename missing") << "rename" << "Nope" << "Bench" << notFound << line << lab;
    QTest::newRow("rename to invalid") << "rename" << "Line" << "x/y" << kInvalidCollectionText << line << lab;
    QTest::newRow("rename to empty") << "rename" << "Line" << "" << kInvalidCollectionText << line << lab;
    QTest::newRow("remove") << "remove" << "Line" << "" << "" << QStringList() << QStringList();
    QTest::newRow("remove missing") << "remove" << "Nope" << "" << notFound << line << lab;
    QTest::newRow("add port") << "add" << "Line" << "Line2" << "" << line << QStringList({"Lab", "Line2"});
    // Adding a member twice is a success and makes no second entry.
    QTest::newRow("add member again") << "add" << "Line" << "Lab" << "" << line << lab;
    QTest::newRow("add unknown port") << "add" << "Line" << "Nope" << portNotFound << line << lab;
    QTest::newRow("add to missing") << "add" << "Nope" << "Lab" << notFound << line << lab;
    // A list is added as far as possible: unknown names are passed over and the call still
    // succeeds, whereas adding a single unknown port is an error. The test splits this text at the
    // comma.
    QTest::newRow("add list, unknown skipped") << "addlist" << "Line" << "Nope,Line2" << "" << line
                                               << QStringList({"Lab", "Line2"});
    QTest::newRow("add list to missing") << "addlist" << "Nope" << "Lab" << notFound << line << lab;
    QTest::newRow("remove port") << "removeport" << "Line" << "Lab" << "" << line << QStringList();
    // Removing what is not a member succeeds, since the wanted state is already there. Only a
    // missing collection is an error.
    QTest::newRow("remove non-member") << "removeport" << "Line" << "Line2" << "" << line << lab;
    QTest::newRow("remove port from missing") << "removeport" << "Nope" << "Lab" << notFound << line << lab;
    QTest::newRow("remove list") << "removelist" << "Line" << "Nope,Lab" << "" << line << QStringList();
    QTest::newRow("remove list from missing") << "removelist" << "Nope" << "Lab" << notFound << line << lab;
}

void TestPipeList::collectionOperations()
{
    QFETCH(QString, operation);
    QFETCH(QString, first);
    QFETCH(QString, second);
    QFETCH(QString, text);
    QFETCH(QStringList, collectionsAfter);
    QFETCH(QStringList, lineMembersAfter);

    KSPipeListHandler registry;
    registry.portSetNetwork("Lab", "127.0.0.1", 1, "127.0.0.1", 2, 0, 40, false);
    registry.portSetNetwork("Line2", "127.0.0.1", 1, "127.0.0.1", 2, 0, 40, false);
    QCOMPARE(registry.collectionCreate("Line"), QString());
    QCOMPARE(registry.collectionAddPort("Line", "Lab"), QString());

    QString actual;
    // Only the two list operations use this. SkipEmptyParts makes an empty text an empty list
    // instead of a list with one empty name.
    const QStringList list = second.split(',', Qt::SkipEmptyParts);
    if (operation == QLatin1String("create"))
        actual = registry.collectionCreate(first);
    else if (operation == QLatin1String("rename"))
        actual = registry.collectionRename(first, second);
    else if (operation == QLatin1String("remove"))
        actual = registry.collectionRemove(first);
    else if (operation == QLatin1String("add"))
        actual = registry.collectionAddPort(first, second);
    else if (operation == QLatin1String("addlist"))
        actual = registry.collectionAddPorts(first, list);
    else if (operation == QLatin1String("removeport"))
        actual = registry.collectionRemovePort(first, second);
    else if (operation == QLatin1String("removelist"))
        actual = registry.collectionRemovePorts(first, list);
    else
        QFAIL("unknown operation");

    QCOMPARE(actual, text);
    QCOMPARE(registry.collectionGetAll(), collectionsAfter);
    QCOMPARE(registry.collectionGetPorts("Line"), lineMembersAfter);
    // The row's member column speaks of "Line", which is empty after the rename, so the members
    // are looked for under the new name here.
    if (operation == QLatin1String("rename") && text.isEmpty() && first != second)
        QCOMPARE(registry.collectionGetPorts(second), QStringList({"Lab"}));
}

void TestPipeList::collectionAvailabilityFollowsSerialPorts()
{
    // Has to come before the ports are added: a name the registry does not know at that moment
    // would be skipped without an error.
    SerialPortEnumerator::setSuppliedPorts({serialEntry("ttyUSB0"), serialEntry("ttyUSB1")});
    KSPipeListHandler registry;
    QCOMPARE(registry.collectionCreate("Rack"), QString());
    QCOMPARE(registry.collectionAddPorts("Rack", {"ttyUSB0", "ttyUSB1"}), QString());
    QVERIFY(!registry.collectionIsUnavailable("Rack"));

    SerialPortEnumerator::setSuppliedPorts({});
    QVERIFY(registry.collectionIsUnavailable("Rack"));
    QVERIFY(!registry.collectionPortAvailable("Rack", "ttyUSB0"));
    // Unplugged ports stay members, so the collection works again by itself once they are plugged
    // in.
    QCOMPARE(registry.collectionGetPorts("Rack"), QStringList({"ttyUSB0", "ttyUSB1"}));

    SerialPortEnumerator::setSuppliedPorts({serialEntry("ttyUSB1")});
    // One available member is enough for the whole collection to be available.
    QVERIFY(!registry.collectionIsUnavailable("Rack"));
    QVERIFY(!registry.collectionPortAvailable("Rack", "ttyUSB0"));
    QVERIFY(registry.collectionPortAvailable("Rack", "ttyUSB1"));
    QVERIFY(!registry.collectionPortAvailable("Rack", "ttyUSB7"));
    QVERIFY(!registry.collectionPortAvailable("Nope", "ttyUSB1"));
    // Unknown names never count as available: not a port outside the collection, nor a collection
    // that does not exist.
    QVERIFY(registry.collectionIsUnavailable("Nope"));
}

void TestPipeList::settingsRoundTrip()
{
    {
        KSPipeListHandler registry;
        registry.portSetNetwork("Lab", "127.0.0.1", 10001, "192.168.1.100", 10002, 1, 45, false);
        // Covers what Lab does not: a blank in the name, which has to survive as part of a
        // settings key, IPv6 addresses, and a time-out of 0, which a network port keeps as it is.
        registry.portSetNetwork("Bench 2", "::1", 7000, "::1", 7001, 0, 0, false);
        registry.collectionCreate("Line");
        registry.collectionAddPorts("Line", {"Lab", "Bench 2"});
        registry.collectionCreate("Empty");
        registry.setAdvancedSettingsEnabled(true);
        registry.setSerialportTimeout(30);
        registry.setFixedMasterId(true);
        registry.setSpecificScan(true);
        registry.setSpecificScanRange(5, 9);
        registry.saveSettings();
    }

    KSPipeListHandler reloaded;
    SerialPortEnumerator::setSuppliedPorts({serialEntry("ttyS3")});
    QVERIFY(reloaded.portGet("ttyS3").isValid()); // serial ports survive a load
    reloaded.loadSettings();
    QCOMPARE(reloaded.portGetAll(false), QStringList({"Bench 2", "Lab", "ttyS3"}));
    QCOMPARE(reloaded.portGet("Lab"),
             tPipeDetails::networkPort("Lab", "Lab-UDP: 127.0.0.1:10001 -> 192.168.1.100:10002",
                                       "127.0.0.1", 10001, "192.168.1.100", 10002, 1, 45));
    QCOMPARE(reloaded.portGet("Bench 2"),
             tPipeDetails::networkPort("Bench 2", "Bench 2-TCP: ::1:7000 -> ::1:7001", "::1",
                                       7000, "::1", 7001, 0, 0));
    // The empty collection leaves no trace in the file.
    QCOMPARE(reloaded.collectionGetAll(), QStringList({"Line"}));
    // Members come back in sorted order, not in the order they were added, which was Lab first.
    QCOMPARE(reloaded.collectionGetPorts("Line"), QStringList({"Bench 2", "Lab"}));
    QVERIFY(reloaded.getAdvancedSettingsEnabled());
    QCOMPARE(int(reloaded.getSerialportTimeout()), 30);
    // The port was already known before the load, so this shows that the loaded time-out reaches
    // existing serial records too.
    QCOMPARE(reloaded.portGet("ttyS3").getTimeout(), 30);
    QVERIFY(reloaded.getFixedMasterId());
    QVERIFY(reloaded.getSpecificScan());
    quint8 start = 0, end = 0;
    reloaded.getSpecificScanRange(start, end);
    QCOMPARE(int(start), 5);
    QCOMPARE(int(end), 9);

    // What the file holds, key by key.
    QSettings file(settingsFilePath(), QSettings::IniFormat);
    // The keys are a format that files already on disk use. The protocol is stored as a word, not
    // as the record's number. A slash separates groups in QSettings, which is why port and
    // collection names must not contain one.
    QCOMPARE(file.value("Communication/Ports/Lab/Protocol").toString(), QStringLiteral("UDP"));
    QCOMPARE(file.value("Communication/Ports/Bench 2/Protocol").toString(), QStringLiteral("TCP"));
    QCOMPARE(file.value("Communication/Ports/Lab/Timeout").toInt(), 45);
    // A membership is a key named after the port inside the collection's group, so a collection
    // without members has no key to be stored by.
    QCOMPARE(file.value("Communication/Groups/Line/Lab").toBool(), true);
    QCOMPARE(file.value("Communication/Settings/SpecificScanEndAddr").toInt(), 9);
    QVERIFY(!file.contains("Communication/Ports/ttyS3/HostAddress"));
    // The registry's code was never set here, and a save then does not write the built-in one out.
    QVERIFY(!file.contains("Communication/Settings/PicBootloaderAccessCode"));

    // A removed port leaves the file at the next save.
    reloaded.portRemove("Lab");
    reloaded.saveSettings();
    // This object has already read the file, so it has to take in what the registry has saved
    // since.
    file.sync();
    QCOMPARE(file.childGroups(), QStringList({"Communication"}));
    file.beginGroup("Communication/Ports");
    QCOMPARE(file.childGroups(), QStringList({"Bench 2"}));
}

void TestPipeList::settingsClampedOnLoad_data()
{
    QTest::addColumn<QByteArray>("line"); // one key of "Communication/Settings"
    QTest::addColumn<int>("timeout");
    QTest::addColumn<int>("scanStart");
    QTest::addColumn<int>("scanEnd");

    QTest::newRow("no keys: defaults") << QByteArray() << 75 << 1 << 160;
    // The limits are 25 and 255. The rows further down give both limits themselves, which must
    // pass unchanged.
    QTest::newRow("timeout 10 is raised") << QByteArray("SerialportTimeout=10") << 25 << 1 << 160;
    QTest::newRow("timeout 1000 is lowered") << QByteArray("SerialportTimeout=1000") << 255 << 1 << 160;
    QTest::newRow("timeout 25 kept") << QByteArray("SerialportTimeout=25") << 25 << 1 << 160;
    QTest::newRow("timeout 255 kept") << QByteArray("SerialportTimeout=255") << 255 << 1 << 160;
    QTest::newRow("timeout negative") << QByteArray("SerialportTimeout=-5") << 25 << 1 << 160;
    // Text that is no number reads as 0 and is then raised to 25. The default of 75 applies only
    // when the key is missing.
    QTest::newRow("timeout not a number") << QByteArray("SerialportTimeout=fast") << 25 << 1 << 160;
    // The scan addresses are not clamped but cut to eight bits: 300 is 256 + 44, so 44 remains.
    QTest::newRow("end 300 keeps low byte") << QByteArray("SpecificScanEndAddr=300") << 75 << 1 << 44;
    // -1 becomes 255 in eight bits. The load does not compare the two ends, so a start above the
    // end of 160 is kept.
    QTest::newRow("start -1 keeps low byte") << QByteArray("SpecificScanStartAddr=-1") << 75 << 255 << 160;
    QTest::newRow("start not a number") << QByteArray("SpecificScanStartAddr=x") << 75 << 0 << 160;
}

void TestPipeList::settingsClampedOnLoad()
{
    QFETCH(QByteArray, line);
    QFETCH(int, timeout);
    QFETCH(int, scanStart);
    QFETCH(int, scanEnd);

    // In an INI file QSettings writes deeper groups with a backslash, so
    // Settings\SerialportTimeout under [Communication] is the key
    // Communication/Settings/SerialportTimeout. An empty line leaves only the section header.
    writeSettingsFile("[Communication]\n" + (line.isEmpty() ? line : "Settings\\" + line + "\n"));
    KSPipeListHandler registry;
    registry.loadSettings();
    QCOMPARE(int(registry.getSerialportTimeout()), timeout);
    quint8 start = 0, end = 0;
    registry.getSpecificScanRange(start, end);
    QCOMPARE(int(start), scanStart);
    QCOMPARE(int(end), scanEnd);
    QVERIFY(!registry.getAdvancedSettingsEnabled());
}

void TestPipeList::handWrittenFileLoads()
{
    QFile fixture(QStringLiteral(FLASH_TEST_DATA_DIR "/communication-handwritten.ini"));
    QVERIFY(fixture.open(QIODevice::ReadOnly));
    // The registry reads from its own settings path only, so the fixture is copied there and never
    // written to itself.
    writeSettingsFile(fixture.readAll());

    KSPipeListHandler registry;
    // Not in the file, so the load has to drop it. Without it the test could not tell replacing
    // from adding.
    registry.portSetNetwork("Forgotten", "127.0.0.1", 1, "127.0.0.1", 2, 0, 40, false);
    registry.loadSettings();

    // Network ports of memory are replaced by the file's.
    QCOMPARE(registry.portGetAll(false), QStringList({"Bench", "Lab", "Line 3"}));

    // Every key given.
    QCOMPARE(registry.portGet("Lab"),
             tPipeDetails::networkPort("Lab", "Lab-UDP: 127.0.0.1:10001 -> 192.168.1.100:10001",
                                       "127.0.0.1", 10001, "192.168.1.100", 10001, 1, 120));
    // "udp" in lower case means TCP, but the description keeps the text;
    // zero-padded groups are decimal.
    QCOMPARE(registry.portGet("Bench"),
             tPipeDetails::networkPort("Bench", "Bench-udp: 10.0.0.1:4000 -> 192.168.1.10:4001",
                                       "10.0.0.1", 4000, "192.168.1.10", 4001, 0, 100));
    // Only a remote address given: the rest takes its defaults.
    QCOMPARE(registry.portGet("Line 3"),
             tPipeDetails::networkPort("Line 3", "Line 3-UDP: 127.0.0.1:10001 -> 10.1.1.1:10001",
                                       "127.0.0.1", 10001, "10.1.1.1", 10001, 1, 100));

    QCOMPARE(registry.collectionGetAll(), QStringList({"Production"}));
    QCOMPARE(registry.collectionGetPorts("Production"), QStringList({"Bench", "Lab"}));
    // Members read back available until the next refresh; Bench is known.
    QVERIFY(registry.collectionPortAvailable("Production", "Bench"));

    QVERIFY(registry.getAdvancedSettingsEnabled());
    QCOMPARE(int(registry.getSerialportTimeout()), 50);
    QVERIFY(!registry.getFixedMasterId());
    QVERIFY(registry.getSpecificScan());
    quint8 start = 0, end = 0;
    registry.getSpecificScanRange(start, end);
    QCOMPARE(int(start), 100);
    QCOMPARE(int(end), 130);
    QCOMPARE(registry.getPicAccessCode(), QStringLiteral("QWERTYUI"));
}

void TestPipeList::accessCodeSettingAndMasking()
{
    KSPipeListHandler registry;
    // A registry that has loaded nothing already has a code, and the next line checks that this
    // built-in code obeys the rule set for all others.
    QCOMPARE(registry.getPicAccessCode(), QString::fromLatin1(KSPipeListHandler::kDefaultPicAccessCode));
    QVERIFY(KSPipeListHandler::isValidPicAccessCode(registry.getPicAccessCode()));

    // One letter short, one too many, lower case, digits, and a blank in the eighth place. A
    // refused code must make the setter return false.
    for (const char *bad : {"ABCDEFG", "ABCDEFGHI", "abcdefgh", "ABCD1234", "ABCDEFG "})
        QVERIFY2(!registry.setPicAccessCode(bad), bad);
    QVERIFY(registry.setPicAccessCode("MNBVCXZL"));
    registry.saveSettings();
    {
        KSPipeListHandler reloaded;
        reloaded.loadSettings();
        QCOMPARE(reloaded.getPicAccessCode(), QStringLiteral("MNBVCXZL"));
    }

    // A malformed code in the file falls back to the built-in one, with a
    // warning that does not repeat the value.
    writeSettingsFile("[Communication]\nSettings\\PicBootloaderAccessCode=secret12\n");
    // Has to stand before the load that gives the warning. QtTest fails the test if the message
    // does not come, so this checks the warning as well as hiding it.
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression("^Communication/Settings/PicBootloaderAccessCode in .* is "
                                            "not eight upper-case letters; the built-in code is used$"));
    registry.loadSettings();
    // The registry held MNBVCXZL until now. A bad code in the file therefore replaces the one in
    // memory instead of leaving it in use.
    QCOMPARE(registry.getPicAccessCode(), QString::fromLatin1(KSPipeListHandler::kDefaultPicAccessCode));

    // Masking: text in either case, and the hexadecimal trace form of the
    // bytes in either letter case.
    const QString code = QStringLiteral("MNBVCXZL");
    QCOMPARE(KSPipeListHandler::maskAccessCode("code MNBVCXZL / mnbvcxzl", code),
             QStringLiteral("code ******** / ********"));
    // Only the complete run of eight bytes is masked. The single 42h and 63h before it are letters
    // of the code too, yet they stay readable.
    QCOMPARE(KSPipeListHandler::maskAccessCode(
                 "0Dh 01h 42h 05h 63h 4Dh 4Eh 42h 56h 43h 58h 5Ah 4Ch 12h 34h 0Ah ", code),
             QStringLiteral("0Dh 01h 42h 05h 63h **h **h **h **h **h **h **h **h 12h 34h 0Ah "));
    // The same code in lower-case letters. The 63h in front matches its fifth byte but does not
    // belong to the run, so masking has to begin one byte later.
    QCOMPARE(KSPipeListHandler::maskAccessCode("63h 6Dh 6Eh 62h 76h 63h 78h 7Ah 6Ch 00h ", code),
             QStringLiteral("63h **h **h **h **h **h **h **h **h 00h "));
    QCOMPARE(KSPipeListHandler::maskAccessCode("nothing secret", code), QStringLiteral("nothing secret"));
}

void TestPipeList::workerThreadLookupsAreSerialized()
{
    // A controller looks its port up from its own thread while the main
    // thread edits the registry; both run refreshes that change the map.
    KSPipeListHandler registry;
    SerialPortEnumerator::setSuppliedPorts({serialEntry("ttyUSB0"), serialEntry("ttyUSB1")});
    registry.portSetNetwork("Lab", "127.0.0.1", 1, "127.0.0.1", 2, 0, 40, false);

    constexpr int kRounds = 2000;
    // Bad lookups are counted instead of checked on the spot: a QVERIFY in the worker would only
    // return from the lambda. The counter is atomic because two threads touch it.
    std::atomic<int> badLookups{0};
    // The lambda holds references to the registry and the counter, both local to this function, so
    // the thread has to end before they go.
    QThread *worker = QThread::create([&] {
        for (int i = 0; i < kRounds; ++i) {
            // Nobody edits Lab during the test, so every lookup has to find it. A miss means that
            // the lookup saw the map in the middle of a change.
            if (!registry.portGet(QStringLiteral("Lab")).isValid())
                ++badLookups;
        }
    });
    worker->start();
    for (int i = 0; i < kRounds; ++i) {
        // Seven names in turn, each added and removed within its round, so the map changes all the
        // time but does not grow over the 2000 rounds.
        const QString name = QStringLiteral("Tmp%1").arg(i % 7);
        registry.portSetNetwork(name, "127.0.0.1", 1, "127.0.0.1", 2, 0, 40, false);
        registry.portRemove(name);
        registry.collectionGetPorts(QStringLiteral("none"));
    }
    // A limit of 30 seconds, so that a deadlock between the two threads ends as a failed test and
    // does not hang the run.
    QVERIFY(worker->wait(30000));
    // QThread::create() leaves the thread object to its caller, and it may be deleted only once
    // the thread has finished.
    delete worker;
    QCOMPARE(badLookups.load(), 0);
}

FLASH_TEST_MAIN(TestPipeList)
#include "tst_pipelist.moc"
