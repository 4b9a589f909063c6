// The coordinator's extension operations: the main-window extensions made at
// construction and the start of devices and extensions after a completed
// scan. They run only with a framework main window and an extension
// collection. The program's main window gives the coordinator neither, so in
// this program the collection is always null, every operation below is left
// at once and no plug-in is ever loaded.

#include "devicehandler.h"

#include "dhextension.h"
#include "vltrmainwindow.h"

// The extension collection is optional in this code base: when its class is
// present, the collection given at construction is kept.
#if __has_include("extensionscollection.h")
#include "extensionscollection.h"
#define DH_HAVE_EXTENSIONS_COLLECTION 1
#endif

void DeviceHandler::keepExtensionsCollection(ExtensionsCollection *collection)
{
#ifdef DH_HAVE_EXTENSIONS_COLLECTION
    extensions = collection;
#else
    Q_UNUSED(collection) // no plug-in hook in this build: the collection stays null
#endif
}

ExtensionsCollection *DeviceHandler::extensionsOrNull() const
{
#ifdef DH_HAVE_EXTENSIONS_COLLECTION
    return extensions.data();
#else
    return nullptr;
#endif
}

bool DeviceHandler::hasExtensionHost() const
{
    return !mainWindow.isNull() && !extensions.isNull();
}

// Without a collection there is no main-window extension to make.
void DeviceHandler::createMainWindowExtensions()
{
}

// Reached only with a framework main window and a collection (never in this
// program): nothing is placed or started here.
void DeviceHandler::startDevicesAndExtensions()
{
}

bool DeviceHandler::waitDevicesReady(QStringList pipeNames, DialogExtStart *dialog)
{
    Q_UNUSED(pipeNames)
    Q_UNUSED(dialog)
    return true;
}

void DeviceHandler::setDevicePriExtensions(bool rootPortsOnly, QList<int> types)
{
    Q_UNUSED(rootPortsOnly)
    Q_UNUSED(types)
}

void DeviceHandler::setDeviceSecExtensions(bool rootPortsOnly, QList<int> types)
{
    Q_UNUSED(rootPortsOnly)
    Q_UNUSED(types)
}

void DeviceHandler::setControllerExtensions(QList<int> types)
{
    Q_UNUSED(types)
}

void DeviceHandler::setMainExtensions(QList<int> childTypes)
{
    Q_UNUSED(childTypes)
}

void DeviceHandler::startControllerExtensions(QList<int> types, bool waitStarted, bool waitReady)
{
    Q_UNUSED(types)
    Q_UNUSED(waitStarted)
    Q_UNUSED(waitReady)
}

void DeviceHandler::startDeviceExtensions(QList<int> types, bool waitStarted, bool waitReady)
{
    Q_UNUSED(types)
    Q_UNUSED(waitStarted)
    Q_UNUSED(waitReady)
}

void DeviceHandler::startMainExtensions(QList<int> types, bool waitStarted, bool waitReady)
{
    Q_UNUSED(types)
    Q_UNUSED(waitStarted)
    Q_UNUSED(waitReady)
}

void DeviceHandler::waitExtensionsReady()
{
}
