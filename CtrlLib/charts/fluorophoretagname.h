#pragma once
// FluorophoreTagName: the name tag of one fluorophore in a wavelength
// chart's scene: the name in white on a rounded, half-transparent dark
// plate, with the fluorophore's tooltip. The item's own text stays empty.

#include <QGraphicsSimpleTextItem>
#include <QString>

class FluorophoreTagName : public QGraphicsSimpleTextItem
{
public:
    FluorophoreTagName(const QString &name, const QString &toolTip,
                       QGraphicsItem *parent = nullptr);

    QString getName() const { return name; }
    QString getToolTipText() const { return toolTipText; }
    // Takes a new name and tooltip text, sets the tooltip and repaints.
    void setTexts(const QString &name, const QString &toolTip);

    QRectF boundingRect() const override;
    QPainterPath shape() const override;
    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option,
               QWidget *widget = nullptr) override;

private:
    QString name;
    QString toolTipText;
};
