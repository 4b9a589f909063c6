// ctest-label: gui
// The classic scale sliders: the nice-step rule and its empty-range guard,
// the tick scale from the widget's width, the logarithmic type and its
// guard against ends at or below 0, step lists with the handle's step index
// and its tie rule, the division limit; the ranged slider's scale with its
// room guard, the pulls between start and stop and the fixed handles.
#include "flashtest.h"
#include "rangedscaleslider.h"
#include "scaleslider.h"

#include <QMouseEvent>
#include <QSignalSpy>
#include <QWheelEvent>

#include <cmath>

namespace {

// Wide enough for four divisions of 100 px between two 35 px end texts.
constexpr int kFourDivisionsWidth = 470;

// Delivers the event directly and synchronously, so its effects can be checked as soon as the call
// returns. The position is in the widget's own coordinates and may lie outside it.
void sendMouse(QWidget *widget, QEvent::Type type, const QPoint &pos)
{
    // These are the buttons still held once the event has happened: none after a release, the left
    // one during a press or a drag.
    const Qt::MouseButtons buttons =
        type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(Qt::LeftButton);
    // This is the button that caused the event. A move is caused by none, though the left one is
    // held.
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, pos, widget->mapToGlobal(pos), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

// The distance the handle's left edge can travel: the handle's own width and the margin on both
// sides are taken off. getHandleX() therefore runs from the margin to the margin plus this width.
int usableWidth(const ScaleSlider &slider)
{
    return slider.width() - ScaleSlider::kHandleWidth - 2 * slider.getMargin();
}

} // namespace

// Slots up to mouseAndWheelSignals deal with ScaleSlider, the later ones with RangedScaleSlider.
// Every test creates its own slider, so the order of the slots doesn't matter.
class TestScaleSlider : public QObject
{
    Q_OBJECT

private slots:
    void niceStep_data();
    void niceStep();
    void linearScale_data();
    void linearScale();
    void emptyRangeHasOneDivision();
    void maxDivisionsBelowFiveIgnored();
    void logarithmicScale();
    void stepListSnapsAndPlacesHandle_data();
    void stepListSnapsAndPlacesHandle();
    void stepIndexTieGoesUp();
    void stepListSetsRangeForEveryType();
    void linearHandlePosition();
    void mouseAndWheelSignals();

    void rangedScale();
    void rangedRoomAtLeastOne();
    void rangedPulls_data();
    void rangedPulls();
    void rangedFixedHandles();
};

// The rows pin down the rule: the step is 1, 2, 2.5 or 5 times a power of ten, and the largest
// such number below the raw interval wins. A raw interval that hits one of them exactly falls to
// the next lower one, 5 to 2.5 for instance, but an exact power of ten such as 1 stays.
void TestScaleSlider::niceStep_data()
{
    QTest::addColumn<double>("raw");
    QTest::addColumn<double>("step");

    QTest::newRow("3") << 3.0 << 2.5;
    QTest::newRow("2.2") << 2.2 << 2.0;
    QTest::newRow("7") << 7.0 << 5.0;
    // The rule scales with the power of ten: 0.03 is 3 times 0.01, and as 3 gives 2.5, the step is
    // 0.025.
    QTest::newRow("0.03") << 0.03 << 0.025;
    QTest::newRow("1") << 1.0 << 1.0;
    QTest::newRow("2-stays-on-power") << 2.0 << 1.0;
    QTest::newRow("2.5") << 2.5 << 2.0;
    QTest::newRow("5") << 5.0 << 2.5;
    QTest::newRow("250") << 250.0 << 200.0;
    // Zero and negative intervals have no power of ten to start from; both get a step of 1.
    QTest::newRow("empty-range") << 0.0 << 1.0;
    QTest::newRow("reversed-range") << -4.0 << 1.0;
}

void TestScaleSlider::niceStep()
{
    QFETCH(double, raw);
    QFETCH(double, step);
    QCOMPARE(ScaleSlider::niceStep(raw), step);
}

void TestScaleSlider::linearScale_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<double>("min");
    QTest::addColumn<double>("max");
    QTest::addColumn<double>("divisions");
    QTest::addColumn<double>("scaleStart");
    QTest::addColumn<double>("scaleEnd");

    // Room for 4: raw interval 25, step 20, 5 divisions.
    QTest::newRow("0-100-step-20") << kFourDivisionsWidth << 0.0 << 100.0 << 5.0 << 0.0 << 100.0;
    // Step 20: ticks from 0 to 100, the ends brought in to the range.
    QTest::newRow("3-97-ends-kept") << kFourDivisionsWidth << 3.0 << 97.0 << 5.0 << 3.0 << 97.0;
    // Room for 12, step 5 gives 20 divisions, cut to the limit of 10.
    QTest::newRow("wide-cut-to-limit") << 1270 << 0.0 << 100.0 << 10.0 << 0.0 << 100.0;
    // Narrow: room at least 1.
    QTest::newRow("narrow-room-one") << 150 << 0.0 << 10.0 << 1.0 << 0.0 << 10.0;
}

void TestScaleSlider::linearScale()
{
    QFETCH(int, width);
    QFETCH(double, min);
    QFETCH(double, max);
    QFETCH(double, divisions);
    QFETCH(double, scaleStart);
    QFETCH(double, scaleEnd);

    ScaleSlider slider;
    // The width is set before the range, because the number of divisions depends on the room
    // available.
    slider.resize(width, slider.height());
    slider.setRange(min, max);
    // All expected divisions rest on end texts of 35 px. Checking this first makes a different
    // text width show up here and not as a puzzling division count.
    QCOMPARE(slider.getLabelWidth(), 35.0);
    QCOMPARE(slider.getDivisions(), divisions);
    QCOMPARE(slider.getScaleStart(), scaleStart);
    QCOMPARE(slider.getScaleEnd(), scaleEnd);
}

void TestScaleSlider::emptyRangeHasOneDivision()
{
    ScaleSlider slider;
    slider.resize(kFourDivisionsWidth, slider.height());
    // Minimum and maximum are both 5, so the value 7 is clamped to 5. The span is 0 and can't be
    // divided by; the handle goes to the left margin.
    slider.setAll(5.0, 5.0, 7.0);
    QCOMPARE(slider.getDivisions(), 1.0);
    QCOMPARE(slider.getScaleStart(), 5.0);
    QCOMPARE(slider.getScaleEnd(), 5.0);
    QCOMPARE(slider.value(), 5.0);
    QCOMPARE(slider.getHandleX(), double(slider.getMargin()));
}

void TestScaleSlider::maxDivisionsBelowFiveIgnored()
{
    ScaleSlider slider;
    slider.resize(1270, slider.height());
    // 5 is the smallest limit accepted. 4 is dropped without effect, so the default of 10 still
    // cuts the 20 divisions this width would give.
    slider.setMaxDivisions(4);
    QCOMPARE(slider.getMaxDivisions(), 10);
    slider.setRange(0.0, 100.0);
    QCOMPARE(slider.getDivisions(), 10.0);

    slider.setMaxDivisions(5);
    QCOMPARE(slider.getMaxDivisions(), 5);
    slider.setMaxDivisions(20);
    // The same range is set again so that the scale is worked out under the new limit; now all 20
    // divisions of step 5 fit.
    slider.setRange(0.0, 100.0);
    QCOMPARE(slider.getDivisions(), 20.0);
}

void TestScaleSlider::logarithmicScale()
{
    ScaleSlider slider;
    slider.resize(kFourDivisionsWidth, slider.height());
    // The type has to come before the range, since the ends are converted as they are set: 1 and
    // 1000 are stored as their decimal logarithms 0 and 3.
    slider.setScaleType(ScaleSlider::Logarithmic);
    slider.setRange(1.0, 1000.0);
    QCOMPARE(slider.getMinimum(), 0.0);
    QCOMPARE(slider.getMaximum(), 3.0);
    // getCurrentValue() returns the stored logarithm, 2, while value() converts back to 100.
    slider.setCurrentValue(100.0);
    QCOMPARE(slider.getCurrentValue(), 2.0);
    QCOMPARE(slider.value(), 100.0);

    // Ends at or below 0 have no logarithm: the range stays.
    slider.setRange(0.0, 10.0);
    slider.setRange(-1.0, 10.0);
    // Here only the upper end is unusable, and the whole call is still refused. Had any of the
    // three been taken, the logarithm would be infinite or NaN, which the isfinite checks below
    // would catch.
    slider.setRange(10.0, -5.0);
    QCOMPARE(slider.getMinimum(), 0.0);
    QCOMPARE(slider.getMaximum(), 3.0);
    QVERIFY(std::isfinite(slider.getScaleStart()));
    QVERIFY(std::isfinite(slider.getScaleEnd()));

    // A value at or below 0 goes to the bottom of the scale.
    slider.setCurrentValue(0.0);
    // The bottom is stored as 0, and 10 to the power 0 is 1.
    QCOMPARE(slider.value(), 1.0);
    // Text goes through the same guard as a number; "10" afterwards shows that valid text does get
    // through.
    slider.setCurrentValueString(QStringLiteral("-3"));
    QCOMPARE(slider.value(), 1.0);
    slider.setCurrentValueString(QStringLiteral("10"));
    QCOMPARE(slider.value(), 10.0);
}

void TestScaleSlider::stepListSnapsAndPlacesHandle_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<double>("set");
    QTest::addColumn<double>("value");
    QTest::addColumn<int>("index");

    // Both step-list types must behave alike, so each row is made for both. The prefix keeps the
    // row names distinct.
    for (int type : {2, 3}) {
        const QByteArray t = type == 2 ? "type2-" : "type3-";
        // 3.5 is 1.5 away from 2 and from 5; on such a tie the upper step wins.
        QTest::newRow(t + "3.5-to-5") << type << 3.5 << 5.0 << 2;
        QTest::newRow(t + "half-way-up") << type << 1.5 << 2.0 << 1;
        QTest::newRow(t + "1.4-to-1") << type << 1.4 << 1.0 << 0;
        // Values outside the list end at its first or last entry, whatever their distance.
        QTest::newRow(t + "below") << type << -7.0 << 1.0 << 0;
        QTest::newRow(t + "above") << type << 70.0 << 5.0 << 2;
    }
}

void TestScaleSlider::stepListSnapsAndPlacesHandle()
{
    QFETCH(int, type);
    QFETCH(double, set);
    QFETCH(double, value);
    QFETCH(int, index);

    ScaleSlider slider;
    slider.resize(kFourDivisionsWidth, slider.height());
    slider.setScaleType(type);
    slider.setStepList({1.0, 2.0, 5.0});
    // Three steps enclose two divisions, and the scale runs from the first entry to the last.
    QCOMPARE(slider.getDivisions(), 2.0);
    QCOMPARE(slider.getScaleStart(), 1.0);
    QCOMPARE(slider.getScaleEnd(), 5.0);
    QCOMPARE(slider.snapToStep(set), value);

    slider.setCurrentValue(set);
    QCOMPARE(slider.value(), value);
    const double usable = usableWidth(slider);
    // The handle is placed by step index and not by value, so steps are evenly spaced. The value 2
    // has index 1 and sits half way, although it is only a quarter of the way from 1 to 5.
    QCOMPARE(slider.getHandleX(), double(qRound(usable / 2.0 * index + slider.getMargin())));
}

void TestScaleSlider::stepIndexTieGoesUp()
{
    // A value set before the steps existed is not snapped; the handle then
    // goes to the nearer step, the upper one on a tie.
    ScaleSlider slider;
    slider.resize(kFourDivisionsWidth, slider.height());
    // While the type is linear, 3.5 is accepted as it is; the list given later leaves the stored
    // value alone and only affects where the handle is drawn.
    slider.setRange(0.0, 10.0);
    slider.setCurrentValue(3.5);
    slider.setScaleType(ScaleSlider::StepList);
    slider.setStepList({1.0, 2.0, 5.0});
    QCOMPARE(slider.getCurrentValue(), 3.5);
    const double usable = usableWidth(slider);
    // 3.5 is equally far from 2 and 5, so index 2 is taken and the handle stands at the far right.
    QCOMPARE(slider.getHandleX(), double(qRound(usable + slider.getMargin())));

    slider.setScaleType(ScaleSlider::Linear);
    slider.setRange(0.0, 10.0);
    // 3.4 is 1.4 from 2 but 1.6 from 5, so the handle goes to index 1, the middle. The list isn't
    // set again: it survives the change of type.
    slider.setCurrentValue(3.4);
    slider.setScaleType(ScaleSlider::StepList);
    QCOMPARE(slider.getHandleX(), double(qRound(usable / 2.0 + slider.getMargin())));
}

void TestScaleSlider::stepListSetsRangeForEveryType()
{
    ScaleSlider slider;
    // Without any steps there is nothing to snap to, and the value comes back unchanged.
    QCOMPARE(slider.snapToStep(3.3), 3.3);
    // The range follows the first and last entry even though the type is still linear.
    slider.setStepList({2.0, 4.0, 8.0});
    QCOMPARE(slider.getMinimum(), 2.0);
    QCOMPARE(slider.getMaximum(), 8.0);
    QCOMPARE(slider.snapToStep(3.3), 3.3); // linear: no snapping
    // A single entry is kept but changes nothing else.
    slider.setStepList({50.0});
    QCOMPARE(slider.getMinimum(), 2.0);
    QCOMPARE(slider.getMaximum(), 8.0);
    // Step-list types store no range of their own.
    slider.setScaleType(ScaleSlider::StepList);
    // The call is ignored; the ends taken from the list stay in force.
    slider.setRange(-100.0, 100.0);
    QCOMPARE(slider.getMinimum(), 2.0);
}

void TestScaleSlider::linearHandlePosition()
{
    ScaleSlider slider;
    slider.resize(kFourDivisionsWidth, slider.height());
    slider.setAll(0.0, 100.0, 50.0);
    const double usable = usableWidth(slider);
    // Linear positions are cut to whole pixels, whereas step-list positions are rounded.
    QCOMPARE(slider.getHandleX(), std::trunc(usable * 0.5 + slider.getMargin()));
    slider.setCurrentValue(250.0);
    QCOMPARE(slider.value(), 100.0);
    // 250 was clamped to 100, so the handle is at the end of its travel and not beyond it.
    QCOMPARE(slider.getHandleX(), usable + slider.getMargin());
    slider.setCurrentValue(-1.0);
    QCOMPARE(slider.getHandleX(), double(slider.getMargin()));
}

void TestScaleSlider::mouseAndWheelSignals()
{
    ScaleSlider slider;
    slider.resize(kFourDivisionsWidth, slider.height());
    slider.setAll(0.0, 100.0, 0.0);
    slider.show();
    QVERIFY(QTest::qWaitForWindowExposed(&slider));
    QSignalSpy grabbed(&slider, &ScaleSlider::handleGrapped);
    QSignalSpy moved(&slider, &ScaleSlider::handleMoved);
    QSignalSpy finished(&slider, &ScaleSlider::handleFinishedMoving);
    QSignalSpy wheel(&slider, &ScaleSlider::wheelMoved);

    // Setting the value by code must not look like a user's drag, so neither movement signal may
    // come.
    slider.setCurrentValue(20.0);
    QCOMPARE(moved.count() + finished.count(), 0);

    // Press on the handle, drag it to the far end, release.
    const QPoint onHandle(int(slider.getHandleX()) + 10, 8);
    sendMouse(&slider, QEvent::MouseButtonPress, onHandle);
    QCOMPARE(grabbed.count(), 1);
    // The pointer goes 40 px past the right edge; the value stops at the maximum of 100 all the
    // same, and the release reports that value as final.
    sendMouse(&slider, QEvent::MouseMove, QPoint(slider.width() + 40, 8));
    QVERIFY(!moved.isEmpty());
    QCOMPARE(moved.last().at(0).toDouble(), 100.0);
    sendMouse(&slider, QEvent::MouseButtonRelease, QPoint(slider.width() + 40, 8));
    QCOMPARE(finished.count(), 1);
    QCOMPARE(finished.at(0).at(0).toDouble(), 100.0);

    // An angle delta of -120 is one standard wheel notch downwards, which arrives as -1 in the
    // signal.
    QWheelEvent down(QPointF(20, 8), slider.mapToGlobal(QPoint(20, 8)), QPoint(), QPoint(0, -120),
                     Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(&slider, &down);
    QCOMPARE(wheel.count(), 1);
    QCOMPARE(wheel.at(0).at(0).toInt(), -1);
}

// ---- RangedScaleSlider ------------------------------------------------------

void TestScaleSlider::rangedScale()
{
    RangedScaleSlider slider;
    slider.resize(435, slider.height()); // (435 - 35) / 100: room for 4
    // The scale spans both ranges together, from the lower minimum to the higher maximum, here 0
    // ... 100.
    slider.setStartRange(0.0, 50.0);
    slider.setStopRange(50.0, 100.0);
    QCOMPARE(slider.getDivisions(), 5u); // raw interval 25, step 20
    QCOMPARE(slider.getScaleStart(), 0.0);
    QCOMPARE(slider.getScaleEnd(), 100.0);

    // 97 / 4 = 24.25 still gives step 20. Unlike ScaleSlider, which brings its last tick in to 97,
    // this scale keeps the full step.
    slider.setStopRange(50.0, 97.0); // step 20: the scale runs to 100
    QCOMPARE(slider.getScaleEnd(), 100.0);

    slider.setCurrentStartValue(25.0, false);
    const double usable = 435 - 35 - 2 * slider.getMargin();
    // 25 is a quarter of the scale, so the handle stands a quarter of the usable width in from the
    // margin, cut to whole pixels.
    QCOMPARE(slider.getStartHandleX(), std::trunc(usable * 0.25 + slider.getMargin()));
}

void TestScaleSlider::rangedRoomAtLeastOne()
{
    // Narrower than one division plus a handle, as before the first layout.
    RangedScaleSlider slider;
    // A widget can't be resized below its minimum width, so that limit is lifted before the 100 px
    // are set.
    slider.setMinimumWidth(0);
    slider.resize(100, slider.height());
    slider.setStartRange(0.0, 10.0);
    slider.setStopRange(0.0, 30.0);
    // 100 - 35 leaves 65 px, which counts as one division. The raw interval 30 gives step 25, and
    // two steps, up to 50, are needed to cover 30.
    QCOMPARE(slider.getDivisions(), 2u); // one division of room, step 25
    QCOMPARE(slider.getScaleStart(), 0.0);
    QCOMPARE(slider.getScaleEnd(), 50.0);

    // An empty range: one division.
    slider.setStartRange(3.0, 3.0);
    slider.setStopRange(3.0, 3.0);
    QCOMPARE(slider.getDivisions(), 1u);
    slider.setCurrentStartValue(3.0, false);
    // Minimum and maximum coincide, so a position taken as a share of the span would divide by 0.
    QVERIFY(std::isfinite(slider.getStartHandleX()));
}

// The handle that was set stays silent; the one that got pulled along emits its finished signal.
// The last two columns hold those counts.
void TestScaleSlider::rangedPulls_data()
{
    QTest::addColumn<bool>("moveStart");
    QTest::addColumn<double>("set");
    QTest::addColumn<bool>("adjust");
    QTest::addColumn<double>("start");
    QTest::addColumn<double>("stop");
    QTest::addColumn<int>("startSignals");
    QTest::addColumn<int>("stopSignals");

    // Start 10, stop 20; start range 0 ... 30, stop range 5 ... 40.
    QTest::newRow("start-pulls-stop") << true << 25.0 << true << 25.0 << 25.0 << 0 << 1;
    // With adjust off the start may stand above the stop: 25 against 20.
    QTest::newRow("start-passes-without-pull") << true << 25.0 << false << 25.0 << 20.0 << 0 << 0;
    QTest::newRow("start-below-stop") << true << 15.0 << true << 15.0 << 20.0 << 0 << 0;
    // 45 is first clamped to 30, and the stop is then pulled to that clamped value.
    QTest::newRow("start-clamped") << true << 45.0 << true << 30.0 << 30.0 << 0 << 1;
    QTest::newRow("stop-pulls-start") << false << 6.0 << true << 6.0 << 6.0 << 1 << 0;
    QTest::newRow("stop-passes-without-pull") << false << 6.0 << false << 10.0 << 6.0 << 0 << 0;
    // 1 is raised to 5, the bottom of the stop range, and the start comes down from 10 to 5.
    QTest::newRow("stop-clamped") << false << 1.0 << true << 5.0 << 5.0 << 1 << 0;
}

void TestScaleSlider::rangedPulls()
{
    QFETCH(bool, moveStart);
    QFETCH(double, set);
    QFETCH(bool, adjust);
    QFETCH(double, start);
    QFETCH(double, stop);
    QFETCH(int, startSignals);
    QFETCH(int, stopSignals);

    RangedScaleSlider slider;
    slider.setStartRange(0.0, 30.0);
    slider.setStopRange(5.0, 40.0);
    // Both starting values are set without adjusting and before the spies exist, so neither pulls
    // nor signals from the setup reach the counts.
    slider.setCurrentStopValue(20.0, false);
    slider.setCurrentStartValue(10.0, false);
    QSignalSpy startFinished(&slider, &RangedScaleSlider::startHandleFinishedMoving);
    QSignalSpy stopFinished(&slider, &RangedScaleSlider::stopHandleFinishedMoving);

    if (moveStart)
        slider.setCurrentStartValue(set, adjust);
    else
        slider.setCurrentStopValue(set, adjust);
    QCOMPARE(slider.getStartValue(), start);
    QCOMPARE(slider.getStopValue(), stop);
    QCOMPARE(startFinished.count(), startSignals);
    QCOMPARE(stopFinished.count(), stopSignals);
    // The signal carries the new value of the pulled handle, which matches the one that was set.
    if (stopSignals)
        QCOMPARE(stopFinished.at(0).at(0).toDouble(), stop);
    if (startSignals)
        QCOMPARE(startFinished.at(0).at(0).toDouble(), start);
}

void TestScaleSlider::rangedFixedHandles()
{
    RangedScaleSlider slider;
    slider.setStartRange(0.0, 30.0);
    slider.setStopRange(0.0, 40.0);
    slider.setCurrentStopValue(20.0, false);

    slider.setFixedStart(true, 35.0); // clamped into the start range
    QVERIFY(slider.isStartFixed());
    QCOMPARE(slider.getStartValue(), 30.0);
    const double fixedX = slider.getStartHandleX();
    // A fixed handle ignores new values, even with adjust on, and its drawn position stays put as
    // well.
    slider.setCurrentStartValue(5.0, true);
    QCOMPARE(slider.getStartValue(), 30.0);
    QCOMPARE(slider.getStartHandleX(), fixedX);

    // Releasing the handle also gives it a new value: it leaves 30 for 12, and its position must
    // change with it.
    slider.setFixedStart(false, 12.0);
    QVERIFY(!slider.isStartFixed());
    QCOMPARE(slider.getStartValue(), 12.0);
    QVERIFY(slider.getStartHandleX() != fixedX);
    // Proves that the handle accepts ordinary values again after the release.
    slider.setCurrentStartValue(4.0, false);
    QCOMPARE(slider.getStartValue(), 4.0);

    // The same rules for the stop: 35 lies within its range but is ignored while it is fixed at
    // 25, and is taken once the release passes it.
    slider.setFixedStop(true, 25.0);
    slider.setCurrentStopValue(35.0, false);
    QCOMPARE(slider.getStopValue(), 25.0);
    slider.setFixedStop(false, 35.0);
    QCOMPARE(slider.getStopValue(), 35.0);
    QVERIFY(!slider.isStopFixed());
}

FLASH_TEST_GUI_MAIN(TestScaleSlider)
#include "tst_scaleslider.moc"
