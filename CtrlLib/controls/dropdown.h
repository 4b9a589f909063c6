#pragma once
// DropDown: a vertical list of IconLabel entries, index = position. The
// owners (ComboBox, Selector) open it as a pop-up under themselves; a click
// on an offered entry reports its index through itemSelected.

#include <QList>
#include <QString>
#include <QWidget>

class IconLabel;

class DropDown : public QWidget
{
    Q_OBJECT

public:
    explicit DropDown(QWidget *parent = nullptr);

    void addItem(const QString &text);
    int count() const { return items.size(); }
    QString itemText(int index) const;
    void setItemText(int index, const QString &text);
    bool isItemShown(int index) const;
    // Offers or withholds an entry: its widget is shown or hidden and its
    // shown flag set. An index outside the list is ignored.
    void setItemShown(int index, bool show);
    // The entry at index, or null outside the list.
    IconLabel *item(int index) const { return items.value(index); }

    // The icon position given to entries added from now on.
    void setIconPosition(int position) { iconPosition = position; }
    int getIconPosition() const { return iconPosition; }

signals:
    void itemSelected(int index);

public slots:
    void clear();

protected:
    // Keeps the sheet's padding around the entries.
    bool event(QEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void rebuildLayout();

    QList<IconLabel *> items;
    int iconPosition = 0;
};
