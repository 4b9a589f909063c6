#pragma once
// LineEditNumberNG: a numeric field with a range (either order), a count of
// decimals, a width made for its numbers, an indicator icon at its leading
// edge and, on request, a pop-up ScaleSliderNG opened from a button at its
// trailing edge.
//
// The field holds two values: the committed value, set by the owner and by
// accepting a typed or dragged value, and the pending value being typed or
// dragged. valueChanging announces a pending value, valueChanged a committed
// one; both carry the value rounded to the decimals shown. Typing starts an
// edit time-out: if the text is not accepted (Return) in time, the committed
// value returns. Values set from outside meanwhile are committed but not
// shown.

#include "scalesliderng.h"

#include <QAction>
#include <QLineEdit>
#include <QPixmap>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QTimer>

class LineEditNumberNG : public QLineEdit
{
    Q_OBJECT

public:
    explicit LineEditNumberNG(QWidget *parent = nullptr);

    double getValue() const { return value; }
    QString getValueText() const { return valueText; }
    double getPendingValue() const { return pendingValue; }
    QString getPendingText() const { return pendingText; }
    int getPrecision() const { return precision; }
    double getMinimum() const { return minimum; }
    double getMaximum() const { return maximum; }
    int getIntegerDigits() const { return integerDigits; }
    QString getDisabledContent() const { return disabledContent; }
    int getEditTimeout() const { return editTimeoutMs; }
    bool isEditTimeoutEnabled() const { return editTimeoutEnabled; }
    bool isEditTimerActive() const { return editTimer.isActive(); }
    bool isPopupEnabled() const { return popupEnabled; }
    ScaleSliderNG *popupSlider() const { return popup; }
    QAction *getPopupAction() const { return popupAction; }
    QAction *getIndicatorAction() const { return indicatorAction; }
    QPoint getPopupPos() const { return popupPos; }
    QPoint getMainWindowPos() const { return mainWindowPos; }

    // x rounded to precision decimals, half-way values upwards.
    static double roundTo(double x, int precision);
    // text as a number; a text that is no finite number ("abc", "nan",
    // "inf") counts as 0.
    static double parseNumber(const QString &text);

signals:
    void valueChanging(double value);
    void valueChanged(double value);

public slots:
    void setValuePrecision(int digits);
    void setValue(double value);
    void changeValue(double value);
    void setRange(double min, double max, bool ignoreValueChanges = false);
    void setIntegerDigits(int digits, bool allowShrink = false);
    void setDisabledContent(QString content);
    void setEditTimeout(int timeout);
    void enableEditTimeout(bool enable);
    void popUpSliderEnable(bool enable, bool logarithmic);
    void popUpSliderHide();
    void setIndicatorIcon(QPixmap pixmap);

protected:
    void showEvent(QShowEvent *event) override;
    void changeEvent(QEvent *event) override;

private slots:
    void slotMainWindowMoved(QPoint oldGlobalPos, QPoint newGlobalPos);
    void slotMainWindowResized(QRect globalRect);
    // The user typed newText (connected to QLineEdit's signal of the name).
    void textEdited(QString newText);
    void editTimeout();
    void priPopupSliderVisibilityChange(bool checked);
    void priPopupSliderValueChanging(double value);
    void priPopupSliderValueChanged(double value);
    void acceptTypedText();

private:
    double clamp(double v) const;
    bool setPending(double v);
    bool commit(double v);
    void showText(const QString &text);
    void accept(const QString &text);
    // The minimum width for the numbers, in the (polished) widget's font.
    void updateWidth(bool polish = true);
    void placePopup();
    void followMainWindow();

    QTimer editTimer;
    int editTimeoutMs;
    bool editTimeoutEnabled = true;
    QAction *indicatorAction = nullptr;
    int precision = 2;
    double minimum = 0.0;
    double maximum = 100.0;
    double value = 0.0;
    QString valueText;
    int integerDigits = 1;
    bool allowShrink = false;
    double pendingValue = 0.0;
    QString pendingText;
    QString disabledContent;
    QPoint mainWindowPos;
    QPoint popupPos;
    QPointer<ScaleSliderNG> popup;
    bool popupEnabled = false;
    QAction *popupAction = nullptr;
};
