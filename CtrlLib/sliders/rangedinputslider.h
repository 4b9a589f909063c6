#pragma once
// RangedInputSlider: a RangedScaleSlider between two number fields, the
// start on the left and the stop on the right. Each value has its own
// range; a start set above the stop pulls the stop up, a stop set below the
// start pulls the start down. The fields show the values with a fixed count
// of decimals.
//
// A value the user enters (Return in a field, or a handle let go) is
// announced with startValueChanged or stopValueChanged; values set through
// the set... slots are not.

#include <QWidget>

class LineEditNumber;
class RangedScaleSlider;

class RangedInputSlider : public QWidget
{
    Q_OBJECT

public:
    explicit RangedInputSlider(QWidget *parent = nullptr, int precision = 2);

    double getStartValue() const { return startValue; }
    double getStopValue() const { return stopValue; }
    int getPrecision() const { return precision; }
    LineEditNumber *getStartInput() const { return startInput; }
    LineEditNumber *getStopInput() const { return stopInput; }
    RangedScaleSlider *getSlider() const { return slider; }

signals:
    void startValueChanged(double value);
    void stopValueChanged(double value);

public slots:
    void setStartRange(double min, double max);
    void setStopRange(double min, double max);
    void setStartValue(double value, bool adjustStop = false);
    void setStopValue(double value, bool adjustStart = false);
    void checkStartInput(double value);
    void checkStopInput(double value);
    void setStartInput(double value);
    void setStopInput(double value);
    void setFixedStart(bool enable, double value);
    void setFixedStop(bool enable, double value);

private:
    LineEditNumber *startInput = nullptr;
    LineEditNumber *stopInput = nullptr;
    RangedScaleSlider *slider = nullptr;
    double startValue = 0.0;
    double stopValue = 100.0;
    double startMinimum = 0.0;
    double startMaximum = 100.0;
    double stopMinimum = 0.0;
    double stopMaximum = 100.0;
    int precision;
};
