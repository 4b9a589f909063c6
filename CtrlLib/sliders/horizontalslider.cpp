/*
 * Lays out the inherited parts in a row: the slider takes the spare width, the field stays
 * top-aligned.
 */
#include "horizontalslider.h"

#include "lineeditnumberng.h"
#include "scalesliderng.h"

#include <QHBoxLayout>

HorizontalSlider::HorizontalSlider(QWidget *parent) : FieldSlider(parent, ScaleSliderNG::Horizontal)
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(slider, 1, Qt::AlignVCenter);
    layout->addWidget(edit, 0, Qt::AlignTop);
}
