/*
 * Draws a schematic pulse train: five equal bars placed by the widget's size alone, while interval
 * and energy appear just as text. The setters store a value and schedule a repaint, and paintEvent
 * reads both values when it runs. A disabled view greys the axis and the bars but not the texts.
 */
#include "pulsesview.h"

#include <QPainter>

namespace {

const QColor kPulseColor(0x87, 0x21, 0x2E);
const QColor kAxisColor(0x66, 0x66, 0x66);
const QColor kTextColor(0x44, 0x44, 0x44);
constexpr int kPulses = 5;
constexpr int kPulseWidth = 4;
constexpr int kTextHeight = 16;

} // namespace

PulsesView::PulsesView(QWidget *parent)
    : QWidget(parent)
{
    QFont textFont(QStringLiteral("Calibri"));
    textFont.setPixelSize(12);
    setFont(textFont);
    setMinimumSize(120, 60);
}

QSize PulsesView::sizeHint() const
{
    return QSize(200, 80);
}

void PulsesView::setPulseInterval(double interval)
{
    pulseInterval = interval;
    update();
}

void PulsesView::setPulseEnergy(double energy)
{
    pulseEnergy = energy;
    update();
}

void PulsesView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // The strips above and below are left for the energy and interval texts: at 200 x 80 the area
    // is 192 x 48 from (4, 16).
    const QRect area = rect().adjusted(4, kTextHeight, -4, -kTextHeight);
    const int baseline = area.bottom();
    painter.setPen(isEnabled() ? kAxisColor : kAxisColor.lighter(200));
    painter.drawLine(area.left(), baseline, area.right(), baseline);

    // Equal pulses at equal distances; the interval is marked between the
    // first two.
    const int spacing = area.width() / kPulses;
    painter.setPen(Qt::NoPen);
    painter.setBrush(isEnabled() ? kPulseColor : kAxisColor.lighter(200));
    for (int i = 0; i < kPulses; ++i) {
        // Half a spacing centres each bar in its share: a width of 192 gives spacing 38 and
        // centres at 23, 61, 99, 137 and 175.
        const int x = area.left() + spacing / 2 + i * spacing;
        painter.drawRect(QRect(x - kPulseWidth / 2, area.top(), kPulseWidth, area.height()));
    }
    painter.setPen(kTextColor);
    const int x0 = area.left() + spacing / 2;
    painter.drawLine(x0, baseline + 4, x0 + spacing, baseline + 4);
    painter.drawText(QRect(x0, baseline + 2, 3 * spacing, kTextHeight), Qt::AlignLeft | Qt::AlignVCenter,
                     tr("interval %1").arg(QString::number(pulseInterval, 'g', 4)));
    painter.drawText(QRect(area.left(), 0, area.width(), kTextHeight), Qt::AlignLeft | Qt::AlignVCenter,
                     tr("energy %1").arg(QString::number(pulseEnergy, 'g', 4)));
}
