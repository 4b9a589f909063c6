/*
 * Stands between a view and a DHTreeModel it creates, translating indexes in both directions. A
 * current-row change in the selection model is mapped to the source, resolved to its row item and
 * emitted; a row named through slotSetCurrentRowItem takes the reverse path into the selection.
 * Menu and tool-tip requests go down with source indexes, and expand requests come up with proxy
 * indexes.
 */
#include "dhtreeproxymodel.h"

#include "dhdataitem.h"
#include "dhtreemodel.h"

#include <QItemSelectionModel>

DHTreeProxyModel::DHTreeProxyModel(DeviceHandlerData *handler, int treeType, QObject *parent)
    : QSortFilterProxyModel(parent), handler(handler)
{
    DHDataItem::registerMetaTypes();
    source = new DHTreeModel(handler, treeType, this);
    setSourceModel(source);
    // Built on the proxy, not the source, so it holds proxy indexes like the view that uses it.
    selection = new QItemSelectionModel(this, this);

    connect(selection, &QItemSelectionModel::currentRowChanged, this,
            &DHTreeProxyModel::slotCurrentRowChanged);
    connect(source, &DHTreeModel::sigExpandNode, this, &DHTreeProxyModel::slotExpandNode);
    connect(source, &DHTreeModel::sigInvalidateFilter, this, &QSortFilterProxyModel::invalidate);
    connect(this, &DHTreeProxyModel::sigItemContextMenu, source,
            &DHTreeModel::slotItemContextMenu);
    connect(this, &DHTreeProxyModel::sigItemToolTipRequest, source,
            &DHTreeModel::slotItemToolTipRequest);
}

DHTreeProxyModel::~DHTreeProxyModel() = default;

DHTreeModel *DHTreeProxyModel::treeModel() const
{
    // Null when the source model was removed or replaced by another class; the column-id methods
    // then do nothing or return empty lists.
    return qobject_cast<DHTreeModel *>(sourceModel());
}

void DHTreeProxyModel::setColumnIds(const QList<int> &mainColumnIds,
                                    const QList<int> &controllerColumnIds,
                                    const QList<int> &deviceColumnIds)
{
    if (DHTreeModel *model = treeModel())
        model->setColumnIds(mainColumnIds, controllerColumnIds, deviceColumnIds);
}

QList<int> DHTreeProxyModel::mainColumnIds() const
{
    DHTreeModel *model = treeModel();
    return model ? model->mainColumnIds() : QList<int>();
}

QList<int> DHTreeProxyModel::controllerColumnIds() const
{
    DHTreeModel *model = treeModel();
    return model ? model->controllerColumnIds() : QList<int>();
}

QList<int> DHTreeProxyModel::deviceColumnIds() const
{
    DHTreeModel *model = treeModel();
    return model ? model->deviceColumnIds() : QList<int>();
}

bool DHTreeProxyModel::filterAcceptsRow(int, const QModelIndex &) const
{
    return true;
}

void DHTreeProxyModel::slotCurrentRowChanged(QModelIndex current, QModelIndex)
{
    // Losing the current row is not reported, so listeners keep the last one.
    if (!current.isValid() || !sourceModel())
        return;
    const QVariant value =
        sourceModel()->data(mapToSource(current), DHTreeModel::kRowItemRole);
    // A null pointer converts as well, so a row the handler dropped is emitted as null.
    if (value.canConvert<DHDataItem *>())
        emit sigCurrentRowChanged(value.value<DHDataItem *>());
}

void DHTreeProxyModel::slotSetCurrentRowItem(DHDataItem *dataItem)
{
    DHTreeModel *model = treeModel();
    const QModelIndex current =
        model ? mapFromSource(model->indexOfItem(dataItem, 0)) : QModelIndex();
    // Rows extends the selection over all columns. An item without a place in this tree gives an
    // invalid index, leaving no current row; a valid new row comes back through
    // slotCurrentRowChanged.
    selection->setCurrentIndex(current, QItemSelectionModel::Select
                                            | QItemSelectionModel::Current
                                            | QItemSelectionModel::Rows);
}

void DHTreeProxyModel::slotItemContextMenu(QModelIndex index, QWidget *widget, int column,
                                           QPoint globalPos)
{
    // The source reads its row from the index's internal pointer, which in a proxy index belongs
    // to the proxy, so the mapping is required.
    if (index.isValid())
        emit sigItemContextMenu(mapToSource(index), widget, column, globalPos);
}

void DHTreeProxyModel::slotItemToolTipRequest(QModelIndex index, QWidget *widget, int column,
                                              QPoint globalPos)
{
    if (index.isValid())
        emit sigItemToolTipRequest(mapToSource(index), widget, column, globalPos);
}

void DHTreeProxyModel::slotExpandNode(QModelIndex nodeIndex)
{
    // The index arrives from the source and must be mapped before a view can use it.
    if (nodeIndex.isValid())
        emit sigExpandNode(mapFromSource(nodeIndex));
}
