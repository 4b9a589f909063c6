// DHStyledDeviceDelegate: which cells of its view belong to the delegate's
// module column.
#include "dhstyleddevicedelegate.h"

#include "devicedata.h"
#include "deviceselectormodel.h"
#include "devicestatusmodel.h"
#include "dhdataitem.h"

#include <QAbstractItemView>

namespace {
// Item data role of the row item itself (a DHDataItem*), on every column.
constexpr int kRowItemRole = Qt::UserRole;
} // namespace

DHStyledDeviceDelegate::DHStyledDeviceDelegate(int columnId, QObject *parent)
    : DHStyledItemDelegate(parent), columnId(columnId)
{
}

DHStyledDeviceDelegate::~DHStyledDeviceDelegate() = default;

bool DHStyledDeviceDelegate::isDelegateColumn(const QModelIndex &index) const
{
    const auto *view = qobject_cast<const QAbstractItemView *>(parent());
    if (!view || !index.isValid())
        return false;
    // Only the two proxies of the device tree know the module column ids.
    const DHTreeProxyModel *model = qobject_cast<const DeviceStatusModel *>(view->model());
    if (!model)
        model = qobject_cast<const DeviceSelectorModel *>(view->model());
    if (!model || index.model() != model)
        return false;
    // The proxy maps the row-item role to its source.
    auto *item = model->data(index, kRowItemRole).value<DHDataItem *>();
    if (!qobject_cast<DeviceData *>(item))
        return false;
    const QList<int> ids = model->deviceColumnIds();
    const int column = index.column();
    return column >= 0 && column < ids.size() && ids.at(column) == columnId;
}
