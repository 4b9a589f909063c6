// ctest-label: gui
// Channels by wavelength and power: the selector's markers kept within
// their limits (and out-of-range channels ignored without a repaint), the
// curve data, dragging a marker; a channel row's number, texts and
// signals; the group's forwarding; the channel sliders.
#include "flashtest.h"

#include "channel.h"
#include "channelgroup.h"
#include "channelsliders.h"
#include "comboslider.h"
#include "combosliderunit.h"
#include "lineeditnumber.h"
#include "wavelengthselector.h"

#include <QAbstractButton>
#include <QSignalSpy>

#include <functional>

namespace {

// Counts the repaint requests that reach a shown widget's window.
class RepaintCounter : public QObject
{
public:
    // Pending events are run before the filter goes in, so paint requests left over from showing
    // the widget are not counted and the tally starts at 0.
    explicit RepaintCounter(QWidget *widget) : window(widget->window())
    {
        QCoreApplication::processEvents();
        window->installEventFilter(this);
    }
    // Qt posts repaint requests rather than handling them inside update(), so the queue has to be
    // run before the tally is read. The tally is never reset: a second call returns everything
    // since construction, not just what came after the first call.
    int count()
    {
        QCoreApplication::processEvents();
        return requests;
    }

protected:
    // Returning false lets the window still receive the event, so watching does not stop the
    // painting.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == window && event->type() == QEvent::UpdateRequest)
            ++requests;
        return false;
    }

private:
    // Not owned. Declare the counter after the widget it watches, so that it is destroyed first.
    QWidget *window;
    int requests = 0;
};

} // namespace

// Qt Test runs the private slots one by one and pairs a slot with the one named the same plus
// "_data" for its rows. Every test builds its own widgets, so they share no state. Q_OBJECT in a
// .cpp file is why the .moc file is included at the end.
class TestChannels : public QObject
{
    Q_OBJECT

private slots:
    void selectorClampsToLimits_data();
    void selectorClampsToLimits();
    void selectorIgnoresOtherChannels();
    void selectorEnablePullsMarkerInside();
    void selectorCurveData();
    void selectorDragReportsChannel();

    void channelNumberAndTexts();
    void channelSignals();
    void channelTextsHeldBackDuringHoldOff();
    void groupForwardsAndRelays();

    void slidersFollowOwnChannelOnly();
    void slidersReportChannel();
    void slidersRanges();
};

// The rows try each value on both sides of 400..700 and 0..100. "mixed" goes below one limit and
// above the other, so the two are seen to be clamped independently; "inside" shows that 532.2 is
// kept with its fraction.
void TestChannels::selectorClampsToLimits_data()
{
    QTest::addColumn<double>("wavelength");
    QTest::addColumn<int>("power");
    QTest::addColumn<double>("storedWavelength");
    QTest::addColumn<double>("storedPower");
    QTest::newRow("below both") << 350.5 << -5 << 400.0 << 0.0;
    QTest::newRow("above both") << 720.0 << 120 << 700.0 << 100.0;
    QTest::newRow("mixed") << 350.5 << 120 << 400.0 << 100.0;
    QTest::newRow("inside") << 532.2 << 40 << 532.2 << 40.0;
}

// The same input goes in by both routes, the combined setter on channel 2 and the single setters
// on channel 5, so neither route can lean on a value the other stored.
void TestChannels::selectorClampsToLimits()
{
    QFETCH(double, wavelength);
    QFETCH(int, power);
    QFETCH(double, storedWavelength);
    QFETCH(double, storedPower);
    WavelengthSelector selector;
    selector.setWavelengthLimits(400, 700);
    selector.setPowerLimits(0, 100);
    QSignalSpy changed(&selector, SIGNAL(channelChanged(int,double,int)));
    selector.setChannel(2, wavelength, power);
    QCOMPARE(selector.channel(2).wavelength, storedWavelength);
    QCOMPARE(selector.channel(2).power, storedPower);

    selector.setChannelWavelength(5, wavelength);
    selector.setChannelPower(5, power);
    QCOMPARE(selector.channel(5).wavelength, storedWavelength);
    QCOMPARE(selector.channel(5).power, storedPower);
    // Setting values from code is silent even when they get clamped; the spy was in place before
    // both routes ran.
    QCOMPARE(changed.count(), 0);
}

void TestChannels::selectorIgnoresOtherChannels()
{
    WavelengthSelector selector;
    selector.setWavelengthLimits(400, 700);
    selector.setChannel(0, 500, 50);
    selector.show();
    // Without an exposed window no repaint requests would arrive, and the zero count below would
    // prove nothing.
    QVERIFY(QTest::qWaitForWindowExposed(&selector));
    RepaintCounter repaints(&selector);
    const std::function<void(int)> calls[] = {
        [&](int channel) { selector.setChannel(channel, 450, 10); },
        [&](int channel) { selector.setChannelPower(channel, 10); },
        [&](int channel) { selector.setChannelWavelength(channel, 450); },
        [&](int channel) { selector.enableChannel(channel, true); },
    };
    // 8 and -1 lie outside the channels on either side. Each setter must drop them without
    // touching channel 0 or asking for a repaint.
    for (const auto &call : calls) {
        call(8);
        call(-1);
    }
    QCOMPARE(repaints.count(), 0);
    QCOMPARE(selector.channel(0).wavelength, 500.0);
    // Reading a channel that does not exist is allowed too and gives a wavelength of 0.
    QCOMPARE(selector.channel(8).wavelength, 0.0);
    // Counter-check: a change to a real channel does raise the count, so the 0 above was not due
    // to a deaf counter.
    selector.setChannelPower(0, 20);
    QVERIFY(repaints.count() > 0);
}

// Narrowing the limits does not move a stored marker; enabling the channel does. Here 680 becomes
// 600 and 90 becomes 50, the new upper limits.
void TestChannels::selectorEnablePullsMarkerInside()
{
    WavelengthSelector selector;
    selector.setWavelengthLimits(400, 700);
    selector.setPowerLimits(0, 100);
    selector.setChannel(3, 680, 90);
    selector.setWavelengthLimits(450, 600);
    selector.setPowerLimits(10, 50);
    QCOMPARE(selector.channel(3).wavelength, 680.0);  // kept until enabled
    selector.enableChannel(3, true);
    QVERIFY(selector.channel(3).enabled);
    QCOMPARE(selector.channel(3).wavelength, 600.0);
    QCOMPARE(selector.channel(3).power, 50.0);
    selector.enableChannel(3, false);
    QVERIFY(!selector.channel(3).enabled);
}

// Curve data arrives in pieces: a later call appends its values but replaces the start wavelength,
// so after the pieces at 400 and 410 the start reads 410 while all four values remain.
void TestChannels::selectorCurveData()
{
    WavelengthSelector selector;
    selector.setCurveData(400, {1, 2, 3});
    selector.setCurveData(410, {4});
    QCOMPARE(selector.getCurveStartWavelength(), 410);
    QCOMPARE(selector.getCurveData(), (QList<int>{1, 2, 3, 4}));
    selector.setCurveVisibility(false);
    selector.setOverdriveVisibility(true);
    QVERIFY(!selector.isCurveVisible());
    QVERIFY(selector.isOverdriveVisible());
}

void TestChannels::selectorDragReportsChannel()
{
    WavelengthSelector selector;
    selector.setWavelengthLimits(400, 700);
    selector.setPowerLimits(0, 100);
    selector.setChannel(1, 550, 50);
    // The pixel positions below hold only for this size.
    selector.resize(480, 220);
    selector.show();
    QVERIFY(QTest::qWaitForWindowExposed(&selector));
    QSignalSpy changed(&selector, SIGNAL(channelChanged(int,double,int)));
    QSignalSpy saved(&selector, SIGNAL(channelSaved(int,double,int)));

    // A disabled marker cannot be dragged.
    QTest::mousePress(&selector, Qt::LeftButton, Qt::NoModifier, QPoint(240, 110));
    QTest::mouseRelease(&selector, Qt::LeftButton, Qt::NoModifier, QPoint(240, 110));
    QCOMPARE(saved.count(), 0);

    selector.enableChannel(1, true);
    // The plot spans x 36..468 for 400..700 nm and the power axis reaches
    // 115 at y 12, 0 at y 198: 550 nm and 50 are at (252, 117.1).
    const QPoint head(252, 117);
    QTest::mousePress(&selector, Qt::LeftButton, Qt::NoModifier, head);
    // Moving 144 of 432 pixels left is 100 of 300 nm, so 550 becomes 450, and the unchanged height
    // keeps the power at 50. The event names the left button as held, and sendEvent delivers it
    // before returning, so the spy can be read at once.
    QMouseEvent move(QEvent::MouseMove, QPointF(head + QPoint(-144, 0)), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&selector, &move);
    // Exactly one report, from the move: neither the press and release while disabled nor the
    // press on the marker adds another.
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.at(0).at(0).toInt(), 1);
    QCOMPARE(changed.at(0).at(1).toDouble(), 450.0);
    QCOMPARE(changed.at(0).at(2).toInt(), 50);
    QTest::mouseRelease(&selector, Qt::LeftButton, Qt::NoModifier, head + QPoint(-144, 0));
    // Saving is reported once, on release, with the values the drag ended on.
    QCOMPARE(saved.count(), 1);
    QCOMPARE(saved.at(0), (QVariantList{1, 450.0, 50}));
    QCOMPARE(selector.channel(1).wavelength, 450.0);
}

void TestChannels::channelNumberAndTexts()
{
    // The constructor takes the number shown on the button, counted from 1, whereas number() and
    // the signals count from 0.
    Channel channel(1);
    QCOMPARE(channel.getEnableButton()->text(), QStringLiteral("1"));
    QCOMPARE(channel.number(), 0);
    QVERIFY(channel.getEnableButton()->isCheckable());
    QVERIFY(channel.getSetButton()->isCheckable());
    channel.setChannel(532.24, 15);
    QCOMPARE(channel.getWavelengthEdit()->text(), QStringLiteral("532.2"));
    QCOMPARE(channel.getPowerEdit()->text(), QStringLiteral("15"));
    channel.setChannelWavelength(405);
    // The row sets no limits of its own here: -3 is shown as given. Wavelengths are shown with one
    // decimal, so 532.24 reads 532.2 and 405 reads 405.0.
    channel.setChannelPower(-3);
    QCOMPARE(channel.getWavelengthEdit()->text(), QStringLiteral("405.0"));
    QCOMPARE(channel.getPowerEdit()->text(), QStringLiteral("-3"));
    channel.enableChannel(true);
    channel.setChannelChecked(true);
    QVERIFY(channel.getEnableButton()->isChecked());
    QVERIFY(channel.getSetButton()->isChecked());
}

void TestChannels::channelSignals()
{
    Channel channel(3);
    QSignalSpy enabled(&channel, SIGNAL(enableChanged(int,bool)));
    QSignalSpy set(&channel, SIGNAL(setClicked(int,bool)));
    QSignalSpy changed(&channel, SIGNAL(channelChanged(int,double,int)));
    channel.setChannel(640.5, 12);
    channel.emitChannelChanged();
    QCOMPARE(changed.at(0), (QVariantList{2, 640.5, 12}));
    // A text that does not parse counts as 0.
    channel.getPowerEdit()->QLineEdit::setText(QStringLiteral("1.5"));
    channel.getWavelengthEdit()->QLineEdit::setText(QStringLiteral("x"));
    channel.emitChannelChanged();
    QCOMPARE(changed.at(1), (QVariantList{2, 0.0, 0}));

    // Only clicks are reported, not states set from outside.
    channel.enableChannel(true);
    QCOMPARE(enabled.count(), 0);
    // The button was already checked by enableChannel(true), so the click unchecks it and false is
    // reported. The set button starts unchecked and reports true.
    channel.getEnableButton()->click();
    QCOMPARE(enabled.count(), 1);
    QCOMPARE(enabled.at(0), (QVariantList{2, false}));
    channel.getSetButton()->click();
    QCOMPARE(set.at(0), (QVariantList{2, true}));

    // Return in a field reports the channel.
    channel.getPowerEdit()->setText(QStringLiteral("7"));
    channel.getWavelengthEdit()->setText(QStringLiteral("488.0"));
    emit channel.getPowerEdit()->returnPressed();
    // Two reports came from the direct calls and one from Return; filling in the two texts added
    // none.
    QCOMPARE(changed.count(), 3);
    QCOMPARE(changed.at(2), (QVariantList{2, 488.0, 7}));
}

// A value from outside must not overwrite what the user has just nudged. The nudge takes 10 to 11,
// the 30 that follows is held back, and it appears once the hold-off is over rather than being
// lost.
void TestChannels::channelTextsHeldBackDuringHoldOff()
{
    Channel channel(1);
    LineEditNumber *power = channel.getPowerEdit();
    power->setFeedbackHoldOffMs(50);
    channel.setChannelPower(10);
    power->nudge(1);
    channel.setChannelPower(30);
    // This has to be read within the 50 ms of the hold-off. The 3000 ms below is only an upper
    // bound, as the macro returns as soon as the text matches.
    QCOMPARE(power->text(), QStringLiteral("11"));
    QTRY_COMPARE_WITH_TIMEOUT(power->text(), QStringLiteral("30"), 3000);
}

void TestChannels::groupForwardsAndRelays()
{
    ChannelGroup group(4);
    QCOMPARE(group.getChannels().size(), 4);
    Channel *third = group.getChannels().at(2);
    QCOMPARE(third->number(), 2);
    group.setChannel(2, 561.04, 33);
    QCOMPARE(third->getWavelengthEdit()->text(), QStringLiteral("561.0"));
    QCOMPARE(third->getPowerEdit()->text(), QStringLiteral("33"));
    group.setChannelWavelength(2, 405);
    group.setChannelPower(2, 5);
    group.enableChannel(2, true);
    group.setChannelChecked(2, true);
    QCOMPARE(third->getWavelengthEdit()->text(), QStringLiteral("405.0"));
    QCOMPARE(third->getPowerEdit()->text(), QStringLiteral("5"));
    QVERIFY(third->getEnableButton()->isChecked());
    QVERIFY(third->getSetButton()->isChecked());
    QVERIFY(!group.getChannels().at(1)->getEnableButton()->isChecked());
    // For four channels 4 is the first number past the end. Nothing is checked inside the loop;
    // that these calls left channels 0 and 2 alone shows in the signals below, which still carry
    // 405, 5 and the expected button states.
    for (int outside : {4, -1}) {
        group.setChannel(outside, 1, 1);
        group.enableChannel(outside, true);
        group.setChannelChecked(outside, true);
        group.setChannelPower(outside, 1);
        group.setChannelWavelength(outside, 1);
    }

    QSignalSpy enabled(&group, SIGNAL(enableChanged(int,bool)));
    QSignalSpy set(&group, SIGNAL(setClicked(int,bool)));
    QSignalSpy changed(&group, SIGNAL(channelChanged(int,double,int)));
    third->getEnableButton()->click();
    group.getChannels().at(0)->getSetButton()->click();
    third->emitChannelChanged();
    QCOMPARE(enabled.at(0), (QVariantList{2, false}));
    QCOMPARE(set.at(0), (QVariantList{0, true}));
    QCOMPARE(changed.at(0), (QVariantList{2, 405.0, 5}));
}

void TestChannels::slidersFollowOwnChannelOnly()
{
    // Unlike Channel, this constructor counts from 0, so 2 gives the label "3". Number 3 below is
    // therefore another channel and is ignored, although it matches the label.
    ChannelSliders sliders(2);
    QCOMPARE(sliders.getEnableButton()->text(), QStringLiteral("3"));
    sliders.setChannel(2, 532.5, 12);
    QCOMPARE(sliders.getWavelengthSlider()->value(), 532.5);
    QCOMPARE(sliders.getPowerSlider()->value(), 12.0);
    sliders.setChannel(3, 640, 50);
    QCOMPARE(sliders.getWavelengthSlider()->value(), 532.5);
    QCOMPARE(sliders.getPowerSlider()->value(), 12.0);
    sliders.enableChannel(3, true);
    QVERIFY(!sliders.getEnableButton()->isChecked());
    sliders.enableChannel(2, true);
    QVERIFY(sliders.getEnableButton()->isChecked());
}

void TestChannels::slidersReportChannel()
{
    ChannelSliders sliders(2);
    QSignalSpy changed(&sliders, SIGNAL(channelChanged(int,double,int)));
    QSignalSpy enabled(&sliders, SIGNAL(enableChanged(int,bool)));
    QSignalSpy closed(&sliders, SIGNAL(closeClicked(int,bool)));
    sliders.getWavelengthSlider()->setValue(532.5);
    sliders.getPowerSlider()->setValue(12.9);
    // The argument does not reach the signal; the values are read from both sliders. The fraction
    // of the power is dropped, not rounded, so 12.9 is reported as 12.
    sliders.emitChannelChanged(999);
    QCOMPARE(changed.at(0), (QVariantList{2, 532.5, 12}));
    // A nudge on either slider reports the channel.
    sliders.getPowerSlider()->nudge(1);
    // One report from the direct call and one from the nudge, so the setValue calls above were
    // silent.
    QCOMPARE(changed.count(), 2);
    QCOMPARE(changed.at(1), (QVariantList{2, 532.5, 13}));

    sliders.getEnableButton()->click();
    QCOMPARE(enabled.at(0), (QVariantList{2, true}));
    sliders.getCloseButton()->click();
    QCOMPARE(closed.at(0), (QVariantList{2, false}));
}

// The ranges set here can be read back from the units, and they bind the sliders: 700 and 50 end
// up as 650 and 20.
void TestChannels::slidersRanges()
{
    ChannelSliders sliders(0);
    sliders.setWavelengthRange(450, 650);
    sliders.setPowerRange(0, 20);
    QCOMPARE(sliders.getWavelengthUnit()->getMinimum(), 450.0);
    QCOMPARE(sliders.getPowerUnit()->getMaximum(), 20.0);
    sliders.setChannel(0, 700, 50);
    QCOMPARE(sliders.getWavelengthSlider()->value(), 650.0);
    QCOMPARE(sliders.getPowerSlider()->value(), 20.0);
    // Narrowing the range pulls the present value in.
    sliders.setPowerRange(0, 10);
    QCOMPARE(sliders.getPowerSlider()->value(), 10.0);
}

FLASH_TEST_GUI_MAIN(TestChannels)
#include "tst_channels.moc"
