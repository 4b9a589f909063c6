#pragma once
// LineEditNumber: a LineEdit for numbers. Texts from outside are filtered
// to number characters; the arrow keys nudge the number by a step (and are
// reported by arrowPressed). After a nudge a hold-off keeps values arriving
// from outside back, so they do not overwrite the user's choice; the newest
// of them is shown when the hold-off ends.

#include "lineedit.h"

#include <QString>
#include <QTimer>

class LineEditNumber : public LineEdit
{
    Q_OBJECT

public:
    explicit LineEditNumber(QWidget *parent = nullptr);

    // A step of 0 or less disables nudging.
    void setNudgeStep(double step) { nudgeStep = step; }
    double getNudgeStep() const { return nudgeStep; }
    void setFeedbackHoldOffMs(int ms) { feedbackTimer.setInterval(ms); }
    bool isFeedbackHoldOffActive() const { return feedbackTimer.isActive(); }

    // value to precision significant digits ("0" for fewer than 1 digit);
    // a negative value keeps its sign and is formatted by its magnitude; NaN
    // and infinity are formatted as 0. The fixed-point texts of setNumber
    // and nudge treat them alike.
    static QString formatSignificant(double value, int precision);
    // The number characters of text: + - . 0-9 X x stay, a comma becomes a
    // full stop, everything else is dropped.
    static QString filterNumberText(const QString &text);

signals:
    void numberChanged(double value);
    void numberSaved(double value);
    void arrowPressed(int direction);

public slots:
    void setNumber(double value, int precision, bool significantDigitsEnabled = false);
    void setText(QString text);
    void emitNumberChanged(QString string);
    void emitNumberSaved();
    void nudge(int direction);

private slots:
    void updateFeedbackValue();

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    double nudgeStep = 1.0;
    QTimer feedbackTimer;
    QString pendingFeedbackText;
    // A text arrived during the present hold-off.
    bool feedbackPending = false;
};
