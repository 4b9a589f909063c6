#pragma once
// DHIndicatorDelegate: paints the indicator of an extension cell (item data
// role 261, a QPointer<DHIndicator>) over the cell's default painting. The
// indicator columns are module column ids 104, 105, 115 and 116. The cells
// have no editor; every cell is 16 x 16 pixels as size hint.
#include "dhstyleddevicedelegate.h"

class DHIndicatorDelegate : public DHStyledDeviceDelegate
{
    Q_OBJECT

public:
    // Item data role carrying the cell's indicator.
    static constexpr int kIndicatorRole = Qt::UserRole + 5;
    // The size of the indicator shape and of every cell's size hint, pixels.
    static constexpr int kIndicatorSizePx = 16;

    DHIndicatorDelegate(int columnId, QObject *parent);
    ~DHIndicatorDelegate() override;

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    // False: indicators are painted, never edited.
    bool hasEditor() const override;
};
