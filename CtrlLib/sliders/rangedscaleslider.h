#pragma once
// RangedScaleSlider: a start and a stop handle on one scale. Each handle has
// its own range; either can be fixed at a value, and a handle set past the
// other can pull it along.
//
// The mouse drags a handle that is not fixed (startHandleGrapped or
// stopHandleGrapped when taken, ...HandleMoved while dragged,
// ...HandleFinishedMoving when released).

#include <QLabel>

class RangedScaleSlider : public QLabel
{
    Q_OBJECT

public:
    // Room taken by a handle along the scale, in pixels.
    static constexpr int kHandleWidth = 35;

    explicit RangedScaleSlider(QWidget *parent = nullptr);

    double getStartValue() const { return startValue; }
    double getStopValue() const { return stopValue; }
    double getStartMinimum() const { return startMinimum; }
    double getStartMaximum() const { return startMaximum; }
    double getStopMinimum() const { return stopMinimum; }
    double getStopMaximum() const { return stopMaximum; }
    bool isStartFixed() const { return startFixed; }
    bool isStopFixed() const { return stopFixed; }
    double getScaleStart() const { return scaleStart; }
    double getScaleEnd() const { return scaleEnd; }
    unsigned int getDivisions() const { return divisions; }
    int getMargin() const { return margin; }
    double getStartHandleX() const { return startHandleX; }
    double getStopHandleX() const { return stopHandleX; }

signals:
    void startHandleMoved(double value);
    void stopHandleMoved(double value);
    void startHandleFinishedMoving(double value);
    void stopHandleFinishedMoving(double value);
    void startHandleGrapped();
    void stopHandleGrapped();

public slots:
    void setStartRange(double minValue, double maxValue);
    void setStopRange(double minValue, double maxValue);
    void setCurrentStartValue(double value, bool adjustStop);
    void setCurrentStopValue(double value, bool adjustStart);
    void setFixedStart(bool enable, double value);
    void setFixedStop(bool enable, double value);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    enum Handle { NoHandle, StartHandle, StopHandle };

    void computeScale();
    double handleXFor(double value) const;
    void placeStart();
    void placeStop();
    QRect handleRect(Handle handle) const;
    double valueAt(int x) const;

    double startMinimum = 0.0;
    double startMaximum = 100.0;
    double stopMinimum = 0.0;
    double stopMaximum = 100.0;
    double startValue = 0.0;
    double stopValue = 100.0;
    double scaleStart = 0.0;
    double scaleEnd = 100.0;
    unsigned int divisions = 1;
    int margin = 5;
    bool startFixed = false;
    bool stopFixed = false;
    double startHandleX = 0.0;
    double stopHandleX = 0.0;

    Handle grabbed = NoHandle;
    Handle hovered = NoHandle;
    int grabOffset = 0;
};
