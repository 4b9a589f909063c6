/*
 * Formats numbers into the field, reads them back as doubles, and arbitrates between arrow-key
 * steps and values set from outside. Outside values pass through setText, which stores them while
 * the hold-off timer runs and otherwise filters and commits them. nudge writes past that gate,
 * starts the timer and then acts as if Return had been pressed, so a step is saved like typed
 * input.
 */
#include "lineeditnumber.h"

#include <QKeyEvent>

#include <cmath>

namespace {

constexpr int kFeedbackHoldOffMs = 1000;

// value in fixed-point with decimals decimals; NaN and infinity have no
// digits to show and are shown as 0 is, as in the significant-digit format.
QString formatFixed(double value, int decimals)
{
    return QString::number(std::isfinite(value) ? value : 0.0, 'f', decimals);
}

} // namespace

LineEditNumber::LineEditNumber(QWidget *parent) : LineEdit(parent)
{
    feedbackTimer.setSingleShot(true);
    feedbackTimer.setInterval(kFeedbackHoldOffMs);
    connect(&feedbackTimer, SIGNAL(timeout()), this, SLOT(updateFeedbackValue()));
    connect(this, SIGNAL(textEdited(QString)), this, SLOT(emitNumberChanged(QString)));
    // The base constructor connected saveText to the same signal earlier, so the text is committed
    // before numberSaved goes out.
    connect(this, SIGNAL(returnPressed()), this, SLOT(emitNumberSaved()));
}

QString LineEditNumber::formatSignificant(double value, int precision)
{
    if (precision < 1)
        return QStringLiteral("0");
    // The exponent below needs a finite value: NaN and infinity have no
    // digits to count and are shown as 0 is.
    if (!std::isfinite(value))
        value = 0;
    const bool negative = value < 0;
    double magnitude = std::fabs(value);
    // The exponent is the position of the leading digit, and zero needs its own case as it has no
    // logarithm. 0.01234 to 3 digits has exponent -2, so 4 decimals and "0.0123".
    const int exponent = magnitude == 0 ? 0 : int(std::floor(std::log10(magnitude)));
    int decimals = precision - exponent - 1;
    if (decimals < 0) {
        // Digits before the decimal point must be rounded away here. 1234.5 to 2 digits gives
        // decimals -2 and unit 100, so 12.345 rounds to 12 and the text is "1200".
        const double unit = std::pow(10.0, -decimals);
        magnitude = std::round(magnitude / unit) * unit;
        decimals = 0;
    }
    const QString text = QString::number(magnitude, 'f', decimals);
    return negative ? QLatin1Char('-') + text : text;
}

QString LineEditNumber::filterNumberText(const QString &text)
{
    QString filtered;
    filtered.reserve(text.size());
    for (const QChar c : text) {
        if (c == QLatin1Char(','))
            filtered.append(QLatin1Char('.'));
        else if (c == QLatin1Char('+') || c == QLatin1Char('-') || c == QLatin1Char('.')
                 || (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
                 || c == QLatin1Char('X') || c == QLatin1Char('x'))
            filtered.append(c);
    }
    return filtered;
}

void LineEditNumber::setNumber(double value, int precision, bool significantDigitsEnabled)
{
    // precision counts significant digits in one mode and decimals in the other: 12.34 with 3
    // gives "12.3" or "12.340".
    setText(significantDigitsEnabled ? formatSignificant(value, precision)
                                     : formatFixed(value, precision));
}

void LineEditNumber::setText(QString text)
{
    if (feedbackTimer.isActive()) {
        pendingFeedbackText = text;
        feedbackPending = true;
        // Each arrival replaces the pending text and restarts the wait, so the field changes one
        // full interval after the last of them.
        feedbackTimer.start();
        return;
    }
    LineEdit::setText(filterNumberText(text));
}

void LineEditNumber::updateFeedbackValue()
{
    // Only a text that arrived during the hold-off is shown; without one the
    // nudged value stays.
    if (!feedbackPending)
        return;
    feedbackPending = false;
    // The single-shot timer is no longer active when its timeout arrives, so this call reaches the
    // field and is not held back again.
    setText(pendingFeedbackText);
}

void LineEditNumber::emitNumberChanged(QString string)
{
    // Text that does not parse, such as a lone minus sign, is reported as 0.
    emit numberChanged(string.toDouble());
}

void LineEditNumber::emitNumberSaved()
{
    emit numberSaved(QLineEdit::text().toDouble());
}

void LineEditNumber::nudge(int direction)
{
    if (nudgeStep <= 0)
        return;
    int decimals = 0;
    double place = 1.0;
    if (nudgeStep < 0.999999) {
        // Counts the decimals for the step: 0.01 takes place from 1 to 0.1 to 0.01, giving 2. The
        // tolerance absorbs rounding, since 0.1 * 0.1 comes out slightly above 0.01 and would
        // otherwise add a third decimal.
        while (nudgeStep < place - 0.000001) {
            place *= 0.1;
            ++decimals;
        }
    }
    const double value = QLineEdit::text().toDouble() + direction * nudgeStep;
    // The base setText is called on purpose: during a running hold-off this class's own would
    // store a repeated nudge as pending.
    LineEdit::setText(formatFixed(value, decimals));
    feedbackTimer.start();
    // Emitted last, so an owner that answers the saved number with a value of its own already
    // meets the hold-off.
    emit returnPressed();
}

void LineEditNumber::keyPressEvent(QKeyEvent *event)
{
    const int direction = event->key() == Qt::Key_Up ? 1 : event->key() == Qt::Key_Down ? -1 : 0;
    if (direction != 0) {
        // The arrow is reported before the step is tried, so the signal comes even when nudging is
        // disabled.
        emit arrowPressed(direction);
        nudge(direction);
        event->accept();
        return;
    }
    LineEdit::keyPressEvent(event);
}
