/*
 * Implements a row that can be linked into two trees at once, with a separate parent link and
 * child list for each tree type. Tree calls with an invalid tree type get a neutral answer: null,
 * zero, -1, an empty list or no action. Linking and unlinking never create or delete rows; that is
 * left to the DeviceHandlerData that owns them. A row does own its extensions, one primary and a
 * list of secondary ones, and reports their coming and going by signals. When a row becomes
 * current, dhItemCurrent() passes from it through its selector ancestors, each step sharing one
 * set of flags.
 */
#include "dhdataitem.h"

#include "corelibresources.h"
#include "devicehandlerdata.h"
#include "maincontrolpanel.h"
#include "resourceimage.h"

#include <QReadLocker>
#include <QWriteLocker>

// Internal conditions stop a debug build with this file name and the failed
// condition; a release build takes the guarded path after each check.
namespace {
[[maybe_unused]] constexpr char kSourceName[] = "CoreLib\\dhdataitem";
const char kIconH16Path[] = ":/DeviceHandlerData/Images/Cube_16.png";
const char kIconH32Path[] = ":/DeviceHandlerData/Images/Cube_32.png";
} // namespace

#if !defined(QT_NO_DEBUG)
#define DH_ITEM_CHECK(cond) ((!(cond)) ? qt_assert(#cond, kSourceName, __LINE__) : qt_noop())
#else
#define DH_ITEM_CHECK(cond) qt_noop()
#endif

// A null handler stops a debug build; in a release build the item simply has no QObject parent,
// and the current-row walk then finds no panel. Resources are initialised ahead of the two image
// loads, which read resource paths.
DHDataItem::DHDataItem(DeviceHandlerData *handler)
    : QObject(handler)
    , handler(handler)
{
    DH_ITEM_CHECK(handler);
    coreLibInitResources();
    dataIconH16 = resourceImage(kIconH16Path);
    DH_ITEM_CHECK(!dataIconH16.isNull());
    dataIconH32 = resourceImage(kIconH32Path);
    DH_ITEM_CHECK(!dataIconH32.isNull());
}

// The owner deletes the items; an item never touches its parents or children.
DHDataItem::~DHDataItem() = default;

void DHDataItem::registerMetaTypes()
{
    if (QMetaType::type("DHDataItem*") == QMetaType::UnknownType)
        qRegisterMetaType<DHDataItem *>("DHDataItem*");
    if (QMetaType::type("DHExtension*") == QMetaType::UnknownType)
        qRegisterMetaType<DHExtension *>("DHExtension*");
    DHExtension::registerMetaTypes();
}

// ---- Tree operations ------------------------------------------------------------

DHDataItem *DHDataItem::getParent(int treeType) const
{
    if (!validTree(treeType))
        return nullptr;
    QReadLocker locker(&lock);
    return parentItem[treeType];
}

int DHDataItem::getChildCount(int treeType) const
{
    if (!validTree(treeType))
        return 0;
    QReadLocker locker(&lock);
    return childItems[treeType].count();
}

bool DHDataItem::hasChildren(int treeType) const
{
    if (!validTree(treeType))
        return false;
    QReadLocker locker(&lock);
    return !childItems[treeType].isEmpty();
}

// A row outside the list gives null, not an assertion. Loops that ask for child 0 until nothing is
// left depend on this.
DHDataItem *DHDataItem::getChild(int treeType, int row) const
{
    if (!validTree(treeType))
        return nullptr;
    QReadLocker locker(&lock);
    const QList<DHDataItem *> &children = childItems[treeType];
    return row >= 0 && row < children.count() ? children.at(row) : nullptr;
}

// Returns a copy of the list, so a caller can go through it while rows are being linked or
// unlinked.
QList<DHDataItem *> DHDataItem::getChildren(int treeType) const
{
    if (!validTree(treeType))
        return {};
    QReadLocker locker(&lock);
    return childItems[treeType];
}

// Gives -1 both for an invalid tree and for an item that is not a child here.
int DHDataItem::getChildRow(int treeType, DHDataItem *child) const
{
    if (!validTree(treeType))
        return -1;
    QReadLocker locker(&lock);
    return childItems[treeType].indexOf(child);
}

// The child must already be unlinked in this tree: its parent link is overwritten, but a former
// parent would keep it in its list. The link in the other tree is untouched.
void DHDataItem::appendChild(int treeType, DHDataItem *child)
{
    if (!validTree(treeType) || !child)
        return;
    QWriteLocker locker(&lock);
    // Only this (the parent's) lock is held while the child's link is written.
    child->parentItem[treeType] = this;
    childItems[treeType].append(child);
}

void DHDataItem::insertChild(int treeType, int row, DHDataItem *child)
{
    if (!validTree(treeType) || !child)
        return;
    QWriteLocker locker(&lock);
    QList<DHDataItem *> &children = childItems[treeType];
    child->parentItem[treeType] = this;
    // The position is clamped to the list: with three children, 7 becomes 3 and -1 becomes 0.
    children.insert(qBound(0, row, children.count()), child);
}

// Hands the child back without deleting it and clears its parent link in this tree only. Later
// children move up by one position.
DHDataItem *DHDataItem::takeChild(int treeType, int row)
{
    if (!validTree(treeType))
        return nullptr;
    QWriteLocker locker(&lock);
    QList<DHDataItem *> &children = childItems[treeType];
    const bool rowValid = row >= 0 && row < children.count();
    Q_ASSERT_X(rowValid, "QList<T>::take", "index out of range");
    if (!rowValid)
        return nullptr;
    DHDataItem *child = children.takeAt(row);
    if (child)
        child->parentItem[treeType] = nullptr;
    return child;
}

// ---- Icons --------------------------------------------------------------------

QPixmap DHDataItem::getIconH16() const
{
    QReadLocker locker(&lock);
    return dataIconH16;
}

QPixmap DHDataItem::getIconH32() const
{
    QReadLocker locker(&lock);
    return dataIconH32;
}

void DHDataItem::setIconH16(const QPixmap &icon)
{
    {
        QWriteLocker locker(&lock);
        dataIconH16 = icon;
    }
    emit sigIconChanged();
}

void DHDataItem::setIconH32(const QPixmap &icon)
{
    {
        QWriteLocker locker(&lock);
        dataIconH32 = icon;
    }
    emit sigIconChanged();
}

// ---- Extensions -------------------------------------------------------------------

DHExtension *DHDataItem::getPriExtension() const
{
    return priExtension.data();
}

// The row takes ownership first, even of an extension it then refuses, so that one has an owner
// until its deferred deletion runs. The stored QPointer becomes null if the extension is destroyed
// elsewhere, and the place is then free again.
void DHDataItem::setPriExtension(DHExtension *extension)
{
    if (!extension)
        return;
    extension->setParent(this);
    if (priExtension) {
        // One primary extension per row: a second one is refused.
        extension->deleteLater();
        return;
    }
    priExtension = extension;
    emit sigExtensionPriAdded(this, extension);
}

void DHDataItem::removePriExtension()
{
    if (!priExtension)
        return;
    priExtension->deleteLater();
    // Cleared before the signal, so a receiver that asks for the primary extension gets null
    // although the object itself still lives until the event loop deletes it.
    priExtension.clear();
    emit sigExtensionRemoved(this);
}

// Any non-null extension passes to this row whatever the result. On false for a duplicate key it
// is already scheduled for deletion, so the caller must not keep it.
bool DHDataItem::addSecExtension(DHExtension *extension)
{
    if (!extension)
        return false;
    const QString key = extension->extensionDetails().extensionKey();
    for (const QPointer<DHExtension> &entry : qAsConst(secExtensions)) {
        if (entry && entry->extensionDetails().extensionKey() == key) {
            extension->setParent(this);
            extension->deleteLater();
            return false;
        }
    }
    secExtensions.append(QPointer<DHExtension>(extension));
    extension->setParent(this);
    emit sigExtensionSecAdded(this, extension);
    return true;
}

void DHDataItem::removeSecExtensions()
{
    // Take the entries one at a time so that a receiver of the signal sees the
    // list without the entries already removed.
    while (!secExtensions.isEmpty()) {
        const QPointer<DHExtension> entry = secExtensions.takeFirst();
        if (entry)
            entry->deleteLater();
        // Sent once per list entry, even for one whose extension was already destroyed: three
        // entries give three signals, with 2, 1 and 0 entries left.
        emit sigExtensionRemoved(this);
    }
}

// An empty type list or an empty key switches that filter off, and an entry must pass both. With
// types 1 and 3 and no key, every living extension of either type is returned, in the order added.
QList<QPointer<DHExtension>> DHDataItem::getSecExtensions(const QList<int> &extTypes,
                                                         const QString &extKey) const
{
    QList<QPointer<DHExtension>> result;
    for (const QPointer<DHExtension> &entry : secExtensions) {
        if (!entry)
            continue;
        const tExtensionDetails details = entry->extensionDetails();
        if (!extTypes.isEmpty() && !extTypes.contains(details.extType))
            continue;
        if (!extKey.isEmpty() && details.extensionKey() != extKey)
            continue;
        result.append(entry);
    }
    return result;
}

// ---- Cells ----------------------------------------------------------------------

Qt::ItemFlags DHDataItem::flags(int columnId) const
{
    return kDefaultItemFlags;
}

QVariant DHDataItem::data(int columnId, int role) const
{
    return QVariant();
}

bool DHDataItem::setData(int columnId, const QVariant &value, int role)
{
    return false;
}

void DHDataItem::itemContextMenu(tChains chain, DHDataItem *item, QWidget *widget, int columnId,
                                 QMenu *menu)
{
}

// ---- Current row walk -----------------------------------------------------------------

void DHDataItem::dhItemCurrent(tChains chain, DHDataItem *sourceItem,
                               DHDataItem::ExtCurrentFlags &result)
{
    // Held for the whole step: the ancestors' locks nest inside, from the row
    // upward, and nothing takes item locks in the opposite order.
    QReadLocker locker(&lock);
    if (chain != ChainSelector)
        return;
    if (priExtension)
        priExtension->extItemCurrent(ChainSelector, sourceItem, result);
    DHDataItem *parent = parentItem[kSelectorTree]; // read under the lock already held
    if (parent) {
        if (!result.testFlag(ExtCurrentHandled))
            parent->dhItemCurrent(ChainSelector, sourceItem, result);
        return;
    }
    // The selector root: clear the panel areas that no extension filled.
    MainControlPanel *panel = handler ? handler->getControlPanel() : nullptr;
    if (!panel)
        return;
    // Each area is judged by its own flag: if an extension set only ExtCurrentMainControl, the
    // main area is kept and just the child area is emptied.
    if (!result.testFlag(ExtCurrentMainControl))
        panel->showMainControl(nullptr, false);
    if (!result.testFlag(ExtCurrentChildControl))
        panel->showChildControl(nullptr, false);
}
