/*
 * Draws an item from its state flags and turns left-button clicks into request signals. The mouse
 * handlers leave selected and checked alone, so a click shows on screen only once the flags have
 * been changed in response and the item is repainted.
 */
#include "scrollareangitem.h"

#include <QMouseEvent>
#include <QPainter>

namespace {

const QColor kSelectedColor(0xED, 0x6E, 0x00);  // selection in lists
const QColor kCheckedColor(0x87, 0x21, 0x2E);   // the main dark red
constexpr int kCheckedBarWidthPx = 5;

} // namespace

ScrollAreaNGItem::ScrollAreaNGItem(QWidget *parent) : QWidgetNG(parent)
{
}

void ScrollAreaNGItem::paintEvent(QPaintEvent *event)
{
    QWidgetNG::paintEvent(event);
    if (!selected && !checked)
        return;
    QPainter painter(this);
    if (selected)
        painter.fillRect(rect(), kSelectedColor);
    // Painted after the selection fill, so the bar stays visible on an item that is both selected
    // and checked.
    if (checked)
        painter.fillRect(QRect(0, 0, kCheckedBarWidthPx, height()), kCheckedColor);
}

void ScrollAreaNGItem::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QWidgetNG::mousePressEvent(event);
        return;
    }
    event->accept();
    emit listItemSetCurrent(this, false);
}

void ScrollAreaNGItem::mouseReleaseEvent(QMouseEvent *event)
{
    // The press was the item's: so is its release.
    if (event->button() == Qt::LeftButton)
        event->accept();
    else
        QWidgetNG::mouseReleaseEvent(event);
}

// Qt sends an ordinary press before the double click, so the item has already asked to become
// current when this asks for checked.
void ScrollAreaNGItem::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QWidgetNG::mouseDoubleClickEvent(event);
        return;
    }
    event->accept();
    emit listItemSetChecked(this);
}
