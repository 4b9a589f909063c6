// ctest-label: gui
// Sliders bound to number fields: the ranged input slider's clamps, pulls,
// fixed handles and its single announcement per entry; the NG ranged slider
// that announces only what the coupled slider changed; the vertical and
// horizontal NG sliders relaying between slider and field.
#include "flashtest.h"
#include "horizontalslider.h"
#include "lineeditnumber.h"
#include "lineeditnumberng.h"
#include "rangedinputslider.h"
#include "rangedinputsliderng.h"
#include "rangedscaleslider.h"
#include "scalesliderng.h"
#include "verticalslider.h"

#include <QSignalSpy>

namespace {

// Yields the first argument of the newest emission. With nothing emitted it yields NaN, which
// equals no expected number, so a missing signal shows up as a failed comparison and not as a read
// past the end of the spy.
double lastValue(const QSignalSpy &spy)
{
    return spy.isEmpty() ? qQNaN() : spy.last().at(0).toDouble();
}

// Start 10, stop 20; start range 0 ... 30, stop range 0 ... 40.
void prepare(RangedInputSlider &ranged)
{
    // Ranges come first because the value setters clamp to them. The stop is set before the start,
    // so 20 is already in place when the start becomes 10 and neither value has to pull the other.
    ranged.setStartRange(0.0, 30.0);
    ranged.setStopRange(0.0, 40.0);
    ranged.setStopValue(20.0);
    ranged.setStartValue(10.0);
}

// Runs the same sequence for any widget that pairs getSlider() with getEdit() and has the signals
// valueChanging and valueChanged. The steps build on each other: each one starts from the value
// the previous one left behind.
template <typename Slider>
void checkValueFlow()
{
    Slider widget;
    widget.setRange(0.0, 200.0);
    QCOMPARE(widget.getSlider()->getMaximum(), 200.0);
    QCOMPARE(widget.getEdit()->getMaximum(), 200.0);
    QSignalSpy changing(&widget, &Slider::valueChanging);
    QSignalSpy changed(&widget, &Slider::valueChanged);

    // Setting by code updates slider and field but emits nothing. Counts can't be negative, so a
    // sum of 0 proves both signals stayed quiet.
    widget.setValue(50.0);
    QCOMPARE(widget.getSlider()->value0(), 50.0);
    QCOMPARE(widget.getEdit()->text(), QStringLiteral("50.00"));
    QCOMPARE(changing.count() + changed.count(), 0);

    // Unlike setValue, changeValue counts as a change to announce: both parts follow and
    // valueChanged comes exactly once.
    widget.changeValue(80.0);
    QCOMPARE(widget.getSlider()->value0(), 80.0);
    QCOMPARE(widget.getEdit()->getValue(), 80.0);
    QCOMPARE(changed.count(), 1);
    QCOMPARE(lastValue(changed), 80.0);

    // Dragging the slider shows in the field and is relayed.
    changing.clear();
    // Both spies are emptied so that the counts below belong to the drag alone.
    changed.clear();
    // Handle positions are fractions of the range in steps of 1/100000: 25000 is a quarter, which
    // is 50 in 0 ... 200.
    widget.getSlider()->setHandlePosition0(25000);
    QCOMPARE(widget.getEdit()->text(), QStringLiteral("50.00"));
    QCOMPARE(lastValue(changing), 50.0);
    // The handle is already at this position, yet the final value is still announced. The count of
    // 1 covers both handle calls, so the dragging step before it must have emitted valueChanging
    // only.
    widget.getSlider()->changeHandlePosition0(25000);
    QCOMPARE(changed.count(), 1);
    QCOMPARE(lastValue(changed), 50.0);

    // A value entered in the field moves the slider.
    widget.getEdit()->changeValue(150.0);
    QCOMPARE(widget.getSlider()->value0(), 150.0);
    QCOMPARE(lastValue(changed), 150.0);
}

} // namespace

// Each slot builds its own widgets, so no state passes from one test to the next. The slot ending
// in _data supplies the rows for the slot of the same name without that ending.
class TestInputSliders : public QObject
{
    Q_OBJECT

private slots:
    void rangedEntryPullsAndAnnouncesOnce_data();
    void rangedEntryPullsAndAnnouncesOnce();
    void rangedSetValueClampsSilently();
    void rangedRangeReclamps();
    void rangedFixedHandleDisablesInput();
    void rangedFieldReturnIsAnEntry();
    void rangedInputOnlyShows();

    void ngInputOfCurrentValueAnnouncesNothing();
    void ngInputAnnouncesWhatTheSliderChanged();
    void ngSliderDragRelayed();
    void ngRangesKeepEditsOnSliderValues();

    void verticalValueFlow();
    void horizontalValueFlow();
    void verticalMaxLabels();
};

// The column enterStart picks the field that gets the entry; start and stop are the values
// expected afterwards. Every row begins from the state made by prepare(): 10 and 20.
void TestInputSliders::rangedEntryPullsAndAnnouncesOnce_data()
{
    QTest::addColumn<bool>("enterStart");
    QTest::addColumn<double>("entered");
    QTest::addColumn<double>("start");
    QTest::addColumn<double>("stop");

    QTest::newRow("start-above-stop") << true << 25.0 << 25.0 << 25.0;
    QTest::newRow("start-below-stop") << true << 15.0 << 15.0 << 20.0;
    // Clamping comes before the pull: 99 is cut to 30, the top of the start range, and since 30 is
    // above the stop of 20, the stop follows to 30 and not to 99.
    QTest::newRow("start-clamped") << true << 99.0 << 30.0 << 30.0;
    QTest::newRow("stop-below-start") << false << 5.0 << 5.0 << 5.0;
    QTest::newRow("stop-above-start") << false << 35.0 << 10.0 << 35.0;
    // The mirror case: -3 is raised to 0, the bottom of the stop range, and the start drops from
    // 10 to 0 with it.
    QTest::newRow("stop-clamped") << false << -3.0 << 0.0 << 0.0;
}

void TestInputSliders::rangedEntryPullsAndAnnouncesOnce()
{
    QFETCH(bool, enterStart);
    QFETCH(double, entered);
    QFETCH(double, start);
    QFETCH(double, stop);

    RangedInputSlider ranged;
    prepare(ranged);
    // The spies are attached after prepare(), so only the entry itself can be counted.
    QSignalSpy startChanged(&ranged, &RangedInputSlider::startValueChanged);
    QSignalSpy stopChanged(&ranged, &RangedInputSlider::stopValueChanged);

    if (enterStart)
        ranged.checkStartInput(entered);
    else
        ranged.checkStopInput(entered);
    QCOMPARE(ranged.getStartValue(), start);
    QCOMPARE(ranged.getStopValue(), stop);
    // The same pair of values is checked in three places, the widget, the text of its fields and
    // the coupled slider, because a pull has to reach all of them. Fields show two decimals, so 25
    // reads "25.00".
    QCOMPARE(ranged.getStartInput()->text(), QString::number(start, 'f', 2));
    QCOMPARE(ranged.getStopInput()->text(), QString::number(stop, 'f', 2));
    QCOMPARE(ranged.getSlider()->getStartValue(), start);
    QCOMPARE(ranged.getSlider()->getStopValue(), stop);

    // Only the entered value is announced, also when the other followed.
    QCOMPARE(startChanged.count(), enterStart ? 1 : 0);
    QCOMPARE(stopChanged.count(), enterStart ? 0 : 1);
    // The announced number is the clamped one: the row "start-clamped" enters 99 and expects 30 in
    // the signal.
    QCOMPARE(lastValue(enterStart ? startChanged : stopChanged), enterStart ? start : stop);
}

void TestInputSliders::rangedSetValueClampsSilently()
{
    RangedInputSlider ranged;
    prepare(ranged);
    QSignalSpy startChanged(&ranged, &RangedInputSlider::startValueChanged);
    QSignalSpy stopChanged(&ranged, &RangedInputSlider::stopValueChanged);

    ranged.setStartValue(-8.0);
    QCOMPARE(ranged.getStartValue(), 0.0);
    // With true as second argument the start takes the stop along, here from 20 to 28.
    ranged.setStartValue(28.0, true);
    QCOMPARE(ranged.getStopValue(), 28.0);
    // No second argument is given here, and the start still follows down from 28 to 3, so that
    // start never ends above stop.
    ranged.setStopValue(3.0);
    QCOMPARE(ranged.getStopValue(), 3.0);
    QCOMPARE(ranged.getStartValue(), 3.0);
    QCOMPARE(ranged.getSlider()->getStartValue(), 3.0);
    // Checked once at the end, this covers the clamping and both pulls: values set by code are not
    // announced, unlike those passed to checkStartInput or checkStopInput.
    QCOMPARE(startChanged.count() + stopChanged.count(), 0);
}

void TestInputSliders::rangedRangeReclamps()
{
    RangedInputSlider ranged;
    prepare(ranged);
    // Brings the stop to 35, within 0 ... 40. The spy is created only afterwards, because this
    // entry is announced and would spoil the count of 0 below.
    ranged.checkStopInput(35.0);
    QSignalSpy stopChanged(&ranged, &RangedInputSlider::stopValueChanged);

    // 35 no longer fits, so the stop drops to the new maximum of 25 in the widget and the field,
    // without a signal.
    ranged.setStopRange(0.0, 25.0);
    QCOMPARE(ranged.getStopValue(), 25.0);
    QCOMPARE(ranged.getStopInput()->text(), QStringLiteral("25.00"));
    QCOMPARE(ranged.getSlider()->getStopMaximum(), 25.0);
    QCOMPARE(stopChanged.count(), 0);

    // Here the lower end does the work: the start of 10 is raised to 15, which is still below the
    // stop of 25.
    ranged.setStartRange(15.0, 30.0);
    QCOMPARE(ranged.getStartValue(), 15.0);
    QCOMPARE(ranged.getSlider()->getStartMinimum(), 15.0);
}

void TestInputSliders::rangedFixedHandleDisablesInput()
{
    RangedInputSlider ranged;
    prepare(ranged);
    // Fixing sets the value and locks both ways of changing it, the slider's handle and the field.
    // Releasing takes a value too; the same 12 is passed so that only the lock changes.
    ranged.setFixedStart(true, 12.0);
    QCOMPARE(ranged.getStartValue(), 12.0);
    QVERIFY(ranged.getSlider()->isStartFixed());
    QVERIFY(!ranged.getStartInput()->isEnabled());
    ranged.setFixedStart(false, 12.0);
    QVERIFY(!ranged.getSlider()->isStartFixed());
    QVERIFY(ranged.getStartInput()->isEnabled());

    // The stop is fixed while the start is free again, which shows that the two locks are
    // separate.
    ranged.setFixedStop(true, 33.0);
    QCOMPARE(ranged.getStopValue(), 33.0);
    QVERIFY(ranged.getSlider()->isStopFixed());
    QVERIFY(!ranged.getStopInput()->isEnabled());
}

void TestInputSliders::rangedFieldReturnIsAnEntry()
{
    RangedInputSlider ranged;
    prepare(ranged);
    QSignalSpy startChanged(&ranged, &RangedInputSlider::startValueChanged);
    // Writing text into the field is not yet an entry; the Return key makes it one. The single
    // signal counted below covers both steps, and the field then rewrites "17" as "17.00".
    ranged.getStartInput()->setText(QStringLiteral("17"));
    QTest::keyClick(ranged.getStartInput(), Qt::Key_Return);
    QCOMPARE(startChanged.count(), 1);
    QCOMPARE(lastValue(startChanged), 17.0);
    QCOMPARE(ranged.getStartInput()->text(), QStringLiteral("17.00"));
}

void TestInputSliders::rangedInputOnlyShows()
{
    RangedInputSlider ranged;
    prepare(ranged);
    ranged.setStartInput(7.5);
    // 99 is above the stop range's end of 40 but is shown as it is: these two setters only write
    // to the fields, without clamping and without touching the stored 10 and 20.
    ranged.setStopInput(99.0);
    QCOMPARE(ranged.getStartInput()->text(), QStringLiteral("7.50"));
    QCOMPARE(ranged.getStopInput()->text(), QStringLiteral("99.00"));
    QCOMPARE(ranged.getStartValue(), 10.0);
    QCOMPARE(ranged.getStopValue(), 20.0);
}

// ---- RangedInputSliderNG ----------------------------------------------------

void TestInputSliders::ngInputOfCurrentValueAnnouncesNothing()
{
    RangedInputSliderNG ranged;
    ranged.setStartValue(20.0);
    ranged.setStopValue(60.0);
    QSignalSpy startChanging(&ranged, &RangedInputSliderNG::startValueChanging);
    QSignalSpy startChanged(&ranged, &RangedInputSliderNG::startValueChanged);
    QSignalSpy stopChanged(&ranged, &RangedInputSliderNG::stopValueChanged);

    // The fields announce a change here, but the slider already holds 20 and 60. The widget passes
    // on what moved in the slider, so nothing comes out.
    ranged.getStartEdit()->changeValue(20.0);
    ranged.getStopEdit()->changeValue(60.0);
    QCOMPARE(startChanging.count() + startChanged.count() + stopChanged.count(), 0);
}

void TestInputSliders::ngInputAnnouncesWhatTheSliderChanged()
{
    RangedInputSliderNG ranged;
    // The distance between start and stop must stay within 10 ... 30. The values 40 and 60 set
    // next are 20 apart, so the slider takes both unaltered.
    ranged.setDoubleRange(10.0, 30.0);
    ranged.setStopValue(60.0);
    ranged.setStartValue(40.0);
    QCOMPARE(ranged.getSlider()->value0(), 40.0);
    QCOMPARE(ranged.getSlider()->value1(), 60.0);
    QSignalSpy startChanging(&ranged, &RangedInputSliderNG::startValueChanging);
    QSignalSpy startChanged(&ranged, &RangedInputSliderNG::startValueChanged);
    QSignalSpy stopChanging(&ranged, &RangedInputSliderNG::stopValueChanging);
    QSignalSpy stopChanged(&ranged, &RangedInputSliderNG::stopValueChanged);

    // Within the distance: only the start moves.
    ranged.getStartEdit()->changeValue(45.0);
    QCOMPARE(startChanging.count(), 1);
    QCOMPARE(lastValue(startChanged), 45.0);
    QCOMPARE(stopChanged.count(), 0);

    // Past the minimum distance: the stop is pushed, both are announced.
    ranged.getStartEdit()->changeValue(55.0);
    QCOMPARE(lastValue(startChanged), 55.0);
    QCOMPARE(stopChanging.count(), 1);
    QCOMPARE(lastValue(stopChanged), 65.0);
    QCOMPARE(ranged.getStopEdit()->getValue(), 65.0);

    // Beyond what the slider allows: the field shows the slider's value.
    startChanged.clear();
    // The stop can go no higher than 100 and needs 10 above the start, which caps the start at 90.
    ranged.getStartEdit()->changeValue(95.0);
    QCOMPARE(ranged.getSlider()->value0(), 90.0);
    QCOMPARE(lastValue(startChanged), 90.0);
    QCOMPARE(ranged.getStartEdit()->text(), QStringLiteral("90.00"));
    startChanged.clear();
    // The slider is already at 90 and doesn't move, so there is nothing to announce. The field
    // must still be reset, or it would go on showing 97.
    ranged.getStartEdit()->changeValue(97.0);
    QCOMPARE(startChanged.count(), 0);
    QCOMPARE(ranged.getStartEdit()->text(), QStringLiteral("90.00"));

    // The stop pulls the start down to the maximum distance.
    ranged.getStopEdit()->changeValue(20.0);
    QCOMPARE(ranged.getSlider()->value1(), 20.0);
    // The start was at 90 and has to keep at least 10 below the new stop: 20 - 10 = 10.
    QCOMPARE(ranged.getSlider()->value0(), 10.0);
    QCOMPARE(lastValue(startChanged), 10.0);
    QCOMPARE(ranged.getStartEdit()->getValue(), 10.0);
}

void TestInputSliders::ngSliderDragRelayed()
{
    RangedInputSliderNG ranged;
    QSignalSpy stopChanging(&ranged, &RangedInputSliderNG::stopValueChanging);
    QSignalSpy stopChanged(&ranged, &RangedInputSliderNG::stopValueChanged);
    // 70000 of 100000 is 70 in the default range. While the handle is dragged only
    // stopValueChanging is emitted; changeHandlePosition1 then brings the one stopValueChanged.
    ranged.getSlider()->setHandlePosition1(70000);
    QCOMPARE(ranged.getStopEdit()->text(), QStringLiteral("70.00"));
    QCOMPARE(lastValue(stopChanging), 70.0);
    QCOMPARE(stopChanged.count(), 0);
    ranged.getSlider()->changeHandlePosition1(70000);
    QCOMPARE(stopChanged.count(), 1);
    QCOMPARE(lastValue(stopChanged), 70.0);
}

void TestInputSliders::ngRangesKeepEditsOnSliderValues()
{
    RangedInputSliderNG ranged;
    ranged.setStartValue(20.0);
    ranged.setStopValue(60.0);

    // The stop of 60 lies outside the new range. The fields are compared with the slider and not
    // with fixed numbers, since the rule tested is that they agree wherever the slider puts its
    // handles.
    ranged.setRange(0.0, 50.0, true);
    QCOMPARE(ranged.getStartEdit()->getMaximum(), 50.0);
    QCOMPARE(ranged.getStopEdit()->getMaximum(), 50.0);
    QCOMPARE(ranged.getStartEdit()->getValue(), ranged.getSlider()->value0());
    QCOMPARE(ranged.getStopEdit()->getValue(), ranged.getSlider()->value1());
    QVERIFY(ranged.getSlider()->value1() <= 50.0);

    ranged.setDoubleRange(5.0, 10.0, true);
    // Only the bounds of the distance are checked, not which handle gave way to meet them.
    const double distance = ranged.getSlider()->value1() - ranged.getSlider()->value0();
    QVERIFY(distance >= 5.0 && distance <= 10.0);
    QCOMPARE(ranged.getStartEdit()->getValue(), ranged.getSlider()->value0());
    QCOMPARE(ranged.getStopEdit()->getValue(), ranged.getSlider()->value1());
}

// ---- VerticalSlider and HorizontalSlider ----------------------------------

void TestInputSliders::verticalValueFlow()
{
    checkValueFlow<VerticalSlider>();
    // A fresh widget, since the one used in checkValueFlow is gone by now; only the orientation is
    // of interest here.
    VerticalSlider vertical;
    QCOMPARE(vertical.getSlider()->getOrientation(), int(ScaleSliderNG::Vertical));
}

void TestInputSliders::horizontalValueFlow()
{
    checkValueFlow<HorizontalSlider>();
    HorizontalSlider horizontal;
    QCOMPARE(horizontal.getSlider()->getOrientation(), int(ScaleSliderNG::Horizontal));
}

void TestInputSliders::verticalMaxLabels()
{
    VerticalSlider vertical;
    // 0 is raised to 2, the lower bound, while 6 is taken as given.
    vertical.setMaxLabels(0);
    QCOMPARE(vertical.getSlider()->getMaxLabels(), 2);
    vertical.setMaxLabels(6);
    QCOMPARE(vertical.getSlider()->getMaxLabels(), 6);
}

// The test class is declared in a source file, so the moc output has to be included after it for
// its signals and slots to be built.
FLASH_TEST_GUI_MAIN(TestInputSliders)
#include "tst_inputsliders.moc"
