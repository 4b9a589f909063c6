/*
 * Mirrors a value between slider and number field. Whichever part the user works on reports to a
 * slot here, which first updates the other part and then relays the signal, so a receiver finds
 * both in step.
 */
#include "fieldslider.h"

#include "lineeditnumberng.h"
#include "scalesliderng.h"

FieldSlider::FieldSlider(QWidget *parent, int orientation)
    : QWidget(parent),
      slider(new ScaleSliderNG(this)),
      edit(new LineEditNumberNG(this))
{
    slider->setOrientation(orientation);
    edit->setProperty("type", QStringLiteral("text"));
    edit->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    edit->setIntegerDigits(3);

    // Each side follows the other; neither set... call below emits, so the
    // relays cannot loop.
    connect(slider, SIGNAL(valueChanging0(double)), this, SLOT(sliderChanging(double)));
    connect(slider, SIGNAL(valueChanged0(double)), this, SLOT(sliderChanged(double)));
    connect(edit, SIGNAL(valueChanging(double)), this, SLOT(editChanging(double)));
    connect(edit, SIGNAL(valueChanged(double)), this, SLOT(editChanged(double)));
}

void FieldSlider::setValue(double value)
{
    slider->setValue0(value);
    edit->setValue(value);
}

// Differs from setValue in the slider call alone; the field is written directly in both cases.
void FieldSlider::changeValue(double value)
{
    slider->changeValue0(value);
    edit->setValue(value);
}

// Both parts get the same limits, as they stand for one value.
void FieldSlider::setRange(double min, double max, bool ignoreValueChanges)
{
    slider->setRange(min, max, ignoreValueChanges);
    edit->setRange(min, max, ignoreValueChanges);
}

void FieldSlider::sliderChanging(double value)
{
    edit->setValue(value);
    emit valueChanging(value);
}

void FieldSlider::sliderChanged(double value)
{
    edit->setValue(value);
    emit valueChanged(value);
}

// The number announced is the one the field reported, not one read back from the slider.
void FieldSlider::editChanging(double value)
{
    slider->setValue0(value);
    emit valueChanging(value);
}

void FieldSlider::editChanged(double value)
{
    slider->setValue0(value);
    emit valueChanged(value);
}
