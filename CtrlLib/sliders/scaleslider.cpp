#include "scaleslider.h"

#include "sliderlook.h"

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

using namespace sliderlook;

namespace {

constexpr double kMinLabelWidth = 35.0;
constexpr double kLabelPadding = 10.0;
constexpr double kPixelsPerDivision = 100.0;
constexpr int kMinDivisionLimit = 5;

} // namespace

ScaleSlider::ScaleSlider(QWidget *parent)
    : QWidget(parent)
{
    setUpSlider(this);
    computeScale();
}

double ScaleSlider::niceStep(double rawInterval)
{
    // An empty (or reversed) range has no magnitude to measure.
    if (!(rawInterval > 0.0))
        return 1.0;
    const double p = std::pow(10.0, std::floor(std::log10(rawInterval)));
    if (rawInterval <= 2.0 * p)
        return p;
    if (rawInterval <= 2.5 * p)
        return 2.0 * p;
    if (rawInterval <= 5.0 * p)
        return 2.5 * p;
    return 5.0 * p;
}

bool ScaleSlider::usesSteps() const
{
    return (scaleType == StepList || scaleType == StepListAlt) && steps.size() >= 2;
}

double ScaleSlider::value() const
{
    return scaleType == Logarithmic ? std::pow(10.0, currentValue) : currentValue;
}

double ScaleSlider::snapToStep(double v) const
{
    if (!usesSteps())
        return v;
    if (v <= steps.first())
        return steps.first();
    for (int i = 0; i + 1 < steps.size(); ++i) {
        const double lower = steps.at(i);
        const double upper = steps.at(i + 1);
        if (lower <= v && v <= upper)
            return v >= (lower + upper) / 2.0 ? upper : lower;
    }
    return steps.last();
}

int ScaleSlider::stepIndexOf(double v) const
{
    for (int i = 0; i + 1 < steps.size(); ++i) {
        const double lower = steps.at(i);
        const double upper = steps.at(i + 1);
        if (lower <= v && v <= upper)
            return v - lower < upper - v ? i : i + 1;
    }
    return std::max(0, int(steps.size()) - 1);
}

void ScaleSlider::setMaxDivisions(int n)
{
    if (n >= kMinDivisionLimit)
        maxDivisions = n;
}

void ScaleSlider::storeRange(double minValue, double maxValue)
{
    if (scaleType == Linear) {
        minimum = minValue;
        maximum = maxValue;
    } else if (scaleType == Logarithmic) {
        // The logarithm exists for positive ends only; otherwise the range
        // stays as it was.
        if (minValue > 0.0 && maxValue > 0.0) {
            minimum = std::log10(minValue);
            maximum = std::log10(maxValue);
        }
    }
}

void ScaleSlider::setRange(double minValue, double maxValue)
{
    storeRange(minValue, maxValue);
    computeScale();
}

void ScaleSlider::setAll(double minValue, double maxValue, double current)
{
    storeRange(minValue, maxValue);
    computeScale();
    setCurrentValue(current);
}

void ScaleSlider::setCurrentValue(double current)
{
    double v = current;
    if (scaleType == Logarithmic)
        // A value at or below 0 lies below every value of the scale.
        v = current > 0.0 ? std::log10(current) : minimum;
    else if (usesSteps())
        v = snapToStep(v);
    if (v < minimum)
        v = minimum;
    if (v > maximum)
        v = maximum;
    currentValue = v;
    placeHandle();
}

void ScaleSlider::setCurrentValueString(QString currentValueString)
{
    setCurrentValue(currentValueString.toDouble());
}

void ScaleSlider::setScaleType(ScaleType type)
{
    scaleType = type;
    computeScale();
}

void ScaleSlider::setStepList(QList<double> list)
{
    steps = list;
    if (steps.size() >= 2) {
        minimum = steps.first();
        maximum = steps.last();
        computeScale();
        update();
    }
}

void ScaleSlider::setPrecision(int p)
{
    precision = p;
}

void ScaleSlider::computeScale()
{
    if (scaleType == Linear || scaleType == Logarithmic) {
        const bool log = scaleType == Logarithmic;
        const QString minText =
            QString::number(log ? std::pow(10.0, minimum) : minimum, 'f', precision);
        const QString maxText =
            QString::number(log ? std::pow(10.0, maximum) : maximum, 'f', precision);
        const QFontMetricsF metrics(font());
        labelWidth = std::max(metrics.horizontalAdvance(minText),
                              metrics.horizontalAdvance(maxText)) + kLabelPadding;
        labelWidth = std::max(labelWidth, kMinLabelWidth);
        const double room = std::max(1.0, (width() - 2.0 * labelWidth) / kPixelsPerDivision);
        const double r = (maximum - minimum) / room;
        const double s = niceStep(r);
        if (r == 0.0) {
            // An empty range: one division from end to end.
            divisions = 1.0;
        } else {
            divisions = std::ceil(maximum / s) - std::floor(minimum / s);
            divisions = std::max(divisions, room);
            divisions = std::min(divisions, double(maxDivisions));
        }
        scaleStart = std::floor(minimum / s) * s;
        if (scaleStart < minimum)
            scaleStart = minimum;
        scaleEnd = std::ceil(maximum / s) * s;
        if (scaleEnd > maximum)
            scaleEnd = maximum;
    } else if (steps.size() >= 2) {
        divisions = steps.size() - 1;
        scaleStart = steps.first();
        scaleEnd = steps.last();
    }
    // The handle's pixel follows the scale it is drawn on.
    placeHandle();
}

int ScaleSlider::usableWidth() const
{
    return width() - kHandleWidth - 2 * margin;
}

void ScaleSlider::placeHandle()
{
    const double usable = usableWidth();
    if (scaleType == StepList || scaleType == StepListAlt) {
        const int index = stepIndexOf(currentValue);
        handleX = divisions > 0.0 ? qRound(usable / divisions * index + margin) : margin;
    } else {
        const double span = std::abs(scaleEnd - scaleStart);
        // On an empty scale the handle rests at its start.
        handleX = span > 0.0 ? std::trunc(usable * (currentValue - scaleStart) / span + margin)
                             : margin;
    }
    if (isVisible())
        update();
}

QRect ScaleSlider::handleRect() const
{
    return QRect(int(handleX), kHandleTop, kHandleWidth, kHandleHeight);
}

void ScaleSlider::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool enabled = isEnabled();
    const int usable = usableWidth();
    const int left = margin + kHandleWidth / 2;

    painter.setPen(Qt::NoPen);
    painter.setBrush(enabled ? kGrooveColor : kDisabledColor);
    painter.drawRoundedRect(QRect(left, kHandleTop + kHandleHeight / 2 - kGrooveHeight / 2,
                                  usable, kGrooveHeight), 2, 2);

    // Ticks, one per division, and the two end texts.
    painter.setPen(enabled ? kTickColor : kDisabledColor);
    const int ticks = divisions >= 1.0 ? int(divisions) : 1;
    for (int i = 0; i <= ticks; ++i) {
        const int x = left + qRound(double(usable) * i / ticks);
        painter.drawLine(x, kTickTop, x, kTickTop + kTickLength);
    }
    const bool log = scaleType == Logarithmic;
    const double first = log ? std::pow(10.0, scaleStart) : scaleStart;
    const double last = log ? std::pow(10.0, scaleEnd) : scaleEnd;
    painter.setPen(enabled ? kTextColor : kGrooveColor);
    const QRect textRow(margin, kTextTop, width() - 2 * margin, height() - kTextTop);
    painter.drawText(textRow, Qt::AlignLeft | Qt::AlignTop, QString::number(first, 'f', precision));
    painter.drawText(textRow, Qt::AlignRight | Qt::AlignTop, QString::number(last, 'f', precision));

    painter.setPen(Qt::NoPen);
    QColor face = (grabbed || hovered) ? kHoverColor : kHandleColor;
    if (!enabled)
        face = kGrooveColor;
    painter.setBrush(face);
    painter.drawRoundedRect(handleRect(), 6, 6);
}

void ScaleSlider::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    computeScale();
}

void ScaleSlider::dragTo(int x)
{
    const double usable = usableWidth();
    if (usable <= 0.0)
        return;
    const double fraction = qBound(0.0, (x - grabOffset - margin) / usable, 1.0);
    if (scaleType == StepList || scaleType == StepListAlt) {
        if (steps.isEmpty())
            return;
        const int index = qBound(0, int(qRound(fraction * divisions)), int(steps.size()) - 1);
        currentValue = steps.at(index);
    } else {
        currentValue = qBound(std::min(minimum, maximum),
                              scaleStart + fraction * (scaleEnd - scaleStart),
                              std::max(minimum, maximum));
    }
    placeHandle();
    emit handleMoved(value());
}

void ScaleSlider::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    grabbed = true;
    const QRect handle = handleRect();
    // A press beside the handle brings the handle's centre to the pointer.
    grabOffset = handle.contains(event->pos()) ? event->pos().x() - handle.left()
                                               : kHandleWidth / 2;
    emit handleGrapped();
    dragTo(event->pos().x());
}

void ScaleSlider::mouseMoveEvent(QMouseEvent *event)
{
    if (grabbed) {
        dragTo(event->pos().x());
        return;
    }
    const bool over = handleRect().contains(event->pos());
    if (over != hovered) {
        hovered = over;
        update();
    }
}

void ScaleSlider::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || !grabbed) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    grabbed = false;
    update();
    emit handleFinishedMoving(value());
}

void ScaleSlider::wheelEvent(QWheelEvent *event)
{
    const int delta = event->angleDelta().y();
    if (delta == 0) {
        QWidget::wheelEvent(event);
        return;
    }
    emit wheelMoved(delta > 0 ? 1 : -1);
    event->accept();
}
