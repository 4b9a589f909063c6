#pragma once
// LaserPowerRow: the power part of a laser panel: the measured power over
// the maximum, and a field for the power set-point with its unit. Return in
// the field reports the typed set-point through setpointEntered.

#include <QString>
#include <QWidget>

class LineEditNumber;
class QLabel;

class LaserPowerRow : public QWidget
{
    Q_OBJECT

public:
    explicit LaserPowerRow(QWidget *parent = nullptr);

    LineEditNumber *getSetpointEdit() const { return setpointEdit; }
    QLabel *getMeasuredLabel() const { return measuredLabel; }

signals:
    void setpointEntered(double setpoint);

public slots:
    void showMeasured(double measuredPower, double maximumPower);
    void showSetpoint(double setpoint);
    void showRange(double min, double max, int dec, QString unit);

private:
    LineEditNumber *setpointEdit = nullptr;
    QLabel *measuredLabel = nullptr;
    QLabel *unitLabel = nullptr;
    int decimals = 1;
    QString unit;
};
