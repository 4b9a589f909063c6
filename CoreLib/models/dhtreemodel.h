#pragma once
// DHTreeModel: one of the two trees of the device data tree as a Qt item
// model. Tree type 0 is the selector tree (root rows, port rows and their
// module rows), tree type 1 the status tree (port rows and their module rows).
//
// A model row is a DHDataItem owned by DeviceHandlerData. The model's columns
// are positions; what a row shows at a position is chosen by one ordered list
// of column ids per row kind (root rows MainData, port rows ControllerData,
// module rows DeviceData). The rows produce their cells themselves; the model
// maps positions to column ids, row items to indexes, and the owner's change
// signals to item-model notifications. The owner's begin and end signals are
// connected directly, so each pair brackets the owner's change of the tree.
//
// An index whose internal pointer the owner no longer holds acts as invalid:
// every pointer is looked up in the owner's registries before it is used.
// GUI thread only; the model holds no lock of its own.

#include "dhdataitem.h"

#include <QAbstractItemModel>
#include <QList>
#include <QModelIndex>
#include <QPoint>
#include <QVariant>
#include <QWidget>

class DeviceHandlerData;
class DHExtension;
class QAbstractItemView;
class QTreeView;

class DHTreeModel : public QAbstractItemModel
{
    Q_OBJECT

public:
    // Item data role answered on every column of a valid index: the row item
    // itself as a DHDataItem* (null for a row the owner no longer holds).
    static constexpr int kRowItemRole = Qt::UserRole;

    // treeType must be 0 (selector) or 1 (status); the owner outlives the model.
    DHTreeModel(DeviceHandlerData *handler, int treeType, QObject *parent = nullptr);
    ~DHTreeModel() override;

    int getTreeType() const { return treeType; }

    // Replaces the three column-id lists (position 0 first) in a model reset.
    void setColumnIds(const QList<int> &mainColumnIds, const QList<int> &controllerColumnIds,
                      const QList<int> &deviceColumnIds);
    QList<int> mainColumnIds() const { return mainIds; }
    QList<int> controllerColumnIds() const { return controllerIds; }
    QList<int> deviceColumnIds() const { return deviceIds; }

    // The index of a live row of the owner; invalid for null, the root of
    // this tree, an item without parent here, or a negative column.
    QModelIndex indexOfItem(DHDataItem *item, int column) const;

    // Gives the view a new DHTreeHeaderView as its header.
    void installHeaderView(QTreeView *view);

    // Installs on the view, per position with a module column id, the
    // delegate the module row class provides for that id (the view becomes
    // its parent).
    void installDelegates(QAbstractItemView *view);

    QModelIndex index(int row, int column, const QModelIndex &parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex &index) const override;
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    bool hasChildren(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    bool setHeaderData(int section, Qt::Orientation orientation, const QVariant &value,
                       int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

signals:
    void sigExpandNode(QModelIndex nodeIndex);
    void sigInvalidateFilter();

public slots:
    void slotModelBeginReset();
    void slotModelEndReset();
    void slotModelBeginInsertRows(DHDataItem *insParent, int first, int last);
    void slotModelEndInsertRows();
    void slotModelBeginMoveRows(DHDataItem *sourceParent, int sourceFirst, int sourceLast,
                                DHDataItem *destinationParent, int destinationRow);
    void slotModelEndMoveRows();
    void slotModelBeginRemoveRows(DHDataItem *delParent, int first, int last);
    void slotModelEndRemoveRows();
    void slotHeaderChanged(DHDataItem *dataItem, int cdataColumnId);
    void slotDataChanged(DHDataItem *dataItem, int cdataColumnId);
    void slotExpandNode(DHDataItem *dataItem);
    void slotExtensionPriAdded(DHDataItem *item, DHExtension *extension);
    void slotExtensionSecAdded(DHDataItem *item, DHExtension *extension);
    void slotExtensionRemoved(DHDataItem *item);
    // Offers the row of index to the current-row walk (sourceWidget unused).
    void slotItemCurrent(QModelIndex index, QWidget *sourceWidget);
    // Builds the cell's context menu from the row and its extensions and
    // shows it at globalPos when it has at least one action.
    void slotItemContextMenu(QModelIndex index, QWidget *widget, int column, QPoint globalPos);
    // Shows the tool tip the row's primary extension gives for the cell, or
    // hides any tool tip on screen when there is none.
    void slotItemToolTipRequest(QModelIndex index, QWidget *widget, int column,
                                QPoint globalPos);

private:
    // Which of the three lists a row uses.
    enum RowKinds : int {
        RowKindNone = -1,
        RowKindMain = 0,
        RowKindController = 1,
        RowKindDevice = 2,
    };

    // The row of index when the owner still holds it, else null.
    DHDataItem *registeredItem(const QModelIndex &index) const;
    // The row behind parent: its registered row, or the root of this tree
    // for the invalid index; null for a row the owner no longer holds.
    DHDataItem *parentItem(const QModelIndex &parent) const;
    static RowKinds rowKind(const DHDataItem *item);
    const QList<int> &columnIds(RowKinds kind) const;
    // A cell without a column id: beyond its list, or the id 0.
    static constexpr int kNoColumnId = -1;

    // The id that stands for a cell, or kNoColumnId.
    int cellColumnId(const DHDataItem *item, int column) const;
    // The first non-zero id at section in the device, controller and main
    // lists, in that order, with the kind of the list it came from
    // (RowKindNone when no list has one).
    int headerColumnId(int section, RowKinds *kind) const;
    // The position of an id for a change notification of a live row, -1
    // when the row or the id does not qualify.
    int changedPosition(DHDataItem *dataItem, int cdataColumnId) const;
    void recomputeColumnCount();

    DeviceHandlerData *handler = nullptr;
    int treeType = 0;
    DHDataItem::ExtCurrentFlags currentFlags;
    QList<int> mainIds;
    QList<int> controllerIds;
    QList<int> deviceIds;
    int columnCountValue = 1;
};
