/*
 * Maps the state number to the four lamps and the lamp clicks to request signals. Three buttons
 * are wired straight to signals, while the output button passes through laserOnClicked, which
 * picks the signal by state. The constructor applies state 0 last, because that step needs all
 * four buttons.
 */
#include "tessaryremotecontrol.h"

#include "indicatorbutton.h"
#include "lamptable.h"

TessaryRemoteControl::TessaryRemoteControl(QWidget *parent) : DwlsLaserPanel(parent)
{
    outEnableButton = new IndicatorButton(tr("Output"), this);
    indicatorButton2 = new IndicatorButton(tr("Laser On"), this);
    indicatorButton3 = new IndicatorButton(tr("Standby"), this);
    indicatorButton4 = new IndicatorButton(tr("Listen"), this);
    buildLayout({outEnableButton, indicatorButton2, indicatorButton3, indicatorButton4});

    connect(outEnableButton, SIGNAL(toggled(bool)), this, SLOT(laserOnClicked(bool)));
    connect(indicatorButton2, SIGNAL(toggled(bool)), this, SIGNAL(laserOnChanged(bool)));
    connect(indicatorButton3, SIGNAL(toggled(bool)), this, SIGNAL(standbyChanged(bool)));
    connect(indicatorButton4, SIGNAL(toggled(bool)), this, SIGNAL(listenChanged(bool)));
    slotFSMStateChanged(0);
}

void TessaryRemoteControl::enableOutEnableButton(bool enable)
{
    outEnableButton->setVisible(enable);
}

void TessaryRemoteControl::slotFSMStateChanged(uchar state)
{
    fsmState = state;
    IndicatorButton *const buttons[4] = {outEnableButton, indicatorButton2, indicatorButton3, indicatorButton4};
    lamps::applyFsmState(buttons, state);
    emit sigEmissionStateChanged(state == 6);
}

// With the output button hidden, state 4 sends standbyChanged and state 3 still sends
// outEnableChanged. isHidden() does not turn true merely because a parent is hidden.
void TessaryRemoteControl::laserOnClicked(bool on)
{
    if (outEnableButton->isHidden() && fsmState > 3)
        emit standbyChanged(on);
    else
        emit outEnableChanged(on);
}
