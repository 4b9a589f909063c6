#pragma once
// DHTreeProxyModel: what the two proxies of the device tree share. A proxy
// sits between a device view and a DHTreeModel of one tree type, which it
// creates as its own child. It accepts every row, owns the selection model
// the view must use, relays the view's current row to the tree owner (and
// the owner's choice of a current row back to the selection), and relays the
// view's context-menu and tool-tip requests to the source model with the
// index mapped to the source.
//
// DeviceStatusModel (status tree) and DeviceSelectorModel (selector tree)
// derive from it; they connect the owner's current-row slot and signal of
// their tree. GUI thread only.

#include <QList>
#include <QModelIndex>
#include <QPoint>
#include <QSortFilterProxyModel>
#include <QWidget>

class DHDataItem;
class DHTreeModel;
class DeviceHandlerData;
class QItemSelectionModel;

class DHTreeProxyModel : public QSortFilterProxyModel
{
    Q_OBJECT

public:
    ~DHTreeProxyModel() override;

    DeviceHandlerData *getHandler() const { return handler; }
    // The source model while it is a DHTreeModel, else null.
    DHTreeModel *treeModel() const;

    // Forwarded to the source DHTreeModel (nothing happens without one).
    void setColumnIds(const QList<int> &mainColumnIds, const QList<int> &controllerColumnIds,
                      const QList<int> &deviceColumnIds);
    // The source model's lists; empty when the source is not a DHTreeModel.
    QList<int> mainColumnIds() const;
    QList<int> controllerColumnIds() const;
    QList<int> deviceColumnIds() const;

    // The proxy's own selection model; the view showing the proxy must use it.
    QItemSelectionModel *selectionModel() const { return selection; }

signals:
    void sigExpandNode(QModelIndex nodeIndex);
    void sigCurrentRowChanged(DHDataItem *item);
    void sigItemContextMenu(QModelIndex index, QWidget *widget, int column, QPoint globalPos);
    void sigItemToolTipRequest(QModelIndex index, QWidget *widget, int column,
                               QPoint globalPos);

public slots:
    // Announces the row item behind a new current index.
    void slotCurrentRowChanged(QModelIndex current, QModelIndex previous);
    // Makes the row of dataItem current (whole row selected); null, the root
    // or a row without place here makes the invalid index current.
    void slotSetCurrentRowItem(DHDataItem *dataItem);
    // The requests of the view, relayed with the index mapped to the source.
    void slotItemContextMenu(QModelIndex index, QWidget *widget, int column, QPoint globalPos);
    void slotItemToolTipRequest(QModelIndex index, QWidget *widget, int column,
                                QPoint globalPos);
    // The source's expand request, mapped to this proxy.
    void slotExpandNode(QModelIndex nodeIndex);

protected:
    // Creates the source model of treeType as a child and the selection model.
    DHTreeProxyModel(DeviceHandlerData *handler, int treeType, QObject *parent);

    // Every row is accepted: there is no filtering.
    bool filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const override;

private:
    DeviceHandlerData *handler = nullptr;
    DHTreeModel *source = nullptr;
    QItemSelectionModel *selection = nullptr;
};
