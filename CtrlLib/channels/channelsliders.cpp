/*
 * Controls one laser channel with a wavelength slider and a power slider, between an enable button
 * and a close button. Incoming settings name a target channel and are dropped unless it matches
 * this one, so one source can be connected to several of these widgets. A move of either slider
 * reports both values together, and each outgoing signal carries the channel counted from 0.
 */
#include "channelsliders.h"

#include "button.h"
#include "comboslider.h"
#include "combosliderscale.h"
#include "combosliderunit.h"

#include <QGridLayout>
#include <QPushButton>
#include <QVariant>

namespace {

constexpr int kEnableSizeCode = 4;  // 30 x 30, "fat"
constexpr int kGreyColorCode = 1;
// Ranges until the owner sets the laser's own.
constexpr double kWavelengthMinNm = 350;
constexpr double kWavelengthMaxNm = 850;
constexpr double kPowerMinMw = 0;
constexpr double kPowerMaxMw = 100;
constexpr int kWavelengthDecimals = 1;
constexpr int kPowerDecimals = 1;

} // namespace

ChannelSliders::ChannelSliders(int channelIndex, QWidget *parent) : QWidget(parent), channel(channelIndex)
{
    // Shown from 1, kept from 0: index 2 gets the caption "3".
    auto *enable = new Button(QString::number(channelIndex + 1), this);
    enable->setSize(kEnableSizeCode);
    enable->setColor(kGreyColorCode);
    enable->setCheckable(true);
    enableButton = enable;
    auto *close = new QPushButton(this);
    close->setProperty("style", QStringLiteral("close"));
    closeButton = close;

    // The unit is kept in a member because setWavelengthRange changes its limits later; the scale
    // is needed only during construction.
    wavelengthUnit = new ComboSliderUnit(tr("nm"), kWavelengthMinNm, kWavelengthMaxNm, kWavelengthDecimals);
    auto *wavelengthScale = new ComboSliderScale(tr("Wavelength"));
    wavelengthScale->addUnit(wavelengthUnit);
    wavelengthSlider = new ComboSlider(this);
    wavelengthSlider->addScale(wavelengthScale);

    powerUnit = new ComboSliderUnit(tr("mW"), kPowerMinMw, kPowerMaxMw, kPowerDecimals);
    auto *powerScale = new ComboSliderScale(tr("Power"));
    powerScale->addUnit(powerUnit);
    powerSlider = new ComboSlider(this);
    powerSlider->addScale(powerScale);

    auto *layout = new QGridLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addWidget(enableButton, 0, 0, Qt::AlignTop);
    layout->addWidget(wavelengthSlider, 0, 1);
    layout->addWidget(closeButton, 0, 2, Qt::AlignTop);
    layout->addWidget(powerSlider, 1, 1);
    // Only the slider column grows with the widget; the buttons keep their width.
    layout->setColumnStretch(1, 1);

    // clicked comes from the user, not from setChecked, so enableChannel does not echo back as
    // enableChanged.
    connect(enableButton, SIGNAL(clicked(bool)), this, SLOT(emitEnabledChanged(bool)));
    // The slot takes no argument, so the button's bool is dropped.
    connect(closeButton, SIGNAL(clicked(bool)), this, SLOT(closeClicked()));
    connect(wavelengthSlider, SIGNAL(valueChanged(double)), this, SLOT(emitChannelChanged(double)));
    connect(powerSlider, SIGNAL(valueChanged(double)), this, SLOT(emitChannelChanged(double)));
}

void ChannelSliders::setChannel(int target, double wavelength, int power)
{
    if (target != channel)
        return;
    wavelengthSlider->setValue(wavelength);
    powerSlider->setValue(power);
}

void ChannelSliders::enableChannel(int target, bool enabled)
{
    if (target != channel)
        return;
    enableButton->setChecked(enabled);
}

void ChannelSliders::emitChannelChanged(double)
{
    // The argument is ignored because either slider may have sent it; both are read afresh. The
    // cast cuts off the fraction, so a power of 12.7 is reported as 12.
    emit channelChanged(channel, wavelengthSlider->value(), int(powerSlider->value()));
}

void ChannelSliders::emitEnabledChanged(bool enabled)
{
    emit enableChanged(channel, enabled);
}

void ChannelSliders::closeClicked()
{
    // The two arguments select the signal, not this slot of the same name, so there is no
    // recursion.
    emit closeClicked(channel, false);
}

void ChannelSliders::setWavelengthRange(double min, double max)
{
    // The unit takes the new limits before the slider is told to update; in the reverse order the
    // update would still find the old range.
    wavelengthUnit->setRange(min, max);
    wavelengthSlider->updateSlider();
}

void ChannelSliders::setPowerRange(double min, double max)
{
    powerUnit->setRange(min, max);
    powerSlider->updateSlider();
}
