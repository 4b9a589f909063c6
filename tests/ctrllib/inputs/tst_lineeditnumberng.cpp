// ctest-label: gui
// The NG number field: clamping in either range order, the rounding of
// every value it sends, committed and pending values with the edit
// time-out, typed texts that are no finite number, the disabled content, the width sample, and the pop-up slider
// (placing, values from it, hidden when the main window moves).
#include "flashtest.h"
#include "librarysheet.h"
#include "lineeditnumberng.h"
#include "scalesliderng.h"

#include <QSignalSpy>

namespace {

// Short, so that a test can sit through a real edit time-out. The wait below is just an upper
// limit: the polling checks go on as soon as the value fits.
constexpr int kShortTimeoutMs = 50;
constexpr int kWaitMs = 3000;

// Gives the first argument of the latest signal. With no signal it gives NaN, which equals no
// expected number, so a missing signal shows up as a failed comparison and not as an access out of
// range.
double lastValue(const QSignalSpy &spy)
{
    return spy.isEmpty() ? qQNaN() : spy.last().at(0).toDouble();
}

// A window that announces its moves the way the framework's main window
// does.
class AnnouncingWindow : public QWidget
{
    Q_OBJECT
signals:
    // The tests connect nothing to these signals; the field in the window has to find them and
    // react by itself. Both announce a global position, the second as the corner of a rectangle.
    void sigMainWindowMoved(QPoint oldGlobalPos, QPoint newGlobalPos);
    void sigMainWindowResized(QRect globalRect);
};

} // namespace

// Most tests type or set a value and then compare four things: the shown text, the committed
// value, the valueChanging signals for pending input and the valueChanged signals for accepted
// input.
class TestLineEditNumberNG : public QObject
{
    Q_OBJECT

private slots:
    void clampsInEitherOrder_data();
    void clampsInEitherOrder();
    void reversedRangeWritesDebugMessage();
    void sentValuesAreRounded_data();
    void sentValuesAreRounded();
    void setValueIsSilentChangeValueAlwaysSends();
    void rangeMovesValueToNearerBound();
    void typingIsPendingUntilAccepted();
    void nonFiniteTextCountsAsZero_data();
    void nonFiniteTextCountsAsZero();
    void editTimeoutRestoresCommittedValue();
    void editTimeoutCanBeSwitchedOff();
    void precisionReformatsCommittedText();
    void disabledContent();
    void widthSample_data();
    void widthSample();
    void librarySheetStylesTheField();
    void indicatorIcon();
    void popupPlacedUnderField();
    void popupValuesReachTheField();
    void popupHiddenWhenMainWindowMoves();
};

void TestLineEditNumberNG::clampsInEitherOrder_data()
{
    QTest::addColumn<double>("min");
    QTest::addColumn<double>("max");
    QTest::addColumn<double>("set");
    QTest::addColumn<double>("value");

    QTest::newRow("inside") << 0.0 << 10.0 << 4.0 << 4.0;
    QTest::newRow("below") << 0.0 << 10.0 << -4.0 << 0.0;
    QTest::newRow("above") << 0.0 << 10.0 << 14.0 << 10.0;
    // The three reversed rows expect the same results as their ordered twins: with bounds 10 and
    // 0, -4 still becomes 0 and 14 becomes 10.
    QTest::newRow("reversed-inside") << 10.0 << 0.0 << 4.0 << 4.0;
    QTest::newRow("reversed-below") << 10.0 << 0.0 << -4.0 << 0.0;
    QTest::newRow("reversed-above") << 10.0 << 0.0 << 14.0 << 10.0;
}

void TestLineEditNumberNG::clampsInEitherOrder()
{
    QFETCH(double, min);
    QFETCH(double, max);
    QFETCH(double, set);
    QFETCH(double, value);

    LineEditNumberNG field;
    // The expected message must be announced before the call that writes it. An announced message
    // that doesn't come fails the test, so this is done for reversed ranges only.
    if (max < min)
        QTest::ignoreMessage(QtDebugMsg, QRegularExpression("LineEditNumberNG::setRange"));
    field.setRange(min, max);
    field.setValue(set);
    QCOMPARE(field.getValue(), value);
    QCOMPARE(field.text(), QString::number(value, 'f', 2));
    // The pop-up's handle gets the value before it is clamped.
    field.popUpSliderEnable(true, false);
    field.changeValue(set);
    // With 14 set in a range of 0 to 10, the handle has to read 10 as well, in either order of the
    // bounds.
    QCOMPARE(field.popupSlider()->value0(), value);
}

void TestLineEditNumberNG::reversedRangeWritesDebugMessage()
{
    LineEditNumberNG field;
    field.setValue(50.0);
    QSignalSpy changed(&field, &LineEditNumberNG::valueChanged);
    QTest::ignoreMessage(QtDebugMsg, "LineEditNumberNG::setRange - min: 10 max: 0");
    field.setRange(10.0, 0.0);
    // The bounds are taken as 0 and 10, so 50 moves to the nearer one, 10. Unlike setValue, the
    // range change reports the value it moved.
    QCOMPARE(field.getValue(), 10.0);
    QCOMPARE(field.text(), QStringLiteral("10.00"));
    QCOMPARE(changed.count(), 1);
    QCOMPARE(lastValue(changed), 10.0);
}

void TestLineEditNumberNG::sentValuesAreRounded_data()
{
    QTest::addColumn<int>("precision");
    QTest::addColumn<double>("set");
    QTest::addColumn<double>("sent");

    QTest::newRow("p0-half-up") << 0 << 2.5 << 3.0;
    // Halves go up towards the larger number and not away from zero: -2.5 becomes -2, where
    // std::round would give -3. In the same way -0.25 with one decimal becomes -0.2.
    QTest::newRow("p0-negative-half-up") << 0 << -2.5 << -2.0;
    QTest::newRow("p1-negative-half-up") << 1 << -0.25 << -0.2;
    QTest::newRow("p2-down") << 2 << 1.234 << 1.23;
    QTest::newRow("p3-exact") << 3 << 7.125 << 7.125;
}

void TestLineEditNumberNG::sentValuesAreRounded()
{
    QFETCH(int, precision);
    QFETCH(double, set);
    QFETCH(double, sent);

    LineEditNumberNG field;
    // Lets the negative rows through, so that rounding and not clamping decides what is sent.
    field.setRange(-10.0, 10.0);
    field.setValuePrecision(precision);
    QSignalSpy changed(&field, &LineEditNumberNG::valueChanged);
    field.changeValue(set);
    QCOMPARE(changed.count(), 1);
    QCOMPARE(lastValue(changed), sent);
    // The committed value itself keeps its digits.
    QCOMPARE(field.getValue(), set);
    QCOMPARE(LineEditNumberNG::roundTo(set, precision), sent);
}

void TestLineEditNumberNG::setValueIsSilentChangeValueAlwaysSends()
{
    LineEditNumberNG field;
    QSignalSpy changing(&field, &LineEditNumberNG::valueChanging);
    QSignalSpy changed(&field, &LineEditNumberNG::valueChanged);
    field.setValue(12.345);
    // The text is rounded to two decimals, and neither signal is sent.
    QCOMPARE(field.text(), QStringLiteral("12.35"));
    QCOMPARE(changing.count() + changed.count(), 0);

    field.changeValue(12.345);
    // The same value a second time still sends valueChanged, so receivers can't take the signal as
    // proof of a difference.
    field.changeValue(12.345);
    QCOMPARE(changed.count(), 2);
    QCOMPARE(lastValue(changed), 12.35);
    QCOMPARE(changing.count(), 0);
}

void TestLineEditNumberNG::rangeMovesValueToNearerBound()
{
    LineEditNumberNG field;
    field.setValue(30.0);
    QSignalSpy changed(&field, &LineEditNumberNG::valueChanged);

    // 30 lies inside the new range, so nothing moves and nothing is sent.
    field.setRange(0.0, 50.0);
    QCOMPARE(changed.count(), 0);
    field.setRange(40.0, 50.0);
    QCOMPARE(field.getValue(), 40.0);
    QCOMPARE(changed.count(), 1);
    // The third argument makes the change silent: 40 drops to 20 and the text follows, but the
    // signal count stays at 1.
    field.setRange(0.0, 20.0, true);
    QCOMPARE(field.getValue(), 20.0);
    QCOMPARE(field.text(), QStringLiteral("20.00"));
    QCOMPARE(changed.count(), 1);
}

void TestLineEditNumberNG::typingIsPendingUntilAccepted()
{
    LineEditNumberNG field;
    field.setRange(0.0, 100.0);
    field.setValue(5.0);
    QSignalSpy changing(&field, &LineEditNumberNG::valueChanging);
    QSignalSpy changed(&field, &LineEditNumberNG::valueChanged);

    // Selecting first makes the typed keys replace the old text; otherwise they would be added to
    // "5.00".
    field.selectAll();
    QTest::keyClicks(&field, QStringLiteral("12.5"));
    QCOMPARE(field.text(), QStringLiteral("12.5")); // as typed
    // keyClicks sends one key at a time, so unfinished texts such as "1" and "12" are pending
    // values before 12.5. Hence the check of the last signal and not of a count.
    QCOMPARE(lastValue(changing), 12.5);
    QCOMPARE(changed.count(), 0);
    QCOMPARE(field.getValue(), 5.0);
    // The running edit timer marks the text as pending. As long as it runs, the display belongs to
    // the user.
    QVERIFY(field.isEditTimerActive());

    // A value from outside meanwhile is committed but not shown.
    field.setValue(7.0);
    QCOMPARE(field.getValue(), 7.0);
    QCOMPARE(field.text(), QStringLiteral("12.5"));

    // Return accepts the typed text, clamped and formatted.
    field.selectAll();
    QTest::keyClicks(&field, QStringLiteral("250"));
    // The pending value is already clamped, 250 to 100, before it is accepted.
    QCOMPARE(lastValue(changing), 100.0);
    // Emptied so that the count below covers the Return key alone.
    changing.clear();
    QTest::keyClick(&field, Qt::Key_Return);
    QVERIFY(!field.isEditTimerActive());
    QCOMPARE(field.text(), QStringLiteral("100.00"));
    QCOMPARE(changing.count(), 0); // the pending text did not change
    QCOMPARE(changed.count(), 1);
    QCOMPARE(lastValue(changed), 100.0);

    // Text that is no number is pending 0.
    field.selectAll();
    QTest::keyClicks(&field, QStringLiteral("abc"));
    // Text that can't be read gives a usable pending value, so a receiver of valueChanging gets a
    // number here too.
    QCOMPARE(field.getPendingValue(), 0.0);
    QCOMPARE(lastValue(changing), 0.0);
}

void TestLineEditNumberNG::nonFiniteTextCountsAsZero_data()
{
    // QString::toDouble reads these texts as NaN or infinity (an overflow
    // too, while it reports the failure).
    QTest::addColumn<QString>("typed");
    QTest::newRow("nan") << QStringLiteral("nan");
    QTest::newRow("NaN") << QStringLiteral("NaN");
    QTest::newRow("inf") << QStringLiteral("inf");
    QTest::newRow("-inf") << QStringLiteral("-inf");
    QTest::newRow("+INF") << QStringLiteral("+INF");
    // Too large for a double, so it stands for a failed conversion, while the rows above are texts
    // that are read as NaN or infinity.
    QTest::newRow("overflow") << QStringLiteral("1e999");
}

void TestLineEditNumberNG::nonFiniteTextCountsAsZero()
{
    QFETCH(QString, typed);

    LineEditNumberNG field;
    // 0 lies strictly inside this range, so a result of 0 can't be mistaken for a clamped
    // infinity, which would be -50 or 50.
    field.setRange(-50.0, 50.0);
    field.setValue(5.0);
    QSignalSpy changing(&field, &LineEditNumberNG::valueChanging);
    QSignalSpy changed(&field, &LineEditNumberNG::valueChanged);

    field.selectAll();
    QTest::keyClicks(&field, typed);
    QCOMPARE(field.text(), typed); // as typed
    QCOMPARE(field.getPendingValue(), 0.0);
    QCOMPARE(lastValue(changing), 0.0);

    QTest::keyClick(&field, Qt::Key_Return);
    // Accepting rewrites the typed text as the formatted number, so "nan" doesn't stay in the
    // field.
    QCOMPARE(field.text(), QStringLiteral("0.00"));
    QCOMPARE(field.getValue(), 0.0);
    QCOMPARE(field.getValueText(), QStringLiteral("0.00"));
    QCOMPARE(changed.count(), 1);
    QCOMPARE(lastValue(changed), 0.0);
    // Joins the records of both spies and checks each value sent, including those for half-typed
    // texts.
    for (const QList<QVariant> &sent : changing + changed)
        QVERIFY(qIsFinite(sent.at(0).toDouble()));

    // Below a range that excludes 0 the text is clamped like any other 0.
    field.setRange(10.0, 50.0);
    // The new range has just moved the committed 0 to 10 and reported it. The value is set to 20
    // so that the later 10 must come from the typed text, and the spy is emptied to drop that
    // report.
    field.setValue(20.0);
    changed.clear();
    field.selectAll();
    QTest::keyClicks(&field, typed);
    // The text counts as 0 first and is clamped afterwards, which gives the lower bound 10.
    QCOMPARE(field.getPendingValue(), 10.0);
    QTest::keyClick(&field, Qt::Key_Return);
    QCOMPARE(field.text(), QStringLiteral("10.00"));
    QCOMPARE(lastValue(changed), 10.0);
}

void TestLineEditNumberNG::editTimeoutRestoresCommittedValue()
{
    LineEditNumberNG field;
    field.setEditTimeout(kShortTimeoutMs);
    field.setValue(5.0);
    QSignalSpy changing(&field, &LineEditNumberNG::valueChanging);
    QSignalSpy changed(&field, &LineEditNumberNG::valueChanged);

    field.selectAll();
    QTest::keyClicks(&field, QStringLiteral("9"));
    // Arrives while "9" is pending, so it is stored but not shown. The time-out must then restore
    // this 6 and not the 5 from before the typing.
    field.setValue(6.0);
    QCOMPARE(field.text(), QStringLiteral("9"));
    // Polls with the event loop running, which the edit timer needs in order to fire.
    QTRY_COMPARE_WITH_TIMEOUT(field.text(), QStringLiteral("6.00"), kWaitMs);
    // Receivers that followed the pending 9 are told to go back to 6 through valueChanging.
    // Nothing was accepted, so valueChanged stays silent.
    QCOMPARE(lastValue(changing), 6.0);
    // The restored text is selected, so the next key replaces it.
    QCOMPARE(field.selectedText(), QStringLiteral("6.00"));
    QCOMPARE(changed.count(), 0);
}

void TestLineEditNumberNG::editTimeoutCanBeSwitchedOff()
{
    LineEditNumberNG field;
    field.enableEditTimeout(false);
    field.selectAll();
    QTest::keyClicks(&field, QStringLiteral("9"));
    // Typing starts no timer now, so the typed text isn't protected against values from outside.
    QVERIFY(!field.isEditTimerActive());
    // Without a running time-out values from outside are shown at once.
    field.setValue(6.0);
    QCOMPARE(field.text(), QStringLiteral("6.00"));
}

void TestLineEditNumberNG::precisionReformatsCommittedText()
{
    LineEditNumberNG field;
    field.setValue(1.5);
    field.setValuePrecision(3);
    // getValueText() uses the new precision at once, while the shown text waits for the next
    // setValue. Setting the same 1.5 again is enough to refresh it.
    QCOMPARE(field.getValueText(), QStringLiteral("1.500"));
    QCOMPARE(field.text(), QStringLiteral("1.50")); // not refreshed
    // The pop-up slider exists and takes the precision even though it hasn't been enabled.
    QCOMPARE(field.popupSlider()->getValuePrecision(), 3);
    field.setValue(1.5);
    QCOMPARE(field.text(), QStringLiteral("1.500"));
}

void TestLineEditNumberNG::disabledContent()
{
    LineEditNumberNG field;
    field.setDisabledContent(QStringLiteral("---"));
    field.setValue(3.0);
    // The replacement text has no effect while the field is enabled.
    QCOMPARE(field.text(), QStringLiteral("3.00"));
    field.setEnabled(false);
    QCOMPARE(field.text(), QStringLiteral("---"));
    // The value is stored behind the replacement text and appears when the field is enabled again.
    field.setValue(4.0);
    QCOMPARE(field.text(), QStringLiteral("---"));
    field.setEnabled(true);
    QCOMPARE(field.text(), QStringLiteral("4.00"));

    // Without a disabled content a disabled field shows its number.
    LineEditNumberNG plain;
    plain.setEnabled(false);
    plain.setValue(2.0);
    QCOMPARE(plain.text(), QStringLiteral("2.00"));
}

void TestLineEditNumberNG::widthSample_data()
{
    QTest::addColumn<int>("integerDigits");
    QTest::addColumn<int>("precision");
    QTest::addColumn<double>("max");
    QTest::addColumn<bool>("popup");
    QTest::addColumn<bool>("shrink");
    QTest::addColumn<QString>("sample");

    // The part before the dot is the longer of the asked digits and the range bound, plus one:
    // 1000 has four digits, so five zeros. After the dot stand the decimals plus one, and two more
    // with the pop-up: 2 + 1 + 2 = 5.
    QTest::newRow("range-decides") << 3 << 2 << 1000.0 << true << false << "00000.00000";
    // Six asked digits outweigh the four of 1000, giving 6 + 1 zeros, then 2 + 1 decimals without
    // the pop-up.
    QTest::newRow("digits-decide") << 6 << 2 << 1000.0 << false << true << "0000000.000";
    // With precision 0 the dot and the extra decimal are left out: two digits for 50, plus one.
    QTest::newRow("no-decimals") << 1 << 0 << 50.0 << false << true << "000";
    // The minus sign takes a place too: "-100" is four characters, plus one gives five zeros.
    QTest::newRow("negative-bound") << 1 << 1 << -100.0 << false << false << "00000.00";
}

void TestLineEditNumberNG::widthSample()
{
    QFETCH(int, integerDigits);
    QFETCH(int, precision);
    QFETCH(double, max);
    QFETCH(bool, popup);
    QFETCH(bool, shrink);
    QFETCH(QString, sample);

    LineEditNumberNG field;
    // The sheet's rule selects by this property, so it is set before the sheet is applied and the
    // widget is styled.
    field.setProperty("type", QStringLiteral("heading"));
    field.setStyleSheet(QStringLiteral("LineEditNumberNG[type=\"heading\"] { font-size: 30px; }"));
    // The lower bound is 0, so a negative maximum makes the range reversed and the debug message
    // is due.
    if (max < 0)
        QTest::ignoreMessage(QtDebugMsg, QRegularExpression("LineEditNumberNG::setRange"));
    field.setRange(0.0, max);
    field.popUpSliderEnable(popup, false);
    field.setValuePrecision(precision);
    // Comes last, when range, pop-up and precision, which all count towards the sample, are in
    // place.
    field.setIntegerDigits(integerDigits, shrink);
    QCOMPARE(field.font().pixelSize(), 30);
    QCOMPARE(field.minimumWidth(), field.fontMetrics().horizontalAdvance(sample));
    // With shrink the width is fixed to the sample; without it the sample is just the minimum and
    // a layout may stretch the field.
    if (shrink)
        QCOMPARE(field.maximumWidth(), field.minimumWidth());
    else
        QCOMPARE(field.maximumWidth(), QWIDGETSIZE_MAX);
}

void TestLineEditNumberNG::librarySheetStylesTheField()
{
    // Set before the fields are built, and removed again before the comparisons, so that a failure
    // can't leave the sheet on the application for later tests.
    qApp->setStyleSheet(ctrltest::librarySheet());
    LineEditNumberNG heading;
    heading.setProperty("type", QStringLiteral("heading"));
    heading.setIntegerDigits(2); // polishes and measures in the sheet's font
    LineEditNumberNG text;
    text.setProperty("type", QStringLiteral("text"));
    text.setProperty("flat", true);
    text.setIntegerDigits(2);
    const int headingSize = heading.font().pixelSize();
    const int textSize = text.font().pixelSize();
    const int headingWidth = heading.minimumWidth();
    // Measured while the sheet is still set, in the same 30 pixel font the field used.
    const int expectedWidth = heading.fontMetrics().horizontalAdvance(QStringLiteral("0000.000"));
    qApp->setStyleSheet(QString());

    QCOMPARE(headingSize, 30);
    QCOMPARE(textSize, 14);
    QCOMPARE(headingWidth, expectedWidth);
}

void TestLineEditNumberNG::indicatorIcon()
{
    LineEditNumberNG field;
    QPixmap lamp(8, 8);
    lamp.fill(Qt::red);
    field.setIndicatorIcon(lamp);
    QVERIFY(field.actions().contains(field.getIndicatorAction()));
    QVERIFY(!field.getIndicatorAction()->icon().isNull());
    // A null pixmap takes the action out of the field. The action object itself lives on, so it
    // can still be asked for.
    field.setIndicatorIcon(QPixmap());
    QVERIFY(!field.actions().contains(field.getIndicatorAction()));

    field.popUpSliderEnable(true, true);
    QVERIFY(field.actions().contains(field.getPopupAction()));
    // The second argument picks the scale: true for quadratic, false for linear. The enum is cast
    // because getScaleType() returns an int.
    QCOMPARE(field.popupSlider()->getScaleType(), int(ScaleSliderNG::QuadraticContinuous));
    field.popUpSliderEnable(true, false);
    QCOMPARE(field.popupSlider()->getScaleType(), int(ScaleSliderNG::LinearContinuous));
    field.popUpSliderEnable(false, false);
    QVERIFY(!field.actions().contains(field.getPopupAction()));
}

void TestLineEditNumberNG::popupPlacedUnderField()
{
    QWidget window;
    window.resize(500, 300);
    // The window is the parent and deletes the field, so there is no delete here.
    auto *field = new LineEditNumberNG(&window);
    field->setGeometry(100, 50, 120, 30);
    window.show();
    // Global positions and visibility can be relied on only once the window is on the screen.
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    // Not offered: the button does nothing.
    field->getPopupAction()->trigger();
    // The action exists before the pop-up is offered, but triggering it must not open anything.
    QVERIFY(field->popupSlider()->isHidden());

    field->popUpSliderEnable(true, false);
    field->getPopupAction()->trigger();
    ScaleSliderNG *popup = field->popupSlider();
    QVERIFY(popup->isVisible());
    const QPoint global = field->mapToGlobal(QPoint(0, 0));
    // Centres the pop-up under the field with a gap of 3 pixels. With a field 120 wide and a
    // pop-up 200 wide, the left edge is 60 - 100 = 40 pixels left of the field's, and the top is
    // 30 + 3 = 33 below the field's top.
    const QPoint expected(int(field->width() * 0.5 + global.x() - popup->width() * 0.5),
                          global.y() + field->height() + 3);
    QCOMPARE(field->getPopupPos(), expected);
    // The window system may place the pop-up a little later, so its real position is polled, while
    // the computed one is compared at once.
    QTRY_COMPARE_WITH_TIMEOUT(popup->pos(), expected, kWaitMs);

    // The action toggles: it closes an open pop-up and opens a closed one. popUpSliderHide()
    // closes it without the action.
    field->getPopupAction()->trigger();
    QVERIFY(popup->isHidden());
    field->getPopupAction()->trigger();
    QVERIFY(popup->isVisible());
    field->popUpSliderHide();
    QVERIFY(popup->isHidden());
}

void TestLineEditNumberNG::popupValuesReachTheField()
{
    LineEditNumberNG field;
    field.setRange(0.0, 80.0);
    // The linear scale matters for the numbers below: handle position 50000 is halfway, so a range
    // of 0 to 80 gives 40.
    field.popUpSliderEnable(true, false);
    QCOMPARE(field.popupSlider()->getMaximum(), 80.0);
    QSignalSpy changing(&field, &LineEditNumberNG::valueChanging);
    QSignalSpy changed(&field, &LineEditNumberNG::valueChanged);

    // Dragging: pending values only.
    field.popupSlider()->setHandlePosition0(50000);
    QCOMPARE(field.text(), QStringLiteral("40.00"));
    QCOMPARE(lastValue(changing), 40.0);
    QCOMPARE(changed.count(), 0);
    // The drag changes the shown text but not the committed value, just as typing does.
    QCOMPARE(field.getValue(), 0.0);

    // Releasing accepts the pending value and selects it.
    field.popupSlider()->changeHandlePosition0(50000);
    QCOMPARE(field.getValue(), 40.0);
    QCOMPARE(changed.count(), 1);
    QCOMPARE(lastValue(changed), 40.0);
    QCOMPARE(field.selectedText(), QStringLiteral("40.00"));
}

void TestLineEditNumberNG::popupHiddenWhenMainWindowMoves()
{
    AnnouncingWindow window;
    window.resize(400, 200);
    auto *field = new LineEditNumberNG(&window);
    field->setGeometry(20, 20, 120, 30);
    field->popUpSliderEnable(true, false);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    field->getPopupAction()->trigger();
    QVERIFY(field->popupSlider()->isVisible());
    // The window isn't really moved; the announcement alone must close the pop-up. The field keeps
    // the second point, the new corner.
    emit window.sigMainWindowMoved(QPoint(0, 0), QPoint(40, 60));
    QVERIFY(field->popupSlider()->isHidden());
    QCOMPARE(field->getMainWindowPos(), QPoint(40, 60));

    // Placed again relative to the new main-window corner: the same spot.
    field->getPopupAction()->trigger();
    const QPoint global = field->mapToGlobal(QPoint(0, 0));
    // The stored position is relative to the announced corner: with the field 30 high, it is the
    // field's global y - 60 + 30 + 3. On the screen the pop-up still belongs 33 pixels below the
    // field's top, as the next check shows.
    QCOMPARE(field->getPopupPos().y(), global.y() - 60 + field->height() + 3);
    QTRY_COMPARE_WITH_TIMEOUT(field->popupSlider()->pos().y(), global.y() + field->height() + 3,
                              kWaitMs);

    // The pop-up is open again at this point, so the check proves that a resize closes it too. Of
    // the rectangle, the top left corner is kept as the main window position.
    emit window.sigMainWindowResized(QRect(5, 6, 400, 200));
    QVERIFY(field->popupSlider()->isHidden());
    QCOMPARE(field->getMainWindowPos(), QPoint(5, 6));
}

// As in the other test, the .moc include has to follow, here for two Q_OBJECT classes: the
// announcing window and the test itself.
FLASH_TEST_GUI_MAIN(TestLineEditNumberNG)
#include "tst_lineeditnumberng.moc"
