/*
 * Builds the shared part of a laser panel and passes reported values on. Each report slot stores
 * its values and then emits them, and the power row receives the power signals like any other
 * listener. A subclass creates its lamp buttons and then calls buildLayout once; until that call
 * powerRow is null.
 */
#include "laserpanel.h"

#include "indicatorbutton.h"
#include "lamptable.h"
#include "laserpowerrow.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

LaserPanel::LaserPanel(QWidget *parent) : QWidget(parent)
{
}

void LaserPanel::buildLayout(std::initializer_list<IndicatorButton *> lampButtons)
{
    powerRow = new LaserPowerRow(this);

    auto *lampRow = new QHBoxLayout;
    // The lamps appear from left to right in the order of the list.
    for (IndicatorButton *button : lampButtons) {
        button->setToggleable(false);
        button->setColors(lamps::kRed, lamps::kGrey);
        lampRow->addWidget(button);
    }
    // Takes up the spare width, so the lamps stay together at the left.
    lampRow->addStretch(1);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(lampRow);
    layout->addWidget(powerRow);

    // These connections are matched by text at run time: renaming a signal or slot, or changing
    // its parameters, still compiles but leaves the row without updates.
    connect(this, SIGNAL(sigMeasuredLaserPowerChanged(double,double)), powerRow, SLOT(showMeasured(double,double)));
    connect(this, SIGNAL(sigSetpointLaserPowerChanged(double)), powerRow, SLOT(showSetpoint(double)));
    connect(this, SIGNAL(sigSetpointLaserPowerRangeChanged(double,double,int,QString)),
            powerRow, SLOT(showRange(double,double,int,QString)));
}

void LaserPanel::slotDWLSFeatureChanged(bool enabled)
{
    dwlsEnabled = enabled;
    emit sigDWLSFeatureChanged(enabled);
}

void LaserPanel::slotMeasuredPowerChanged(double measured, double maximum)
{
    measuredPower = measured;
    maximumPower = maximum;
    emit sigMeasuredLaserPowerChanged(measured, maximum);
}

// Also brings the power row's field up to date, through the connection made in buildLayout.
void LaserPanel::slotSetpointLaserPowerChanged(double setpoint)
{
    powerSetpoint = setpoint;
    emit sigSetpointLaserPowerChanged(setpoint);
}

void LaserPanel::slotSetpointLaserPowerRangeChanged(double min, double max, int dec, QString unit)
{
    powerSetpointMin = min;
    powerSetpointMax = max;
    powerSetpointDecimals = dec;
    powerSetpointUnit = unit;
    emit sigSetpointLaserPowerRangeChanged(powerSetpointMin, powerSetpointMax, powerSetpointDecimals,
                                           powerSetpointUnit);
}
