// ctest-label: gui
// The item model of the device tree and its proxies: both trees followed
// consistently while port, module and root rows are added, moved, removed and
// cleared through the tree owner; indexes of dropped rows acting as invalid;
// cells, flags, editing and headers routed by the column id of the row kind;
// change notifications at the first position of an id; and the proxies'
// relay of the current row, context menus and tool tips. Rows are built
// without a bus: no port is open.
#include "flashtest.h"

#include "controllerdata.h"
#include "devicedata.h"
#include "devicehandlerdata.h"
#include "deviceselectormodel.h"
#include "devicestatusmodel.h"
#include "dhextension.h"
#include "dhtreemodel.h"
#include "maindata.h"

#include <QAbstractItemModelTester>
#include <QCoreApplication>
#include <QEvent>
#include <QItemSelectionModel>
#include <QMenu>
#include <QPointer>
#include <QSignalSpy>
#include <QTimer>
#include <QToolTip>
#include <QWidget>

#include <memory>

namespace {

// The tree types travel as plain ints: the same value goes to the DHTreeModel constructor, to
// getRootItem() and to getChildren(). The status value 1 is also the chain number the probe
// records in the context menu test.
constexpr int kSelector = 0;
constexpr int kStatus = 1;
// Under this role data() hands out the row's DHDataItem pointer instead of a cell value. The tests
// use it through the proxies as well, to tell which row an index really stands for.
constexpr int kRowItemRole = Qt::UserRole;
constexpr int kToolTipTimeoutMs = 2000;
// What flags() reports when there is no row or no column id to ask, as for a zero id, a cell
// beyond the list or an index of a dropped row.
const Qt::ItemFlags kPlainFlags = Qt::ItemIsSelectable | Qt::ItemIsEnabled;

// Delivers pending deleteLater() requests at once, without going back to an event loop. This
// splits the removal of a row from its deletion, so a test can look at the model at both moments.
void runDeferredDeletes()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// An invalid QVariant converts to a null pointer here, so a null result means that the model knows
// no row for the index.
DHDataItem *rowOf(const QAbstractItemModel *model, const QModelIndex &index)
{
    return model->data(index, kRowItemRole).value<DHDataItem *>();
}

// An extension that records what the model asks of it: the current-row walk,
// context-menu entries (one action per call when `addAction` is set) and a
// tool tip naming the column id.
class ProbeExtension : public DHExtension
{
public:
    explicit ProbeExtension(QString name = QString()) : name(std::move(name)) {}

    tExtensionDetails extensionDetails() const override
    {
        tExtensionDetails details;
        details.name = name;
        return details;
    }
    // Records the item the walk was started for, not the row holding the extension: an extension
    // on a port gets the module in this list when the module becomes current.
    void extItemCurrent(tChains, DHDataItem *sourceItem, DHExtCurrentFlags &) override
    {
        currentRows << sourceItem;
    }
    void extItemContextMenu(tChains chain, DHDataItem *item, QWidget *widget, int columnId,
                            QMenu *menu) override
    {
        // Gives entries such as "pri chain 1 id 2", so one string comparison checks the extension,
        // the tree and the column id together.
        menuCalls << QStringLiteral("%1 chain %2 id %3").arg(name).arg(int(chain)).arg(columnId);
        menuItem = item;
        menuWidget = widget;
        // Read during the call, because the menu no longer exists once slotItemContextMenu() has
        // returned.
        menuParent = menu->parentWidget();
        if (addAction)
            menu->addAction(name);
        // Close the modal menu as soon as it is on screen.
        QObject::connect(menu, &QMenu::aboutToShow, menu, [this, menu]() {
            // Every extension asked connects to the same menu, so a single menu on screen raises
            // the counter of each of them by one.
            ++menuShown;
            // aboutToShow comes before the menu is visible, so the close is queued and runs in the
            // menu's own event loop. Without it the call that opened the menu would wait for a
            // user. With the menu as context object, the timer is dropped if the menu goes first.
            QTimer::singleShot(0, menu, &QMenu::close);
        });
    }
    // The id ends up in the text, so the test can tell which column id was resolved: id 2 gives
    // "Tip 2".
    void extItemToolTip(tChains, DHDataItem *, QWidget *, int columnId, QString &text) override
    {
        if (giveToolTip)
            text = QStringLiteral("Tip %1").arg(columnId);
    }

    QString name;
    bool addAction = true;
    bool giveToolTip = true;
    QList<DHDataItem *> currentRows;
    QStringList menuCalls;
    // The three pointers are only compared with the expected objects. The probe owns none of them.
    DHDataItem *menuItem = nullptr;
    QWidget *menuWidget = nullptr;
    QWidget *menuParent = nullptr;
    int menuShown = 0;
};

} // namespace

// QtTest runs init() and cleanup() around every test function and every data row, so each case
// starts with an empty owner. The models and proxies are locals of the test functions and are
// therefore destroyed before cleanup() drops the owner they were built on.
class TestDHTreeModels : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void modelFollowsTreeChanges_data();
    void modelFollowsTreeChanges();
    void indexesOfDroppedRowsActAsInvalid();
    void freshModelShowsOneColumnPerRowKind();
    void cellsFollowTheColumnIdOfTheRowKind_data();
    void cellsFollowTheColumnIdOfTheRowKind();
    void setDataReachesTheRowOnlyWithAColumnId();
    void headerTextsFallThroughTheLists_data();
    void headerTextsFallThroughTheLists();
    void headerCheckStateIsAcceptedButNotStored();
    void dataChangeAnnouncesTheFirstPositionOnly();
    void headerChangeAnnouncesThePosition();
    void expandAndExtensionSignals();
    void proxyRelaysTheCurrentRowToTheOwner();
    void ownerSelectsTheCurrentRowInTheProxy_data();
    void ownerSelectsTheCurrentRowInTheProxy();
    void selectorProxyRunsTheCurrentRowWalk();
    void contextMenuCollectsExtensionEntries_data();
    void contextMenuCollectsExtensionEntries();
    void toolTipComesFromThePrimaryExtension();

private:
    // Compares the model's rows under parent with the owner's child list of
    // parentItem in that tree, recursively.
    void checkMirrorsTree(const QAbstractItemModel *model, DHDataItem *parentItem,
                          const QModelIndex &parent, int treeType);

    std::unique_ptr<DeviceHandlerData> owner;
};

void TestDHTreeModels::initTestCase()
{
    // Row pointers travel through signals and QVariants in these tests. Their types are registered
    // once, before any spy or model needs them.
    DeviceHandlerData::registerMetaTypes();
    DeviceData::registerMetaTypes();
    // Lets QSignalSpy store the orientation argument of headerDataChanged.
    qRegisterMetaType<Qt::Orientation>();
}

void TestDHTreeModels::init()
{
    owner = std::make_unique<DeviceHandlerData>(nullptr, nullptr, nullptr, nullptr);
}

void TestDHTreeModels::cleanup()
{
    // The owner goes first, so deletions it posts while being torn down are delivered by the next
    // call too and do not spill over into the following test.
    owner.reset();
    runDeferredDeletes();
}

// The owner's child list is the reference for both the number and the order of rows. Each level
// checks the way down through index() and the way back through parent().
void TestDHTreeModels::checkMirrorsTree(const QAbstractItemModel *model, DHDataItem *parentItem,
                                        const QModelIndex &parent, int treeType)
{
    const QList<DHDataItem *> children = parentItem->getChildren(treeType);
    QCOMPARE(model->rowCount(parent), children.size());
    QCOMPARE(model->hasChildren(parent), !children.isEmpty());
    for (int row = 0; row < children.size(); ++row) {
        const QModelIndex child = model->index(row, 0, parent);
        QVERIFY(child.isValid());
        QCOMPARE(rowOf(model, child), children.at(row));
        // For top-level rows parent is the invalid index, so this also checks that they report no
        // parent.
        QCOMPARE(model->parent(child), parent);
        checkMirrorsTree(model, children.at(row), child, treeType);
        // A failed QCOMPARE returns from the current call only. Without this check the outer
        // levels would go on walking a tree already known to differ. The callers test the same
        // flag after each check for that reason.
        if (QTest::currentTestFailed())
            return;
    }
}

// ---- Structure ------------------------------------------------------------------------

void TestDHTreeModels::modelFollowsTreeChanges_data()
{
    // Each tree is run twice, once on the bare model and once through its proxy, so all four cases
    // go through the same sequence of changes.
    QTest::addColumn<int>("treeType");
    QTest::addColumn<bool>("throughProxy");
    QTest::newRow("selector-model") << kSelector << false;
    QTest::newRow("status-model") << kStatus << false;
    QTest::newRow("selector-proxy") << kSelector << true;
    QTest::newRow("status-proxy") << kStatus << true;
}

void TestDHTreeModels::modelFollowsTreeChanges()
{
    QFETCH(int, treeType);
    QFETCH(bool, throughProxy);

    std::unique_ptr<DHTreeModel> plain;
    std::unique_ptr<DHTreeProxyModel> proxy;
    QAbstractItemModel *model = nullptr;
    if (throughProxy) {
        // The proxy classes take no tree type: the class itself decides the tree, while the plain
        // model gets it as an argument.
        if (treeType == kStatus)
            proxy = std::make_unique<DeviceStatusModel>(owner.get());
        else
            proxy = std::make_unique<DeviceSelectorModel>(owner.get());
        model = proxy.get();
    } else {
        plain = std::make_unique<DHTreeModel>(owner.get(), treeType);
        model = plain.get();
    }
    // The tester listens to the model's signals and checks its consistency around every insertion,
    // move and removal. It is attached while the tree is still empty so that it sees all changes,
    // and this mode turns its findings into test failures.
    QAbstractItemModelTester tester(model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    std::unique_ptr<QAbstractItemModelTester> sourceTester;
    if (proxy) {
        // The model behind the proxy gets a tester of its own, which tells an error in the source
        // model from one in the proxy's mapping.
        sourceTester = std::make_unique<QAbstractItemModelTester>(
            proxy->treeModel(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    }
    // The lists are given in the order root rows, port rows, module rows. Position in a list is
    // the column, the value is the column id.
    if (throughProxy)
        proxy->setColumnIds({6, 2}, {17, 2, 4}, {55, 3});
    else
        plain->setColumnIds({6, 2}, {17, 2, 4}, {55, 3});
    // The longest list sets the column count: lists of 2, 3 and 2 ids give 3 columns.
    QCOMPARE(model->columnCount(), 3);

    // Fetched once and used for every comparison below; the changes happen beneath this item.
    DHDataItem *root = owner->getRootItem(treeType);
    const auto check = [&]() { checkMirrorsTree(model, root, QModelIndex(), treeType); };

    owner->addControllerData("COM3");
    owner->addControllerData("COM10");
    check();
    if (QTest::currentTestFailed())
        return;
    // The addresses are deliberately not in ascending order. Whatever place the owner gives a new
    // row, the model has to show it in the same one.
    for (quint8 address : {5, 2, 9})
        owner->addDeviceData("COM3", address, 0x00A3);
    owner->addDeviceData("COM10", 1, 0x00A3);
    owner->addDeviceData("COM7", 4, 0x00A3); // adds its port row first
    check();
    if (QTest::currentTestFailed())
        return;

    MainData *mainRow = owner->addMainData();
    // The port takes its module along. In the selector tree this is a move from the top level to
    // below the root row, while the status tree keeps the port where it was.
    owner->moveControllerData("COM10", mainRow);
    check();
    if (QTest::currentTestFailed())
        return;
    if (treeType == kSelector) {
        // COM10 and its module now hang under the root row.
        const QModelIndex mainIndex = model->index(root->getChildRow(kSelector, mainRow), 0);
        QCOMPARE(rowOf(model, mainIndex), static_cast<DHDataItem *>(mainRow));
        QCOMPARE(model->rowCount(mainIndex), 1);
        const QModelIndex port = model->index(0, 0, mainIndex);
        QCOMPARE(model->rowCount(port), 1);
        // A cell in column 2 must name the same parent as one in column 0, and that parent index
        // is itself in column 0.
        QCOMPARE(model->parent(model->index(0, 2, port)), port);
    } else {
        // The three rows are COM3, COM10 and COM7, which was created along with its module.
        QCOMPARE(model->rowCount(), 3); // root rows never show in the status tree
    }
    // A null target takes the port out of the root row and back to the top level, again with its
    // module.
    owner->moveControllerData("COM10", nullptr);
    check();
    if (QTest::currentTestFailed())
        return;

    // COM3 has three modules at this point, so removing the first shifts the rows of the two that
    // stay. COM7 then goes together with its only module.
    owner->removeDeviceData("COM3", owner->getDeviceDataList("COM3").first());
    owner->removeControllerData("COM7");
    check();
    if (QTest::currentTestFailed())
        return;
    // This removes a port that still has two modules, so a whole branch disappears in one step.
    owner->removeControllerData("COM3");
    check();
    if (QTest::currentTestFailed())
        return;
    // The dropped rows are deleted only now. The model has let go of them already, so their
    // destruction must not change what it shows.
    runDeferredDeletes();
    check();
    if (QTest::currentTestFailed())
        return;

    // Adds a branch again so that clear() meets ports and modules as well as the root row. The row
    // count has to be 0 at once and stay 0 after the deferred deletion.
    owner->addDeviceData("COM3", 8, 0x00A3);
    owner->clear();
    QCOMPARE(model->rowCount(), 0);
    runDeferredDeletes();
    QCOMPARE(model->rowCount(), 0);
}

void TestDHTreeModels::indexesOfDroppedRowsActAsInvalid()
{
    DHTreeModel model(owner.get(), kStatus);
    model.setColumnIds({6}, {17, 2}, {55, 3});
    owner->addDeviceData("COM3", 5, 0x00A3);
    // Plain QModelIndex copies are not updated by the model. After the removal they still carry
    // their old position and internal data, which is the case under test.
    const QModelIndex port = model.index(0, 0);
    const QModelIndex module = model.index(0, 1, port);
    QVERIFY(module.isValid());
    // The cell shows something while the row exists, so the empty answers further down are due to
    // the removal.
    QVERIFY(model.data(module, Qt::DisplayRole).isValid());

    owner->removeControllerData("COM3");
    for (int pass = 0; pass < 2; ++pass) {
        // Before and after the rows are really deleted.
        for (const QModelIndex &index : {port, module}) {
            QCOMPARE(rowOf(&model, index), static_cast<DHDataItem *>(nullptr));
            QVERIFY(!model.data(index, Qt::DisplayRole).isValid());
            QCOMPARE(model.flags(index), kPlainFlags);
            // A write through a stale index has to be refused as well, since it would otherwise
            // reach a row that is about to be deleted or already gone.
            QVERIFY(!model.setData(index, QSize(1, 1), Qt::SizeHintRole));
            QVERIFY(!model.parent(index).isValid());
            QCOMPARE(model.rowCount(index), 0);
            QVERIFY(!model.index(0, 0, index).isValid());
        }
        runDeferredDeletes();
    }
}

// ---- Cells -----------------------------------------------------------------------------

void TestDHTreeModels::freshModelShowsOneColumnPerRowKind()
{
    DHTreeModel model(owner.get(), kSelector);
    // No setColumnIds() call has been made, so these are the lists the model starts with: one id
    // for each kind of row.
    QCOMPARE(model.columnCount(), 1);
    QCOMPARE(model.mainColumnIds(), QList<int>{6});
    QCOMPARE(model.controllerColumnIds(), QList<int>{17});
    QCOMPARE(model.deviceColumnIds(), QList<int>{55});

    DeviceData *module = owner->addDeviceData("COM3", 5, 0x00A3);
    MainData *mainRow = owner->addMainData();
    // The port was never added by name: addDeviceData() created it for the module, which makes it
    // the first entry of the port list.
    const QModelIndex port = model.indexOfItem(owner->getControllerDataList().first(), 0);
    QCOMPARE(model.data(port, Qt::DisplayRole).toString(), QStringLiteral("COM3"));
    QVERIFY(!model.data(port, Qt::DecorationRole).value<QPixmap>().isNull());

    const QModelIndex moduleIndex = model.index(0, 0, port);
    QCOMPARE(rowOf(&model, moduleIndex), static_cast<DHDataItem *>(module));
    QCOMPARE(model.data(moduleIndex, Qt::DisplayRole), module->data(55, Qt::DisplayRole));

    const QModelIndex mainIndex = model.indexOfItem(mainRow, 0);
    QCOMPARE(rowOf(&model, mainIndex), static_cast<DHDataItem *>(mainRow));
    // QPixmap has no comparison by content, so both icons are turned into images first.
    QCOMPARE(model.data(mainIndex, Qt::DecorationRole).value<QPixmap>().toImage(),
             mainRow->getIconH32().toImage());
}

void TestDHTreeModels::cellsFollowTheColumnIdOfTheRowKind_data()
{
    QTest::addColumn<QString>("rowKind");
    QTest::addColumn<int>("column");
    // The expected id is spelled out here instead of being read from the model, so the test states
    // the mapping independently.
    QTest::addColumn<int>("columnId"); // -1: the cell has no id
    QTest::addColumn<QVariant>("display");

    // The column is a position in the row kind's own list. Ports use 17, 0, 4, 2, so column 2
    // leads to id 4 and shows "Network", while the 0 in column 1 means no id.
    QTest::newRow("port-first") << "port" << 0 << 17 << QVariant("COM3");
    QTest::newRow("port-zero-id") << "port" << 1 << -1 << QVariant();
    QTest::newRow("port-type") << "port" << 2 << 4 << QVariant("Network");
    // The model has six columns because of the module list, but a port has only four ids. Column 4
    // therefore exists without an id for this row.
    QTest::newRow("port-beyond-list") << "port" << 4 << -1 << QVariant();
    QTest::newRow("module-address") << "module" << 1 << 3 << QVariant(5);
    QTest::newRow("module-zero-id") << "module" << 2 << -1 << QVariant();
    QTest::newRow("module-name") << "module" << 3 << 4 << QVariant("Module 5");
    // This cell does have an id, yet its display value is empty. It is checked against the row's
    // own answers and not against those for a cell without id.
    QTest::newRow("module-firmware-choice") << "module" << 4 << 20 << QVariant();
    // Id 3 stands at positions 1 and 5 of the module list, and both cells show the address. Only
    // change notifications are limited to the first position.
    QTest::newRow("module-id-twice") << "module" << 5 << 3 << QVariant(5);
    QTest::newRow("root-name") << "root" << 1 << 2 << QVariant("MainName");
    QTest::newRow("root-zero-id") << "root" << 2 << -1 << QVariant();
    QTest::newRow("root-beyond-list") << "root" << 3 << -1 << QVariant();
}

void TestDHTreeModels::cellsFollowTheColumnIdOfTheRowKind()
{
    QFETCH(QString, rowKind);
    QFETCH(int, column);
    QFETCH(int, columnId);
    QFETCH(QVariant, display);

    DHTreeModel model(owner.get(), kSelector);
    model.setColumnIds({6, 2, 0}, {17, 0, 4, 2}, {55, 3, 0, 4, 20, 3});
    // The module list is the longest with six ids.
    QCOMPARE(model.columnCount(), 6);
    DeviceData *module = owner->addDeviceData("COM3", 5, 0x00A3);
    MainData *mainRow = owner->addMainData();
    DHDataItem *row = mainRow;
    if (rowKind == "port")
        row = owner->getControllerDataList().first();
    else if (rowKind == "module")
        row = module;

    // The index is valid even where the row kind has no id for the column; the missing id shows
    // only in what the cell answers.
    const QModelIndex cell = model.indexOfItem(row, column);
    QVERIFY(cell.isValid());
    QCOMPARE(model.data(cell, Qt::DisplayRole), display);
    // The row pointer does not depend on the column id, so a cell without id still names its row.
    QCOMPARE(rowOf(&model, cell), row);
    if (columnId < 0) {
        for (int role : {Qt::DisplayRole, Qt::DecorationRole, Qt::ToolTipRole,
                         Qt::TextAlignmentRole, Qt::CheckStateRole, Qt::SizeHintRole})
            QVERIFY2(!model.data(cell, role).isValid(), qPrintable(QString::number(role)));
        QCOMPARE(model.flags(cell), kPlainFlags);
    } else {
        for (int role : {Qt::DisplayRole, Qt::TextAlignmentRole, Qt::CheckStateRole,
                         Qt::SizeHintRole})
            QCOMPARE(model.data(cell, role), row->data(columnId, role));
        // Only the presence of a decoration is compared, because pixmaps held in variants cannot
        // be compared by their content.
        QCOMPARE(model.data(cell, Qt::DecorationRole).isValid(),
                 row->data(columnId, Qt::DecorationRole).isValid());
        QCOMPARE(model.flags(cell), row->flags(columnId));
    }
}

void TestDHTreeModels::setDataReachesTheRowOnlyWithAColumnId()
{
    DHTreeModel model(owner.get(), kStatus);
    model.setColumnIds({6}, {17}, {55, 20, 0});
    DeviceData *module = owner->addDeviceData("COM3", 5, 0x00A3);
    const QModelIndex choice = model.indexOfItem(module, 1);
    // 35 is 1 + 2 + 32: selectable, editable and enabled.
    QCOMPARE(model.flags(choice), Qt::ItemFlags(35));

    // The firmware choice cell keeps its editor size; the row reports false.
    QVERIFY(!model.setData(choice, QSize(30, 40), Qt::SizeHintRole));
    // The size is stored although setData() returned false, so for this cell the return value does
    // not tell whether anything was kept.
    QCOMPARE(model.data(choice, Qt::SizeHintRole).toSize(), QSize(30, 40));
    // Read from the row directly, which shows that the size is held there and not in the model.
    QCOMPARE(module->data(DeviceData::ColFwAvailable, Qt::SizeHintRole).toSize(), QSize(30, 40));

    // Column 2 has id 0, and the next call uses no index at all. Both writes must stop in the
    // model, so the size kept for the firmware choice is still 30 by 40 at the end.
    QVERIFY(!model.setData(model.indexOfItem(module, 2), QSize(1, 2), Qt::SizeHintRole));
    QVERIFY(!model.setData(QModelIndex(), QSize(1, 2), Qt::SizeHintRole));
    QCOMPARE(module->data(DeviceData::ColFwAvailable, Qt::SizeHintRole).toSize(), QSize(30, 40));
}

void TestDHTreeModels::headerTextsFallThroughTheLists_data()
{
    QTest::addColumn<int>("section");
    // Carried as an int and cast back to Qt::Orientation in the test.
    QTest::addColumn<int>("orientation");
    QTest::addColumn<QVariant>("text");

    // Only the root list has an id for section 0, namely 6; the other two hold 0 there.
    QTest::newRow("main-only") << 0 << int(Qt::Horizontal) << QVariant("Type");
    QTest::newRow("controller-before-main") << 1 << int(Qt::Horizontal) << QVariant("Interface");
    QTest::newRow("device-first") << 2 << int(Qt::Horizontal) << QVariant("Addr");
    // The device list has 0 here and the controller list has 4, so the text comes from the
    // controller id. It happens to read the same as the one for root id 6 in section 0.
    QTest::newRow("zero-device-falls-through") << 3 << int(Qt::Horizontal) << QVariant("Type");
    QTest::newRow("zero-everywhere") << 4 << int(Qt::Horizontal) << QVariant();
    // The lists hold five ids each, so section 7 is past the end of all of them.
    QTest::newRow("beyond-every-list") << 7 << int(Qt::Horizontal) << QVariant();
    QTest::newRow("negative-section") << -1 << int(Qt::Horizontal) << QVariant();
    // Section 2 has a text in the horizontal header, so the empty result comes from the
    // orientation alone.
    QTest::newRow("vertical") << 2 << int(Qt::Vertical) << QVariant();
}

void TestDHTreeModels::headerTextsFallThroughTheLists()
{
    QFETCH(int, section);
    QFETCH(int, orientation);
    QFETCH(QVariant, text);

    DHTreeModel model(owner.get(), kStatus);
    model.setColumnIds({6, 2, 0, 0, 0}, {0, 2, 0, 4, 0}, {0, 0, 3, 0, 0});
    QCOMPARE(model.headerData(section, Qt::Orientation(orientation), Qt::DisplayRole), text);
}

void TestDHTreeModels::headerCheckStateIsAcceptedButNotStored()
{
    DHTreeModel model(owner.get(), kStatus);
    model.setColumnIds({6, 0}, {17, 0}, {2, 0});
    // The state is compared with what the model reported beforehand, so the test does not depend
    // on a particular default.
    const QVariant before = model.headerData(0, Qt::Horizontal, Qt::CheckStateRole);
    // True only means that the call was accepted: the next line finds the state unchanged.
    QVERIFY(model.setHeaderData(0, Qt::Horizontal, Qt::Checked, Qt::CheckStateRole));
    QCOMPARE(model.headerData(0, Qt::Horizontal, Qt::CheckStateRole), before);
    QVERIFY(!model.setHeaderData(0, Qt::Horizontal, "x", Qt::DisplayRole));
    // Section 1 exists but holds 0 in every list, so there is no column behind it that could take
    // the state.
    QVERIFY(!model.setHeaderData(1, Qt::Horizontal, Qt::Checked, Qt::CheckStateRole));
    QVERIFY(!model.setHeaderData(0, Qt::Vertical, Qt::Checked, Qt::CheckStateRole));
    QVERIFY(!model.setHeaderData(-1, Qt::Horizontal, Qt::Checked, Qt::CheckStateRole));
}

// ---- Notifications ---------------------------------------------------------------------

void TestDHTreeModels::dataChangeAnnouncesTheFirstPositionOnly()
{
    DHTreeModel model(owner.get(), kStatus);
    model.setColumnIds({6}, {17, 3, 3}, {55, 3, 3});
    DeviceData *module = owner->addDeviceData("COM3", 5, 0x00A3);
    ControllerData *port = owner->getControllerDataList().first();
    MainData *mainRow = owner->addMainData();
    // Created after the rows were added, so signals from building the tree are not counted.
    QSignalSpy changed(&model, &DHTreeModel::dataChanged);

    // The test emits the row's signal itself, standing in for a change inside the row. Id 3 is at
    // positions 1 and 2 of the module list, and only column 1 is announced.
    emit module->sigDataChanged(module, 3);
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.at(0).at(0).toModelIndex(), model.indexOfItem(module, 1));
    QCOMPARE(changed.at(0).at(1).toModelIndex(), model.indexOfItem(module, 1));
    // By Qt's convention an empty role list means that any role may have changed.
    QVERIFY(changed.at(0).at(2).value<QVector<int>>().isEmpty());

    emit port->sigDataChanged(port, 3);
    QCOMPARE(changed.count(), 2);
    QCOMPARE(changed.at(1).at(0).toModelIndex(), model.indexOfItem(port, 1));

    // An id not in the list, a root row outside the status tree, a row the
    // owner dropped: nothing.
    emit module->sigDataChanged(module, 7);
    // Id 6 is in the root list, so the silence comes from the row having no place in this tree.
    emit mainRow->sigDataChanged(mainRow, 6);
    // The row is taken out of the tree here but its deletion is still pending, which is why
    // emitting from it in the next line is possible. Id 55 is in the list, so only the removal can
    // keep the model quiet.
    owner->removeDeviceData("COM3", module);
    emit module->sigDataChanged(module, 55);
    QCOMPARE(changed.count(), 2);
}

void TestDHTreeModels::headerChangeAnnouncesThePosition()
{
    DHTreeModel model(owner.get(), kSelector);
    model.setColumnIds({6, 2}, {17}, {55, 3, 3});
    DeviceData *module = owner->addDeviceData("COM3", 5, 0x00A3);
    MainData *mainRow = owner->addMainData();
    QSignalSpy header(&model, &DHTreeModel::headerDataChanged);

    // Id 3 is first found at position 1 of the module list, giving sections 1 to 1. The root row's
    // id 6 is at position 0 of its own list, and id 4 is in neither case announced because the
    // module list lacks it.
    emit module->sigHeaderChanged(module, 3);
    emit mainRow->sigHeaderChanged(mainRow, 6);
    emit module->sigHeaderChanged(module, 4);
    QCOMPARE(header.count(), 2);
    QCOMPARE(header.at(0), (QList<QVariant>{QVariant::fromValue(Qt::Horizontal), 1, 1}));
    QCOMPARE(header.at(1), (QList<QVariant>{QVariant::fromValue(Qt::Horizontal), 0, 0}));
}

void TestDHTreeModels::expandAndExtensionSignals()
{
    DHTreeModel model(owner.get(), kStatus);
    QStringList events;
    // The handler reads the cell while the signal is being delivered, so the index must already be
    // usable at that moment. For a new port this yields "expand COM3".
    connect(&model, &DHTreeModel::sigExpandNode, this, [&](QModelIndex index) {
        events << "expand " + model.data(index, Qt::DisplayRole).toString();
    });
    connect(&model, &DHTreeModel::sigInvalidateFilter, this, [&]() { events << "invalidate"; });
    connect(&model, &DHTreeModel::dataChanged, this, [&](QModelIndex topLeft, QModelIndex) {
        events << QStringLiteral("changed %1").arg(topLeft.column());
    });

    ControllerData *port = owner->addControllerData("COM3");
    QCOMPARE(events, QStringList{"expand COM3"});
    events.clear();

    port->setPriExtension(new ProbeExtension("pri"));
    port->removePriExtension();
    // The first two events come from setting the extension and the last two from removing it. Both
    // steps invalidate the filter; setting then expands the row, and removing announces a change
    // in column 0.
    QCOMPARE(events, (QStringList{"invalidate", "expand COM3", "invalidate", "changed 0"}));
    events.clear();

    // A root row has no place in the status tree: only the filter is told.
    MainData *mainRow = owner->addMainData();
    // Drops whatever adding the root row may have caused, so that only the extension calls are
    // compared.
    events.clear();
    mainRow->setPriExtension(new ProbeExtension("pri"));
    mainRow->removePriExtension();
    QCOMPARE(events, (QStringList{"invalidate", "invalidate"}));
}

// ---- Proxies ----------------------------------------------------------------------------

void TestDHTreeModels::proxyRelaysTheCurrentRowToTheOwner()
{
    DeviceStatusModel proxy(owner.get());
    QCOMPARE(proxy.selectionModel()->model(), &proxy);
    // The proxy is the parent of its tree model and destroys it along with itself. The cast
    // reaches QObject::parent(), which a model's parent(index) can hide.
    QCOMPARE(static_cast<QObject *>(proxy.treeModel())->parent(), static_cast<QObject *>(&proxy));
    DeviceData *module = owner->addDeviceData("COM3", 5, 0x00A3);
    QSignalSpy relayed(&proxy, &DeviceStatusModel::sigCurrentRowChanged);
    QSignalSpy ownerSelects(owner.get(), &DeviceHandlerData::sigSetStatusCurrentRowItem);

    const QModelIndex moduleIndex = proxy.index(0, 0, proxy.index(0, 0));
    // The selection model reports the new index, the proxy passes the row on as an item pointer,
    // and the owner answers with its own select signal. That leads back to the index already
    // current, for which no further change is emitted.
    proxy.selectionModel()->setCurrentIndex(moduleIndex, QItemSelectionModel::ClearAndSelect);
    QCOMPARE(relayed.count(), 1);
    QCOMPARE(relayed.at(0).at(0).value<DHDataItem *>(), static_cast<DHDataItem *>(module));
    // The owner runs the walk once and selects the row back, which ends there.
    QCOMPARE(ownerSelects.count(), 1);
    QCOMPARE(ownerSelects.at(0).at(0).value<DHDataItem *>(), static_cast<DHDataItem *>(module));
    QCOMPARE(proxy.selectionModel()->currentIndex(), moduleIndex);
    // The whole row has to be selected, although only the cell in column 0 was made current.
    QVERIFY(proxy.selectionModel()->isRowSelected(0, proxy.index(0, 0)));
}

void TestDHTreeModels::ownerSelectsTheCurrentRowInTheProxy_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<bool>("valid");
    QTest::newRow("module-row") << "module" << true;
    QTest::newRow("port-row") << "port" << true;
    // The tree root is an item of the owner but has no index in the model, so it ends like a null
    // item: nothing is current.
    QTest::newRow("tree-root") << "root" << false;
    QTest::newRow("null") << "null" << false;
}

void TestDHTreeModels::ownerSelectsTheCurrentRowInTheProxy()
{
    QFETCH(QString, target);
    QFETCH(bool, valid);

    DeviceStatusModel proxy(owner.get());
    proxy.setColumnIds({6}, {17, 2}, {55, 3});
    QCOMPARE(proxy.deviceColumnIds(), (QList<int>{55, 3}));
    DeviceData *module = owner->addDeviceData("COM3", 5, 0x00A3);
    owner->addDeviceData("COM3", 7, 0x00A3);
    const QModelIndex port = proxy.index(0, 0);
    // Starts on the second module, so each target is a real change. For the root and the null item
    // it also proves that the old current row is given up instead of being left in place.
    proxy.selectionModel()->setCurrentIndex(proxy.index(1, 0, port),
                                            QItemSelectionModel::ClearAndSelect);

    DHDataItem *item = nullptr;
    QModelIndex expected;
    if (target == "module") {
        item = module;
        expected = proxy.index(0, 0, port);
    } else if (target == "port") {
        item = owner->getControllerDataList().first();
        expected = port;
    } else if (target == "root") {
        item = owner->getRootItem(kStatus);
    }
    proxy.slotSetCurrentRowItem(item);
    QCOMPARE(proxy.selectionModel()->currentIndex(), expected);
    QCOMPARE(proxy.selectionModel()->currentIndex().isValid(), valid);
    if (valid) {
        QVERIFY(proxy.selectionModel()->isRowSelected(expected.row(), expected.parent()));
    }
}

void TestDHTreeModels::selectorProxyRunsTheCurrentRowWalk()
{
    DeviceSelectorModel proxy(owner.get());
    DeviceData *module = owner->addDeviceData("COM3", 5, 0x00A3);
    ControllerData *port = owner->getControllerDataList().first();
    auto *extension = new ProbeExtension("pri");
    // The extension sits on the port while the module gets selected, so it is called only if the
    // walk climbs from the row to its parents.
    port->setPriExtension(extension);
    QSignalSpy ownerSelects(owner.get(), &DeviceHandlerData::sigSetSelectorCurrentRowItem);

    proxy.selectionModel()->setCurrentIndex(proxy.index(0, 0, proxy.index(0, 0)),
                                            QItemSelectionModel::ClearAndSelect);
    // One entry means one walk: the owner's selecting the row back did not start a second one.
    QCOMPARE(extension->currentRows, QList<DHDataItem *>{module});
    QCOMPARE(ownerSelects.count(), 1);

    // The model's own current-item slot runs the walk for its tree.
    proxy.treeModel()->slotItemCurrent(proxy.treeModel()->indexOfItem(module, 0), nullptr);
    QCOMPARE(extension->currentRows, (QList<DHDataItem *>{module, module}));
    // An invalid index starts no walk, so the list keeps its two entries.
    proxy.treeModel()->slotItemCurrent(QModelIndex(), nullptr);
    QCOMPARE(extension->currentRows.size(), 2);
}

void TestDHTreeModels::contextMenuCollectsExtensionEntries_data()
{
    QTest::addColumn<int>("column");
    QTest::addColumn<bool>("addActions");
    QTest::addColumn<QStringList>("calls");
    QTest::addColumn<int>("shown");

    // Id 2 comes from position 1 of the port list 17, 2, 0.
    const QStringList both{"pri chain 1 id 2", "sec chain 1 id 2"};
    QTest::newRow("column-with-id") << 1 << true << both << 1;
    QTest::newRow("zero-id-is-passed-on")
        << 2 << true << QStringList{"pri chain 1 id 0", "sec chain 1 id 0"} << 1;
    // The extensions are asked all the same, but a menu that stayed empty is not shown.
    QTest::newRow("no-actions-no-menu") << 1 << false << both << 0;
    // The port list has three ids, so column 3 is past its end even though the module list has a
    // fourth. Here the extensions are not even asked, unlike for a zero id.
    QTest::newRow("beyond-the-list") << 3 << true << QStringList() << 0;
}

void TestDHTreeModels::contextMenuCollectsExtensionEntries()
{
    QFETCH(int, column);
    QFETCH(bool, addActions);
    QFETCH(QStringList, calls);
    QFETCH(int, shown);

    DeviceStatusModel proxy(owner.get());
    proxy.setColumnIds({6}, {17, 2, 0}, {55, 3, 0, 4});
    ControllerData *port = owner->addControllerData("COM3");
    auto *primary = new ProbeExtension("pri");
    auto *secondary = new ProbeExtension("sec");
    primary->addAction = addActions;
    secondary->addAction = addActions;
    port->setPriExtension(primary);
    QVERIFY(port->addSecExtension(secondary));
    QStringList allCalls;
    QWidget widget;

    // Returns only after the menu has closed, so the records of both extensions are complete in
    // the next line.
    proxy.slotItemContextMenu(proxy.index(0, column), &widget, column, QPoint(10, 10));
    // The lists are joined by extension, so this checks what each one was asked and not which of
    // them was asked first.
    allCalls << primary->menuCalls << secondary->menuCalls;
    QCOMPARE(allCalls, calls);
    // Each of the two extensions counts the same menu, so one menu shown makes 2.
    QCOMPARE(primary->menuShown + secondary->menuShown, shown * 2);
    if (!calls.isEmpty()) {
        QCOMPARE(primary->menuItem, static_cast<DHDataItem *>(port));
        QCOMPARE(primary->menuWidget, &widget);
        QCOMPARE(primary->menuParent, &widget);
    }
    // The menu is gone afterwards.
    QVERIFY(widget.findChildren<QMenu *>().isEmpty());

    // An invalid index asks nobody.
    proxy.slotItemContextMenu(QModelIndex(), &widget, column, QPoint(10, 10));
    // The totals still equal those of the first call, so the invalid index added no entry.
    QCOMPARE(primary->menuCalls.size() + secondary->menuCalls.size(), calls.size());
}

void TestDHTreeModels::toolTipComesFromThePrimaryExtension()
{
    DeviceStatusModel proxy(owner.get());
    proxy.setColumnIds({6}, {17, 2}, {55, 3});
    ControllerData *withTip = owner->addControllerData("COM10");
    owner->addControllerData("COM3");
    withTip->setPriExtension(new ProbeExtension("pri"));
    QWidget widget;
    widget.resize(200, 100);
    widget.show();
    // The tool tip is requested for a widget on screen, so the test waits until its window is
    // really exposed.
    QVERIFY(QTest::qWaitForWindowExposed(&widget));
    // The position is in global coordinates and lies inside the widget.
    const QPoint where = widget.mapToGlobal(QPoint(20, 20));

    const QModelIndex tipRow = proxy.index(0, 1);
    // The owner decides the order of the ports, so the test first makes sure that row 0 is the one
    // with the extension.
    QCOMPARE(rowOf(&proxy, tipRow), static_cast<DHDataItem *>(withTip));
    proxy.slotItemToolTipRequest(tipRow, &widget, 1, where);
    QTRY_VERIFY_WITH_TIMEOUT(QToolTip::isVisible(), kToolTipTimeoutMs);
    // Column 1 of the port list 17, 2 is id 2, which the probe turns into this text.
    QCOMPARE(QToolTip::text(), QStringLiteral("Tip 2"));

    // A column beyond the port rows' list changes nothing.
    proxy.slotItemToolTipRequest(tipRow, &widget, 5, where);
    // The index still points to a valid cell in column 1. The column passed beside it is what has
    // no id, and the tool tip already showing stays as it was.
    QVERIFY(QToolTip::isVisible());
    QCOMPARE(QToolTip::text(), QStringLiteral("Tip 2"));

    // A row without a primary extension hides the tool tip on screen.
    proxy.slotItemToolTipRequest(proxy.index(1, 0), &widget, 0, where);
    // Qt may take a tool tip down with a short delay, so its disappearance is polled for instead
    // of being checked once.
    QTRY_VERIFY_WITH_TIMEOUT(!QToolTip::isVisible(), kToolTipTimeoutMs);
}

FLASH_TEST_GUI_MAIN(TestDHTreeModels)
#include "tst_dhtreemodels.moc"
