#pragma once
// SubPulsesView: a picture of one pulse made of subPulseCount sub-pulses of
// subPulseEnergy each, with both numbers written beside it.

#include <QWidget>

class SubPulsesView : public QWidget
{
    Q_OBJECT

public:
    explicit SubPulsesView(QWidget *parent = nullptr);

    int getSubPulseCount() const { return subPulseCount; }
    double getSubPulseEnergy() const { return subPulseEnergy; }
    QSize sizeHint() const override;

public slots:
    void setSubPulseCount(int subPulses);
    void setSubPulseEnergy(double energy);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    double subPulseEnergy = 0.0;
    int subPulseCount = 0;
};
