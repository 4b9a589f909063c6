// ctest-label: gui
// The device tree view: right-clicks and unanswered tool-tip events on cells
// becoming requests that reach the tree model; persistent editors opened for
// module rows under a port only; a module row measured again for a change
// of an editor cell that asks for another height, not for a text or image
// cell or an editor that keeps its height, and every row right after a
// burst of such changes or once a column is shown or hidden (column menu,
// saved header state; with the real editors and the window's style sheet);
// the header the view installs per model; the header column menu showing
// and hiding columns and staying open for checkable entries; the header
// state reported and restored; automatic column sizing on expand and,
// throttled, on content changes. Also the check-box header and the child
// table view. Rows are built without a bus.
#include "flashtest.h"

#include "availablefweditor.h"
#include "childtableview.h"
#include "columnselectormenu.h"
#include "controllerdata.h"
#include "devicedata.h"
#include "devicehandlerdata.h"
#include "deviceselectormodel.h"
#include "devicestatusmodel.h"
#include "devicestreeview.h"
#include "dhstyleditemdelegate.h"
#include "dhtreeheaderview.h"
#include "dhtreemodel.h"
#include "hvcheckbox.h"
#include "maindata.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QElapsedTimer>
#include <QFile>
#include <QHeaderView>
#include <QHelpEvent>
#include <QPointer>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QStyledItemDelegate>
#include <QTimer>

#include <functional>
#include <memory>

namespace {

constexpr int kWindowWaitMs = 6000;  // the 2500 ms content-resize window, with margin
constexpr int kLayoutWaitMs = 5000;  // a layout pass the view has scheduled
const QString kPort = QStringLiteral("COM3");
const QString kLongText = QStringLiteral("a cell text long enough to need a wide column");

// Port rows show Interface and Type, module rows Addr, mode image (with the
// mode text as tool tip) and Addr again.
const QList<int> kControllerIds{ControllerData::ColInterface, ControllerData::ColType};
const QList<int> kDeviceIds{DeviceData::ColAddr, DeviceData::ColModeIcon, DeviceData::ColAddr};
constexpr int kNoToolTipColumn = 0;
constexpr int kToolTipColumn = 1;

// A delegate of the device tree with or without a persistent editor.
class EditorDelegate : public DHStyledItemDelegate
{
public:
    EditorDelegate(bool withEditor, QObject *parent)
        : DHStyledItemDelegate(parent), withEditor(withEditor)
    {
    }
    bool hasEditor() const override { return withEditor; }

private:
    bool withEditor;
};

// A plain delegate that counts how often its cells are measured.
class CountingDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        ++measured;
        return QStyledItemDelegate::sizeHint(option, index);
    }
    mutable int measured = 0;
};

// Runs check on the next popup menu that opens, then closes it if check
// left it open.
void onNextPopup(std::function<void(QMenu *)> check)
{
    QTimer::singleShot(0, [check]() {
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        if (!menu)
            return;
        check(menu);
        if (menu->isVisible())
            menu->close();
    });
}

QPoint cellCentre(const QTreeView &view, const QModelIndex &index)
{
    return view.visualRect(index).center();
}

// The window's style sheet: it makes a firmware choice drop-down taller
// than a line of text.
QString windowStyleSheet()
{
    QFile file(QStringLiteral(":/testdata/stylesheet.qss"));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// The status proxy with an offer of firmware in every firmware choice cell
// of a module row, as the upload handler gives one for a loaded package.
class OfferingStatusModel : public DeviceStatusModel
{
public:
    using DeviceStatusModel::DeviceStatusModel;

    QVariant data(const QModelIndex &index, int role) const override
    {
        const int id = deviceColumnIds().value(index.column());
        if (role == Qt::DisplayRole && index.parent().isValid()
            && (id == DeviceData::ColFwAvailable || id == DeviceData::ColBlAvailable)) {
            tFirmwareDetails version;
            version.moduleType = 0x00A3;
            version.versionText = QStringLiteral("1.08");
            version.build = QStringLiteral("140");
            tFirmwareDelegateDetails offer;
            offer.selected = version;
            offer.available = {version};
            return QVariant::fromValue(offer);
        }
        return DeviceStatusModel::data(index, role);
    }
};

} // namespace

class TestDevicesTreeView : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void constructionOptionsConfigureTheHeader_data();
    void constructionOptionsConfigureTheHeader();
    void statusModelGetsTheTreeHeader_data();
    void statusModelGetsTheTreeHeader();
    void rightClickOnACellRequestsAContextMenu_data();
    void rightClickOnACellRequestsAContextMenu();
    void unansweredToolTipEventRequestsAToolTip_data();
    void unansweredToolTipEventRequestsAToolTip();
    void persistentEditorsOpenForModuleRowsOnly_data();
    void persistentEditorsOpenForModuleRowsOnly();
    void firmwareChoiceCellsGetTheirEditors();
    void moduleRowsAreMeasuredAgainForEditorCellsOnly();
    void manyRowsChangingAtOnceAreAllMeasured();
    void columnShownAgainMeasuresItsRows_data();
    void columnShownAgainMeasuresItsRows();
    void columnActionsFollowTheColumnIdLists();
    void columnMenuShowsAndHidesColumns();
    void columnMenuNeedsAnOption();
    void headerStateIsReportedAndRestored();
    void sectionResizeIsReportedOnlyWithoutAutoResize_data();
    void sectionResizeIsReportedOnlyWithoutAutoResize();
    void expandResizesAllColumnsWhileAutoResizeIsOn_data();
    void expandResizesAllColumnsWhileAutoResizeIsOn();
    void expandKeepsAHiddenViewHidden();
    void contentChangesResizeAtMostOncePerWindow();
    void waitingColumnsAreSizedWhenTheWindowEnds();
    void setAutoResizeAnnouncesChangesOnly();
    void checkBoxHeaderToggles_data();
    void checkBoxHeaderToggles();
    void checkBoxHeaderSetCheckedIgnoredWhileDisabled();
    void treeHeaderDeletesItsObjects();
    void childTableRequestsAndSelectsRows();

private:
    // A status view (all options off unless given) over kPort with module
    // rows at addresses 1 and 2, shown and expanded.
    void buildStatusView(bool columnsSelectable = false, bool autoResizeSelectable = false);

    std::unique_ptr<DeviceHandlerData> owner;
    std::unique_ptr<DevicesTreeView> view;
    std::unique_ptr<DHTreeProxyModel> model;
};

void TestDevicesTreeView::initTestCase()
{
    qRegisterMetaType<Qt::SortOrder>();
    DeviceHandlerData::registerMetaTypes();
    DeviceData::registerMetaTypes();
}

void TestDevicesTreeView::init()
{
    owner = std::make_unique<DeviceHandlerData>(nullptr, nullptr, nullptr, nullptr);
}

void TestDevicesTreeView::cleanup()
{
    view.reset();
    model.reset();
    owner.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void TestDevicesTreeView::buildStatusView(bool columnsSelectable, bool autoResizeSelectable)
{
    model = std::make_unique<DeviceStatusModel>(owner.get());
    model->setColumnIds({}, kControllerIds, kDeviceIds);
    view = std::make_unique<DevicesTreeView>(false, columnsSelectable, false,
                                             autoResizeSelectable);
    view->setModel(model.get());
    owner->addControllerData(kPort);
    owner->addDeviceData(kPort, 1, 0x00A3);
    owner->addDeviceData(kPort, 2, 0x00A3);
    view->resize(600, 300);
    view->show();
    QVERIFY(QTest::qWaitForWindowExposed(view.get()));
    view->expandAll();
}

// ---- Construction and header ----------------------------------------------------------

void TestDevicesTreeView::constructionOptionsConfigureTheHeader_data()
{
    QTest::addColumn<bool>("columnsSelectable");
    QTest::addColumn<bool>("columnsMovable");
    QTest::addColumn<bool>("autoResizeSelectable");
    QTest::addColumn<bool>("headerMenu");
    QTest::addColumn<bool>("autoResize");
    QTest::newRow("all-off") << false << false << false << false << true;
    QTest::newRow("columns-selectable") << true << false << false << true << true;
    QTest::newRow("auto-resize-selectable") << false << false << true << true << false;
    QTest::newRow("columns-movable") << false << true << false << false << true;
}

void TestDevicesTreeView::constructionOptionsConfigureTheHeader()
{
    QFETCH(bool, columnsSelectable);
    QFETCH(bool, columnsMovable);
    QFETCH(bool, autoResizeSelectable);
    QFETCH(bool, headerMenu);
    QFETCH(bool, autoResize);

    DevicesTreeView tree(false, columnsSelectable, columnsMovable, autoResizeSelectable);
    QCOMPARE(tree.header()->toolTip(),
             headerMenu ? QStringLiteral("Right-click to show/hide columns") : QString());
    QCOMPARE(tree.header()->contextMenuPolicy() == Qt::CustomContextMenu, headerMenu);
    QCOMPARE(tree.header()->sectionsMovable(), columnsMovable);
    QCOMPARE(tree.isAutoResize(), autoResize);
    QCOMPARE(tree.getAutoResizeAction()->text(), QStringLiteral("Autoresize columns"));
    QVERIFY(tree.getAutoResizeAction()->isCheckable());
    QVERIFY(!tree.getAutoResizeAction()->isChecked());
    QCOMPARE(tree.selectionMode(), QAbstractItemView::SingleSelection);
    QCOMPARE(tree.selectionBehavior(), QAbstractItemView::SelectRows);
    QCOMPARE(tree.contextMenuPolicy(), Qt::CustomContextMenu);
    QCOMPARE(tree.frameStyle(), int(QFrame::StyledPanel | QFrame::Sunken));
}

void TestDevicesTreeView::statusModelGetsTheTreeHeader_data()
{
    QTest::addColumn<bool>("statusModel");
    QTest::newRow("status-model") << true;
    QTest::newRow("selector-model") << false;
}

void TestDevicesTreeView::statusModelGetsTheTreeHeader()
{
    QFETCH(bool, statusModel);

    if (statusModel)
        model = std::make_unique<DeviceStatusModel>(owner.get());
    else
        model = std::make_unique<DeviceSelectorModel>(owner.get());
    DevicesTreeView tree(false, true, true, false);
    tree.setModel(model.get());

    auto *treeHeader = qobject_cast<DHTreeHeaderView *>(tree.header());
    QCOMPARE(treeHeader != nullptr, statusModel);
    // The menu and the movable sections follow the header in use.
    QCOMPARE(tree.header()->toolTip(), QStringLiteral("Right-click to show/hide columns"));
    QCOMPARE(tree.header()->contextMenuPolicy(), Qt::CustomContextMenu);
    QVERIFY(tree.header()->sectionsMovable());
    QCOMPARE(tree.header()->model(), model.get());
}

// ---- Requests ------------------------------------------------------------------------

void TestDevicesTreeView::rightClickOnACellRequestsAContextMenu_data()
{
    QTest::addColumn<int>("moduleRow"); // -1: the port row, -2: empty space below the rows
    QTest::addColumn<int>("column");
    QTest::newRow("port-row") << -1 << 1;
    QTest::newRow("module-row-first-column") << 0 << 0;
    QTest::newRow("module-row-second-column") << 1 << 1;
    QTest::newRow("empty-space") << -2 << 0;
}

void TestDevicesTreeView::rightClickOnACellRequestsAContextMenu()
{
    QFETCH(int, moduleRow);
    QFETCH(int, column);

    buildStatusView();
    QSignalSpy requests(view.get(), &DevicesTreeView::sigContextMenuRequest);
    QSignalSpy relayed(model.get(), &DHTreeProxyModel::sigItemContextMenu);

    const QModelIndex portIndex = model->index(0, 0);
    QModelIndex target;
    QPoint pos;
    if (moduleRow == -2) {
        const QModelIndex last = model->index(1, column, portIndex);
        pos = QPoint(cellCentre(*view, last).x(), view->visualRect(last).bottom() + 20);
        QVERIFY(pos.y() < view->viewport()->height());
    } else {
        target = moduleRow < 0 ? model->index(0, column)
                               : model->index(moduleRow, column, portIndex);
        pos = cellCentre(*view, target);
    }

    // Should a row ever add menu entries, the menu must not block the test.
    onNextPopup([](QMenu *) {});
    QContextMenuEvent event(QContextMenuEvent::Mouse, pos, view->viewport()->mapToGlobal(pos));
    QApplication::sendEvent(view->viewport(), &event);

    if (!target.isValid()) {
        QCOMPARE(requests.count(), 0);
        QCOMPARE(relayed.count(), 0);
        return;
    }
    QCOMPARE(requests.count(), 1);
    const QList<QVariant> request = requests.takeFirst();
    QCOMPARE(request.at(0).value<QModelIndex>(), target);
    QCOMPARE(request.at(1).value<QWidget *>(), view.get());
    QCOMPARE(request.at(2).toInt(), column);
    QCOMPARE(request.at(3).toPoint(), view->viewport()->mapToGlobal(pos));
    // The request reaches the model, which relays it to the tree.
    QCOMPARE(relayed.count(), 1);
    QCOMPARE(relayed.first().at(0).value<QModelIndex>(), model->mapToSource(target));
}

void TestDevicesTreeView::unansweredToolTipEventRequestsAToolTip_data()
{
    QTest::addColumn<int>("column");
    QTest::addColumn<bool>("onCell");
    QTest::addColumn<bool>("request");
    QTest::newRow("cell-without-tool-tip") << kNoToolTipColumn << true << true;
    QTest::newRow("cell-with-tool-tip") << kToolTipColumn << true << false;
    QTest::newRow("empty-space") << kNoToolTipColumn << false << false;
}

void TestDevicesTreeView::unansweredToolTipEventRequestsAToolTip()
{
    QFETCH(int, column);
    QFETCH(bool, onCell);
    QFETCH(bool, request);

    buildStatusView();
    QSignalSpy requests(view.get(), &DevicesTreeView::sigToolTipRequest);
    QSignalSpy relayed(model.get(), &DHTreeProxyModel::sigItemToolTipRequest);

    const QModelIndex cell = model->index(0, column, model->index(0, 0));
    QCOMPARE(cell.data(Qt::ToolTipRole).toString().isEmpty(), column == kNoToolTipColumn);
    QPoint pos = cellCentre(*view, cell);
    if (!onCell)
        pos.setY(view->visualRect(model->index(1, column, model->index(0, 0))).bottom() + 20);
    const QPoint globalPos = view->viewport()->mapToGlobal(pos);

    // Sent to the viewport, as the application does: the cell's own tool tip
    // answers there, anything else travels up to the view.
    QHelpEvent event(QEvent::ToolTip, pos, globalPos);
    QApplication::sendEvent(view->viewport(), &event);

    QCOMPARE(requests.count(), request ? 1 : 0);
    QCOMPARE(relayed.count(), request ? 1 : 0);
    if (request) {
        QCOMPARE(requests.first().at(0).value<QModelIndex>(), cell);
        QCOMPARE(requests.first().at(1).value<QWidget *>(), view.get());
        QCOMPARE(requests.first().at(2).toInt(), column);
        QCOMPARE(requests.first().at(3).toPoint(), globalPos);
    }
}

// ---- Persistent editors --------------------------------------------------------------

void TestDevicesTreeView::persistentEditorsOpenForModuleRowsOnly_data()
{
    QTest::addColumn<bool>("withEditor");
    QTest::newRow("delegate-with-editor") << true;
    QTest::newRow("delegate-without-editor") << false;
}

void TestDevicesTreeView::persistentEditorsOpenForModuleRowsOnly()
{
    QFETCH(bool, withEditor);

    model = std::make_unique<DeviceStatusModel>(owner.get());
    model->setColumnIds({}, kControllerIds, kDeviceIds);
    view = std::make_unique<DevicesTreeView>(false, false, false, false);
    view->setModel(model.get());
    constexpr int kEditorColumn = 2;
    view->setItemDelegateForColumn(kEditorColumn, new EditorDelegate(withEditor, view.get()));

    owner->addControllerData(kPort);
    owner->addDeviceData(kPort, 1, 0x00A3);
    owner->addDeviceData(kPort, 2, 0x00A3);

    const QModelIndex port = model->index(0, 0);
    for (int column = 0; column < model->columnCount(); ++column)
        QVERIFY(!view->isPersistentEditorOpen(model->index(0, column)));
    for (int row = 0; row < 2; ++row) {
        for (int column = 0; column < model->columnCount(); ++column) {
            QCOMPARE(view->isPersistentEditorOpen(model->index(row, column, port)),
                     withEditor && column == kEditorColumn);
        }
    }
}

void TestDevicesTreeView::firmwareChoiceCellsGetTheirEditors()
{
    model = std::make_unique<DeviceStatusModel>(owner.get());
    model->setColumnIds({}, kControllerIds,
                        {DeviceData::ColAddr, DeviceData::ColFwAvailable,
                         DeviceData::ColBlAvailable});
    view = std::make_unique<DevicesTreeView>(false, false, false, false);
    view->setModel(model.get());
    owner->addControllerData(kPort);
    owner->addDeviceData(kPort, 1, 0x00A3);

    const QModelIndex port = model->index(0, 0);
    const QModelIndex module = model->index(0, 0, port);
    QVERIFY(!view->isPersistentEditorOpen(module));
    for (int column = 1; column <= 2; ++column) {
        const QModelIndex cell = model->index(0, column, port);
        QVERIFY(view->isPersistentEditorOpen(cell));
        QVERIFY(qobject_cast<AvailableFWEditor *>(view->indexWidget(cell)));
        QVERIFY(!view->isPersistentEditorOpen(model->index(0, column)));
    }
}

void TestDevicesTreeView::moduleRowsAreMeasuredAgainForEditorCellsOnly()
{
    // Each id once, so that each change reaches its own column.
    model = std::make_unique<DeviceStatusModel>(owner.get());
    model->setColumnIds({}, kControllerIds,
                        {DeviceData::ColAddr, DeviceData::ColModeIcon, DeviceData::ColType});
    view = std::make_unique<DevicesTreeView>(false, false, false, false);
    view->setModel(model.get());
    constexpr int kPlainColumn = 1; // the mode image
    constexpr int kEditorColumn = 2;
    auto *plain = new CountingDelegate(view.get());
    view->setItemDelegateForColumn(kPlainColumn, plain);
    view->setItemDelegateForColumn(kEditorColumn, new EditorDelegate(true, view.get()));
    owner->addControllerData(kPort);
    DeviceData *row = owner->addDeviceData(kPort, 1, 0x00A3);
    view->resize(600, 300);
    view->show();
    QVERIFY(QTest::qWaitForWindowExposed(view.get()));
    view->expandAll();

    const QModelIndex port = model->index(0, 0);
    const QModelIndex editorCell = model->index(0, kEditorColumn, port);
    QWidget *editor = view->indexWidget(editorCell);
    QVERIFY(editor);
    const int height = view->visualRect(editorCell).height();
    QVERIFY(height > 0);
    plain->measured = 0;

    // A text or image cell keeps the row as it was measured.
    emit row->sigDataChanged(row, DeviceData::ColModeIcon);
    QCOMPARE(plain->measured, 0);
    // So does an editor cell whose editor asks for the same height.
    emit row->sigDataChanged(row, DeviceData::ColType);
    QCOMPARE(plain->measured, 0);
    QCOMPARE(view->visualRect(editorCell).height(), height);

    // The editor now needs more room than its row has: a change of its cell
    // measures the row again.
    const int tallEditor = height + 40;
    editor->setMinimumHeight(tallEditor);
    emit row->sigDataChanged(row, DeviceData::ColType);
    QVERIFY(plain->measured > 0);
    QVERIFY(view->visualRect(editorCell).height() >= tallEditor);
    QCOMPARE(view->visualRect(model->index(0, kPlainColumn, port)).height(),
             view->visualRect(editorCell).height());
    // And back.
    editor->setMinimumHeight(0);
    emit row->sigDataChanged(row, DeviceData::ColType);
    QCOMPARE(view->visualRect(editorCell).height(), height);
}

void TestDevicesTreeView::manyRowsChangingAtOnceAreAllMeasured()
{
    // More module rows than are measured at once in one burst of changes
    // (every row is told when a run starts and ends).
    constexpr int kRows = 20;
    constexpr int kEditorColumn = 1;
    model = std::make_unique<DeviceStatusModel>(owner.get());
    model->setColumnIds({}, kControllerIds, {DeviceData::ColAddr, DeviceData::ColType});
    view = std::make_unique<DevicesTreeView>(false, false, false, false);
    view->setModel(model.get());
    view->setItemDelegateForColumn(kEditorColumn, new EditorDelegate(true, view.get()));
    owner->addControllerData(kPort);
    QList<DeviceData *> rows;
    for (int address = 1; address <= kRows; ++address)
        rows << owner->addDeviceData(kPort, quint8(address), 0x00A3);
    view->resize(600, 300);
    view->show();
    QVERIFY(QTest::qWaitForWindowExposed(view.get()));
    view->expandAll();

    const QModelIndex port = model->index(0, 0);
    const auto cellAt = [&](int r) { return model->index(r, kEditorColumn, port); };
    const int height = view->visualRect(cellAt(0)).height();
    QVERIFY(height > 0);

    for (int tall : {height + 30, 0}) {
        // Every editor changes, and every row is told, with no event
        // processed in between.
        for (int r = 0; r < kRows; ++r) {
            view->indexWidget(cellAt(r))->setMinimumHeight(tall);
            emit rows.at(r)->sigDataChanged(rows.at(r), DeviceData::ColType);
        }
        for (int r = 0; r < kRows; ++r)
            QCOMPARE(view->visualRect(cellAt(r)).height(), qMax(tall, height));
        // The same after the event loop had its turn.
        QCoreApplication::processEvents();
        for (int r = 0; r < kRows; ++r)
            QCOMPARE(view->visualRect(cellAt(r)).height(), qMax(tall, height));
    }
}

void TestDevicesTreeView::columnShownAgainMeasuresItsRows_data()
{
    QTest::addColumn<bool>("byColumnMenu"); // else by a saved header state
    QTest::newRow("column-menu") << true;
    QTest::newRow("saved-header-state") << false;
}

// Modules found while the host keeps the firmware column hidden get rows of
// a line of text; once the column is shown again its editors need taller
// rows, whether or not their cells change afterwards.
void TestDevicesTreeView::columnShownAgainMeasuresItsRows()
{
    QFETCH(bool, byColumnMenu);
    constexpr int kFwColumn = 2;
    constexpr int kRows = 2;
    const QString sheet = windowStyleSheet();
    QVERIFY(!sheet.isEmpty());

    model = std::make_unique<OfferingStatusModel>(owner.get());
    model->setColumnIds({}, kControllerIds,
                        {DeviceData::ColAddr, DeviceData::ColType, DeviceData::ColFwAvailable});
    view = std::make_unique<DevicesTreeView>(false, true, false, false);
    view->setStyleSheet(sheet);
    view->setModel(model.get());
    owner->addControllerData(kPort);
    view->resize(600, 300);
    view->show();
    QVERIFY(QTest::qWaitForWindowExposed(view.get()));

    // The host's saved header states, with the column shown and hidden.
    const QByteArray shownState = view->header()->saveState();
    view->header()->hideSection(kFwColumn);
    const QByteArray hiddenState = view->header()->saveState();
    view->header()->showSection(kFwColumn);
    const auto showColumn = [&](bool shown) {
        if (byColumnMenu)
            view->getColumnActions().at(kFwColumn)->trigger(); // toggles the check mark
        else
            view->setSettings(shown ? shownState : hiddenState);
        return view->isColumnHidden(kFwColumn) == !shown;
    };

    QVERIFY(showColumn(false));
    QList<DeviceData *> rows;
    for (int address = 1; address <= kRows; ++address)
        rows << owner->addDeviceData(kPort, quint8(address), 0x00A3);
    view->expandAll();
    const QModelIndex port = model->index(0, 0);
    const auto rowHeight = [&](int r) { return view->visualRect(model->index(r, 0, port)).height(); };
    const auto editorHeight = [&](int r) {
        QWidget *editor = view->indexWidget(model->index(r, kFwColumn, port));
        return editor ? editor->sizeHint().height() : -1;
    };
    const int textHeight = rowHeight(0);
    QVERIFY(editorHeight(0) > textHeight);

    QVERIFY(showColumn(true));
    for (int r = 0; r < kRows; ++r)
        QTRY_COMPARE_WITH_TIMEOUT(rowHeight(r), editorHeight(r), kLayoutWaitMs);
    // And so they stay when the cells change.
    for (int r = 0; r < kRows; ++r)
        emit rows.at(r)->sigDataChanged(rows.at(r), DeviceData::ColFwAvailable);
    QCoreApplication::processEvents();
    for (int r = 0; r < kRows; ++r)
        QCOMPARE(rowHeight(r), editorHeight(r));

    // Hidden again, the rows are a line of text high once more.
    QVERIFY(showColumn(false));
    for (int r = 0; r < kRows; ++r)
        QTRY_COMPARE_WITH_TIMEOUT(rowHeight(r), textHeight, kLayoutWaitMs);
}

// ---- Header menu ---------------------------------------------------------------------

void TestDevicesTreeView::columnActionsFollowTheColumnIdLists()
{
    model = std::make_unique<DeviceSelectorModel>(owner.get());
    // Position 0: module id 3; 1: module id 9; 2: port id 4 (module id 0);
    // 3: a root id only; 4: the id 0 everywhere.
    model->setColumnIds({MainData::ColType, 0, 0, MainData::ColName, 0}, {ControllerData::ColInterface, 0, 4},
                        {DeviceData::ColAddr, DeviceData::ColModeText, 0, 0, 0});
    view = std::make_unique<DevicesTreeView>(false, true, false, false);
    view->setModel(model.get());

    const QList<QAction *> actions = view->getColumnActions();
    QCOMPARE(actions.size(), 5);
    const QStringList expected{
        DeviceData::getHeaderData(DeviceData::ColAddr, Qt::DisplayRole).toString(),
        DeviceData::getHeaderData(DeviceData::ColModeText, Qt::DisplayRole).toString(),
        ControllerData::getHeaderData(4, Qt::DisplayRole).toString(),
        MainData::getHeaderData(MainData::ColName, Qt::DisplayRole).toString(), QString()};
    for (int position = 0; position < actions.size(); ++position) {
        QCOMPARE(actions.at(position)->text(), expected.at(position));
        const bool checkable = position > 0 && !expected.at(position).isEmpty();
        QCOMPARE(actions.at(position)->isCheckable(), checkable);
        QCOMPARE(actions.at(position)->isChecked(), checkable);
    }

    // Column 0 can never be hidden; the state is reported all the same.
    QSignalSpy settings(view.get(), &DevicesTreeView::sigSettingsChanged);
    actions.at(0)->trigger();
    QVERIFY(!view->isColumnHidden(0));
    QCOMPARE(settings.count(), 1);

    // A model reset rebuilds the actions.
    QPointer<QAction> old = actions.at(1);
    model->setColumnIds({}, {}, {DeviceData::ColAddr, DeviceData::ColModeText});
    QCOMPARE(view->getColumnActions().size(), 2);
    QVERIFY(!view->getColumnActions().contains(old.data()));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(old.isNull());
}

void TestDevicesTreeView::columnMenuShowsAndHidesColumns()
{
    buildStatusView(true, true);
    QCOMPARE(view->getColumnActions().size(), kDeviceIds.size());
    QSignalSpy settings(view.get(), &DevicesTreeView::sigSettingsChanged);
    QSignalSpy autoResize(view.get(), &DevicesTreeView::sigAutoResizeChanged);

    QStringList texts;
    bool stayedOpenAfterToggle = false;
    bool stayedOpenAfterReturn = false;
    bool closedByOrdinaryEntry = false;
    onNextPopup([&](QMenu *menu) {
        QVERIFY(qobject_cast<ColumnSelectorMenu *>(menu));
        QCOMPARE(menu->parentWidget(), view->header());
        for (QAction *action : menu->actions())
            texts << (action->isSeparator() ? QStringLiteral("-") : action->text());
        const QList<QAction *> actions = menu->actions();
        // A click on a checkable column entry hides the column, menu open.
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(actions.at(1)).center());
        stayedOpenAfterToggle = menu->isVisible();
        // Return on the automatic-sizing entry switches it, menu open.
        menu->setActiveAction(view->getAutoResizeAction());
        QTest::keyClick(menu, Qt::Key_Return);
        stayedOpenAfterReturn = menu->isVisible();
        // The column-0 entry is not checkable: it closes the menu.
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(actions.at(0)).center());
        closedByOrdinaryEntry = !menu->isVisible();
    });
    emit view->header()->customContextMenuRequested(QPoint(5, 5));

    const QString addr = DeviceData::getHeaderData(DeviceData::ColAddr, Qt::DisplayRole).toString();
    const QString mode =
        DeviceData::getHeaderData(DeviceData::ColModeIcon, Qt::DisplayRole).toString();
    QCOMPARE(texts, (QStringList{addr, mode, addr, QStringLiteral("-"),
                                 QStringLiteral("Autoresize columns")}));
    QVERIFY(stayedOpenAfterToggle);
    QVERIFY(stayedOpenAfterReturn);
    QVERIFY(closedByOrdinaryEntry);
    QVERIFY(view->isColumnHidden(1));
    QVERIFY(!view->isColumnHidden(0));
    QVERIFY(view->isAutoResize());
    QCOMPARE(autoResize.count(), 1);
    // Hiding column 1 (with the resize of its section, as automatic sizing
    // was off then) and triggering the column-0 entry, each reported.
    QVERIFY(settings.count() >= 2);
    QCOMPARE(settings.last().at(0).toByteArray(), view->header()->saveState());

    // Reopened, the menu shows the hidden column unchecked; choosing it
    // shows the column again.
    bool hiddenUnchecked = false;
    onNextPopup([&](QMenu *menu) {
        QAction *entry = menu->actions().at(1);
        hiddenUnchecked = !entry->isChecked();
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(entry).center());
        QTest::keyClick(menu, Qt::Key_Escape);
    });
    emit view->header()->customContextMenuRequested(QPoint(5, 5));
    QVERIFY(hiddenUnchecked);
    QVERIFY(!view->isColumnHidden(1));
}

void TestDevicesTreeView::columnMenuNeedsAnOption()
{
    buildStatusView(false, false);
    bool shown = false;
    onNextPopup([&](QMenu *) { shown = true; });
    emit view->header()->customContextMenuRequested(QPoint(5, 5));
    QCoreApplication::processEvents();
    QVERIFY(!shown);
}

// ---- Header state --------------------------------------------------------------------

void TestDevicesTreeView::headerStateIsReportedAndRestored()
{
    buildStatusView(true, false);
    QSignalSpy settings(view.get(), &DevicesTreeView::sigSettingsChanged);
    view->getColumnActions().at(2)->trigger(); // unchecks: hides column 2
    QVERIFY(view->isColumnHidden(2));
    QCOMPARE(settings.count(), 1);
    const QByteArray state = settings.first().at(0).toByteArray();
    QCOMPARE(state, view->header()->saveState());

    // A second view takes the state over.
    DevicesTreeView other(false, true, false, false);
    DeviceStatusModel otherModel(owner.get());
    otherModel.setColumnIds({}, kControllerIds, kDeviceIds);
    other.setModel(&otherModel);
    QVERIFY(!other.isColumnHidden(2));
    QSignalSpy otherSettings(&other, &DevicesTreeView::sigSettingsChanged);
    QSignalSpy sortChanges(other.header(), &QHeaderView::sortIndicatorChanged);
    other.setSettings(other.header()->saveState());
    QCOMPARE(sortChanges.count(), 0);
    QCOMPARE(otherSettings.count(), 0);
    other.setSettings(state);
    QVERIFY(other.isColumnHidden(2));

    // Moving a section is reported too.
    settings.clear();
    view->header()->moveSection(0, 1);
    QCOMPARE(settings.count(), 1);
}

void TestDevicesTreeView::sectionResizeIsReportedOnlyWithoutAutoResize_data()
{
    QTest::addColumn<bool>("autoResizeSelectable");
    QTest::newRow("auto-resize-on") << false;
    QTest::newRow("auto-resize-off") << true;
}

void TestDevicesTreeView::sectionResizeIsReportedOnlyWithoutAutoResize()
{
    QFETCH(bool, autoResizeSelectable);
    buildStatusView(false, autoResizeSelectable);
    QSignalSpy settings(view.get(), &DevicesTreeView::sigSettingsChanged);
    view->header()->resizeSection(0, view->header()->sectionSize(0) + 30);
    QCOMPARE(settings.count(), autoResizeSelectable ? 1 : 0);
}

// ---- Column sizing -------------------------------------------------------------------

namespace {

// A parent row with one child whose cells in columns 1 and 2 are long; four
// columns, so that the stretched last one is not measured.
void fillSizingModel(QStandardItemModel &items)
{
    items.setColumnCount(4);
    QList<QStandardItem *> parentRow{new QStandardItem(QStringLiteral("port")),
                                     new QStandardItem(), new QStandardItem(),
                                     new QStandardItem()};
    items.appendRow(parentRow);
    parentRow.first()->appendRow({new QStandardItem(QStringLiteral("module")),
                                  new QStandardItem(kLongText), new QStandardItem(kLongText),
                                  new QStandardItem()});
}

} // namespace

void TestDevicesTreeView::expandResizesAllColumnsWhileAutoResizeIsOn_data()
{
    QTest::addColumn<bool>("autoResizeSelectable");
    QTest::newRow("auto-resize-on") << false;
    QTest::newRow("auto-resize-off") << true;
}

void TestDevicesTreeView::expandResizesAllColumnsWhileAutoResizeIsOn()
{
    QFETCH(bool, autoResizeSelectable);
    QStandardItemModel items;
    fillSizingModel(items);
    DevicesTreeView tree(false, false, false, autoResizeSelectable);
    tree.setModel(&items);
    tree.resize(300, 200);
    tree.show();
    QVERIFY(QTest::qWaitForWindowExposed(&tree));
    const int narrow = tree.header()->minimumSectionSize();
    tree.setColumnWidth(1, narrow);
    tree.setColumnWidth(2, narrow);

    tree.expand(items.index(0, 0));
    QVERIFY(tree.isVisible());
    if (autoResizeSelectable) {
        QCOMPARE(tree.columnWidth(1), narrow);
        QCOMPARE(tree.columnWidth(2), narrow);
    } else {
        QVERIFY(tree.columnWidth(1) > narrow);
        QCOMPARE(tree.columnWidth(2), tree.columnWidth(1));
    }
    // The view's viewport is back at its own size.
    QVERIFY(tree.viewport()->width() <= tree.width());
}

void TestDevicesTreeView::expandKeepsAHiddenViewHidden()
{
    QStandardItemModel items;
    fillSizingModel(items);
    DevicesTreeView tree(false, false, false, false);
    tree.setModel(&items);
    tree.setColumnWidth(1, tree.header()->minimumSectionSize());
    tree.expand(items.index(0, 0));
    QVERIFY(tree.columnWidth(1) > tree.header()->minimumSectionSize());
    QVERIFY(tree.isHidden());
}

void TestDevicesTreeView::contentChangesResizeAtMostOncePerWindow()
{
    QStandardItemModel items;
    fillSizingModel(items);
    DevicesTreeView tree(false, false, false, false);
    tree.setModel(&items);
    tree.expand(items.index(0, 0)); // restarts the window
    const int narrow = tree.header()->minimumSectionSize();
    tree.setColumnWidth(1, narrow);
    tree.setColumnWidth(2, narrow);
    const QModelIndex parent = items.index(0, 0);
    const QModelIndex first = items.index(0, 1, parent);
    const QModelIndex second = items.index(0, 2, parent);

    // Within the window the change waits.
    emit items.dataChanged(first, first);
    QCOMPARE(tree.columnWidth(1), narrow);

    // The first change after the window resizes both waiting columns.
    QTRY_VERIFY_WITH_TIMEOUT((emit items.dataChanged(second, second),
                              tree.columnWidth(2) > narrow),
                             kWindowWaitMs);
    QVERIFY(tree.columnWidth(1) > narrow);

    // And opens a new window.
    tree.setColumnWidth(1, narrow);
    emit items.dataChanged(first, first);
    QCOMPARE(tree.columnWidth(1), narrow);
}

// Two changes within the window and none after it (a broken file emptied
// the editors, the bundled package brought them back): the columns are
// sized once the window has ended, not before.
void TestDevicesTreeView::waitingColumnsAreSizedWhenTheWindowEnds()
{
    QStandardItemModel items;
    fillSizingModel(items);
    DevicesTreeView tree(false, false, false, false);
    tree.setModel(&items);
    QElapsedTimer sinceWindowStart;
    tree.expand(items.index(0, 0)); // restarts the window
    sinceWindowStart.start();
    const int narrow = tree.header()->minimumSectionSize();
    tree.setColumnWidth(1, narrow);
    tree.setColumnWidth(2, narrow);
    const QModelIndex parent = items.index(0, 0);
    emit items.dataChanged(items.index(0, 1, parent), items.index(0, 1, parent));
    emit items.dataChanged(items.index(0, 2, parent), items.index(0, 2, parent));
    QCOMPARE(tree.columnWidth(1), narrow);
    QCOMPARE(tree.columnWidth(2), narrow);

    QTRY_VERIFY_WITH_TIMEOUT(tree.columnWidth(1) > narrow && tree.columnWidth(2) > narrow,
                             kWindowWaitMs);
    QVERIFY(sinceWindowStart.elapsed() >= DevicesTreeView::kContentResizeWindowMs);
    // Sized as resizeColumnToContents sizes a column.
    const QAbstractItemView &itemView = tree;
    for (int column : {1, 2})
        QCOMPARE(tree.columnWidth(column), qMax(itemView.sizeHintForColumn(column),
                                                tree.header()->sectionSizeHint(column)));
}

void TestDevicesTreeView::setAutoResizeAnnouncesChangesOnly()
{
    DevicesTreeView tree(false, false, false, true);
    QSignalSpy changes(&tree, &DevicesTreeView::sigAutoResizeChanged);
    tree.setAutoResize(false);
    QCOMPARE(changes.count(), 0);
    tree.setAutoResize(true);
    QCOMPARE(changes.count(), 1);
    QCOMPARE(changes.first().at(0).toBool(), true);
    QVERIFY(tree.getAutoResizeAction()->isChecked());
    tree.getAutoResizeAction()->trigger(); // unchecks
    QVERIFY(!tree.isAutoResize());
    QCOMPARE(changes.count(), 2);
}

// ---- Check-box header ----------------------------------------------------------------

void TestDevicesTreeView::checkBoxHeaderToggles_data()
{
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<int>("clickedSection");
    QTest::addColumn<bool>("toggled");
    QTest::newRow("click-on-check-section") << true << 1 << true;
    QTest::newRow("click-on-other-section") << true << 0 << false;
    QTest::newRow("click-while-disabled") << false << 1 << false;
}

void TestDevicesTreeView::checkBoxHeaderToggles()
{
    QFETCH(bool, enabled);
    QFETCH(int, clickedSection);
    QFETCH(bool, toggled);

    QStandardItemModel items(1, 3);
    HVCheckBox checkBox;
    checkBox.setModel(&items);
    checkBox.setColumnPosition(1);
    checkBox.setText(QStringLiteral("Apply"));
    checkBox.resize(300, 30);
    checkBox.show();
    QVERIFY(QTest::qWaitForWindowExposed(&checkBox));
    checkBox.setEnabled(enabled);
    QCOMPARE(checkBox.columnPosition(), 1);
    QCOMPARE(checkBox.text(), QStringLiteral("Apply"));

    QSignalSpy toggles(&checkBox, &HVCheckBox::toggled);
    const QPoint pos(checkBox.sectionViewportPosition(clickedSection)
                         + checkBox.sectionSize(clickedSection) / 2,
                     checkBox.height() / 2);
    QTest::mouseClick(checkBox.viewport(), Qt::LeftButton, {}, pos);
    QCOMPARE(toggles.count(), toggled ? 1 : 0);
    QCOMPARE(checkBox.isChecked(), toggled);
    if (toggled) {
        QCOMPARE(toggles.first().at(0).toBool(), true);
        QTest::mouseClick(checkBox.viewport(), Qt::LeftButton, {}, pos);
        QCOMPARE(toggles.count(), 2);
        QVERIFY(!checkBox.isChecked());
    }
}

void TestDevicesTreeView::checkBoxHeaderSetCheckedIgnoredWhileDisabled()
{
    HVCheckBox checkBox;
    QSignalSpy toggles(&checkBox, &HVCheckBox::toggled);
    checkBox.setEnabled(false);
    checkBox.setChecked(true);
    QVERIFY(!checkBox.isChecked());
    checkBox.setEnabled(true);
    checkBox.setChecked(true);
    QVERIFY(checkBox.isChecked());
    checkBox.setChecked(true);
    QVERIFY(checkBox.isChecked());
    // Set from outside, not by the user: no signal.
    QCOMPARE(toggles.count(), 0);
}

// ---- Tree header and child table -----------------------------------------------------

void TestDevicesTreeView::treeHeaderDeletesItsObjects()
{
    auto header = std::make_unique<DHTreeHeaderView>();
    QCOMPARE(header->orientation(), Qt::Horizontal);
    QVERIFY(header->sectionsClickable());
    QPointer<QObject> first = new QObject;
    QPointer<QObject> replaced = new QObject;
    QPointer<QObject> second = new QObject;
    header->setObject(1, first);
    header->setObject(2, replaced);
    header->setObject(2, second);
    QVERIFY(replaced.isNull());
    QCOMPARE(header->object(2), second.data());
    header.reset();
    QVERIFY(first.isNull());
    QVERIFY(second.isNull());
}

void TestDevicesTreeView::childTableRequestsAndSelectsRows()
{
    QStandardItemModel items(3, 3);
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 3; ++column)
            items.setItem(row, column, new QStandardItem(QStringLiteral("%1/%2").arg(row).arg(column)));
    ChildTableView table;
    table.setModel(&items);
    table.resize(400, 300);
    table.show();
    QVERIFY(QTest::qWaitForWindowExposed(&table));

    QSignalSpy menus(&table, &ChildTableView::sigContextMenuRequest);
    QSignalSpy tips(&table, &ChildTableView::sigToolTipRequest);
    const QModelIndex cell = items.index(1, 2);
    const QPoint pos = table.visualRect(cell).center();
    QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, pos, table.viewport()->mapToGlobal(pos));
    QApplication::sendEvent(table.viewport(), &menuEvent);
    QCOMPARE(menus.count(), 1);
    QCOMPARE(menus.first().at(0).value<QModelIndex>(), cell);
    QCOMPARE(menus.first().at(1).toInt(), 2);
    QCOMPARE(menus.first().at(2).toPoint(), table.viewport()->mapToGlobal(pos));

    QHelpEvent tipEvent(QEvent::ToolTip, pos, table.viewport()->mapToGlobal(pos));
    QApplication::sendEvent(table.viewport(), &tipEvent);
    QCOMPARE(tips.count(), 1);
    QCOMPARE(tips.first().at(0).value<QModelIndex>(), cell);

    table.setCurrentIndex(items.index(2, 1));
    const QModelIndexList selected = table.selectionModel()->selectedIndexes();
    QCOMPARE(selected.size(), 3);
    for (const QModelIndex &index : selected)
        QCOMPARE(index.row(), 2);
}

FLASH_TEST_GUI_MAIN(TestDevicesTreeView)
#include "tst_devicestreeview.moc"
