#pragma once
// LaserPanel: what the laser remote-control panels share: a row of lamp
// buttons above the laser power row, the DWLS feature flag, and the laser
// power (measured, maximum, set-point and its range), each kept and
// re-announced to the power row and to whoever listens.

#include <QString>
#include <QWidget>

#include <initializer_list>

class IndicatorButton;
class LaserPowerRow;

class LaserPanel : public QWidget
{
    Q_OBJECT

public:
    bool getDwlsEnabled() const { return dwlsEnabled; }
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
    void sigMeasuredLaserPowerChanged(double measuredPower, double maximumPower);
    void sigSetpointLaserPowerChanged(double setpoint);
    void sigSetpointLaserPowerRangeChanged(double min, double max, int dec, QString unit);
    void sigWriteLaserPowerSetpoint(double setpoint);

public slots:
    void slotDWLSFeatureChanged(bool enabled);
    void slotMeasuredPowerChanged(double measuredPower, double maximumPower);
    void slotSetpointLaserPowerChanged(double setpoint);
    void slotSetpointLaserPowerRangeChanged(double min, double max, int dec, QString unit);

protected:
    explicit LaserPanel(QWidget *parent = nullptr);

    // Creates the power row and lays the lamps out in a row above it. The
    // lamps show the laser's state, not the clicks: they are made not
    // toggleable, red on grey. The power row shows what the panel
    // announces; where its typed set-point goes is the subclass's choice.
    void buildLayout(std::initializer_list<IndicatorButton *> lampButtons);

    LaserPowerRow *powerRow = nullptr;
    bool dwlsEnabled = false;
    double powerSetpoint = 0;

private:
    double measuredPower = 0;
    double maximumPower = 0;
    double powerSetpointMin = 0;
    double powerSetpointMax = 0;
    int powerSetpointDecimals = 0;
    QString powerSetpointUnit;
};
