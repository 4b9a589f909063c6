/*
 * Arranges the field and slider inherited from FieldSlider in one centred column and forwards the
 * label limit to the slider.
 */
#include "verticalslider.h"

#include "lineeditnumberng.h"
#include "scalesliderng.h"

#include <QVBoxLayout>

VerticalSlider::VerticalSlider(QWidget *parent) : FieldSlider(parent, ScaleSliderNG::Vertical)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(edit, 0, Qt::AlignHCenter);
    // Stretch 1 against the field's 0 lets the slider take the spare height.
    layout->addWidget(slider, 1, Qt::AlignHCenter);
}

void VerticalSlider::setMaxLabels(int maxLabels)
{
    slider->setMaxLabels(maxLabels);
}
