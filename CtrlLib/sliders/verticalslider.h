#pragma once
// VerticalSlider: the number field above a vertical ScaleSliderNG. Slider and field show one value (handle 0 of the
// slider); what the user drags or types is relayed as valueChanging while in
// progress and valueChanged when committed. Values set through setValue are
// not announced.

#include <QWidget>

class LineEditNumberNG;
class ScaleSliderNG;

class VerticalSlider : public QWidget
{
    Q_OBJECT

public:
    explicit VerticalSlider(QWidget *parent = nullptr);

    ScaleSliderNG *getSlider() const { return slider; }
    LineEditNumberNG *getEdit() const { return edit; }

signals:
    void valueChanging(double value);
    void valueChanged(double value);

public slots:
    void setValue(double value);
    void changeValue(double value);
    void setRange(double min, double max, bool ignoreValueChanges = false);
    void setMaxLabels(int maxLabels);

private slots:
    void sliderChanging(double value);
    void sliderChanged(double value);
    void editChanging(double value);
    void editChanged(double value);

private:
    ScaleSliderNG *slider = nullptr;
    LineEditNumberNG *edit = nullptr;
};
