// ctest-label: gui
// The scale slider: position/value mapping (linear, quadratic, empty and
// reversed ranges), snapping to steps, the coupled clamping with minimum and
// maximum distance, the label count from the room available, the signals of
// the set/change slots and of the mouse, and the grab that blocks
// programmatic changes.
#include "flashtest.h"
#include "scalesliderng.h"

#include <QMouseEvent>
#include <QSignalSpy>

#include <memory>

// Builds a fresh slider for each test or data row, drives it through its slots or synthetic mouse
// events, and checks values, positions, labels, signals and painted colours. Positions are
// integers from 0 to 100000 along the scale, whatever the widget size, and values are derived from
// them through the range and scale type. Types 0 and 1 are linear, 2 and 3 quadratic; 1 and 3 snap
// to a step list, 0 and 2 take a continuous range. The type therefore has to be set before the
// range or the steps, because a slider ignores the one that does not belong to its type.
Q_DECLARE_METATYPE(QList<int>)

namespace {

using Slider = ScaleSliderNG;

// Returns a parentless slider owned by the caller. Coupling is passed to the constructor, while
// the type is set here so that callers can go straight on to setRange() or setSteps(). The width
// is fixed at 400 to give every test the same length, and the height stays the slider's own.
std::unique_ptr<Slider> makeSlider(int type, bool coupled = false)
{
    auto slider = std::make_unique<Slider>(nullptr, coupled);
    slider->setScaleType(type);
    slider->resize(400, slider->height());
    return slider;
}

// Delivers the event synchronously through sendEvent(), so a test can check the result on the next
// line without running the event loop. This also makes the stack-allocated event sufficient.
void sendMouse(QWidget *widget, QEvent::Type type, const QPoint &pos)
{
    // Qt reports the buttons held after the event: a release leaves none, while a press and a move
    // carry the left button. A move made here therefore looks like a drag even when no press came
    // before it.
    const Qt::MouseButtons buttons =
        type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(Qt::LeftButton);
    // A move is not caused by a button, so its causing button is NoButton although the held state
    // above still names the left one.
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, pos, widget->mapToGlobal(pos), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

// The keys of getLabels() are slider positions, so the label tests can compare the layout without
// depending on pixels or fonts.
QList<int> labelPositions(const Slider &slider)
{
    return slider.getLabels().keys();
}

} // namespace

// QtTest runs the private slots in order of declaration and calls a slot once per row of the _data
// slot with the same name. No slider is kept as a member, so a grab or a changed range cannot leak
// from one row into the next.
class TestScaleSliderNG : public QObject
{
    Q_OBJECT

private slots:
    void positionToValue_data();
    void positionToValue();
    void valueToPosition_data();
    void valueToPosition();
    void snapping_data();
    void snapping();
    void coupledClamping_data();
    void coupledClamping();
    void uncoupledClampsOnlyTheMovedHandle();
    void rangeAndStepsOnlyForTheirTypes();
    void rangeChangeSignals();
    void stepsReplaceTheRange();
    void labelCount_data();
    void labelCount();
    void steppedLabelsGiveWayToNeighbours();
    void maxLabelsAtLeastTwo();
    void slotSignals();
    void grabbedHandleBlocksProgrammaticChanges();
    void listOfDoublesTravelsQueued();
    void handleColours();
};

void TestScaleSliderNG::positionToValue_data()
{
    // Column types must match both the streamed literals and the QFETCH types exactly, as QtTest
    // does not convert. That is why the rows write 0.0 for a double and 0 for an int.
    QTest::addColumn<int>("type");
    QTest::addColumn<double>("min");
    QTest::addColumn<double>("max");
    QTest::addColumn<int>("position");
    QTest::addColumn<double>("value");

    QTest::newRow("linear-middle") << 0 << 0.0 << 100.0 << 50000 << 50.0;
    QTest::newRow("linear-offset") << 0 << 10.0 << 20.0 << 25000 << 12.5;
    // A reversed range runs downwards from its first bound: 100 + (0 - 100) * 0.25 = 75.
    QTest::newRow("linear-reversed") << 0 << 100.0 << 0.0 << 25000 << 75.0;
    // A third of the way gives 0.33333, which the slider rounds to two decimals.
    QTest::newRow("linear-rounded-to-precision") << 0 << 0.0 << 1.0 << 33333 << 0.33;
    // The quadratic scale squares the relative position: 0.5 * 0.5 = 0.25 of the range. This gives
    // finer control near the minimum.
    QTest::newRow("quadratic-half-is-quarter") << 2 << 0.0 << 100.0 << 50000 << 25.0;
    QTest::newRow("quadratic-end") << 2 << 0.0 << 100.0 << 100000 << 100.0;
    QTest::newRow("position-clamped-high") << 0 << 0.0 << 100.0 << 250000 << 100.0;
    QTest::newRow("position-clamped-low") << 0 << 0.0 << 100.0 << -5 << 0.0;
}

void TestScaleSliderNG::positionToValue()
{
    QFETCH(int, type);
    QFETCH(double, min);
    QFETCH(double, max);
    QFETCH(int, position);
    QFETCH(double, value);

    auto slider = makeSlider(type);
    slider->setRange(min, max);
    slider->setHandlePosition0(position);
    // QCOMPARE on doubles allows a tiny relative error, but an expected 0.0 has to be met exactly.
    QCOMPARE(slider->value0(), value);
}

void TestScaleSliderNG::valueToPosition_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<double>("min");
    QTest::addColumn<double>("max");
    QTest::addColumn<double>("value");
    QTest::addColumn<int>("position");

    QTest::newRow("linear") << 0 << 0.0 << 200.0 << 50.0 << 25000;
    QTest::newRow("linear-reversed") << 0 << 100.0 << 0.0 << 75.0 << 25000;
    QTest::newRow("quadratic") << 2 << 0.0 << 100.0 << 25.0 << 50000;
    // The inverse mapping takes the square root of the covered share: (75 - 100) / (0 - 100) =
    // 0.25, and its root 0.5 is position 50000.
    QTest::newRow("quadratic-reversed") << 2 << 100.0 << 0.0 << 75.0 << 50000;
    // The share is (5 - 10) / 100 = -0.05, which has no real square root, so the expected position
    // is the start of the scale.
    QTest::newRow("quadratic-below-minimum") << 2 << 10.0 << 110.0 << 5.0 << 0;
    // With equal bounds the share would be 0 / 0. Both scale kinds must answer position 0 instead
    // of dividing.
    QTest::newRow("linear-empty-range") << 0 << 5.0 << 5.0 << 5.0 << 0;
    QTest::newRow("quadratic-empty-range") << 2 << 5.0 << 5.0 << 5.0 << 0;
    QTest::newRow("unknown-type") << 7 << 0.0 << 100.0 << 50.0 << 0;
}

void TestScaleSliderNG::valueToPosition()
{
    QFETCH(int, type);
    QFETCH(double, min);
    QFETCH(double, max);
    QFETCH(double, value);
    QFETCH(int, position);

    // For the unknown type the range is set while the slider is still linear, since setRange()
    // depends on the type. Only then does the type switch, so the 0 comes from the mapping and not
    // from a missing range.
    auto slider = makeSlider(type < 4 ? type : 0);
    slider->setRange(min, max);
    if (type >= 4)
        slider->setScaleType(type);
    QCOMPARE(slider->positionFromValue(value), position);
}

void TestScaleSliderNG::snapping_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<double>("value");
    QTest::addColumn<double>("snapped");

    // Snapping compares values, not positions, so both scale kinds expect the same results. With
    // steps 1, 2 and 5 the midpoints are 1.5 and 3.5: 3.4 falls to 2, while 3.5 and above rise to
    // 5.
    for (int type : {1, 3}) {
        const QByteArray t = type == 1 ? "linear-" : "quadratic-";
        QTest::newRow(t + "midpoint-goes-up") << type << 3.5 << 5.0;
        QTest::newRow(t + "below-midpoint") << type << 3.4 << 2.0;
        QTest::newRow(t + "above-last") << type << 9.0 << 5.0;
        QTest::newRow(t + "below-first") << type << 0.0 << 1.0;
        QTest::newRow(t + "on-a-step") << type << 2.0 << 2.0;
        QTest::newRow(t + "first-pair") << type << 1.6 << 2.0;
    }
}

void TestScaleSliderNG::snapping()
{
    QFETCH(int, type);
    QFETCH(double, value);
    QFETCH(double, snapped);

    auto slider = makeSlider(type);
    slider->setSteps({1.0, 2.0, 5.0});
    QCOMPARE(slider->snapToStep(value), snapped);
    slider->setValue0(value);
    QCOMPARE(slider->value0(), snapped);
    // The handle has to sit on the step itself and not where the unsnapped value would have put
    // it.
    QCOMPARE(slider->getPosition0(), slider->positionFromValue(snapped));
}

void TestScaleSliderNG::coupledClamping_data()
{
    QTest::addColumn<double>("min");
    QTest::addColumn<double>("max");
    QTest::addColumn<int>("handle");
    QTest::addColumn<double>("start0");
    QTest::addColumn<double>("start1");
    QTest::addColumn<double>("set");
    QTest::addColumn<double>("value0");
    QTest::addColumn<double>("value1");

    // Range 0 ... 100, distance 10 ... 30 (see the test body).
    QTest::newRow("h0-near-top") << 0.0 << 100.0 << 0 << 20.0 << 40.0 << 95.0 << 90.0 << 100.0;
    // Handle 1 at 40 would be 35 away, more than the maximum of 30, so it follows to 5 + 30 = 35.
    QTest::newRow("h0-pulls-far-h1") << 0.0 << 100.0 << 0 << 20.0 << 40.0 << 5.0 << 5.0 << 35.0;
    // Handle 1 at 40 would be only 5 away, so it is pushed to 35 + 10 = 45.
    QTest::newRow("h0-pushes-near-h1") << 0.0 << 100.0 << 0 << 20.0 << 40.0 << 35.0 << 35.0 << 45.0;
    // The new distance of 15 lies within 10 ... 30, so the other handle stays.
    QTest::newRow("h0-keeps-h1") << 0.0 << 100.0 << 0 << 20.0 << 40.0 << 25.0 << 25.0 << 40.0;
    // The mirror case: handle 1 cannot go below 0 + 10, and handle 0 ends at the minimum.
    QTest::newRow("h1-near-bottom") << 0.0 << 100.0 << 1 << 20.0 << 40.0 << 3.0 << 0.0 << 10.0;
    QTest::newRow("h1-pulls-far-h0") << 0.0 << 100.0 << 1 << 20.0 << 40.0 << 80.0 << 50.0 << 80.0;
    QTest::newRow("h1-pushes-near-h0") << 0.0 << 100.0 << 1 << 20.0 << 40.0 << 25.0 << 15.0 << 25.0;
    // A range that runs downwards mirrors the distances.
    QTest::newRow("reversed-h0") << 100.0 << 0.0 << 0 << 80.0 << 60.0 << 5.0 << 10.0 << 0.0;
    // Handle 1 lies below handle 0 here. Leaving handle 0 at 80 would make the distance 60, so it
    // comes down to 20 + 30 = 50.
    QTest::newRow("reversed-h1") << 100.0 << 0.0 << 1 << 80.0 << 60.0 << 20.0 << 50.0 << 20.0;
}

void TestScaleSliderNG::coupledClamping()
{
    QFETCH(double, min);
    QFETCH(double, max);
    QFETCH(int, handle);
    QFETCH(double, start0);
    QFETCH(double, start1);
    QFETCH(double, set);
    QFETCH(double, value0);
    QFETCH(double, value1);

    auto slider = makeSlider(0, true);
    slider->setRange(min, max, true);
    slider->setDoubleRange(10.0, 30.0, true);
    // Both start pairs are 20 apart, within the allowed distance, so setting handle 0 does not
    // move handle 1 again. The two checks below confirm this before the actual move.
    slider->setValue1(start1);
    slider->setValue0(start0);
    QCOMPARE(slider->value0(), start0);
    QCOMPARE(slider->value1(), start1);

    if (handle == 0)
        slider->setValue0(set);
    else
        slider->setValue1(set);
    QCOMPARE(slider->value0(), value0);
    QCOMPARE(slider->value1(), value1);
    // Position and value are stored results of the same move, so the handle that was only dragged
    // along must have both updated too.
    QCOMPARE(slider->getPosition0(), slider->positionFromValue(value0));
    QCOMPARE(slider->getPosition1(), slider->positionFromValue(value1));
}

void TestScaleSliderNG::uncoupledClampsOnlyTheMovedHandle()
{
    auto slider = makeSlider(0);
    slider->setRange(100.0, 0.0);
    // On a reversed range the limits are still the smaller and the larger bound: 150 stops at 100
    // and -3 at 0.
    slider->setValue0(150.0);
    QCOMPARE(slider->value0(), 100.0);
    slider->setValue0(-3.0);
    QCOMPARE(slider->value0(), 0.0);
    slider->setValue1(42.0);
    slider->setValue0(60.0);
    QCOMPARE(slider->value1(), 42.0);

    // A quadratic slider whose minimum distance exceeds its range pushes
    // handle 0 below the minimum: it stays at the start of the scale.
    auto quadratic = makeSlider(2, true);
    quadratic->setRange(0.0, 100.0, true);
    // With handle 1 at the top, handle 0 lands at 100 - 150 = -50. The value may leave the range,
    // but the position may not.
    quadratic->setDoubleRange(150.0, 200.0, true);
    QCOMPARE(quadratic->value0(), -50.0);
    QCOMPARE(quadratic->getPosition0(), 0);
    QCOMPARE(quadratic->positionFromValue(-50.0), 0);
}

void TestScaleSliderNG::rangeAndStepsOnlyForTheirTypes()
{
    auto stepped = makeSlider(1);
    stepped->setSteps({1.0, 2.0, 5.0});
    // A stepped slider takes its bounds from the first and last step, so this call must change
    // nothing.
    stepped->setRange(-10.0, 10.0);
    QCOMPARE(stepped->getMinimum(), 1.0);
    QCOMPARE(stepped->getMaximum(), 5.0);

    auto continuous = makeSlider(0);
    continuous->setRange(0.0, 50.0);
    // The spy is created after setRange(), so it counts only what setSteps() might emit.
    QSignalSpy changed(continuous.get(), &Slider::valueChanged0);
    continuous->setSteps({1.0, 2.0, 5.0});
    QCOMPARE(continuous->getMinimum(), 0.0);
    QCOMPARE(continuous->getMaximum(), 50.0);
    QVERIFY(continuous->getSteps().isEmpty());
    QCOMPARE(changed.count(), 0);
}

void TestScaleSliderNG::rangeChangeSignals()
{
    // A new range keeps the handle where it is; its value follows the
    // position into the new range.
    auto slider = makeSlider(0);
    // Relies on the default range 0 ... 100, which puts 80 at position 80000; in 0 ... 50 that
    // position then means 40.
    slider->setValue0(80.0);
    QSignalSpy changing(slider.get(), &Slider::valueChanging0);
    QSignalSpy changed(slider.get(), &Slider::valueChanged0);

    slider->setRange(0.0, 50.0);
    QCOMPARE(slider->value0(), 40.0);
    QCOMPARE(slider->getPosition0(), 80000);
    QCOMPARE(changing.count(), 1);
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.at(0).at(0).toDouble(), 40.0);

    // The same without announcements.
    changing.clear();
    changed.clear();
    slider->setRange(0.0, 20.0, true);
    QCOMPARE(slider->value0(), 16.0);
    QCOMPARE(changing.count(), 0);
    QCOMPARE(changed.count(), 0);

    // A range that keeps the value announces nothing.
    slider->setRange(0.0, 20.0);
    QCOMPARE(changed.count(), 0);

    // The owner puts the value back where it wants it.
    slider->setValue0(5.0);
    QCOMPARE(slider->getPosition0(), 25000);
}

void TestScaleSliderNG::stepsReplaceTheRange()
{
    auto slider = makeSlider(3);
    QSignalSpy changed(slider.get(), &Slider::valueChanged0);
    // The handle rests at position 0, so its value moves from 0 to the first step, 2, and is
    // announced once.
    slider->setSteps({2.0, 4.0, 8.0});
    QCOMPARE(slider->getMinimum(), 2.0);
    QCOMPARE(slider->getMaximum(), 8.0);
    QCOMPARE(slider->value0(), 2.0);
    QCOMPARE(changed.count(), 1);

    // A single step sets the minimum only; the maximum is reset to 0.
    slider->setSteps({3.0});
    QCOMPARE(slider->getMinimum(), 3.0);
    QCOMPARE(slider->getMaximum(), 0.0);
}

void TestScaleSliderNG::labelCount_data()
{
    QTest::addColumn<int>("orientation");
    QTest::addColumn<int>("cells"); // label widths (heights) of room
    QTest::addColumn<int>("maxLabels");
    QTest::addColumn<QList<int>>("positions");

    const QList<int> ends{0, 100000};
    // The room decides how many intervals the scale is cut into: 3 cells leave one, 4 allow
    // quarters, 5 to 10 fifths, and 13 tenths.
    QTest::newRow("n3-ends-only") << 1 << 3 << 10 << ends;
    QTest::newRow("n4-quarters") << 1 << 4 << 10 << QList<int>{0, 25000, 50000, 75000, 100000};
    QTest::newRow("n5-fifths") << 1 << 5 << 10
                               << QList<int>{0, 20000, 40000, 60000, 80000, 100000};
    QTest::newRow("n10-fifths") << 1 << 10 << 10
                                << QList<int>{0, 20000, 40000, 60000, 80000, 100000};
    QTest::newRow("n13-tenths") << 1 << 13 << 10
                                << QList<int>{0, 10000, 20000, 30000, 40000, 50000, 60000,
                                              70000, 80000, 90000, 100000};
    // The inner positions are thirds of 100000 with the fraction cut off, not rounded.
    QTest::newRow("n13-limited-to-3") << 1 << 13 << 3 << QList<int>{0, 33333, 66666, 100000};
    QTest::newRow("n13-limited-to-2") << 1 << 13 << 2 << ends;
    QTest::newRow("vertical-n5") << 2 << 5 << 10
                                 << QList<int>{0, 20000, 40000, 60000, 80000, 100000};
}

void TestScaleSliderNG::labelCount()
{
    QFETCH(int, orientation);
    QFETCH(int, cells);
    QFETCH(int, maxLabels);
    QFETCH(QList<int>, positions);

    Slider slider;
    slider.setOrientation(orientation);
    slider.setRange(0.0, 100.0);
    slider.setMaxLabels(maxLabels);
    // Lifts the slider's own minimum size, which could otherwise stop the resize to a few label
    // widths.
    slider.setMinimumSize(0, 0);
    slider.show();
    QVERIFY(QTest::qWaitForWindowExposed(&slider));
    if (orientation == 1) {
        // The horizontal label area spans the whole width including both margins, so they are
        // added on top of the cells. The vertical case below has no such addition.
        const int width = 2 * slider.getMargin() + cells * slider.getLabelWidth();
        slider.resize(width, slider.height());
        // Confirms that the shown window really took the requested size, as the expected positions
        // hold only for that number of cells.
        QCOMPARE(slider.getLabelRect().width(), width);
    } else {
        const int height = cells * slider.getLabelHeight();
        slider.resize(slider.width(), height);
        QCOMPARE(slider.getLabelRect().height(), height);
    }
    QCOMPARE(labelPositions(slider), positions);

    const auto labels = slider.getLabels();
    QCOMPARE(labels.value(0).text, QStringLiteral("0"));
    QCOMPARE(labels.value(100000).text, QStringLiteral("100"));
    // Quarters, thirds and bare ends have no label at 20000, so only fifths and tenths are checked
    // there.
    if (positions.contains(20000))
        QCOMPARE(labels.value(20000).text, QStringLiteral("20"));
    for (const auto &label : labels) {
        // End labels centred on their ticks could stick out of the widget; they have to be kept
        // inside the label area.
        QVERIFY(label.rect.left() >= 0);
        QVERIFY(label.rect.right() <= slider.getLabelRect().right());
        QVERIFY(label.rect.bottom() <= slider.getLabelRect().bottom());
    }
}

void TestScaleSliderNG::steppedLabelsGiveWayToNeighbours()
{
    auto slider = makeSlider(1);
    slider->resize(300, slider->height());
    slider->setSteps({0.0, 1.0, 50.0, 99.0, 100.0});
    const auto labels = slider->getLabels();
    // On the linear range 0 ... 100 each unit is 1000 positions. Every step keeps its entry, with
    // or without text, so that its tick can be drawn.
    QCOMPARE(labels.keys(), (QList<int>{0, 1000, 50000, 99000, 100000}));
    // 1 and 99 crowd the end labels: only their ticks remain.
    QVERIFY(labels.value(1000).text.isEmpty());
    QVERIFY(labels.value(1000).rect.isNull());
    QVERIFY(labels.value(99000).text.isEmpty());
    QCOMPARE(labels.value(50000).text, QStringLiteral("50"));
    QVERIFY(!labels.value(50000).rect.isEmpty());
}

void TestScaleSliderNG::maxLabelsAtLeastTwo()
{
    Slider slider;
    slider.setMaxLabels(0);
    QCOMPARE(slider.getMaxLabels(), 2);
    slider.setMaxLabels(7);
    QCOMPARE(slider.getMaxLabels(), 7);
}

void TestScaleSliderNG::slotSignals()
{
    auto slider = makeSlider(0);
    QSignalSpy changing(slider.get(), &Slider::valueChanging0);
    QSignalSpy changed(slider.get(), &Slider::valueChanged0);

    slider->setValue0(30.0);
    QCOMPARE(changing.count() + changed.count(), 0);
    QCOMPARE(slider->getPosition0(), 30000);

    // The signals carry the value after clamping, 100, not the requested 130.
    slider->changeValue0(130.0);
    QCOMPARE(changing.count(), 1);
    QCOMPARE(changing.at(0).at(0).toDouble(), 100.0);
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.at(0).at(0).toDouble(), 100.0);

    // A position is announced as changing once the value moved, as
    // changed in every case.
    changing.clear();
    changed.clear();
    slider->setHandlePosition0(12346);
    // Position 12346 means 12.346, rounded to 12.35.
    QCOMPARE(slider->value0(), 12.35);
    QCOMPARE(changing.count(), 1);
    QCOMPARE(changed.count(), 0);
    // The value is already 12.35, so changing stays at one signal, while the finished change is
    // still announced.
    slider->changeHandlePosition0(12346);
    QCOMPARE(changing.count(), 1);
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.at(0).at(0).toDouble(), 12.35);

    // Handle 1 of a coupled slider has its own pair.
    auto coupled = makeSlider(0, true);
    QSignalSpy changed1(coupled.get(), &Slider::valueChanged1);
    coupled->changeValue1(70.0);
    QCOMPARE(changed1.count(), 1);
    QCOMPARE(coupled->value1(), 70.0);
}

void TestScaleSliderNG::grabbedHandleBlocksProgrammaticChanges()
{
    auto slider = makeSlider(0);
    slider->show();
    QVERIFY(QTest::qWaitForWindowExposed(slider.get()));
    slider->setValue0(50.0);
    QSignalSpy grabbed(slider.get(), &Slider::handleGrapped);
    QSignalSpy changing(slider.get(), &Slider::valueChanging0);
    QSignalSpy changed(slider.get(), &Slider::valueChanged0);

    // Take the handle at its centre.
    const int x = slider->getMargin() + slider->getUsableLength() / 2 + 7;
    const QPoint handle(x, 7);
    sendMouse(slider.get(), QEvent::MouseButtonPress, handle);
    QCOMPARE(grabbed.count(), 1);

    // While the mouse holds the handle, all three programmatic ways must leave the value at 50, or
    // the handle would jump away under the pointer.
    slider->setValue0(10.0);
    slider->changeValue0(10.0);
    slider->setHandlePosition0(0);
    QCOMPARE(slider->value0(), 50.0);
    // changeHandlePosition still reports the (unchanged) value.
    slider->changeHandlePosition0(0);
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.at(0).at(0).toDouble(), 50.0);

    // Dragging to the far end announces changing values, releasing the
    // finished one.
    sendMouse(slider.get(), QEvent::MouseMove, QPoint(slider->width() + 50, 7));
    QCOMPARE(slider->value0(), 100.0);
    // Only a lower bound is checked, because what matters is that the last announced value is the
    // end of the scale.
    QVERIFY(changing.count() >= 1);
    QCOMPARE(changing.last().at(0).toDouble(), 100.0);
    sendMouse(slider.get(), QEvent::MouseButtonRelease, QPoint(slider->width() + 50, 7));
    // One signal came from changeHandlePosition0() above and one from the release; the move itself
    // added none.
    QCOMPARE(changed.count(), 2);
    QCOMPARE(changed.last().at(0).toDouble(), 100.0);

    // Released, the slots work again.
    slider->setValue0(10.0);
    QCOMPARE(slider->value0(), 10.0);
}

// Supplies the signal for the queued connection below. As its Q_OBJECT stands in a source file,
// the moc output has to be included at the end.
class StepsReceiver : public QObject
{
    Q_OBJECT
public:
    QList<double> received;
signals:
    void stepsReady(QList<double> steps);
public slots:
    void take(QList<double> steps) { received = steps; }
};

void TestScaleSliderNG::listOfDoublesTravelsQueued()
{
    Slider slider;
    // A queued connection copies its arguments by looking up the type name at run time. Without a
    // registration under exactly this name, the connect below would fail.
    QVERIFY(QMetaType::type("QList<double>") != QMetaType::UnknownType);

    StepsReceiver sender;
    // A slider of type 0 would ignore the steps when they arrive.
    slider.setScaleType(1);
    QVERIFY(connect(&sender, SIGNAL(stepsReady(QList<double>)), &slider,
                    SLOT(setSteps(QList<double>)), Qt::QueuedConnection));
    emit sender.stepsReady({1.0, 10.0, 100.0});
    // The slot runs only once the event loop delivers the queued call, so the comparison is
    // retried while events are processed.
    QTRY_COMPARE(slider.getSteps(), (QList<double>{1.0, 10.0, 100.0}));
}

void TestScaleSliderNG::handleColours()
{
    auto slider = makeSlider(0);
    slider->setValue0(50.0);
    slider->show();
    QVERIFY(QTest::qWaitForWindowExposed(slider.get()));
    const QPoint centre = slider->handleRect(0).center();
    QCOMPARE(slider->grab().toImage().pixelColor(centre), QColor(0x87, 0x21, 0x2E));

    // The handle under the pointer turns orange.
    sendMouse(slider.get(), QEvent::MouseMove, centre);
    QCOMPARE(slider->grab().toImage().pixelColor(centre), QColor(0xED, 0x6E, 0x00));

    // Disabled it is grey, or not drawn at all when asked.
    slider->setEnabled(false);
    QCOMPARE(slider->grab().toImage().pixelColor(centre), QColor(0xC6, 0xC6, 0xC6));
    slider->setHideHandleOnDisable(true);
    // Only the absence of the grey is checked, so the test does not depend on what is painted
    // behind the handle.
    QVERIFY(slider->grab().toImage().pixelColor(centre) != QColor(0xC6, 0xC6, 0xC6));
}

FLASH_TEST_GUI_MAIN(TestScaleSliderNG)
#include "tst_scalesliderng.moc"
