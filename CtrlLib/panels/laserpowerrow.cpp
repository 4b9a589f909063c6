/*
 * Shows power values as text and reports the set-point typed by the user. The number of decimals
 * and the unit are kept from the last showRange and used when a value is next shown, so a new
 * range should arrive before the values meant to appear with it.
 */
#include "laserpowerrow.h"

#include "lineeditnumber.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVariant>

namespace {

constexpr int kSetpointWidthPx = 80;

} // namespace

LaserPowerRow::LaserPowerRow(QWidget *parent) : QWidget(parent)
{
    auto *caption = new QLabel(tr("Power"), this);
    caption->setProperty("type", QStringLiteral("text-bold"));
    measuredLabel = new QLabel(this);
    measuredLabel->setProperty("type", QStringLiteral("text"));
    auto *setpointCaption = new QLabel(tr("Set-point"), this);
    setpointCaption->setProperty("type", QStringLiteral("text"));
    setpointEdit = new LineEditNumber(this);
    setpointEdit->setProperty("type", QStringLiteral("text"));
    setpointEdit->setProperty("flat", true);
    setpointEdit->setFixedWidth(kSetpointWidthPx);
    setpointEdit->setNudgeStep(0);
    unitLabel = new QLabel(this);
    unitLabel->setProperty("type", QStringLiteral("text"));

    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(caption);
    layout->addWidget(measuredLabel);
    layout->addStretch(1);
    layout->addWidget(setpointCaption);
    layout->addWidget(setpointEdit);
    layout->addWidget(unitLabel);
    // Signal to signal: the typed number is passed on unchanged, and the row keeps no copy.
    connect(setpointEdit, SIGNAL(numberSaved(double)), this, SIGNAL(setpointEntered(double)));
    // Gives the label a text before the first report: with one decimal and no unit yet, "0.0 /
    // 0.0".
    showMeasured(0, 0);
}

void LaserPowerRow::showMeasured(double measuredPower, double maximumPower)
{
    // All three parts are filled in by one arg call, so a percent sign in the unit is not taken
    // for a placeholder. With one decimal and the unit mW, 12.34 and 50 give "12.3 / 50.0 mW".
    // Trimming removes the space left at the end when the unit is empty.
    measuredLabel->setText(QStringLiteral("%1 / %2 %3")
                               .arg(QString::number(measuredPower, 'f', decimals),
                                    QString::number(maximumPower, 'f', decimals), unit)
                               .trimmed());
}

void LaserPowerRow::showSetpoint(double setpoint)
{
    setpointEdit->setNumber(setpoint, decimals);
}

void LaserPowerRow::showRange(double, double, int dec, QString newUnit)
{
    // A negative count is raised to 0 before it serves as a precision.
    decimals = qMax(0, dec);
    unit = newUnit;
    unitLabel->setText(unit);
}
