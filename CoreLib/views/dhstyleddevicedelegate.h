#pragma once
// DHStyledDeviceDelegate: a device tree delegate that serves one module
// column id (DeviceData column ids). The view that shows the delegate is its
// parent; isDelegateColumn tells the delegate's own module cells from every
// other cell the view may route to it (port rows, root rows, other models).
#include "dhstyleditemdelegate.h"

#include <QModelIndex>

class DHStyledDeviceDelegate : public DHStyledItemDelegate
{
    Q_OBJECT

public:
    // columnId: the module column id served; parent: the view.
    DHStyledDeviceDelegate(int columnId, QObject *parent);
    ~DHStyledDeviceDelegate() override;

    int getColumnId() const { return columnId; }

    // True when index is a module-row cell at a position whose module column
    // id is this delegate's: the parent must be a view over a
    // DeviceStatusModel or DeviceSelectorModel, the index's row item (role
    // 256) a DeviceData, and the model's module column-id list must hold
    // columnId at the index's column.
    virtual bool isDelegateColumn(const QModelIndex &index) const;

protected:
    const int columnId;
};
