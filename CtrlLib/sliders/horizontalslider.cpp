#include "horizontalslider.h"

#include "lineeditnumberng.h"
#include "scalesliderng.h"

#include <QHBoxLayout>

HorizontalSlider::HorizontalSlider(QWidget *parent)
    : QWidget(parent),
      slider(new ScaleSliderNG(this)),
      edit(new LineEditNumberNG(this))
{
    slider->setOrientation(ScaleSliderNG::Horizontal);
    edit->setProperty("type", QStringLiteral("text"));
    edit->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    edit->setIntegerDigits(3);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(slider, 1, Qt::AlignVCenter);
    layout->addWidget(edit, 0, Qt::AlignTop);

    // Each side follows the other; neither set... call below emits, so the
    // relays cannot loop.
    connect(slider, SIGNAL(valueChanging0(double)), this, SLOT(sliderChanging(double)));
    connect(slider, SIGNAL(valueChanged0(double)), this, SLOT(sliderChanged(double)));
    connect(edit, SIGNAL(valueChanging(double)), this, SLOT(editChanging(double)));
    connect(edit, SIGNAL(valueChanged(double)), this, SLOT(editChanged(double)));
}

void HorizontalSlider::setValue(double value)
{
    slider->setValue0(value);
    edit->setValue(value);
}

void HorizontalSlider::changeValue(double value)
{
    slider->changeValue0(value);
    edit->setValue(value);
}

void HorizontalSlider::setRange(double min, double max, bool ignoreValueChanges)
{
    slider->setRange(min, max, ignoreValueChanges);
    edit->setRange(min, max, ignoreValueChanges);
}

void HorizontalSlider::sliderChanging(double value)
{
    edit->setValue(value);
    emit valueChanging(value);
}

void HorizontalSlider::sliderChanged(double value)
{
    edit->setValue(value);
    emit valueChanged(value);
}

void HorizontalSlider::editChanging(double value)
{
    slider->setValue0(value);
    emit valueChanging(value);
}

void HorizontalSlider::editChanged(double value)
{
    slider->setValue0(value);
    emit valueChanged(value);
}
