// ctest-label: gui
// The extension collection: descriptor lists by type and parent, the
// depth-first search for a key, and making extensions through plug-ins:
// only a library inside the program's plug-in folder that answers to the
// plug-in interface makes one, and its factory receives the arguments in
// their places. Another interface, a file that is no library, a missing
// file, a copy outside the folder (named directly, through "..", or through
// a link in the folder) all give null.
#include "devicehandler.h"
#include "devicehandlerdata.h"
#include "dhextension.h"
#include "extensionplugininterface.h"
#include "extensionscollection.h"
#include "flashtest.h"
#include "kscontroller.h"
#include "kshandler.h"
#include "maincontrolpanel.h"
#include "vltrmainwindow.h"

#include <QFile>
#include <QSignalSpy>

#include <memory>
#include <QPluginLoader>

namespace {

// Bare file names, taken relative to the plug-in folder. The first two must exist there before the
// test starts; initTestCase makes the other two and cleanupTestCase removes them.
const QString kGoodPlugin = QStringLiteral("libgoodextensionplugin.so");
const QString kOtherPlugin = QStringLiteral("libotherinterfaceplugin.so");
const QString kNoLibrary = QStringLiteral("libnotalibrary.so");
const QString kOutsideLink = QStringLiteral("liboutsidelink.so");

// Derives both id texts from the name, so "child" gives "child-1" and "child-2". Descriptors with
// different names therefore differ in their id texts too, even when they share a type.
tExtensionDetails details(int type, const QString &name,
                          const QList<tExtensionDetails> &children = {})
{
    tExtensionDetails d;
    d.extType = type;
    d.name = name;
    d.idText1 = name + QStringLiteral("-1");
    d.idText2 = name + QStringLiteral("-2");
    d.version = QStringLiteral("1.0");
    d.children = children;
    return d;
}

// Keeps the list's order, so a comparison of names checks the order as well as the content.
QStringList names(const tExtensionDetailsList &list)
{
    QStringList result;
    for (const tExtensionDetails &d : list)
        result << d.name;
    return result;
}

// Must convert in the same way as the plug-in's helper, because the numbers from both sides are
// compared directly.
quintptr address(const void *pointer)
{
    return quintptr(pointer);
}

} // namespace

// initTestCase fills the descriptors and the outside folder once. The data functions and tests
// read them afterwards and leave them unchanged.
class TestExtensionsCollection : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void listsDescriptorsByTypeAndParent();
    void findsKeysDepthFirst_data();
    void findsKeysDepthFirst();
    void interfaceIdentifierUsesTheBuiltInDomain();
    void pluginMakesExtensionWithTheGivenArguments();
    void onlyGoodPluginsInsideThePluginFolderMakeExtensions_data();
    void onlyGoodPluginsInsideThePluginFolderMakeExtensions();

private:
    // Removes its directory when the test object is destroyed, so the copied plug-in needs no
    // cleanup of its own.
    QTemporaryDir outside;
    tExtensionDetails child;
    tExtensionDetails grandChild;
    tExtensionDetails main;
    tExtensionDetails device;
};

void TestExtensionsCollection::initTestCase()
{
    DHExtension::registerMetaTypes();
    QVERIFY(outside.isValid());
    const QDir folder(ExtensionsCollection::pluginFolder());
    QVERIFY2(QFile::exists(folder.filePath(kGoodPlugin)), qPrintable(folder.path()));
    QVERIFY(QFile::exists(folder.filePath(kOtherPlugin)));

    // A file that is no library, a copy of the good plug-in outside the
    // folder and a link in the folder to that copy.
    QFile bogus(folder.filePath(kNoLibrary));
    // WriteOnly truncates, so a file left by an interrupted run is simply overwritten.
    QVERIFY(bogus.open(QIODevice::WriteOnly));
    bogus.write("this is not a shared library\n");
    bogus.close();
    QVERIFY(QFile::copy(folder.filePath(kGoodPlugin), outside.filePath(kGoodPlugin)));
    // A link cannot be created over an existing name, so one left by an interrupted run has to go
    // first. Usually there is none, which is why the result is not checked.
    QFile::remove(folder.filePath(kOutsideLink));
    QVERIFY(QFile::link(outside.filePath(kGoodPlugin), folder.filePath(kOutsideLink)));
    // The copy itself loads: only its place keeps the collection from it.
    QPluginLoader copy(outside.filePath(kGoodPlugin));
    QVERIFY2(copy.instance(), qPrintable(copy.errorString()));

    // Built from the inside out: children are held by value, so a descriptor must be complete
    // before its parent copies it. A later change to grandChild would not reach child or main.
    grandChild = details(ExtTypeDeviceRootFirst, "grandchild");
    child = details(ExtTypeDeviceRootFirst, "child", {grandChild});
    main = details(ExtTypeMainData, "main",
                   {details(ExtTypeDeviceSecFirst, "sibling"), child,
                    details(ExtTypeDeviceRootFirst, "grandchild-twin")});
    device = details(ExtTypeDevicePri, "device");
}

// Removing the link deletes only the link itself, not the copy it points to.
void TestExtensionsCollection::cleanupTestCase()
{
    const QDir folder(ExtensionsCollection::pluginFolder());
    QFile::remove(folder.filePath(kNoLibrary));
    QFile::remove(folder.filePath(kOutsideLink));
}

void TestExtensionsCollection::listsDescriptorsByTypeAndParent()
{
    ExtensionsCollection collection;
    collection.addExtensionDetails(main);
    collection.addExtensionDetails(device);
    // Top level in key order.
    const QStringList all = names(collection.allExtensionDetails());
    QCOMPARE(all.size(), 2);
    // Works without knowing the text of the keys: if main's key sorts before device's, main must
    // come first, otherwise device must. The size check above keeps first() from running on an
    // empty list.
    QCOMPARE(main.extensionKey() < device.extensionKey(), all.first() == "main");

    QCOMPARE(names(collection.extensionDetailsList({ExtTypeDevicePri})), QStringList{"device"});
    QCOMPARE(names(collection.extensionDetailsList({ExtTypeController})), QStringList());
    // The children come in their stored order, not in the order of the types asked for: "sibling"
    // leads although its type is named second. The grandchild has a matching type but is left out,
    // as only direct children count.
    QCOMPARE(names(collection.extensionDetailsList({ExtTypeDeviceRootFirst, ExtTypeDeviceSecFirst},
                                                   &main)),
             (QStringList{"sibling", "child", "grandchild-twin"}));
    QCOMPARE(names(collection.extensionDetailsList({ExtTypeDeviceRootFirst}, &main)),
             (QStringList{"child", "grandchild-twin"}));
}

// Qt Test calls this after initTestCase, so the descriptors already have their keys.
void TestExtensionsCollection::findsKeysDepthFirst_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("expected");
    QTest::newRow("itself") << main.extensionKey() << "main";
    QTest::newRow("child") << child.extensionKey() << "child";
    // The grandchild lies under the second child, before the third child.
    QTest::newRow("grandchild") << grandChild.extensionKey() << "grandchild";
    // The device descriptor is not part of main's tree, so its key must not be found there.
    QTest::newRow("unknown") << device.extensionKey() << QString();
}

void TestExtensionsCollection::findsKeysDepthFirst()
{
    QFETCH(QString, key);
    QFETCH(QString, expected);
    const tExtensionDetails found = ExtensionsCollection::findExtensionDetails(key, main);
    QCOMPARE(found.name, expected);
    // A failed search returns an empty descriptor rather than an error, so the name and isEmpty()
    // have to agree in both directions.
    QCOMPARE(found.isEmpty(), expected.isEmpty());
}

void TestExtensionsCollection::interfaceIdentifierUsesTheBuiltInDomain()
{
    QCOMPARE(QString(ExtensionPluginInterface_iid),
             QString("com.example.control.vltrplugininterface/1.0"));
    QPluginLoader loader(QDir(ExtensionsCollection::pluginFolder()).filePath(kGoodPlugin));
    // Reads the identifier from the library's embedded metadata, without creating the plug-in's
    // object.
    QCOMPARE(loader.metaData().value("IID").toString(), QString(ExtensionPluginInterface_iid));
}

void TestExtensionsCollection::pluginMakesExtensionWithTheGivenArguments()
{
    // Distinct live objects give distinct addresses, so two arguments swapped on the way would
    // show up below. Locals are destroyed in reverse order, so the made extension goes before all
    // the objects it was given.
    VLTRMainWindow window;
    MainControlPanel panel;
    KSHandler handler;
    KSController controller(&handler, "NoPort", false, false);
    DeviceHandler coordinator(nullptr, &handler, nullptr, nullptr, true);
    DHDataItem *row = coordinator.deviceHandlerData()->getRootItem(0);

    // A child's key finds its plug-in through the top-level descriptor.
    ExtensionsCollection collection;
    // A top-level descriptor that does not hold the key, so the search has to cope with one that
    // gives no match.
    collection.addExtensionDetails(device);
    collection.addExtensionDetails(main);
    collection.setPluginFile(grandChild.extensionKey(), kGoodPlugin);
    std::unique_ptr<DHExtension> made(collection.createExtension(
        grandChild.extensionKey(), &window, &panel, &handler, &controller, &coordinator, row,
        nullptr));
    QVERIFY(made);
    QCOMPARE(made->property("extensionKey").toString(), grandChild.extensionKey());
    QCOMPARE(made->property("mainWindow").value<quintptr>(), address(&window));
    QCOMPARE(made->property("controlPanel").value<quintptr>(), address(&panel));
    QCOMPARE(made->property("busManager").value<quintptr>(), address(&handler));
    QCOMPARE(made->property("controller").value<quintptr>(), address(&controller));
    QCOMPARE(made->property("deviceHandler").value<quintptr>(), address(&coordinator));
    QCOMPARE(made->property("item").value<quintptr>(), address(row));
    QCOMPARE(made->property("reserved").value<quintptr>(), quintptr(0));
    // The plug-in's object is the program's own DHExtension and not started.
    QVERIFY(!made->started);
    // The spy must be connected before the start. No event loop runs between extStart() and the
    // check, so the signal has to arrive during the call itself.
    QSignalSpy started(made.get(), &DHExtension::sigExtStarted);
    made->extStart();
    QCOMPARE(started.size(), 1);
}

void TestExtensionsCollection::onlyGoodPluginsInsideThePluginFolderMakeExtensions_data()
{
    QTest::addColumn<QString>("pluginFile");
    QTest::addColumn<bool>("keyInCollection");
    QTest::addColumn<bool>("expected");

    const QString folder = ExtensionsCollection::pluginFolder();
    QTest::newRow("good-by-name") << kGoodPlugin << true << true;
    QTest::newRow("good-by-path") << QDir(folder).filePath(kGoodPlugin) << true << true;
    // The file is good and is registered under the key, so the missing descriptor alone accounts
    // for the null result.
    QTest::newRow("key-not-in-collection") << kGoodPlugin << false << false;
    QTest::newRow("other-interface") << kOtherPlugin << true << false;
    QTest::newRow("not-a-library") << kNoLibrary << true << false;
    QTest::newRow("missing-file") << QStringLiteral("libmissing.so") << true << false;
    QTest::newRow("no-plugin-file") << QString() << true << false;
    QTest::newRow("outside-the-folder") << outside.filePath(kGoodPlugin) << true << false;
    // Gives a path that climbs out of the folder: from /a/b to /t/x.so it would be "../../t/x.so".
    QTest::newRow("dot-dot-out-of-the-folder")
        << QDir(folder).relativeFilePath(outside.filePath(kGoodPlugin)) << true << false;
    // The name lies in the folder and only the link's target lies outside, so checking the name
    // alone would not be enough to refuse it.
    QTest::newRow("link-to-outside") << kOutsideLink << true << false;
}

void TestExtensionsCollection::onlyGoodPluginsInsideThePluginFolderMakeExtensions()
{
    QFETCH(QString, pluginFile);
    QFETCH(bool, keyInCollection);
    QFETCH(bool, expected);

    ExtensionsCollection collection;
    if (keyInCollection)
        collection.addExtensionDetails(device);
    // The row without a file makes no setPluginFile call at all, so the key stays in the
    // collection with no plug-in assigned.
    if (!pluginFile.isEmpty())
        collection.setPluginFile(device.extensionKey(), pluginFile);
    // Null arguments are enough here, because the good plug-in only records addresses and never
    // dereferences them. The unique_ptr deletes whatever was made.
    std::unique_ptr<DHExtension> made(collection.createExtension(
        device.extensionKey(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));
    QCOMPARE(bool(made), expected);
}

FLASH_TEST_GUI_MAIN(TestExtensionsCollection)
#include "tst_extensionscollection.moc"
