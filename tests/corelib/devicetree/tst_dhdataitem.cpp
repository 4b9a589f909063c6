// ctest-label: gui
// The node of the device data tree: the two trees' child lists and parent
// links, the icons and their change signal, the primary and secondary
// extensions (the duplicate-key refusal, removal with an entry already
// gone) and the current-row walk up the selector tree with and without a
// control panel.
#include "flashtest.h"

#include "devicehandlerdata.h"
#include "dhdataitem.h"
#include "dhextension.h"
#include "maincontrolpanel.h"

#include <QCoreApplication>
#include <QEvent>
#include <QLabel>
#include <QPointer>
#include <QSignalSpy>

#include <memory>

namespace {

// Both trees are filled alike by init, so a test that changes one of them can use the other to
// show that it was left alone.
constexpr int kSelector = 0;
constexpr int kStatus = 1;

// Runs the deferred deletions that deleteLater scheduled.
void runDeferredDeletes()
{
    // The null receiver covers all objects of the thread, not just those of one row.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Fills the fields the extension tests vary. The version may stay empty, because it does not take
// part in the duplicate check.
tExtensionDetails descriptor(int extType, const QString &name, const QString &idText1,
                             const QString &idText2, const QString &version = QString())
{
    tExtensionDetails details;
    details.extType = extType;
    details.name = name;
    details.idText1 = idText1;
    details.idText2 = idText2;
    details.version = version;
    return details;
}

// An extension with a fixed descriptor that records the rows offered to it
// and sets the given bits in the walk's result.
class ProbeExtension : public DHExtension
{
public:
    // The defaults suit the tests of the primary extension, which need neither a call list nor a
    // key. The bits decide how this probe steers the walk.
    ProbeExtension(const QString &tag, QStringList *calls = nullptr,
                   DHExtCurrentFlags bits = DHExtCurrentFlags(),
                   const tExtensionDetails &details = tExtensionDetails())
        : tag(tag), calls(calls), bits(bits), details(details)
    {
    }

    // The duplicate check of addSecExtension and the filters of getSecExtensions depend on this
    // descriptor, so each test chooses it when it creates the probe.
    tExtensionDetails extensionDetails() const override { return details; }

    void extItemCurrent(tChains chain, DHDataItem *sourceItem, DHExtCurrentFlags &result) override
    {
        // An entry is the tag and the tree index, for example "port:0".
        if (calls)
            calls->append(QStringLiteral("%1:%2").arg(tag).arg(int(chain)));
        lastSource = sourceItem;
        // Added to the result and not assigned, so bits set by rows further down the tree are
        // kept.
        result |= bits;
    }

    QString tag;
    // Borrowed, and null when nothing is to be recorded. Several probes can share one list, which
    // makes the order of the calls across rows visible.
    QStringList *calls;
    DHExtCurrentFlags bits;
    tExtensionDetails details;
    DHDataItem *lastSource = nullptr;
};

// Names the children by object name in list order, so a test can compare a whole child list at
// once.
QStringList childTags(const DHDataItem *item, int treeType)
{
    QStringList tags;
    for (DHDataItem *child : item->getChildren(treeType))
        tags << child->objectName();
    return tags;
}

} // namespace

// Every test starts with an item P that has the children A and B, in this order, in both trees.
// The items are owned by the device handler, so tests may unlink them freely without having to
// delete them.
class TestDHDataItem : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void childAtRowIsNullOutsideTheList_data();
    void childAtRowIsNullOutsideTheList();
    void insertPositionIsClampedAndLinksTheChild_data();
    void insertPositionIsClampedAndLinksTheChild();
    void takeChildUnlinksOnlyThatTree();
    void newItemHasCubeIcons();
    void iconChangeSignalsAfterUnlock();
    void primaryExtensionKeepsTheFirst();
    void primaryExtensionRemoval();
    void secondaryExtensionRefusesDuplicateKey_data();
    void secondaryExtensionRefusesDuplicateKey();
    void removeSecExtensionsSignalsEveryEntry();
    void secondaryExtensionFilters();
    void baseCellsArePlain();
    void currentRowWalk_data();
    void currentRowWalk();

private:
    // A two-child fixture under `parent` in both trees.
    DHDataItem *makeItem(const QString &tag);

    std::unique_ptr<DeviceHandlerData> owner;
    // Plain pointers into objects that belong to the owner. They are set anew by init and must not
    // be used once cleanup has run.
    DHDataItem *parent = nullptr;
    DHDataItem *childA = nullptr;
    DHDataItem *childB = nullptr;
};

// The spies below hand row and extension pointers back as QVariant values, which needs the types
// registered first.
void TestDHDataItem::initTestCase()
{
    DeviceHandlerData::registerMetaTypes();
}

// The new item belongs to the owner but hangs in no tree until a test links it. The tag becomes
// the object name that childTags reads.
DHDataItem *TestDHDataItem::makeItem(const QString &tag)
{
    auto *item = new DHDataItem(owner.get());
    item->setObjectName(tag);
    return item;
}

// P itself is not placed under a root, so tests of P and its children leave the root items alone.
void TestDHDataItem::init()
{
    owner = std::make_unique<DeviceHandlerData>(nullptr, nullptr, nullptr, nullptr);
    parent = makeItem("P");
    childA = makeItem("A");
    childB = makeItem("B");
    for (int tree : {kSelector, kStatus}) {
        parent->appendChild(tree, childA);
        parent->appendChild(tree, childB);
    }
}

void TestDHDataItem::cleanup()
{
    owner.reset(); // deletes every item still alive
    // Deletions still posted at this point are run here and do not carry over into the next case.
    runDeferredDeletes();
}

// With two children the valid rows are 0 and 1. Row 2 equals the count and is the first one that
// must give null.
void TestDHDataItem::childAtRowIsNullOutsideTheList_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("expected"); // tag of the child, empty for null

    QTest::newRow("negative") << -1 << QString();
    QTest::newRow("first") << 0 << "A";
    QTest::newRow("last") << 1 << "B";
    QTest::newRow("equal-to-count") << 2 << QString();
    QTest::newRow("far-beyond") << 99 << QString();
}

void TestDHDataItem::childAtRowIsNullOutsideTheList()
{
    QFETCH(int, row);
    QFETCH(QString, expected);
    for (int tree : {kSelector, kStatus}) {
        DHDataItem *child = parent->getChild(tree, row);
        // A null child is turned into an empty text, which cannot be mistaken for a child because
        // every tag here has a letter.
        QCOMPARE(child ? child->objectName() : QString(), expected);
    }
    QCOMPARE(parent->getChildCount(kSelector), 2);
    QVERIFY(parent->hasChildren(kStatus));
    QVERIFY(!childA->hasChildren(kSelector));
    QCOMPARE(parent->getChildRow(kSelector, childB), 1);
    // An item that is not in the child list gives -1, and so does null. No child has a negative
    // row, so the value is unambiguous.
    QCOMPARE(parent->getChildRow(kStatus, parent), -1); // not a child of itself
    QCOMPARE(parent->getChildRow(kSelector, nullptr), -1);
}

// The row is limited to the range 0 to 2, the number of children before the insertion: -3 acts as
// 0 and 5 acts as 2.
void TestDHDataItem::insertPositionIsClampedAndLinksTheChild_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<QStringList>("order");

    QTest::newRow("negative-prepends") << -3 << QStringList{"N", "A", "B"};
    QTest::newRow("front") << 0 << QStringList{"N", "A", "B"};
    QTest::newRow("middle") << 1 << QStringList{"A", "N", "B"};
    QTest::newRow("at-count-appends") << 2 << QStringList{"A", "B", "N"};
    QTest::newRow("beyond-count-appends") << 5 << QStringList{"A", "B", "N"};
}

void TestDHDataItem::insertPositionIsClampedAndLinksTheChild()
{
    QFETCH(int, row);
    QFETCH(QStringList, order);

    DHDataItem *child = makeItem("N");
    // Inserted into the selector tree alone. The child gets its parent link for that tree, while
    // its status link stays null.
    parent->insertChild(kSelector, row, child);

    QCOMPARE(childTags(parent, kSelector), order);
    QCOMPARE(child->getParent(kSelector), parent);
    // The other tree is untouched.
    QCOMPARE(childTags(parent, kStatus), (QStringList{"A", "B"}));
    QCOMPARE(child->getParent(kStatus), nullptr);
}

void TestDHDataItem::takeChildUnlinksOnlyThatTree()
{
    QCOMPARE(childA->getParent(kSelector), parent);
    // Returns the child and clears its parent link for this tree. The child moves out of the
    // caller's list but keeps its place under the same parent in the status tree.
    DHDataItem *taken = parent->takeChild(kSelector, 0);
    QCOMPARE(taken, childA);
    QCOMPARE(childA->getParent(kSelector), nullptr);
    QCOMPARE(childA->getParent(kStatus), parent);
    QCOMPARE(childTags(parent, kSelector), QStringList{"B"});
    QCOMPARE(childTags(parent, kStatus), (QStringList{"A", "B"}));
    QCOMPARE(parent->getChildRow(kSelector, childA), -1);

    // Unlinking does not delete.
    QPointer<DHDataItem> guard(childA);
    // If takeChild had scheduled a deletion, it would happen here and the guard would become null.
    runDeferredDeletes();
    QVERIFY(guard);

    // Re-linking sets the link again; the roots never get a parent.
    parent->appendChild(kSelector, childA);
    // The old position is not remembered: A was first and comes back behind B.
    QCOMPARE(childTags(parent, kSelector), (QStringList{"B", "A"}));
    QCOMPARE(childA->getParent(kSelector), parent);
    QCOMPARE(owner->getRootItem(kSelector)->getParent(kSelector), nullptr);
    QCOMPARE(owner->getRootItem(kStatus)->getParent(kStatus), nullptr);
}

void TestDHDataItem::newItemHasCubeIcons()
{
    DHDataItem *item = makeItem("icons");
    QCOMPARE(item->parent(), owner.get());
    // The owner is both the QObject parent, which deletes the item, and the handler the item
    // reports.
    QCOMPARE(item->getHandler(), owner.get());
    const QPixmap small = item->getIconH16();
    const QPixmap large = item->getIconH32();
    QVERIFY(!small.isNull());
    QVERIFY(!large.isNull());
    QCOMPARE(small.size(), QSize(16, 16));
    QCOMPARE(large.size(), QSize(32, 32));
    // Compared as images, because QPixmap has no comparison of its own. The checks above have
    // already ruled out null pixmaps, so two missing resources cannot pass as equal.
    QCOMPARE(small.toImage(),
             QPixmap(":/DeviceHandlerData/Images/Cube_16.png").toImage());
    QCOMPARE(large.toImage(),
             QPixmap(":/DeviceHandlerData/Images/Cube_32.png").toImage());
}

void TestDHDataItem::iconChangeSignalsAfterUnlock()
{
    DHDataItem *item = makeItem("icons");
    // Each signal adds two sizes, the small icon first and the large one second.
    QList<QSize> seen;
    // A directly connected receiver reads the icons: the lock must be free.
    connect(item, &DHDataItem::sigIconChanged, this, [&]() {
        seen << item->getIconH16().size() << item->getIconH32().size();
    });

    QPixmap replacement(8, 8);
    replacement.fill(Qt::red);
    item->setIconH16(replacement);
    // The connection is direct, so the list is filled before setIconH16 returns. The pixmap is
    // stored at its own size of 8 by 8 and is not scaled, and the large icon is unchanged.
    QCOMPARE(seen, (QList<QSize>{QSize(8, 8), QSize(32, 32)}));

    QPixmap big(40, 40);
    big.fill(Qt::blue);
    item->setIconH32(big);
    // The second change adds two more entries. Index 3 is the large icon of that change.
    QCOMPARE(seen.size(), 4);
    QCOMPARE(seen.at(3), QSize(40, 40));
}

// An item holds one primary extension, and the first one stays until it is removed. Null is
// ignored without a signal.
void TestDHDataItem::primaryExtensionKeepsTheFirst()
{
    QSignalSpy added(childA, &DHDataItem::sigExtensionPriAdded);

    childA->setPriExtension(nullptr);
    QCOMPARE(added.count(), 0);
    QCOMPARE(childA->getPriExtension(), nullptr);

    auto *first = new ProbeExtension("first");
    childA->setPriExtension(first);
    QCOMPARE(added.count(), 1);
    QCOMPARE(added.at(0).at(0).value<DHDataItem *>(), childA);
    QCOMPARE(added.at(0).at(1).value<DHExtension *>(), first);
    QCOMPARE(first->parent(), childA);

    QPointer<ProbeExtension> second(new ProbeExtension("second"));
    childA->setPriExtension(second);
    QCOMPARE(added.count(), 1);
    QCOMPARE(childA->getPriExtension(), first);
    // The item takes over even the extension it refuses: it becomes the parent at once and deletes
    // it later. A caller must not delete a refused extension or go on using it.
    QCOMPARE(second->parent(), childA);
    runDeferredDeletes();
    QVERIFY(!second);
    QCOMPARE(childA->getPriExtension(), first);
}

void TestDHDataItem::primaryExtensionRemoval()
{
    QSignalSpy removed(childA, &DHDataItem::sigExtensionRemoved);
    childA->removePriExtension(); // none: nothing happens
    QCOMPARE(removed.count(), 0);

    QPointer<ProbeExtension> extension(new ProbeExtension("pri"));
    childA->setPriExtension(extension);
    childA->removePriExtension();
    // The signal is sent once, with the row as its first argument, and the item reports no primary
    // extension afterwards. The object itself lives on until the deferred deletion.
    QCOMPARE(removed.count(), 1);
    QCOMPARE(removed.at(0).at(0).value<DHDataItem *>(), childA);
    QCOMPARE(childA->getPriExtension(), nullptr);
    runDeferredDeletes();
    QVERIFY(!extension);

    // A primary extension deleted elsewhere is no longer held: a new one is kept.
    auto *gone = new ProbeExtension("gone");
    childA->setPriExtension(gone);
    delete gone;
    // The item notices that the extension was destroyed and reports null. Removing it then sends
    // no signal, so the count stays at 1, and the place is free for the next extension.
    QCOMPARE(childA->getPriExtension(), nullptr);
    childA->removePriExtension();
    QCOMPARE(removed.count(), 1);
    auto *next = new ProbeExtension("next");
    childA->setPriExtension(next);
    QCOMPARE(childA->getPriExtension(), next);
}

// The key consists of the low byte of the type, the name and the two identifying texts. Joined
// without a separator, "id1" and "id2" would give the same text as "id" and "1id2", which is what
// the last row checks.
void TestDHDataItem::secondaryExtensionRefusesDuplicateKey_data()
{
    QTest::addColumn<tExtensionDetails>("second");
    QTest::addColumn<bool>("accepted");

    // The test function builds its first extension from the same values. Both places have to be
    // changed together, or the rows marked as duplicates no longer are.
    const tExtensionDetails first = descriptor(ExtTypeDeviceSecFirst, "Probe", "id1", "id2", "1.0");
    tExtensionDetails highByte = first;
    // Adding 0x100 changes the type number but not its low byte, so the key stays the same and the
    // extension is refused.
    highByte.extType = ExtTypeDeviceSecFirst | 0x100; // only the low byte counts

    QTest::newRow("same-key-other-version")
        << descriptor(ExtTypeDeviceSecFirst, "Probe", "id1", "id2", "2.0") << false;
    QTest::newRow("same-low-byte-of-type") << highByte << false;
    QTest::newRow("other-type") << descriptor(ExtTypeDeviceSecLast, "Probe", "id1", "id2") << true;
    QTest::newRow("other-name") << descriptor(ExtTypeDeviceSecFirst, "Other", "id1", "id2") << true;
    QTest::newRow("other-id-text-2")
        << descriptor(ExtTypeDeviceSecFirst, "Probe", "id1", "id3") << true;
    // The separator byte keeps the two identifying texts apart.
    QTest::newRow("id-texts-shifted")
        << descriptor(ExtTypeDeviceSecFirst, "Probe", "id", "1id2") << true;
}

void TestDHDataItem::secondaryExtensionRefusesDuplicateKey()
{
    QFETCH(tExtensionDetails, second);
    QFETCH(bool, accepted);

    QSignalSpy added(childA, &DHDataItem::sigExtensionSecAdded);
    // Null is turned down with false and adds no entry, as the counts of 1 below confirm.
    QVERIFY(!childA->addSecExtension(nullptr));

    auto *first = new ProbeExtension(
        "first", nullptr, {}, descriptor(ExtTypeDeviceSecFirst, "Probe", "id1", "id2", "1.0"));
    QVERIFY(childA->addSecExtension(first));
    QCOMPARE(first->parent(), childA);
    QCOMPARE(added.count(), 1);

    QPointer<ProbeExtension> candidate(new ProbeExtension("second", nullptr, {}, second));
    QCOMPARE(childA->addSecExtension(candidate), accepted);
    // Ownership passes to the item in both cases; only the return value and the signal tell
    // whether the extension was kept.
    QCOMPARE(candidate->parent(), childA);
    QCOMPARE(added.count(), accepted ? 2 : 1);
    // With no types and no key given, no filter applies and the whole list is counted.
    QCOMPARE(childA->getSecExtensions({}, QString()).count(), accepted ? 2 : 1);
    if (accepted)
        QCOMPARE(added.at(1).at(1).value<DHExtension *>(), candidate.data());

    runDeferredDeletes();
    QCOMPARE(bool(candidate), accepted); // a refused extension is deleted later
}

// A removal reports each list entry, including one whose object no longer exists. Receivers
// therefore must not expect a live extension for every signal.
void TestDHDataItem::removeSecExtensionsSignalsEveryEntry()
{
    QPointer<ProbeExtension> one(
        new ProbeExtension("one", nullptr, {}, descriptor(ExtTypeDeviceSecFirst, "One", "a", "b")));
    auto *two = new ProbeExtension("two", nullptr, {},
                                   descriptor(ExtTypeDeviceSecFirst, "Two", "a", "b"));
    QPointer<ProbeExtension> three(new ProbeExtension(
        "three", nullptr, {}, descriptor(ExtTypeDeviceSecLast, "Three", "a", "b")));
    QVERIFY(childA->addSecExtension(one));
    QVERIFY(childA->addSecExtension(two));
    QVERIFY(childA->addSecExtension(three));
    delete two; // gone before the removal

    // A gone entry no longer blocks its key.
    QCOMPARE(childA->getSecExtensions({}, QString()).count(), 2);

    QSignalSpy removed(childA, &DHDataItem::sigExtensionRemoved);
    childA->removeSecExtensions();
    // One signal for each of the three entries, although getSecExtensions found just two live ones
    // before.
    QCOMPARE(removed.count(), 3);
    for (const QList<QVariant> &arguments : qAsConst(removed))
        QCOMPARE(arguments.at(0).value<DHDataItem *>(), childA);
    QVERIFY(childA->getSecExtensions({}, QString()).isEmpty());
    QVERIFY(one && three); // deleted later, not at once
    runDeferredDeletes();
    QVERIFY(!one && !three);

    removed.clear();
    childA->removeSecExtensions(); // empty list: nothing to tell
    QCOMPARE(removed.count(), 0);
}

// The two filters must both match, and an empty filter lets everything pass. Results keep the
// order in which the extensions were added.
void TestDHDataItem::secondaryExtensionFilters()
{
    const tExtensionDetails first = descriptor(ExtTypeDeviceSecFirst, "One", "a", "b");
    const tExtensionDetails last = descriptor(ExtTypeDeviceSecLast, "Two", "a", "b");
    const tExtensionDetails last2 = descriptor(ExtTypeDeviceSecLast, "Three", "a", "b");
    auto *e1 = new ProbeExtension("1", nullptr, {}, first);
    auto *e2 = new ProbeExtension("2", nullptr, {}, last);
    auto *e3 = new ProbeExtension("3", nullptr, {}, last2);
    QVERIFY(childA->addSecExtension(e1));
    QVERIFY(childA->addSecExtension(e2));
    QVERIFY(childA->addSecExtension(e3));

    // The cast holds because every extension in this test is a probe.
    const auto tags = [](const QList<QPointer<DHExtension>> &list) {
        QStringList result;
        for (const QPointer<DHExtension> &entry : list)
            result << static_cast<ProbeExtension *>(entry.data())->tag;
        return result;
    };
    QCOMPARE(tags(childA->getSecExtensions({}, QString())), (QStringList{"1", "2", "3"}));
    QCOMPARE(tags(childA->getSecExtensions({ExtTypeDeviceSecLast}, QString())),
             (QStringList{"2", "3"}));
    QCOMPARE(tags(childA->getSecExtensions({}, last2.extensionKey())), QStringList{"3"});
    // The key belongs to the third extension, but its type is not in the list, so nothing is left.
    QCOMPARE(tags(childA->getSecExtensions({ExtTypeDeviceSecFirst}, last2.extensionKey())),
             QStringList());
    QCOMPARE(tags(childA->getSecExtensions({ExtTypeDeviceSecFirst, ExtTypeDeviceSecLast},
                                           first.extensionKey())),
             QStringList{"1"});
}

void TestDHDataItem::baseCellsArePlain()
{
    QCOMPARE(int(childA->flags(2)), 33);
    // The base item has no contents for a near or a far column and refuses edits. Rows with cells
    // to show have to supply them in a derived class.
    QVERIFY(!childA->data(2, Qt::DisplayRole).isValid());
    QVERIFY(!childA->data(100, Qt::DecorationRole).isValid());
    QVERIFY(!childA->setData(2, QStringLiteral("x"), Qt::EditRole));
}

// The walk goes from the module up to the top row. Without the handled bit it reaches the top and
// then clears each panel area that no extension has claimed.
void TestDHDataItem::currentRowWalk_data()
{
    QTest::addColumn<int>("chain");
    QTest::addColumn<bool>("withPanel");
    QTest::addColumn<QString>("handledBy"); // tag of the extension that ends the walk
    QTest::addColumn<int>("panelBits");     // bits the top extension sets
    QTest::addColumn<QStringList>("calls");
    QTest::addColumn<bool>("mainCleared");
    QTest::addColumn<bool>("childCleared");

    const QStringList all{"module:0", "port:0", "top:0"};
    // The status tree asks no extension and leaves both widgets showing, even with a panel
    // present.
    QTest::newRow("status-tree-does-nothing")
        << 1 << true << QString() << 0 << QStringList() << false << false;
    // All three rows are asked as usual, but there is no panel to clear, so the widgets stay.
    QTest::newRow("no-panel") << 0 << false << QString() << 0 << all << false << false;
    QTest::newRow("panel-cleared") << 0 << true << QString() << 0 << all << true << true;
    // The top row claims the main area, so the child area alone is cleared. The next row is the
    // reverse case.
    QTest::newRow("main-area-filled")
        << 0 << true << QString() << int(ExtCurrentMainControl) << all << false << true;
    QTest::newRow("child-area-filled")
        << 0 << true << QString() << int(ExtCurrentChildControl) << all << true << false;
    // The port ends the walk: the top row is not asked, and the panel is left as it is.
    QTest::newRow("handled-at-port")
        << 0 << true << "port" << 0 << QStringList{"module:0", "port:0"} << false << false;
    QTest::newRow("handled-at-module")
        << 0 << false << "module" << 0 << QStringList{"module:0"} << false << false;
}

void TestDHDataItem::currentRowWalk()
{
    QFETCH(int, chain);
    QFETCH(bool, withPanel);
    QFETCH(QString, handledBy);
    QFETCH(int, panelBits);
    QFETCH(QStringList, calls);
    QFETCH(bool, mainCleared);
    QFETCH(bool, childCleared);

    // selector root -> top -> port -> module; the port also hangs in the
    // status tree, where no extension is asked.
    DHDataItem *selectorRoot = owner->getRootItem(kSelector);
    DHDataItem *top = makeItem("top");
    DHDataItem *port = makeItem("port");
    DHDataItem *module = makeItem("module");
    selectorRoot->appendChild(kSelector, top);
    top->appendChild(kSelector, port);
    port->appendChild(kSelector, module);
    // The port has different parents in the two trees, so a walk that followed the wrong tree
    // would miss the top row.
    owner->getRootItem(kStatus)->appendChild(kStatus, port);
    port->appendChild(kStatus, module);

    QStringList seen;
    // An empty handledBy matches no tag, so nobody ends the walk in those cases. The panel bits go
    // to the top row, the last one asked.
    const auto bitsFor = [&](const QString &tag) {
        DHExtCurrentFlags bits;
        if (tag == handledBy)
            bits |= ExtCurrentHandled;
        if (tag == "top")
            bits |= DHExtCurrentFlags(panelBits);
        return bits;
    };
    auto *moduleExt = new ProbeExtension("module", &seen, bitsFor("module"));
    module->setPriExtension(moduleExt);
    port->setPriExtension(new ProbeExtension("port", &seen, bitsFor("port")));
    top->setPriExtension(new ProbeExtension("top", &seen, bitsFor("top")));

    MainControlPanel panel;
    auto *mainWidget = new QLabel("main");
    auto *childWidget = new QLabel("child");
    panel.showMainControl(mainWidget, true);
    panel.showChildControl(childWidget, true);
    // Both widgets must start out as not hidden, or the checks after the walk would mean nothing.
    // isHidden is used because isVisible would be false anyway while the panel itself is not
    // shown.
    QVERIFY(!mainWidget->isHidden() && !childWidget->isHidden());
    if (withPanel)
        owner->controlPanel = &panel;

    DHDataItem::ExtCurrentFlags result;
    // The module is passed as the source as well, and each level hands that same row on to its
    // extension instead of itself.
    module->dhItemCurrent(tChains(chain), module, result);

    QCOMPARE(seen, calls);
    if (!calls.isEmpty())
        QCOMPARE(moduleExt->lastSource, module); // every level sees the row itself
    QCOMPARE(mainWidget->isHidden(), mainCleared);
    QCOMPARE(childWidget->isHidden(), childCleared);
    // The handled bit is also left in the result, so the caller can tell a finished walk from one
    // that was cut short.
    QCOMPARE(result.testFlag(DHDataItem::ExtCurrentHandled), !handledBy.isEmpty());
    // The panel is a local object while the owner lives until cleanup, so the owner lets go of it
    // before it is destroyed.
    owner->controlPanel = nullptr;
}

// The .moc file included below holds the meta object code of the test class, which is defined in
// this .cpp file and not in a header.
FLASH_TEST_GUI_MAIN(TestDHDataItem)
#include "tst_dhdataitem.moc"
