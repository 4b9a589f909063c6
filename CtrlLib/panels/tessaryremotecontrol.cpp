#include "tessaryremotecontrol.h"

#include "indicatorbutton.h"
#include "lamptable.h"
#include "laserpowerrow.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

TessaryRemoteControl::TessaryRemoteControl(QWidget *parent) : QWidget(parent)
{
    outEnableButton = new IndicatorButton(tr("Output"), this);
    indicatorButton2 = new IndicatorButton(tr("Laser On"), this);
    indicatorButton3 = new IndicatorButton(tr("Standby"), this);
    indicatorButton4 = new IndicatorButton(tr("Listen"), this);
    powerRow = new LaserPowerRow(this);

    auto *lampRow = new QHBoxLayout;
    for (IndicatorButton *button : {outEnableButton, indicatorButton2, indicatorButton3, indicatorButton4}) {
        // The lamps show the laser's state, not the clicks.
        button->setToggleable(false);
        button->setColors(lamps::kRed, lamps::kGrey);
        lampRow->addWidget(button);
    }
    lampRow->addStretch(1);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(lampRow);
    layout->addWidget(powerRow);

    connect(outEnableButton, SIGNAL(toggled(bool)), this, SLOT(laserOnClicked(bool)));
    connect(indicatorButton2, SIGNAL(toggled(bool)), this, SIGNAL(laserOnChanged(bool)));
    connect(indicatorButton3, SIGNAL(toggled(bool)), this, SIGNAL(standbyChanged(bool)));
    connect(indicatorButton4, SIGNAL(toggled(bool)), this, SIGNAL(listenChanged(bool)));
    connect(this, SIGNAL(sigMeasuredLaserPowerChanged(double,double)), powerRow, SLOT(showMeasured(double,double)));
    connect(this, SIGNAL(sigSetpointLaserPowerChanged(double)), powerRow, SLOT(showSetpoint(double)));
    connect(this, SIGNAL(sigSetpointLaserPowerRangeChanged(double,double,int,QString)),
            powerRow, SLOT(showRange(double,double,int,QString)));
    connect(powerRow, SIGNAL(setpointEntered(double)), this, SLOT(slotWriteLaserPowerSetpoint(double)));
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

void TessaryRemoteControl::laserOnClicked(bool on)
{
    if (outEnableButton->isHidden() && fsmState > 3)
        emit standbyChanged(on);
    else
        emit outEnableChanged(on);
}

void TessaryRemoteControl::slotDWLSFeatureChanged(bool enabled)
{
    dwlsEnabled = enabled;
    emit sigDWLSFeatureChanged(enabled);
}

void TessaryRemoteControl::slotDWLSSetpointsChanged(double ir, double shg, double thg, double fhg)
{
    setpointIR = ir;
    setpointSHG = shg;
    setpointTHG = thg;
    setpointFHG = fhg;
    emit sigDWLSSetpointsChanged(ir, shg, thg, fhg);
}

void TessaryRemoteControl::slotDynamicWavelengthChanged(uchar wavelength)
{
    dynamicWavelength = wavelength;
    emit sigDynamicWavelengthChanged(wavelength);
}

void TessaryRemoteControl::slotMeasuredPowerChanged(double measured, double maximum)
{
    measuredPower = measured;
    maximumPower = maximum;
    emit sigMeasuredLaserPowerChanged(measured, maximum);
}

void TessaryRemoteControl::slotSetpointLaserPowerChanged(double setpoint)
{
    powerSetpoint = setpoint;
    emit sigSetpointLaserPowerChanged(setpoint);
}

void TessaryRemoteControl::slotSetpointLaserPowerRangeChanged(double min, double max, int dec, QString unit)
{
    powerSetpointMin = min;
    powerSetpointMax = max;
    powerSetpointDecimals = dec;
    powerSetpointUnit = unit;
    emit sigSetpointLaserPowerRangeChanged(powerSetpointMin, powerSetpointMax, powerSetpointDecimals,
                                           powerSetpointUnit);
}

void TessaryRemoteControl::slotWriteDWLSFeature(bool enabled)
{
    dwlsEnabled = enabled;
    emit sigWriteDWLSFeature(enabled);
}

void TessaryRemoteControl::slotWriteDWLSSetpoints()
{
    emit sigWriteDWLSSetpoints();
}

void TessaryRemoteControl::slotWriteDynamicWavelength(uchar wavelength)
{
    dynamicWavelength = wavelength;
    emit sigWriteDynamicWavelength(wavelength);
}

void TessaryRemoteControl::slotWriteLaserPowerSetpoint(double setpoint)
{
    powerSetpoint = setpoint;
    emit sigWriteLaserPowerSetpoint(setpoint);
}
