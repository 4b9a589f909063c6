#pragma once
// RangedInputSliderNG: a coupled two-handle ScaleSliderNG (handle 0 the
// start, handle 1 the stop) between two LineEditNumberNG fields. The slider
// keeps the two values apart by its minimum and maximum distance; the fields
// always show the slider's values.
//
// startValueChanging/stopValueChanging announce values in progress,
// startValueChanged/stopValueChanged committed ones; values set through the
// set... slots are not announced.

#include <QWidget>

class LineEditNumberNG;
class ScaleSliderNG;

class RangedInputSliderNG : public QWidget
{
    Q_OBJECT

public:
    explicit RangedInputSliderNG(QWidget *parent = nullptr);

    ScaleSliderNG *getSlider() const { return slider; }
    LineEditNumberNG *getStartEdit() const { return startEdit; }
    LineEditNumberNG *getStopEdit() const { return stopEdit; }

signals:
    void startValueChanging(double value);
    void startValueChanged(double value);
    void stopValueChanging(double value);
    void stopValueChanged(double value);

public slots:
    void setRange(double min, double max, bool ignoreValueChanges = false);
    void setDoubleRange(double min, double max, bool ignoreValueChanges = false);
    void setStartValue(double value);
    void setStopValue(double value);

private slots:
    void startValueInputChanged(double value);
    void stopValueInputChanged(double value);
    void startValueSliderChanging(double value);
    void stopValueSliderChanging(double value);
    void startValueSliderChanged(double value);
    void stopValueSliderChanged(double value);

private:
    void editsTakeSliderValues();
    void announceSliderChanges(double old0, double old1);

    ScaleSliderNG *slider = nullptr;
    LineEditNumberNG *startEdit = nullptr;
    LineEditNumberNG *stopEdit = nullptr;
};
