// DHIndicatorDelegate: default cell painting with the cell's indicator on top.
#include "dhindicatordelegate.h"

#include "dhindicator.h"

#include <QPainter>

DHIndicatorDelegate::DHIndicatorDelegate(int columnId, QObject *parent)
    : DHStyledDeviceDelegate(columnId, parent)
{
}

DHIndicatorDelegate::~DHIndicatorDelegate() = default;

void DHIndicatorDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                const QModelIndex &index) const
{
    painter->save();
    // Runs first so that the indicator lies over the background, selection and text. The save and
    // restore around the method keep painter changes from reaching whatever is drawn next.
    QStyledItemDelegate::paint(painter, option, index);

    const QRect cell = option.rect;
    const qreal x = cell.left();
    const qreal y = cell.top();
    // QRect::right() is left + width - 1, hence the + 1: left 10 and right 49 give a width of 40.
    const qreal w = qreal(cell.right()) - cell.left() + 1;
    const qreal h = qreal(cell.bottom()) - cell.top() + 1;

    const QVariant value = index.data(kIndicatorRole);
    if (value.canConvert<QPointer<DHIndicator>>()) {
        const QPointer<DHIndicator> indicator = value.value<QPointer<DHIndicator>>();
        // A QPointer turns null once its widget is destroyed, so a cell that outlives its
        // indicator keeps just the default painting.
        if (indicator)
            indicator->paintIndicator(painter, x, y, w, h, kIndicatorSizePx, kIndicatorSizePx);
    }
    painter->restore();
}

QSize DHIndicatorDelegate::sizeHint(const QStyleOptionViewItem &option,
                                    const QModelIndex &index) const
{
    Q_UNUSED(option)
    Q_UNUSED(index)
    return QSize(kIndicatorSizePx, kIndicatorSizePx);
}

bool DHIndicatorDelegate::hasEditor() const
{
    return false;
}
