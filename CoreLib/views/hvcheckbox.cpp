/*
 * Paints a check box over an ordinary header section and keeps its state in the header, with no
 * child widget. A left press on that section flips the state, repaints and then emits, so a
 * receiver already reads the new state. setChecked shares the repaint but stays silent.
 */
#include "hvcheckbox.h"

#include <QMouseEvent>
#include <QPainter>
#include <QStyleOptionButton>

HVCheckBox::HVCheckBox(Qt::Orientation orientation, QWidget *parent)
    : QHeaderView(orientation, parent)
{
    setSectionsClickable(true);
}

void HVCheckBox::setChecked(bool state)
{
    if (!isEnabled() || state == checked)
        return;
    checked = state;
    repaintCheckSection();
}

void HVCheckBox::setColumnPosition(int colpos)
{
    colPos = colpos;
}

void HVCheckBox::setText(QString text)
{
    checkText = std::move(text);
}

void HVCheckBox::repaintCheckSection()
{
    updateSection(0);
    // Skips a second update of section 0.
    if (colPos != 0)
        updateSection(colPos);
}

void HVCheckBox::paintSection(QPainter *painter, const QRect &rect, int logicalIndex) const
{
    painter->save();
    QHeaderView::paintSection(painter, rect, logicalIndex);
    painter->restore();
    if (logicalIndex != colPos)
        return;

    QStyleOptionButton option;
    option.initFrom(this);
    option.rect = rect;
    option.text = checkText;
    // Both flags are cleared first so that exactly one is set afterwards.
    option.state &= ~(QStyle::State_On | QStyle::State_Off);
    option.state |= checked ? QStyle::State_On : QStyle::State_Off;
    if (!isEnabled())
        option.state &= ~QStyle::State_Enabled;
    painter->save();
    style()->drawControl(QStyle::CE_CheckBox, &option, painter, this);
    painter->restore();
}

void HVCheckBox::mousePressEvent(QMouseEvent *event)
{
    // logicalIndexAt follows the section even after it is moved. A handled press never reaches
    // QHeaderView, so it starts no section press or resize.
    if (isEnabled() && event->button() == Qt::LeftButton
        && logicalIndexAt(event->pos()) == colPos) {
        checked = !checked;
        repaintCheckSection();
        emit toggled(checked);
        event->accept();
        return;
    }
    QHeaderView::mousePressEvent(event);
}
