/*
 * Draws numbered channel markers over a spectrum curve and lets the user drag them with the left
 * mouse button. The channel setters clamp what they store to the current limits, ask for a repaint
 * and emit nothing, so a value reported by a signal can be fed back without a loop. markerHead
 * turns a marker into pixels for both painting and hit testing, and dragTo does the reverse. The
 * index in dragged ties a press, its moves and its release together; -1 means that no drag is
 * running.
 */
#include "wavelengthselector.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace {

// The left and bottom margins are the larger ones because the power and wavelength labels are
// drawn there.
constexpr int kMarginLeftPx = 36;
constexpr int kMarginRightPx = 12;
constexpr int kMarginTopPx = 12;
constexpr int kMarginBottomPx = 22;
constexpr int kHeadRadiusPx = 7;
// Larger than the drawn head radius, so a press that just misses the circle still picks up the
// marker.
constexpr int kGrabRadiusPx = 10;
// The power axis reaches this far above the power limit; the part above
// the limit is the overdrive zone.
constexpr double kOverdriveHeadroom = 0.15;

const QColor kBackground(0xF6, 0xF6, 0xF6);
const QColor kAxis(0x66, 0x66, 0x66);
const QColor kCurve(0x99, 0x99, 0x99);
const QColor kCurveFill(0xDD, 0xDD, 0xDD);
const QColor kMarkerOn(0x87, 0x21, 0x2E);
const QColor kMarkerOff(0xC6, 0xC6, 0xC6);
const QColor kMarkerDragged(0xED, 0x6E, 0x00);
const QColor kOverdrive(0xe5, 0x58, 0x30, 60);

} // namespace

WavelengthSelector::WavelengthSelector(QWidget *parent) : WavelengthSpectrum(parent)
{
    // The default marker has wavelength 0, which lies below the initial limits, so each one is
    // moved to the lower end of both axes.
    for (ChannelMarker &marker : channels) {
        marker.wavelength = wavelengthMin;
        marker.power = powerMin;
    }
    // Move events then arrive only while a button is held, which is all that dragging needs.
    setMouseTracking(false);
}

void WavelengthSelector::setWavelengthLimits(int min, int max)
{
    // Stored markers are not rewritten here. markerHead clamps a copy of the values while drawing,
    // so a marker outside the new limits appears at the edge although channel() still returns the
    // old value.
    wavelengthMin = min;
    wavelengthMax = max;
    update();
}

void WavelengthSelector::setPowerLimits(int min, int max)
{
    powerMin = min;
    powerMax = max;
    update();
}

WavelengthSelector::ChannelMarker WavelengthSelector::channel(int index) const
{
    // The marker returned for a bad index is disabled and has 0 for both values, which need not
    // lie within the limits.
    return isChannel(index) ? channels[index] : ChannelMarker();
}

double WavelengthSelector::clampWavelength(double wavelength) const
{
    if (wavelength < wavelengthMin)
        return wavelengthMin;
    if (wavelength > wavelengthMax)
        return wavelengthMax;
    return wavelength;
}

double WavelengthSelector::clampPower(double power) const
{
    if (power < powerMin)
        return powerMin;
    if (power > powerMax)
        return powerMax;
    return power;
}

void WavelengthSelector::setChannel(int index, double wavelength, int power)
{
    if (!isChannel(index))
        return;
    channels[index].wavelength = clampWavelength(wavelength);
    channels[index].power = clampPower(power);
    update();
}

void WavelengthSelector::setChannelPower(int index, int power)
{
    if (!isChannel(index))
        return;
    channels[index].power = clampPower(power);
    update();
}

void WavelengthSelector::setChannelWavelength(int index, double wavelength)
{
    if (!isChannel(index))
        return;
    channels[index].wavelength = clampWavelength(wavelength);
    update();
}

void WavelengthSelector::enableChannel(int index, bool enable)
{
    if (!isChannel(index))
        return;
    ChannelMarker &marker = channels[index];
    // The limits may have changed since the values were stored, so they are clamped again before
    // the marker can be shown as enabled or grabbed.
    marker.wavelength = clampWavelength(marker.wavelength);
    marker.power = clampPower(marker.power);
    marker.enabled = enable;
    update();
}

void WavelengthSelector::setCurveData(int startWavelength, QList<int> dataList)
{
    curveStartWavelength = startWavelength;
    curveData.append(dataList);
}

void WavelengthSelector::setCurveVisibility(bool visible)
{
    curveVisible = visible;
    update();
}

void WavelengthSelector::setOverdriveVisibility(bool visible)
{
    overdriveVisible = visible;
    update();
}

QSize WavelengthSelector::sizeHint() const
{
    return QSize(480, 220);
}

QSize WavelengthSelector::minimumSizeHint() const
{
    return QSize(160, 90);
}

QRectF WavelengthSelector::plotArea() const
{
    return QRectF(rect()).adjusted(kMarginLeftPx, kMarginTopPx, -kMarginRightPx, -kMarginBottomPx);
}

// Maps a marker to the widget position of its head. The vertical scale ends above powerMax: with
// limits 0 to 100 the top of the plot stands for 115, so a power of 100 sits at 100/115, about 87
// % of the height. Both spans are kept at 1 or more, which avoids a division by zero when the
// limits coincide.
QPointF WavelengthSelector::markerHead(const ChannelMarker &marker) const
{
    const QRectF area = plotArea();
    const double wavelengthSpan = qMax(1, wavelengthMax - wavelengthMin);
    const double powerTop = powerMax + kOverdriveHeadroom * qMax(1, powerMax - powerMin);
    const double powerSpan = qMax(1.0, powerTop - powerMin);
    const double x = area.left() + area.width() * (clampWavelength(marker.wavelength) - wavelengthMin) / wavelengthSpan;
    const double y = area.bottom() - area.height() * (clampPower(marker.power) - powerMin) / powerSpan;
    return QPointF(x, y);
}

void WavelengthSelector::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(rect(), kBackground);
    const QRectF area = plotArea();
    if (area.width() <= 0 || area.height() <= 0)
        return;

    if (overdriveVisible) {
        // A temporary marker at powerMax gives the height of the limit by the same mapping as the
        // real markers, so the zone's lower edge meets the head of a channel at full power.
        ChannelMarker top;
        top.wavelength = wavelengthMin;
        top.power = powerMax;
        const double limitY = markerHead(top).y();
        painter.fillRect(QRectF(area.left(), area.top(), area.width(), limitY - area.top()), kOverdrive);
    }

    if (curveVisible && !curveData.isEmpty()) {
        // The curve is scaled to its own largest value, not to the power axis. The floor of 1
        // keeps the division valid when all values are zero or negative.
        const int peak = qMax(1, *std::max_element(curveData.cbegin(), curveData.cend()));
        const double wavelengthSpan = qMax(1, wavelengthMax - wavelengthMin);
        QPainterPath path;
        bool started = false;
        for (int i = 0; i < curveData.size(); ++i) {
            // List entries are 1 nm apart: with a start of 400, entry 25 belongs to 425 nm.
            // Entries outside the limits are skipped, so peak may come from a point that is not
            // drawn.
            const double wavelength = curveStartWavelength + i;
            if (wavelength < wavelengthMin || wavelength > wavelengthMax)
                continue;
            const double x = area.left() + area.width() * (wavelength - wavelengthMin) / wavelengthSpan;
            const double y = area.bottom() - area.height() * qBound(0, curveData.at(i), peak) / peak;
            if (!started) {
                // The outline starts and ends on the base line so that the area under the curve
                // can be filled. If no entry lies within the limits, started stays false and
                // nothing is drawn.
                path.moveTo(x, area.bottom());
                started = true;
            }
            path.lineTo(x, y);
        }
        if (started) {
            path.lineTo(path.currentPosition().x(), area.bottom());
            path.closeSubpath();
            painter.setPen(QPen(kCurve, 1.5));
            painter.setBrush(kCurveFill);
            painter.drawPath(path);
        }
    }

    painter.setPen(QPen(kAxis, 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawLine(area.bottomLeft(), area.bottomRight());
    painter.drawLine(area.bottomLeft(), area.topLeft());
    QFont small = font();
    small.setPixelSize(10);
    painter.setFont(small);
    painter.drawText(QRectF(area.left() - 20, area.bottom() + 3, 40, 16), Qt::AlignCenter,
                     QString::number(wavelengthMin));
    painter.drawText(QRectF(area.right() - 30, area.bottom() + 3, 40, 16), Qt::AlignCenter,
                     QString::number(wavelengthMax));
    painter.drawText(QRectF(0, area.bottom() - 8, kMarginLeftPx - 4, 16), Qt::AlignRight | Qt::AlignVCenter,
                     QString::number(powerMin));
    ChannelMarker top;
    top.power = powerMax;
    top.wavelength = wavelengthMin;
    // The upper label stands at the height of powerMax, which is below the top of the axis because
    // of the headroom.
    painter.drawText(QRectF(0, markerHead(top).y() - 8, kMarginLeftPx - 4, 16), Qt::AlignRight | Qt::AlignVCenter,
                     QString::number(powerMax));

    // Disabled markers first, so enabled ones stay on top.
    for (int pass = 0; pass < 2; ++pass) {
        for (int i = 0; i < kChannelCount; ++i) {
            const ChannelMarker &marker = channels[i];
            if (marker.enabled != (pass == 1))
                continue;
            // The dragged colour takes precedence over the enabled one.
            const QColor color = i == dragged ? kMarkerDragged : marker.enabled ? kMarkerOn : kMarkerOff;
            const QPointF head = markerHead(marker);
            painter.setPen(QPen(color, 2));
            painter.drawLine(QPointF(head.x(), area.bottom()), head);
            painter.setBrush(color);
            painter.drawEllipse(head, kHeadRadiusPx, kHeadRadiusPx);
            painter.setPen(Qt::white);
            painter.drawText(QRectF(head.x() - kHeadRadiusPx, head.y() - kHeadRadiusPx, 2 * kHeadRadiusPx,
                                    2 * kHeadRadiusPx),
                             Qt::AlignCenter, QString::number(i + 1));
        }
    }
}

// Finds the nearest head within the grab radius. Because an equal distance also replaces the best
// so far, the higher index wins when heads coincide, and that is the one painted on top.
int WavelengthSelector::markerAt(const QPoint &pos) const
{
    int best = -1;
    double bestDistance = kGrabRadiusPx;
    for (int i = 0; i < kChannelCount; ++i) {
        if (!channels[i].enabled)
            continue;
        const QPointF delta = markerHead(channels[i]) - QPointF(pos);
        const double distance = std::hypot(delta.x(), delta.y());
        if (distance <= bestDistance) {
            best = i;
            bestDistance = distance;
        }
    }
    return best;
}

// Inverse of markerHead, with the same headroom in the power scale. It needs a valid index in
// dragged and a plot area that is not empty; mousePressEvent checks both before a drag starts.
void WavelengthSelector::dragTo(const QPoint &pos)
{
    const QRectF area = plotArea();
    const double powerTop = powerMax + kOverdriveHeadroom * qMax(1, powerMax - powerMin);
    const double wavelength = wavelengthMin + (pos.x() - area.left()) / area.width() * (wavelengthMax - wavelengthMin);
    const double power = powerMin + (area.bottom() - pos.y()) / area.height() * (powerTop - powerMin);
    ChannelMarker &marker = channels[dragged];
    // Wavelengths move in steps of 0.1 nm, so 532.27 becomes 532.3, and power in whole units. A
    // pointer in the overdrive zone, say at 110 with a limit of 100, is brought back to 100 by the
    // clamp.
    marker.wavelength = clampWavelength(qRound(wavelength * 10) / 10.0);
    marker.power = clampPower(qRound(power));
    update();
}

void WavelengthSelector::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || plotArea().width() <= 0 || plotArea().height() <= 0) {
        WavelengthSpectrum::mousePressEvent(event);
        return;
    }
    // A press selects the marker but does not move it, so no value changes until the first move
    // event.
    dragged = markerAt(event->pos());
    if (dragged < 0) {
        WavelengthSpectrum::mousePressEvent(event);
        return;
    }
    event->accept();
    update();
}

void WavelengthSelector::mouseMoveEvent(QMouseEvent *event)
{
    if (dragged < 0) {
        WavelengthSpectrum::mouseMoveEvent(event);
        return;
    }
    // The marker is updated before the signal goes out, so a receiver that calls channel() sees
    // the values it was sent.
    dragTo(event->pos());
    const ChannelMarker &marker = channels[dragged];
    emit channelChanged(dragged, marker.wavelength, qRound(marker.power));
}

void WavelengthSelector::mouseReleaseEvent(QMouseEvent *event)
{
    if (dragged < 0 || event->button() != Qt::LeftButton) {
        WavelengthSpectrum::mouseReleaseEvent(event);
        return;
    }
    const int released = dragged;
    // The drag ends before the signal is emitted, so receivers already find the selector idle.
    // channelSaved is also sent after a press and release without any movement.
    dragged = -1;
    const ChannelMarker &marker = channels[released];
    emit channelSaved(released, marker.wavelength, qRound(marker.power));
    update();
}
