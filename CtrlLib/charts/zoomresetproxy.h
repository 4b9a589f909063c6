#pragma once
// ZoomResetProxy: the graphics proxy that carries a wavelength chart's
// zoom-reset button in the chart's scene.

#include <QGraphicsProxyWidget>

class ZoomResetProxy : public QGraphicsProxyWidget
{
    Q_OBJECT

public:
    explicit ZoomResetProxy(QGraphicsItem *parent = nullptr);
};
