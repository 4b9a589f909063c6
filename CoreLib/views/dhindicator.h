#pragma once
// DHIndicator: a small coloured shape (circle, triangle up, triangle down)
// that an extension places in one of its cells. The extension hands the
// indicator to the tree as the cell's item data role 261 value (a
// QPointer<DHIndicator>); DHIndicatorDelegate asks it to paint itself into
// the cell. The widget itself is never shown: it only carries the state and
// its enabled flag (a disabled indicator paints dark grey).
//
// A blinking indicator alternates between colour and blinkColour each time
// toggleBlink runs; the extension drives it (with a timer of its own) and
// the indicator announces the cell as changed so that the view repaints it.
#include "dhdataitem.h"

#include <QColor>
#include <QMetaType>
#include <QPointer>
#include <QWidget>

class QPainter;

class DHIndicator : public QWidget
{
    Q_OBJECT

public:
    // Shapes of the indicator; any value other than 0 and 1 draws ShapeDown.
    enum Shapes : int {
        ShapeCircle = 0, // a circle
        ShapeUp = 1,     // a triangle pointing up
        ShapeDown = 2,   // a triangle pointing down
    };

    // The colour of a disabled indicator, whatever its blink state: opaque
    // dark grey #555555.
    static constexpr QRgb kDisabledRgb = 0xFF555555;

    // item and columnId name the cell that shows the indicator (item may be
    // null). Starts as a green circle, not blinking.
    explicit DHIndicator(DHDataItem *item = nullptr, int columnId = 0, QWidget *parent = nullptr);
    ~DHIndicator() override;

    // Registers QPointer<DHIndicator> under its type name, with its
    // conversion to QObject* (idempotent).
    static void registerMetaTypes();

    QColor getColour() const { return colour; }
    void setColour(const QColor &newColour);
    QColor getBlinkColour() const { return blinkColour; }
    void setBlinkColour(const QColor &newColour);
    int getShape() const { return shape; }
    void setShape(int newShape);
    bool isBlinking() const { return blinking; }
    void setBlinking(bool enable);
    bool getBlinkPhase() const { return blinkPhase; }
    DHDataItem *getItem() const { return item.data(); }
    int getColumnId() const { return columnId; }

    // The colour the shape is painted in now: dark grey while the widget is
    // disabled, else blinkColour in the blink phase of a blinking
    // indicator, else colour.
    QColor currentColour() const;

    // Paints the shape into the rectangle (x, y, w, h): in a width x height
    // box centred in it, or filling it when width or height is negative.
    void paintIndicator(QPainter *painter, qreal x, qreal y, qreal w, qreal h, int width,
                        int height) const;

signals:
    void sigExtColumnDataChanged(DHDataItem *item, int columnId);

public slots:
    // Flips the blink phase, schedules a repaint and announces the cell.
    void toggleBlink();

private:
    QColor colour;
    QColor blinkColour;
    int shape = ShapeCircle;
    bool blinking = false;
    bool blinkPhase = false;
    QPointer<DHDataItem> item;
    int columnId = 0;
};

Q_DECLARE_METATYPE(QPointer<DHIndicator>)
