// A test plug-in that answers to the program's plug-in interface. Its
// extensions keep the factory's arguments as properties, so the test can
// see what arrived.
#include "dhextension.h"
#include "extensionplugininterface.h"

#include <QObject>
#include <QVariant>

namespace {

// Turns a pointer into a plain number that a QVariant can hold without any pointer type being
// registered. Two pointers to the same object compare equal as numbers, and a null pointer becomes
// 0.
QVariant address(const void *pointer)
{
    return QVariant::fromValue(quintptr(pointer));
}

} // namespace

class GoodExtensionPlugin : public QObject, public ExtensionPluginInterface
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID ExtensionPluginInterface_iid)
    Q_INTERFACES(ExtensionPluginInterface)

public:
    void pluginReserved() override {}

    // The new object has no parent, so whoever called the factory owns it.
    QObject *createDHExtension(const QString &extensionKey, VLTRMainWindow *mainWindow,
                               MainControlPanel *controlPanel, KSHandler *busManager,
                               KSController *controller, DeviceHandler *deviceHandler,
                               DHDataItem *item, void *reserved) override
    {
        auto *extension = new DHExtension;
        // A name that the class does not declare becomes a dynamic property, so these names need
        // no counterpart in DHExtension. They must match the strings the test reads back, since a
        // misspelt name yields an invalid QVariant.
        extension->setProperty("extensionKey", extensionKey);
        extension->setProperty("mainWindow", address(mainWindow));
        extension->setProperty("controlPanel", address(controlPanel));
        extension->setProperty("busManager", address(busManager));
        extension->setProperty("controller", address(controller));
        extension->setProperty("deviceHandler", address(deviceHandler));
        extension->setProperty("item", address(item));
        extension->setProperty("reserved", address(reserved));
        return extension;
    }
};

#include "goodextensionplugin.moc"
