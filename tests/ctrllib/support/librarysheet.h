#pragma once
// The widget library's own style sheet for widget tests, and a pixel probe.

#include "ctrllibresources.h"

#include <QApplication>
#include <QColor>
#include <QFile>
#include <QImage>
#include <QWidget>

namespace ctrltest {

inline QString librarySheet()
{
    ctrlLibInitResources();
    QFile file(QStringLiteral(":/CtrlLib/css/stylesheet.qss"));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return QString();
    return QString::fromUtf8(file.readAll());
}

// The colour of one pixel of the widget as it paints now.
inline QColor pixelAt(QWidget *widget, QPoint point)
{
    return widget->grab().toImage().pixelColor(point);
}

inline QColor centrePixel(QWidget *widget)
{
    return pixelAt(widget, widget->rect().center());
}

} // namespace ctrltest
