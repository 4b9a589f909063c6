#pragma once
// VerticalSlider: the number field above a vertical ScaleSliderNG. Slider and field show one value (handle 0 of the
// slider); what the user drags or types is relayed as valueChanging while in
// progress and valueChanged when committed. Values set through setValue are
// not announced.

#include "fieldslider.h"

class VerticalSlider : public FieldSlider
{
    Q_OBJECT

public:
    explicit VerticalSlider(QWidget *parent = nullptr);

public slots:
    void setMaxLabels(int maxLabels);
};
