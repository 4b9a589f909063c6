#include "verticalslider.h"

#include "lineeditnumberng.h"
#include "scalesliderng.h"

#include <QVBoxLayout>

VerticalSlider::VerticalSlider(QWidget *parent)
    : QWidget(parent),
      slider(new ScaleSliderNG(this)),
      edit(new LineEditNumberNG(this))
{
    slider->setOrientation(ScaleSliderNG::Vertical);
    edit->setProperty("type", QStringLiteral("text"));
    edit->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    edit->setIntegerDigits(3);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(edit, 0, Qt::AlignHCenter);
    layout->addWidget(slider, 1, Qt::AlignHCenter);

    // Each side follows the other; neither set... call below emits, so the
    // relays cannot loop.
    connect(slider, SIGNAL(valueChanging0(double)), this, SLOT(sliderChanging(double)));
    connect(slider, SIGNAL(valueChanged0(double)), this, SLOT(sliderChanged(double)));
    connect(edit, SIGNAL(valueChanging(double)), this, SLOT(editChanging(double)));
    connect(edit, SIGNAL(valueChanged(double)), this, SLOT(editChanged(double)));
}

void VerticalSlider::setValue(double value)
{
    slider->setValue0(value);
    edit->setValue(value);
}

void VerticalSlider::changeValue(double value)
{
    slider->changeValue0(value);
    edit->setValue(value);
}

void VerticalSlider::setRange(double min, double max, bool ignoreValueChanges)
{
    slider->setRange(min, max, ignoreValueChanges);
    edit->setRange(min, max, ignoreValueChanges);
}

void VerticalSlider::sliderChanging(double value)
{
    edit->setValue(value);
    emit valueChanging(value);
}

void VerticalSlider::sliderChanged(double value)
{
    edit->setValue(value);
    emit valueChanged(value);
}

void VerticalSlider::editChanging(double value)
{
    slider->setValue0(value);
    emit valueChanging(value);
}

void VerticalSlider::editChanged(double value)
{
    slider->setValue0(value);
    emit valueChanged(value);
}

void VerticalSlider::setMaxLabels(int maxLabels)
{
    slider->setMaxLabels(maxLabels);
}
