// DHIndicator: the state and painting of an extension cell's indicator.
#include "dhindicator.h"

#include "dhdataitem.h"

#include <QMetaType>
#include <QPainter>
#include <QPointF>
#include <QPolygon>

#include <algorithm>

namespace {
// The circle stays this many pixels smaller than its box.
constexpr int kCircleInsetPx = 2;
} // namespace

DHIndicator::DHIndicator(DHDataItem *item, int columnId, QWidget *parent)
    : QWidget(parent), colour(Qt::green), blinkColour(Qt::darkGreen), item(item),
      columnId(columnId)
{
}

DHIndicator::~DHIndicator() = default;

void DHIndicator::registerMetaTypes()
{
    // The smart-pointer registration also registers the conversion of a
    // QPointer<DHIndicator> to QObject* (an empty pointer converts to null).
    qRegisterMetaType<QPointer<DHIndicator>>();
}

void DHIndicator::setColour(const QColor &newColour)
{
    colour = newColour;
    update();
}

void DHIndicator::setBlinkColour(const QColor &newColour)
{
    blinkColour = newColour;
    update();
}

void DHIndicator::setShape(int newShape)
{
    shape = newShape;
    update();
}

// The blink phase is kept, so blinking resumes in whichever phase toggleBlink last left.
void DHIndicator::setBlinking(bool enable)
{
    blinking = enable;
    update();
}

// The disabled colour wins over blinking, and the phase counts only while blinking is on.
QColor DHIndicator::currentColour() const
{
    if (!isEnabled())
        return QColor::fromRgba(kDisabledRgb);
    if (blinking && blinkPhase)
        return blinkColour;
    return colour;
}

// Fills the current shape inside the box x, y, w, h, or inside a width by height box centred in
// it. The painter keeps the pen, brush and antialiasing set here, so a caller that needs its own
// must save and restore them.
void DHIndicator::paintIndicator(QPainter *painter, qreal x, qreal y, qreal w, qreal h,
                                 int width, int height) const
{
    if (!painter)
        return;
    const QColor paintColour = currentColour();
    painter->setPen(QPen(paintColour));
    painter->setBrush(QBrush(paintColour, Qt::SolidPattern));
    painter->setRenderHint(QPainter::Antialiasing, true);

    qreal left = x;
    qreal top = y;
    qreal boxWidth = w;
    qreal boxHeight = h;
    // A negative width or height selects the whole box. Otherwise x = 10, w = 40 and width = 16
    // give left = 10 + 20 - 8 = 22.
    if (width >= 0 && height >= 0) {
        left = x + w / 2 - width / 2.0;
        top = y + h / 2 - height / 2.0;
        boxWidth = width;
        boxHeight = height;
    }
    // The shapes are drawn on whole pixels.
    const int boxLeft = int(left);
    const int boxTop = int(top);
    const int boxW = int(boxWidth);
    const int boxH = int(boxHeight);
    const int boxRight = boxLeft + boxW;
    const int boxBottom = boxTop + boxH;
    const int middleX = boxLeft + boxW / 2;

    switch (shape) {
    case ShapeCircle: {
        // The shorter side decides: a 16 by 12 box gives a diameter of 10, and a side of 2 or less
        // draws nothing.
        const int diameter = std::min(boxW, boxH) - kCircleInsetPx;
        if (diameter <= 0)
            return;
        const QPointF centre(boxLeft + boxW / 2.0, boxTop + boxH / 2.0);
        painter->drawEllipse(centre, diameter / 2.0, diameter / 2.0);
        break;
    }
    case ShapeUp: {
        QPolygon triangle;
        triangle << QPoint(boxLeft, boxBottom) << QPoint(middleX, boxTop)
                 << QPoint(boxRight, boxBottom);
        painter->drawPolygon(triangle);
        break;
    }
    // setShape stores its value unchecked; whatever is neither ShapeCircle nor ShapeUp ends here
    // as a triangle pointing down.
    default: {
        QPolygon triangle;
        triangle << QPoint(boxLeft, boxTop) << QPoint(boxRight, boxTop)
                 << QPoint(middleX, boxBottom);
        painter->drawPolygon(triangle);
        break;
    }
    }
}

// Flips the phase even while blinking is off. The update repaints this widget, while the signal
// tells listeners which row and column changed; without an item only the signal is dropped.
void DHIndicator::toggleBlink()
{
    blinkPhase = !blinkPhase;
    update();
    if (DHDataItem *row = item.data())
        emit sigExtColumnDataChanged(row, columnId);
}
