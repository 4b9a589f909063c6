/*
 * Holds the start and stop values and keeps the two fields and the slider in line with them. Typed
 * numbers and released handles go through checkStartInput or checkStopInput, which store the value
 * by the matching setter and then announce it. A handle in motion just rewrites the text of its
 * field, and the stored value follows on release.
 */
#include "rangedinputslider.h"

#include "lineeditnumber.h"
#include "rangedscaleslider.h"
#include "sliderlook.h"

#include <QHBoxLayout>
#include <QSignalBlocker>

using sliderlook::clampTo;

namespace {

constexpr int kInputWidth = 70;

} // namespace

RangedInputSlider::RangedInputSlider(QWidget *parent, int precision)
    : QWidget(parent),
      startInput(new LineEditNumber(this)),
      stopInput(new LineEditNumber(this)),
      slider(new RangedScaleSlider(this)),
      precision(precision)
{
    for (LineEditNumber *input : {startInput, stopInput}) {
        input->setProperty("type", QStringLiteral("text"));
        input->setFixedWidth(kInputWidth);
        input->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    }
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(startInput);
    layout->addWidget(slider, 1);
    layout->addWidget(stopInput);

    slider->setStartRange(startMinimum, startMaximum);
    slider->setStopRange(stopMinimum, stopMaximum);
    slider->setCurrentStopValue(stopValue, false);
    slider->setCurrentStartValue(startValue, false);
    startInput->setNumber(startValue, precision);
    stopInput->setNumber(stopValue, precision);

    // What the user enters in a field or lets go of on the slider is
    // checked and announced; a handle being dragged only shows its value.
    connect(startInput, SIGNAL(numberSaved(double)), this, SLOT(checkStartInput(double)));
    connect(stopInput, SIGNAL(numberSaved(double)), this, SLOT(checkStopInput(double)));
    connect(slider, SIGNAL(startHandleMoved(double)), this, SLOT(setStartInput(double)));
    connect(slider, SIGNAL(stopHandleMoved(double)), this, SLOT(setStopInput(double)));
    connect(slider, SIGNAL(startHandleFinishedMoving(double)), this, SLOT(checkStartInput(double)));
    connect(slider, SIGNAL(stopHandleFinishedMoving(double)), this, SLOT(checkStopInput(double)));
}

// Clamps first, then shows the result in field and slider. With the initial ranges and a stop of
// 40, a start of 60 also lifts the stop to 60, whatever adjustStop says.
void RangedInputSlider::setStartValue(double value, bool adjustStop)
{
    startValue = clampTo(value, startMinimum, startMaximum);
    startInput->setNumber(startValue, precision);
    // The slider is driven from here: its pull reports are not new input.
    const QSignalBlocker blocker(slider);
    // With adjustStop set, a pull makes the slider emit stopHandleFinishedMoving, which would
    // enter checkStopInput and announce a stop the user did not enter. The blocker lasts to the
    // end of the method.
    slider->setCurrentStartValue(startValue, adjustStop);
    if (startValue > stopValue) {
        stopValue = startValue;
        stopInput->setNumber(stopValue, precision);
        slider->setCurrentStopValue(stopValue, false);
    }
}

void RangedInputSlider::setStopValue(double value, bool adjustStart)
{
    stopValue = clampTo(value, stopMinimum, stopMaximum);
    stopInput->setNumber(stopValue, precision);
    const QSignalBlocker blocker(slider);
    slider->setCurrentStopValue(stopValue, adjustStart);
    if (stopValue < startValue) {
        startValue = stopValue;
        startInput->setNumber(startValue, precision);
        slider->setCurrentStartValue(startValue, false);
    }
}

// Announces the value after clamping: 150 typed into a range of 0 to 100 is reported as 100. A
// stop pulled along by this call gets no signal here.
void RangedInputSlider::checkStartInput(double value)
{
    setStartValue(value, true);
    emit startValueChanged(startValue);
}

void RangedInputSlider::checkStopInput(double value)
{
    setStopValue(value, true);
    emit stopValueChanged(stopValue);
}

// The value is applied even when enable is false. A slider handle that is already fixed ignores
// setStartValue, so the slider's own setFixedStart is what moves it then.
void RangedInputSlider::setFixedStart(bool enable, double value)
{
    setStartValue(value, false);
    slider->setFixedStart(enable, value);
    startInput->setEnabled(!enable);
}

void RangedInputSlider::setFixedStop(bool enable, double value)
{
    setStopValue(value, false);
    slider->setFixedStop(enable, value);
    stopInput->setEnabled(!enable);
}

// The slider must know the new range before the value is set again, since it clamps too. A start
// of 20 becomes 30 under a range of 30 to 80, without a signal.
void RangedInputSlider::setStartRange(double min, double max)
{
    startMinimum = min;
    startMaximum = max;
    slider->setStartRange(min, max);
    setStartValue(startValue, false);
}

void RangedInputSlider::setStopRange(double min, double max)
{
    stopMinimum = min;
    stopMaximum = max;
    slider->setStopRange(min, max);
    setStopValue(stopValue, false);
}

// Display only: startValue is unchanged until the handle is let go.
void RangedInputSlider::setStartInput(double value)
{
    startInput->setNumber(value, precision);
}

void RangedInputSlider::setStopInput(double value)
{
    stopInput->setNumber(value, precision);
}
