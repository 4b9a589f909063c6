/*
 * Draws two handles on a common scale and turns mouse drags into values. The scale runs from the
 * start's minimum to the stop's maximum, widened to whole steps, and handleXFor and valueAt
 * convert between values and pixels on it. Handle positions are cached, so they must be placed
 * again after the scale or a value changes. A drag goes through the same setters as a call from
 * outside, which clamp the value and may pull the other handle.
 */
#include "rangedscaleslider.h"

#include "scaleslider.h"
#include "sliderlook.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

using namespace sliderlook;

namespace {

const QColor kFixedColor(0x55, 0x55, 0x55);

constexpr int kPixelsPerDivision = 100;

} // namespace

RangedScaleSlider::RangedScaleSlider(QWidget *parent)
    : QLabel(parent)
{
    setUpSlider(this);
    computeScale();
    placeStart();
    placeStop();
}

// Rounds the ends outward to multiples of the step. For a range of 3 to 97 and a step of 20, the
// scale becomes 0 to 100 and five divisions are counted.
void RangedScaleSlider::computeScale()
{
    // Before the first layout the widget may be narrower than one division.
    const int room = std::max(1, (width() - kHandleWidth) / kPixelsPerDivision);
    const double r = (stopMaximum - startMinimum) / room;
    const double s = ScaleSlider::niceStep(r);
    if (r == 0.0) {
        // An empty range: one division from end to end.
        divisions = 1;
    } else {
        const double counted = std::ceil(stopMaximum / s) - std::floor(startMinimum / s);
        divisions = static_cast<unsigned int>(std::max(counted, double(room)));
    }
    scaleStart = std::floor(startMinimum / s) * s;
    scaleEnd = std::ceil(stopMaximum / s) * s;
}

// Gives the left edge of the handle in whole pixels. With 200 usable pixels and a scale of 0 to
// 100, the value 25 lands 50 pixels after the margin.
double RangedScaleSlider::handleXFor(double value) const
{
    const double span = std::abs(scaleEnd - scaleStart);
    // Written as a negation so that a span that is not a number is caught as well as zero.
    if (!(span > 0.0))
        return margin;
    return std::trunc((width() - kHandleWidth - 2 * margin) * (value - scaleStart) / span + margin);
}

void RangedScaleSlider::placeStart()
{
    startHandleX = handleXFor(startValue);
    update();
}

void RangedScaleSlider::placeStop()
{
    stopHandleX = handleXFor(stopValue);
    update();
}

// Neither the stored value nor the handle position is adjusted here; the caller has to set the
// value again, as RangedInputSlider does.
void RangedScaleSlider::setStartRange(double minValue, double maxValue)
{
    startMinimum = minValue;
    startMaximum = maxValue;
    computeScale();
}

void RangedScaleSlider::setStopRange(double minValue, double maxValue)
{
    stopMinimum = minValue;
    stopMaximum = maxValue;
    computeScale();
}

void RangedScaleSlider::setCurrentStartValue(double value, bool adjustStop)
{
    if (startFixed)
        return;
    startValue = clampTo(value, startMinimum, startMaximum);
    placeStart();
    // Without adjustStop the start may pass the stop. With it, a start dragged to 60 over a stop
    // of 40 takes the stop to 60, and the pulled handle is reported as finished since no mouse
    // release will follow for it.
    if (startValue > stopValue && adjustStop) {
        stopValue = startValue;
        placeStop();
        emit stopHandleFinishedMoving(stopValue);
    }
}

void RangedScaleSlider::setCurrentStopValue(double value, bool adjustStart)
{
    if (stopFixed)
        return;
    stopValue = clampTo(value, stopMinimum, stopMaximum);
    placeStop();
    if (stopValue < startValue && adjustStart) {
        startValue = stopValue;
        placeStart();
        emit startHandleFinishedMoving(startValue);
    }
}

// Writes the value directly, because setCurrentStartValue ignores a fixed handle. A fixed start
// can thus be moved by calling this again; the stop is not pulled and no signal is sent.
void RangedScaleSlider::setFixedStart(bool enable, double value)
{
    startFixed = false;
    startValue = clampTo(value, startMinimum, startMaximum);
    placeStart();
    startFixed = enable;
}

void RangedScaleSlider::setFixedStop(bool enable, double value)
{
    stopFixed = false;
    stopValue = clampTo(value, stopMinimum, stopMaximum);
    placeStop();
    stopFixed = enable;
}

// ---- Painting and mouse --------------------------------------------------

QRect RangedScaleSlider::handleRect(Handle handle) const
{
    const double x = handle == StartHandle ? startHandleX : stopHandleX;
    return QRect(int(x), kHandleTop, kHandleWidth, kHandleHeight);
}

void RangedScaleSlider::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool enabled = isEnabled();
    const int usable = width() - kHandleWidth - 2 * margin;
    // Handle positions are left edges, so groove and ticks begin half a handle further right. That
    // puts the centre of a handle at the scale start on the first tick.
    const int left = margin + kHandleWidth / 2;
    const int grooveTop = kHandleTop + kHandleHeight / 2 - kGrooveHeight / 2;

    painter.setPen(Qt::NoPen);
    painter.setBrush(enabled ? kGrooveColor : kDisabledColor);
    painter.drawRoundedRect(QRect(left, grooveTop, usable, kGrooveHeight), 2, 2);
    // The chosen span between the two handles.
    const int from = int(startHandleX) + kHandleWidth / 2;
    const int to = int(stopHandleX) + kHandleWidth / 2;
    painter.setBrush(enabled ? kHandleColor : kGrooveColor);
    // The handles may be in either order, hence the minimum and maximum. The bottom corner is one
    // less because QRect includes its corner points.
    painter.drawRect(QRect(QPoint(std::min(from, to), grooveTop),
                           QPoint(std::max(from, to), grooveTop + kGrooveHeight - 1)));

    painter.setPen(enabled ? kTickColor : kDisabledColor);
    const int ticks = std::max(1u, divisions);
    for (int i = 0; i <= ticks; ++i) {
        const int x = left + qRound(double(usable) * i / ticks);
        painter.drawLine(x, kTickTop, x, kTickTop + kTickLength);
    }
    painter.setPen(enabled ? kTextColor : kGrooveColor);
    const QRect textRow(margin, kTextTop, width() - 2 * margin, height() - kTextTop);
    painter.drawText(textRow, Qt::AlignLeft | Qt::AlignTop, QString::number(scaleStart));
    painter.drawText(textRow, Qt::AlignRight | Qt::AlignTop, QString::number(scaleEnd));

    painter.setPen(Qt::NoPen);
    for (Handle handle : {StartHandle, StopHandle}) {
        const bool fixed = handle == StartHandle ? startFixed : stopFixed;
        // Later tests win: fixed overrides hover, and disabled overrides both.
        QColor face = (handle == grabbed || handle == hovered) ? kHoverColor : kHandleColor;
        if (fixed)
            face = kFixedColor;
        if (!enabled)
            face = kGrooveColor;
        painter.setBrush(face);
        painter.drawRoundedRect(handleRect(handle), 6, 6);
    }
}

void RangedScaleSlider::resizeEvent(QResizeEvent *event)
{
    QLabel::resizeEvent(event);
    // The number of divisions depends on the width, so the scale comes before the handles.
    computeScale();
    placeStart();
    placeStop();
}

// Inverse of handleXFor, less the grab offset. A pointer beyond either end gives the scale's end
// value, which the setter then clamps to the handle's own range.
double RangedScaleSlider::valueAt(int x) const
{
    const double usable = width() - kHandleWidth - 2 * margin;
    if (usable <= 0.0)
        return scaleStart;
    const double fraction = qBound(0.0, (x - grabOffset - margin) / usable, 1.0);
    return scaleStart + fraction * (scaleEnd - scaleStart);
}

void RangedScaleSlider::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QLabel::mousePressEvent(event);
        return;
    }
    // The stop handle is drawn last and lies on top.
    Handle handle = NoHandle;
    if (!stopFixed && handleRect(StopHandle).contains(event->pos()))
        handle = StopHandle;
    else if (!startFixed && handleRect(StartHandle).contains(event->pos()))
        handle = StartHandle;
    if (handle == NoHandle)
        return;
    grabbed = handle;
    // Remembering where the handle was gripped keeps it from jumping to the pointer on the first
    // move.
    grabOffset = event->pos().x() - handleRect(handle).left();
    if (handle == StartHandle)
        emit startHandleGrapped();
    else
        emit stopHandleGrapped();
}

void RangedScaleSlider::mouseMoveEvent(QMouseEvent *event)
{
    if (grabbed == StartHandle) {
        setCurrentStartValue(valueAt(event->pos().x()), true);
        // Reports the stored value after clamping, not the raw pointer value. If the other handle
        // was pulled, its signal has already gone out.
        emit startHandleMoved(startValue);
        return;
    }
    if (grabbed == StopHandle) {
        setCurrentStopValue(valueAt(event->pos().x()), true);
        emit stopHandleMoved(stopValue);
        return;
    }
    Handle over = NoHandle;
    if (handleRect(StopHandle).contains(event->pos()))
        over = StopHandle;
    else if (handleRect(StartHandle).contains(event->pos()))
        over = StartHandle;
    if (over != hovered) {
        hovered = over;
        update();
    }
}

void RangedScaleSlider::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || grabbed == NoHandle) {
        QLabel::mouseReleaseEvent(event);
        return;
    }
    const Handle released = grabbed;
    // Cleared before the signal, so slots run with the drag already over. The value sent is that
    // of the last move.
    grabbed = NoHandle;
    update();
    if (released == StartHandle)
        emit startHandleFinishedMoving(startValue);
    else
        emit stopHandleFinishedMoving(stopValue);
}
