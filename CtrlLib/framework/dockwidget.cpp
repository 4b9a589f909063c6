/*
 * Remembers where a dock widget was first placed and how large it first was, and follows the area
 * it is moved to.
 */
#include "dockwidget.h"

#include <QResizeEvent>

DockWidget::DockWidget(const QString &title, Qt::DockWidgetArea area, bool visible,
                       QWidget *parent, Qt::WindowFlags flags)
    : QDockWidget(title, parent, flags),
      initialArea(area),
      currentArea(area),
      initialVisible(visible)
{
    connect(this, &QDockWidget::dockLocationChanged, this, &DockWidget::onDockLocationChanged);
}

void DockWidget::resizeEvent(QResizeEvent *event)
{
    // The flag lets the first resize alone set the initial size; later ones pass straight to the
    // base class.
    if (!sized) {
        sized = true;
        initialWidth = event->size().width();
        initialHeight = event->size().height();
    }
    QDockWidget::resizeEvent(event);
}

void DockWidget::onDockLocationChanged(Qt::DockWidgetArea area)
{
    currentArea = area;
}
