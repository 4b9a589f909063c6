/*
 * Passes the chart's zoom state on as a signal when asked.
 */
#include "vltrchart.h"

VLTRChart::VLTRChart(QGraphicsItem *parent, Qt::WindowFlags flags) : QChart(parent, flags)
{
}

void VLTRChart::prepGeometryChange()
{
    emit zoomChanged(isZoomed());
}

void VLTRChart::slotScaleChanged()
{
}
