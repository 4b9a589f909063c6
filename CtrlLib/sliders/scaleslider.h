#pragma once
// ScaleSlider: a one-handle slider with a computed tick scale.
//
// Scale type 0 is linear, 1 logarithmic (the slider works internally on the
// base-10 logarithm of the real value), 2 and 3 restrict the value to an
// ascending step list. The tick divisions come from a "nice" step (1, 2,
// 2.5 or 5 times a power of ten) that fits the room the widget has, bounded
// by a maximum number of divisions.
//
// The mouse moves the handle (handleGrapped when taken, handleMoved while
// dragged, handleFinishedMoving when released) and the wheel reports its
// direction (wheelMoved); the set... slots emit nothing.

#include <QList>
#include <QString>
#include <QWidget>

class ScaleSlider : public QWidget
{
    Q_OBJECT

public:
    // 0 linear, 1 logarithmic, 2 and 3 step list.
    using ScaleType = int;
    enum : int { Linear = 0, Logarithmic = 1, StepList = 2, StepListAlt = 3 };

    // Room taken by the handle along the scale, in pixels.
    static constexpr int kHandleWidth = 35;

    explicit ScaleSlider(QWidget *parent = nullptr);

    // The real value (10 to the power of the internal value for type 1).
    double value() const;
    // The nearest step of the list for the step-list types (a value exactly
    // half-way goes to the upper step); otherwise the value itself.
    double snapToStep(double value) const;
    // Divisions above n are cut to n; limits below 5 are ignored.
    void setMaxDivisions(int n);

    // The step of a tick scale for a raw interval r: 1, 2, 2.5 or 5 times
    // the power of ten at or below r. An interval of 0 or less gives 1.
    static double niceStep(double rawInterval);

    ScaleType getScaleType() const { return scaleType; }
    // Range, value and steps in the internal scale.
    double getMinimum() const { return minimum; }
    double getMaximum() const { return maximum; }
    double getCurrentValue() const { return currentValue; }
    QList<double> getStepList() const { return steps; }
    int getPrecision() const { return precision; }
    int getMaxDivisions() const { return maxDivisions; }
    int getMargin() const { return margin; }
    double getLabelWidth() const { return labelWidth; }
    double getScaleStart() const { return scaleStart; }
    double getScaleEnd() const { return scaleEnd; }
    double getDivisions() const { return divisions; }
    double getHandleX() const { return handleX; }

signals:
    void handleMoved(double value);
    void handleFinishedMoving(double value);
    void handleGrapped();
    void wheelMoved(int direction);

public slots:
    void setRange(double minValue, double maxValue);
    void setCurrentValue(double currentValue);
    void setCurrentValueString(QString currentValueString);
    void setAll(double minValue, double maxValue, double currentValue);
    void setScaleType(ScaleType type);
    void setStepList(QList<double> list);
    void setPrecision(int precision);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;

private:
    bool usesSteps() const;
    void storeRange(double minValue, double maxValue);
    void computeScale();
    int stepIndexOf(double value) const;
    void placeHandle();
    int usableWidth() const;
    QRect handleRect() const;
    void dragTo(int x);

    ScaleType scaleType = Linear;
    double minimum = 0.0;
    double maximum = 100.0;
    double currentValue = 0.0;
    QList<double> steps;
    int precision = 0;
    int margin = 5;
    double labelWidth = 35.0;
    int maxDivisions = 10;
    double scaleStart = 0.0;
    double scaleEnd = 100.0;
    double divisions = 1.0;
    double handleX = 0.0;

    bool grabbed = false;
    bool hovered = false;
    int grabOffset = 0;
};
