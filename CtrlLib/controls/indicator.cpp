/*
 * Paints a lamp from two stored colours and a phase flag that a timer flips. setBlinking sets the
 * phase and runs or stops the timer, toggleBlink flips the phase, and shownColor picks the colour
 * that paintEvent draws.
 */
#include "indicator.h"

#include <QPainter>

namespace {

constexpr int kLampSizePx = 18;
constexpr int kDisabledAlpha = 90;  // opacity of a disabled lamp, of 255
const QColor kRimColor(0x44, 0x44, 0x44);

} // namespace

Indicator::Indicator(QWidget *parent) : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(&blinkTimer, SIGNAL(timeout()), this, SLOT(toggleBlink()));
}

void Indicator::setColor(int argb)
{
    colorCode = argb;
    update();
}

void Indicator::setBlinking(bool blink, int intervalMs, int blinkArgb)
{
    blinking = blink;
    stopAfterToggle = false;
    blinkColorCode = blinkArgb;
    // Blinking starts in the lit phase, so the blink colour shows at once and not after the first
    // interval.
    lit = blink;
    blinkTimer.setInterval(intervalMs);
    if (blink)
        blinkTimer.start();
    else
        blinkTimer.stop();
    update();
}

void Indicator::toggleBlink()
{
    lit = !lit;
    if (stopAfterToggle)
        blinkTimer.stop();
    update();
}

QColor Indicator::shownColor() const
{
    const int argb = blinking && lit ? blinkColorCode : colorCode;
    // The cast keeps the bit pattern of a negative int, and fromRgba keeps its alpha byte.
    return QColor::fromRgba(QRgb(quint32(argb)));
}

QSize Indicator::sizeHint() const
{
    return QSize(kLampSizePx, kLampSizePx);
}

void Indicator::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor face = shownColor();
    QColor rim = kRimColor;
    if (!isEnabled()) {
        // An opaque face drops from 255 to 90, while one already at 40 stays at 40.
        face.setAlpha(qMin(face.alpha(), kDisabledAlpha));
        rim.setAlpha(kDisabledAlpha);
    }
    // The margin leaves room for the rim: an 18 pixel square gets a 16 pixel circle starting at 1.
    const int side = qMin(width(), height()) - 2;
    const QRectF lamp((width() - side) / 2.0, (height() - side) / 2.0, side, side);
    painter.setPen(QPen(rim, 1));
    painter.setBrush(face);
    painter.drawEllipse(lamp);
}
