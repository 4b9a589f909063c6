#pragma once
// RemoteControl: emission, power and current of a laser as seen from two
// sides, the laser side (LS) and the remote control (RC). Each side's
// setters re-announce what changed with the side's suffix; both sides share
// the stored values. The emission lamp button shows the laser side's
// emission; a click on it asks for emission from the remote side.

#include <QWidget>

class IndicatorButton;

class RemoteControl : public QWidget
{
    Q_OBJECT

public:
    explicit RemoteControl(QWidget *parent = nullptr);

    IndicatorButton *getEmissionButton() const { return emissionButton; }
    bool getEmission() const { return emission; }
    ushort getPowerLevel() const { return powerLevel; }
    ushort getCurrentLevel() const { return currentLevel; }

signals:
    void emissionChanged(bool on);
    void emissionStateUpdated(bool on);
    void emissionChangedByLS(bool on);
    void powerChangedByLS(ushort power);
    void currentChangedByLS(ushort current);
    void emissionChangedByRC(bool on);
    void powerChangedByRC(ushort power);
    void currentChangedByRC(ushort current);

public slots:
    void setEmission(bool on);
    void setEmissionPartial(bool on, bool partial_on);
    void setEmissionLS(bool on);
    void setEmissionPartialLS(bool on, bool partial_on);
    void setPowerLevelLS(ushort power);
    void setCurrentLevelLS(ushort current);
    void setEmissionRC(bool on);
    void setPowerLevelRC(ushort power);
    void setCurrentLevelRC(ushort current);

private:
    IndicatorButton *emissionButton = nullptr;
    bool emission = false;
    ushort powerLevel = 0;
    ushort currentLevel = 0;
};
