/*
 * Keeps the layout items in one list and stacks them from the top in list order. The size
 * calculation and setGeometry walk that list by the same rules, skipping empty entries and taking
 * heights from the size hints, so the room asked for matches the room used. A change to one walk
 * has to be made in the other.
 */
#include "scrollareanglayout.h"

#include <QWidget>

#include <algorithm>

ScrollAreaNGLayout::ScrollAreaNGLayout(QWidget *parent) : QLayout(parent)
{
}

ScrollAreaNGLayout::~ScrollAreaNGLayout()
{
    // The layout owns its items, and QLayout does not delete those a subclass stores. The widgets
    // belong to their parent and are not deleted here.
    while (!entries.isEmpty())
        delete entries.takeLast();
}

void ScrollAreaNGLayout::addItem(QLayoutItem *item)
{
    entries.append(item);
}

int ScrollAreaNGLayout::count() const
{
    return entries.size();
}

QLayoutItem *ScrollAreaNGLayout::itemAt(int index) const
{
    return index >= 0 && index < entries.size() ? entries.at(index) : nullptr;
}

// The caller takes ownership of the returned item. Null past the end is what stops the usual
// takeAt(0) loops.
QLayoutItem *ScrollAreaNGLayout::takeAt(int index)
{
    return index >= 0 && index < entries.size() ? entries.takeAt(index) : nullptr;
}

Qt::Orientations ScrollAreaNGLayout::expandingDirections() const
{
    return Qt::Horizontal;
}

QSize ScrollAreaNGLayout::sizeHint() const
{
    return stackedSize(false);
}

QSize ScrollAreaNGLayout::minimumSize() const
{
    // The whole stack: a scroll area shows what does not fit by scrolling.
    return stackedSize(true);
}

// The flag affects just the width; the height comes from the hints either way. Three shown entries
// 20 high with spacing 5 and no margins give 60 + 2 * 5 = 70.
QSize ScrollAreaNGLayout::stackedSize(bool minimum) const
{
    int width = 0;
    int height = 0;
    int shown = 0;
    for (const QLayoutItem *entry : entries) {
        if (entry->isEmpty())
            continue;
        const QSize hint = entry->sizeHint();
        width = std::max(width, minimum ? entry->minimumSize().width() : hint.width());
        height += hint.height();
        ++shown;
    }
    // Without this test an empty stack would get minus one spacing.
    if (shown > 1)
        height += (shown - 1) * spacing();
    const QMargins margins = contentsMargins();
    return QSize(width + margins.left() + margins.right(),
                 height + margins.top() + margins.bottom());
}

void ScrollAreaNGLayout::setGeometry(const QRect &rect)
{
    QLayout::setGeometry(rect);
    const QRect area = rect.marginsRemoved(contentsMargins());
    int y = area.top();
    for (QLayoutItem *entry : entries) {
        if (entry->isEmpty())
            continue;
        const int height = entry->sizeHint().height();
        entry->setGeometry(QRect(area.left(), y, area.width(), height));
        y += height + spacing();
    }
}

void ScrollAreaNGLayout::swapWidgets(QWidget *a, QWidget *b)
{
    if (!a || !b || a == b)
        return;
    int posA = -1;
    int posB = -1;
    for (int i = 0; i < entries.size(); ++i) {
        QWidget *widget = entries.at(i)->widget();
        if (widget == a)
            posA = i;
        else if (widget == b)
            posB = i;
        if (posA >= 0 && posB >= 0) {
            entries.swapItemsAt(posA, posB);
            // Makes Qt lay the widgets out again later; they do not move within this call.
            invalidate();
            return;
        }
    }
}
