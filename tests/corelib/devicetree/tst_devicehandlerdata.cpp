// ctest-label: gui
// The owner of the device data tree: adding, moving and removing port, module
// and root rows with their begin and end signals in the order and with the
// positions the item models need, both trees kept consistent, the relay of
// the rows' signals, the reset, the port-name order of the lists and the
// current-row slots. Rows are built without a bus: no port is open.
#include "flashtest.h"

#include "controllerdata.h"
#include "devicedata.h"
#include "devicehandlerdata.h"
#include "dhextension.h"
#include "maindata.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <QSignalSpy>

#include <memory>

namespace {

// Tree indexes as getRootItem, getChildCount, getChildren and getParent take them. A row can hang
// in both trees at once, with a separate parent in each.
constexpr int kSelector = 0;
constexpr int kStatus = 1;

// deleteLater posts an event, and no test function here runs an event loop. The null receiver
// makes this call run the pending deletions of all objects of the thread, so a QPointer guard can
// be checked right after it.
void runDeferredDeletes()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Counts the rows offered to it by the current-row walk.
class CountingExtension : public DHExtension
{
public:
    // The result is left as it came in, so this extension does not end the walk or claim a panel
    // area. The tests read nothing but the number of calls.
    void extItemCurrent(tChains chain, DHDataItem *sourceItem, DHExtCurrentFlags &result) override
    {
        ++calls;
    }
    int calls = 0;
};

// Records the owner's structural signals as readable lines and checks that
// every begin/end pair brackets exactly one change of the named child list.
class Recorder : public QObject
{
public:
    // The lambdas run inside the owner's emit, because both objects live in one thread. That is
    // why begin() still sees the child list before the change and end() sees it after. The
    // recorder serves only as the connection context, so it needs no Q_OBJECT.
    explicit Recorder(DeviceHandlerData *owner) : owner(owner)
    {
        using D = DeviceHandlerData;
        // The reset pair is logged without a count check, since many rows may go between its two
        // signals.
        connect(owner, &D::sigBeginResetModel, this, [this]() { events << "reset"; });
        connect(owner, &D::sigEndResetModel, this, [this]() { events << "resetEnd"; });
        // The last argument is the change in the child count that must have happened by the end
        // signal: +1 for an insertion, -1 for a removal.
        connect(owner, &D::sigSelModelBeginInsertRows, this,
                [this](DHDataItem *p, int first, int last) { begin("selIns", p, kSelector, first, last, +1); });
        connect(owner, &D::sigSelModelEndInsertRows, this, [this]() { end("selInsEnd"); });
        connect(owner, &D::sigStaModelBeginInsertRows, this,
                [this](DHDataItem *p, int first, int last) { begin("staIns", p, kStatus, first, last, +1); });
        connect(owner, &D::sigStaModelEndInsertRows, this, [this]() { end("staInsEnd"); });
        connect(owner, &D::sigSelModelBeginRemoveRows, this,
                [this](DHDataItem *p, int first, int last) { begin("selRem", p, kSelector, first, last, -1); });
        connect(owner, &D::sigSelModelEndRemoveRows, this, [this]() { end("selRemEnd"); });
        connect(owner, &D::sigStaModelBeginRemoveRows, this,
                [this](DHDataItem *p, int first, int last) { begin("staRem", p, kStatus, first, last, -1); });
        connect(owner, &D::sigStaModelEndRemoveRows, this, [this]() { end("staRemEnd"); });
        // Expand requests are logged but do not touch the open pair. Their place in the event list
        // is therefore checked by the expected lists, not by bracketErrors.
        connect(owner, &D::sigExpandNode, this,
                [this](DHDataItem *item) { events << "expand " + name(item); });
        // A model move in either tree is logged as "move". No expected list contains that word, so
        // a port row that changes its parent has to be announced as a removal followed by an
        // insertion.
        const auto moved = [this](DHDataItem *, int, int, DHDataItem *, int) { events << "move"; };
        connect(owner, &D::sigSelModelBeginMoveRows, this, moved);
        connect(owner, &D::sigStaModelBeginMoveRows, this, moved);
    }

    // Gives a row the short name used in the expected lists. The two roots are recognised by
    // pointer before the casts are tried, and "item" is left for a row of no known type.
    QString name(DHDataItem *item) const
    {
        if (!item)
            return "null";
        if (item == owner->getRootItem(kSelector))
            return "selRoot";
        if (item == owner->getRootItem(kStatus))
            return "staRoot";
        if (auto *port = qobject_cast<ControllerData *>(item))
            return port->getName();
        if (auto *module = qobject_cast<DeviceData *>(item))
            return QStringLiteral("dev%1").arg(module->getDeviceId());
        // The number is the row's position in getMainDataList at the moment of the event. A root
        // row that is not listed would show as main-1, because indexOf returns -1 for it.
        if (qobject_cast<MainData *>(item))
            return QStringLiteral("main%1").arg(owner->getMainDataList().indexOf(
                static_cast<MainData *>(item)));
        return "item";
    }

    QStringList events;
    // Compared with 0 in cleanup, so each test gets the bracket check without code of its own.
    // Clearing the events does not reset it, and the set-up steps of a test are checked as well.
    int bracketErrors = 0;

private:
    // Logs the event and works out the child count the matching end signal must find. With two
    // modules under COM1 an insertion stores 2 + 1 = 3. If the owner changed the list before
    // emitting the begin signal, this would store 4 and end() would count an error.
    void begin(const QString &what, DHDataItem *p, int tree, int first, int last, int delta)
    {
        events << QStringLiteral("%1 %2 %3").arg(what, name(p)).arg(first);
        // Two things count as errors here: a range of more than one row, and a begin signal that
        // arrives while an earlier pair is still open.
        if (first != last || pending)
            ++bracketErrors;
        pending = p;
        pendingTree = tree;
        pendingCount = p->getChildCount(tree) + delta;
    }
    // Serves the end signals of both trees, using the tree index that begin() stored. An end
    // without a begin counts as an error, and the null test comes first so that no null row is
    // asked for its count.
    void end(const QString &what)
    {
        events << what;
        if (!pending || pending->getChildCount(pendingTree) != pendingCount)
            ++bracketErrors;
        // Closed even after an error, so one bad pair does not make the next begin signal count as
        // nested.
        pending = nullptr;
    }

    // Not owned. The owner must outlive the recorder, because name() asks it for the roots and for
    // the list of root rows.
    DeviceHandlerData *owner;
    // The parent row of the open pair. Null means that no pair is open.
    DHDataItem *pending = nullptr;
    int pendingTree = 0;
    int pendingCount = 0;
};

// Turns child rows of a port into their addresses, keeping the order. Every row must be a module
// row, as the result of the cast is used without a test.
QList<int> addresses(const QList<DHDataItem *> &rows)
{
    QList<int> result;
    for (DHDataItem *row : rows)
        result << qobject_cast<DeviceData *>(row)->getDeviceId();
    return result;
}

// The same for lists that are already typed. The order of the argument is kept, so it shows
// creation order for getDeviceDataList and tree order for getDeviceDataChildren.
QList<int> addresses(const QList<DeviceData *> &rows)
{
    QList<int> result;
    for (DeviceData *row : rows)
        result << row->getDeviceId();
    return result;
}

// Port names in the order of the list, which lets a test compare the sorting as plain text.
QStringList names(const QList<ControllerData *> &rows)
{
    QStringList result;
    for (ControllerData *row : rows)
        result << row->getName();
    return result;
}

} // namespace

// Each test function gets a fresh owner with a recorder attached. The usual pattern is to build
// the rows, clear the recorded events, make the one call under test and compare the event list.
// The state of the trees and lists is checked after that.
class TestDeviceHandlerData : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void constructionStartsEmpty();
    void modulesAreOrderedByAddress_data();
    void modulesAreOrderedByAddress();
    void moduleOfUnknownPortAddsThePortRowFirst();
    void removingAPortRemovesItsModulesLastCreatedFirst();
    void removingOneModule();
    void requestsForUnknownRowsChangeNothing();
    void clearTakesEveryRowWithResetSignalsOnly();
    void listsFollowPortNameOrder();
    void rootRowsAndMovingPortRows();
    void rowSignalsAreRelayed();
    void currentRowSlotsWalkOncePerRow();

private:
    // Declared before the recorder and so destroyed after it, which matches the order in cleanup.
    std::unique_ptr<DeviceHandlerData> owner;
    std::unique_ptr<Recorder> recorder;
};

// QSignalSpy keeps arguments as QVariant and invokeMethod compares argument types by name. The row
// pointers and structures must therefore be registered before the first test uses them.
void TestDeviceHandlerData::initTestCase()
{
    DeviceHandlerData::registerMetaTypes();
    DeviceData::registerMetaTypes();
}

// The four collaborators are null, so the rows are tested without an upload handler, extension
// collection or control panel. The recorder is connected after construction and sees nothing the
// constructor may emit.
void TestDeviceHandlerData::init()
{
    owner = std::make_unique<DeviceHandlerData>(nullptr, nullptr, nullptr, nullptr);
    recorder = std::make_unique<Recorder>(owner.get());
}

// Runs after each test function and after each row of a data table, so a bracket error is reported
// against the case that caused it.
void TestDeviceHandlerData::cleanup()
{
    QCOMPARE(recorder->bracketErrors, 0);
    // The recorder goes first, so that nothing the owner emits while it is destroyed reaches a
    // recorder that would call back into it.
    recorder.reset();
    owner.reset();
    // Runs deletions that are still posted, so they do not fall into the next test.
    runDeferredDeletes();
}

void TestDeviceHandlerData::constructionStartsEmpty()
{
    QSignalSpy begin(owner.get(), &DeviceHandlerData::sigBeginResetModel);
    DeviceHandlerData other(nullptr, nullptr, nullptr, nullptr);
    QVERIFY(other.getRootItem(kSelector) && other.getRootItem(kStatus));
    QVERIFY(other.getRootItem(kSelector) != other.getRootItem(kStatus));
    // The public array and the getter must name the same object. The getter also checks the index:
    // 2 is past the two trees and gives null.
    QCOMPARE(other.rootItem[kSelector], other.getRootItem(kSelector));
    QCOMPARE(other.getRootItem(2), nullptr);
    QVERIFY(other.getControllerDataList().isEmpty());
    QVERIFY(other.getAllDeviceData().isEmpty());
    QCOMPARE(other.getUploadHandler(), nullptr);
    QCOMPARE(other.getExtensionsCollection(), nullptr);
    QCOMPARE(other.getControlPanel(), nullptr);
}

// The positions column has one entry for each row that is really created, so it is shorter than
// the added column when an address repeats.
void TestDeviceHandlerData::modulesAreOrderedByAddress_data()
{
    QTest::addColumn<QList<int>>("added");
    QTest::addColumn<QList<int>>("positions"); // announced per new row
    QTest::addColumn<QList<int>>("order");     // under the port row, both trees

    // Address 5 enters an empty list at 0, address 2 goes in front of it at 0, and address 9 goes
    // behind both at 2. The trees then hold 2, 5, 9.
    QTest::newRow("5-2-9") << QList<int>{5, 2, 9} << QList<int>{0, 0, 2} << QList<int>{2, 5, 9};
    QTest::newRow("ascending") << QList<int>{1, 2, 3} << QList<int>{0, 1, 2} << QList<int>{1, 2, 3};
    QTest::newRow("descending") << QList<int>{3, 2, 1} << QList<int>{0, 0, 0} << QList<int>{1, 2, 3};
    // Addresses compare as unsigned bytes.
    QTest::newRow("unsigned-bytes") << QList<int>{200, 127, 128} << QList<int>{0, 0, 1}
                                    << QList<int>{127, 128, 200};
    // The second request returns the existing row and announces nothing, hence a single position
    // for two requests.
    QTest::newRow("same-address-twice") << QList<int>{5, 5} << QList<int>{0} << QList<int>{5};
}

// Builds the expected events while adding the modules, then compares them in one go. The orders in
// the trees and in the port's list are checked separately, because they differ.
void TestDeviceHandlerData::modulesAreOrderedByAddress()
{
    QFETCH(QList<int>, added);
    QFETCH(QList<int>, positions);
    QFETCH(QList<int>, order);

    ControllerData *port = owner->addControllerData("COM1");
    // Adding a known port returns the row that exists. The events of the port row are cleared
    // next, so that the comparison covers module events alone.
    QCOMPARE(owner->addControllerData("COM1"), port);
    recorder->events.clear();

    QStringList expected;
    QList<DeviceData *> created;
    int next = 0;
    for (int address : added) {
        // Has to be worked out before the call below, which puts the address into the list and
        // would make every row look known.
        const bool isNew = !owner->getDeviceDataList("COM1").count()
            || !addresses(owner->getDeviceDataList("COM1")).contains(address);
        DeviceData *row = owner->addDeviceData("COM1", quint8(address), 0x41);
        QVERIFY(row);
        QCOMPARE(row->getDeviceId(), quint8(address));
        if (!isNew)
            continue;
        created << row;
        // The index moves on for new rows only, which keeps it in step with the positions column.
        // The comparison of next with the count later proves that no announced position was left
        // over.
        const QString r = QString::number(positions.at(next++));
        // The selector pair is complete before the status pair starts, and both use the same
        // position because both trees sort alike. The expand request comes last, when the row is
        // linked in both trees.
        expected << "selIns COM1 " + r << "selInsEnd" << "staIns COM1 " + r << "staInsEnd"
                 << QStringLiteral("expand dev%1").arg(address);
    }
    QCOMPARE(recorder->events, expected);
    QCOMPARE(next, positions.count());

    // Tree order goes by address while the port's own list keeps creation order. For the case
    // 5-2-9 the trees give 2, 5, 9 and the list gives 5, 2, 9.
    QCOMPARE(addresses(port->getChildren(kSelector)), order);
    QCOMPARE(addresses(port->getChildren(kStatus)), order);
    QCOMPARE(owner->getDeviceDataList("COM1"), created); // creation order
    for (DeviceData *row : created) {
        QCOMPARE(row->getParent(kSelector), port);
        QCOMPARE(row->getParent(kStatus), port);
        // Ownership and tree links are separate things: the port is the parent in both trees, but
        // the owner is the QObject parent that deletes the row.
        QCOMPARE(row->parent(), owner.get());
        QVERIFY(owner->isDeviceData(row));
    }
    QCOMPARE(addresses(owner->getDeviceDataChildren(port)), order);
}

// One call for a module of an unknown port creates two rows. The port row must be complete first,
// since the module's begin signals name it as their parent.
void TestDeviceHandlerData::moduleOfUnknownPortAddsThePortRowFirst()
{
    DeviceData *row = owner->addDeviceData("COM4", 7, 0x41);
    // Ten events: five for the port row under the two roots, then five for the module row under
    // COM4. The port's expand request comes before the first module event.
    QCOMPARE(recorder->events,
             (QStringList{"selIns selRoot 0", "selInsEnd", "staIns staRoot 0", "staInsEnd",
                          "expand COM4", "selIns COM4 0", "selInsEnd", "staIns COM4 0",
                          "staInsEnd", "expand dev7"}));
    QVERIFY(owner->hasControllerData("COM4"));
    ControllerData *port = owner->getControllerDataList().value(0);
    QCOMPARE(row->getParent(kSelector), port);
    QCOMPARE(port->getParent(kSelector), owner->getRootItem(kSelector));
    QCOMPARE(port->getParent(kStatus), owner->getRootItem(kStatus));

    // A second port goes to the end of both roots.
    recorder->events.clear();
    // COM2 sorts before COM4 by name but still gets position 1. The roots take ports in the order
    // of adding; name order applies to the lists.
    owner->addControllerData("COM2");
    QCOMPARE(recorder->events, (QStringList{"selIns selRoot 1", "selInsEnd", "staIns staRoot 1",
                                            "staInsEnd", "expand COM2"}));
}

void TestDeviceHandlerData::removingAPortRemovesItsModulesLastCreatedFirst()
{
    // COM0 sits in front, so COM1 has root position 1 and not 0. A removal that announced a fixed
    // position would be noticed.
    owner->addControllerData("COM0");
    for (int address : {5, 2, 9})
        owner->addDeviceData("COM1", quint8(address), 0x41);
    // Fetched before the removal, because the list of the port is empty afterwards.
    const QList<DeviceData *> rows = owner->getDeviceDataList("COM1");
    ControllerData *port = owner->getControllerDataList().value(1);
    QCOMPARE(port->getName(), QStringLiteral("COM1"));
    QPointer<ControllerData> portGuard(port);
    QList<QPointer<DeviceData>> guards;
    for (DeviceData *row : rows)
        guards << row;
    auto *extension = new CountingExtension;
    QPointer<CountingExtension> extensionGuard(extension);
    port->setPriExtension(extension);
    QSignalSpy extRemoved(owner.get(), &DeviceHandlerData::sigExtensionRemoved);

    recorder->events.clear();
    owner->removeControllerData("COM1");
    // The tree holds 2, 5, 9 and the creation order is 5, 2, 9. Module 9 goes first from position
    // 2, then module 2 from position 0. That leaves 5 at position 0, and the port row follows from
    // position 1 behind COM0.
    QCOMPARE(recorder->events,
             (QStringList{"selRem COM1 2", "selRemEnd", "staRem COM1 2", "staRemEnd", // 9
                          "selRem COM1 0", "selRemEnd", "staRem COM1 0", "staRemEnd", // 2
                          "selRem COM1 0", "selRemEnd", "staRem COM1 0", "staRemEnd", // 5
                          "selRem selRoot 1", "selRemEnd", "staRem staRoot 1", "staRemEnd"}));
    QCOMPARE(extRemoved.count(), 1); // the port row's primary extension
    QVERIFY(owner->getDeviceDataList("COM1").isEmpty());
    QVERIFY(!owner->hasControllerData("COM1"));
    // The pointer may still be used here and in the checks below, because the row is unlisted and
    // unlinked but its deletion is only posted.
    QVERIFY(!owner->isControllerData(port));
    QVERIFY(owner->getAllDeviceData().isEmpty());
    QCOMPARE(port->getParent(kSelector), nullptr);
    QCOMPARE(port->getParent(kStatus), nullptr);
    QCOMPARE(owner->getRootItem(kSelector)->getChildCount(kSelector), 1);
    QCOMPARE(owner->getRootItem(kStatus)->getChildCount(kStatus), 1);

    // Unlinked rows live on until the event loop deletes them.
    QVERIFY(portGuard);
    runDeferredDeletes();
    QVERIFY(!portGuard);
    QVERIFY(!extensionGuard);
    for (const QPointer<DeviceData> &guard : qAsConst(guards))
        QVERIFY(!guard);
}

void TestDeviceHandlerData::removingOneModule()
{
    for (int address : {5, 2, 9})
        owner->addDeviceData("COM1", quint8(address), 0x41);
    // The list is in creation order, so index 0 is address 5. In the trees the same row stands at
    // position 1, between 2 and 9, and that is the position the removal announces.
    DeviceData *five = owner->getDeviceDataList("COM1").value(0);
    QPointer<DeviceData> guard(five);
    recorder->events.clear();

    owner->removeDeviceData("COM1", five);
    QCOMPARE(recorder->events, (QStringList{"selRem COM1 1", "selRemEnd", "staRem COM1 1",
                                            "staRemEnd"}));
    QCOMPARE(addresses(owner->getDeviceDataList("COM1")), (QList<int>{2, 9}));
    QVERIFY(!owner->isDeviceData(five));
    runDeferredDeletes();
    QVERIFY(!guard);

    // The last module row of a port leaves no empty list behind; the port row stays.
    for (DeviceData *row : owner->getDeviceDataList("COM1"))
        owner->removeDeviceData("COM1", row);
    QVERIFY(owner->getDeviceDataList("COM1").isEmpty());
    QVERIFY(owner->hasControllerData("COM1"));
    // A new module at a removed address gets a new row.
    recorder->events.clear();
    owner->addDeviceData("COM1", 5, 0x41);
    // The port has no modules left at this point, so the new row enters at 0. A row found again by
    // its old address would have produced no event at all.
    QCOMPARE(recorder->events.value(0), QStringLiteral("selIns COM1 0"));
}

// Each call fails for a different reason, and a single check of the event list covers them all.
// Clearing the events between the calls would hide a wrong signal.
void TestDeviceHandlerData::requestsForUnknownRowsChangeNothing()
{
    DeviceData *module = owner->addDeviceData("COM1", 3, 0x41);
    owner->addDeviceData("COM2", 4, 0x41);
    ControllerData *port = owner->getControllerDataList().value(0);
    recorder->events.clear();

    owner->removeControllerData("COM9");
    owner->removeDeviceData("COM2", module); // listed under another port
    owner->removeDeviceData("COM1", port);   // not a module row
    owner->removeDeviceData("COM1", nullptr);
    owner->removeDeviceData("COM9", module);
    owner->moveControllerData("COM9", nullptr);
    owner->moveControllerData("COM1", module); // only root rows take port rows
    owner->moveControllerData("COM1", nullptr); // already under the selector root
    // A request for a known address returns its row whatever type is passed. The type check below
    // shows that 0x41 was kept.
    QCOMPARE(owner->addDeviceData("COM1", 3, 0x99), module); // type ignored, nothing emitted
    QVERIFY(recorder->events.isEmpty());
    QCOMPARE(module->getDeviceType(), quint16(0x41));
    QCOMPARE(owner->getAllDeviceData().count(), 2);
}

void TestDeviceHandlerData::clearTakesEveryRowWithResetSignalsOnly()
{
    // Guarded pointers tell apart the three stages of a row: linked, unlinked but alive, and
    // deleted.
    QList<QPointer<DHDataItem>> rows;
    for (const QString &port : {QStringLiteral("COM1"), QStringLiteral("COM2")}) {
        rows << owner->addControllerData(port);
        rows << owner->addDeviceData(port, 1, 0x41) << owner->addDeviceData(port, 2, 0x41);
    }
    MainData *top = owner->addMainData();
    // COM2 now hangs one level deeper in the selector tree than in the status tree, so clear has
    // to reach rows below a root row as well.
    owner->moveControllerData("COM2", top);
    rows << top;
    recorder->events.clear();

    owner->clear();
    // The models are told to start over, so there are no removal pairs for single rows even though
    // seven rows go.
    QCOMPARE(recorder->events, (QStringList{"reset", "resetEnd"}));
    for (int tree : {kSelector, kStatus})
        QCOMPARE(owner->getRootItem(tree)->getChildCount(tree), 0);
    for (const QPointer<DHDataItem> &row : qAsConst(rows)) {
        QVERIFY(row);
        // Both directions of every link are cut in both trees before any row is deleted, so no
        // remaining row refers to one that is already gone.
        QCOMPARE(row->getParent(kSelector), nullptr);
        QCOMPARE(row->getParent(kStatus), nullptr);
        QCOMPARE(row->getChildCount(kSelector), 0);
        QCOMPARE(row->getChildCount(kStatus), 0);
    }
    QVERIFY(owner->getControllerDataList().isEmpty());
    QVERIFY(owner->getAllDeviceData().isEmpty());
    QVERIFY(owner->getMainDataList().isEmpty());
    // The rows about to be deleted are no longer trusted by the models.
    for (const QPointer<DHDataItem> &row : qAsConst(rows)) {
        QVERIFY(!owner->isControllerData(row));
        QVERIFY(!owner->isDeviceData(row));
        QVERIFY(!owner->isMainData(row));
    }
    runDeferredDeletes();
    for (const QPointer<DHDataItem> &row : qAsConst(rows))
        QVERIFY(!row);
}

// Names are compared as text: COM10 comes before COM3 because '1' sorts before '3'. The rows are
// added in another order on purpose, so that insertion order would fail.
void TestDeviceHandlerData::listsFollowPortNameOrder()
{
    owner->addDeviceData("COM3", 1, 0x41);
    owner->addDeviceData("COM10", 9, 0x41);
    owner->addDeviceData("COM10", 4, 0x41);
    owner->addControllerData("COM7"); // a port without module rows
    QCOMPARE(names(owner->getControllerDataList()), (QStringList{"COM10", "COM3", "COM7"}));
    QCOMPARE(names(owner->getRootControllerDataList()), (QStringList{"COM10", "COM3", "COM7"}));
    // Ports go by name and modules within a port by creation: 9 and 4 from COM10, then 1 from
    // COM3. COM7 adds nothing.
    QCOMPARE(addresses(owner->getAllDeviceData()), (QList<int>{9, 4, 1}));
    QCOMPARE(addresses(owner->getDeviceDataList("COM10")), (QList<int>{9, 4}));
    QVERIFY(owner->getDeviceDataList("COM7").isEmpty());
}

void TestDeviceHandlerData::rootRowsAndMovingPortRows()
{
    owner->addDeviceData("COM1", 2, 0x41);
    ControllerData *port = owner->getControllerDataList().value(0);
    recorder->events.clear();

    // A root row goes in front of the port rows of the selector root.
    MainData *top = owner->addMainData();
    // Just the selector tree announces a root row. The expand requests then run from the selector
    // root down through main0, COM1 and dev2, and a last one names the new row again.
    QCOMPARE(recorder->events,
             (QStringList{"selIns selRoot 0", "selInsEnd", "expand selRoot", "expand main0",
                          "expand COM1", "expand dev2", "expand main0"}));
    QCOMPARE(owner->getRootItem(kSelector)->getChild(kSelector, 0), top);
    QCOMPARE(owner->getRootItem(kStatus)->getChildCount(kStatus), 1); // not in the status tree
    QVERIFY(owner->isMainData(top));
    QVERIFY(!owner->isControllerData(top));
    MainData *second = owner->addMainData();
    // A further root row goes behind the existing root rows and in front of the ports, so the port
    // slides from position 1 to 2.
    QCOMPARE(owner->getRootItem(kSelector)->getChildren(kSelector),
             (QList<DHDataItem *>{top, second, port}));
    QCOMPARE(owner->getMainDataList(), (QList<MainData *>{top, second}));

    recorder->events.clear();
    owner->moveControllerData("COM1", top);
    // The port leaves position 2 of the root, behind the two root rows, and becomes the first
    // child of main0. The expand requests for the port and its module are sent again after the
    // insertion.
    QCOMPARE(recorder->events, (QStringList{"selRem selRoot 2", "selRemEnd", "selIns main0 0",
                                            "selInsEnd", "expand COM1", "expand dev2"}));
    QCOMPARE(port->getParent(kSelector), top);
    QCOMPARE(port->getParent(kStatus), owner->getRootItem(kStatus)); // status tree unchanged
    // This list covers ports directly under the selector root, so a port below a root row drops
    // out of it.
    QVERIFY(owner->getRootControllerDataList().isEmpty());

    recorder->events.clear();
    owner->moveControllerData("COM1", top); // already there
    QVERIFY(recorder->events.isEmpty());

    // A null target stands for the selector root. The port is put back at its end, behind both
    // root rows.
    owner->moveControllerData("COM1", nullptr);
    QCOMPARE(recorder->events, (QStringList{"selRem main0 0", "selRemEnd", "selIns selRoot 2",
                                            "selInsEnd", "expand COM1", "expand dev2"}));
    QCOMPARE(names(owner->getRootControllerDataList()), QStringList{"COM1"});

    // Removing a port that hangs under a root row takes it from there.
    owner->moveControllerData("COM1", second);
    recorder->events.clear();
    owner->removeControllerData("COM1");
    // The first four events remove the module from both trees and are skipped. The port then
    // leaves main1 in the selector tree but the root in the status tree, as the move changed one
    // tree alone.
    QCOMPARE(recorder->events.mid(4), (QStringList{"selRem main1 0", "selRemEnd",
                                                   "staRem staRoot 0", "staRemEnd"}));
}

void TestDeviceHandlerData::rowSignalsAreRelayed()
{
    ControllerData *port = owner->addControllerData("COM1");
    DeviceData *module = owner->addDeviceData("COM1", 3, 0x41);
    MainData *top = owner->addMainData();
    // The spies are made after the rows exist, so they count what the loop below causes and
    // nothing from the set-up.
    QSignalSpy data(owner.get(), &DeviceHandlerData::sigDataChanged);
    QSignalSpy header(owner.get(), &DeviceHandlerData::sigHeaderChanged);
    QSignalSpy priAdded(owner.get(), &DeviceHandlerData::sigExtensionPriAdded);
    QSignalSpy secAdded(owner.get(), &DeviceHandlerData::sigExtensionSecAdded);
    QSignalSpy removed(owner.get(), &DeviceHandlerData::sigExtensionRemoved);
    QSignalSpy upload(owner.get(), &DeviceHandlerData::sigUploadRequested);

    // The order port, module, root row fixes the indexes used later: entry 0 is the port, 1 the
    // module and 2 the root row.
    for (DHDataItem *row : QList<DHDataItem *>{port, module, top}) {
        emit row->sigDataChanged(row, 7);
        emit row->sigHeaderChanged(row, 8);
        auto *extension = new CountingExtension;
        row->setPriExtension(extension);
        QVERIFY(row->addSecExtension(new CountingExtension));
        row->removePriExtension();
        // Argument 0 is the row and argument 1 the extension. The extension is already due for
        // deletion, but here its address is compared and nothing more.
        QCOMPARE(priAdded.last().at(1).value<DHExtension *>(), extension);
    }
    QCOMPARE(data.count(), 3);
    QCOMPARE(header.count(), 3);
    QCOMPARE(priAdded.count(), 3);
    QCOMPARE(secAdded.count(), 3);
    QCOMPARE(removed.count(), 3);
    QCOMPARE(data.at(1).at(0).value<DHDataItem *>(), module);
    QCOMPARE(data.at(1).at(1).toInt(), 7);
    QCOMPARE(header.at(2).at(0).value<DHDataItem *>(), top);
    QCOMPARE(removed.at(0).at(0).value<DHDataItem *>(), port);

    tFirmwareDetails details;
    details.versionText = QStringLiteral("2.08");
    // The details travel through the relay as a registered type, and the version text shows that
    // the contents arrive along with the signal.
    emit module->sigUploadRequested(nullptr, details);
    QCOMPARE(upload.count(), 1);
    QCOMPARE(upload.at(0).at(1).value<tFirmwareDetails>().versionText, details.versionText);

    // The icon signal stays with the row.
    QSignalSpy anyData(owner.get(), &DeviceHandlerData::sigDataChanged);
    // Setting an icon makes the row emit its icon signal, which must not turn up as a data change
    // of the owner. A new spy is used because the first one already holds three entries.
    port->setIconH16(port->getIconH32());
    QCOMPARE(anyData.count(), 0);
}

// The owner remembers the current row of each tree separately and reacts to a change only. The
// extension on the port row shows how often the walk from the module upwards takes place.
void TestDeviceHandlerData::currentRowSlotsWalkOncePerRow()
{
    DeviceData *module = owner->addDeviceData("COM1", 3, 0x41);
    ControllerData *port = owner->getControllerDataList().value(0);
    auto *extension = new CountingExtension;
    port->setPriExtension(extension);
    QSignalSpy selector(owner.get(), &DeviceHandlerData::sigSetSelectorCurrentRowItem);
    QSignalSpy status(owner.get(), &DeviceHandlerData::sigSetStatusCurrentRowItem);

    // The slots are called by name through the meta object. A renamed slot or another argument
    // type therefore fails this check at run time and not when compiling.
    const auto selectorCurrent = [this](DHDataItem *item) {
        QVERIFY(QMetaObject::invokeMethod(owner.get(), "slotDeviceSelectorCurrentRowChanged",
                                          Q_ARG(DHDataItem *, item)));
    };
    const auto statusCurrent = [this](DHDataItem *item) {
        QVERIFY(QMetaObject::invokeMethod(owner.get(), "slotDeviceStatusCurrentRowChanged",
                                          Q_ARG(DHDataItem *, item)));
    };

    selectorCurrent(module);
    selectorCurrent(module);
    QCOMPARE(selector.count(), 1);
    QCOMPARE(selector.at(0).at(0).value<DHDataItem *>(), module);
    QCOMPARE(extension->calls, 1); // the walk reached the port row once

    // Null is not announced, but it replaces the remembered row. The same module then counts as a
    // change, which brings both counters to 2.
    selectorCurrent(nullptr);
    QCOMPARE(selector.count(), 1);
    selectorCurrent(module); // current again after null
    QCOMPARE(selector.count(), 2);
    QCOMPARE(extension->calls, 2);

    // The status tree is announced but not walked.
    statusCurrent(module);
    // The module was already current in the selector tree and was still announced once for the
    // status tree; the repeated call adds nothing.
    statusCurrent(module);
    QCOMPARE(status.count(), 1);
    QCOMPARE(extension->calls, 2);

    // A reset forgets the current rows.
    owner->clear();
    // The old row is no longer listed after clear, so the same port and address give a new row.
    DeviceData *again = owner->addDeviceData("COM1", 3, 0x41);
    statusCurrent(again);
    QCOMPARE(status.count(), 2);
}

// The class with Q_OBJECT is defined in a .cpp file, so the generated .moc file has to be included
// at the end for its meta object code to be built.
FLASH_TEST_GUI_MAIN(TestDeviceHandlerData)
#include "tst_devicehandlerdata.moc"
