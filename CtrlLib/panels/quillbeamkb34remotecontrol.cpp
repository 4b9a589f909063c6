/*
 * Shows the laser's state on the lamp buttons and turns clicks on them into signals. States 0 to 6
 * come from the shared table, while 7 and 8 are handled here. The TPSR lamp is not in that table
 * and has its own slot, but states 0 to 6 reset it as well. A click is only announced here; the
 * lamps are set by the state slots.
 */
#include "quillbeamkb34remotecontrol.h"

#include "indicatorbutton.h"
#include "lamptable.h"
#include "laserpowerrow.h"

namespace {

// States beyond the shared table.
constexpr uchar kStateEmission = 6;
constexpr uchar kStateHold = 7;         // lamps frozen, buttons disabled
constexpr uchar kStateTpsrEmission = 8; // emission with TPSR optimization available

} // namespace

QuillbeamKB34RemoteControl::QuillbeamKB34RemoteControl(QWidget *parent) : LaserPanel(parent)
{
    tpsrButton = new IndicatorButton(tr("TPSR"), this);
    outEnableButton = new IndicatorButton(tr("Output"), this);
    indicatorButton2 = new IndicatorButton(tr("Laser On"), this);
    indicatorButton3 = new IndicatorButton(tr("Standby"), this);
    indicatorButton4 = new IndicatorButton(tr("Listen"), this);
    // The buttons must exist before this call, and powerRow exists only after it, so the set-point
    // connection has to come later.
    buildLayout({tpsrButton, outEnableButton, indicatorButton2, indicatorButton3, indicatorButton4});

    connect(tpsrButton, SIGNAL(toggled(bool)), this, SIGNAL(tpsrOptimizationChanged(bool)));
    connect(outEnableButton, SIGNAL(toggled(bool)), this, SLOT(laserOnClicked(bool)));
    connect(indicatorButton2, SIGNAL(toggled(bool)), this, SIGNAL(laserOnChanged(bool)));
    connect(indicatorButton3, SIGNAL(toggled(bool)), this, SIGNAL(standbyChanged(bool)));
    connect(indicatorButton4, SIGNAL(toggled(bool)), this, SIGNAL(listenChanged(bool)));
    // The typed set-point goes to the device layer as it is.
    connect(powerRow, SIGNAL(setpointEntered(double)), this, SIGNAL(sigWriteLaserPowerSetpoint(double)));
    // Brings the lamps in line with the initial fsmState of 0.
    slotFSMStateChanged(0);
}

// Showing or hiding the button also decides which signal laserOnClicked emits.
void QuillbeamKB34RemoteControl::enableOutEnableButton(bool enable)
{
    outEnableButton->setVisible(enable);
}

void QuillbeamKB34RemoteControl::slotTPSRbuttonView(bool isVisible)
{
    tpsrButton->setVisible(isVisible);
}

// 0 is off, 1 blinks orange, and any other number, negative ones included, is steadily on.
void QuillbeamKB34RemoteControl::slotTPSRbuttonState(int state)
{
    switch (state) {
    case 0:
        tpsrButton->setState(false);
        lamps::stopBlinking(tpsrButton);
        break;
    case 1:
        tpsrButton->setState(false);
        tpsrButton->setBlinking(true, lamps::kBlinkIntervalMs, lamps::kOrange);
        break;
    default:
        tpsrButton->setState(true);
        lamps::stopBlinking(tpsrButton);
        break;
    }
}

// A state above 8 is stored and reported as no emission, but leaves the lamps as they were.
void QuillbeamKB34RemoteControl::slotFSMStateChanged(uchar state)
{
    fsmState = state;
    // The order applyFsmState expects: output enable first, then buttons 2, 3 and 4.
    IndicatorButton *const buttons[4] = {outEnableButton, indicatorButton2, indicatorButton3, indicatorButton4};
    if (state <= kStateEmission) {
        lamps::applyFsmState(buttons, state);
        tpsrButton->setEnabled(state == kStateEmission);
        // Clears what slotTPSRbuttonState has shown, so a TPSR state meant to stay visible has to
        // be sent after the laser state. State 8 leaves this lamp's display alone.
        tpsrButton->setState(false);
        lamps::stopBlinking(tpsrButton);
    } else if (state == kStateHold) {
        // Just the enabled flags change, so lamps that are on or blinking carry on as the previous
        // state left them.
        for (IndicatorButton *button : buttons)
            button->setEnabled(false);
    } else if (state == kStateTpsrEmission) {
        tpsrButton->setEnabled(true);
        for (int i = 0; i < 4; ++i) {
            buttons[i]->setEnabled(true);
            // Lights output enable and button 2, the same pair as in state 6.
            buttons[i]->setState(i < 2);
            lamps::stopBlinking(buttons[i]);
        }
    }
    emit sigEmissionStateChanged(state == kStateEmission || state == kStateTpsrEmission);
}

void QuillbeamKB34RemoteControl::laserOnClicked(bool on)
{
    // isHidden asks whether the button itself was hidden; isVisible would also be false while the
    // whole panel is not on screen. With the button shown the result is laserOnChanged; with it
    // hidden, state 5 gives standbyChanged and state 2 gives outEnableChanged.
    if (!outEnableButton->isHidden())
        emit laserOnChanged(on);
    else if (fsmState > 3)
        emit standbyChanged(on);
    else
        emit outEnableChanged(on);
}
