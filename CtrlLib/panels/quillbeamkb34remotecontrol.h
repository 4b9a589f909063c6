#pragma once
// QuillbeamKB34RemoteControl: the panel of the KB34 model of the Quillbeam
// family. Its nine-state machine is shown on five lamp buttons: TPSR
// optimization, output enable, laser, standby and listen. It keeps and
// re-announces the DWLS feature and the laser power.

#include <QString>
#include <QWidget>

class IndicatorButton;
class LaserPowerRow;

class QuillbeamKB34RemoteControl : public QWidget
{
    Q_OBJECT

public:
    explicit QuillbeamKB34RemoteControl(QWidget *parent = nullptr);

    IndicatorButton *getTpsrButton() const { return tpsrButton; }
    IndicatorButton *getOutEnableButton() const { return outEnableButton; }
    IndicatorButton *getIndicatorButton2() const { return indicatorButton2; }
    IndicatorButton *getIndicatorButton3() const { return indicatorButton3; }
    IndicatorButton *getIndicatorButton4() const { return indicatorButton4; }
    LaserPowerRow *getPowerRow() const { return powerRow; }

    uchar getFsmState() const { return fsmState; }
    bool getDwlsEnabled() const { return dwlsEnabled; }
    double getMeasuredPower() const { return measuredPower; }
    double getMaximumPower() const { return maximumPower; }
    double getPowerSetpoint() const { return powerSetpoint; }
    double getPowerSetpointMin() const { return powerSetpointMin; }
    double getPowerSetpointMax() const { return powerSetpointMax; }
    int getPowerSetpointDecimals() const { return powerSetpointDecimals; }
    QString getPowerSetpointUnit() const { return powerSetpointUnit; }

signals:
    void tpsrOptimizationChanged(bool on);
    void outEnableChanged(bool on);
    void laserOnChanged(bool on);
    void standbyChanged(bool on);
    void listenChanged(bool on);
    void sigEmissionStateChanged(bool on);
    void sigDWLSFeatureChanged(bool enabled);
    void sigMeasuredLaserPowerChanged(double measuredPower, double maximumPower);
    void sigSetpointLaserPowerChanged(double setpoint);
    void sigSetpointLaserPowerRangeChanged(double min, double max, int dec, QString unit);
    void sigWriteLaserPowerSetpoint(double setpoint);

public slots:
    void enableOutEnableButton(bool enable);
    void slotTPSRbuttonView(bool isVisible);
    void slotTPSRbuttonState(int state);
    void slotFSMStateChanged(uchar state);
    void slotDWLSFeatureChanged(bool enabled);
    void slotMeasuredPowerChanged(double measuredPower, double maximumPower);
    void slotSetpointLaserPowerChanged(double setpoint);
    void slotSetpointLaserPowerRangeChanged(double min, double max, int dec, QString unit);
    void laserOnClicked(bool on);

private:
    uchar fsmState = 0;
    IndicatorButton *tpsrButton = nullptr;
    IndicatorButton *outEnableButton = nullptr;
    IndicatorButton *indicatorButton2 = nullptr;
    IndicatorButton *indicatorButton3 = nullptr;
    IndicatorButton *indicatorButton4 = nullptr;
    LaserPowerRow *powerRow = nullptr;
    bool dwlsEnabled = false;
    double measuredPower = 0;
    double maximumPower = 0;
    double powerSetpoint = 0;
    double powerSetpointMin = 0;
    double powerSetpointMax = 0;
    int powerSetpointDecimals = 0;
    QString powerSetpointUnit;
};
