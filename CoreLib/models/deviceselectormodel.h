#pragma once
// DeviceSelectorModel: the proxy between a device view and the selector tree
// (tree type 0) of the device data tree. It accepts every row, owns the
// selection model the view uses, tells the tree owner which row became
// current, selects the row the owner names, and relays the view's
// context-menu and tool-tip requests to its source DHTreeModel.

#include "dhtreeproxymodel.h"

class DeviceHandlerData;

class DeviceSelectorModel : public DHTreeProxyModel
{
    Q_OBJECT

public:
    // Creates the source model of the selector tree as a child of the proxy.
    explicit DeviceSelectorModel(DeviceHandlerData *handler, QObject *parent = nullptr);
    ~DeviceSelectorModel() override;
};
