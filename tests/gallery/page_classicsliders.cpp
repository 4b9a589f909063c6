// The classic sliders: the scale slider's linear, logarithmic and step-list
// scales, the ranged slider with a fixed handle, the ranged input sliders
// and the vertical and horizontal NG sliders, with hover and disabled
// states.
#include "gallery.h"

#include "horizontalslider.h"
#include "lineeditnumberng.h"
#include "rangedinputslider.h"
#include "rangedinputsliderng.h"
#include "rangedscaleslider.h"
#include "scaleslider.h"
#include "verticalslider.h"

#include <QApplication>
#include <QMouseEvent>
#include <QTimer>

namespace {

constexpr int kSliderWidth = 340;

// Fixes the width before the scale is filled, without waiting for a layout. buildClassicSliders()
// relies on this when it reads a handle position from a slider that has just been created. The
// type is set before the limits, so setAll() already runs with the final scale, for example 1 to
// 1000 on the logarithmic one.
ScaleSlider *scaleSlider(int type, double min, double max, double value)
{
    auto *slider = new ScaleSlider;
    slider->setFixedWidth(kSliderWidth);
    slider->setScaleType(type);
    slider->setAll(min, max, value);
    return slider;
}

// Moves the pointer over the handle at x once the page is laid out.
void hoverAt(QWidget *widget, int x)
{
    // The zero timer fires only when events are next processed, which main() does after showing
    // the page, so the move arrives at a visible widget. The widget is also the timer's context
    // object: if it is destroyed first, the call is dropped instead of using a dangling pointer. x
    // is captured by value because the function has returned by then.
    QTimer::singleShot(0, widget, [widget, x] {
        // The point is in the widget's own coordinates, 8 pixels below its top edge. It is mapped
        // to global inside the lambda, since the position on screen is settled only once the page
        // is shown.
        const QPoint point(x, 8);
        // No button is given as pressed, so this is a plain move and not a drag. sendEvent()
        // delivers it before returning and does not take ownership, so the event can live on the
        // stack.
        QMouseEvent move(QEvent::MouseMove, point, widget->mapToGlobal(point), Qt::NoButton,
                         Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(widget, &move);
    });
}

// Every slider gets a fixed width or height. captioned() aligns its widget to the left and row()
// ends in a stretch, so without a fixed width the horizontal ones would shrink to their size
// hints.
QWidget *buildClassicSliders()
{
    auto *hovered = scaleSlider(ScaleSlider::Linear, 0, 100, 40);
    // Takes the handle position as its left edge and adds half the handle width to aim at the
    // middle. The x is worked out now but used later, so the slider's width and value must not
    // change in between.
    hoverAt(hovered, int(hovered->getHandleX()) + ScaleSlider::kHandleWidth / 2);

    auto *stepped = new ScaleSlider;
    stepped->setFixedWidth(kSliderWidth);
    stepped->setScaleType(ScaleSlider::StepList);
    stepped->setStepList({1, 2, 5, 10, 20, 50});
    // Set after the list, and equal to one of its entries.
    stepped->setCurrentValue(10);

    auto *disabled = scaleSlider(ScaleSlider::Linear, 0, 10, 7);
    disabled->setPrecision(1);
    disabled->setEnabled(false);

    auto *ranged = new RangedScaleSlider;
    ranged->setFixedWidth(kSliderWidth);
    // Start and stop have ranges of their own, which overlap between 500 and 600. The values 450
    // and 700 each lie in their own range and keep start below stop.
    ranged->setStartRange(400, 600);
    ranged->setStopRange(500, 800);
    ranged->setCurrentStartValue(450, false);
    ranged->setCurrentStopValue(700, false);
    auto *fixed = new RangedScaleSlider;
    fixed->setFixedWidth(kSliderWidth);
    fixed->setStartRange(0, 50);
    fixed->setStopRange(0, 100);
    // The start is pinned at 20, inside its 0 to 50 range, so only the stop value is set
    // afterwards.
    fixed->setFixedStart(true, 20);
    fixed->setCurrentStopValue(80, false);
    auto *rangedDisabled = new RangedScaleSlider;
    rangedDisabled->setFixedWidth(kSliderWidth);
    // No ranges are set on this slider, so 30 and 60 are placed on the defaults of the class; if
    // those change, so does this picture.
    rangedDisabled->setCurrentStartValue(30, false);
    rangedDisabled->setCurrentStopValue(60, false);
    rangedDisabled->setEnabled(false);

    auto *input = new RangedInputSlider;
    input->setFixedWidth(460);
    input->setStartRange(400, 600);
    input->setStopRange(500, 800);
    input->setStartValue(450);
    input->setStopValue(700);
    auto *inputFixed = new RangedInputSlider;
    inputFixed->setFixedWidth(460);
    // The mirror case of the fixed start above: the stop is pinned at 75 and only the start is
    // set, here on the default ranges.
    inputFixed->setFixedStop(true, 75);
    inputFixed->setStartValue(25);

    auto *inputNG = new RangedInputSliderNG;
    inputNG->setFixedWidth(460);
    // One call covers both ends here, whereas RangedInputSlider above takes a range for each.
    inputNG->setRange(0, 200, true);
    inputNG->setStartValue(40);
    inputNG->setStopValue(150);

    auto *horizontal = new HorizontalSlider;
    horizontal->setFixedWidth(400);
    horizontal->setRange(0, 100, true);
    horizontal->setValue(65);
    auto *horizontalDisabled = new HorizontalSlider;
    horizontalDisabled->setFixedWidth(400);
    horizontalDisabled->setValue(30);
    // Given to the edit before the slider is disabled, so it is already in place when the state
    // changes.
    horizontalDisabled->getEdit()->setDisabledContent(QStringLiteral("---"));
    horizontalDisabled->setEnabled(false);

    auto *vertical = new VerticalSlider;
    vertical->setFixedHeight(240);
    vertical->setRange(0, 50, true);
    vertical->setValue(20);
    auto *verticalFew = new VerticalSlider;
    verticalFew->setFixedHeight(240);
    verticalFew->setMaxLabels(3);
    // Uses the default range; 80 would lie outside the 0 to 50 set on the slider beside it.
    verticalFew->setValue(80);

    // row() reserves at least 110 pixels for its caption, whatever the text, so the sliders of
    // successive rows start at the same x as long as no caption needs more.
    return gallery::column(QStringLiteral("Classic sliders"), {
        gallery::row(QStringLiteral("scale"), {
            gallery::captioned(QStringLiteral("linear"), scaleSlider(ScaleSlider::Linear, 0, 100, 40)),
            gallery::captioned(QStringLiteral("hover"), hovered)}),
        gallery::row(QStringLiteral(""), {
            gallery::captioned(QStringLiteral("logarithmic 1 ... 1000"),
                               scaleSlider(ScaleSlider::Logarithmic, 1, 1000, 100)),
            gallery::captioned(QStringLiteral("step list"), stepped)}),
        gallery::row(QStringLiteral(""), {
            gallery::captioned(QStringLiteral("disabled"), disabled)}),
        gallery::row(QStringLiteral("ranged"), {
            gallery::captioned(QStringLiteral("start and stop"), ranged),
            gallery::captioned(QStringLiteral("start fixed"), fixed)}),
        gallery::row(QStringLiteral(""), {
            gallery::captioned(QStringLiteral("disabled"), rangedDisabled)}),
        gallery::row(QStringLiteral("ranged input"), {
            gallery::captioned(QStringLiteral("normal"), input),
            gallery::captioned(QStringLiteral("stop fixed"), inputFixed)}),
        gallery::row(QStringLiteral("ranged input NG"), {
            gallery::captioned(QStringLiteral("normal"), inputNG)}),
        gallery::row(QStringLiteral("horizontal NG"), {
            gallery::captioned(QStringLiteral("normal"), horizontal),
            gallery::captioned(QStringLiteral("disabled"), horizontalDisabled)}),
        gallery::row(QStringLiteral("vertical NG"), {
            gallery::captioned(QStringLiteral("normal"), vertical),
            gallery::captioned(QStringLiteral("3 labels"), verticalFew)}),
    });
}

} // namespace

// The macro builds its variable name from the line number, so a file may register several pages,
// but not two on one line. The builder must be declared above this point.
GALLERY_PAGE("classicsliders", buildClassicSliders)
