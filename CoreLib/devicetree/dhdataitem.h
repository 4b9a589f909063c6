#pragma once
// DHDataItem: one node of the device data tree behind the device views.
//
// One set of items forms two trees at once, each with its own parent link
// and child list, chosen by a tree type: 0 the selector tree (root rows, port
// rows, their module rows), 1 the status tree (port rows and their module
// rows). The two invisible roots are plain DHDataItem objects; the visible
// rows are the subclasses MainData (root row), ControllerData (port row) and
// DeviceData (module row).
//
// The owner, DeviceHandlerData, creates, links, unlinks and deletes all
// items; every item is a QObject child of its owner. Unlinking never deletes:
// the owner schedules removed items with deleteLater, and an item's
// destructor leaves its parents and children alone.
//
// Each item guards its parent links, child lists and icons with its own
// non-recursive read-write lock. Only the current-row walk holds several
// item locks at once, taken from the row upward to the root. No signal is
// emitted while a lock is held. The extension members are not guarded: they
// are used in the main thread only.

#include "dhextension.h"
#include "dhtreetypes.h"

#include <QList>
#include <QMetaType>
#include <QObject>
#include <QPixmap>
#include <QPointer>
#include <QReadWriteLock>
#include <QVariant>

class DeviceHandlerData;
class QMenu;
class QWidget;

class DHDataItem : public QObject
{
    Q_OBJECT

public:
    // Result bits of offering a current row up the selector tree.
    using ExtCurrentFlags = DHExtCurrentFlags;
    using ExtCurrentFlag = DHExtCurrentFlag;
    static constexpr ExtCurrentFlag ExtCurrentHandled = ::ExtCurrentHandled;
    static constexpr ExtCurrentFlag ExtCurrentMainControl = ::ExtCurrentMainControl;
    static constexpr ExtCurrentFlag ExtCurrentChildControl = ::ExtCurrentChildControl;

    // The two trees, as tree-type indexes.
    static constexpr int kSelectorTree = 0;
    static constexpr int kStatusTree = 1;
    static constexpr int kTreeCount = 2;

    // Flags of a plain cell: selectable and enabled (33).
    static constexpr Qt::ItemFlags kDefaultItemFlags = Qt::ItemIsSelectable | Qt::ItemIsEnabled;

    // The owner must not be null; it becomes the QObject parent.
    explicit DHDataItem(DeviceHandlerData *handler);
    ~DHDataItem() override;

    // Registers DHDataItem* and DHExtension* as meta-types (idempotent).
    static void registerMetaTypes();

    DeviceHandlerData *getHandler() const { return handler; }

    // ---- Tree operations (treeType 0 or 1) -------------------------------
    DHDataItem *getParent(int treeType) const;
    int getChildCount(int treeType) const;
    bool hasChildren(int treeType) const;
    // Null when row is negative or not below the child count.
    DHDataItem *getChild(int treeType, int row) const;
    QList<DHDataItem *> getChildren(int treeType) const;
    // First position of child, -1 when it is not a child.
    int getChildRow(int treeType, DHDataItem *child) const;
    // Sets the child's parent link of that tree to this item, then appends.
    void appendChild(int treeType, DHDataItem *child);
    // Sets the child's parent link, then inserts at row; a row beyond the
    // count appends, a negative row prepends.
    void insertChild(int treeType, int row, DHDataItem *child);
    // Removes and returns the child at row and clears its parent link of
    // that tree. The row must be valid; an invalid one yields null.
    DHDataItem *takeChild(int treeType, int row);

    // ---- Icons -------------------------------------------------------------
    QPixmap getIconH16() const;
    QPixmap getIconH32() const;
    // Replace the icon, then emit sigIconChanged (after the lock is released).
    void setIconH16(const QPixmap &icon);
    void setIconH32(const QPixmap &icon);

    // ---- Extensions (main thread) ----------------------------------------------
    // The primary extension while it lives, else null.
    DHExtension *getPriExtension() const;
    // Keeps the extension when there is no living primary one (and emits
    // sigExtensionPriAdded); otherwise the new one is re-parented to this
    // item and deleted later. Null is ignored.
    void setPriExtension(DHExtension *extension);
    // Deletes the living primary extension later and emits sigExtensionRemoved.
    void removePriExtension();
    // Appends the extension unless a living one has the same extension key;
    // a refused extension is re-parented and deleted later. False when
    // refused or null.
    bool addSecExtension(DHExtension *extension);
    // Deletes every living secondary extension later, emitting
    // sigExtensionRemoved once per entry; the list is empty afterwards.
    void removeSecExtensions();
    // The living secondary extensions whose extType is in extTypes (every
    // type when empty) and whose extension key equals extKey (every key when
    // empty), in list order.
    QList<QPointer<DHExtension>> getSecExtensions(const QList<int> &extTypes,
                                                 const QString &extKey) const;

    // ---- Cells, asked for by the models --------------------------------------
    virtual Qt::ItemFlags flags(int columnId) const;
    virtual QVariant data(int columnId, int role) const;
    virtual bool setData(int columnId, const QVariant &value, int role);
    virtual void itemContextMenu(tChains chain, DHDataItem *item, QWidget *widget, int columnId,
                                 QMenu *menu);

signals:
    void sigDataChanged(DHDataItem *item, int columnId);
    void sigHeaderChanged(DHDataItem *item, int columnId);
    void sigExtensionPriAdded(DHDataItem *item, DHExtension *extension);
    void sigExtensionSecAdded(DHDataItem *item, DHExtension *extension);
    void sigExtensionRemoved(DHDataItem *item);
    void sigIconChanged();

public slots:
    // Offers this row (sourceItem) to the primary extension of this item and
    // then of each selector-tree ancestor until one sets ExtCurrentHandled;
    // at the selector root, clears the control panel's areas that no
    // extension filled. Does nothing for the status tree (chain 1). The
    // caller clears result first.
    virtual void dhItemCurrent(tChains chain, DHDataItem *sourceItem,
                               DHDataItem::ExtCurrentFlags &result);

private:
    static bool validTree(int treeType) { return treeType >= 0 && treeType < kTreeCount; }

    mutable QReadWriteLock lock{QReadWriteLock::NonRecursive};
    DeviceHandlerData *handler = nullptr;
    DHDataItem *parentItem[kTreeCount] = {nullptr, nullptr};
    QList<DHDataItem *> childItems[kTreeCount];
    QPointer<DHExtension> priExtension;
    QList<QPointer<DHExtension>> secExtensions;
    QPixmap dataIconH16;
    QPixmap dataIconH32;
};

Q_DECLARE_METATYPE(DHDataItem *)
