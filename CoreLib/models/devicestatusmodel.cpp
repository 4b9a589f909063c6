#include "devicestatusmodel.h"

#include "devicehandlerdata.h"
#include "dhdataitem.h"

DeviceStatusModel::DeviceStatusModel(DeviceHandlerData *handler, QObject *parent)
    : DHTreeProxyModel(handler, DHDataItem::kStatusTree, parent)
{
    if (!handler)
        return;
    // The owner ignores a row that already is its current one, which ends
    // the exchange when it selects the row back here.
    connect(this, &DeviceStatusModel::sigCurrentRowChanged, handler,
            &DeviceHandlerData::slotDeviceStatusCurrentRowChanged);
    connect(handler, &DeviceHandlerData::sigSetStatusCurrentRowItem, this,
            &DeviceStatusModel::slotSetCurrentRowItem);
}

DeviceStatusModel::~DeviceStatusModel() = default;
