/*
 * Answers the views' requests for a root row's cells and headers. Column ids above 99 go to the
 * primary extension, while lower ids get fixed texts, spacer images or the row's icons, depending
 * on the role. An invalid QVariant means there is nothing to show.
 */
#include "maindata.h"

#include "devicehandlerdata.h"
#include "resourceimage.h"

#include <QPixmap>

namespace {
const char kSpacerPath[] = ":/DeviceHandlerData/Images/RowHeightSpacer.png";
} // namespace

// The row keeps the base class's cube icons.
MainData::MainData(DeviceHandlerData *owner)
    : DHDataItem(owner)
{
}

MainData::~MainData() = default;

QVariant MainData::data(int columnId, int role) const
{
    // Tested before the role, so the extension receives every role, not just text and icons.
    // Without a living extension the cell stays empty.
    if (columnId > 99) {
        DHExtension *extension = getPriExtension();
        return extension ? extension->extData(columnId, role) : QVariant();
    }
    if (role == Qt::DisplayRole) {
        switch (columnId) {
        case ColName:
            return tr("MainName");
        case ColType:
            return tr("MainType");
        case ColDescription:
            return tr("MainDescStr");
        default:
            return QVariant();
        }
    }
    if (role == Qt::DecorationRole) {
        switch (columnId) {
        case ColSpacer0:
        case ColSpacer1:
            return resourceImage(kSpacerPath);
        case ColTypeIcon16:
            return getIconH16();
        case ColTypeIcon32:
            return getIconH32();
        default:
            return QVariant();
        }
    }
    return QVariant();
}

QVariant MainData::getHeaderData(int columnId, int role)
{
    if (role != Qt::DisplayRole)
        return QVariant();
    // The spacer and extension columns have no text here and fall to the default.
    switch (columnId) {
    case ColName:
        return tr("Name");
    case ColType:
    case ColTypeIcon16:
    case ColTypeIcon32:
        return tr("Type");
    case ColDescription:
        return tr("Description");
    default:
        return QVariant();
    }
}

void MainData::onDHDataItemIconChanged()
{
    // The slot is not told which icon changed, so both icon columns are announced.
    for (int columnId : {ColTypeIcon16, ColTypeIcon32})
        emit sigDataChanged(this, columnId);
}
