/*
 * A table that selects one whole row at a time, turns tooltip and context menu events over valid
 * cells into signals, and refits row heights when data changes. Two of its handlers listen to the
 * model and the selection model, so both setters move those connections whenever either object is
 * replaced.
 */
#include "childtableview.h"

#include <QHelpEvent>
#include <QItemSelectionModel>

ChildTableView::ChildTableView(QWidget *parent) : QTableView(parent)
{
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QWidget::customContextMenuRequested, this,
            &ChildTableView::onCustomContextMenuRequested);
}

void ChildTableView::setModel(QAbstractItemModel *newModel)
{
    // Has to run before the base call, while model() still returns the old model; otherwise the
    // old one would stay connected and keep resizing rows here.
    if (QAbstractItemModel *previous = model())
        disconnect(previous, &QAbstractItemModel::dataChanged, this,
                   &ChildTableView::onDataChanged);
    QTableView::setModel(newModel);
    if (newModel)
        connect(newModel, &QAbstractItemModel::dataChanged, this, &ChildTableView::onDataChanged,
                Qt::UniqueConnection);
}

void ChildTableView::setSelectionModel(QItemSelectionModel *newSelectionModel)
{
    if (QItemSelectionModel *previous = selectionModel())
        disconnect(previous, &QItemSelectionModel::currentChanged, this,
                   &ChildTableView::onCurrentChanged);
    QTableView::setSelectionModel(newSelectionModel);
    if (newSelectionModel)
        connect(newSelectionModel, &QItemSelectionModel::currentChanged, this,
                &ChildTableView::onCurrentChanged, Qt::UniqueConnection);
}

bool ChildTableView::event(QEvent *event)
{
    if (event->type() == QEvent::ToolTip) {
        const QPoint globalPos = static_cast<QHelpEvent *>(event)->globalPos();
        // indexAt() and columnAt() expect viewport coordinates, which differ from the view's own
        // by the space of headers and frame.
        const QPoint pos = viewport()->mapFromGlobal(globalPos);
        const QModelIndex index = indexAt(pos);
        if (index.isValid())
            emit sigToolTipRequest(index, columnAt(pos.x()), globalPos);
    }
    return QTableView::event(event);
}

void ChildTableView::onCustomContextMenuRequested(QPoint pos)
{
    const QModelIndex index = indexAt(pos);
    if (index.isValid())
        emit sigContextMenuRequest(index, columnAt(pos.x()), viewport()->mapToGlobal(pos));
}

void ChildTableView::onDataChanged(QModelIndex topLeft, QModelIndex bottomRight)
{
    if (!topLeft.isValid() || !bottomRight.isValid())
        return;
    // Both ends are included: a change from row 2 to row 4 refits rows 2, 3 and 4, whichever
    // columns changed.
    for (int row = topLeft.row(); row <= bottomRight.row(); ++row)
        resizeRowToContents(row);
}

void ChildTableView::onCurrentChanged(QModelIndex current, QModelIndex previous)
{
    // Selecting does not move the current index, so this slot does not trigger itself.
    Q_UNUSED(previous)
    if (current.isValid() && selectionModel())
        selectionModel()->select(current, QItemSelectionModel::ClearAndSelect
                                              | QItemSelectionModel::Rows);
}
