#pragma once
// ScrollAreaNG: a borderless scroll area holding an ordered list of
// ScrollAreaNGItem widgets, with at most one current and one checked item.
// The list keeps every item's selected, checked and index state up to date,
// appends, inserts, deletes and moves items, and scrolls the current item
// into view.
//
// The area builds its container (a ScrollAreaNGContainer) and the
// container's layout itself. With layoutMode 2 the layout is a
// ScrollAreaNGLayout, whose entries exchange places directly; with any
// other mode it is a QVBoxLayout, in which places are exchanged through
// QLayout::replaceWidget. Moving either scroll bar emits contentScrolled(),
// which the list forwards to every item.

#include "scrollareangitem.h"

#include <QList>
#include <QPointer>
#include <QScrollArea>

class QLayout;
class ScrollAreaNGContainer;

class ScrollAreaNG : public QScrollArea
{
    Q_OBJECT

public:
    // The layout mode whose container layout is a ScrollAreaNGLayout.
    static constexpr int kOwnLayoutMode = 2;

    explicit ScrollAreaNG(QWidget *parent = nullptr, int layoutMode = kOwnLayoutMode);
    ~ScrollAreaNG() override;

    int getLayoutMode() const { return layoutMode; }
    ScrollAreaNGItem *getCurrentItem() const { return currentItem; }
    ScrollAreaNGItem *getCheckedItem() const { return checkedItem; }
    QLayout *getItemLayout() const { return itemLayout; }
    ScrollAreaNGContainer *getContainer() const { return container; }
    QList<ScrollAreaNGItem *> getItems() const { return items; }

signals:
    void currentIndexChanged(int index);
    void currentItemChanged(ScrollAreaNGItem *listItem);
    void contentScrolled();

public slots:
    void listItemAppend(ScrollAreaNGItem *listItem);
    void listItemAppend(QList<ScrollAreaNGItem *> listItems);
    void listItemInsert(int index, ScrollAreaNGItem *listItem);
    void listItemDelete(ScrollAreaNGItem *listItem);
    void listItemDeleteIndex(int index);
    void listItemDeleteAll();
    bool listItemMoveBackward(ScrollAreaNGItem *listItem);
    bool listItemMoveForward(ScrollAreaNGItem *listItem);
    void listItemSetCurrent(ScrollAreaNGItem *listItem, bool forced = false);
    void listItemSetCurrentIndex(int currentIndex, bool forced = false);
    void listItemSetChecked(ScrollAreaNGItem *listItem);

private:
    // Hides the item, appends it to the list and the layout and connects it.
    // An item destroyed while in the list (not deleted through it) leaves
    // the list at once; the other items' states are updated from the event
    // loop.
    void join(ScrollAreaNGItem *listItem);
    // Removes the item from the layout, disconnects and schedules deletion.
    void leave(ScrollAreaNGItem *listItem);
    void updateItemStates();
    // Exchanges the places of the items at positions i and j, in the
    // container's layout and in the list.
    void exchange(int i, int j);
    bool moveBy(ScrollAreaNGItem *listItem, int step);
    void bringIntoView(ScrollAreaNGItem *listItem);

    int layoutMode;
    ScrollAreaNGContainer *container = nullptr;
    QLayout *itemLayout = nullptr;
    QPointer<ScrollAreaNGItem> currentItem;
    QPointer<ScrollAreaNGItem> checkedItem;
    QList<ScrollAreaNGItem *> items;
};
