#pragma once
// QuillbeamRemoteControl: the panel of the Quillbeam laser family: an
// emission lamp button, the DWLS feature with its set-points, the dynamic
// wavelength and the laser power. While the no-harmonic-wavelength warning
// is set, switching emission on asks the user to confirm first.

#include <QString>
#include <QWidget>

class IndicatorButton;
class LaserPowerRow;

class QuillbeamRemoteControl : public QWidget
{
    Q_OBJECT

public:
    explicit QuillbeamRemoteControl(QWidget *parent = nullptr);

    IndicatorButton *getEmissionButton() const { return emissionButton; }
    bool getEmission() const { return emission; }
    bool getNoHarmonicWavelengthWarning() const { return noHarmonicWavelengthWarning; }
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
    void sigEmissionStateChanged(bool on);
    void sigDWLSFeatureChanged(bool enabled);
    void sigDWLSSetpointsChanged(double setpointIR, double setpointSHG, double setpointTHG, double setpointFHG);
    void sigDynamicWavelengthChanged(uchar wavelength);
    void sigMeasuredLaserPowerChanged(double measuredPower, double maximumPower);
    void sigSetpointLaserPowerChanged(double setpoint);
    void sigSetpointLaserPowerRangeChanged(double min, double max, int dec, QString unit);
    void sigWriteEmissionState(bool on);
    void sigWriteDWLSFeature(bool enabled);
    void sigWriteDWLSSetpoints();
    void sigWriteDynamicWavelength(uchar wavelength);
    void sigWriteLaserPowerSetpoint(double setpoint);

public slots:
    void slotEmissionChanged(bool on);
    void slotDWLSFeatureChanged(bool enabled);
    void slotDWLSSetpointsChanged(double setpointIR, double setpointSHG, double setpointTHG, double setpointFHG);
    void slotDynamicWavelengthChanged(uchar wavelength);
    void slotMeasuredPowerChanged(double measuredPower, double maximumPower);
    void slotSetpointLaserPowerChanged(double setpoint);
    void slotSetpointLaserPowerRangeChanged(double min, double max, int dec, QString unit);
    void slotSetNoHarmonicWavelengthWarning(bool enable);
    void slotWriteEmissionState(bool on);
    void slotWriteDWLSFeature(bool enabled);
    void slotWriteDWLSSetpoints();
    void slotWriteDynamicWavelength(uchar wavelength);
    void slotWriteLaserPowerSetpoint(double setpoint);

private:
    // The modal "** Attention **" dialog; true when the user clicked OK.
    bool confirmEmissionWithoutWavelength();

    IndicatorButton *emissionButton = nullptr;
    LaserPowerRow *powerRow = nullptr;
    bool emission = false;
    bool noHarmonicWavelengthWarning = false;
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
