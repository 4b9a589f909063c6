#pragma once
// MainData: a root row of the selector tree. Only the extension start
// sequence creates one (through the tree owner); its cells are fixed texts
// and the base class's cube icons, and its extension columns come from its
// primary extension.

#include "dhdataitem.h"

#include <QVariant>

class DeviceHandlerData;

class MainData : public DHDataItem
{
    Q_OBJECT

public:
    // The column ids of a root row's cells (ids above 99 are extension columns).
    enum ColumnIds : int {
        ColSpacer0 = 0,          // spacer image
        ColSpacer1 = 1,          // spacer image
        ColName = 2,             // "MainName"
        ColType = 3,             // "MainType"
        ColDescription = 4,      // "MainDescStr"
        ColTypeIcon16 = 5,       // the 16-pixel icon
        ColTypeIcon32 = 6,       // the 32-pixel icon
        ColFirstExtension = 100, // ids above 99: the primary extension's cells
    };

    explicit MainData(DeviceHandlerData *owner);
    ~MainData() override;

    QVariant data(int columnId, int role) const override;
    // The header text of a column id for the display role; invalid otherwise.
    static QVariant getHeaderData(int columnId, int role);

private slots:
    // Announces the cells that show the icons.
    void onDHDataItemIconChanged();
};
