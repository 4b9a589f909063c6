/*
 * Draws a trigger edge followed by its pulses, once over the full width or twice side by side,
 * with the count and interval as text above. The setters store a value and schedule a repaint;
 * paintEvent then splits the area according to the view and has paintAction fill each part. The
 * interval changes just the text, since pulses are spread evenly over the room they have.
 */
#include "triggeractionview.h"

#include <QPainter>

#include <algorithm>

namespace {

const QColor kPulseColor(0x87, 0x21, 0x2E);
const QColor kTriggerColor(0xED, 0x6E, 0x00);
const QColor kAxisColor(0x66, 0x66, 0x66);
const QColor kTextColor(0x44, 0x44, 0x44);
// More pulses than this are drawn as this many.
constexpr int kMostDrawn = 12;
constexpr int kTextHeight = 16;

} // namespace

TriggerActionView::TriggerActionView(QWidget *parent)
    : QWidget(parent)
{
    QFont textFont(QStringLiteral("Calibri"));
    textFont.setPixelSize(12);
    setFont(textFont);
    setMinimumSize(120, 60);
}

QSize TriggerActionView::sizeHint() const
{
    return QSize(240, 80);
}

void TriggerActionView::setPulseCount(int pulses)
{
    pulseCount = pulses;
    update();
}

void TriggerActionView::setPulseInterval(double interval)
{
    pulseInterval = interval;
    update();
}

void TriggerActionView::setView(tView newView)
{
    view = newView;
    update();
}

void TriggerActionView::paintAction(QPainter &painter, const QRect &area)
{
    // The trigger edge at the start, its pulses after it.
    painter.setPen(QPen(isEnabled() ? kTriggerColor : kAxisColor.lighter(200), 2));
    painter.drawLine(area.left() + 2, area.bottom(), area.left() + 2, area.top());
    const int drawn = std::clamp(pulseCount, 0, kMostDrawn);
    if (drawn == 0)
        return;
    const int start = area.left() + 10;
    // Kept as a fraction so that rounding does not add up along the row: 4 pulses between 14 and
    // 235 give 55.25, and the bars start at 27, 83, 138 and 193.
    const double slot = double(area.right() - start) / drawn;
    painter.setPen(Qt::NoPen);
    painter.setBrush(isEnabled() ? kPulseColor : kAxisColor.lighter(200));
    // Pulses leave the upper third free, so the full-height trigger edge stands out above them.
    const int top = area.top() + area.height() / 3;
    for (int i = 0; i < drawn; ++i) {
        const int x = start + int(slot * i + slot / 4);
        painter.drawRect(QRect(x, top, std::max(2, int(slot / 3)), area.bottom() - top));
    }
}

void TriggerActionView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QRect area = rect().adjusted(4, kTextHeight, -4, -4);
    painter.setPen(isEnabled() ? kAxisColor : kAxisColor.lighter(200));
    painter.drawLine(area.left(), area.bottom(), area.right(), area.bottom());
    if (view == RepeatedTrigger) {
        const int half = area.width() / 2;
        // The first half ends 4 pixels early to keep its last pulse off the second trigger edge: a
        // width of 232 gives parts of 112 and 116.
        paintAction(painter, QRect(area.left(), area.top(), half - 4, area.height()));
        paintAction(painter, QRect(area.left() + half, area.top(), half, area.height()));
    } else {
        paintAction(painter, area);
    }
    // paintAction leaves its own pen set, none after drawing pulses, and the text needs one.
    painter.setPen(kTextColor);
    painter.drawText(QRect(area.left(), 0, area.width(), kTextHeight), Qt::AlignLeft | Qt::AlignVCenter,
                     tr("%1 pulses, interval %2")
                         .arg(pulseCount)
                         .arg(QString::number(pulseInterval, 'g', 4)));
}
