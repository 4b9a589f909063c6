#pragma once
// DwlsLaserPanel: a laser panel that also keeps the DWLS set-points and the
// dynamic wavelength, and turns the user's DWLS, wavelength and power
// requests into sigWrite... signals for the device layer.

#include "laserpanel.h"

class DwlsLaserPanel : public LaserPanel
{
    Q_OBJECT

public:
    uchar getDynamicWavelength() const { return dynamicWavelength; }
    double getSetpointIR() const { return setpointIR; }
    double getSetpointSHG() const { return setpointSHG; }
    double getSetpointTHG() const { return setpointTHG; }
    double getSetpointFHG() const { return setpointFHG; }

signals:
    void sigDWLSSetpointsChanged(double setpointIR, double setpointSHG, double setpointTHG, double setpointFHG);
    void sigDynamicWavelengthChanged(uchar wavelength);
    void sigWriteDWLSFeature(bool enabled);
    void sigWriteDWLSSetpoints();
    void sigWriteDynamicWavelength(uchar wavelength);

public slots:
    void slotDWLSSetpointsChanged(double setpointIR, double setpointSHG, double setpointTHG, double setpointFHG);
    void slotDynamicWavelengthChanged(uchar wavelength);
    void slotWriteDWLSFeature(bool enabled);
    void slotWriteDWLSSetpoints();
    void slotWriteDynamicWavelength(uchar wavelength);
    void slotWriteLaserPowerSetpoint(double setpoint);

protected:
    explicit DwlsLaserPanel(QWidget *parent = nullptr);

    // Lays the panel out (see LaserPanel) and sends the set-point typed in
    // the power row through slotWriteLaserPowerSetpoint.
    void buildLayout(std::initializer_list<IndicatorButton *> lampButtons);

private:
    uchar dynamicWavelength = 0;
    double setpointIR = 0;
    double setpointSHG = 0;
    double setpointTHG = 0;
    double setpointFHG = 0;
};
