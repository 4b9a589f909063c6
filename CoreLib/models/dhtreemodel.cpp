/*
 * Maps cells to rows and back for one tree. A view's request arrives as an index whose internal
 * pointer is the row; registeredItem checks it with the handler, the row's class picks one of
 * three id lists, and the id at the column goes to the row, which answers itself. Notifications
 * run the other way: the handler's signals name a row and an id, which changedPosition and
 * indexOfItem turn into a position and an index. Structural signals come in begin and end pairs
 * around the handler's change, so rows are counted and located afresh from the handler's tree at
 * each call and never cached here.
 */
#include "dhtreemodel.h"

#include "controllerdata.h"
#include "devicedata.h"
#include "devicehandlerdata.h"
#include "dhtreeheaderview.h"
#include "dhextension.h"
#include "maindata.h"

#include <QAbstractItemDelegate>
#include <QAbstractItemView>
#include <QMenu>
#include <QPointer>
#include <QToolTip>
#include <QTreeView>

#include <algorithm>

// Internal conditions stop a debug build with this file name and the failed
// condition; a release build carries on.
namespace {
// Unused when the checks below expand to nothing, hence maybe_unused.
[[maybe_unused]] constexpr char kSourceName[] = "CoreLib\\dhtreemodel";

// The lists of a fresh model: one column, showing the 32-pixel icon of a
// root row, the port name with its icon, and the module's address and user
// text with its icon.
constexpr int kInitialMainColumnId = MainData::ColTypeIcon32;
constexpr int kInitialControllerColumnId = ControllerData::ColTypeIcon16;
constexpr int kInitialDeviceColumnId = DeviceData::ColModuleUser32;

// Flags of a cell without a column id, or of a row the owner dropped.
constexpr Qt::ItemFlags kEmptyCellFlags = DHDataItem::kDefaultItemFlags;
} // namespace

#if !defined(QT_NO_DEBUG)
// Both branches are void expressions, so a check stands as an ordinary statement. The condition is
// evaluated once, and its text becomes the assertion message.
#define TREE_MODEL_CHECK(cond) ((!(cond)) ? qt_assert(#cond, kSourceName, __LINE__) : qt_noop())
#define TREE_MODEL_CHECK_X(cond, where, what) \
    ((!(cond)) ? qt_assert_x(where, what, kSourceName, __LINE__) : qt_noop())
#else
// The condition is not evaluated in this variant, so it must have no side effects, and code after
// a check still has to handle the failing case, as the constructor does for a null handler.
#define TREE_MODEL_CHECK(cond) qt_noop()
#define TREE_MODEL_CHECK_X(cond, where, what) qt_noop()
#endif

// The order matters: the id lists and the column count are filled before the first connection, so
// a signal from the handler finds the model complete.
DHTreeModel::DHTreeModel(DeviceHandlerData *handler, int treeType, QObject *parent)
    : QAbstractItemModel(parent), handler(handler), treeType(treeType)
{
    TREE_MODEL_CHECK_X(treeType == DHDataItem::kSelectorTree || treeType == DHDataItem::kStatusTree,
                       "Constructor", "Unsupported treeType specified");
    TREE_MODEL_CHECK(handler);
    DHDataItem::registerMetaTypes();

    mainIds = {kInitialMainColumnId};
    controllerIds = {kInitialControllerColumnId};
    deviceIds = {kInitialDeviceColumnId};
    recomputeColumnCount();

    // Without a handler the model stays unconnected: it reports one column and no rows, since
    // parentItem has no root to give.
    if (!handler)
        return;

    using D = DeviceHandlerData;
    // The begin and end pairs must run inside the owner's call: direct.
    connect(handler, &D::sigBeginResetModel, this, &DHTreeModel::slotModelBeginReset,
            Qt::DirectConnection);
    connect(handler, &D::sigEndResetModel, this, &DHTreeModel::slotModelEndReset,
            Qt::DirectConnection);
    // The handler has a separate set of structural signals per tree, because a change in one tree
    // has other parents and row numbers than in the other. Only the set of this model's tree is
    // connected; the reset pair above serves both.
    if (treeType == DHDataItem::kStatusTree) {
        connect(handler, &D::sigStaModelBeginInsertRows, this,
                &DHTreeModel::slotModelBeginInsertRows, Qt::DirectConnection);
        connect(handler, &D::sigStaModelEndInsertRows, this,
                &DHTreeModel::slotModelEndInsertRows, Qt::DirectConnection);
        connect(handler, &D::sigStaModelBeginMoveRows, this,
                &DHTreeModel::slotModelBeginMoveRows, Qt::DirectConnection);
        connect(handler, &D::sigStaModelEndMoveRows, this, &DHTreeModel::slotModelEndMoveRows,
                Qt::DirectConnection);
        connect(handler, &D::sigStaModelBeginRemoveRows, this,
                &DHTreeModel::slotModelBeginRemoveRows, Qt::DirectConnection);
        connect(handler, &D::sigStaModelEndRemoveRows, this,
                &DHTreeModel::slotModelEndRemoveRows, Qt::DirectConnection);
    } else {
        connect(handler, &D::sigSelModelBeginInsertRows, this,
                &DHTreeModel::slotModelBeginInsertRows, Qt::DirectConnection);
        connect(handler, &D::sigSelModelEndInsertRows, this,
                &DHTreeModel::slotModelEndInsertRows, Qt::DirectConnection);
        connect(handler, &D::sigSelModelBeginMoveRows, this,
                &DHTreeModel::slotModelBeginMoveRows, Qt::DirectConnection);
        connect(handler, &D::sigSelModelEndMoveRows, this, &DHTreeModel::slotModelEndMoveRows,
                Qt::DirectConnection);
        connect(handler, &D::sigSelModelBeginRemoveRows, this,
                &DHTreeModel::slotModelBeginRemoveRows, Qt::DirectConnection);
        connect(handler, &D::sigSelModelEndRemoveRows, this,
                &DHTreeModel::slotModelEndRemoveRows, Qt::DirectConnection);
    }
    // These signals do not come in pairs around a change, so the default connection type is
    // enough. They are shared by both trees, and the slots drop rows that have no place in this
    // one.
    connect(handler, &D::sigHeaderChanged, this, &DHTreeModel::slotHeaderChanged);
    connect(handler, &D::sigDataChanged, this, &DHTreeModel::slotDataChanged);
    connect(handler, &D::sigExpandNode, this, &DHTreeModel::slotExpandNode);
    connect(handler, &D::sigExtensionPriAdded, this, &DHTreeModel::slotExtensionPriAdded);
    connect(handler, &D::sigExtensionSecAdded, this, &DHTreeModel::slotExtensionSecAdded);
    connect(handler, &D::sigExtensionRemoved, this, &DHTreeModel::slotExtensionRemoved);
}

DHTreeModel::~DHTreeModel() = default;

// ---- Column ids --------------------------------------------------------------------

void DHTreeModel::setColumnIds(const QList<int> &mainColumnIds,
                               const QList<int> &controllerColumnIds,
                               const QList<int> &deviceColumnIds)
{
    // A reset is needed because new lists change the meaning of existing cells and possibly the
    // number of columns. Lists and count change together inside it, so no view sees the new lists
    // with the old count.
    beginResetModel();
    mainIds = mainColumnIds;
    controllerIds = controllerColumnIds;
    deviceIds = deviceColumnIds;
    recomputeColumnCount();
    endResetModel();
}

void DHTreeModel::recomputeColumnCount()
{
    // The longest list sets the width. Lists of 1, 3 and 2 ids give 3 columns, and a row kind with
    // a shorter list shows empty cells beyond its end. Must be called after any change to the
    // lists.
    columnCountValue = std::max({mainIds.size(), controllerIds.size(), deviceIds.size()});
}

// Decides by the object's class, including derived classes. A null item or a row of another class
// gives RowKindNone, which leads to the empty list in columnIds.
DHTreeModel::RowKinds DHTreeModel::rowKind(const DHDataItem *item)
{
    if (qobject_cast<const DeviceData *>(item))
        return RowKindDevice;
    if (qobject_cast<const ControllerData *>(item))
        return RowKindController;
    if (qobject_cast<const MainData *>(item))
        return RowKindMain;
    return RowKindNone;
}

const QList<int> &DHTreeModel::columnIds(RowKinds kind) const
{
    // Static because a reference is returned: a local list would be gone when the caller reads it.
    // Its size of 0 makes the callers' range checks fail for RowKindNone without a special case.
    static const QList<int> none;
    switch (kind) {
    case RowKindMain:
        return mainIds;
    case RowKindController:
        return controllerIds;
    case RowKindDevice:
        return deviceIds;
    case RowKindNone:
        break;
    }
    return none;
}

// With the ids {7, 0} for a row's kind, column 0 gives 7, while column 1 (the id 0) and column 2
// (beyond the list) both give kNoColumnId. Callers then answer with an empty cell and do not ask
// the row.
int DHTreeModel::cellColumnId(const DHDataItem *item, int column) const
{
    const QList<int> &ids = columnIds(rowKind(item));
    if (column < 0 || column >= ids.size() || ids.at(column) == 0)
        return kNoColumnId;
    return ids.at(column);
}

int DHTreeModel::headerColumnId(int section, RowKinds *kind) const
{
    // One header serves all row kinds, so the kinds compete for a section. With device ids {5} and
    // controller ids {3, 4}, section 0 takes 5 from the device list and section 1 takes 4 from the
    // controller list. Only the upper bound is tested here; callers must reject negative sections
    // first.
    for (RowKinds k : {RowKindDevice, RowKindController, RowKindMain}) {
        const QList<int> &ids = columnIds(k);
        if (section < ids.size() && ids.at(section) != 0) {
            *kind = k;
            return ids.at(section);
        }
    }
    *kind = RowKindNone;
    return -1;
}

// ---- Rows --------------------------------------------------------------------------

DHDataItem *DHTreeModel::registeredItem(const QModelIndex &index) const
{
    if (!index.isValid() || !handler)
        return nullptr;
    // The indexes of this model are created with a DHDataItem pointer, so the cast back from void
    // pointer names exactly that type. An index of another model, such as the proxy, must be
    // mapped to this model first.
    auto *item = static_cast<DHDataItem *>(index.internalPointer());
    // Only the owner's registries are trusted: a row it dropped (and may
    // already have deleted) is never dereferenced.
    if (handler->isMainData(item) || handler->isControllerData(item)
        || handler->isDeviceData(item))
        return item;
    return nullptr;
}

DHDataItem *DHTreeModel::parentItem(const QModelIndex &parent) const
{
    // A valid index whose row was dropped gives null and not the root; otherwise the top rows
    // would appear again beneath it.
    if (parent.isValid())
        return registeredItem(parent);
    DHDataItem *root = handler ? handler->getRootItem(treeType) : nullptr;
    TREE_MODEL_CHECK(root);
    return root;
}

// The parent and the row number are asked for with treeType, as they belong to one tree. The item
// is dereferenced without a registry lookup, so it must be alive. The upper bound of column is not
// checked.
QModelIndex DHTreeModel::indexOfItem(DHDataItem *item, int column) const
{
    if (!item || column < 0 || !handler || item == handler->getRootItem(treeType))
        return QModelIndex();
    DHDataItem *parentRow = item->getParent(treeType);
    if (!parentRow)
        return QModelIndex();
    const int row = parentRow->getChildRow(treeType, item);
    if (row < 0)
        return QModelIndex();
    return createIndex(row, column, item);
}

QModelIndex DHTreeModel::index(int row, int column, const QModelIndex &parent) const
{
    // hasIndex tests row and column against rowCount and columnCount, so a parent cell right of
    // column 0 gives no child index.
    if (!hasIndex(row, column, parent))
        return QModelIndex();
    DHDataItem *parentRow = parentItem(parent);
    if (!parentRow)
        return QModelIndex();
    // Checks the row against the very item that getChild is about to be called on.
    if (row < 0 || row >= parentRow->getChildCount(treeType) || column < 0)
        return QModelIndex();
    return createIndex(row, column, parentRow->getChild(treeType, row));
}

QModelIndex DHTreeModel::parent(const QModelIndex &index) const
{
    DHDataItem *item = registeredItem(index);
    if (!item)
        return QModelIndex();
    DHDataItem *parentRow = item->getParent(treeType);
    // Item views know no root row: a row directly below the root is a top-level row, and its
    // parent is the invalid index.
    if (!parentRow || parentRow == handler->getRootItem(treeType))
        return QModelIndex();
    DHDataItem *grandParent = parentRow->getParent(treeType);
    if (!grandParent)
        return QModelIndex();
    // The row number is the parent's own place below the grandparent, not that of the item asked
    // about. For the third module row of the second port in the status tree, this gives row 1,
    // column 0.
    return createIndex(grandParent->getChildRow(treeType, parentRow), 0, parentRow);
}

int DHTreeModel::rowCount(const QModelIndex &parent) const
{
    // Children hang under the column-0 cell of their parent row only, as the
    // parent indexes this model hands out are column-0 indexes; other cells
    // of the row have none, so no two cells share one set of children.
    if (parent.column() > 0)
        return 0;
    DHDataItem *parentRow = parentItem(parent);
    return parentRow ? parentRow->getChildCount(treeType) : 0;
}

int DHTreeModel::columnCount(const QModelIndex &) const
{
    // The same for all parents, whatever their row kind; cells without an id stay empty.
    return columnCountValue;
}

bool DHTreeModel::hasChildren(const QModelIndex &parent) const
{
    // Goes through rowCount so that both agree, also for cells right of column 0, which have no
    // children.
    return rowCount(parent) != 0;
}

// ---- Cells -------------------------------------------------------------------------

QVariant DHTreeModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid())
        return QVariant();
    DHDataItem *item = registeredItem(index);
    // Answered before the null test and the column-id lookup, so it also works on cells that show
    // nothing. A dropped row gives a variant holding a null pointer, not an empty variant.
    if (role == kRowItemRole)
        return QVariant::fromValue<DHDataItem *>(item);
    if (!item)
        return QVariant();
    const int columnId = cellColumnId(item, index.column());
    return columnId == kNoColumnId ? QVariant() : item->data(columnId, role);
}

Qt::ItemFlags DHTreeModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    DHDataItem *item = registeredItem(index);
    if (!item)
        return kEmptyCellFlags;
    const int columnId = cellColumnId(item, index.column());
    return columnId == kNoColumnId ? kEmptyCellFlags : item->flags(columnId);
}

bool DHTreeModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    DHDataItem *item = registeredItem(index);
    if (!item)
        return false;
    const int columnId = cellColumnId(item, index.column());
    // The result is the row's own verdict. No dataChanged is emitted here; slotDataChanged does
    // that when the handler announces the change.
    return columnId != kNoColumnId && item->setData(columnId, value, role);
}

QVariant DHTreeModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // Rows have no vertical header. Negative sections must stop here because headerColumnId does
    // not test for them.
    if (orientation != Qt::Horizontal || section < 0)
        return QVariant();
    RowKinds kind = RowKindNone;
    const int columnId = headerColumnId(section, &kind);
    switch (kind) {
    case RowKindDevice:
        return DeviceData::getHeaderData(columnId, role);
    case RowKindController:
        return ControllerData::getHeaderData(columnId, role);
    case RowKindMain:
        return MainData::getHeaderData(columnId, role);
    case RowKindNone:
        break;
    }
    return QVariant();
}

bool DHTreeModel::setHeaderData(int section, Qt::Orientation orientation,
                                const QVariant &value, int role)
{
    // Check states are the one header role accepted. True then means that the section has a column
    // id, not that a value was stored.
    if (orientation != Qt::Horizontal || section < 0 || role != Qt::CheckStateRole)
        return false;
    RowKinds kind = RowKindNone;
    const int columnId = headerColumnId(section, &kind);
    switch (kind) {
    case RowKindDevice:
        // Module rows keep no header check state; the store takes nothing.
        DeviceData::setHeaderData(columnId, value, role);
        return true;
    case RowKindController:
    case RowKindMain:
        // Port and root rows keep no header check state either.
        return true;
    case RowKindNone:
        break;
    }
    return false;
}

void DHTreeModel::installHeaderView(QTreeView *view)
{
    if (view)
        view->setHeader(new DHTreeHeaderView(view));
}

// Reads the current lists, so it has to run after setColumnIds; later changes to the lists do not
// update the view's delegates. A view assigns delegates by column, so a module delegate also
// serves the port and root rows at that position.
void DHTreeModel::installDelegates(QAbstractItemView *view)
{
    if (!view)
        return;
    for (int position = 0; position < columnCountValue && position < deviceIds.size();
         ++position) {
        const int columnId = deviceIds.at(position);
        if (columnId == 0)
            continue;
        // A null delegate means that the id has no special one, and the column keeps what the view
        // already uses.
        if (QAbstractItemDelegate *delegate = DeviceData::createDelegate(view, columnId))
            view->setItemDelegateForColumn(position, delegate);
    }
}

// ---- The owner's structural signals ---------------------------------------------------

void DHTreeModel::slotModelBeginReset()
{
    beginResetModel();
}

void DHTreeModel::slotModelEndReset()
{
    endResetModel();
}

void DHTreeModel::slotModelBeginInsertRows(DHDataItem *insParent, int first, int last)
{
    // The index must be taken before the tree changes. The root gives the invalid index, which
    // item models read as the top level. Adding two rows after three existing ones arrives as
    // first 3, last 4.
    beginInsertRows(indexOfItem(insParent, 0), first, last);
}

void DHTreeModel::slotModelEndInsertRows()
{
    endInsertRows();
}

void DHTreeModel::slotModelBeginMoveRows(DHDataItem *sourceParent, int sourceFirst,
                                         int sourceLast, DHDataItem *destinationParent,
                                         int destinationRow)
{
    // All positions are numbered as before the move. To put row 0 behind row 1 of the same parent,
    // destinationRow is 2, the row in front of which it lands.
    beginMoveRows(indexOfItem(sourceParent, 0), sourceFirst, sourceLast,
                  indexOfItem(destinationParent, 0), destinationRow);
}

void DHTreeModel::slotModelEndMoveRows()
{
    endMoveRows();
}

void DHTreeModel::slotModelBeginRemoveRows(DHDataItem *delParent, int first, int last)
{
    // Runs while the rows are still in the tree, as views and the proxy may still read them until
    // the removal begins.
    beginRemoveRows(indexOfItem(delParent, 0), first, last);
}

void DHTreeModel::slotModelEndRemoveRows()
{
    endRemoveRows();
}

// ---- Row notifications --------------------------------------------------------------

int DHTreeModel::changedPosition(DHDataItem *dataItem, int cdataColumnId) const
{
    if (!dataItem || !handler)
        return -1;
    // Class and registry must agree, so a row already taken out of its registry is not announced.
    // With device ids {4, 9, 9}, the id 9 gives position 1 and the id 7 gives -1.
    RowKinds kind = RowKindNone;
    if (qobject_cast<DeviceData *>(dataItem) && handler->isDeviceData(dataItem))
        kind = RowKindDevice;
    else if (qobject_cast<ControllerData *>(dataItem) && handler->isControllerData(dataItem))
        kind = RowKindController;
    else if (qobject_cast<MainData *>(dataItem) && handler->isMainData(dataItem))
        kind = RowKindMain;
    else
        return -1;
    // Only the first position carrying the id is announced.
    return columnIds(kind).indexOf(cdataColumnId);
}

void DHTreeModel::slotDataChanged(DHDataItem *dataItem, int cdataColumnId)
{
    const int position = changedPosition(dataItem, cdataColumnId);
    if (position < 0)
        return;
    // Invalid when the row has no parent in this tree, which is how a change meant for the other
    // tree ends here.
    const QModelIndex cell = indexOfItem(dataItem, position);
    if (cell.isValid())
        emit dataChanged(cell, cell);
}

void DHTreeModel::slotHeaderChanged(DHDataItem *dataItem, int cdataColumnId)
{
    const int position = changedPosition(dataItem, cdataColumnId);
    // The row is needed only to pick the id list and to prove that it belongs to this tree; the
    // notification itself names a section, and views fetch its content again through headerData.
    if (position < 0 || !indexOfItem(dataItem, position).isValid())
        return;
    emit headerDataChanged(Qt::Horizontal, position, position);
}

void DHTreeModel::slotExpandNode(DHDataItem *dataItem)
{
    // Column 0 because children hang under that cell. The model cannot expand anything itself, so
    // it passes the index on by signal.
    const QModelIndex node = indexOfItem(dataItem, 0);
    if (node.isValid())
        emit sigExpandNode(node);
}

void DHTreeModel::slotExtensionPriAdded(DHDataItem *item, DHExtension *)
{
    // Goes first so that the proxy has rebuilt its rows before the expand request is mapped
    // through it.
    emit sigInvalidateFilter();
    slotExpandNode(item);
}

void DHTreeModel::slotExtensionSecAdded(DHDataItem *item, DHExtension *)
{
    emit sigInvalidateFilter();
    slotExpandNode(item);
}

void DHTreeModel::slotExtensionRemoved(DHDataItem *item)
{
    emit sigInvalidateFilter();
    // The row stays and is not expanded; just its first cell is announced as changed.
    const QModelIndex cell = indexOfItem(item, 0);
    if (cell.isValid())
        emit dataChanged(cell, cell);
}

// ---- Current row, context menu, tool tip ---------------------------------------------

void DHTreeModel::slotItemCurrent(QModelIndex index, QWidget *)
{
    DHDataItem *item = registeredItem(index);
    if (!item)
        return;
    // Starts each walk with fresh flags, so nothing set for the previous row carries over.
    currentFlags = DHDataItem::ExtCurrentFlags();
    item->dhItemCurrent(static_cast<tChains>(treeType), item, currentFlags);
}

void DHTreeModel::slotItemContextMenu(QModelIndex index, QWidget *widget, int column,
                                      QPoint globalPos)
{
    // Guarded because the calls below run code of the row and its extensions, which may delete the
    // row; it is tested again after them.
    QPointer<DHDataItem> item = registeredItem(index);
    if (!item)
        return;
    // The id 0 is passed on like any other; only a column beyond the list
    // has none.
    const QList<int> &ids = columnIds(rowKind(item));
    if (column < 0 || column >= ids.size())
        return;
    const int columnId = ids.at(column);

    const auto chain = static_cast<tChains>(treeType);
    // The widget is the menu's parent and deletes it when it goes away, so this pointer is guarded
    // too.
    QPointer<QMenu> menu = new QMenu(widget);
    // The row adds its actions first, then the primary extension, then the secondary ones, which
    // sets their order in the menu.
    item->itemContextMenu(chain, item, widget, columnId, menu);
    if (item) {
        if (DHExtension *extension = item->getPriExtension())
            extension->extItemContextMenu(chain, item, widget, columnId, menu);
        // A local list of guarded pointers: an extension deleted by an earlier one's handler reads
        // as null and is skipped.
        const QList<QPointer<DHExtension>> secondary = item->getSecExtensions({}, QString());
        for (const QPointer<DHExtension> &extension : secondary) {
            if (extension && item && menu)
                extension->extItemContextMenu(chain, item, widget, columnId, menu);
        }
    }
    // The menu runs modal; the row or the widget may go away meanwhile, which
    // the guarded pointer notices.
    if (menu && !menu->actions().isEmpty())
        menu->exec(globalPos);
    // Frees the menu now and not only with the widget. If the widget already took it along, the
    // pointer is null and the delete does nothing.
    delete menu.data();
}

void DHTreeModel::slotItemToolTipRequest(QModelIndex index, QWidget *widget, int column,
                                         QPoint globalPos)
{
    DHDataItem *item = registeredItem(index);
    if (!item)
        return;
    const QList<int> &ids = columnIds(rowKind(item));
    if (column < 0 || column >= ids.size())
        return;
    const int columnId = ids.at(column);

    QString text;
    // Unlike the context menu, only the primary extension is asked. Without one the text stays
    // empty.
    if (DHExtension *extension = item->getPriExtension())
        extension->extItemToolTip(static_cast<tChains>(treeType), item, widget, columnId, text);
    // An empty text hides any tool tip on screen.
    QToolTip::showText(globalPos, text, widget);
}
