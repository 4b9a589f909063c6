/*
 * Treats the slider as the holder of both values and the fields as views of it. Typed input is
 * given to the slider, then read back and compared with the earlier values to decide what to
 * announce. Handle movements take the shorter way: the field is filled in and the signal passed
 * on. The programmatic setters end by copying the slider's values into the fields and emit nothing
 * themselves.
 */
#include "rangedinputsliderng.h"

#include "lineeditnumberng.h"
#include "scalesliderng.h"

#include <QHBoxLayout>

namespace {

constexpr double kInitialMinimum = 0.0;
constexpr double kInitialMaximum = 100.0;

} // namespace

RangedInputSliderNG::RangedInputSliderNG(QWidget *parent)
    : QWidget(parent),
      slider(new ScaleSliderNG(this, true)),
      startEdit(new LineEditNumberNG(this)),
      stopEdit(new LineEditNumberNG(this))
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(startEdit, 0, Qt::AlignTop);
    layout->addWidget(slider, 1);
    layout->addWidget(stopEdit, 0, Qt::AlignTop);
    for (LineEditNumberNG *edit : {startEdit, stopEdit}) {
        edit->setProperty("type", QStringLiteral("text"));
        edit->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    }

    // The whole range chosen at first.
    slider->setRange(kInitialMinimum, kInitialMaximum, true);
    slider->setValue1(kInitialMaximum);
    startEdit->setRange(kInitialMinimum, kInitialMaximum, true);
    stopEdit->setRange(kInitialMinimum, kInitialMaximum, true);
    // The fields read the slider after all ranges are set, and before their signals are connected,
    // so the initial values do not reach the input slots.
    editsTakeSliderValues();
    for (LineEditNumberNG *edit : {startEdit, stopEdit})
        edit->setIntegerDigits(3);

    connect(startEdit, SIGNAL(valueChanged(double)), this, SLOT(startValueInputChanged(double)));
    connect(stopEdit, SIGNAL(valueChanged(double)), this, SLOT(stopValueInputChanged(double)));
    connect(slider, SIGNAL(valueChanging0(double)), this, SLOT(startValueSliderChanging(double)));
    connect(slider, SIGNAL(valueChanging1(double)), this, SLOT(stopValueSliderChanging(double)));
    connect(slider, SIGNAL(valueChanged0(double)), this, SLOT(startValueSliderChanged(double)));
    connect(slider, SIGNAL(valueChanged1(double)), this, SLOT(stopValueSliderChanged(double)));
}

void RangedInputSliderNG::editsTakeSliderValues()
{
    startEdit->setValue(slider->value0());
    stopEdit->setValue(slider->value1());
}

// The slider settles its values under the new range first; the fields then take those values
// instead of keeping results of their own.
void RangedInputSliderNG::setRange(double min, double max, bool ignoreValueChanges)
{
    slider->setRange(min, max, ignoreValueChanges);
    startEdit->setRange(min, max, ignoreValueChanges);
    stopEdit->setRange(min, max, ignoreValueChanges);
    editsTakeSliderValues();
}

void RangedInputSliderNG::setDoubleRange(double min, double max, bool ignoreValueChanges)
{
    slider->setDoubleRange(min, max, ignoreValueChanges);
    editsTakeSliderValues();
}

// Both fields are refreshed because the handles are coupled, so setting the start may move the
// stop as well.
void RangedInputSliderNG::setStartValue(double value)
{
    slider->setValue0(value);
    editsTakeSliderValues();
}

void RangedInputSliderNG::setStopValue(double value)
{
    slider->setValue1(value);
    editsTakeSliderValues();
}

// Suppose the values were 20 and 80 and a start of 90 was typed. If the slider moves both to 90,
// both pairs of signals go out; if it stays at 20 and 80, the field returns to 20 and nothing is
// sent. Both new values are read before the first signal, so a slot that moves the slider cannot
// alter what is reported next.
void RangedInputSliderNG::announceSliderChanges(double old0, double old1)
{
    const double new0 = slider->value0();
    const double new1 = slider->value1();
    // The fields show what the slider made of the input, also when it kept
    // its value; only changed values are announced.
    editsTakeSliderValues();
    if (new0 != old0) {
        emit startValueChanging(new0);
        emit startValueChanged(new0);
    }
    if (new1 != old1) {
        emit stopValueChanging(new1);
        emit stopValueChanged(new1);
    }
}

// The old values must be taken before setValue0, or no change could be detected.
void RangedInputSliderNG::startValueInputChanged(double value)
{
    const double old0 = slider->value0();
    const double old1 = slider->value1();
    slider->setValue0(value);
    announceSliderChanges(old0, old1);
}

void RangedInputSliderNG::stopValueInputChanged(double value)
{
    const double old0 = slider->value0();
    const double old1 = slider->value1();
    slider->setValue1(value);
    announceSliderChanges(old0, old1);
}

void RangedInputSliderNG::startValueSliderChanging(double value)
{
    startEdit->setValue(value);
    emit startValueChanging(value);
}

void RangedInputSliderNG::stopValueSliderChanging(double value)
{
    stopEdit->setValue(value);
    emit stopValueChanging(value);
}

// Passes on the commit without writing the field, which startValueSliderChanging fills.
void RangedInputSliderNG::startValueSliderChanged(double value)
{
    emit startValueChanged(value);
}

void RangedInputSliderNG::stopValueSliderChanged(double value)
{
    emit stopValueChanged(value);
}
