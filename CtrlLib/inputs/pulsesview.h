#pragma once
// PulsesView: a picture of a pulse train, pulses of pulseEnergy every
// pulseInterval, with both numbers written beside it.

#include <QWidget>

class PulsesView : public QWidget
{
    Q_OBJECT

public:
    explicit PulsesView(QWidget *parent = nullptr);

    double getPulseInterval() const { return pulseInterval; }
    double getPulseEnergy() const { return pulseEnergy; }
    QSize sizeHint() const override;

public slots:
    void setPulseInterval(double interval);
    void setPulseEnergy(double energy);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    double pulseInterval = 0.0;
    double pulseEnergy = 0.0;
};
