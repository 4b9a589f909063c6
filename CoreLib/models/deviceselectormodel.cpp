#include "deviceselectormodel.h"

#include "devicehandlerdata.h"
#include "dhdataitem.h"

DeviceSelectorModel::DeviceSelectorModel(DeviceHandlerData *handler, QObject *parent)
    : DHTreeProxyModel(handler, DHDataItem::kSelectorTree, parent)
{
    if (!handler)
        return;
    // The owner ignores a row that already is its current one, which ends
    // the exchange when it selects the row back here.
    connect(this, &DeviceSelectorModel::sigCurrentRowChanged, handler,
            &DeviceHandlerData::slotDeviceSelectorCurrentRowChanged);
    connect(handler, &DeviceHandlerData::sigSetSelectorCurrentRowItem, this,
            &DeviceSelectorModel::slotSetCurrentRowItem);
}

DeviceSelectorModel::~DeviceSelectorModel() = default;
