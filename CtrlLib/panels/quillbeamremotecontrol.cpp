#include "quillbeamremotecontrol.h"

#include "button.h"
#include "indicatorbutton.h"
#include "lamptable.h"
#include "laserpowerrow.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>
#include <QVariant>

namespace {

constexpr int kDialogButtonSizeCode = 2;   // 55 x 35, "small"
constexpr int kDialogButtonColorCode = 2;  // dark grey

} // namespace

QuillbeamRemoteControl::QuillbeamRemoteControl(QWidget *parent) : QWidget(parent)
{
    emissionButton = new IndicatorButton(tr("Emission"), this);
    emissionButton->setToggleable(false);
    emissionButton->setColors(lamps::kRed, lamps::kGrey);
    powerRow = new LaserPowerRow(this);

    auto *lampRow = new QHBoxLayout;
    lampRow->addWidget(emissionButton);
    lampRow->addStretch(1);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(lampRow);
    layout->addWidget(powerRow);

    connect(emissionButton, SIGNAL(toggled(bool)), this, SLOT(slotWriteEmissionState(bool)));
    connect(this, SIGNAL(sigMeasuredLaserPowerChanged(double,double)), powerRow, SLOT(showMeasured(double,double)));
    connect(this, SIGNAL(sigSetpointLaserPowerChanged(double)), powerRow, SLOT(showSetpoint(double)));
    connect(this, SIGNAL(sigSetpointLaserPowerRangeChanged(double,double,int,QString)),
            powerRow, SLOT(showRange(double,double,int,QString)));
    connect(powerRow, SIGNAL(setpointEntered(double)), this, SLOT(slotWriteLaserPowerSetpoint(double)));
}

void QuillbeamRemoteControl::slotEmissionChanged(bool on)
{
    emission = on;
    emissionButton->setColors(lamps::kRed, lamps::kGrey);
    emissionButton->setState(on);
    emit sigEmissionStateChanged(on);
}

void QuillbeamRemoteControl::slotSetNoHarmonicWavelengthWarning(bool enable)
{
    noHarmonicWavelengthWarning = enable;
}

void QuillbeamRemoteControl::slotWriteEmissionState(bool on)
{
    if (noHarmonicWavelengthWarning && on && !confirmEmissionWithoutWavelength())
        return;
    emit sigWriteEmissionState(on);
}

bool QuillbeamRemoteControl::confirmEmissionWithoutWavelength()
{
    QDialog dialog(this);
    dialog.setModal(true);
    dialog.setWindowFlags(dialog.windowFlags() & ~Qt::WindowContextHelpButtonHint);

    auto *layout = new QVBoxLayout(&dialog);
    auto *attention = new QLabel(tr("** Attention **"));
    attention->setProperty("type", QStringLiteral("label-header"));
    layout->addWidget(attention, 4, Qt::AlignHCenter);
    auto *message = new QLabel(tr("No wavelength selected.\nClick OK to continue."));
    message->setProperty("type", QStringLiteral("label"));
    layout->addWidget(message, 4, Qt::AlignHCenter);
    layout->addStretch(1);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    auto *cancel = new Button(tr("Cancel"));
    cancel->setSize(kDialogButtonSizeCode);
    cancel->setColor(kDialogButtonColorCode);
    auto *ok = new Button(tr("OK"));
    ok->setSize(kDialogButtonSizeCode);
    ok->setColor(kDialogButtonColorCode);
    buttons->addWidget(cancel);
    buttons->addWidget(ok);
    layout->addLayout(buttons, 2);
    connect(ok, SIGNAL(clicked()), &dialog, SLOT(accept()));
    connect(cancel, SIGNAL(clicked()), &dialog, SLOT(reject()));

    return dialog.exec() == QDialog::Accepted;
}

void QuillbeamRemoteControl::slotDWLSFeatureChanged(bool enabled)
{
    dwlsEnabled = enabled;
    emit sigDWLSFeatureChanged(enabled);
}

void QuillbeamRemoteControl::slotDWLSSetpointsChanged(double ir, double shg, double thg, double fhg)
{
    setpointIR = ir;
    setpointSHG = shg;
    setpointTHG = thg;
    setpointFHG = fhg;
    emit sigDWLSSetpointsChanged(ir, shg, thg, fhg);
}

void QuillbeamRemoteControl::slotDynamicWavelengthChanged(uchar wavelength)
{
    dynamicWavelength = wavelength;
    emit sigDynamicWavelengthChanged(wavelength);
}

void QuillbeamRemoteControl::slotMeasuredPowerChanged(double measured, double maximum)
{
    measuredPower = measured;
    maximumPower = maximum;
    emit sigMeasuredLaserPowerChanged(measured, maximum);
}

void QuillbeamRemoteControl::slotSetpointLaserPowerChanged(double setpoint)
{
    powerSetpoint = setpoint;
    emit sigSetpointLaserPowerChanged(setpoint);
}

void QuillbeamRemoteControl::slotSetpointLaserPowerRangeChanged(double min, double max, int dec, QString unit)
{
    powerSetpointMin = min;
    powerSetpointMax = max;
    powerSetpointDecimals = dec;
    powerSetpointUnit = unit;
    emit sigSetpointLaserPowerRangeChanged(powerSetpointMin, powerSetpointMax, powerSetpointDecimals,
                                           powerSetpointUnit);
}

void QuillbeamRemoteControl::slotWriteDWLSFeature(bool enabled)
{
    dwlsEnabled = enabled;
    emit sigWriteDWLSFeature(enabled);
}

void QuillbeamRemoteControl::slotWriteDWLSSetpoints()
{
    emit sigWriteDWLSSetpoints();
}

void QuillbeamRemoteControl::slotWriteDynamicWavelength(uchar wavelength)
{
    dynamicWavelength = wavelength;
    emit sigWriteDynamicWavelength(wavelength);
}

void QuillbeamRemoteControl::slotWriteLaserPowerSetpoint(double setpoint)
{
    powerSetpoint = setpoint;
    emit sigWriteLaserPowerSetpoint(setpoint);
}
