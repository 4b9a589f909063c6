#pragma once
// TessaryRemoteControl: the panel of the Tessary laser family. The laser's
// seven-state machine is shown on four lamp buttons (output enable, laser,
// standby, listen); the panel keeps and re-announces the DWLS feature with
// its set-points, the dynamic wavelength and the laser power, and turns the
// user's requests into sigWrite... signals for the device layer.

#include <QString>
#include <QWidget>

class IndicatorButton;
class LaserPowerRow;

class TessaryRemoteControl : public QWidget
{
    Q_OBJECT

public:
    explicit TessaryRemoteControl(QWidget *parent = nullptr);

    IndicatorButton *getOutEnableButton() const { return outEnableButton; }
    IndicatorButton *getIndicatorButton2() const { return indicatorButton2; }
    IndicatorButton *getIndicatorButton3() const { return indicatorButton3; }
    IndicatorButton *getIndicatorButton4() const { return indicatorButton4; }

    uchar getFsmState() const { return fsmState; }
    bool getDwlsEnabled() const { return dwlsEnabled; }
    uchar getDynamicWavelength() const { return dynamicWavelength; }
    double getSetpointIR() const { return setpointIR; }
    double getSetpointSHG() const { return setpointSHG; }
    double getSetpointTHG() const { return setpointTHG; }
    double getSetpointFHG() const { return setpointFHG; }
    double getMeasuredPower() const { return measuredPower; }
    double getMaximumPower() const { return maximumPower; }
    double getPowerSetpoint() const { return powerSetpoint; }
    double getPowerSetpointMin() const { return powerSetpointMin; }
    double getPowerSetpointMax() const { return powerSetpointMax; }
    int getPowerSetpointDecimals() const { return powerSetpointDecimals; }
    QString getPowerSetpointUnit() const { return powerSetpointUnit; }

signals:
    void outEnableChanged(bool on);
    void laserOnChanged(bool on);
    void standbyChanged(bool on);
    void listenChanged(bool on);
    void sigEmissionStateChanged(bool on);
    void sigDWLSFeatureChanged(bool enabled);
    void sigDWLSSetpointsChanged(double setpointIR, double setpointSHG, double setpointTHG, double setpointFHG);
    void sigDynamicWavelengthChanged(uchar wavelength);
    void sigMeasuredLaserPowerChanged(double measuredPower, double maximumPower);
    void sigSetpointLaserPowerChanged(double setpoint);
    void sigSetpointLaserPowerRangeChanged(double min, double max, int dec, QString unit);
    void sigWriteDWLSFeature(bool enabled);
    void sigWriteDWLSSetpoints();
    void sigWriteDynamicWavelength(uchar wavelength);
    void sigWriteLaserPowerSetpoint(double setpoint);

public slots:
    void enableOutEnableButton(bool enable);
    void slotFSMStateChanged(uchar state);
    void slotDWLSFeatureChanged(bool enabled);
    void slotDWLSSetpointsChanged(double setpointIR, double setpointSHG, double setpointTHG, double setpointFHG);
    void slotDynamicWavelengthChanged(uchar wavelength);
    void slotMeasuredPowerChanged(double measuredPower, double maximumPower);
    void slotSetpointLaserPowerChanged(double setpoint);
    void slotSetpointLaserPowerRangeChanged(double min, double max, int dec, QString unit);
    void slotWriteDWLSFeature(bool enabled);
    void slotWriteDWLSSetpoints();
    void slotWriteDynamicWavelength(uchar wavelength);
    void slotWriteLaserPowerSetpoint(double setpoint);
    void laserOnClicked(bool on);

private:
    uchar fsmState = 0;
    IndicatorButton *outEnableButton = nullptr;
    IndicatorButton *indicatorButton2 = nullptr;
    IndicatorButton *indicatorButton3 = nullptr;
    IndicatorButton *indicatorButton4 = nullptr;
    LaserPowerRow *powerRow = nullptr;
    bool dwlsEnabled = false;
    uchar dynamicWavelength = 0;
    double setpointIR = 0;
    double setpointSHG = 0;
    double setpointTHG = 0;
    double setpointFHG = 0;
    double measuredPower = 0;
    double maximumPower = 0;
    double powerSetpoint = 0;
    double powerSetpointMin = 0;
    double powerSetpointMax = 0;
    int powerSetpointDecimals = 0;
    QString powerSetpointUnit;
};
