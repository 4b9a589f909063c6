// ctest-label: gui
// The remote-control panels: the two-sided emission, power and current of
// RemoteControl, the state-machine lamp tables and laser-on rules of the
// Tessary and KB34 panels, the relay slots, the emission confirmation
// dialog of the Quillbeam panel; the page stack and the overlay image.
#include "flashtest.h"

#include "button.h"
#include "indicator.h"
#include "indicatorbutton.h"
#include "overlayimage.h"
#include "quillbeamkb34remotecontrol.h"
#include "quillbeamremotecontrol.h"
#include "remotecontrol.h"
#include "stackwidget.h"
#include "tessaryremotecontrol.h"

#include <QDialog>
#include <QLabel>
#include <QSignalSpy>
#include <QTimer>

#include <functional>
#include <memory>

namespace {

// Colour codes are 0xAARRGGBB values held in a signed int, as the indicator getters are compared
// with ints. Opaque colours exceed the int range, so the literal is unsigned and then converted:
// 0xFFFF0000 becomes -65536.
constexpr int kRed = int(0xFFFF0000u);
constexpr int kGrey = int(0xFF555555u);
constexpr int kOrange = int(0xFFF58B2Eu);
constexpr int kDialogPollMs = 20;
// Upper limit for polling when an event loop keeps running but no dialog turns up.
constexpr int kDialogGiveUpMs = 5000;

// Bits of the output-enable button and buttons 2, 3, 4.
constexpr int kOut = 1, kB2 = 2, kB3 = 4, kB4 = 8, kAll = 15;

// Snapshot of one lamp button, so that a test can compare its four properties without walking
// through the nested widgets again.
struct Lamp
{
    bool enabled;
    bool on;
    bool blinking;
    int blinkColor;
};

// The properties come from three objects: enabled from the inner push button, on from the
// IndicatorButton itself, and blinking and its colour from the indicator.
Lamp lampOf(const IndicatorButton *button)
{
    const Indicator *lamp = button->getIndicator();
    return {button->getButton()->isEnabled(), button->isOn(), lamp->isBlinking(), lamp->getBlinkColorCode()};
}

// Compares four lamp buttons with a table row given as bit masks.
void compareLamps(const QList<IndicatorButton *> &buttons, int enabled, int on, int blinking, int blinkColor)
{
    // Button i is checked against bit 1 << i. The mask 12 (kB3 | kB4), for example, selects
    // positions 2 and 3, so the list must be in the order output enable, 2, 3, 4. A failed check
    // leaves only this helper; the calling test is marked as failed but runs on.
    for (int i = 0; i < buttons.size(); ++i) {
        const Lamp lamp = lampOf(buttons.at(i));
        const int bit = 1 << i;
        QVERIFY2(lamp.enabled == bool(enabled & bit), qPrintable(QStringLiteral("enabled of button %1").arg(i)));
        QVERIFY2(lamp.on == bool(on & bit), qPrintable(QStringLiteral("on of button %1").arg(i)));
        QVERIFY2(lamp.blinking == bool(blinking & bit), qPrintable(QStringLiteral("blinking of button %1").arg(i)));
        // The row's colour applies only to the blinking buttons. All others must have gone back to
        // grey, which reveals a colour left over from an earlier state.
        QCOMPARE(lamp.blinkColor, (blinking & bit) ? blinkColor : kGrey);
    }
}

// The order of this list defines which bit belongs to which button in compareLamps().
QList<IndicatorButton *> fourButtons(const TessaryRemoteControl &panel)
{
    return {panel.getOutEnableButton(), panel.getIndicatorButton2(), panel.getIndicatorButton3(),
            panel.getIndicatorButton4()};
}

// Same order as for the Tessary panel, so both panels can share the bit constants and
// compareLamps().
QList<IndicatorButton *> fourButtons(const QuillbeamKB34RemoteControl &panel)
{
    return {panel.getOutEnableButton(), panel.getIndicatorButton2(), panel.getIndicatorButton3(),
            panel.getIndicatorButton4()};
}

// Runs action while a timer waits for the modal dialog it opens and hands
// it to handle.
bool withModalDialog(const std::function<void()> &action, const std::function<void(QDialog *)> &handle)
{
    // The result depends on action blocking inside the dialog's own event loop, because only then
    // can the timer fire. If action returns without running an event loop, the timer never gets a
    // turn and the answer is false.
    bool seen = false;
    QTimer poll;
    poll.setInterval(kDialogPollMs);
    QElapsedTimer waited;
    waited.start();
    QObject::connect(&poll, &QTimer::timeout, [&] {
        // No modal widget exists until the dialog is open, so early ticks get null here and simply
        // wait for the next one.
        auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        if (dialog && !seen) {
            seen = true;
            // Polling stops before the handler runs. Together with the seen flag this keeps the
            // handler to one call, even if it processes events itself.
            poll.stop();
            handle(dialog);
        } else if (waited.elapsed() > kDialogGiveUpMs) {
            // This ends the polling only. It neither closes a window nor makes action return.
            poll.stop();
        }
    });
    poll.start();
    // The call returns once the dialog has been closed by the handler, or at once when none was
    // opened. The timer is a local object and dies with this function.
    action();
    return seen;
}

// Searches all levels below the dialog for an exact caption and returns null if there is none, so
// callers must test the result.
Button *dialogButton(QDialog *dialog, const QString &caption)
{
    for (Button *button : dialog->findChildren<Button *>()) {
        if (button->text() == caption)
            return button;
    }
    return nullptr;
}

} // namespace

class TestRemotePanels : public QObject
{
    Q_OBJECT

private slots:
    void remotePowerAndCurrentAreShared();
    void remoteEmissionSides();
    void remotePartialEmissionBlinks();

    void tessaryLampTable_data();
    void tessaryLampTable();
    void tessaryUnknownStateKeepsLamps();
    void kb34LampTable_data();
    void kb34LampTable();
    void kb34HoldStateFreezesLamps();
    void kb34TpsrButtonState_data();
    void kb34TpsrButtonState();
    void laserOnRules_data();
    void laserOnRules();
    void outEnableAndTpsrVisibility();

    void relaySlotsStoreAndReannounce();
    void quillbeamEmissionLamp();
    void confirmationDialog_data();
    void confirmationDialog();
    void noConfirmationNeeded();

    void stackSwitchesPages();
    void stackKeepsDeletedPagePosition();
    void stackRemovesPages();
    void overlayImageSizeRange();
};

void TestRemotePanels::remotePowerAndCurrentAreShared()
{
    RemoteControl panel;
    QSignalSpy powerLS(&panel, SIGNAL(powerChangedByLS(ushort)));
    QSignalSpy powerRC(&panel, SIGNAL(powerChangedByRC(ushort)));
    QSignalSpy currentLS(&panel, SIGNAL(currentChangedByLS(ushort)));
    QSignalSpy currentRC(&panel, SIGNAL(currentChangedByRC(ushort)));
    // Both sides set one shared level, and only a real change is announced. The first 500 is
    // signalled for LS; the repeat, and the same 500 from RC, are silent.
    panel.setPowerLevelLS(500);
    panel.setPowerLevelLS(500);
    panel.setPowerLevelRC(500);
    QCOMPARE(powerLS.count(), 1);
    QCOMPARE(powerLS.at(0).at(0).value<ushort>(), ushort(500));
    QCOMPARE(powerRC.count(), 0);
    // A new value from RC is announced on the RC signal and replaces the level that LS had set.
    panel.setPowerLevelRC(600);
    QCOMPARE(powerRC.count(), 1);
    QCOMPARE(panel.getPowerLevel(), ushort(600));

    // The same rule with the sides swapped: RC sets 20 and is announced, LS repeats 20 in silence,
    // then LS moves to 21 and is announced.
    panel.setCurrentLevelRC(20);
    panel.setCurrentLevelLS(20);
    panel.setCurrentLevelLS(21);
    QCOMPARE(currentRC.count(), 1);
    QCOMPARE(currentLS.count(), 1);
    QCOMPARE(currentLS.at(0).at(0).value<ushort>(), ushort(21));
    QCOMPARE(panel.getCurrentLevel(), ushort(21));
}

void TestRemotePanels::remoteEmissionSides()
{
    RemoteControl panel;
    // All four signals write into one list, because the test is about their order as much as their
    // number. A bool is written as 1 or 0.
    QStringList order;
    connect(&panel, &RemoteControl::emissionChanged, this, [&](bool on) { order << QStringLiteral("changed %1").arg(on); });
    connect(&panel, &RemoteControl::emissionStateUpdated, this, [&](bool on) { order << QStringLiteral("updated %1").arg(on); });
    connect(&panel, &RemoteControl::emissionChangedByLS, this, [&](bool on) { order << QStringLiteral("LS %1").arg(on); });
    connect(&panel, &RemoteControl::emissionChangedByRC, this, [&](bool on) { order << QStringLiteral("RC %1").arg(on); });

    panel.setEmissionRC(true);
    // The RC side sends its own signal first and then emissionChanged. It does not send
    // emissionStateUpdated, which belongs to the LS side.
    QCOMPARE(order, (QStringList{"RC 1", "changed 1"}));
    QVERIFY(panel.getEmission());
    QVERIFY(!panel.getEmissionButton()->isOn());  // the button is not touched

    order.clear();
    // RC left the emission on, so this is a real change for LS. It is followed by
    // emissionStateUpdated and not by emissionChanged.
    panel.setEmissionLS(false);
    // The plain setter behaves like the LS one: it yields "LS 1" and "updated 1", and it also
    // switches the button's lamp.
    panel.setEmission(true);
    QCOMPARE(order, (QStringList{"LS 0", "updated 0", "LS 1", "updated 1"}));
    QVERIFY(panel.getEmissionButton()->isOn());
    QCOMPARE(panel.getEmissionButton()->getIndicator()->getColorCode(), kRed);
}

void TestRemotePanels::remotePartialEmissionBlinks()
{
    RemoteControl panel;
    QSignalSpy updated(&panel, SIGNAL(emissionStateUpdated(bool)));
    // Partial emission counts as on for the button, yet it blinks orange instead of showing steady
    // red.
    panel.setEmissionPartial(true, true);
    Indicator *lamp = panel.getEmissionButton()->getIndicator();
    QVERIFY(lamp->isBlinking());
    QCOMPARE(lamp->getBlinkColorCode(), kOrange);
    QCOMPARE(lamp->blinkInterval(), 500);
    QVERIFY(panel.getEmissionButton()->isOn());
    QCOMPARE(updated.count(), 1);

    // The LS variant must undo everything the plain variant set up: the blinking, the blink
    // colour, the lamp colour and the emission flag. Each of the two calls announces one update.
    panel.setEmissionPartialLS(false, false);
    QVERIFY(!lamp->isBlinking());
    QCOMPARE(lamp->getBlinkColorCode(), kGrey);
    QCOMPARE(lamp->getColorCode(), kGrey);
    QVERIFY(!panel.getEmission());
    QCOMPARE(updated.count(), 2);
}

// Each row lists, for one state, the masks of enabled, lit and blinking buttons. State 3, for
// example, enables 14 (buttons 2, 3 and 4) and lights 4 (button 3).
void TestRemotePanels::tessaryLampTable_data()
{
    QTest::addColumn<int>("state");
    QTest::addColumn<int>("enabled");
    QTest::addColumn<int>("on");
    QTest::addColumn<int>("blinking");
    QTest::addColumn<int>("blinkColor");
    QTest::addColumn<bool>("emission");
    QTest::newRow("0") << 0 << 0 << 0 << 0 << kGrey << false;
    QTest::newRow("1") << 1 << int(kB3 | kB4) << kB4 << 0 << kGrey << false;
    // A blinking button is not lit at the same time: in state 2 button 3 is in the blinking mask
    // and the lit mask is empty.
    QTest::newRow("2") << 2 << int(kB3 | kB4) << 0 << kB3 << kOrange << false;
    QTest::newRow("3") << 3 << int(kB2 | kB3 | kB4) << kB3 << 0 << kGrey << false;
    QTest::newRow("4") << 4 << int(kB2 | kB3 | kB4) << 0 << kB2 << kRed << false;
    // The output-enable button can be used from state 5 on; below that its bit is missing from the
    // enabled mask.
    QTest::newRow("5") << 5 << int(kAll) << kB2 << 0 << kGrey << false;
    // The only row of this table that reports emission. The lit mask is 3, output enable plus
    // button 2.
    QTest::newRow("6") << 6 << int(kAll) << (kOut | kB2) << 0 << kGrey << true;
}

void TestRemotePanels::tessaryLampTable()
{
    QFETCH(int, state);
    QFETCH(int, enabled);
    QFETCH(int, on);
    QFETCH(int, blinking);
    QFETCH(int, blinkColor);
    QFETCH(bool, emission);
    TessaryRemoteControl panel;
    // Start from the opposite corner of the table so every cell changes.
    panel.slotFSMStateChanged(state == 6 ? 2 : 6);
    // The preparing state change has already sent its own signal, so the spy starts after it and
    // must see exactly one more.
    QSignalSpy emissionSpy(&panel, SIGNAL(sigEmissionStateChanged(bool)));
    panel.slotFSMStateChanged(uchar(state));
    QCOMPARE(panel.getFsmState(), uchar(state));
    compareLamps(fourButtons(panel), enabled, on, blinking, blinkColor);
    // The emission state is announced on each reported state, also when it is false.
    QCOMPARE(emissionSpy.count(), 1);
    QCOMPARE(emissionSpy.at(0).at(0).toBool(), emission);
}

void TestRemotePanels::tessaryUnknownStateKeepsLamps()
{
    TessaryRemoteControl panel;
    // State 4 leaves a pattern that is easy to recognise: three buttons enabled and button 2
    // blinking red.
    panel.slotFSMStateChanged(4);
    QSignalSpy emissionSpy(&panel, SIGNAL(sigEmissionStateChanged(bool)));
    panel.slotFSMStateChanged(9);
    // A state outside the table is still stored, although the lamps do not follow it.
    QCOMPARE(panel.getFsmState(), uchar(9));
    compareLamps(fourButtons(panel), kB2 | kB3 | kB4, 0, kB2, kRed);
    // Emission is reported as false for such a state too, so listeners hear about it even while
    // the lamps stand still.
    QCOMPARE(emissionSpy.count(), 1);
    QCOMPARE(emissionSpy.at(0).at(0).toBool(), false);
}

// The rows for states 0 to 6 match the Tessary table, with a column added for the TPSR button.
// State 7 has no row because it keeps the earlier lamps; kb34HoldStateFreezesLamps() covers it.
void TestRemotePanels::kb34LampTable_data()
{
    QTest::addColumn<int>("state");
    QTest::addColumn<int>("enabled");
    QTest::addColumn<int>("on");
    QTest::addColumn<int>("blinking");
    QTest::addColumn<int>("blinkColor");
    QTest::addColumn<bool>("tpsrEnabled");
    QTest::addColumn<bool>("emission");
    QTest::newRow("0") << 0 << 0 << 0 << 0 << kGrey << false << false;
    QTest::newRow("1") << 1 << int(kB3 | kB4) << kB4 << 0 << kGrey << false << false;
    QTest::newRow("2") << 2 << int(kB3 | kB4) << 0 << kB3 << kOrange << false << false;
    QTest::newRow("3") << 3 << int(kB2 | kB3 | kB4) << kB3 << 0 << kGrey << false << false;
    QTest::newRow("4") << 4 << int(kB2 | kB3 | kB4) << 0 << kB2 << kRed << false << false;
    QTest::newRow("5") << 5 << int(kAll) << kB2 << 0 << kGrey << false << false;
    QTest::newRow("6") << 6 << int(kAll) << (kOut | kB2) << 0 << kGrey << true << true;
    // State 8 has the same four lamps, TPSR enabling and emission as state 6. The two differ in
    // what happens to the TPSR blinking.
    QTest::newRow("8") << 8 << int(kAll) << (kOut | kB2) << 0 << kGrey << true << true;
}

void TestRemotePanels::kb34LampTable()
{
    QFETCH(int, state);
    QFETCH(int, enabled);
    QFETCH(int, on);
    QFETCH(int, blinking);
    QFETCH(int, blinkColor);
    QFETCH(bool, tpsrEnabled);
    QFETCH(bool, emission);
    QuillbeamKB34RemoteControl panel;
    // States 6 and 8 are entered from 2 and the lower ones from 6, so that the enabled and lit
    // masks have to change.
    panel.slotFSMStateChanged(state >= 6 ? 2 : 6);
    // The TPSR lamp on and blinking, to see what the state resets.
    panel.slotTPSRbuttonState(1);
    // Created after the preparation, so the count of one below belongs to the tested state alone.
    QSignalSpy emissionSpy(&panel, SIGNAL(sigEmissionStateChanged(bool)));
    panel.slotFSMStateChanged(uchar(state));
    compareLamps(fourButtons(panel), enabled, on, blinking, blinkColor);
    const Lamp tpsr = lampOf(panel.getTpsrButton());
    QCOMPARE(tpsr.enabled, tpsrEnabled);
    QVERIFY(!tpsr.on);
    // Up to state 6 the TPSR lamp's blinking is switched off; state 8
    // leaves it as it was.
    QCOMPARE(tpsr.blinking, state == 8);
    QCOMPARE(emissionSpy.count(), 1);
    QCOMPARE(emissionSpy.at(0).at(0).toBool(), emission);
}

void TestRemotePanels::kb34HoldStateFreezesLamps()
{
    QuillbeamKB34RemoteControl panel;
    // State 6 gives all buttons enabled, with output enable and button 2 lit. This is the picture
    // that state 7 has to keep.
    panel.slotFSMStateChanged(6);
    panel.slotTPSRbuttonState(2);
    // This blinking is set by hand and belongs to no lamp pattern of state 6. If state 7 redrew
    // the lamps instead of leaving them, it would be lost.
    panel.getIndicatorButton3()->setBlinking(true, 500, kOrange);
    QSignalSpy emissionSpy(&panel, SIGNAL(sigEmissionStateChanged(bool)));
    panel.slotFSMStateChanged(7);
    // Of the four buttons only the enabled state changes, to none. Lit and blinking lamps stay as
    // they were.
    compareLamps(fourButtons(panel), 0, kOut | kB2, kB3, kOrange);
    const Lamp tpsr = lampOf(panel.getTpsrButton());
    // The TPSR button is exempt from the disabling and keeps its lamp as well.
    QVERIFY(tpsr.enabled);
    QVERIFY(tpsr.on);
    QCOMPARE(emissionSpy.at(0).at(0).toBool(), false);

    // A state outside the table, reached from the frozen one, neither enables the buttons again
    // nor changes their lamps.
    panel.slotFSMStateChanged(12);
    compareLamps(fourButtons(panel), 0, kOut | kB2, kB3, kOrange);
    QCOMPARE(emissionSpy.at(1).at(0).toBool(), false);
}

void TestRemotePanels::kb34TpsrButtonState_data()
{
    QTest::addColumn<int>("state");
    QTest::addColumn<bool>("on");
    QTest::addColumn<bool>("blinking");
    QTest::newRow("0 off") << 0 << false << false;
    QTest::newRow("1 blinking") << 1 << false << true;
    QTest::newRow("2 on") << 2 << true << false;
    // Together with the row for 2 this shows that values other than 0 and 1 give a steady lamp,
    // also below zero.
    QTest::newRow("-1 on") << -1 << true << false;
}

void TestRemotePanels::kb34TpsrButtonState()
{
    QFETCH(int, state);
    QFETCH(bool, on);
    QFETCH(bool, blinking);
    QuillbeamKB34RemoteControl panel;
    // The button first gets a different state: solid before the blinking row, blinking before the
    // others. This way the tested call has something to undo.
    panel.slotTPSRbuttonState(state == 1 ? 2 : 1);
    panel.slotTPSRbuttonState(state);
    const Lamp tpsr = lampOf(panel.getTpsrButton());
    QCOMPARE(tpsr.on, on);
    QCOMPARE(tpsr.blinking, blinking);
    QCOMPARE(tpsr.blinkColor, blinking ? kOrange : kGrey);
}

// The signal for a laser-on click depends on the model, on whether the output-enable button is
// offered, and on the state. With the button shown, Tessary sends outEnableChanged and KB34 sends
// laserOnChanged. With it hidden, both send standbyChanged in state 4 and outEnableChanged in
// state 3.
void TestRemotePanels::laserOnRules_data()
{
    QTest::addColumn<bool>("kb34");
    QTest::addColumn<bool>("outEnableVisible");
    QTest::addColumn<int>("state");
    QTest::addColumn<QString>("signal");
    QTest::newRow("tessary visible 5") << false << true << 5 << "outEnable";
    QTest::newRow("tessary hidden 4") << false << false << 4 << "standby";
    QTest::newRow("tessary hidden 3") << false << false << 3 << "outEnable";
    QTest::newRow("kb34 visible 5") << true << true << 5 << "laserOn";
    // With the button shown, state 1 gives the same signal as state 5, so the state plays no part
    // in that case for KB34.
    QTest::newRow("kb34 visible 1") << true << true << 1 << "laserOn";
    QTest::newRow("kb34 hidden 4") << true << false << 4 << "standby";
    QTest::newRow("kb34 hidden 3") << true << false << 3 << "outEnable";
}

void TestRemotePanels::laserOnRules()
{
    QFETCH(bool, kb34);
    QFETCH(bool, outEnableVisible);
    QFETCH(int, state);
    QFETCH(QString, signal);
    TessaryRemoteControl tessary;
    QuillbeamKB34RemoteControl model;
    // The cast gives both branches of the conditional a common type. The string-based spies below
    // look the signals up at run time, so a QWidget pointer is enough.
    QWidget *panel = kb34 ? static_cast<QWidget *>(&model) : &tessary;
    QSignalSpy outEnable(panel, SIGNAL(outEnableChanged(bool)));
    QSignalSpy laserOn(panel, SIGNAL(laserOnChanged(bool)));
    QSignalSpy standby(panel, SIGNAL(standbyChanged(bool)));
    // Visibility and state must be in place before the click, because the click is judged by them.
    if (kb34) {
        model.enableOutEnableButton(outEnableVisible);
        model.slotFSMStateChanged(uchar(state));
        model.laserOnClicked(true);
    } else {
        tessary.enableOutEnableButton(outEnableVisible);
        tessary.slotFSMStateChanged(uchar(state));
        tessary.laserOnClicked(true);
    }
    QSignalSpy *expected = signal == "outEnable" ? &outEnable : signal == "laserOn" ? &laserOn : &standby;
    // The spies were already listening during the set-up, so a total of one also shows that
    // changing the visibility or the state sends none of the three signals.
    QCOMPARE(outEnable.count() + laserOn.count() + standby.count(), 1);
    QCOMPARE(expected->count(), 1);
    QCOMPARE(expected->at(0).at(0).toBool(), true);
}

void TestRemotePanels::outEnableAndTpsrVisibility()
{
    QuillbeamKB34RemoteControl panel;
    panel.enableOutEnableButton(false);
    panel.slotTPSRbuttonView(false);
    // The panel itself is never shown, so isVisible() would be false either way. isHidden() reads
    // the button's own setting.
    QVERIFY(panel.getOutEnableButton()->isHidden());
    QVERIFY(panel.getTpsrButton()->isHidden());
    panel.enableOutEnableButton(true);
    panel.slotTPSRbuttonView(true);
    QVERIFY(!panel.getOutEnableButton()->isHidden());
    QVERIFY(!panel.getTpsrButton()->isHidden());
}

// There are two kinds of relay slot. The "Changed" slots store a reported value and announce it;
// the "Write" slots pass on a request to write, and those that carry a value store it too.
void TestRemotePanels::relaySlotsStoreAndReannounce()
{
    TessaryRemoteControl panel;
    QSignalSpy dwls(&panel, SIGNAL(sigDWLSFeatureChanged(bool)));
    QSignalSpy setpoints(&panel, SIGNAL(sigDWLSSetpointsChanged(double,double,double,double)));
    QSignalSpy wavelength(&panel, SIGNAL(sigDynamicWavelengthChanged(uchar)));
    QSignalSpy measured(&panel, SIGNAL(sigMeasuredLaserPowerChanged(double,double)));
    QSignalSpy setpoint(&panel, SIGNAL(sigSetpointLaserPowerChanged(double)));
    QSignalSpy range(&panel, SIGNAL(sigSetpointLaserPowerRangeChanged(double,double,int,QString)));
    QSignalSpy writeDwls(&panel, SIGNAL(sigWriteDWLSFeature(bool)));
    QSignalSpy writeSetpoints(&panel, SIGNAL(sigWriteDWLSSetpoints()));
    QSignalSpy writeWavelength(&panel, SIGNAL(sigWriteDynamicWavelength(uchar)));
    QSignalSpy writePower(&panel, SIGNAL(sigWriteLaserPowerSetpoint(double)));

    panel.slotDWLSFeatureChanged(true);
    // Four different values reveal any mix-up in the argument order. The getters are checked for
    // the second and fourth, the signal for all four.
    panel.slotDWLSSetpointsChanged(1064, 532, 355, 266);
    panel.slotDynamicWavelengthChanged(3);
    // The second argument is the maximum, which is what getMaximumPower() returns afterwards.
    panel.slotMeasuredPowerChanged(1.5, 4.0);
    panel.slotSetpointLaserPowerChanged(2.5);
    panel.slotSetpointLaserPowerRangeChanged(0.1, 4.0, 2, QStringLiteral("W"));
    QVERIFY(panel.getDwlsEnabled());
    QCOMPARE(dwls.at(0).at(0).toBool(), true);
    QCOMPARE(panel.getSetpointSHG(), 532.0);
    QCOMPARE(panel.getSetpointFHG(), 266.0);
    // Comparing the whole argument list checks number, order and values in one step.
    QCOMPARE(setpoints.at(0), (QVariantList{1064.0, 532.0, 355.0, 266.0}));
    QCOMPARE(panel.getDynamicWavelength(), uchar(3));
    QCOMPARE(wavelength.at(0).at(0).value<uchar>(), uchar(3));
    QCOMPARE(panel.getMaximumPower(), 4.0);
    QCOMPARE(measured.at(0), (QVariantList{1.5, 4.0}));
    QCOMPARE(panel.getPowerSetpoint(), 2.5);
    QCOMPARE(setpoint.at(0).at(0).toDouble(), 2.5);
    QCOMPARE(panel.getPowerSetpointUnit(), QStringLiteral("W"));
    QCOMPARE(range.at(0), (QVariantList{0.1, 4.0, 2, QStringLiteral("W")}));

    // The written values differ from those reported above (false after true, 1 after 3, 3.0 after
    // 2.5), so the getters prove that writing stores the new value as well.
    panel.slotWriteDWLSFeature(false);
    panel.slotWriteDWLSSetpoints();
    panel.slotWriteDynamicWavelength(1);
    panel.slotWriteLaserPowerSetpoint(3.0);
    QVERIFY(!panel.getDwlsEnabled());
    QCOMPARE(writeDwls.at(0).at(0).toBool(), false);
    // This signal has no arguments, so its count is all there is to check.
    QCOMPARE(writeSetpoints.count(), 1);
    QCOMPARE(panel.getDynamicWavelength(), uchar(1));
    QCOMPARE(writeWavelength.at(0).at(0).value<uchar>(), uchar(1));
    QCOMPARE(panel.getPowerSetpoint(), 3.0);
    QCOMPARE(writePower.at(0).at(0).toDouble(), 3.0);
    // Reading back never writes.
    QCOMPARE(dwls.count(), 1);
    // Both spies still hold only the entry from the first half: a write request is not announced
    // as if it had been a report.
    QCOMPARE(setpoint.count(), 1);
}

void TestRemotePanels::quillbeamEmissionLamp()
{
    QuillbeamRemoteControl panel;
    QSignalSpy state(&panel, SIGNAL(sigEmissionStateChanged(bool)));
    QSignalSpy write(&panel, SIGNAL(sigWriteEmissionState(bool)));
    // This is a report of the emission state, not a request. It updates the lamp and the flag and
    // is passed on.
    panel.slotEmissionChanged(true);
    QVERIFY(panel.getEmission());
    QVERIFY(panel.getEmissionButton()->isOn());
    QCOMPARE(panel.getEmissionButton()->getIndicator()->getColorCode(), kRed);
    QCOMPARE(state.count(), 1);
    // A reported state must not be sent back as a write, or report and command could keep
    // triggering each other.
    QCOMPARE(write.count(), 0);
}

void TestRemotePanels::confirmationDialog_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<bool>("emitted");
    QTest::newRow("OK emits") << "OK" << true;
    QTest::newRow("Cancel emits nothing") << "Cancel" << false;
}

void TestRemotePanels::confirmationDialog()
{
    QFETCH(QString, answer);
    QFETCH(bool, emitted);
    QuillbeamRemoteControl panel;
    // The dialog needs both conditions: the warning is active and the emission is being switched
    // on. noConfirmationNeeded() takes away one at a time.
    panel.slotSetNoHarmonicWavelengthWarning(true);
    QSignalSpy write(&panel, SIGNAL(sigWriteEmissionState(bool)));
    QStringList labels;
    QSize okSize;
    QString okColor;
    // Starts with the value the test rejects, so the later check passes only if the handler has
    // really read a cleared flag.
    bool contextHelp = true;
    QObject *dialogParent = nullptr;
    // The handler only collects values, and the checks follow after the dialog has closed. A
    // failing QVERIFY in here would leave the lambda early with the dialog still open, and the
    // slot would not return.
    const bool seen = withModalDialog([&] { panel.slotWriteEmissionState(true); }, [&](QDialog *dialog) {
        for (QLabel *label : dialog->findChildren<QLabel *>())
            labels << label->text() + QLatin1Char('|') + label->property("type").toString();
        Button *ok = dialogButton(dialog, QStringLiteral("OK"));
        Button *cancel = dialogButton(dialog, QStringLiteral("Cancel"));
        if (ok) {
            okSize = ok->size();
            okColor = ok->property("button-color").toString();
        }
        contextHelp = dialog->windowFlags().testFlag(Qt::WindowContextHelpButtonHint);
        dialogParent = dialog->parent();
        // Both buttons may be null. Without the fallback to reject(), a missing caption would
        // leave the dialog open for good.
        Button *chosen = answer == QStringLiteral("OK") ? ok : cancel;
        if (chosen)
            chosen->click();
        else
            dialog->reject();
    });
    // Checked first, because the collected values mean nothing if the handler never ran.
    QVERIFY(seen);
    // The labels are compared in the order findChildren() returns them, heading first, each with
    // its text and its style type joined by a bar.
    QCOMPARE(labels, (QStringList{QStringLiteral("** Attention **|label-header"),
                                  QStringLiteral("No wavelength selected.\nClick OK to continue.|label")}));
    QCOMPARE(okSize, QSize(55, 35));
    QCOMPARE(okColor, QStringLiteral("dark-grey"));
    QVERIFY(!contextHelp);
    QCOMPARE(dialogParent, &panel);
    // Cancel must send nothing at all, not a write with false.
    QCOMPARE(write.count(), emitted ? 1 : 0);
    if (emitted)
        QCOMPARE(write.at(0).at(0).toBool(), true);
}

void TestRemotePanels::noConfirmationNeeded()
{
    QuillbeamRemoteControl panel;
    QSignalSpy write(&panel, SIGNAL(sigWriteEmissionState(bool)));
    // Switching off never asks; nor does switching on without the warning.
    panel.slotSetNoHarmonicWavelengthWarning(true);
    // The handler is there for the failing case: if a dialog did appear, it would be closed and
    // the test would fail on askedOff instead of hanging.
    const bool askedOff = withModalDialog([&] { panel.slotWriteEmissionState(false); },
                                          [](QDialog *dialog) { dialog->reject(); });
    panel.slotSetNoHarmonicWavelengthWarning(false);
    const bool askedOn = withModalDialog([&] { panel.slotWriteEmissionState(true); },
                                         [](QDialog *dialog) { dialog->reject(); });
    QVERIFY(!askedOff);
    QVERIFY(!askedOn);
    // Both requests go straight through, in the order they were made.
    QCOMPARE(write.count(), 2);
    QCOMPARE(write.at(0).at(0).toBool(), false);
    QCOMPARE(write.at(1).at(0).toBool(), true);
}

void TestRemotePanels::stackSwitchesPages()
{
    stackWidget stack;
    auto *first = new QWidget;
    auto *second = new QWidget;
    auto *third = new QWidget;
    // An empty stack has no current page and reports -1.
    QCOMPARE(stack.getCurrentIndex(), -1);
    // Connected before the first page is added, because that addition already makes page 0 current
    // and sends a signal.
    QSignalSpy changed(&stack, SIGNAL(currentChanged(int)));
    QCOMPARE(stack.addWidget(first), 0);
    QCOMPARE(stack.addWidget(second), 1);
    QCOMPARE(stack.addWidget(third), 2);
    stack.show();
    QCOMPARE(stack.getCurrentIndex(), 0);
    // Adding the second and third page leaves the current page alone, so there is one signal for
    // three additions.
    QCOMPARE(changed.count(), 1);
    QVERIFY(first->isVisible());
    QVERIFY(!second->isVisible());

    stack.setCurrentIndex(2);
    QVERIFY(third->isVisible());
    QVERIFY(!first->isVisible());
    QCOMPARE(changed.count(), 2);
    QCOMPARE(changed.last().at(0).toInt(), 2);

    // None of these may change the page or send a signal: 2 is already current, 3 is one past the
    // last page and -1 is below the first.
    for (int ignored : {2, 3, -1})
        stack.setCurrentIndex(ignored);
    // The same rule when the page is given by widget: the current one, null, and a widget that was
    // never added.
    stack.setCurrentWidget(third);
    stack.setCurrentWidget(nullptr);
    QWidget stranger;
    stack.setCurrentWidget(&stranger);
    QCOMPARE(changed.count(), 2);
    QCOMPARE(stack.getCurrentIndex(), 2);

    stack.setCurrentWidget(second);
    QCOMPARE(stack.getCurrentIndex(), 1);
    QVERIFY(second->isVisible());
    QCOMPARE(changed.count(), 3);
}

void TestRemotePanels::stackKeepsDeletedPagePosition()
{
    stackWidget stack;
    auto *first = new QWidget;
    auto *second = new QWidget;
    auto *third = new QWidget;
    stack.addWidget(first);
    stack.addWidget(second);
    stack.addWidget(third);
    stack.show();
    // The page is deleted behind the stack's back, without removeWidget().
    delete second;
    // The position stays and its widget reads as null, so later pages keep their index: the third
    // one is still at 2.
    QCOMPARE(stack.count(), 3);
    QCOMPARE(stack.widget(1), nullptr);
    stack.setCurrentIndex(2);
    QCOMPARE(stack.getCurrentIndex(), 2);
    QVERIFY(third->isVisible());
    stack.setCurrentIndex(1);  // an empty position may still be current
    QCOMPARE(stack.getCurrentIndex(), 1);
    QVERIFY(!third->isVisible());
    QVERIFY(!first->isVisible());
}

void TestRemotePanels::stackRemovesPages()
{
    stackWidget stack;
    auto *first = new QWidget;
    auto *second = new QWidget;
    // Held by the test, because removeWidget() takes the page out of the stack without deleting
    // it, and the test goes on using it.
    std::unique_ptr<QWidget> third(new QWidget);
    stack.addWidget(first);
    stack.addWidget(second);
    stack.addWidget(third.get());
    // The current page lies before the one to be removed, so its index must still be 1 afterwards.
    stack.setCurrentIndex(1);
    QSignalSpy removed(&stack, SIGNAL(widgetRemoved(int)));
    stack.removeWidget(third.get());
    QCOMPARE(removed.count(), 1);
    QCOMPARE(removed.at(0).at(0).toInt(), 2);
    // The removed page no longer has a parent, so the stack will not delete it and the caller has
    // to.
    QCOMPARE(third->parent(), nullptr);
    QCOMPARE(stack.count(), 2);
    QCOMPARE(stack.getCurrentIndex(), 1);
    // Removing a widget that is no longer in the stack changes nothing and sends no signal.
    stack.removeWidget(third.get());
    QCOMPARE(removed.count(), 1);
}

void TestRemotePanels::overlayImageSizeRange()
{
    OverlayImage overlay;
    QPixmap image(800, 600);
    image.fill(Qt::darkCyan);
    overlay.setImage(image);
    // The image sets both limits. The minimum is a quarter of each side, 800 / 4 = 200 and 600 / 4
    // = 150; the maximum is the full size, so the overlay may shrink but not grow beyond the
    // image.
    QCOMPARE(overlay.minimumSize(), QSize(200, 150));
    QCOMPARE(overlay.maximumSize(), QSize(800, 600));
    // The getter returns the image at its full size, whatever size the widget has.
    QCOMPARE(overlay.getImage().size(), QSize(800, 600));
}

FLASH_TEST_GUI_MAIN(TestRemotePanels)
#include "tst_remotepanels.moc"
