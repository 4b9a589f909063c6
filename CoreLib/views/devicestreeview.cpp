#include "devicestreeview.h"

#include "columnselectormenu.h"
#include "controllerdata.h"
#include "devicedata.h"
#include "deviceselectormodel.h"
#include "devicestatusmodel.h"
#include "dhstyleditemdelegate.h"
#include "dhtreemodel.h"
#include "maindata.h"

#include <QAbstractItemDelegate>
#include <QAction>
#include <QHeaderView>
#include <QHelpEvent>
#include <QMetaMethod>
#include <QPointer>

namespace {

// The three column-id lists behind a model, when it is a device tree model
// or one of its proxies.
bool columnIdLists(const QAbstractItemModel *model, QList<int> *mainIds,
                   QList<int> *controllerIds, QList<int> *deviceIds)
{
    if (auto *proxy = qobject_cast<const DHTreeProxyModel *>(model)) {
        *mainIds = proxy->mainColumnIds();
        *controllerIds = proxy->controllerColumnIds();
        *deviceIds = proxy->deviceColumnIds();
        return true;
    }
    if (auto *tree = qobject_cast<const DHTreeModel *>(model)) {
        *mainIds = tree->mainColumnIds();
        *controllerIds = tree->controllerColumnIds();
        *deviceIds = tree->deviceColumnIds();
        return true;
    }
    return false;
}

int idAt(const QList<int> &ids, int position)
{
    return position >= 0 && position < ids.size() ? ids.at(position) : 0;
}

QMetaMethod findMethod(const QObject *object, const char *signature)
{
    const QMetaObject *meta = object->metaObject();
    const int index = meta->indexOfMethod(QMetaObject::normalizedSignature(signature).constData());
    return index < 0 ? QMetaMethod() : meta->method(index);
}

// The members the view connects by name, present on the device tree's
// models and proxies only.
const char kExpandSignal[] = "sigExpandNode(QModelIndex)";
const char kExpandSlot[] = "expand(QModelIndex)";
const char kContextMenuSignal[] = "sigContextMenuRequest(QModelIndex,QWidget*,int,QPoint)";
const char kContextMenuSlot[] = "slotItemContextMenu(QModelIndex,QWidget*,int,QPoint)";
const char kToolTipSignal[] = "sigToolTipRequest(QModelIndex,QWidget*,int,QPoint)";
const char kToolTipSlot[] = "slotItemToolTipRequest(QModelIndex,QWidget*,int,QPoint)";

} // namespace

DevicesTreeView::DevicesTreeView(bool sortable, bool columnsSelectable, bool columnsMovable,
                                 bool autoResizeSelectable, QWidget *parent)
    : QTreeView(parent),
      sortable(sortable),
      columnsSelectable(columnsSelectable),
      columnsMovable(columnsMovable),
      autoResizeSelectable(autoResizeSelectable),
      autoResize(!autoResizeSelectable)
{
    setLineWidth(1);
    setMidLineWidth(0);
    setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setContextMenuPolicy(Qt::CustomContextMenu);

    connect(this, &QWidget::customContextMenuRequested, this,
            &DevicesTreeView::onCustomContextMenuRequested);
    connect(this, &QTreeView::expanded, this, &DevicesTreeView::onResizeAllColumnsToContent);
    connect(this, &QTreeView::collapsed, this, &DevicesTreeView::onResizeAllColumnsToContent);

    if (sortable)
        setSortingEnabled(true);

    configureHeaderMenu(header());

    autoResizeAction = new QAction(tr("Autoresize columns"), this);
    autoResizeAction->setCheckable(true);
    autoResizeAction->setChecked(false);
    connect(autoResizeAction, &QAction::triggered, this, &DevicesTreeView::setAutoResize);

    configureHeaderSections(header());

    connect(this, &QAbstractItemView::iconSizeChanged, this,
            [this]() { measuringOptionValid = false; });

    pendingResizeTimer.setSingleShot(true);
    connect(&pendingResizeTimer, &QTimer::timeout, this, &DevicesTreeView::onResizeWindowEnded);
    resizeTimer.start();
}

DevicesTreeView::~DevicesTreeView()
{
    // The editors go with the view's children, after the view's own
    // members: they must not reach the record of their heights then.
    for (auto editor = editorCellHeights.keyBegin(); editor != editorCellHeights.keyEnd(); ++editor)
        disconnect(*editor, &QObject::destroyed, this, nullptr);
}

void DevicesTreeView::configureHeaderMenu(QHeaderView *headerView)
{
    if (!headerView || !(columnsSelectable || autoResizeSelectable))
        return;
    headerView->setToolTip(tr("Right-click to show/hide columns"));
    headerView->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(headerView, &QWidget::customContextMenuRequested, this,
            &DevicesTreeView::onColumnShowHideContextMenuRequested, Qt::UniqueConnection);
}

void DevicesTreeView::configureHeaderSections(QHeaderView *headerView)
{
    if (!headerView)
        return;
    headerView->setSectionsMovable(columnsMovable);
    connect(headerView, &QHeaderView::sectionMoved, this, &DevicesTreeView::onSectionMoved,
            Qt::UniqueConnection);
    connect(headerView, &QHeaderView::sectionResized, this, &DevicesTreeView::onSectionResized,
            Qt::UniqueConnection);
    connect(headerView, &QHeaderView::sortIndicatorChanged, this,
            &DevicesTreeView::onSortIndicatorChanged, Qt::UniqueConnection);
}

// ---- Model ---------------------------------------------------------------------------

void DevicesTreeView::connectModelSignal(const char *modelSignal, const char *viewSlot)
{
    const QMetaMethod signal = findMethod(model(), modelSignal);
    const QMetaMethod slot = findMethod(this, viewSlot);
    if (signal.isValid() && slot.isValid())
        connect(model(), signal, this, slot, Qt::UniqueConnection);
}

void DevicesTreeView::connectViewSignal(const char *viewSignal, const char *modelSlot)
{
    const QMetaMethod signal = findMethod(this, viewSignal);
    const QMetaMethod slot = findMethod(model(), modelSlot);
    if (signal.isValid() && slot.isValid())
        connect(this, signal, model(), slot, Qt::UniqueConnection);
}

void DevicesTreeView::disconnectModel(QAbstractItemModel *oldModel)
{
    disconnect(oldModel, &QAbstractItemModel::dataChanged, this,
               &DevicesTreeView::onResizeColumnsToContent);
    disconnect(oldModel, &QAbstractItemModel::modelReset, this,
               &DevicesTreeView::refreshShowHideActions);
    disconnect(oldModel, &QAbstractItemModel::rowsInserted, this,
               &DevicesTreeView::refreshRowSettings);
    const QMetaMethod expandSignal = findMethod(oldModel, kExpandSignal);
    if (expandSignal.isValid())
        disconnect(oldModel, expandSignal, this, findMethod(this, kExpandSlot));
    disconnect(this, &DevicesTreeView::sigContextMenuRequest, oldModel, nullptr);
    disconnect(this, &DevicesTreeView::sigToolTipRequest, oldModel, nullptr);
}

void DevicesTreeView::dataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight,
                                  const QVector<int> &roles)
{
    // The base tree view measures the whole row again (the size hint of
    // every column, text layout included) for each changed cell, to keep its
    // row heights current. Modules announce their cells one by one, many at
    // a time (a transfer step announces the firmware cells of every row of
    // its port, a mode change a dozen cells of its row), so measuring the
    // row each time would keep the main thread busy for no change.
    //
    // A module row's height follows its firmware editors: its other cells
    // hold one line of text in the view's font beside 16-pixel images and
    // never change the height, so such a cell is only refreshed and
    // repainted. A cell with a persistent editor is refreshed first and then
    // measured on its own; the row is measured again only when that cell's
    // height differs from the last one seen (or none was seen yet). A
    // top-level row, column 0 (which also carries the row's expand mark) and
    // any range of cells still take the base course.
    const bool moduleCell = topLeft.isValid() && topLeft == bottomRight
                            && topLeft.column() != 0 && topLeft.parent().isValid();
    if (!moduleCell) {
        QTreeView::dataChanged(topLeft, bottomRight, roles);
        return;
    }
    QAbstractItemView::dataChanged(topLeft, bottomRight, roles);
    // The only editors of this view are the persistent ones.
    QWidget *editor = indexWidget(topLeft);
    if (editor && rememberCellHeight(editor, cellHeightHint(topLeft, editor)))
        measureRowAgain(topLeft, bottomRight, roles);
}

void DevicesTreeView::measureRowAgain(const QModelIndex &topLeft, const QModelIndex &bottomRight,
                                      const QVector<int> &roles)
{
    // A few rows are measured at once. A burst of them (every row is told
    // when a run starts and ends) is left to the next layout pass instead,
    // which measures the rows it shows, once, however many changed.
    if (rowsLayoutPending)
        return;
    if (rowsMeasuredInBurst < kRowsMeasuredPerBurst) {
        if (rowsMeasuredInBurst++ == 0)
            QTimer::singleShot(0, this, [this]() { rowsMeasuredInBurst = 0; });
        QTreeView::dataChanged(topLeft, bottomRight, roles);
        return;
    }
    measureAllRowsAgain();
}

void DevicesTreeView::measureAllRowsAgain()
{
    // The next layout pass measures the rows it shows, once.
    rowsLayoutPending = true;
    scheduleDelayedItemsLayout();
}

void DevicesTreeView::doItemsLayout()
{
    rowsLayoutPending = false;
    QTreeView::doItemsLayout();
}

bool DevicesTreeView::rememberCellHeight(QWidget *editor, int height)
{
    auto known = editorCellHeights.find(editor);
    if (known == editorCellHeights.end()) {
        // Forget the editor when it goes, before another can take its address.
        connect(editor, &QObject::destroyed, this,
                [this, editor]() { editorCellHeights.remove(editor); });
        editorCellHeights.insert(editor, height);
        return true;
    }
    if (known.value() == height)
        return false;
    known.value() = height;
    return true;
}

int DevicesTreeView::cellHeightHint(const QModelIndex &index, const QWidget *editor) const
{
    // As the base view measures a cell with a persistent editor: the
    // editor's size hint within the editor's limits, and the delegate's hint.
    int height = qBound(editor->minimumSize().height(), editor->sizeHint().height(),
                        editor->maximumSize().height());
    if (QAbstractItemDelegate *delegate = itemDelegate(index))
        height = qMax(height, delegate->sizeHint(measuringOption(), index).height());
    return height;
}

const QStyleOptionViewItem &DevicesTreeView::measuringOption() const
{
    // Building the view's style option copies its font, palette and locale;
    // what a size hint reads of it changes only with the events below.
    if (!measuringOptionValid) {
        measuringOptionCache = viewOptions();
        measuringOptionValid = true;
    }
    return measuringOptionCache;
}

void DevicesTreeView::changeEvent(QEvent *event)
{
    switch (event->type()) {
    case QEvent::FontChange:
    case QEvent::StyleChange:
    case QEvent::PaletteChange:
    case QEvent::LocaleChange:
    case QEvent::LayoutDirectionChange:
        measuringOptionValid = false;
        break;
    default:
        break;
    }
    QTreeView::changeEvent(event);
}

void DevicesTreeView::setModel(QAbstractItemModel *newModel)
{
    QAbstractItemModel *previous = model();
    if (previous && previous != newModel)
        disconnectModel(previous);

    if (newModel) {
        connect(newModel, &QAbstractItemModel::dataChanged, this,
                &DevicesTreeView::onResizeColumnsToContent, Qt::UniqueConnection);
        connect(newModel, &QAbstractItemModel::modelReset, this,
                &DevicesTreeView::refreshShowHideActions, Qt::UniqueConnection);
        connect(newModel, &QAbstractItemModel::rowsInserted, this,
                &DevicesTreeView::refreshRowSettings, Qt::UniqueConnection);
    }

    QTreeView::setModel(newModel);

    if (newModel) {
        connectModelSignal(kExpandSignal, kExpandSlot);
        connectViewSignal(kContextMenuSignal, kContextMenuSlot);
        connectViewSignal(kToolTipSignal, kToolTipSlot);
    }

    if (auto *status = qobject_cast<DeviceStatusModel *>(newModel)) {
        if (DHTreeModel *source = status->treeModel()) {
            source->installHeaderView(this);
            // The new header gets the same menu and state reporting as the
            // one the view was built with.
            configureHeaderMenu(header());
            configureHeaderSections(header());
            source->installDelegates(this);
        }
    } else if (auto *selector = qobject_cast<DeviceSelectorModel *>(newModel)) {
        if (DHTreeModel *source = selector->treeModel())
            source->installDelegates(this);
    }

    refreshShowHideActions();
}

// ---- Requests to the model -----------------------------------------------------------

bool DevicesTreeView::event(QEvent *event)
{
    // Only a tool-tip event that the viewport left unanswered (a cell
    // without a tool-tip text) arrives here.
    if (event->type() == QEvent::ToolTip) {
        const QPoint globalPos = static_cast<QHelpEvent *>(event)->globalPos();
        const QPoint pos = viewport()->mapFromGlobal(globalPos);
        const QModelIndex index = indexAt(pos);
        if (index.isValid())
            emit sigToolTipRequest(index, this, columnAt(pos.x()), globalPos);
    }
    return QTreeView::event(event);
}

void DevicesTreeView::onCustomContextMenuRequested(QPoint pos)
{
    const QModelIndex index = indexAt(pos);
    if (index.isValid())
        emit sigContextMenuRequest(index, this, columnAt(pos.x()), viewport()->mapToGlobal(pos));
}

// ---- Persistent editors --------------------------------------------------------------

void DevicesTreeView::refreshRowSettings(QModelIndex parent, int first, int last)
{
    // Port rows sit at the top level and have no editors.
    if (!parent.isValid() || !model())
        return;
    const int columns = model()->columnCount(parent);
    for (int row = first; row <= last; ++row) {
        for (int column = 0; column < columns; ++column) {
            const QModelIndex cell = model()->index(row, column, parent);
            if (!cell.isValid())
                continue;
            auto *delegate = qobject_cast<DHStyledItemDelegate *>(itemDelegate(cell));
            if (!delegate || !delegate->hasEditor())
                continue;
            openPersistentEditor(cell);
            // The row is measured with the editor as it stands now; its first
            // change is then told from what the row was measured with.
            if (QWidget *editor = indexWidget(cell)) {
                editor->ensurePolished();
                rememberCellHeight(editor, cellHeightHint(cell, editor));
            }
        }
    }
}

// ---- Column sizing -------------------------------------------------------------------

void DevicesTreeView::onResizeAllColumnsToContent()
{
    if (autoResize && model()) {
        // Measure with the viewport at its widest, hidden, in one pass. A view
        // that was not showing stays hidden afterwards.
        const bool wasShown = !isHidden();
        if (wasShown)
            hide();
        const QRect geometry = viewport()->geometry();
        viewport()->setGeometry(QRect(geometry.topLeft(), QSize(QWIDGETSIZE_MAX, geometry.height())));
        const int columns = model()->columnCount();
        for (int column = 0; column < columns; ++column)
            resizeColumnToContents(column);
        viewport()->setGeometry(geometry);
        if (wasShown)
            show();
    }
    resizeTimer.restart();
}

void DevicesTreeView::onResizeColumnsToContent(QModelIndex topLeft, QModelIndex bottomRight,
                                               QVector<int> roles)
{
    Q_UNUSED(roles)
    if (!autoResize || !topLeft.isValid() || !bottomRight.isValid())
        return;
    for (int column = topLeft.column(); column <= bottomRight.column(); ++column) {
        if (!pendingColumns.contains(column))
            pendingColumns.append(column);
    }
    resizePendingColumns();
}

void DevicesTreeView::onResizeWindowEnded()
{
    if (!autoResize || !model()) {
        pendingColumns.clear();
        return;
    }
    resizePendingColumns();
}

void DevicesTreeView::resizePendingColumns()
{
    const qint64 elapsed = resizeTimer.elapsed();
    if (elapsed <= kContentResizeWindowMs) {
        // The columns wait for the window's end (the first change after it
        // sizes them sooner).
        if (!pendingResizeTimer.isActive())
            pendingResizeTimer.start(int(kContentResizeWindowMs - elapsed) + 1);
        return;
    }
    pendingResizeTimer.stop();
    for (int column : qAsConst(pendingColumns))
        resizeColumnToContents(column);
    pendingColumns.clear();
    resizeTimer.restart();
}

void DevicesTreeView::setAutoResize(bool enable)
{
    if (enable == autoResize)
        return;
    autoResize = enable;
    autoResizeAction->setChecked(enable);
    emit sigAutoResizeChanged(enable);
}

// ---- Header menu ---------------------------------------------------------------------

int DevicesTreeView::columnActionCount() const
{
    QList<int> mainIds, controllerIds, deviceIds;
    if (columnIdLists(model(), &mainIds, &controllerIds, &deviceIds))
        return qMax(mainIds.size(), qMax(controllerIds.size(), deviceIds.size()));
    return model() ? model()->columnCount() : 0;
}

QString DevicesTreeView::columnHeaderText(int position) const
{
    QList<int> mainIds, controllerIds, deviceIds;
    if (!columnIdLists(model(), &mainIds, &controllerIds, &deviceIds))
        return model() ? model()->headerData(position, Qt::Horizontal, Qt::DisplayRole).toString()
                       : QString();
    if (const int id = idAt(deviceIds, position))
        return DeviceData::getHeaderData(id, Qt::DisplayRole).toString();
    if (const int id = idAt(controllerIds, position))
        return ControllerData::getHeaderData(id, Qt::DisplayRole).toString();
    if (const int id = idAt(mainIds, position))
        return MainData::getHeaderData(id, Qt::DisplayRole).toString();
    return QString();
}

void DevicesTreeView::refreshShowHideActions()
{
    while (!columnActions.isEmpty()) {
        QAction *action = columnActions.takeFirst();
        action->disconnect();
        action->deleteLater();
    }
    const int count = columnActionCount();
    for (int position = 0; position < count; ++position) {
        auto *action = new QAction(this);
        const QString text = columnHeaderText(position);
        if (!text.isEmpty()) {
            action->setText(text);
            if (position > 0) {
                action->setCheckable(true);
                action->setChecked(!isColumnHidden(position));
            }
        }
        connect(action, &QAction::triggered, this, &DevicesTreeView::onColumnShowHide);
        columnActions.append(action);
    }
}

void DevicesTreeView::onColumnShowHideContextMenuRequested(QPoint pos)
{
    if (!((!columnActions.isEmpty() && columnsSelectable) || autoResizeSelectable))
        return;
    QHeaderView *headerView = header();
    QPointer<ColumnSelectorMenu> menu = new ColumnSelectorMenu(headerView);
    if (columnsSelectable) {
        for (int position = 0; position < columnActions.size(); ++position) {
            QAction *action = columnActions.at(position);
            action->setChecked(!isColumnHidden(position));
            menu->addAction(action);
        }
    }
    if (autoResizeSelectable) {
        if (!menu->actions().isEmpty())
            menu->addSeparator();
        menu->addAction(autoResizeAction);
    }
    if (!menu->actions().isEmpty())
        menu->exec(headerView->mapToGlobal(pos));
    // The header may have gone while the menu was open.
    delete menu.data();
}

void DevicesTreeView::onColumnShowHide(bool shown)
{
    const int position = columnActions.indexOf(qobject_cast<QAction *>(sender()));
    // Column 0 always stays visible.
    if (position > 0)
        setColumnHidden(position, !shown);
    emit sigSettingsChanged(header()->saveState());
}

// ---- Header state --------------------------------------------------------------------

void DevicesTreeView::onSectionMoved(int logicalIndex, int oldVisualIndex, int newVisualIndex)
{
    Q_UNUSED(logicalIndex)
    Q_UNUSED(oldVisualIndex)
    Q_UNUSED(newVisualIndex)
    emit sigSettingsChanged(header()->saveState());
}

void DevicesTreeView::onSectionResized(int logicalIndex, int oldSize, int newSize)
{
    Q_UNUSED(logicalIndex)
    // A row is as high as the tallest of its shown cells, so a column shown
    // or hidden (its section grows from or shrinks to nothing) changes what
    // every row needs, its editors' recorded heights notwithstanding: the
    // rows are measured again, once. A width alone changes no row's height
    // (no cell of the tree wraps its text, and an editor asks the same
    // height at any width), so the view's own content sizing, which runs
    // throughout an upgrade, measures nothing.
    if (oldSize == 0 || newSize == 0)
        measureAllRowsAgain();
    // The view's own resizing is not reported.
    if (!autoResize)
        emit sigSettingsChanged(header()->saveState());
}

void DevicesTreeView::onSortIndicatorChanged(int logicalIndex, Qt::SortOrder order)
{
    Q_UNUSED(logicalIndex)
    Q_UNUSED(order)
    emit sigSettingsChanged(header()->saveState());
}

void DevicesTreeView::setSettings(QByteArray state)
{
    if (state == header()->saveState())
        return;
    // The header takes a saved state without announcing the sections it
    // shows or hides: the rows are measured again as after a column shown
    // or hidden.
    if (header()->restoreState(state))
        measureAllRowsAgain();
}
