/*
 * Fills a style option from the widget's current state and has its style draw PE_Widget with it.
 */
#include "qwidgetng.h"

#include <QPainter>
#include <QStyleOption>

QWidgetNG::QWidgetNG(QWidget *parent) : QWidget(parent)
{
}

void QWidgetNG::paintEvent(QPaintEvent *event)
{
    Q_UNUSED(event)
    QStyleOption option;
    option.initFrom(this);
    QPainter painter(this);
    style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);
}
