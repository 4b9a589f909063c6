/*
 * Passes the parent item on to QGraphicsProxyWidget and adds nothing else.
 */
#include "zoomresetproxy.h"

ZoomResetProxy::ZoomResetProxy(QGraphicsItem *parent) : QGraphicsProxyWidget(parent)
{
}
