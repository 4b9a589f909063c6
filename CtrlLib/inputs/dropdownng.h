#pragma once
// DropDownNG: a combo box over a fixed list of items, each with an item
// index of its own; only the items marked shown are offered, in index order.
// Outside, items are named by their item index (setCurrentIndex and the
// integer sigActivated); the combo rows behind them are internal.
// sigCurrentIndexChanged, however, carries the combo row.
//
// The widget is as wide as its widest shown text plus room for the arrow.

#include <QComboBox>
#include <QIcon>
#include <QMap>
#include <QString>
#include <QVariant>

class DropDownNG : public QComboBox
{
    Q_OBJECT

public:
    explicit DropDownNG(QWidget *parent = nullptr);

    // Adds the item at index, or replaces it, and rebuilds the list.
    void setItem(int index, const QString &text, const QIcon &icon = QIcon(),
                 const QVariant &userData = QVariant(), bool shown = true);
    // Offers or withdraws the item at index; unknown indexes are ignored.
    void setItemShown(int index, bool shown);

    int itemCount() const { return items.size(); }
    bool isItemShown(int index) const;
    // The combo row of a shown item, -1 for a hidden or unknown one.
    int rowOf(int index) const { return rowOfItem.value(index, -1); }
    int getCurrentRow() const { return currentRow; }
    int getDisabledIndex() const { return disabledIndex; }

signals:
    void sigActivated(QString text);
    void sigActivated(int index);
    void sigCurrentIndexChanged(int index);
    void sigCurrentTextChanged(QString text);
    void sigEditTextChanged(QString text);
    void sigHighlighted(QString text);
    void sigHighlighted(int index);

public slots:
    // Forgets every item.
    void clear();
    void setCurrentIndex(int index);
    // The item at index is shown but cannot be chosen; -1 for none.
    void setDisabledIndex(int index);

protected:
    void changeEvent(QEvent *event) override;

private slots:
    void slotActivated(QString text);
    void slotActivated(int index);
    void slotCurrentIndexChanged(int index);
    void slotCurrentTextChanged(QString text);
    void slotEditTextChanged(QString text);
    void slotHighlighted(QString text);
    void slotHighlighted(int index);

private:
    struct Item
    {
        bool shown = true;
        QIcon icon;
        QString text;
        QVariant userData;
    };

    void rebuild();
    // Fits the shown texts, in the (polished) widget's font.
    void adjustWidth(bool polish = true);

    QMap<int, Item> items;
    QMap<int, int> rowOfItem;
    int currentRow = -1;
    int disabledIndex = -1;
};
