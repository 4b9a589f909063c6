/*
 * Builds, links and tears down the rows of two parallel trees and keeps the registries (maps, list
 * and pointer sets) in step with the child lists. A new row enters its registries first and is
 * then linked between a begin and an end signal, so a receiver can already classify it. Removing a
 * single row runs the other way: unlink, unregister, then deleteLater(). Port rows are keyed by
 * pipename, and module rows hang below the port row of the same name. The current-row slots start
 * a walk at the chosen row and keep its flags here. Signals and the building of a module row can
 * re-enter this object, which is why several methods look a registry up again.
 */
#include "devicehandlerdata.h"

#include "controllerdata.h"
#include "devicedata.h"
#include "ksdevice.h"
#include "kshandler.h"
#include "maincontrolpanel.h"
#include "maindata.h"
#include "uploadhandler.h"
#include "vltrmainwindow.h"

// The extension plug-in hook is optional in this code base: when its class
// is present, the collection given at construction is kept.
#if __has_include("extensionscollection.h")
#include "extensionscollection.h"
#define DHD_HAVE_EXTENSIONS_COLLECTION 1
#endif

// Internal conditions stop a debug build with this file name and the failed
// condition; a release build then leaves the request alone.
namespace {
[[maybe_unused]] constexpr char kSourceName[] = "CoreLib\\devicehandlerdata";
} // namespace

#if !defined(QT_NO_DEBUG)
// In a release build the condition is not evaluated at all, so it must have no side effects, and
// the code after a check still has to cope with the failed case.
#define DHD_CHECK(cond) ((!(cond)) ? qt_assert(#cond, kSourceName, __LINE__) : qt_noop())
#else
#define DHD_CHECK(cond) qt_noop()
#endif

// The roots are created before clear() because clear() walks both of them without a null test.
// They are also QObject children of this object, like the rows created later.
DeviceHandlerData::DeviceHandlerData(VLTRMainWindow *mainWindow, KSHandler *handler,
                                     ExtensionsCollection *extensions,
                                     UploadHandler *uploadHandler, QObject *parent)
    : QObject(parent)
    , mainWindow(mainWindow)
    , busManager(handler)
    , uploadHandler(uploadHandler)
{
    registerMetaTypes();
#ifdef DHD_HAVE_EXTENSIONS_COLLECTION
    extensionsCollection = extensions;
#else
    Q_UNUSED(extensions) // no plug-in hook in this build: the collection stays null
#endif
    for (int tree = 0; tree < DHDataItem::kTreeCount; ++tree)
        rootItem[tree] = new DHDataItem(this);
    clear();
}

DeviceHandlerData::~DeviceHandlerData()
{
    // Must run while the roots still exist. The rows it takes out are only scheduled for deletion,
    // so deleting the roots next leaves no child list pointing at a dead row.
    clear();
    for (DHDataItem *&root : rootItem) {
        delete root;
        root = nullptr;
    }
    // Rows still waiting for their deferred deletion go with the QObject children.
}

// A type must be known to the meta-object system before a queued connection can carry it as a
// signal argument. Each name is looked up first, so repeated calls do no harm.
void DeviceHandlerData::registerMetaTypes()
{
    DHDataItem::registerMetaTypes(); // DHDataItem*, DHExtension*
    if (QMetaType::type("KSDevice*") == QMetaType::UnknownType)
        qRegisterMetaType<KSDevice *>("KSDevice*");
    registerFirmwareMetaTypes(); // tFirmwareDetails
}

// ---- Adding rows ----------------------------------------------------------------

ControllerData *DeviceHandlerData::addControllerData(QString pipename)
{
    // value() yields null for an unknown name, so a repeated call for the same port creates
    // nothing and emits nothing.
    if (ControllerData *existing = controllerDataMap.value(pipename))
        return existing;

    auto *row = new ControllerData(pipename, this);
    // Registered ahead of the insert signals: a model that asks isControllerData() while handling
    // them already gets true.
    controllerDataMap.insert(pipename, row);
    controllerRows.insert(row);

    DHDataItem *selRoot = rootItem[DHDataItem::kSelectorTree];
    const int selRow = selRoot->getChildCount(DHDataItem::kSelectorTree);
    emit sigSelModelBeginInsertRows(selRoot, selRow, selRow);
    selRoot->appendChild(DHDataItem::kSelectorTree, row);
    emit sigSelModelEndInsertRows();

    DHDataItem *staRoot = rootItem[DHDataItem::kStatusTree];
    const int staRow = staRoot->getChildCount(DHDataItem::kStatusTree);
    emit sigStaModelBeginInsertRows(staRoot, staRow, staRow);
    staRoot->appendChild(DHDataItem::kStatusTree, row);
    emit sigStaModelEndInsertRows();

    // Connected after linking, so what the row emitted while it was being built is not relayed.
    connectRowSignals(row);
    emit sigExpandNode(row);
    return row;
}

// Can return null: if the port is removed while the module row is being built, the new row is
// dropped and there is no other to hand back. Callers have to test the result.
DeviceData *DeviceHandlerData::addDeviceData(QString pipename, quint8 deviceId,
                                             quint16 deviceType)
{
    addControllerData(pipename);
    const auto existingRow = [this, &pipename, deviceId]() -> DeviceData * {
        for (DeviceData *existing : deviceDataMap.value(pipename)) {
            if (existing && existing->getDeviceId() == deviceId)
                return existing; // the module type given this time is ignored
        }
        return nullptr;
    };
    if (DeviceData *existing = existingRow())
        return existing;

    // The row's list keeps the order of the requests. Building the row waits
    // for its module in the port's thread and delivers the bus manager's
    // reports meanwhile: the rows of modules found later, a row for this same
    // module, or the removal of the port may come in between.
    const int listPosition = deviceDataMap.value(pipename).size();
    DeviceData *row = createDeviceData(pipename, deviceId, deviceType);
    // Both lookups are repeated because the ones made before the build may be out of date. The
    // port row may be gone, or may be a new object under the same name.
    ControllerData *portRow = controllerDataMap.value(pipename);
    DeviceData *twin = existingRow();
    if (!portRow || twin) {
        // Plain delete is enough here: the row was not yet registered, linked or connected to this
        // object's signals.
        delete row;
        return twin;
    }
    QList<DeviceData *> &rows = deviceDataMap[pipename];
    // qMin covers rows removed during the build, which can leave the list shorter than the noted
    // position.
    rows.insert(qMin(listPosition, int(rows.size())), row);
    deviceRows.insert(row);

    // Within the port row the module rows are ordered by address in both trees.
    const auto insertPosition = [&](int treeType) {
        const QList<DHDataItem *> children = portRow->getChildren(treeType);
        for (int position = 0; position < children.count(); ++position) {
            DHDataItem *devEntry = children.at(position);
            DHD_CHECK(devEntry);
            if (devEntry && rowDeviceId(devEntry) >= deviceId)
                return position;
        }
        return int(children.count());
    };

    const int selRow = insertPosition(DHDataItem::kSelectorTree);
    emit sigSelModelBeginInsertRows(portRow, selRow, selRow);
    portRow->insertChild(DHDataItem::kSelectorTree, selRow, row);
    emit sigSelModelEndInsertRows();

    // Worked out from the status tree's own child list, and only after the selector signals have
    // returned, so the announced position matches the list at the moment of insertion.
    const int staRow = insertPosition(DHDataItem::kStatusTree);
    emit sigStaModelBeginInsertRows(portRow, staRow, staRow);
    portRow->insertChild(DHDataItem::kStatusTree, staRow, row);
    emit sigStaModelEndInsertRows();

    connectRowSignals(row);
    connect(row, &DeviceData::sigUploadRequested, this, &DeviceHandlerData::sigUploadRequested);
    emit sigExpandNode(row);
    return row;
}

MainData *DeviceHandlerData::addMainData()
{
    auto *row = new MainData(this);
    // Root rows stay in front of the port rows of the selector root, in
    // creation order: the new one goes right after the earlier root rows.
    const int position = mainDataList.count();
    mainDataList.append(row);
    mainRows.insert(row);

    DHDataItem *selRoot = rootItem[DHDataItem::kSelectorTree];
    emit sigSelModelBeginInsertRows(selRoot, position, position);
    selRoot->insertChild(DHDataItem::kSelectorTree, position, row);
    emit sigSelModelEndInsertRows();

    // Announces the whole selector tree again, not just the new row, because a root row is
    // inserted in front of existing port rows.
    expandTree(DHDataItem::kSelectorTree, selRoot);
    connectRowSignals(row);
    emit sigExpandNode(row);
    return row;
}

DeviceData *DeviceHandlerData::createDeviceData(const QString &pipename, quint8 deviceId,
                                                quint16 deviceType)
{
    return new DeviceData(pipename, deviceId, deviceType, this);
}

// Call this once per row. The connections are not made unique, so a second call would relay every
// signal twice.
void DeviceHandlerData::connectRowSignals(DHDataItem *row)
{
    connect(row, &DHDataItem::sigHeaderChanged, this, &DeviceHandlerData::sigHeaderChanged);
    connect(row, &DHDataItem::sigDataChanged, this, &DeviceHandlerData::sigDataChanged);
    connect(row, &DHDataItem::sigExtensionPriAdded, this,
            &DeviceHandlerData::sigExtensionPriAdded);
    connect(row, &DHDataItem::sigExtensionSecAdded, this,
            &DeviceHandlerData::sigExtensionSecAdded);
    connect(row, &DHDataItem::sigExtensionRemoved, this, &DeviceHandlerData::sigExtensionRemoved);
}

void DeviceHandlerData::expandTree(int treeType, DHDataItem *item)
{
    if (!item)
        return;
    emit sigExpandNode(item);
    const QList<DHDataItem *> children = item->getChildren(treeType);
    for (DHDataItem *child : children)
        expandTree(treeType, child);
}

// A row that is not a DeviceData counts as address 0, so the address search passes over it unless
// the new address is itself 0.
quint8 DeviceHandlerData::rowDeviceId(DHDataItem *item)
{
    auto *row = qobject_cast<DeviceData *>(item);
    return row ? row->getDeviceId() : 0;
}

// ---- Moving and removing rows ------------------------------------------------------

void DeviceHandlerData::moveControllerData(QString pipename, DHDataItem *newParent)
{
    const auto it = controllerDataMap.constFind(pipename);
    if (it == controllerDataMap.constEnd())
        return;
    ControllerData *ctrlItem = it.value();
    DHD_CHECK(ctrlItem);
    if (!ctrlItem)
        return;
    // Only the selector root (null) and the root rows take port rows.
    if (newParent && !isMainData(newParent))
        return;

    DHDataItem *target = newParent ? newParent : rootItem[DHDataItem::kSelectorTree];
    if (ctrlItem->getParent(DHDataItem::kSelectorTree) == target)
        return;

    // Has to come before the append, since appendChild() does not take the row out of its former
    // parent's list.
    unlinkFromTree(DHDataItem::kSelectorTree, ctrlItem);

    const int position = target->getChildCount(DHDataItem::kSelectorTree);
    emit sigSelModelBeginInsertRows(target, position, position);
    target->appendChild(DHDataItem::kSelectorTree, ctrlItem);
    emit sigSelModelEndInsertRows();

    // The views saw a removal and an insertion, so the expand requests are sent again for the port
    // row and everything below it.
    expandTree(DHDataItem::kSelectorTree, ctrlItem);
}

void DeviceHandlerData::unlinkFromTree(int treeType, DHDataItem *item)
{
    DHDataItem *parent = item->getParent(treeType);
    if (!parent)
        return;
    // Both early returns lie ahead of the begin signal, so a begin signal is never sent without
    // its end signal. An item that is not linked in this tree is left alone.
    const int position = parent->getChildRow(treeType, item);
    if (position < 0)
        return;
    if (treeType == DHDataItem::kSelectorTree)
        emit sigSelModelBeginRemoveRows(parent, position, position);
    else
        emit sigStaModelBeginRemoveRows(parent, position, position);
    parent->takeChild(treeType, position);
    if (treeType == DHDataItem::kSelectorTree)
        emit sigSelModelEndRemoveRows();
    else
        emit sigStaModelEndRemoveRows();
}

void DeviceHandlerData::removeDeviceData(QString pipename, DHDataItem *item)
{
    const auto listIt = deviceDataMap.constFind(pipename);
    if (!item || listIt == deviceDataMap.constEnd())
        return;
    DeviceData *row = nullptr;
    for (DeviceData *candidate : listIt.value()) {
        // The item is matched by address among this port's rows before anything is called on it,
        // so a pointer that belongs to another port or is unknown ends in the return below.
        if (candidate && static_cast<DHDataItem *>(candidate) == item) {
            row = candidate;
            break;
        }
    }
    if (!row)
        return;

    // Done while the row is still linked and connected, so receivers of the relayed
    // sigExtensionRemoved can still find it in the trees.
    row->removePriExtension();
    row->removeSecExtensions();

    // Module rows below this one go first, each by this same operation.
    for (int tree : {DHDataItem::kSelectorTree, DHDataItem::kStatusTree}) {
        // The recursive call unlinks a module child from both trees, so the status pass meets only
        // children that were linked there alone.
        while (DHDataItem *child = row->getChild(tree, 0)) {
            removeDeviceData(pipename, child);
            // A child that is no module row of this port is only unlinked, so
            // that the loop always ends.
            if (row->getChild(tree, 0) == child)
                unlinkFromTree(tree, child);
        }
    }

    unlinkFromTree(DHDataItem::kSelectorTree, row);
    unlinkFromTree(DHDataItem::kStatusTree, row);

    // Looked up afresh because the recursive calls above may have changed the map. The key goes
    // with its last row, so a port without modules has no entry.
    const auto it = deviceDataMap.find(pipename);
    if (it != deviceDataMap.end()) {
        it.value().removeOne(row);
        if (it.value().isEmpty())
            deviceDataMap.erase(it);
    }
    deviceRows.remove(row);
    forgetCurrentRow(row);
    // Deferred, so that slots still working with the pointer can finish before the object goes
    // away.
    row->deleteLater();
}

void DeviceHandlerData::forgetCurrentRow(DHDataItem *row)
{
    // A later row may be built at the same address: a removed row must not
    // stay the stored current row, or that new row would never be walked.
    if (currentSelectorItem == row)
        currentSelectorItem = nullptr;
    if (currentStatusItem == row)
        currentStatusItem = nullptr;
}

// Module rows go before the port row so that each is unlinked from a parent that still exists. The
// port row stays registered until it has left both trees.
void DeviceHandlerData::removeControllerData(QString pipename)
{
    ControllerData *row = controllerDataMap.value(pipename);
    if (!row)
        return;

    row->removePriExtension();
    row->removeSecExtensions();

    // Last-created module row first.
    for (;;) {
        const QList<DeviceData *> rows = deviceDataMap.value(pipename);
        if (rows.isEmpty())
            break;
        // The count shows whether the removal made progress: from 3 rows to 2 the loop simply goes
        // on. If it is still 3, the last entry is dropped by hand, otherwise the loop would not
        // end.
        const int countBefore = rows.count();
        removeDeviceData(pipename, rows.last());
        if (deviceDataMap.value(pipename).count() >= countBefore) {
            deviceDataMap[pipename].removeLast(); // a null entry: drop it
            if (deviceDataMap.value(pipename).isEmpty())
                deviceDataMap.remove(pipename);
        }
    }

    unlinkFromTree(DHDataItem::kSelectorTree, row);
    unlinkFromTree(DHDataItem::kStatusTree, row);

    controllerDataMap.remove(pipename);
    controllerRows.remove(row);
    forgetCurrentRow(row);
    row->deleteLater();
}

// Takes children from the end, so no remaining index shifts. Rows linked in both trees are met in
// both passes of clear() and get deleteLater() twice, but Qt deletes them once. An immediate
// delete in the first pass would leave dead pointers in the status tree.
void DeviceHandlerData::clearSubtree(int treeType, DHDataItem *item)
{
    while (item->hasChildren(treeType)) {
        DHDataItem *child = item->getChild(treeType, item->getChildCount(treeType) - 1);
        if (child)
            clearSubtree(treeType, child);
        item->takeChild(treeType, item->getChildCount(treeType) - 1);
        if (child)
            child->deleteLater();
    }
}

// The roots themselves survive, so the trees can be filled again at once. Registries and current
// rows are emptied before the end signal, so models reading back after the reset find them
// consistent.
void DeviceHandlerData::clear()
{
    emit sigBeginResetModel();
    clearSubtree(DHDataItem::kSelectorTree, rootItem[DHDataItem::kSelectorTree]);
    clearSubtree(DHDataItem::kStatusTree, rootItem[DHDataItem::kStatusTree]);
    deviceDataMap.clear();
    controllerDataMap.clear();
    mainDataList.clear();
    mainRows.clear();
    controllerRows.clear();
    deviceRows.clear();
    currentSelectorItem = nullptr;
    currentStatusItem = nullptr;
    emit sigEndResetModel();
}

// ---- Queries -------------------------------------------------------------------------

bool DeviceHandlerData::hasControllerData(QString pipename) const
{
    return controllerDataMap.contains(pipename);
}

QList<ControllerData *> DeviceHandlerData::getControllerDataList() const
{
    return controllerDataMap.values();
}

// A port row that moveControllerData() placed under a root row is left out, because its selector
// parent is no longer the root.
QList<ControllerData *> DeviceHandlerData::getRootControllerDataList() const
{
    QList<ControllerData *> result;
    for (ControllerData *row : controllerDataMap) {
        if (row && row->getParent(DHDataItem::kSelectorTree) == rootItem[DHDataItem::kSelectorTree])
            result.append(row);
    }
    return result;
}

QList<DeviceData *> DeviceHandlerData::getDeviceDataList(QString pipename) const
{
    return deviceDataMap.value(pipename);
}

QList<DeviceData *> DeviceHandlerData::getAllDeviceData() const
{
    QList<DeviceData *> result;
    // Walks the port map rather than the module map; a port without modules adds an empty list.
    for (auto it = controllerDataMap.constBegin(); it != controllerDataMap.constEnd(); ++it)
        result.append(deviceDataMap.value(it.key()));
    return result;
}

QList<DeviceData *> DeviceHandlerData::getDeviceDataChildren(DHDataItem *item) const
{
    QList<DeviceData *> result;
    if (!item)
        return result;
    const QList<DHDataItem *> children = item->getChildren(DHDataItem::kSelectorTree);
    for (DHDataItem *child : children) {
        // The cast rests on the membership test: deviceRows holds nothing but DeviceData rows.
        if (isDeviceData(child))
            result.append(static_cast<DeviceData *>(child));
    }
    return result;
}

QList<MainData *> DeviceHandlerData::getMainDataList() const
{
    return mainDataList;
}

bool DeviceHandlerData::isControllerData(DHDataItem *item) const
{
    return item && controllerRows.contains(item);
}

// Tests only the address and does not dereference the item, as do the two sibling tests.
bool DeviceHandlerData::isDeviceData(DHDataItem *item) const
{
    return item && deviceRows.contains(item);
}

bool DeviceHandlerData::isMainData(DHDataItem *item) const
{
    return item && mainRows.contains(item);
}

// ---- What the rows need ------------------------------------------------------------------

UploadHandler *DeviceHandlerData::getUploadHandler() const
{
    return uploadHandler.data();
}

ExtensionsCollection *DeviceHandlerData::getExtensionsCollection() const
{
#ifdef DHD_HAVE_EXTENSIONS_COLLECTION
    return extensionsCollection.data();
#else
    return nullptr;
#endif
}

VLTRMainWindow *DeviceHandlerData::getMainWindow() const
{
    return mainWindow.data();
}

MainControlPanel *DeviceHandlerData::getControlPanel() const
{
    return controlPanel.data();
}

DHDataItem *DeviceHandlerData::getRootItem(int treeType) const
{
    return treeType >= 0 && treeType < DHDataItem::kTreeCount ? rootItem[treeType] : nullptr;
}

// ---- Current rows ---------------------------------------------------------------------------

void DeviceHandlerData::slotDeviceSelectorCurrentRowChanged(DHDataItem *item)
{
    if (item == currentSelectorItem)
        return;
    // Stored before the walk, so a nested call for the same row returns at once.
    currentSelectorItem = item;
    if (!item)
        return;
    // The flags must start empty: a handled mark left from the previous row would stop this walk
    // at its first step.
    selectorCurrentFlags = DHDataItem::ExtCurrentFlags();
    item->dhItemCurrent(ChainSelector, item, selectorCurrentFlags);
    emit sigSetSelectorCurrentRowItem(item);
}

// Mirrors the selector slot with its own row and flags, so the current rows of the two views do
// not disturb each other.
void DeviceHandlerData::slotDeviceStatusCurrentRowChanged(DHDataItem *item)
{
    if (item == currentStatusItem)
        return;
    currentStatusItem = item;
    if (!item)
        return;
    statusCurrentFlags = DHDataItem::ExtCurrentFlags();
    item->dhItemCurrent(ChainStatus, item, statusCurrentFlags);
    emit sigSetStatusCurrentRowItem(item);
}
