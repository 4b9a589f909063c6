#pragma once
// HorizontalSlider: a horizontal ScaleSliderNG with the number field beside it. Slider and field show one value (handle 0 of the
// slider); what the user drags or types is relayed as valueChanging while in
// progress and valueChanged when committed. Values set through setValue are
// not announced.

#include "fieldslider.h"

class HorizontalSlider : public FieldSlider
{
    Q_OBJECT

public:
    explicit HorizontalSlider(QWidget *parent = nullptr);
};
