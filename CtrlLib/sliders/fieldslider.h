#pragma once
// FieldSlider: a ScaleSliderNG with a number field, the common part of
// HorizontalSlider and VerticalSlider. Slider and field show one value
// (handle 0 of the slider); what the user drags or types is relayed as
// valueChanging while in progress and valueChanged when committed. Values
// set through setValue are not announced. The subclass lays the two out.

#include <QWidget>

class LineEditNumberNG;
class ScaleSliderNG;

class FieldSlider : public QWidget
{
    Q_OBJECT

public:
    ScaleSliderNG *getSlider() const { return slider; }
    LineEditNumberNG *getEdit() const { return edit; }

signals:
    void valueChanging(double value);
    void valueChanged(double value);

public slots:
    void setValue(double value);
    void changeValue(double value);
    void setRange(double min, double max, bool ignoreValueChanges = false);

private slots:
    void sliderChanging(double value);
    void sliderChanged(double value);
    void editChanging(double value);
    void editChanged(double value);

protected:
    // orientation: ScaleSliderNG::Horizontal or ScaleSliderNG::Vertical.
    FieldSlider(QWidget *parent, int orientation);

    ScaleSliderNG *slider = nullptr;
    LineEditNumberNG *edit = nullptr;
};
