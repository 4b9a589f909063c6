/*
 * Makes the style evaluate a widget's rules again and measures the space those rules put around
 * its contents.
 */
#include "stylerepolish.h"

#include <QCoreApplication>
#include <QEvent>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QWidget>

void repolishWidget(QWidget *widget)
{
    if (!widget)
        return;
    QStyle *style = widget->style();
    style->unpolish(widget);
    style->polish(widget);
    // Frames and layouts recompute their margins and size hints from the
    // new rules.
    QEvent change(QEvent::StyleChange);
    // sendEvent delivers at once and leaves ownership here, which an event on the stack needs.
    QCoreApplication::sendEvent(widget, &change);
    widget->update();
}

QMargins styleSheetBox(const QWidget *widget)
{
    if (!widget)
        return QMargins();
    QStyleOptionFrame option;
    option.initFrom(widget);
    // A roomy probe rectangle replaces the widget's real size, which may still be too small to
    // hold the box. Contents from 4 to 989 in 0 to 999 mean margins of 4 and 10.
    option.rect = QRect(0, 0, 1000, 1000);
    const QRect contents = widget->style()->subElementRect(QStyle::SE_FrameContents, &option, widget);
    if (!contents.isValid())
        return QMargins();
    return QMargins(contents.left() - option.rect.left(), contents.top() - option.rect.top(),
                    option.rect.right() - contents.right(), option.rect.bottom() - contents.bottom());
}
