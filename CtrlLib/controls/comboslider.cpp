/*
 * Keeps a number field, a slider and two choosers in step around one value, which the slider
 * holds. The chosen scale fills the unit chooser, and the chosen unit configures the slider:
 * updateScaleCombo leads to updateUnitCombo, and that to updateSlider. Typing, nudging and
 * releasing the handle end in valueChanged, while setValue takes values from outside and does not
 * emit it. The feedback timer, started by nudge, makes setValue store its value instead of showing
 * it until updateFeedbackValue runs.
 */
#include "comboslider.h"

#include "combobox.h"
#include "combosliderscale.h"
#include "combosliderunit.h"
#include "lineeditnumber.h"
#include "scaleslider.h"

#include <QGridLayout>
#include <QVariant>

#include <cmath>

namespace {

constexpr int kFeedbackHoldOffMs = 1000;
// The field and the unit chooser share this width.
constexpr int kInputAndUnitWidthPx = 150;
// The scale type for which nudge reads the step list as base-10 exponents.
constexpr int kLogarithmic = 1;

} // namespace

ComboSlider::ComboSlider(QWidget *parent) : QWidget(parent)
{
    scaleCombo = new ComboBox(this);
    scaleCombo->setProperty("type", QStringLiteral("text"));
    scaleCombo->setSingleMode(true);
    unitCombo = new ComboBox(this);
    unitCombo->setProperty("type", QStringLiteral("text"));
    unitCombo->setSingleMode(true);
    input = new LineEditNumber(this);
    input->setProperty("type", QStringLiteral("text"));
    input->setProperty("background", QStringLiteral("white"));
    // The field's arrows nudge through this widget's rules, not its own.
    input->setNudgeStep(0);
    slider = new ScaleSlider(this);

    auto *layout = new QGridLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scaleCombo, 0, 0);
    layout->setColumnStretch(1, 1);
    layout->addWidget(input, 0, 2);
    layout->addWidget(unitCombo, 0, 3);
    layout->addWidget(slider, 1, 0, 1, 4);

    feedbackTimer.setSingleShot(true);
    feedbackTimer.setInterval(kFeedbackHoldOffMs);
    connect(&feedbackTimer, SIGNAL(timeout()), this, SLOT(updateFeedbackValue()));
    connect(input, SIGNAL(returnPressed()), this, SLOT(acceptInputValue()));
    connect(input, SIGNAL(gotFocus()), this, SLOT(enterEditMode()));
    connect(input, SIGNAL(textReset()), this, SLOT(cancelEditMode()));
    connect(input, SIGNAL(arrowPressed(int)), this, SLOT(nudge(int)));
    // While the handle moves only the field follows; valueChanged waits for the release.
    connect(slider, SIGNAL(handleMoved(double)), this, SLOT(setInputValue(double)));
    connect(slider, SIGNAL(handleFinishedMoving(double)), this, SLOT(onSliderReleased(double)));
    connect(slider, SIGNAL(wheelMoved(int)), this, SLOT(nudge(int)));
    // The choosers emit this for choices in their drop-downs only. The setters for the current
    // indexes must therefore refresh the dependent parts themselves.
    connect(scaleCombo, SIGNAL(currentIndexChanged(int)), this, SLOT(onScaleChosen(int)));
    connect(unitCombo, SIGNAL(currentIndexChanged(int)), this, SLOT(onUnitChosen(int)));
}

void ComboSlider::addScale(ComboSliderScale *scale)
{
    if (!scale)
        return;
    scale->setParent(this);
    scales.append(scale);
    updateScaleCombo();
}

// Null while there are no scales, as the chooser's index is then -1.
ComboSliderScale *ComboSlider::currentScale() const
{
    const int index = scaleCombo->currentIndex();
    return index >= 0 && index < scales.size() ? scales.at(index) : nullptr;
}

// The unit index counts within the current scale, so it is meaningful only once updateUnitCombo
// has refilled the chooser for that scale.
ComboSliderUnit *ComboSlider::currentUnit() const
{
    const ComboSliderScale *scale = currentScale();
    if (!scale)
        return nullptr;
    const int index = unitCombo->currentIndex();
    const QList<ComboSliderUnit *> units = scale->getUnits();
    return index >= 0 && index < units.size() ? units.at(index) : nullptr;
}

double ComboSlider::value() const
{
    return slider->value();
}

void ComboSlider::showInUnitFormat(double shown, const ComboSliderUnit *unit)
{
    input->setNumber(shown, unit->getPrecision(), unit->getSignificantDigits());
}

void ComboSlider::setValue(double newValue)
{
    if (feedbackTimer.isActive()) {
        feedbackValue = newValue;
        feedbackPending = true;
        // Each value restarts the wait: with values every 200 ms and a hold-off of 1000 ms, the
        // last one is shown 1000 ms after it came.
        feedbackTimer.start();
        return;
    }
    slider->setCurrentValue(newValue);
    // The field shows the value read back from the slider, not the argument.
    if (const ComboSliderUnit *unit = currentUnit())
        showInUnitFormat(slider->value(), unit);
}

void ComboSlider::updateFeedbackValue()
{
    // Without a value from outside during the hold-off the user's value
    // stays.
    if (!feedbackPending)
        return;
    feedbackPending = false;
    // The single-shot timer has already stopped when it calls this, so setValue now applies the
    // value instead of storing it again.
    setValue(feedbackValue);
}

void ComboSlider::setInputValue(double newValue)
{
    if (const ComboSliderUnit *unit = currentUnit())
        showInUnitFormat(newValue, unit);
}

void ComboSlider::acceptInputValue()
{
    editing = false;
    // Text that is not a number gives 0 here.
    double entered = input->text().toDouble();
    entered = slider->snapToStep(entered);
    // Sent before the range is applied: in a range of 0 to 10, an entry that snaps to 12 gives
    // valueEntered(12) and then valueChanged(10). The unit is looked up afterwards, so a range set
    // by a directly connected listener already counts.
    emit valueEntered(entered);
    const ComboSliderUnit *unit = currentUnit();
    if (!unit)
        return;
    entered = qBound(unit->getMinimum(), entered, unit->getMaximum());
    showInUnitFormat(entered, unit);
    slider->setCurrentValue(entered);
    emit valueChanged(entered);
}

void ComboSlider::enterEditMode()
{
    editing = true;
    // Taken from the slider, since the field's text is about to change; cancelEditMode puts it
    // back.
    savedValue = value();
}

void ComboSlider::exitEditMode()
{
    editing = false;
}

void ComboSlider::cancelEditMode()
{
    editing = false;
    setValue(savedValue);
}

// For 123.4 at precision 3 the exponent is 2 and the step 10^(2-3+1) = 1. For 0.052 at precision 2
// the exponent is -2 and the step 0.001. Zero has no logarithm and counts as exponent 0.
double ComboSlider::significantStep(double shown, int precision)
{
    // The exponent below needs a finite value: NaN and infinity have no
    // digits to count and take the step of 0, as the field shows them as 0.
    const double magnitude = std::isfinite(shown) ? std::fabs(shown) : 0.0;
    const int exponent = magnitude == 0 ? 0 : int(std::floor(std::log10(magnitude)));
    return std::pow(10.0, exponent - precision + 1);
}

// Without a step list the shown number moves by direction times one step, so 3 moves three steps.
// With a list only the sign of direction counts, and the value goes to the neighbouring entry.
void ComboSlider::nudge(int direction)
{
    const ComboSliderUnit *unit = currentUnit();
    if (!unit)
        return;
    const QList<double> steps = unit->getSteps();
    double next = 0;
    if (steps.isEmpty()) {
        const double shown = input->text().toDouble();
        // With plain decimals the step is one unit of the last place, 0.01 at precision 2.
        const double step = unit->getSignificantDigits() ? significantStep(shown, unit->getPrecision())
                                                         : std::pow(10.0, -unit->getPrecision());
        next = shown + direction * step;
    } else {
        const bool logarithmic = unit->getScaleType() == kLogarithmic;
        next = slider->value();
        // The list holds exponents here. With steps 0, 1, 2, 3 the value 50 is about 1.7, so up
        // gives 2, which is 100, and down gives 1, which is 10.
        if (logarithmic)
            next = std::log10(next);
        if (direction > 0) {
            // The first larger entry is taken, so the list must be in ascending order. Beyond its
            // last entry the value stays.
            for (double step : steps) {
                if (step > next) {
                    next = step;
                    break;
                }
            }
        } else {
            for (int i = steps.size() - 1; i >= 0; --i) {
                if (steps.at(i) < next) {
                    next = steps.at(i);
                    break;
                }
            }
        }
        if (logarithmic)
            next = std::pow(10.0, next);
    }
    // Steps are not tied to the range, so the result is limited afterwards.
    next = qBound(unit->getMinimum(), next, unit->getMaximum());
    showInUnitFormat(next, unit);
    slider->setCurrentValue(next);
    emit valueChanged(next);
    feedbackTimer.start();
}

void ComboSlider::updateScaleCombo()
{
    // Read before clear, which sets the index to -1. Putting it back clamps it, so the -1 of a box
    // that was empty becomes 0 once there is a scale.
    const int remembered = scaleCombo->currentIndex();
    scaleCombo->clear();
    for (const ComboSliderScale *scale : qAsConst(scales))
        scaleCombo->addItem(scale->getTitle());
    scaleCombo->setCurrentIndex(remembered);
    if (currentScale())
        updateUnitCombo();
}

void ComboSlider::updateUnitCombo()
{
    const ComboSliderScale *scale = currentScale();
    if (!scale)
        return;
    // Refilling makes the first unit current again, whichever was chosen before.
    unitCombo->clear();
    const QList<ComboSliderUnit *> units = scale->getUnits();
    for (const ComboSliderUnit *unit : units)
        unitCombo->addItem(unit->getName());
    // Measured after the refill, because the hint depends on the unit's name: a chooser 40 pixels
    // wide leaves 110 for the field.
    const int width = kInputAndUnitWidthPx - unitCombo->sizeHint().width();
    input->setMinimumWidth(width);
    input->setMaximumWidth(width);
    updateSlider();
    emit selectionChanged(scaleCombo->currentIndex(), unitCombo->currentIndex());
}

void ComboSlider::updateSlider()
{
    const ComboSliderUnit *unit = currentUnit();
    if (!unit)
        return;
    slider->setScaleType(unit->getScaleType());
    slider->setRange(unit->getMinimum(), unit->getMaximum());
    slider->setStepList(unit->getSteps());
    slider->setPrecision(unit->getPrecision());
    slider->setMaxDivisions(unit->getMaxDivisions());
    // A value outside the new range moves to the nearer limit: 500 becomes 100 in a range of 0 to
    // 100. No valueChanged is sent from here.
    const double current = slider->value();
    if (current < unit->getMinimum())
        setValue(unit->getMinimum());
    else if (current > unit->getMaximum())
        setValue(unit->getMaximum());
}

void ComboSlider::setCurrentScaleIndex(int index)
{
    scaleCombo->setCurrentIndex(index);
    // Sends selectionChanged, but not scaleIndexChanged, which is kept for choices by the user.
    updateUnitCombo();
}

void ComboSlider::setCurrentUnitIndex(int index)
{
    unitCombo->setCurrentIndex(index);
    updateSlider();
}

void ComboSlider::setScaleTitle(int scaleIndex, QString title)
{
    if (scaleIndex < 0 || scaleIndex >= scales.size())
        return;
    // Both copies must change: the chooser shows its own text, and the next refill reads the title
    // from the scale.
    scales.at(scaleIndex)->setTitle(title);
    scaleCombo->setItemText(scaleIndex, title);
}

void ComboSlider::setScaleVisible(int scaleIndex, bool visible)
{
    if (scaleIndex >= 0 && scaleIndex < scaleCombo->count())
        scaleCombo->setItemVisible(scaleIndex, visible);
}

void ComboSlider::setUnitVisibility(int index, bool visible)
{
    if (index >= 0 && index < unitCombo->count())
        unitCombo->setItemVisible(index, visible);
}

void ComboSlider::setUnitRange(int scaleIndex, int unitIndex, double min, double max)
{
    if (scaleIndex < 0 || scaleIndex >= scales.size())
        return;
    const QList<ComboSliderUnit *> units = scales.at(scaleIndex)->getUnits();
    if (unitIndex >= 0 && unitIndex < units.size())
        units.at(unitIndex)->setRange(min, max);
    // Runs for whichever unit was changed; for one that is not current it applies the current
    // unit's settings again.
    updateSlider();
}

// The base function is not virtual, so a call through a QWidget pointer does not come here.
void ComboSlider::setEnabled(bool enabled)
{
    QWidget::setEnabled(enabled);
    slider->setEnabled(enabled);
    input->setEnabled(enabled);
}

void ComboSlider::emitSelectionIndexes()
{
    emit selectionChanged(scaleCombo->currentIndex(), unitCombo->currentIndex());
}

void ComboSlider::onScaleChosen(int index)
{
    // Done before the signal, so listeners find the units and the slider already switched. This
    // sends selectionChanged ahead of scaleIndexChanged.
    updateUnitCombo();
    emit scaleIndexChanged(index);
}

void ComboSlider::onUnitChosen(int index)
{
    updateSlider();
    emit unitIndexChanged(index);
    emitSelectionIndexes();
}

void ComboSlider::onSliderReleased(double released)
{
    // The slider already stands at this value, so only the field is brought up to date.
    setInputValue(released);
    emit valueChanged(released);
}
