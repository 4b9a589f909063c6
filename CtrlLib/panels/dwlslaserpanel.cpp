/*
 * Relays DWLS, wavelength and power values in both directions. Where a slot carries a value, it is
 * stored before the signal goes out, so a directly connected receiver already reads the new one
 * from the getters. Write requests store it too, without waiting for a report from the device.
 */
#include "dwlslaserpanel.h"

#include "laserpowerrow.h"

DwlsLaserPanel::DwlsLaserPanel(QWidget *parent) : LaserPanel(parent)
{
}

void DwlsLaserPanel::buildLayout(std::initializer_list<IndicatorButton *> lampButtons)
{
    // Has to come first: it creates the powerRow that the connection below needs.
    LaserPanel::buildLayout(lampButtons);
    connect(powerRow, SIGNAL(setpointEntered(double)), this, SLOT(slotWriteLaserPowerSetpoint(double)));
}

void DwlsLaserPanel::slotDWLSSetpointsChanged(double ir, double shg, double thg, double fhg)
{
    setpointIR = ir;
    setpointSHG = shg;
    setpointTHG = thg;
    setpointFHG = fhg;
    emit sigDWLSSetpointsChanged(ir, shg, thg, fhg);
}

void DwlsLaserPanel::slotDynamicWavelengthChanged(uchar wavelength)
{
    dynamicWavelength = wavelength;
    emit sigDynamicWavelengthChanged(wavelength);
}

void DwlsLaserPanel::slotWriteDWLSFeature(bool enabled)
{
    dwlsEnabled = enabled;
    emit sigWriteDWLSFeature(enabled);
}

// Carries no values and stores none.
void DwlsLaserPanel::slotWriteDWLSSetpoints()
{
    emit sigWriteDWLSSetpoints();
}

void DwlsLaserPanel::slotWriteDynamicWavelength(uchar wavelength)
{
    dynamicWavelength = wavelength;
    emit sigWriteDynamicWavelength(wavelength);
}

void DwlsLaserPanel::slotWriteLaserPowerSetpoint(double setpoint)
{
    powerSetpoint = setpoint;
    emit sigWriteLaserPowerSetpoint(setpoint);
}
