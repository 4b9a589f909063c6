#include "scalesliderng.h"

#include <QEvent>
#include <QFontMetrics>
#include <QMetaType>
#include <QMouseEvent>
#include <QPainter>
#include <QResizeEvent>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>

namespace {

const QColor kTrackColor(0xC6, 0xC6, 0xC6);
const QColor kDisabledColor(0xDD, 0xDD, 0xDD);
const QColor kFillColor(0x87, 0x21, 0x2E);
const QColor kHoverColor(0xED, 0x6E, 0x00);
const QColor kTickColor(0x99, 0x99, 0x99);
const QColor kLabelColor(0x66, 0x66, 0x66);
constexpr int kGrooveThickness = 4;
constexpr int kMinimumLength = 150;

double roundTo(double value, int decimals)
{
    const double scale = std::pow(10.0, decimals);
    return double(qRound64(value * scale)) / scale;
}

void registerMetaTypes()
{
    static const bool registered = [] {
        qRegisterMetaType<QList<double>>("QList<double>");
        return true;
    }();
    Q_UNUSED(registered)
}

} // namespace

ScaleSliderNG::ScaleSliderNG(QWidget *parent, bool coupled)
    : QWidget(parent),
      coupled(coupled),
      maxDistance(std::numeric_limits<double>::max())
{
    registerMetaTypes();
    setMouseTracking(true);
    QFont labelFont(QStringLiteral("Calibri"));
    labelFont.setPointSize(labelPointSize);
    setFont(labelFont);
    setOrientation(orientation);
    applyRange(true);
}

// ---- Mapping -----------------------------------------------------------

bool ScaleSliderNG::isStepped() const
{
    return scaleType == LinearStepped || scaleType == QuadraticStepped;
}

bool ScaleSliderNG::isContinuous() const
{
    return scaleType == LinearContinuous || scaleType == QuadraticContinuous;
}

double ScaleSliderNG::valueFromPosition(int position) const
{
    const double p = position;
    const double max = kPositionMax;
    switch (scaleType) {
    case LinearContinuous:
    case LinearStepped:
        return minimum + (maximum - minimum) * p / max;
    case QuadraticContinuous:
    case QuadraticStepped:
        return minimum + (maximum - minimum) * (p * p) / (max * max);
    default:
        return 0.0;
    }
}

int ScaleSliderNG::positionFromValue(double value) const
{
    const double span = maximum - minimum;
    // An empty range has every value at position 0.
    if (span == 0.0)
        return 0;
    const double fraction = (value - minimum) / span;
    switch (scaleType) {
    case LinearContinuous:
    case LinearStepped:
        return int(qRound64(fraction * kPositionMax));
    case QuadraticContinuous:
    case QuadraticStepped:
        // A value before the minimum has no root: it sits at the start.
        if (!(fraction > 0.0))
            return 0;
        if (span > 0.0)
            return int(qRound64(std::sqrt(value - minimum) / std::sqrt(span) * kPositionMax));
        // A reversed range: both differences are negative, their ratio is not.
        return int(qRound64(std::sqrt(fraction) * kPositionMax));
    default:
        return 0;
    }
}

double ScaleSliderNG::snapToStep(double value) const
{
    if (!isStepped() || steps.size() < 2)
        return value;
    const int n = steps.size();
    double lower = steps.at(n - 2);
    double upper = steps.at(n - 1);
    for (int i = 0; i <= n - 2; ++i) {
        if (value <= steps.at(i)) {
            lower = steps.at(i == 0 ? 0 : i - 1);
            upper = steps.at(i == 0 ? 1 : i);
            break;
        }
    }
    return value >= (lower + upper) / 2.0 ? upper : lower;
}

// ---- Values ------------------------------------------------------------

void ScaleSliderNG::clampFor(int handle)
{
    if (!coupled) {
        const double lo = std::min(minimum, maximum);
        const double hi = std::max(minimum, maximum);
        double &v = valueOf(handle);
        if (v < lo)
            v = lo;
        else if (v > hi)
            v = hi;
        return;
    }
    // A range that runs downwards mirrors every comparison; on the negated
    // values it is the upward case.
    const double s = maximum > minimum ? 1.0 : -1.0;
    const double lo = s * minimum;
    const double hi = s * maximum;
    double u0 = s * val0;
    double u1 = s * val1;
    if (handle == 0) {
        u0 = std::min(std::max(u0, lo), hi - minDistance);
        u1 = std::min(u1, u0 + maxDistance);
        u1 = std::max(u1, u0 + minDistance);
    } else {
        u1 = std::min(std::max(u1, lo + minDistance), hi);
        u0 = std::max(u0, u1 - maxDistance);
        u0 = std::min(u0, u1 - minDistance);
    }
    val0 = s * u0;
    val1 = s * u1;
}

void ScaleSliderNG::setValueOf(int handle, double value)
{
    const double old0 = val0;
    const double old1 = val1;
    if (isContinuous())
        valueOf(handle) = value;
    else if (isStepped())
        valueOf(handle) = snapToStep(value);
    clampFor(handle);
    if (val0 != old0)
        position0 = positionFromValue(val0);
    if (val1 != old1)
        position1 = positionFromValue(val1);
    update();
}

void ScaleSliderNG::deriveValueOf(int handle, bool snap, bool silent)
{
    const double old0 = val0;
    const double old1 = val1;
    const double mapped = valueFromPosition(positionOf(handle));
    if (isStepped() && snap)
        valueOf(handle) = snapToStep(mapped);
    else if (isStepped() || isContinuous())
        valueOf(handle) = roundTo(mapped, valuePrecision);
    clampFor(handle);
    if (val0 != old0) {
        position0 = positionFromValue(val0);
        if (!silent)
            emit valueChanging0(val0);
    }
    if (val1 != old1) {
        position1 = positionFromValue(val1);
        if (!silent)
            emit valueChanging1(val1);
    }
    update();
}

void ScaleSliderNG::setValue0(double value)
{
    if (!anyGrabbed())
        setValueOf(0, value);
}

void ScaleSliderNG::setValue1(double value)
{
    if (!anyGrabbed())
        setValueOf(1, value);
}

void ScaleSliderNG::changeValue0(double value)
{
    if (anyGrabbed())
        return;
    setValueOf(0, value);
    emit valueChanging0(val0);
    emit valueChanged0(val0);
}

void ScaleSliderNG::changeValue1(double value)
{
    if (anyGrabbed())
        return;
    setValueOf(1, value);
    emit valueChanging1(val1);
    emit valueChanged1(val1);
}

void ScaleSliderNG::setHandlePosition(int handle, int position)
{
    if (anyGrabbed())
        return;
    positionOf(handle) = qBound(0, position, kPositionMax);
    deriveValueOf(handle, true, false);
    update();
}

void ScaleSliderNG::setHandlePosition0(int position)
{
    setHandlePosition(0, position);
}

void ScaleSliderNG::setHandlePosition1(int position)
{
    setHandlePosition(1, position);
}

void ScaleSliderNG::changeHandlePosition0(int position)
{
    setHandlePosition(0, position);
    emit valueChanged0(val0);
}

void ScaleSliderNG::changeHandlePosition1(int position)
{
    setHandlePosition(1, position);
    emit valueChanged1(val1);
}

void ScaleSliderNG::setRange(double min, double max, bool ignoreValueChanges)
{
    if (!isContinuous())
        return;
    minimum = min;
    maximum = max;
    applyRange(ignoreValueChanges);
}

void ScaleSliderNG::setDoubleRange(double min, double max, bool ignoreValueChanges)
{
    minDistance = min;
    maxDistance = max;
    applyRange(ignoreValueChanges);
}

void ScaleSliderNG::applyRange(bool ignoreValueChanges)
{
    const double old0 = val0;
    const double old1 = val1;
    clampFor(0);
    setValueOf(0, val0);
    setValueOf(1, val1);
    computeLabels();
    deriveValueOf(0, true, ignoreValueChanges);
    deriveValueOf(1, true, ignoreValueChanges);
    update();
    if (!ignoreValueChanges)
        emitChangedSince(old0, old1);
}

void ScaleSliderNG::emitChangedSince(double old0, double old1)
{
    if (val0 != old0)
        emit valueChanged0(val0);
    if (val1 != old1)
        emit valueChanged1(val1);
}

void ScaleSliderNG::setSteps(QList<double> newSteps)
{
    if (!isStepped())
        return;
    minimum = 0.0;
    maximum = 0.0;
    steps = newSteps;
    if (!steps.isEmpty())
        minimum = steps.first();
    if (steps.size() >= 2)
        maximum = steps.last();
    applyRange(false);
}

void ScaleSliderNG::setHideHandleOnDisable(bool hide)
{
    hideHandleOnDisable = hide;
    update();
}

void ScaleSliderNG::setMaxLabels(int count)
{
    maxLabels = std::max(2, count);
    // The label count depends on the limit; the new one shows at once.
    computeLabels();
    update();
}

void ScaleSliderNG::setScaleType(int type)
{
    scaleType = type;
    setOrientation(orientation);
}

void ScaleSliderNG::setValuePrecision(int precision)
{
    valuePrecision = precision;
}

// ---- Layout and labels -------------------------------------------------

void ScaleSliderNG::setOrientation(int newOrientation)
{
    orientation = newOrientation;
    if (orientation == Horizontal) {
        // Undo the fixed width of an earlier vertical layout.
        if (fixedAxis == Vertical)
            setMaximumWidth(QWIDGETSIZE_MAX);
        setMinimumWidth(kMinimumLength);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    } else {
        if (fixedAxis == Horizontal)
            setMaximumHeight(QWIDGETSIZE_MAX);
        setMinimumHeight(kMinimumLength);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    }
    updateMetrics();
    layoutStrips();
}

void ScaleSliderNG::updateMetrics()
{
    const QFontMetrics metrics(font());
    labelWidth = labelChars * metrics.horizontalAdvance(QLatin1Char('Q'));
    labelHeight = metrics.height();
    if (orientation == Horizontal) {
        setFixedHeight(labelHeight + trackThickness + tickLength + 3);
        fixedAxis = Horizontal;
    } else {
        setFixedWidth(labelWidth + 3 + tickLength + trackThickness);
        fixedAxis = Vertical;
    }
}

void ScaleSliderNG::layoutStrips()
{
    const int w = width();
    const int h = height();
    if (orientation == Horizontal) {
        trackRect = QRect(QPoint(margin, 0), QPoint(w - 1 - margin, trackThickness - 1));
        tickRect = QRect(QPoint(margin, trackThickness + 1),
                         QPoint(w - 1 - margin, trackThickness + tickLength));
        labelRect = QRect(0, tickLength + trackThickness + 2, w, labelHeight);
        usableLength = w - 2 * margin - trackThickness;
    } else {
        labelRect = QRect(QPoint(0, 0), QPoint(labelWidth - 1, h - 1));
        tickRect = QRect(QPoint(labelWidth + 1, 0), QPoint(labelWidth + tickLength, h - 1));
        trackRect = QRect(tickLength + 2 + labelWidth, 0, trackThickness, h);
        usableLength = h - trackThickness;
    }
    computeLabels();
    update();
}

QRect ScaleSliderNG::labelRectFor(int position, const QString &text) const
{
    const int advance = fontMetrics().horizontalAdvance(text);
    if (orientation == Horizontal) {
        const int lw = advance + 2;
        int x = int(qRound64(double(position) * usableLength / kPositionMax)) + margin
                + handleLength / 2 - lw / 2;
        if (x < 0)
            x = 0;
        if (x + lw > labelRect.right() + 1)
            x = labelRect.right() + 1 - lw;
        return QRect(x, labelRect.top(), lw, labelHeight);
    }
    const int lh = labelHeight + 2;
    int y = int(qRound64(double(kPositionMax - position) * usableLength / kPositionMax))
            + handleLength / 2 - lh / 2;
    if (y < 0)
        y = 0;
    if (y + lh > labelRect.bottom() + 1)
        y = labelRect.bottom() + 1 - lh;
    return QRect(labelRect.left(), y, advance, lh);
}

void ScaleSliderNG::computeLabels()
{
    labels.clear();
    const auto addLabel = [this](int position, const QString &text) {
        labels.insert(position, Label{labelRectFor(position, text), text});
    };
    addLabel(0, QString::number(minimum, 'f', endLabelPrecision));
    addLabel(kPositionMax, QString::number(maximum, 'f', endLabelPrecision));

    if (isContinuous()) {
        const bool horizontal = orientation == Horizontal;
        const int room = horizontal ? labelRect.width() - 2 * margin : labelRect.height();
        const int per = horizontal ? labelWidth : labelHeight;
        const int n = per > 0 ? room / per : 0;
        int count = 2;
        if (n == 4)
            count = 4;
        else if (n >= 5 && n <= 10)
            count = 5;
        else if (n > 10)
            count = 10;
        count = std::min(count, maxLabels);
        if (count > 2) {
            for (int i = 1; i <= count - 1; ++i) {
                const int position = int((double(kPositionMax) / count) * i);
                if (labels.contains(position))
                    continue;
                const double value = roundTo(valueFromPosition(position), innerLabelPrecision);
                addLabel(position, QString::number(value, 'f', innerLabelPrecision));
            }
        }
    } else if (isStepped()) {
        for (int i = 1; i < steps.size() - 1; ++i) {
            const int position = positionFromValue(steps.at(i));
            if (labels.contains(position))
                continue;
            const QString text = QString::number(steps.at(i), 'f', innerLabelPrecision);
            const QRect rect = labelRectFor(position, text);
            bool overlaps = false;
            const auto after = labels.lowerBound(position);
            if (after != labels.end() && rect.intersects(after->rect))
                overlaps = true;
            if (after != labels.begin() && rect.intersects(std::prev(after)->rect))
                overlaps = true;
            if (overlaps)
                labels.insert(position, Label{QRect(), QString()});
            else
                labels.insert(position, Label{rect, text});
        }
    }
}

// ---- Painting ------------------------------------------------------------

QRect ScaleSliderNG::handleRect(int handle) const
{
    const double position = handle == 0 ? position0 : position1;
    if (orientation == Horizontal) {
        const int x = margin + int(qRound64(position * usableLength / kPositionMax));
        return QRect(x, trackRect.top(), handleLength, trackThickness);
    }
    const int y = int(qRound64((kPositionMax - position) * usableLength / kPositionMax));
    return QRect(trackRect.left(), y, trackThickness, handleLength);
}

void ScaleSliderNG::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool enabled = isEnabled();
    const bool horizontal = orientation == Horizontal;

    // The groove along the middle of the track, and the filled part: up to
    // the handle, or between the two handles of a coupled slider.
    QRect groove;
    if (horizontal)
        groove = QRect(trackRect.left() + handleLength / 2,
                       trackRect.center().y() - kGrooveThickness / 2 + 1,
                       usableLength, kGrooveThickness);
    else
        groove = QRect(trackRect.center().x() - kGrooveThickness / 2 + 1,
                       handleLength / 2, kGrooveThickness, usableLength);
    painter.setPen(Qt::NoPen);
    painter.setBrush(enabled ? kTrackColor : kDisabledColor);
    painter.drawRoundedRect(groove, 2, 2);

    const QPoint centre0 = handleRect(0).center();
    const QPoint from = coupled ? centre0 : (horizontal ? groove.topLeft() : groove.bottomLeft());
    const QPoint to = coupled ? handleRect(1).center() : centre0;
    QRect fill;
    if (horizontal)
        fill = QRect(QPoint(std::min(from.x(), to.x()), groove.top()),
                     QPoint(std::max(from.x(), to.x()), groove.bottom()));
    else
        fill = QRect(QPoint(groove.left(), std::min(from.y(), to.y())),
                     QPoint(groove.right(), std::max(from.y(), to.y())));
    painter.setBrush(enabled ? kFillColor : kTrackColor);
    painter.drawRoundedRect(fill, 2, 2);

    // Ticks and labels.
    painter.setPen(enabled ? kTickColor : kDisabledColor);
    for (auto it = labels.cbegin(); it != labels.cend(); ++it) {
        const double offset = double(it.key()) * usableLength / kPositionMax;
        if (horizontal) {
            const int x = margin + int(qRound64(offset)) + handleLength / 2;
            painter.drawLine(x, tickRect.top(), x, tickRect.bottom());
        } else {
            const int y = int(qRound64(usableLength - offset)) + handleLength / 2;
            painter.drawLine(tickRect.left(), y, tickRect.right(), y);
        }
    }
    painter.setPen(enabled ? kLabelColor : kTrackColor);
    for (const Label &label : labels) {
        if (!label.text.isEmpty())
            painter.drawText(label.rect, Qt::AlignCenter, label.text);
    }

    // The handles.
    if (!enabled && hideHandleOnDisable)
        return;
    painter.setPen(Qt::NoPen);
    for (int handle = 0; handle < handleCount(); ++handle) {
        const bool active = handle == hoveredHandle || (handle == 0 ? grabbed0 : grabbed1);
        QColor colour = active ? kHoverColor : kFillColor;
        if (!enabled)
            colour = kTrackColor;
        painter.setBrush(colour);
        painter.drawEllipse(QRectF(handleRect(handle)).adjusted(1, 1, -1, -1));
    }
}

void ScaleSliderNG::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layoutStrips();
}

void ScaleSliderNG::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // A style sheet or font change alters the label metrics; the length
    // constraints an owner set stay.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
        updateMetrics();
        layoutStrips();
    }
}

// ---- Mouse -------------------------------------------------------------

int ScaleSliderNG::positionAt(const QPoint &point) const
{
    if (usableLength <= 0)
        return 0;
    double fraction;
    if (orientation == Horizontal)
        fraction = double(point.x() - margin - grabOffset) / usableLength;
    else
        fraction = 1.0 - double(point.y() - grabOffset) / usableLength;
    return qBound(0, int(qRound64(fraction * kPositionMax)), kPositionMax);
}

int ScaleSliderNG::handleAt(const QPoint &point) const
{
    // The handle drawn last lies on top.
    for (int handle = handleCount() - 1; handle >= 0; --handle) {
        if (handleRect(handle).contains(point))
            return handle;
    }
    return -1;
}

void ScaleSliderNG::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    int handle = handleAt(event->pos());
    if (handle < 0) {
        // A press on the track brings the nearer handle to the pointer.
        grabOffset = handleLength / 2;
        handle = 0;
        if (coupled) {
            const int target = positionAt(event->pos());
            handle = std::abs(target - position1) < std::abs(target - position0) ? 1 : 0;
        }
    } else {
        const QRect rect = handleRect(handle);
        grabOffset = orientation == Horizontal ? event->pos().x() - rect.left()
                                               : event->pos().y() - rect.top();
    }
    (handle == 0 ? grabbed0 : grabbed1) = true;
    emit handleGrapped();
    positionOf(handle) = positionAt(event->pos());
    deriveValueOf(handle, true, false);
    positionOf(handle) = positionFromValue(valueOf(handle));
    update();
}

void ScaleSliderNG::mouseMoveEvent(QMouseEvent *event)
{
    const int handle = grabbed0 ? 0 : (grabbed1 ? 1 : -1);
    if (handle < 0) {
        const int hovered = handleAt(event->pos());
        if (hovered != hoveredHandle) {
            hoveredHandle = hovered;
            update();
        }
        return;
    }
    positionOf(handle) = positionAt(event->pos());
    deriveValueOf(handle, true, false);
    // The handle sits where its (rounded, snapped or clamped) value is.
    positionOf(handle) = positionFromValue(valueOf(handle));
    update();
}

void ScaleSliderNG::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || !anyGrabbed()) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    const int handle = grabbed0 ? 0 : 1;
    grabbed0 = false;
    grabbed1 = false;
    grabOffset = 0;
    update();
    if (handle == 0)
        emit valueChanged0(val0);
    else
        emit valueChanged1(val1);
}

void ScaleSliderNG::leaveEvent(QEvent *event)
{
    QWidget::leaveEvent(event);
    if (hoveredHandle >= 0) {
        hoveredHandle = -1;
        update();
    }
}
