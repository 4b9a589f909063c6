#include "scrollareang.h"

#include "scrollareangcontainer.h"
#include "scrollareanglayout.h"

#include <QCoreApplication>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Room kept around an item scrolled into view.
constexpr int kVisibleMarginPx = 50;
constexpr int kItemSpacingPx = 2;

void registerItemTypes()
{
    static const bool registered = [] {
        qRegisterMetaType<ScrollAreaNGItem *>("ScrollAreaNGItem*");
        qRegisterMetaType<QList<ScrollAreaNGItem *>>("QList<ScrollAreaNGItem*>");
        return true;
    }();
    Q_UNUSED(registered)
}

} // namespace

ScrollAreaNG::ScrollAreaNG(QWidget *parent, int layoutMode)
    : QScrollArea(parent), layoutMode(layoutMode)
{
    registerItemTypes();
    setWidgetResizable(true);
    container = new ScrollAreaNGContainer;
    if (layoutMode == kOwnLayoutMode) {
        itemLayout = new ScrollAreaNGLayout(container);
    } else {
        auto *box = new QVBoxLayout(container);
        box->setAlignment(Qt::AlignTop);
        itemLayout = box;
    }
    itemLayout->setContentsMargins(0, 0, 0, 0);
    itemLayout->setSpacing(kItemSpacingPx);
    setWidget(container);

    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, &ScrollAreaNG::contentScrolled);
    connect(horizontalScrollBar(), &QScrollBar::valueChanged, this,
            &ScrollAreaNG::contentScrolled);
}

ScrollAreaNG::~ScrollAreaNG()
{
    // The items die with the container after this destructor has run; by
    // then the list is gone, so their destruction must not reach it.
    for (ScrollAreaNGItem *listItem : qAsConst(items))
        disconnect(listItem, nullptr, this, nullptr);
}

void ScrollAreaNG::join(ScrollAreaNGItem *listItem)
{
    listItem->setVisible(false);
    items.append(listItem);
    itemLayout->addWidget(listItem);
    // An item deleted directly takes itself out of the list at once; its
    // layout entry goes by itself when the container loses the child. Only
    // the pointer value is compared: the item is no longer usable here. The
    // states of the others follow from the event loop: while destroyed() is
    // emitted the guarded current and checked items may still name the
    // dying item, and comparing with them would use it.
    connect(listItem, &QObject::destroyed, this, [this, listItem]() {
        if (items.removeAll(listItem) > 0)
            QMetaObject::invokeMethod(this, [this]() { updateItemStates(); },
                                      Qt::QueuedConnection);
    });
    connect(this, &ScrollAreaNG::contentScrolled, listItem, &ScrollAreaNGItem::contentScrolled);
    connect(listItem, &ScrollAreaNGItem::listItemSetCurrent, this,
            &ScrollAreaNG::listItemSetCurrent, Qt::UniqueConnection);
    connect(listItem, &ScrollAreaNGItem::listItemSetChecked, this,
            &ScrollAreaNG::listItemSetChecked, Qt::UniqueConnection);
}

void ScrollAreaNG::leave(ScrollAreaNGItem *listItem)
{
    itemLayout->removeWidget(listItem);
    disconnect(listItem, nullptr, this, nullptr);
    listItem->deleteLater();
}

void ScrollAreaNG::updateItemStates()
{
    for (int i = 0; i < items.size(); ++i) {
        ScrollAreaNGItem *item = items.at(i);
        const bool selected = item == currentItem;
        if (selected != item->selected) {
            item->selected = selected;
            item->update();
            emit item->selectionChanged(selected);
        }
        const bool checked = item == checkedItem;
        if (checked != item->checked) {
            item->checked = checked;
            item->update();
            emit item->checkedChanged(checked);
        }
        if (item->index != i) {
            item->index = i;
            item->update();
            emit item->indexChanged(i);
        }
    }
}

void ScrollAreaNG::exchange(int i, int j)
{
    ScrollAreaNGItem *a = items.at(i);
    ScrollAreaNGItem *b = items.at(j);
    if (layoutMode == kOwnLayoutMode) {
        static_cast<ScrollAreaNGLayout *>(itemLayout)->swapWidgets(a, b);
    } else {
        // A standard layout has no swap: a placeholder takes A's place while
        // A moves to B's and B to the placeholder's. Each replacement hands
        // back the layout entry it removed, which is ours to delete.
        auto *placeholder = new QWidget;
        delete itemLayout->replaceWidget(a, placeholder, Qt::FindChildrenRecursively);
        delete itemLayout->replaceWidget(b, a, Qt::FindChildrenRecursively);
        delete itemLayout->replaceWidget(placeholder, b, Qt::FindChildrenRecursively);
        delete placeholder;
        itemLayout->invalidate();
    }
    items.swapItemsAt(i, j);
}

void ScrollAreaNG::bringIntoView(ScrollAreaNGItem *listItem)
{
    const QPointer<ScrollAreaNGItem> guard(listItem);
    // Let pending layout work finish, so the item has its final geometry.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    if (guard)
        ensureWidgetVisible(guard, kVisibleMarginPx, kVisibleMarginPx);
}

void ScrollAreaNG::listItemAppend(ScrollAreaNGItem *listItem)
{
    if (!listItem || items.contains(listItem))
        return;
    join(listItem);
    updateItemStates();
    listItem->setVisible(true);
}

void ScrollAreaNG::listItemAppend(QList<ScrollAreaNGItem *> listItems)
{
    for (ScrollAreaNGItem *listItem : listItems) {
        if (listItem && !items.contains(listItem))
            join(listItem);
    }
    for (ScrollAreaNGItem *listItem : listItems) {
        if (listItem && items.contains(listItem))
            listItem->setVisible(true);
    }
    updateItemStates();
}

void ScrollAreaNG::listItemInsert(int index, ScrollAreaNGItem *listItem)
{
    if (!listItem || items.contains(listItem))
        return;
    const int target = std::clamp(index, 0, int(items.size()));
    join(listItem);
    for (int i = items.size() - 1; i > target; --i)
        exchange(i - 1, i);
    updateItemStates();
    listItem->setVisible(true);
}

void ScrollAreaNG::listItemDelete(ScrollAreaNGItem *listItem)
{
    const int position = items.indexOf(listItem);
    if (position < 0)
        return;
    items.removeAt(position);
    leave(listItem);
    updateItemStates();
}

void ScrollAreaNG::listItemDeleteIndex(int index)
{
    if (index >= 0 && index < items.size())
        leave(items.takeAt(index));
    updateItemStates();
}

void ScrollAreaNG::listItemDeleteAll()
{
    currentItem.clear();
    while (!items.isEmpty())
        leave(items.takeLast());
}

bool ScrollAreaNG::moveBy(ScrollAreaNGItem *listItem, int step)
{
    const int position = items.indexOf(listItem);
    const int other = position + step;
    if (position < 0 || other < 0 || other >= items.size())
        return false;
    exchange(std::min(position, other), std::max(position, other));
    currentItem = listItem;
    updateItemStates();
    emit currentIndexChanged(items.indexOf(listItem));
    emit currentItemChanged(listItem);
    bringIntoView(listItem);
    return true;
}

bool ScrollAreaNG::listItemMoveBackward(ScrollAreaNGItem *listItem)
{
    return moveBy(listItem, -1);
}

bool ScrollAreaNG::listItemMoveForward(ScrollAreaNGItem *listItem)
{
    return moveBy(listItem, +1);
}

void ScrollAreaNG::listItemSetCurrent(ScrollAreaNGItem *listItem, bool forced)
{
    const int oldIndex = items.indexOf(currentItem.data());
    currentItem = items.contains(listItem) ? listItem : nullptr;
    updateItemStates();
    const int newIndex = items.indexOf(currentItem.data());
    if (oldIndex != newIndex || forced) {
        emit currentIndexChanged(newIndex);
        emit currentItemChanged(currentItem);
    }
    if (currentItem)
        bringIntoView(currentItem);
}

void ScrollAreaNG::listItemSetCurrentIndex(int currentIndex, bool forced)
{
    ScrollAreaNGItem *listItem =
        currentIndex >= 0 && currentIndex < items.size() ? items.at(currentIndex) : nullptr;
    listItemSetCurrent(listItem, forced);
}

void ScrollAreaNG::listItemSetChecked(ScrollAreaNGItem *listItem)
{
    checkedItem = items.contains(listItem) ? listItem : nullptr;
    updateItemStates();
}
