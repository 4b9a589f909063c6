#pragma once
// DeviceHandlerData: the owner of the device data tree (DHDataItem rows).
//
// It holds the two invisible roots (selector tree 0, status tree 1), one port
// row (ControllerData) per port that opened, one module row (DeviceData) per
// module found on a port, and the root rows (MainData) that only the
// extension start sequence creates. It is the single place where rows are
// created, linked, moved, unlinked and scheduled for deletion, and it tells
// the item models about every change with a begin and an end signal, one set
// per tree; the models connect those directly, so each pair brackets the
// change of the child list. It relays the rows' own signals, carries what the
// rows need (bus manager, upload handler, control panel) and runs the
// current-row walk when a view's current row changes.
//
// Within a port row the module rows are ordered by bus address, ascending,
// in both trees. Main thread only; the object has no lock of its own.

#include "dhdataitem.h"
#include "tfirmwaredetails.h"

#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>

class ControllerData;
class DeviceData;
class ExtensionsCollection;
class KSDevice;
class KSHandler;
class MainControlPanel;
class MainData;
class UploadHandler;
class VLTRMainWindow;

class DeviceHandlerData : public QObject
{
    Q_OBJECT

    // The models connect their current-row signals to the private slots.
    friend class DHTreeModel;
    friend class DeviceStatusModel;
    friend class DeviceSelectorModel;

public:
    // mainWindow and extensions may be null; the bus manager outlives this
    // object. Creates the two roots and runs clear().
    DeviceHandlerData(VLTRMainWindow *mainWindow, KSHandler *handler,
                      ExtensionsCollection *extensions, UploadHandler *uploadHandler,
                      QObject *parent = nullptr);
    ~DeviceHandlerData() override;

    // Registers the pointer and record types of the signals below
    // (DHDataItem*, DHExtension*, KSDevice*, tFirmwareDetails); idempotent.
    static void registerMetaTypes();

    // ---- Rows ----------------------------------------------------------------
    // The existing port row, or a new one linked at the end of both roots.
    ControllerData *addControllerData(QString pipename);
    // The port's existing row with that bus address, or a new one inserted in
    // address order under the port row (which is added first when missing).
    DeviceData *addDeviceData(QString pipename, quint8 deviceId, quint16 deviceType);
    // A new root row of the selector tree.
    MainData *addMainData();
    // Moves a port row in the selector tree under a root row, or back under
    // the selector root when newParent is null. Any other target is ignored.
    void moveControllerData(QString pipename, DHDataItem *newParent);
    // Removes a port row with all its module rows.
    void removeControllerData(QString pipename);
    // Removes one module row of the port (and the module rows below it).
    void removeDeviceData(QString pipename, DHDataItem *item);
    // Empties both trees between sigBeginResetModel and sigEndResetModel.
    void clear();

    // ---- Queries ---------------------------------------------------------------
    bool hasControllerData(QString pipename) const;
    // All port rows in port-name order (ascending QString order).
    QList<ControllerData *> getControllerDataList() const;
    // The port rows hanging directly under the selector root, in port-name order.
    QList<ControllerData *> getRootControllerDataList() const;
    // The port's module rows in creation order.
    QList<DeviceData *> getDeviceDataList(QString pipename) const;
    // Module rows of every port with a port row: ports in name order, rows in
    // creation order.
    QList<DeviceData *> getAllDeviceData() const;
    // The item's selector-tree children that are module rows, in tree order.
    QList<DeviceData *> getDeviceDataChildren(DHDataItem *item) const;
    QList<MainData *> getMainDataList() const;
    bool isControllerData(DHDataItem *item) const;
    bool isDeviceData(DHDataItem *item) const;
    bool isMainData(DHDataItem *item) const;

    // ---- What the rows need -------------------------------------------------------
    UploadHandler *getUploadHandler() const;
    KSHandler *getKSHandler() const { return busManager; }
    // The extension collection while it lives, else null (none in this program).
    ExtensionsCollection *getExtensionsCollection() const;
    VLTRMainWindow *getMainWindow() const;
    MainControlPanel *getControlPanel() const;
    // The root of a tree (0 selector, 1 status); null for another tree type.
    DHDataItem *getRootItem(int treeType) const;

    // Given at construction; null in this program.
    QPointer<VLTRMainWindow> mainWindow;
    // The control panel; null until the device coordinator creates one and
    // writes it here. Read by the current-row walk.
    QPointer<MainControlPanel> controlPanel;

signals:
    void sigBeginResetModel();
    void sigEndResetModel();
    void sigStaModelBeginInsertRows(DHDataItem *insParent, int first, int last);
    void sigStaModelEndInsertRows();
    void sigSelModelBeginInsertRows(DHDataItem *insParent, int first, int last);
    void sigSelModelEndInsertRows();
    // Declared for the models; a move is told as a removal and an insertion.
    void sigStaModelBeginMoveRows(DHDataItem *sourceParent, int sourceFirst, int sourceLast,
                                  DHDataItem *destinationParent, int destinationRow);
    void sigStaModelEndMoveRows();
    void sigSelModelBeginMoveRows(DHDataItem *sourceParent, int sourceFirst, int sourceLast,
                                  DHDataItem *destinationParent, int destinationRow);
    void sigSelModelEndMoveRows();
    void sigStaModelBeginRemoveRows(DHDataItem *delParent, int first, int last);
    void sigStaModelEndRemoveRows();
    void sigSelModelBeginRemoveRows(DHDataItem *delParent, int first, int last);
    void sigSelModelEndRemoveRows();
    void sigExtensionPriAdded(DHDataItem *item, DHExtension *extension);
    void sigExtensionSecAdded(DHDataItem *item, DHExtension *extension);
    void sigExtensionRemoved(DHDataItem *item);
    void sigExpandNode(DHDataItem *deviceDataItem);
    void sigHeaderChanged(DHDataItem *dataItem, int cdataColumnId);
    void sigDataChanged(DHDataItem *dataItem, int cdataColumnId);
    void sigSetStatusCurrentRowItem(DHDataItem *dataItem);
    void sigSetSelectorCurrentRowItem(DHDataItem *dataItem);
    void sigUploadRequested(KSDevice *device, tFirmwareDetails uploadDetails);

private slots:
    // A view's current row changed: runs the walk once per new row and
    // announces the row.
    void slotDeviceSelectorCurrentRowChanged(DHDataItem *item);
    void slotDeviceStatusCurrentRowChanged(DHDataItem *item);

private:
    // Creates the module row; kept apart so the row class stays in one place.
    DeviceData *createDeviceData(const QString &pipename, quint8 deviceId, quint16 deviceType);
    // Relays the five common row signals to this object's signals.
    void connectRowSignals(DHDataItem *row);
    // Emits sigExpandNode for item and every descendant in that tree, depth first.
    void expandTree(int treeType, DHDataItem *item);
    // Unlinks item from its parent in treeType between the removal signals.
    void unlinkFromTree(int treeType, DHDataItem *item);
    // Takes every descendant of item in treeType from its parent, deepest
    // first, and schedules it for deletion (no per-row signals).
    void clearSubtree(int treeType, DHDataItem *item);
    static quint8 rowDeviceId(DHDataItem *item);
    // Forgets row as the stored current selector or status row.
    void forgetCurrentRow(DHDataItem *row);

    KSHandler *busManager = nullptr;
    QPointer<ExtensionsCollection> extensionsCollection;
    QPointer<UploadHandler> uploadHandler;
    DHDataItem *currentSelectorItem = nullptr;
    DHDataItem::ExtCurrentFlags selectorCurrentFlags;
    DHDataItem *currentStatusItem = nullptr;
    DHDataItem::ExtCurrentFlags statusCurrentFlags;

public:
    // The selector root (0) and the status root (1); the models read them.
    DHDataItem *rootItem[DHDataItem::kTreeCount] = {nullptr, nullptr};

private:
    QList<MainData *> mainDataList;
    QMap<QString, ControllerData *> controllerDataMap;
    QMap<QString, QList<DeviceData *>> deviceDataMap;
    // The rows of the three registries above, for the membership tests that
    // the models make on every cell request; kept in step with them.
    QSet<const DHDataItem *> mainRows;
    QSet<const DHDataItem *> controllerRows;
    QSet<const DHDataItem *> deviceRows;
};
