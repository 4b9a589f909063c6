// The NG scale slider: linear, quadratic and stepped scales, two coupled
// handles, a vertical slider, hover and disabled states.
#include "gallery.h"

#include "scalesliderng.h"

#include <QApplication>
#include <QMouseEvent>
#include <QTimer>

namespace {

// Width in pixels shared by the horizontal sliders, so their scales can be compared from row to
// row. The slider function covers those with a plain range, while stepped and vertical ones are
// set up by hand in buildScaleSliderNG. Scale type and range or steps come before the handle
// values. One slider also gets a simulated pointer move, which waits for the event loop and so
// runs after the page has been built.
constexpr int kSliderWidth = 320;

// Coupling is chosen in the constructor, so it cannot be left to the caller to add afterwards. The
// value comes last, when the range it belongs to is known.
ScaleSliderNG *slider(int type, double min, double max, double value, bool coupled = false)
{
    auto *s = new ScaleSliderNG(nullptr, coupled);
    s->setScaleType(type);
    s->setRange(min, max, true);
    s->setFixedWidth(kSliderWidth);
    s->setValue0(value);
    return s;
}

// Moves the pointer over handle 0 once the page is laid out, so the
// handle shows its hover colour in the picture.
void hoverHandle(ScaleSliderNG *s)
{
    // A zero timer fires only once control is back in the event loop. With the slider as context,
    // the call is dropped if the slider is destroyed first.
    QTimer::singleShot(0, s, [s] {
        const QPoint centre = s->handleRect(0).center();
        // No button is pressed, which makes this a hover and not a drag. The event carries the
        // same point twice, in the slider's own and in screen coordinates.
        QMouseEvent move(QEvent::MouseMove, centre, s->mapToGlobal(centre), Qt::NoButton,
                         Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(s, &move);
    });
}

QWidget *buildScaleSliderNG()
{
    auto *hovered = slider(ScaleSliderNG::LinearContinuous, 0, 100, 35);
    hoverHandle(hovered);

    auto *stepped = new ScaleSliderNG;
    stepped->setScaleType(ScaleSliderNG::LinearStepped);
    stepped->setFixedWidth(kSliderWidth);
    // A stepped scale takes its values from this list, which is why slider() with its setRange
    // call is not used. The steps are uneven, and 25 is one of them.
    stepped->setSteps({0, 10, 20, 25, 50, 75, 100});
    stepped->setValue0(25);

    auto *quadraticStepped = new ScaleSliderNG;
    quadraticStepped->setScaleType(ScaleSliderNG::QuadraticStepped);
    quadraticStepped->setFixedWidth(kSliderWidth);
    quadraticStepped->setSteps({1, 2, 5, 10, 20, 50, 100, 200, 500, 1000});
    quadraticStepped->setValue0(100);

    auto *coupled = slider(ScaleSliderNG::LinearContinuous, 0, 100, 20, true);
    // The second handle must keep a distance of 10 to 60 from the first. With handles at 20 and 70
    // the distance is 50, inside the limits.
    coupled->setDoubleRange(10, 60, true);
    coupled->setValue1(70);

    auto *disabled = slider(ScaleSliderNG::LinearContinuous, 0, 100, 60);
    disabled->setEnabled(false);
    auto *hidden = slider(ScaleSliderNG::LinearContinuous, 0, 100, 60);
    // The same slider as the one before, value 60 and disabled, so the hidden handle is the only
    // difference.
    hidden->setHideHandleOnDisable(true);
    hidden->setEnabled(false);

    auto *vertical = new ScaleSliderNG;
    vertical->setOrientation(ScaleSliderNG::Vertical);
    vertical->setRange(0, 50, true);
    vertical->setValue0(30);
    // Upright sliders fix their height instead of their width, as the scale runs along it.
    vertical->setFixedHeight(220);
    auto *verticalFew = new ScaleSliderNG;
    verticalFew->setOrientation(ScaleSliderNG::Vertical);
    verticalFew->setScaleType(ScaleSliderNG::QuadraticContinuous);
    verticalFew->setRange(0, 1000, true);
    verticalFew->setMaxLabels(4);
    verticalFew->setValue0(250);
    verticalFew->setFixedHeight(220);

    // The reversed slider passes 100 as minimum and 0 as maximum. It is a linear one, though it
    // stands in the quadratic row.
    return gallery::column(QStringLiteral("ScaleSliderNG"), {
        gallery::row(QStringLiteral("linear"), {
            gallery::captioned(QStringLiteral("normal"),
                               slider(ScaleSliderNG::LinearContinuous, 0, 100, 35)),
            gallery::captioned(QStringLiteral("hover"), hovered)}),
        gallery::row(QStringLiteral("quadratic"), {
            gallery::captioned(QStringLiteral("0 ... 1000"),
                               slider(ScaleSliderNG::QuadraticContinuous, 0, 1000, 250)),
            gallery::captioned(QStringLiteral("reversed 100 ... 0"),
                               slider(ScaleSliderNG::LinearContinuous, 100, 0, 30))}),
        gallery::row(QStringLiteral("stepped"), {
            gallery::captioned(QStringLiteral("linear steps"), stepped),
            gallery::captioned(QStringLiteral("quadratic steps"), quadraticStepped)}),
        gallery::row(QStringLiteral("coupled"), {
            gallery::captioned(QStringLiteral("distance 10 ... 60"), coupled)}),
        gallery::row(QStringLiteral("disabled"), {
            gallery::captioned(QStringLiteral("disabled"), disabled),
            gallery::captioned(QStringLiteral("handle hidden"), hidden)}),
        gallery::row(QStringLiteral("vertical"), {
            gallery::captioned(QStringLiteral("linear"), vertical),
            gallery::captioned(QStringLiteral("quadratic, 4 labels"), verticalFew)}),
    });
}

} // namespace

GALLERY_PAGE("scalesliderng", buildScaleSliderNG)
