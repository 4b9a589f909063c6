/*
 * Draws one burst as a row of equal bars and writes the count and energy above it. The setters
 * store a value and schedule a repaint; paintEvent derives the picture from the count and the
 * widget's size, and the energy changes just the text.
 */
#include "subpulsesview.h"

#include <QPainter>

#include <algorithm>

namespace {

const QColor kPulseColor(0x87, 0x21, 0x2E);
const QColor kAxisColor(0x66, 0x66, 0x66);
const QColor kTextColor(0x44, 0x44, 0x44);
// More sub-pulses than this are drawn as this many.
constexpr int kMostDrawn = 16;
constexpr int kTextHeight = 16;

} // namespace

SubPulsesView::SubPulsesView(QWidget *parent)
    : QWidget(parent)
{
    QFont textFont(QStringLiteral("Calibri"));
    textFont.setPixelSize(12);
    setFont(textFont);
    setMinimumSize(120, 60);
}

QSize SubPulsesView::sizeHint() const
{
    return QSize(200, 80);
}

void SubPulsesView::setSubPulseCount(int subPulses)
{
    subPulseCount = subPulses;
    update();
}

void SubPulsesView::setSubPulseEnergy(double energy)
{
    subPulseEnergy = energy;
    update();
}

void SubPulsesView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QRect area = rect().adjusted(4, kTextHeight, -4, -4);
    const QColor axis = isEnabled() ? kAxisColor : kAxisColor.lighter(200);
    painter.setPen(axis);
    painter.drawLine(area.left(), area.bottom(), area.right(), area.bottom());

    // The burst stands in the middle half of the view.
    const int drawn = std::clamp(subPulseCount, 0, kMostDrawn);
    // A zero or negative count leaves the bare axis and must not reach the division by drawn. The
    // text gives the count as set: 40 is written over 16 bars.
    if (drawn > 0) {
        const QRect burst(area.left() + area.width() / 4, area.top(), area.width() / 2,
                          area.height());
        const double slot = double(burst.width()) / drawn;
        const int pulseWidth = std::max(1, int(slot / 2));
        painter.setPen(Qt::NoPen);
        painter.setBrush(isEnabled() ? kPulseColor : axis);
        for (int i = 0; i < drawn; ++i) {
            // A quarter slot on either side centres the half-slot bar: for 4 bars in a burst 96
            // wide from 52, slot is 24 and the bars, 12 wide, start at 58, 82, 106 and 130.
            const int x = burst.left() + int(slot * i + slot / 4);
            painter.drawRect(QRect(x, burst.top(), pulseWidth, burst.height()));
        }
    }
    painter.setPen(kTextColor);
    painter.drawText(QRect(area.left(), 0, area.width(), kTextHeight), Qt::AlignLeft | Qt::AlignVCenter,
                     tr("%1 x %2").arg(subPulseCount).arg(QString::number(subPulseEnergy, 'g', 4)));
}
