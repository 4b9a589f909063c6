#pragma once
// ExtensionPluginInterface: what the root object of an extension plug-in
// answers to. A plug-in library declares it with
//
//     Q_PLUGIN_METADATA(IID ExtensionPluginInterface_iid)
//     Q_INTERFACES(ExtensionPluginInterface)
//
// and makes the device-tree extensions (DHExtension subclasses) of the
// descriptors it serves in createDHExtension. The extension collection
// loads plug-ins only from the program's own plug-in folder.

#include <QObject>
#include <QString>

class DHDataItem;
class DeviceHandler;
class KSController;
class KSHandler;
class MainControlPanel;
class VLTRMainWindow;

// The maker's Internet domain, reversed (top-level label first), that opens
// the interface identifier. It is fixed when the program is built; a
// plug-in must be built with the same value.
#ifndef FLASH_PLUGIN_DOMAIN_REVERSED
#define FLASH_PLUGIN_DOMAIN_REVERSED "com.example"
#endif

// The interface identifier: the reversed domain, ".control.", "vltr",
// "plugininterface/1.0".
#define ExtensionPluginInterface_iid                                                         \
    FLASH_PLUGIN_DOMAIN_REVERSED ".control."                                                \
                                 "vltr"                                                     \
                                 "plugininterface/1.0"

class ExtensionPluginInterface
{
public:
    virtual ~ExtensionPluginInterface() = default;

    // Kept in its place before the factory for the plug-ins' sake; the
    // program never calls it.
    virtual void pluginReserved() = 0;

    // Makes the extension of the descriptor with extensionKey for a row (or,
    // with item null, for the main window) and returns it as a DHExtension,
    // not started; null when the plug-in makes none. controller is the
    // port's controller for port and module rows, null otherwise; reserved
    // is always null.
    virtual QObject *createDHExtension(const QString &extensionKey, VLTRMainWindow *mainWindow,
                                       MainControlPanel *controlPanel, KSHandler *busManager,
                                       KSController *controller, DeviceHandler *deviceHandler,
                                       DHDataItem *item, void *reserved) = 0;
};

Q_DECLARE_INTERFACE(ExtensionPluginInterface, ExtensionPluginInterface_iid)
