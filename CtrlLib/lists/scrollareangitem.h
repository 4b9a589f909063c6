#pragma once
// ScrollAreaNGItem: one entry of a ScrollAreaNG. The list alone writes its
// selected (current), checked and index states and announces each change
// through the item's signals. A click asks the list to make the item
// current, a double click to make it checked. Subclasses put their own
// content into the item; the item paints the selection (the library's
// orange) under it and a dark red bar at the left edge while checked.

#include "qwidgetng.h"

class ScrollAreaNG;

class ScrollAreaNGItem : public QWidgetNG
{
    Q_OBJECT

public:
    explicit ScrollAreaNGItem(QWidget *parent = nullptr);

    bool isSelected() const { return selected; }
    bool isChecked() const { return checked; }
    int getIndex() const { return index; }

signals:
    void selectionChanged(bool selected);
    void checkedChanged(bool checked);
    void indexChanged(int index);
    // Re-emitted whenever the list's content scrolls.
    void contentScrolled();
    // Requests to the list.
    void listItemSetCurrent(ScrollAreaNGItem *item, bool forced = false);
    void listItemSetChecked(ScrollAreaNGItem *item);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
    friend class ScrollAreaNG;

    bool selected = false;
    bool checked = false;
    int index = -1;
};
