// The coordinator's extension operations: the main-window extensions made at
// construction and the start of devices and extensions after a completed
// scan. They run only with a framework main window and an extension
// collection; the program's main window gives the coordinator neither, so
// there every operation below is left at once and no plug-in is loaded.
//
// The start sequence places the extensions of the collection on the rows in
// a fixed order of types and starts them, waiting in nested event loops
// (which exclude user input) for those that must be started or ready before
// the next step, while an application-modal progress window shows how far
// it got.

#include "devicehandler.h"

#include "applog.h"
#include "controllerdata.h"
#include "devicedata.h"
#include "devicehandlerdata.h"
#include "dhextension.h"
#include "dialogextstart.h"
#include "eventpause.h"
#include "extensionscollection.h"
#include "extensionwaitreadyloop.h"
#include "extensionwaitstartedloop.h"
#include "kscontroller.h"
#include "ksdevice.h"
#include "kshandler.h"
#include "maincontrolpanel.h"
#include "maindata.h"
#include "vltrmainwindow.h"

#include <QCoreApplication>
#include <QElapsedTimer>

namespace {

// How long the start sequence waits for the modules to reach "Normal".
constexpr int kDevicesReadyTimeoutMs = 5000;
// Sleep of that wait between two looks at the modules' modes.
constexpr int kDevicesReadyLookMs = 50;

// The steps of the progress window during the start of the extensions.
constexpr int kExtensionSteps = 8;

using ExtensionList = QList<QPointer<DHExtension>>;

// The row's primary extension when its type is one of types, then its
// secondary extensions of those types.
void collectRowExtensions(DHDataItem *row, const QList<int> &types, ExtensionList &list)
{
    DHExtension *primary = row->getPriExtension();
    if (primary && types.contains(primary->extensionDetails().extType))
        list.append(primary);
    for (const QPointer<DHExtension> &secondary : row->getSecExtensions({}, QString())) {
        if (secondary && types.contains(secondary->extensionDetails().extType))
            list.append(secondary);
    }
}

// The extensions of the given types on every row of the list.
template <class Row>
ExtensionList collectExtensions(const QList<Row *> &rows, const QList<int> &types)
{
    ExtensionList list;
    for (Row *row : rows) {
        if (row)
            collectRowExtensions(row, types, list);
    }
    return list;
}

} // namespace

void DeviceHandler::keepExtensionsCollection(ExtensionsCollection *collection)
{
    extensions = collection;
}

ExtensionsCollection *DeviceHandler::extensionsOrNull() const
{
    return extensions.data();
}

bool DeviceHandler::hasExtensionHost() const
{
    return !mainWindow.isNull() && !extensions.isNull();
}

// ---- Placement -------------------------------------------------------------------

void DeviceHandler::createMainWindowExtensions()
{
    if (!hasExtensionHost())
        return;
    const tExtensionDetailsList list = extensions->extensionDetailsList({ExtTypeMainWindow});
    for (const tExtensionDetails &details : list) {
        DHExtension *extension =
            extensions->createExtension(details.extensionKey(), mainWindow.data(),
                                        controlPanel.data(), handler, nullptr, this, nullptr,
                                        nullptr);
        if (!extension)
            continue;
        mainExtensions.append(extension);
        if (!extension->started) {
            extension->started = true;
            emit extension->sigExtStarted();
        }
    }
}

void DeviceHandler::setControllerExtensions(QList<int> types)
{
    if (!hasExtensionHost())
        return;
    for (const tExtensionDetails &details : extensions->extensionDetailsList(types)) {
        for (ControllerData *port : deviceData->getControllerDataList()) {
            if (!port || port->getPriExtension())
                continue;
            DHExtension *extension = extensions->createExtension(
                details.extensionKey(), mainWindow.data(), controlPanel.data(), handler,
                port->getController(), this, port, nullptr);
            if (!extension)
                continue;
            writeLog(QStringLiteral("Setting ControllerExtension on %1 name:%2")
                         .arg(port->getName(), details.name));
            port->setPriExtension(extension);
        }
    }
}

void DeviceHandler::setDevicePriExtensions(bool rootPortsOnly, QList<int> types)
{
    setDeviceExtensions(rootPortsOnly, types, true);
}

void DeviceHandler::setDeviceSecExtensions(bool rootPortsOnly, QList<int> types)
{
    setDeviceExtensions(rootPortsOnly, types, false);
}

void DeviceHandler::setDeviceExtensions(bool rootPortsOnly, const QList<int> &types, bool primary)
{
    if (!hasExtensionHost())
        return;
    for (const tExtensionDetails &details : extensions->extensionDetailsList(types)) {
        const QList<ControllerData *> ports = rootPortsOnly
                                                  ? deviceData->getRootControllerDataList()
                                                  : deviceData->getControllerDataList();
        for (ControllerData *port : ports) {
            if (!port)
                continue;
            for (DeviceData *row : deviceData->getDeviceDataList(port->getName())) {
                if (!row || !row->isServedBy(details) || (primary && row->getPriExtension()))
                    continue;
                DHExtension *extension = extensions->createExtension(
                    details.extensionKey(), mainWindow.data(), controlPanel.data(), handler,
                    port->getController(), this, row, nullptr);
                if (!extension)
                    continue;
                // Filled in one call, so a '%' in the port name stays text.
                const auto logSet = [&]() {
                    writeLog(QStringLiteral("Setting DeviceExtension on %1 address %2 name:%3")
                                 .arg(port->getName(), QString::number(row->getDeviceId()),
                                      details.name));
                };
                if (primary) {
                    logSet();
                    row->setPriExtension(extension);
                } else if (row->addSecExtension(extension)) {
                    // A row refuses (and deletes) a second extension of the
                    // same descriptor.
                    logSet();
                }
            }
        }
    }
}

void DeviceHandler::setMainExtensions(QList<int> childTypes)
{
    if (!hasExtensionHost())
        return;
    for (const tExtensionDetails &details : extensions->extensionDetailsList({ExtTypeMainData})) {
        const tExtensionDetailsList children = details.childrenOfTypes(childTypes);

        // The ports under the root whose modules the children serve, with
        // how many (module, child) pairs match.
        QList<ControllerData *> served;
        int lastCount = 0;
        for (ControllerData *port : deviceData->getRootControllerDataList()) {
            int count = 0;
            for (DeviceData *row : deviceData->getDeviceDataChildren(port)) {
                for (const tExtensionDetails &child : children) {
                    if (row && row->isServedBy(child))
                        ++count;
                }
            }
            if (count > 0) {
                served.append(port);
                lastCount = count;
            }
        }
        // A root row groups ports only where it groups more than one module.
        const bool wanted = served.size() > 1 || (served.size() == 1 && lastCount > 1);
        if (!wanted)
            continue;

        const QString key = details.extensionKey();
        MainData *root = nullptr;
        for (MainData *candidate : deviceData->getMainDataList()) {
            DHExtension *primary = candidate ? candidate->getPriExtension() : nullptr;
            if (primary && primary->extensionDetails().extensionKey() == key)
                root = candidate;
        }
        if (!root) {
            root = deviceData->addMainData();
            DHExtension *extension =
                extensions->createExtension(key, mainWindow.data(), controlPanel.data(), handler,
                                            nullptr, this, root, nullptr);
            if (extension) {
                writeLog(QStringLiteral("Setting MainExtension name:%1").arg(details.name));
                root->setPriExtension(extension);
            }
        }
        for (ControllerData *port : served)
            deviceData->moveControllerData(port->getName(), root);
    }
}

// ---- Starting --------------------------------------------------------------------

namespace {

// Starts the collected extensions: waiting for them to report started, or
// starting them without waiting; then, when asked, waits until they are
// ready.
void startExtensions(const ExtensionList &list, bool waitStarted, bool waitReady)
{
    if (list.isEmpty())
        return;
    if (waitStarted) {
        ExtensionWaitStartedLoop loop;
        loop.run(list);
    } else {
        for (const QPointer<DHExtension> &extension : list) {
            if (extension && !extension->started) {
                extension->started = true;
                emit extension->sigExtStarted();
            }
        }
    }
    if (waitReady) {
        ExtensionWaitReadyLoop loop;
        loop.run(list);
    }
}

} // namespace

void DeviceHandler::startControllerExtensions(QList<int> types, bool waitStarted, bool waitReady)
{
    startExtensions(collectExtensions(deviceData->getControllerDataList(), types), waitStarted, waitReady);
}

void DeviceHandler::startDeviceExtensions(QList<int> types, bool waitStarted, bool waitReady)
{
    startExtensions(collectExtensions(deviceData->getAllDeviceData(), types), waitStarted, waitReady);
}

void DeviceHandler::startMainExtensions(QList<int> types, bool waitStarted, bool waitReady)
{
    startExtensions(collectExtensions(deviceData->getMainDataList(), types), waitStarted, waitReady);
}

void DeviceHandler::waitExtensionsReady()
{
    ExtensionList list;
    for (ControllerData *port : deviceData->getControllerDataList()) {
        if (!port)
            continue;
        if (DHExtension *primary = port->getPriExtension())
            list.append(primary);
        for (DeviceData *row : deviceData->getDeviceDataList(port->getName())) {
            if (DHExtension *primary = row ? row->getPriExtension() : nullptr)
                list.append(primary);
        }
    }
    for (MainData *root : deviceData->getMainDataList()) {
        if (DHExtension *primary = root ? root->getPriExtension() : nullptr)
            list.append(primary);
    }
    ExtensionWaitReadyLoop loop;
    loop.run(list);
}

bool DeviceHandler::waitDevicesReady(QStringList pipeNames, DialogExtStart *dialog)
{
    // The modules of the named ports (each port looked up again on every
    // pass: a port may close while the wait processes events, and with it
    // its modules, so they are held guarded).
    auto modulesOf = [this](const QString &name) {
        QList<QPointer<KSDevice>> modules;
        if (KSController *controller = handler->controllerGet(name)) {
            for (KSDevice *module : handler->deviceGetAll(controller))
                modules << module;
        }
        return modules;
    };

    int total = 0;
    for (const QString &name : pipeNames)
        total += modulesOf(name).size();
    if (total == 0)
        return true;

    QElapsedTimer elapsed;
    elapsed.start();
    int highest = 0;
    bool ready = false;
    do {
        if (dialog) {
            dialog->setProgressValue(highest);
            dialog->setProgressMaximum(total);
        }
        // Sleeps between the looks: the modes are read, not signalled.
        EventPause().pause(kDevicesReadyLookMs, QEventLoop::ExcludeUserInputEvents);
        ready = true;
        int count = 0;
        for (const QString &name : pipeNames) {
            for (const QPointer<KSDevice> &module : modulesOf(name)) {
                if (module && module->getDeviceMode() == DevModeNormal)
                    ++count;
                else
                    ready = false;
                if (dialog && count > highest) {
                    highest = count;
                    dialog->setProgressValue(count);
                }
                QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
            }
        }
    } while (!ready && elapsed.elapsed() < kDevicesReadyTimeoutMs);
    return ready;
}

void DeviceHandler::startDevicesAndExtensions()
{
    if (!hasExtensionHost())
        return;

    auto *dialog = new DialogExtStart(mainWindow.data());
    dialog->setStatusText(tr("Starting devices"));
    dialog->show();

    QStringList names;
    for (KSController *controller : handler->controllerGetAll(true)) {
        if (controller)
            names.append(controller->getPipeName());
    }
    const bool devicesReady = waitDevicesReady(names, dialog);
    writeLog(devicesReady ? QStringLiteral("Successfully started all devices")
                          : QStringLiteral("Failed to start all devices"));

    dialog->setStatusText(tr("Starting extensions"));
    dialog->setProgressMaximum(kExtensionSteps);
    dialog->setProgressValue(1);

    setDevicePriExtensions(true, {ExtTypeDeviceRootFirst});
    startDeviceExtensions({ExtTypeDeviceRootFirst}, true, true);

    dialog->setProgressValue(2);
    setDevicePriExtensions(true, {ExtTypeDeviceRootSecond});
    startDeviceExtensions({ExtTypeDeviceRootSecond}, true, true);

    dialog->setProgressValue(3);
    setDevicePriExtensions(false, {ExtTypeDevicePri, ExtTypeDevicePri2});
    startDeviceExtensions({ExtTypeDevicePri, ExtTypeDevicePri2}, false, false);

    dialog->setProgressValue(4);
    setControllerExtensions({ExtTypeController});
    startControllerExtensions({ExtTypeController}, false, false);

    dialog->setProgressValue(5);
    setMainExtensions({ExtTypeDeviceRootFirst});
    startMainExtensions({ExtTypeMainData}, false, false);

    dialog->setProgressValue(6);
    setDeviceSecExtensions(false, {ExtTypeDeviceSecFirst});
    startDeviceExtensions({ExtTypeDeviceSecFirst}, false, false);
    setDeviceSecExtensions(false, {ExtTypeDeviceSecLast, ExtTypeDeviceSecLast2});
    startDeviceExtensions({ExtTypeDeviceSecLast, ExtTypeDeviceSecLast2}, false, false);

    dialog->setProgressValue(7);
    writeLog(QStringLiteral("Extensions started"));
    waitExtensionsReady();

    dialog->setProgressValue(kExtensionSteps);
    emit sigSelectFirstItem();
    dialog->hide();
    dialog->deleteLater();
}
