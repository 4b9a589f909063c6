#pragma once
// ComboSlider: a value entry made of a number field, a scale slider and two
// choosers, one for the scale (a titled set of units) and one for the unit
// of that scale. Each unit brings its own range, number format, scale type
// and step list. The user types a value (Return accepts it, Escape goes
// back), nudges it with the arrow keys or the wheel, or drags the slider.
// After a nudge a hold-off keeps values from outside back so they do not
// overwrite the user's choice; the newest of them is applied afterwards.

#include <QList>
#include <QTimer>
#include <QWidget>

class ComboBox;
class ComboSliderScale;
class ComboSliderUnit;
class LineEditNumber;
class ScaleSlider;

class ComboSlider : public QWidget
{
    Q_OBJECT

public:
    explicit ComboSlider(QWidget *parent = nullptr);

    // Appends a scale (the slider takes ownership) and refills the choosers.
    void addScale(ComboSliderScale *scale);
    QList<ComboSliderScale *> getScales() const { return scales; }
    // The unit of the current scale and unit choice, or null.
    ComboSliderUnit *currentUnit() const;

    // The slider's value in real units.
    double value() const;

    void setFeedbackHoldOffMs(int ms) { feedbackTimer.setInterval(ms); }
    bool isFeedbackHoldOffActive() const { return feedbackTimer.isActive(); }
    bool isEditing() const { return editing; }

    ComboBox *getScaleCombo() const { return scaleCombo; }
    ComboBox *getUnitCombo() const { return unitCombo; }
    LineEditNumber *getInput() const { return input; }
    ScaleSlider *getSlider() const { return slider; }

signals:
    void selectionChanged(int scaleIndex, int unitIndex);
    void scaleIndexChanged(int index);
    void unitIndexChanged(int index);
    void valueChanged(double value);
    void valueEntered(double value);

public slots:
    void setValue(double value);
    void setCurrentScaleIndex(int index);
    void setCurrentUnitIndex(int index);
    void setUnitVisibility(int index, bool visible);
    void setScaleTitle(int scaleIndex, QString title);
    void setScaleVisible(int scaleIndex, bool visible);
    void setUnitRange(int scaleIndex, int unitIndex, double min, double max);
    // Hides QWidget::setEnabled: the slider and the field follow.
    void setEnabled(bool enabled);
    void updateSlider();
    void emitSelectionIndexes();
    void updateUnitCombo();
    void updateScaleCombo();
    void acceptInputValue();
    void setInputValue(double value);
    void enterEditMode();
    void exitEditMode();
    void cancelEditMode();
    void nudge(int direction);
    void updateFeedbackValue();

private slots:
    void onScaleChosen(int index);
    void onUnitChosen(int index);
    void onSliderReleased(double value);

private:
    friend class TestComboSlider;

    ComboSliderScale *currentScale() const;
    void showInUnitFormat(double value, const ComboSliderUnit *unit);
    // One unit of the last significant digit of the shown number.
    static double significantStep(double shown, int precision);

    ComboBox *scaleCombo = nullptr;
    ComboBox *unitCombo = nullptr;
    LineEditNumber *input = nullptr;
    ScaleSlider *slider = nullptr;
    QList<ComboSliderScale *> scales;
    QTimer feedbackTimer;
    double feedbackValue = 0;
    // A value arrived from outside during the present hold-off.
    bool feedbackPending = false;
    bool editing = false;
    double savedValue = 0;
};
