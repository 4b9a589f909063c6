// ctest-label: gui
// The combo slider: refilling the scale and unit choosers (and the field's
// width), the slider's settings per unit, a typed value (snapped, entered,
// clamped), the nudge with and without a step list (and its step of one
// significant digit, also for a number without digits), the hold-off that
// keeps outside values back and applies the newest, and the edit mode.
#include "flashtest.h"

#include "combobox.h"
#include "comboslider.h"
#include "dropdown.h"
#include "combosliderscale.h"
#include "combosliderunit.h"
#include "lineeditnumber.h"
#include "scaleslider.h"

#include <QSignalSpy>

#include <memory>

namespace {

// The polling waits below end as soon as their condition holds, so this limit costs time just when
// a check fails. It has to stay well above the hold-off of 50 ms.
constexpr int kWaitMs = 3000;
// The hold-off set in makeSlider(). The checks that run directly after a nudge have to finish
// within it, and the waits for its end must fit into kWaitMs.
constexpr int kShortHoldOffMs = 50;

// Scale 0 "Power": unit 0 "mW" 0..100 with 2 decimals, unit 1 "steps"
// with the step list 1, 2, 5. Scale 1 "Gain": unit 0 "x" 0.001..1000 with
// 3 significant digits, unit 1 "log" logarithmic with steps at decades.
ComboSlider *makeSlider()
{
    // The caller takes over the returned slider; the tests put it into a unique_ptr at once.
    auto *slider = new ComboSlider;
    auto *power = new ComboSliderScale(QStringLiteral("Power"));
    power->addUnit(new ComboSliderUnit(QStringLiteral("mW"), 0, 100, 2));
    // The fifth argument says how the fourth is read: false as decimals, true (unit "x" below) as
    // significant digits. The sixth is the scale type that unitSettingsReachSlider() reads back
    // from the slider.
    power->addUnit(new ComboSliderUnit(QStringLiteral("steps"), 1, 5, 0, false, 2, {1, 2, 5}));
    auto *gain = new ComboSliderScale(QStringLiteral("Gain"));
    gain->addUnit(new ComboSliderUnit(QStringLiteral("x"), 0.001, 1000, 3, true, 1));
    // The range is given in values, but the steps of this logarithmic unit are exponents of ten:
    // 0, 1, 2, 3 stand for 1, 10, 100, 1000. The nudge rows rely on it, going from 10 to 100 or to
    // 1.
    gain->addUnit(new ComboSliderUnit(QStringLiteral("log"), 1, 1000, 0, false, 1, {0, 1, 2, 3}));
    slider->addScale(power);
    slider->addScale(gain);
    slider->setFeedbackHoldOffMs(kShortHoldOffMs);
    return slider;
}


} // namespace

// Each test builds its own slider, so no state passes from one to the next. Most start from
// makeSlider(), bring the slider into a state through its setters, and attach the signal spies
// just before the step under test, so that signals of the preparation are not counted. The spies
// name the signals as text, which Qt resolves at run time: a renamed signal still compiles here
// and has to be renamed by hand.
class TestComboSlider : public QObject
{
    Q_OBJECT

private slots:
    void refillsChoosersAndField();
    void scaleAndUnitChoiceFromOutside();
    void choiceByUserAnnouncesIndexes();
    void unitSettingsReachSlider();
    void unitRangeClampsValue();
    // Qt Test pairs a slot with the one of the same name plus _data and runs it once per row, so
    // the two names must change together.
    void acceptTypedValue_data();
    void acceptTypedValue();
    void nudge_data();
    void nudge();
    void significantStep_data();
    void significantStep();
    void holdOffDefersOutsideValues();
    void holdOffWithoutOutsideValueKeepsNudge();
    void editModeCancelRestores();
    void titlesVisibilityAndEnabled();
    void withoutUnitNothingHappens();
};

void TestComboSlider::refillsChoosersAndField()
{
    std::unique_ptr<ComboSlider> slider(makeSlider());
    // No refill is called here: adding scales and units in makeSlider() has to be enough to fill
    // both choosers and select the first entries.
    QCOMPARE(slider->getScaleCombo()->count(), 2);
    QCOMPARE(slider->getScaleCombo()->currentIndex(), 0);
    QCOMPARE(slider->getScaleCombo()->text(), QStringLiteral("Power"));
    QCOMPARE(slider->getUnitCombo()->count(), 2);
    QCOMPARE(slider->getUnitCombo()->text(), QStringLiteral("mW"));
    // The field gets what the unit chooser leaves of 150 pixels; a hint of 50 would give a field
    // of 100. The hint depends on font and style, so the expected width is computed from it. Equal
    // minimum and maximum make the width fixed.
    const int width = 150 - slider->getUnitCombo()->sizeHint().width();
    QCOMPARE(slider->getInput()->minimumWidth(), width);
    QCOMPARE(slider->getInput()->maximumWidth(), width);

    // A refill keeps the chosen scale and starts its units from the first.
    slider->setCurrentScaleIndex(1);
    // Unit 1 is chosen first because a refill that wrongly kept the unit could not be told from a
    // correct one if unit 0 were already current.
    slider->setCurrentUnitIndex(1);
    QSignalSpy selection(slider.get(), SIGNAL(selectionChanged(int,int)));
    slider->updateScaleCombo();
    QCOMPARE(slider->getScaleCombo()->currentIndex(), 1);
    QCOMPARE(slider->getUnitCombo()->currentIndex(), 0);
    QCOMPARE(slider->getUnitCombo()->text(), QStringLiteral("x"));
    // Both choosers are refilled, yet the selection is announced once, with the kept scale 1 and
    // the restarted unit 0.
    QCOMPARE(selection.count(), 1);
    QCOMPARE(selection.at(0), (QVariantList{1, 0}));
}

void TestComboSlider::scaleAndUnitChoiceFromOutside()
{
    std::unique_ptr<ComboSlider> slider(makeSlider());
    QSignalSpy scaleChanged(slider.get(), SIGNAL(scaleIndexChanged(int)));
    QSignalSpy unitChanged(slider.get(), SIGNAL(unitIndexChanged(int)));
    QSignalSpy selection(slider.get(), SIGNAL(selectionChanged(int,int)));
    slider->setCurrentScaleIndex(5);  // clamped to the last scale
    QCOMPARE(slider->getScaleCombo()->currentIndex(), 1);
    QCOMPARE(slider->getUnitCombo()->text(), QStringLiteral("x"));
    // A clamped index is announced like a valid one: 5 becomes 1, the highest index of two scales.
    QCOMPARE(selection.count(), 1);
    slider->setCurrentUnitIndex(1);
    QCOMPARE(slider->currentUnit()->getName(), QStringLiteral("log"));
    QCOMPARE(slider->getSlider()->getScaleType(), 1);
    // Choices made by the program are announced through selectionChanged, not through the two
    // index signals, which belong to the user's choice in the next test. Counts cannot be
    // negative, so a sum of 0 means that both are 0.
    QCOMPARE(scaleChanged.count() + unitChanged.count(), 0);
    // Announces the present selection again without changing it. The spy already holds earlier
    // entries, hence last().
    slider->emitSelectionIndexes();
    QCOMPARE(selection.last(), (QVariantList{1, 1}));
}

void TestComboSlider::choiceByUserAnnouncesIndexes()
{
    std::unique_ptr<ComboSlider> slider(makeSlider());
    QSignalSpy scaleChanged(slider.get(), SIGNAL(scaleIndexChanged(int)));
    QSignalSpy unitChanged(slider.get(), SIGNAL(unitIndexChanged(int)));
    // Stands in for the user's choice: checkCurrentIndex() sends the chooser's signals, while its
    // setCurrentIndex() is silent (see tst_dropdowns.cpp).
    slider->getScaleCombo()->checkCurrentIndex(1);
    QCOMPARE(scaleChanged.count(), 1);
    QCOMPARE(scaleChanged.at(0).at(0).toInt(), 1);
    QCOMPARE(slider->getUnitCombo()->text(), QStringLiteral("x"));
    // The scale choice has already refilled this chooser, so index 1 now means "log" of "Gain" and
    // no longer "steps" of "Power".
    slider->getUnitCombo()->checkCurrentIndex(1);
    QCOMPARE(unitChanged.count(), 1);
    QCOMPARE(slider->currentUnit()->getName(), QStringLiteral("log"));
}

void TestComboSlider::unitSettingsReachSlider()
{
    std::unique_ptr<ComboSlider> slider(makeSlider());
    // Fetched once and read again after the unit change: the slider has to be set up anew, not
    // replaced, or this pointer would be stale.
    ScaleSlider *scale = slider->getSlider();
    QCOMPARE(scale->getScaleType(), 0);
    QCOMPARE(scale->getMinimum(), 0.0);
    QCOMPARE(scale->getMaximum(), 100.0);
    QCOMPARE(scale->getPrecision(), 2);
    slider->setCurrentUnitIndex(1);
    QCOMPARE(scale->getScaleType(), 2);
    QCOMPARE(scale->getStepList(), (QList<double>{1, 2, 5}));
    QCOMPARE(scale->getMinimum(), 1.0);
    QCOMPARE(scale->getMaximum(), 5.0);
    // The value was below the unit's minimum: it is raised to it.
    QCOMPARE(slider->value(), 1.0);
    // The text follows the raised value and the new unit's 0 decimals: "1", not "1.00".
    QCOMPARE(slider->getInput()->text(), QStringLiteral("1"));
}

void TestComboSlider::unitRangeClampsValue()
{
    std::unique_ptr<ComboSlider> slider(makeSlider());
    slider->setValue(80);
    QCOMPARE(slider->value(), 80.0);
    QCOMPARE(slider->getInput()->text(), QStringLiteral("80.00"));
    // The arguments are scale, unit, minimum and maximum. The new maximum of 50 lies below the
    // value of 80, so value and text both have to come down to it.
    slider->setUnitRange(0, 0, 0, 50);
    QCOMPARE(slider->currentUnit()->getMaximum(), 50.0);
    QCOMPARE(slider->value(), 50.0);
    QCOMPARE(slider->getInput()->text(), QStringLiteral("50.00"));
    // A unit index outside the scale changes no unit; the slider is
    // refreshed anyway. An invalid scale index does nothing.
    slider->setUnitRange(0, 7, 0, 10);
    slider->setUnitRange(4, 0, 0, 10);
    // Had either call reached the current unit, its maximum would be 10 and the value would have
    // been cut to 10.
    QCOMPARE(slider->value(), 50.0);
    QCOMPARE(slider->currentUnit()->getMaximum(), 50.0);
}

void TestComboSlider::acceptTypedValue_data()
{
    QTest::addColumn<int>("unit");
    QTest::addColumn<QString>("typed");
    // What valueEntered carries: the typed number after snapping to a step but before clamping, so
    // 150 is still 150 here.
    QTest::addColumn<double>("entered");
    // What valueChanged carries and the slider keeps: the entered number clamped to the unit's
    // range, so 150 becomes 100.
    QTest::addColumn<double>("accepted");
    QTest::addColumn<QString>("shown");
    // Rounding concerns the text alone: the value keeps its third decimal while the field shows
    // two.
    QTest::newRow("inside") << 0 << "12.345" << 12.345 << 12.345 << "12.35";
    QTest::newRow("above maximum") << 0 << "150" << 150.0 << 100.0 << "100.00";
    QTest::newRow("below minimum") << 0 << "-3" << -3.0 << 0.0 << "0.00";
    // With the steps 1, 2, 5 the typed 3.4 is 1.4 away from 2 and 1.6 away from 5, so 2 wins.
    QTest::newRow("snapped to nearest step") << 1 << "3.4" << 2.0 << 2.0 << "2";
    // 3.5 is 1.5 away from both 2 and 5; on a tie the higher step is taken.
    QTest::newRow("half-way 3.5 goes up") << 1 << "3.5" << 5.0 << 5.0 << "5";
    QTest::newRow("half-way goes up") << 1 << "1.5" << 2.0 << 2.0 << "2";
}

void TestComboSlider::acceptTypedValue()
{
    QFETCH(int, unit);
    QFETCH(QString, typed);
    QFETCH(double, entered);
    QFETCH(double, accepted);
    QFETCH(QString, shown);
    std::unique_ptr<ComboSlider> slider(makeSlider());
    slider->setCurrentUnitIndex(unit);
    slider->enterEditMode();
    QVERIFY(slider->isEditing());
    // The spies come after the unit choice, because choosing "steps" already raises the value from
    // 0 to 1.
    QSignalSpy enteredSpy(slider.get(), SIGNAL(valueEntered(double)));
    QSignalSpy changedSpy(slider.get(), SIGNAL(valueChanged(double)));
    // The qualified name calls the base class's setText(), whatever the number field itself
    // declares under that name, so the raw text arrives as if typed.
    slider->getInput()->QLineEdit::setText(typed);
    slider->acceptInputValue();
    QVERIFY(!slider->isEditing());
    QCOMPARE(enteredSpy.count(), 1);
    QCOMPARE(enteredSpy.at(0).at(0).toDouble(), entered);
    QCOMPARE(changedSpy.count(), 1);
    // QCOMPARE allows doubles a small relative difference. For an expected 0, as in the row "below
    // minimum", that leaves no room at all.
    QCOMPARE(changedSpy.at(0).at(0).toDouble(), accepted);
    QCOMPARE(slider->value(), accepted);
    QCOMPARE(slider->getInput()->text(), shown);
}

void TestComboSlider::nudge_data()
{
    QTest::addColumn<int>("scale");
    QTest::addColumn<int>("unit");
    QTest::addColumn<double>("start");
    QTest::addColumn<QString>("typed"); // typed into the field after the start, unless empty
    QTest::addColumn<int>("direction");
    QTest::addColumn<double>("result");
    QTest::addColumn<QString>("shown");
    const QString none;
    // Without a step list and with fixed decimals, the step is one unit of the last decimal: 0.01
    // for 2 decimals. The direction multiplies it, so -3 takes 1.00 to 0.97.
    QTest::newRow("no steps, up one hundredth") << 0 << 0 << 1.0 << none << 1 << 1.01 << "1.01";
    QTest::newRow("no steps, three down") << 0 << 0 << 1.0 << none << -3 << 0.97 << "0.97";
    QTest::newRow("no steps, clamped at maximum")
        << 0 << 0 << 100.0 << none << 1 << 100.0 << "100.00";
    // With 3 significant digits the step follows the size of the number: 1 for 123, 0.01 for 4.56,
    // 0.0001 for 0.0123.
    QTest::newRow("significant 123 up") << 1 << 0 << 123.0 << none << 1 << 124.0 << "124";
    QTest::newRow("significant 4.56 up") << 1 << 0 << 4.56 << none << 1 << 4.57 << "4.57";
    QTest::newRow("significant 0.0123 down")
        << 1 << 0 << 0.0123 << none << -1 << 0.0122 << "0.0122";
    // Typed texts that read as infinity end at the range's bound.
    QTest::newRow("significant typed inf up") << 1 << 0 << 1.0 << "inf" << 1 << 1000.0 << "1000";
    // A step added to minus infinity is still minus infinity, so even a nudge upwards ends at the
    // lower bound of 0.001.
    QTest::newRow("significant typed -inf up")
        << 1 << 0 << 1.0 << "-inf" << 1 << 0.001 << "0.00100";
    QTest::newRow("steps 2 up") << 0 << 1 << 2.0 << none << 1 << 5.0 << "5";
    QTest::newRow("steps 2 down") << 0 << 1 << 2.0 << none << -1 << 1.0 << "1";
    QTest::newRow("steps 5 up stays") << 0 << 1 << 5.0 << none << 1 << 5.0 << "5";
    QTest::newRow("steps 1 down stays") << 0 << 1 << 1.0 << none << -1 << 1.0 << "1";
    QTest::newRow("steps only the sign counts") << 0 << 1 << 1.0 << none << 7 << 2.0 << "2";
    // Just a positive direction goes up; 0 is handled like a negative one.
    QTest::newRow("steps direction 0 goes down") << 0 << 1 << 5.0 << none << 0 << 2.0 << "2";
    QTest::newRow("log steps 10 up") << 1 << 1 << 10.0 << none << 1 << 100.0 << "100";
    QTest::newRow("log steps 10 down") << 1 << 1 << 10.0 << none << -1 << 1.0 << "1";
}

void TestComboSlider::nudge()
{
    QFETCH(int, scale);
    QFETCH(int, unit);
    QFETCH(double, start);
    QFETCH(QString, typed);
    QFETCH(int, direction);
    QFETCH(double, result);
    QFETCH(QString, shown);
    std::unique_ptr<ComboSlider> slider(makeSlider());
    // The order matters: a new scale starts again at its first unit, so the unit has to follow the
    // scale. The value comes last because it is clamped to the current unit's range, and 123 would
    // not fit into the 0..100 of "mW".
    slider->setCurrentScaleIndex(scale);
    slider->setCurrentUnitIndex(unit);
    slider->setValue(start);
    if (!typed.isEmpty()) {
        // With everything selected, the first key replaces the text that setValue() wrote.
        slider->getInput()->selectAll();
        QTest::keyClicks(slider->getInput(), typed);
        // Makes sure that the field took each key. If it refused letters, the row would nudge some
        // other text than "inf".
        QCOMPARE(slider->getInput()->text(), typed);
    }
    QSignalSpy changed(slider.get(), SIGNAL(valueChanged(double)));
    slider->nudge(direction);
    // One announcement is expected even where the value stays, as in the row "steps 5 up stays".
    QCOMPARE(changed.count(), 1);
    // Sums such as 1.0 + 0.01 are not exact in binary. The tolerance is far below the smallest
    // step used here, 0.0001.
    QVERIFY(qAbs(changed.at(0).at(0).toDouble() - result) < 1e-9);
    QVERIFY(qAbs(slider->value() - result) < 1e-9);
    QCOMPARE(slider->getInput()->text(), shown);
    QVERIFY(slider->isFeedbackHoldOffActive());
}

// One unit of the precision-th significant digit of the shown number.
void TestComboSlider::significantStep_data()
{
    QTest::addColumn<double>("shownValue");
    QTest::addColumn<int>("precision");
    QTest::addColumn<double>("step");
    // The step is 10^(e - precision + 1), with e the power of ten of the leading digit. 123 has e
    // = 2, so 3 digits give 10^0 = 1; 4.56 has e = 0 and gives 10^-2 = 0.01.
    QTest::newRow("123 with 3") << 123.0 << 3 << 1.0;
    QTest::newRow("4.56 with 3") << 4.56 << 3 << 0.01;
    QTest::newRow("7 with 1") << 7.0 << 1 << 1.0;
    QTest::newRow("-4.56 with 3") << -4.56 << 3 << 0.01;
    // Zero has no leading digit and counts as e = 0, which gives 10^-2.
    QTest::newRow("0 with 3") << 0.0 << 3 << 0.01;
    // No digits to count: the step of 0, as the field shows them as 0.
    QTest::newRow("nan with 3") << qQNaN() << 3 << 0.01;
    QTest::newRow("inf with 3") << qInf() << 3 << 0.01;
    QTest::newRow("-inf with 1") << -qInf() << 1 << 1.0;
}

void TestComboSlider::significantStep()
{
    QFETCH(double, shownValue);
    QFETCH(int, precision);
    QFETCH(double, step);
    QCOMPARE(ComboSlider::significantStep(shownValue, precision), step);
}

void TestComboSlider::holdOffDefersOutsideValues()
{
    std::unique_ptr<ComboSlider> slider(makeSlider());
    slider->setValue(10);
    slider->nudge(1);
    QVERIFY(qAbs(slider->value() - 10.01) < 1e-9);
    // Both values arrive during the hold-off started by the nudge. The 40 is dropped in favour of
    // the newer 42, and neither may show before the hold-off ends.
    slider->setValue(40);
    slider->setValue(42);
    QVERIFY(qAbs(slider->value() - 10.01) < 1e-9);
    QCOMPARE(slider->getInput()->text(), QStringLiteral("10.01"));
    QTRY_COMPARE_WITH_TIMEOUT(slider->value(), 42.0, kWaitMs);
    QCOMPARE(slider->getInput()->text(), QStringLiteral("42.00"));
    // With the hold-off over, an outside value applies at once again, without a wait.
    slider->setValue(7);
    QCOMPARE(slider->value(), 7.0);
}

// After a hold-off in which nothing arrived, the user's value stays (no
// return to an older outside value).
void TestComboSlider::holdOffWithoutOutsideValueKeepsNudge()
{
    std::unique_ptr<ComboSlider> slider(makeSlider());
    slider->setValue(10);
    slider->nudge(1);
    // The first round leaves an outside value behind that was kept back and then applied. If it
    // were still remembered, the end of the second hold-off would put 30 back over the nudged
    // 29.99.
    slider->setValue(30);
    QTRY_COMPARE_WITH_TIMEOUT(slider->value(), 30.0, kWaitMs);
    slider->nudge(-1);
    // Waits for the state and not for a value, because here the value is expected to stay as it
    // is.
    QTRY_VERIFY_WITH_TIMEOUT(!slider->isFeedbackHoldOffActive(), kWaitMs);
    QVERIFY(qAbs(slider->value() - 29.99) < 1e-9);
    QCOMPARE(slider->getInput()->text(), QStringLiteral("29.99"));
}

void TestComboSlider::editModeCancelRestores()
{
    std::unique_ptr<ComboSlider> slider(makeSlider());
    slider->setValue(25);
    slider->enterEditMode();
    // The 70 stands in the field alone; cancelling has to write the slider's value of 25 back over
    // it.
    slider->getInput()->QLineEdit::setText(QStringLiteral("70"));
    slider->cancelEditMode();
    QVERIFY(!slider->isEditing());
    QCOMPARE(slider->value(), 25.0);
    QCOMPARE(slider->getInput()->text(), QStringLiteral("25.00"));

    slider->enterEditMode();
    slider->exitEditMode();
    QVERIFY(!slider->isEditing());
    // Writes the field without touching the value: the text becomes 3.00 while the value stays 25.
    slider->setInputValue(3);
    QCOMPARE(slider->getInput()->text(), QStringLiteral("3.00"));
    QCOMPARE(slider->value(), 25.0);
}

void TestComboSlider::titlesVisibilityAndEnabled()
{
    std::unique_ptr<ComboSlider> slider(makeSlider());
    slider->setScaleTitle(0, QStringLiteral("Output"));
    // There are just two scales, so index 3 has to be ignored. The same holds for unit index 2
    // below.
    slider->setScaleTitle(3, QStringLiteral("none"));
    QCOMPARE(slider->getScales().at(0)->getTitle(), QStringLiteral("Output"));
    // Scale 0 is the current one, so its new title has to appear on the closed chooser as well as
    // in the scale.
    QCOMPARE(slider->getScaleCombo()->text(), QStringLiteral("Output"));
    slider->setScaleVisible(1, false);
    slider->setUnitVisibility(1, false);
    slider->setUnitVisibility(2, false);
    QVERIFY(!slider->getScaleCombo()->getDropDown()->isItemShown(1));
    QVERIFY(!slider->getUnitCombo()->getDropDown()->isItemShown(1));
    QVERIFY(slider->getUnitCombo()->getDropDown()->isItemShown(0));

    slider->setEnabled(false);
    QVERIFY(!slider->isEnabled());
    QVERIFY(!slider->getSlider()->isEnabled());
    QVERIFY(!slider->getInput()->isEnabled());
    slider->setEnabled(true);
    QVERIFY(slider->getInput()->isEnabled());
}

void TestComboSlider::withoutUnitNothingHappens()
{
    // Built without makeSlider(): there is no scale and therefore no current unit for the calls
    // below to work with.
    ComboSlider slider;
    QSignalSpy changed(&slider, SIGNAL(valueChanged(double)));
    QSignalSpy entered(&slider, SIGNAL(valueEntered(double)));
    QSignalSpy selection(&slider, SIGNAL(selectionChanged(int,int)));
    slider.getInput()->QLineEdit::setText(QStringLiteral("4"));
    slider.nudge(1);
    slider.setInputValue(9);
    slider.updateUnitCombo();
    slider.updateScaleCombo();
    QCOMPARE(slider.getInput()->text(), QStringLiteral("4"));
    slider.acceptInputValue();
    // Accepting still reports the typed number, but without a unit no value is taken over, so
    // valueChanged stays silent.
    QCOMPARE(entered.count(), 1);
    QCOMPARE(changed.count(), 0);
    QCOMPARE(selection.count(), 0);
    QVERIFY(!slider.isFeedbackHoldOffActive());
}

// The test class is defined in a .cpp file, so moc's output for it has to be included after the
// class, as the next line does.
FLASH_TEST_GUI_MAIN(TestComboSlider)
#include "tst_comboslider.moc"
