/*
 * Shows one entry of a popup list as a label and keeps the index of that entry. The entries live
 * in the drop-down; only the index, the label text and the single-mode wish are kept here. A
 * choice by the user arrives through checkCurrentIndex and is signalled, while addItem,
 * setCurrentIndex and clear change the label silently, so callers of those must refresh whatever
 * depends on the choice.
 */
#include "combobox.h"

#include "dropdown.h"
#include "stylerepolish.h"

#include <QMouseEvent>
#include <QVariant>

ComboBox::ComboBox(QWidget *parent) : QLabel(parent)
{
    dropDown = new DropDown(this);
    dropDown->setWindowFlags(Qt::Popup);
    // Connected before checkCurrentIndex, so the popup is told to hide before listeners hear of
    // the choice.
    connect(dropDown, SIGNAL(itemSelected(int)), dropDown, SLOT(hide()));
    connect(dropDown, SIGNAL(itemSelected(int)), this, SLOT(checkCurrentIndex(int)));
    setSingleMode(false);
}

void ComboBox::setLabel(const QString &text)
{
    QLabel::setText(text);
}

void ComboBox::addItem(const QString &text)
{
    const int before = dropDown->count();
    dropDown->addItem(text);
    // The first entry becomes the current one, so a filled box has a valid index.
    if (before == 0) {
        setLabel(text);
        current = 0;
    }
    // The count has changed, so the stored wish is judged again: a second entry ends single mode.
    setSingleMode(singleModeRequested);
}

void ComboBox::addItems(const QStringList &texts)
{
    for (const QString &text : texts)
        addItem(text);
}

int ComboBox::count() const
{
    return dropDown->count();
}

QString ComboBox::currentText() const
{
    return dropDown->itemText(current);
}

void ComboBox::setSingleMode(bool enable)
{
    singleModeRequested = enable;
    const bool single = enable && dropDown->count() == 1;
    const QVariant value(single);
    if (dropDown->property("single-mode") != value) {
        dropDown->setProperty("single-mode", value);
        repolishWidget(dropDown);
    }
    if (property("single-mode") != value) {
        setProperty("single-mode", value);
        repolishWidget(this);
    }
}

void ComboBox::checkCurrentIndex(int index)
{
    // Picking the current entry again emits activated but not currentIndexChanged.
    if (index != current) {
        current = index;
        setLabel(dropDown->itemText(index));
        emit currentIndexChanged(index);
    }
    emit activated(index);
}

void ComboBox::setCurrentIndex(int index)
{
    const int entries = dropDown->count();
    if (entries == 0) {
        // Nothing to show: as after clear().
        current = -1;
        setLabel(QString());
        return;
    }
    // With 3 entries, 7 becomes 2 and -1 becomes 0.
    current = qBound(0, index, entries - 1);
    setLabel(dropDown->itemText(current));
}

void ComboBox::setItemText(int index, const QString &text)
{
    dropDown->setItemText(index, text);
    if (index == current && index >= 0 && index < dropDown->count())
        setLabel(text);
}

void ComboBox::setItemVisible(int index, bool visible)
{
    dropDown->setItemShown(index, visible);
}

void ComboBox::clear()
{
    dropDown->clear();
    current = -1;
    setLabel(QString());
}

void ComboBox::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || dropDown->count() == 0) {
        QLabel::mousePressEvent(event);
        return;
    }
    event->accept();
    // Set before adjustSize, so the popup is not made narrower than the box.
    dropDown->setMinimumWidth(width());
    dropDown->adjustSize();
    // The popup is a window of its own, so the label's lower left corner is converted to screen
    // coordinates.
    dropDown->move(mapToGlobal(QPoint(0, height())));
    dropDown->show();
}

QSize ComboBox::sizeHint() const
{
    // The sheet's padding keeps room for the arrow or the image.
    const QMargins box = styleSheetBox(this);
    return QLabel::sizeHint().grownBy(box);
}

QSize ComboBox::minimumSizeHint() const
{
    return QLabel::minimumSizeHint().grownBy(styleSheetBox(this));
}
