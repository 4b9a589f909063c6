/*
 * Keeps the items in a map and derives the combo's rows from it. Changes to the items or the
 * disabled index go through rebuild, which refills the combo, renews rowOfItem and fits the width.
 * setCurrentIndex translates an item index to a row, and slotActivated(int) translates back. The
 * other slots pass the combo's signals on under the class's own signal names.
 */
#include "dropdownng.h"

#include <QEvent>
#include <QFontMetrics>
#include <QStandardItemModel>

#include <algorithm>

namespace {

// Least room for the texts, and the room of the arrow beside them.
constexpr int kMinTextWidth = 25;
constexpr int kArrowRoom = 25;

} // namespace

DropDownNG::DropDownNG(QWidget *parent)
    : QComboBox(parent)
{
    connect(this, SIGNAL(activated(QString)), this, SLOT(slotActivated(QString)));
    connect(this, SIGNAL(activated(int)), this, SLOT(slotActivated(int)));
    connect(this, SIGNAL(currentIndexChanged(int)), this, SLOT(slotCurrentIndexChanged(int)));
    connect(this, SIGNAL(currentTextChanged(QString)), this, SLOT(slotCurrentTextChanged(QString)));
    connect(this, SIGNAL(editTextChanged(QString)), this, SLOT(slotEditTextChanged(QString)));
    connect(this, SIGNAL(highlighted(QString)), this, SLOT(slotHighlighted(QString)));
    connect(this, SIGNAL(highlighted(int)), this, SLOT(slotHighlighted(int)));
    // Not polished yet: the owner's style properties are still to come.
    adjustWidth(false);
}

void DropDownNG::setItem(int index, const QString &text, const QIcon &icon,
                         const QVariant &userData, bool shown)
{
    Item item;
    item.shown = shown;
    item.icon = icon;
    item.text = text;
    item.userData = userData;
    items.insert(index, item);
    rebuild();
}

void DropDownNG::setItemShown(int index, bool shown)
{
    const auto it = items.find(index);
    if (it == items.end() || it->shown == shown)
        return;
    it->shown = shown;
    rebuild();
}

bool DropDownNG::isItemShown(int index) const
{
    const auto it = items.constFind(index);
    return it != items.constEnd() && it->shown;
}

void DropDownNG::clear()
{
    items.clear();
    rebuild();
}

void DropDownNG::setDisabledIndex(int index)
{
    disabledIndex = index;
    rebuild();
}

void DropDownNG::rebuild()
{
    // Emptying and refilling moves the current row several times; with signals blocked, none of
    // that reaches the owner. The earlier blocking state is put back at the end, so a caller's own
    // block survives.
    const bool wasBlocked = blockSignals(true);
    const int row = QComboBox::currentIndex();
    // The selection is remembered by text because rows shift when items come or go.
    const QString remembered = row >= 0 && row < count() ? currentText() : QString();

    QComboBox::clear();
    rowOfItem.clear();
    int next = 0;
    for (int i = 0; i < items.size(); ++i) {
        // Only the indexes 0 ... count - 1 are offered; a gap is a hidden item.
        const auto it = items.constFind(i);
        if (it == items.constEnd() || !it->shown)
            continue;
        // With items 0, 1 and 2 and item 1 hidden, the map becomes 0 to 0 and 2 to 1.
        rowOfItem.insert(i, next);
        insertItem(next, it->icon, it->text, it->userData);
        if (i == disabledIndex) {
            // A combo box has a QStandardItemModel unless another model was set; with another one
            // the cast gives null and the entry stays enabled.
            if (auto *standard = qobject_cast<QStandardItemModel *>(model())) {
                if (QStandardItem *entry = standard->item(next))
                    entry->setEnabled(false);
            }
        }
        ++next;
    }

    // A text that is no longer offered matches nothing and leaves the row that the refill
    // selected; of equal texts the first one is taken.
    setCurrentText(remembered);
    blockSignals(wasBlocked);
    adjustWidth();
}

void DropDownNG::adjustWidth(bool polish)
{
    // The style sheet's font decides the width.
    if (polish)
        ensurePolished();
    const QFontMetrics metrics(font());
    int widest = kMinTextWidth;
    for (const Item &item : qAsConst(items)) {
        if (item.shown)
            widest = std::max(widest, metrics.boundingRect(item.text).width());
    }
    // Minimum and maximum are set alike, which fixes the width: a widest text of 40 pixels gives
    // 65, and an empty list gives 50.
    const int width = widest + kArrowRoom;
    setMinimumWidth(width);
    setMaximumWidth(width);
}

void DropDownNG::changeEvent(QEvent *event)
{
    QComboBox::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        adjustWidth(false);
}

void DropDownNG::setCurrentIndex(int index)
{
    // Hidden and unknown items are ignored without notice. This hides the base slot and does not
    // override it, so a call through a QComboBox pointer takes a combo row instead.
    if (index < 0 || index >= items.size() || !isItemShown(index))
        return;
    // A choice made by the program is not announced; only the user's choices are.
    const bool wasBlocked = blockSignals(true);
    QComboBox::setCurrentIndex(rowOfItem.value(index, 0));
    blockSignals(wasBlocked);
}

void DropDownNG::slotActivated(int row)
{
    if (row < 0 || row >= rowOfItem.size())
        return;
    int index = 0;
    // Rows are handed out without gaps and once each, so a row that passed the check above has
    // exactly one item. With item 1 of three hidden, row 1 gives item 2.
    for (auto it = rowOfItem.cbegin(); it != rowOfItem.cend(); ++it) {
        if (it.value() == row) {
            index = it.key();
            break;
        }
    }
    emit sigActivated(index);
}

void DropDownNG::slotActivated(QString text)
{
    emit sigActivated(text);
}

void DropDownNG::slotCurrentIndexChanged(int row)
{
    // While the widget is disabled, a change is neither recorded in currentRow nor announced.
    if (!isEnabled())
        return;
    currentRow = row;
    emit sigCurrentIndexChanged(row);
}

void DropDownNG::slotCurrentTextChanged(QString text)
{
    emit sigCurrentTextChanged(text);
}

void DropDownNG::slotEditTextChanged(QString text)
{
    emit sigEditTextChanged(text);
}

void DropDownNG::slotHighlighted(QString text)
{
    emit sigHighlighted(text);
}

void DropDownNG::slotHighlighted(int row)
{
    emit sigHighlighted(row);
}
