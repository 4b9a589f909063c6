#include "quillbeamkb34remotecontrol.h"

#include "indicatorbutton.h"
#include "lamptable.h"
#include "laserpowerrow.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace {

// States beyond the shared table.
constexpr uchar kStateEmission = 6;
constexpr uchar kStateHold = 7;         // lamps frozen, buttons disabled
constexpr uchar kStateTpsrEmission = 8; // emission with TPSR optimization available

} // namespace

QuillbeamKB34RemoteControl::QuillbeamKB34RemoteControl(QWidget *parent) : QWidget(parent)
{
    tpsrButton = new IndicatorButton(tr("TPSR"), this);
    outEnableButton = new IndicatorButton(tr("Output"), this);
    indicatorButton2 = new IndicatorButton(tr("Laser On"), this);
    indicatorButton3 = new IndicatorButton(tr("Standby"), this);
    indicatorButton4 = new IndicatorButton(tr("Listen"), this);
    powerRow = new LaserPowerRow(this);

    auto *lampRow = new QHBoxLayout;
    for (IndicatorButton *button :
         {tpsrButton, outEnableButton, indicatorButton2, indicatorButton3, indicatorButton4}) {
        button->setToggleable(false);
        button->setColors(lamps::kRed, lamps::kGrey);
        lampRow->addWidget(button);
    }
    lampRow->addStretch(1);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(lampRow);
    layout->addWidget(powerRow);

    connect(tpsrButton, SIGNAL(toggled(bool)), this, SIGNAL(tpsrOptimizationChanged(bool)));
    connect(outEnableButton, SIGNAL(toggled(bool)), this, SLOT(laserOnClicked(bool)));
    connect(indicatorButton2, SIGNAL(toggled(bool)), this, SIGNAL(laserOnChanged(bool)));
    connect(indicatorButton3, SIGNAL(toggled(bool)), this, SIGNAL(standbyChanged(bool)));
    connect(indicatorButton4, SIGNAL(toggled(bool)), this, SIGNAL(listenChanged(bool)));
    connect(this, SIGNAL(sigMeasuredLaserPowerChanged(double,double)), powerRow, SLOT(showMeasured(double,double)));
    connect(this, SIGNAL(sigSetpointLaserPowerChanged(double)), powerRow, SLOT(showSetpoint(double)));
    connect(this, SIGNAL(sigSetpointLaserPowerRangeChanged(double,double,int,QString)),
            powerRow, SLOT(showRange(double,double,int,QString)));
    // The typed set-point goes to the device layer as it is.
    connect(powerRow, SIGNAL(setpointEntered(double)), this, SIGNAL(sigWriteLaserPowerSetpoint(double)));
    slotFSMStateChanged(0);
}

void QuillbeamKB34RemoteControl::enableOutEnableButton(bool enable)
{
    outEnableButton->setVisible(enable);
}

void QuillbeamKB34RemoteControl::slotTPSRbuttonView(bool isVisible)
{
    tpsrButton->setVisible(isVisible);
}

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

void QuillbeamKB34RemoteControl::slotFSMStateChanged(uchar state)
{
    fsmState = state;
    IndicatorButton *const buttons[4] = {outEnableButton, indicatorButton2, indicatorButton3, indicatorButton4};
    if (state <= kStateEmission) {
        lamps::applyFsmState(buttons, state);
        tpsrButton->setEnabled(state == kStateEmission);
        tpsrButton->setState(false);
        lamps::stopBlinking(tpsrButton);
    } else if (state == kStateHold) {
        for (IndicatorButton *button : buttons)
            button->setEnabled(false);
    } else if (state == kStateTpsrEmission) {
        tpsrButton->setEnabled(true);
        for (int i = 0; i < 4; ++i) {
            buttons[i]->setEnabled(true);
            buttons[i]->setState(i < 2);
            lamps::stopBlinking(buttons[i]);
        }
    }
    emit sigEmissionStateChanged(state == kStateEmission || state == kStateTpsrEmission);
}

void QuillbeamKB34RemoteControl::laserOnClicked(bool on)
{
    if (!outEnableButton->isHidden())
        emit laserOnChanged(on);
    else if (fsmState > 3)
        emit standbyChanged(on);
    else
        emit outEnableChanged(on);
}

void QuillbeamKB34RemoteControl::slotDWLSFeatureChanged(bool enabled)
{
    dwlsEnabled = enabled;
    emit sigDWLSFeatureChanged(enabled);
}

void QuillbeamKB34RemoteControl::slotMeasuredPowerChanged(double measured, double maximum)
{
    measuredPower = measured;
    maximumPower = maximum;
    emit sigMeasuredLaserPowerChanged(measured, maximum);
}

void QuillbeamKB34RemoteControl::slotSetpointLaserPowerChanged(double setpoint)
{
    powerSetpoint = setpoint;
    emit sigSetpointLaserPowerChanged(setpoint);
}

void QuillbeamKB34RemoteControl::slotSetpointLaserPowerRangeChanged(double min, double max, int dec, QString unit)
{
    powerSetpointMin = min;
    powerSetpointMax = max;
    powerSetpointDecimals = dec;
    powerSetpointUnit = unit;
    emit sigSetpointLaserPowerRangeChanged(powerSetpointMin, powerSetpointMax, powerSetpointDecimals,
                                           powerSetpointUnit);
}
