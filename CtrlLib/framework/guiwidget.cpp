#include "guiwidget.h"

#include "guioverlay.h"

#include <QHideEvent>
#include <QShowEvent>

GUIWidget::GUIWidget(QWidget *parent) : QWidget(parent), overlay(new GUIOverlay(this)) {}

void GUIWidget::setDisabledMessage(QString message)
{
    overlay->setDisabledMessage(message);
}

void GUIWidget::setOverlayMessage(QString message)
{
    overlay->setOverlayMessage(message);
}

void GUIWidget::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Minimizing and restoring the window sends spontaneous events; only
    // the widget's own showing and hiding count.
    if (!event->spontaneous())
        emit visibilityStateChanged(true);
}

void GUIWidget::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    if (!event->spontaneous())
        emit visibilityStateChanged(false);
}
