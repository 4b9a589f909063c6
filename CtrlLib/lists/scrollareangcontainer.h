#pragma once
// ScrollAreaNGContainer: the widget a ScrollAreaNG shows inside its
// viewport; its layout holds the list's item widgets.

#include "qwidgetng.h"

class ScrollAreaNGContainer : public QWidgetNG
{
    Q_OBJECT

public:
    explicit ScrollAreaNGContainer(QWidget *parent = nullptr);
};
