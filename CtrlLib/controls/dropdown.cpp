/*
 * Stacks entries in a vertical box and turns a mouse release over one of them into its position in
 * the list. addItem and clear change the list and then call rebuildLayout, so list order, screen
 * order and reported index agree. Positions are looked up with QList::value, which gives null
 * outside the list, so a bad index reads as empty text or false and changes nothing.
 */
#include "dropdown.h"

#include "iconlabel.h"
#include "stylerepolish.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOption>
#include <QVBoxLayout>

DropDown::DropDown(QWidget *parent) : QWidget(parent)
{
    // The sheet gives the list its frame colour and rounded corners.
    setAttribute(Qt::WA_StyledBackground, true);
    rebuildLayout();
}

void DropDown::addItem(const QString &text)
{
    auto *entry = new IconLabel(text, this);
    entry->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Minimum);
    entry->setIconPosition(iconPosition);
    // Hover on an entry shows through the sheet's :hover rule.
    entry->setAttribute(Qt::WA_Hover, true);
    items.append(entry);
    rebuildLayout();
}

void DropDown::rebuildLayout()
{
    // setLayout refuses a new layout while the old one is installed, so that goes first. The
    // entries are children of this widget, not of the layout, and survive it.
    delete layout();
    auto *box = new QVBoxLayout;
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(0);
    for (IconLabel *entry : qAsConst(items))
        box->addWidget(entry);
    setLayout(box);
}

void DropDown::clear()
{
    // The member is emptied before the entries are deleted, so nothing reached during deletion can
    // find a dangling pointer in it.
    const QList<IconLabel *> old = items;
    items.clear();
    qDeleteAll(old);
    rebuildLayout();
}

QString DropDown::itemText(int index) const
{
    const IconLabel *entry = items.value(index);
    return entry ? entry->text() : QString();
}

void DropDown::setItemText(int index, const QString &text)
{
    if (IconLabel *entry = items.value(index))
        entry->setText(text);
}

bool DropDown::isItemShown(int index) const
{
    const IconLabel *entry = items.value(index);
    return entry && entry->isShown();
}

void DropDown::setItemShown(int index, bool show)
{
    IconLabel *entry = items.value(index);
    if (!entry)
        return;
    entry->setVisible(show);
    entry->setShown(show);
}

void DropDown::mouseReleaseEvent(QMouseEvent *event)
{
    for (int i = 0; i < items.size(); ++i) {
        IconLabel *entry = items.at(i);
        // pos() and geometry() both use this widget's coordinates. A hidden entry keeps its last
        // rectangle, so the visibility tests must stop it from matching.
        if (entry->isShown() && entry->isVisible() && entry->geometry().contains(event->pos())) {
            event->accept();
            emit itemSelected(i);
            return;
        }
    }
    QWidget::mouseReleaseEvent(event);
}

void DropDown::paintEvent(QPaintEvent *)
{
    QStyleOption option;
    option.initFrom(this);
    QPainter painter(this);
    style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);
}

bool DropDown::event(QEvent *event)
{
    const bool handled = QWidget::event(event);
    if (event->type() == QEvent::Polish || event->type() == QEvent::StyleChange)
        setContentsMargins(styleSheetBox(this));
    return handled;
}
