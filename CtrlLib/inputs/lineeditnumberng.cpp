/*
 * Edits a number in two stages. Typing and dragging the slider change only the pending value and
 * emit valueChanging; Return or the end of a slider change goes through accept, which commits the
 * value and emits valueChanged if its text differs. A running editTimer marks typing in progress:
 * values set from outside are then committed without touching the typed text. If the timer runs
 * out, the field returns to the committed text. The pop-up slider is kept on the committed value.
 */
#include "lineeditnumberng.h"

#include "ctrllibresources.h"
#include "scalesliderng.h"

#include <QDebug>
#include <QEvent>
#include <QFontMetrics>
#include <QIcon>

#include <algorithm>
#include <cmath>

namespace {

constexpr int kDefaultEditTimeoutMs = 5000;
constexpr int kPopupWidth = 260;
// The pop-up stands this far below the field.
constexpr int kPopupGap = 3;

} // namespace

LineEditNumberNG::LineEditNumberNG(QWidget *parent)
    : QLineEdit(parent),
      editTimeoutMs(kDefaultEditTimeoutMs)
{
    ctrlLibInitResources();

    editTimer.setSingleShot(true);
    editTimer.setInterval(editTimeoutMs);
    connect(&editTimer, SIGNAL(timeout()), this, SLOT(editTimeout()));
    // QLineEdit emits textEdited for the user's edits only, so the setText calls in showText do
    // not come back as typing.
    connect(this, SIGNAL(textEdited(QString)), this, SLOT(textEdited(QString)));
    connect(this, SIGNAL(returnPressed()), this, SLOT(acceptTypedText()));

    indicatorAction = new QAction(this);

    // The pop-up is a window of its own, so it can stand outside the
    // field's parent; the field owns it.
    popup = new ScaleSliderNG(this);
    popup->setWindowFlags(Qt::Tool | Qt::FramelessWindowHint);
    popup->setProperty("widget-color", QStringLiteral("white"));
    popup->setAttribute(Qt::WA_StyledBackground);
    popup->setAutoFillBackground(true);
    popup->setFixedWidth(kPopupWidth);
    popup->setValuePrecision(precision);
    popup->hide();
    connect(popup, SIGNAL(valueChanging0(double)), this, SLOT(priPopupSliderValueChanging(double)));
    connect(popup, SIGNAL(valueChanged0(double)), this, SLOT(priPopupSliderValueChanged(double)));

    QIcon popupIcon(QStringLiteral(":/CtrlLib/images/images/SliderPopupButton16.png"));
    popupIcon.addFile(QStringLiteral(":/CtrlLib/images/images/SliderPopupButtonHover16.png"),
                      QSize(), QIcon::Selected);
    popupIcon.addFile(QStringLiteral(":/CtrlLib/images/images/SliderPopupButtonHover16.png"),
                      QSize(), QIcon::Active);
    popupAction = new QAction(popupIcon, tr("Slider"), this);
    connect(popupAction, SIGNAL(triggered(bool)), this, SLOT(priPopupSliderVisibilityChange(bool)));

    commit(value);
    setPending(value);
    showText(pendingText);
    // Not polished yet: the owner's style properties are still to come.
    updateWidth(false);
}

double LineEditNumberNG::roundTo(double x, int digits)
{
    // 3.14159 with 2 digits becomes 314.159, then 314, then 3.14. The scaled number has to fit a
    // 64-bit integer.
    const double scale = std::pow(10.0, digits);
    return double(qRound64(x * scale)) / scale;
}

double LineEditNumberNG::parseNumber(const QString &text)
{
    // QString::toDouble also reads "nan" and "inf"; neither can be clamped
    // or rounded, so they count as no number at all.
    bool ok = false;
    const double v = text.toDouble(&ok);
    return ok && std::isfinite(v) ? v : 0.0;
}

// ---- Building blocks -------------------------------------------------------

double LineEditNumberNG::clamp(double v) const
{
    // The bounds are sorted first, so a range given the wrong way round still clamps.
    const double lower = std::min(minimum, maximum);
    const double upper = std::max(minimum, maximum);
    if (v < lower)
        return lower;
    if (v > upper)
        return upper;
    return v;
}

bool LineEditNumberNG::setPending(double v)
{
    // Change is judged by the text at the current precision: with 2 digits, going from 1.001 to
    // 1.004 leaves "1.00" and returns false. The value itself is kept unrounded.
    pendingValue = clamp(v);
    const QString text = QString::number(pendingValue, 'f', precision);
    const bool changed = text != pendingText;
    pendingText = text;
    return changed;
}

bool LineEditNumberNG::commit(double v)
{
    value = v;
    if (popup)
        popup->setValue0(v);
    // Set after the call to the pop-up, so the clamped value stands even if a signal from the
    // pop-up reached this object's slots in between.
    value = clamp(v);
    const QString text = QString::number(value, 'f', precision);
    const bool changed = text != valueText;
    valueText = text;
    return changed;
}

void LineEditNumberNG::showText(const QString &text)
{
    // setText moves the cursor to the end; the old position is put back, limited to the length of
    // the new text.
    const int cursor = cursorPosition();
    if (!isEnabled() && !disabledContent.isEmpty())
        QLineEdit::setText(disabledContent);
    else
        QLineEdit::setText(text);
    setCursorPosition(cursor);
}

void LineEditNumberNG::accept(const QString &text)
{
    // Stopping the timer first ends the edit, so values set by receivers of the signals below
    // reach the field again. Example with range 0 to 10, 2 digits and "1.00" committed: typing
    // "12" has already made "10.00" pending, so only the text is corrected and valueChanged(10) is
    // emitted.
    editTimer.stop();
    const double v = parseNumber(text);
    if (setPending(v))
        emit valueChanging(roundTo(pendingValue, precision));
    showText(pendingText);
    if (commit(v))
        emit valueChanged(roundTo(value, precision));
}

// ---- Operations ----------------------------------------------------------

void LineEditNumberNG::setValue(double v)
{
    // Emits neither valueChanging nor valueChanged itself; changeValue adds valueChanged, even for
    // an equal value.
    commit(v);
    if (!editTimer.isActive()) {
        setPending(v);
        showText(pendingText);
    }
}

void LineEditNumberNG::changeValue(double v)
{
    setValue(v);
    emit valueChanged(roundTo(value, precision));
}

void LineEditNumberNG::setRange(double min, double max, bool ignoreValueChanges)
{
    if (max < min)
        qDebug() << "LineEditNumberNG::setRange - min:" << min << "max:" << max;
    minimum = min;
    maximum = max;
    if (popup) {
        // Blocked so that the pop-up's adjustment to its new range is not taken for the user
        // moving the slider.
        const bool wasBlocked = popup->blockSignals(true);
        popup->setRange(min, max, false);
        popup->blockSignals(wasBlocked);
    }
    const double lower = std::min(minimum, maximum);
    const double upper = std::max(minimum, maximum);
    // Only a value outside the new range is touched. A value of 12 under a new range of 0 to 10 is
    // committed as 10 and announced, unless ignoreValueChanges is set.
    if (value < lower || value > upper) {
        commit(value < lower ? lower : upper);
        if (!editTimer.isActive()) {
            setPending(value);
            showText(pendingText);
        }
        if (!ignoreValueChanges)
            emit valueChanged(roundTo(value, precision));
    }
    if (popup) {
        const bool wasBlocked = popup->blockSignals(true);
        // Puts the pop-up on the field's value, whatever setRange did to the pop-up's own.
        popup->setValue0(value);
        popup->blockSignals(wasBlocked);
    }
}

void LineEditNumberNG::setValuePrecision(int digits)
{
    precision = digits;
    if (popup)
        popup->setValuePrecision(digits);
    // Rewrites valueText with the new number of digits; the result is dropped, so this method
    // announces no change.
    commit(value);
    updateWidth();
}

void LineEditNumberNG::setIntegerDigits(int digits, bool shrink)
{
    integerDigits = digits;
    allowShrink = shrink;
    updateWidth();
}

void LineEditNumberNG::updateWidth(bool polish)
{
    // The style sheet's font decides the width.
    if (polish)
        ensurePolished();
    // A minus sign counts as a digit here. With integerDigits 2, a range of 0 to 100 and 2
    // decimals, n is 3 and the sample is "0000.000", one spare digit on each side of the point; an
    // enabled slider adds two more for its button.
    const int n = std::max({integerDigits,
                            int(QString::number(minimum, 'f', 0).size()),
                            int(QString::number(maximum, 'f', 0).size())});
    QString sample(n + 1, QLatin1Char('0'));
    if (precision > 0)
        sample += QLatin1Char('.') + QString(precision + 1, QLatin1Char('0'));
    if (popupEnabled)
        sample += QStringLiteral("00");
    const int width = fontMetrics().horizontalAdvance(sample);
    setMinimumWidth(width);
    if (allowShrink)
        setMaximumWidth(width);
}

void LineEditNumberNG::textEdited(QString newText)
{
    // Text that is no number counts as 0.
    setPending(parseNumber(newText));
    // Sent on each edit, even if the pending text is the same. The field is not rewritten, so a
    // half-typed number stays as typed until it is accepted.
    emit valueChanging(roundTo(pendingValue, precision));
    // Starting a running timer restarts it, so the timeout counts from the last edit.
    if (editTimeoutEnabled)
        editTimer.start();
}

void LineEditNumberNG::editTimeout()
{
    showText(valueText);
    // Receivers that followed the abandoned edit are led back to the committed value.
    emit valueChanging(roundTo(value, precision));
    selectAll();
}

void LineEditNumberNG::acceptTypedText()
{
    accept(text());
}

void LineEditNumberNG::setDisabledContent(QString content)
{
    // Only stored here; it appears the next time showText runs on a disabled field.
    disabledContent = content;
}

void LineEditNumberNG::setEditTimeout(int timeout)
{
    editTimeoutMs = timeout;
    editTimer.setInterval(timeout);
}

void LineEditNumberNG::enableEditTimeout(bool enable)
{
    // While this is off, typing does not start the timer, so setValue may replace text that is
    // being typed.
    editTimeoutEnabled = enable;
}

void LineEditNumberNG::setIndicatorIcon(QPixmap pixmap)
{
    // A null pixmap takes the indicator away.
    if (pixmap.isNull()) {
        removeAction(indicatorAction);
        return;
    }
    indicatorAction->setIcon(QIcon(pixmap));
    addAction(indicatorAction, QLineEdit::LeadingPosition);
}

void LineEditNumberNG::changeEvent(QEvent *event)
{
    QLineEdit::changeEvent(event);
    // Disabling shows the disabled content, enabling the number again.
    if (event->type() == QEvent::EnabledChange && !editTimer.isActive())
        showText(pendingText);
    // The sheet's font arrives when the field is polished.
    if (event->type() == QEvent::FontChange)
        updateWidth(false);
}

// ---- Pop-up slider ---------------------------------------------------------

void LineEditNumberNG::popUpSliderEnable(bool enable, bool logarithmic)
{
    popupEnabled = enable;
    if (enable) {
        if (popup)
            popup->setScaleType(logarithmic ? ScaleSliderNG::QuadraticContinuous
                                            : ScaleSliderNG::LinearContinuous);
        addAction(popupAction, QLineEdit::TrailingPosition);
    } else {
        removeAction(popupAction);
    }
}

void LineEditNumberNG::priPopupSliderVisibilityChange(bool)
{
    if (!popup)
        return;
    if (popupEnabled && popup->isHidden()) {
        // Shown before it is placed, because placePopup moves only a visible pop-up.
        popup->show();
        placePopup();
    } else {
        popup->hide();
    }
}

void LineEditNumberNG::placePopup()
{
    const QPoint global = mapToGlobal(QPoint(0, 0));
    const int pw = popup->width();
    // Centres the pop-up under the field, relative to mainWindowPos. A field at 500,300 of size
    // 100 by 20, with the window at 100,100, gives 320,223, so the pop-up moves to 420,323. The
    // window position cancels out in the move, so the place is right even before the window has
    // announced one.
    popupPos = QPoint(int(width() * 0.5 + global.x() - pw * 0.5 - mainWindowPos.x()),
                      global.y() - mainWindowPos.y() + height() + kPopupGap);
    if (popup->isVisible())
        popup->move(mainWindowPos + popupPos);
}

void LineEditNumberNG::popUpSliderHide()
{
    if (popupEnabled && popup && popup->isVisible())
        popup->hide();
}

void LineEditNumberNG::priPopupSliderValueChanging(double v)
{
    pendingValue = v;
    // Clamps and formats the value; nothing is committed yet, so the slider is not written to
    // while it moves.
    setPending(v);
    showText(pendingText);
    emit valueChanging(roundTo(pendingValue, precision));
}

void LineEditNumberNG::priPopupSliderValueChanged(double)
{
    // Commits the displayed text, not the slider's own number: a drag to 3.14159 at 2 digits
    // commits 3.14, which commit then hands back to the slider.
    accept(pendingText);
    selectAll();
}

// ---- Main window ---------------------------------------------------------

void LineEditNumberNG::showEvent(QShowEvent *event)
{
    QLineEdit::showEvent(event);
    // The field may have been given to another window since it was created, so the window is
    // looked up at each showing; UniqueConnection keeps repeated showings from connecting twice.
    followMainWindow();
}

void LineEditNumberNG::followMainWindow()
{
    // A window that announces its moves and resizes takes the pop-up away
    // when it moves.
    QWidget *mainWindow = window();
    // A field that is its own window has no main window to follow.
    if (mainWindow == this)
        return;
    // The signals are looked up by signature, so any window class that declares them will do, and
    // one without them causes no connect warning.
    const QMetaObject *meta = mainWindow->metaObject();
    if (meta->indexOfSignal("sigMainWindowMoved(QPoint,QPoint)") >= 0)
        connect(mainWindow, SIGNAL(sigMainWindowMoved(QPoint,QPoint)), this,
                SLOT(slotMainWindowMoved(QPoint,QPoint)), Qt::UniqueConnection);
    if (meta->indexOfSignal("sigMainWindowResized(QRect)") >= 0)
        connect(mainWindow, SIGNAL(sigMainWindowResized(QRect)), this,
                SLOT(slotMainWindowResized(QRect)), Qt::UniqueConnection);
}

void LineEditNumberNG::slotMainWindowMoved(QPoint, QPoint newGlobalPos)
{
    // The pop-up is a separate window and would stay behind; it is hidden, and the next opening
    // places it anew.
    mainWindowPos = newGlobalPos;
    if (popup)
        popup->hide();
}

void LineEditNumberNG::slotMainWindowResized(QRect globalRect)
{
    // A resize can shift the field inside the window, so the pop-up closes here too.
    mainWindowPos = globalRect.topLeft();
    if (popup)
        popup->hide();
}
