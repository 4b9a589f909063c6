/*
 * Keeps one stored emission, power and current value that both sides write. Laser-side setters
 * send the LS signals and, for emission, also drive the lamp; remote-side setters send the RC
 * signals and leave the lamp alone. Signals go out before the new value is stored, so a directly
 * connected slot that calls a getter still reads the previous one.
 */
#include "remotecontrol.h"

#include "indicatorbutton.h"
#include "lamptable.h"

#include <QHBoxLayout>

RemoteControl::RemoteControl(QWidget *parent) : QWidget(parent)
{
    emissionButton = new IndicatorButton(tr("Emission"), this);
    emissionButton->setToggleable(false);
    emissionButton->setColors(lamps::kRed, lamps::kGrey);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(emissionButton);
    layout->addStretch(1);
    connect(emissionButton, SIGNAL(toggled(bool)), this, SLOT(setEmissionRC(bool)));
}

void RemoteControl::setEmission(bool on)
{
    setEmissionLS(on);
}

void RemoteControl::setEmissionLS(bool on)
{
    emit emissionChangedByLS(on);
    emit emissionStateUpdated(on);
    emission = on;
    emissionButton->setColors(lamps::kRed, lamps::kGrey);
    emissionButton->setState(on);
}

void RemoteControl::setEmissionPartial(bool on, bool partial_on)
{
    setEmissionPartialLS(on, partial_on);
}

// Partial emission blinks orange; otherwise blinking is stopped before the steady red and grey
// pair is set again. The emission flag is stored and announced independently of the partial flag.
void RemoteControl::setEmissionPartialLS(bool on, bool partial_on)
{
    if (partial_on) {
        emissionButton->setBlinking(true, lamps::kBlinkIntervalMs, lamps::kOrange);
    } else {
        lamps::stopBlinking(emissionButton);
        emissionButton->setColors(lamps::kRed, lamps::kGrey);
    }
    emit emissionChangedByLS(on);
    emit emissionStateUpdated(on);
    emission = on;
    emissionButton->setState(on);
}

void RemoteControl::setEmissionRC(bool on)
{
    emit emissionChangedByRC(on);
    emit emissionChanged(on);
    emission = on;
}

// Repeats are silent, and the comparison is with the value shared by both sides. From 0,
// setPowerLevelRC(50) announces 50, and a following setPowerLevelLS(50) announces nothing.
void RemoteControl::setPowerLevelLS(ushort power)
{
    if (power != powerLevel)
        emit powerChangedByLS(power);
    powerLevel = power;
}

void RemoteControl::setPowerLevelRC(ushort power)
{
    if (power != powerLevel)
        emit powerChangedByRC(power);
    powerLevel = power;
}

void RemoteControl::setCurrentLevelLS(ushort current)
{
    if (current != currentLevel)
        emit currentChangedByLS(current);
    currentLevel = current;
}

void RemoteControl::setCurrentLevelRC(ushort current)
{
    if (current != currentLevel)
        emit currentChangedByRC(current);
    currentLevel = current;
}
