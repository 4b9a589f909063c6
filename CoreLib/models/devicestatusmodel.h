#pragma once
// DeviceStatusModel: the proxy between a device view and the status tree
// (tree type 1) of the device data tree. It accepts every row, owns the
// selection model the view uses, tells the tree owner which row became
// current, selects the row the owner names, and relays the view's
// context-menu and tool-tip requests to its source DHTreeModel.

#include "dhtreeproxymodel.h"

class DeviceHandlerData;

class DeviceStatusModel : public DHTreeProxyModel
{
    Q_OBJECT

public:
    // Creates the source model of the status tree as a child of the proxy.
    explicit DeviceStatusModel(DeviceHandlerData *handler, QObject *parent = nullptr);
    ~DeviceStatusModel() override;
};
