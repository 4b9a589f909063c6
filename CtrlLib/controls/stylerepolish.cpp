#include "stylerepolish.h"

#include <QStyle>
#include <QWidget>

void repolishWidget(QWidget *widget)
{
    if (!widget)
        return;
    QStyle *style = widget->style();
    style->unpolish(widget);
    style->polish(widget);
    widget->update();
}
