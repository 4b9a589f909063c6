/*
 * Paints a name tag whose size follows from the name and the item's font. boundingRect is the
 * single source of that size: shape and paint both take it from there, so the plate, the hit area
 * and the repainted region agree.
 */
#include "fluorophoretagname.h"

#include <QFontMetricsF>
#include <QPainter>

namespace {

constexpr qreal kPaddingWidth = 8;
constexpr qreal kPaddingHeight = 4;
constexpr qreal kCornerRadius = 4;
const QColor kPlateColor(64, 64, 64, 180);

} // namespace

FluorophoreTagName::FluorophoreTagName(const QString &name, const QString &toolTip,
                                       QGraphicsItem *parent)
    : QGraphicsSimpleTextItem(parent), name(name), toolTipText(toolTip)
{
    setToolTip(toolTipText);
}

void FluorophoreTagName::setTexts(const QString &newName, const QString &newToolTip)
{
    // Must come before the name changes, because the scene has to learn of the old bounds while
    // boundingRect still returns them.
    prepareGeometryChange();
    name = newName;
    toolTipText = newToolTip;
    setToolTip(toolTipText);
    update();
}

QRectF FluorophoreTagName::boundingRect() const
{
    const QFontMetricsF metrics(font());
    return QRectF(0, 0, metrics.horizontalAdvance(name) + kPaddingWidth,
                  metrics.height() + kPaddingHeight);
}

QPainterPath FluorophoreTagName::shape() const
{
    // The whole plate counts as the item, so the tooltip also appears between the letters.
    QPainterPath path;
    path.addRect(boundingRect());
    return path;
}

void FluorophoreTagName::paint(QPainter *painter, const QStyleOptionGraphicsItem *option,
                               QWidget *widget)
{
    Q_UNUSED(option)
    Q_UNUSED(widget)
    const QRectF plate = boundingRect();
    painter->setFont(font());
    painter->setPen(QPen(Qt::white));
    painter->setBrush(QBrush(kPlateColor, Qt::SolidPattern));
    painter->drawRoundedRect(plate, kCornerRadius, kCornerRadius, Qt::AbsoluteSize);
    painter->drawText(plate, Qt::AlignCenter, name);
}
