#pragma once
// DeviceStatus: the device pane of the main window. The device tree view
// over the status model of the device coordinator's data tree, with this
// window's columns: the port name at the first position, then the module
// identity, versions with their firmware choice, serials and error counters.

#include <QString>
#include <QWidget>

class DeviceHandler;
class DeviceHandlerData;
class DeviceStatusModel;
class DevicesTreeView;

class DeviceStatus : public QWidget
{
    Q_OBJECT

public:
    // type becomes the "type" property of the view and of its header, which
    // selects their look in the style sheet.
    DeviceStatus(DeviceHandler *deviceHandler, QString type, QWidget *parent = nullptr);
    ~DeviceStatus() override;

private:
    DevicesTreeView *view = nullptr;
    DeviceHandlerData *deviceHandlerData = nullptr; // the coordinator's; not owned
    DeviceStatusModel *model = nullptr;
};
