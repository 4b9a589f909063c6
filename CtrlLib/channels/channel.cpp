/*
 * Builds a row of buttons and number fields and turns user input into signals. The fields and
 * button states are the only store: setters write into the widgets, and the emitting slots read
 * the values back from them. The caption of the enable button even holds the channel number, so it
 * must stay a plain integer.
 */
#include "channel.h"

#include "button.h"
#include "lineeditnumber.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVariant>

namespace {

constexpr int kEnableSizeCode = 4;   // 30 x 30, "fat"
constexpr int kSetSizeCode = 3;      // 65 x 30, "small"
constexpr int kGreyColorCode = 1;
constexpr int kFieldWidthPx = 70;
constexpr double kPowerNudge = 1.0;
constexpr double kWavelengthNudge = 0.1;

QLabel *unitLabel(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    // Kept as a dynamic property, which a style sheet selector can match.
    label->setProperty("type", QStringLiteral("text"));
    return label;
}

LineEditNumber *numberField(double nudgeStep, QWidget *parent)
{
    auto *field = new LineEditNumber(parent);
    field->setProperty("type", QStringLiteral("text"));
    field->setProperty("flat", true);
    field->setFixedWidth(kFieldWidthPx);
    field->setAlignment(Qt::AlignRight);
    field->setNudgeStep(nudgeStep);
    return field;
}

} // namespace

Channel::Channel(int shownNumber, QWidget *parent) : QWidget(parent)
{
    // The sheet gives the row its background and rounded corners.
    setAttribute(Qt::WA_StyledBackground, true);

    // Size and colour are set through the local Button pointer, because the member is a plain
    // QAbstractButton.
    auto *enable = new Button(QString::number(shownNumber), this);
    enable->setSize(kEnableSizeCode);
    enable->setColor(kGreyColorCode);
    enable->setCheckable(true);
    enableButton = enable;
    auto *set = new Button(tr("Set"), this);
    set->setSize(kSetSizeCode);
    set->setColor(kGreyColorCode);
    set->setCheckable(true);
    setButton = set;
    powerEdit = numberField(kPowerNudge, this);
    wavelengthEdit = numberField(kWavelengthNudge, this);

    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(6, 4, 6, 4);
    layout->addWidget(enableButton);
    layout->addWidget(wavelengthEdit);
    layout->addWidget(unitLabel(tr("nm"), this));
    layout->addWidget(powerEdit);
    layout->addWidget(unitLabel(tr("mW"), this));
    // Takes up the spare width, which keeps the Set button at the right edge.
    layout->addStretch(1);
    layout->addWidget(setButton);

    // Only the user's clicks are reported, not states set from outside.
    connect(enableButton, SIGNAL(clicked(bool)), this, SLOT(emitEnableChanged(bool)));
    connect(setButton, SIGNAL(clicked(bool)), this, SLOT(emitSetClicked(bool)));
    // Typing alone reports nothing; Return in either field reports both values.
    connect(powerEdit, SIGNAL(returnPressed()), this, SLOT(emitChannelChanged()));
    connect(wavelengthEdit, SIGNAL(returnPressed()), this, SLOT(emitChannelChanged()));
}

int Channel::number() const
{
    // Caption "3" gives 2. A caption that is not a number would give -1, as toInt then returns 0.
    return enableButton->text().toInt() - 1;
}

void Channel::enableChannel(bool enable)
{
    enableButton->setChecked(enable);
}

void Channel::setChannelChecked(bool checked)
{
    setButton->setChecked(checked);
}

void Channel::setChannel(double wavelength, int power)
{
    setChannelWavelength(wavelength);
    setChannelPower(power);
}

void Channel::setChannelPower(int power)
{
    powerEdit->setText(QString::number(power));
}

void Channel::setChannelWavelength(double wavelength)
{
    wavelengthEdit->setText(QString::number(wavelength, 'f', 1));
}

void Channel::emitEnableChanged(bool enabled)
{
    emit enableChanged(number(), enabled);
}

void Channel::emitSetClicked(bool checked)
{
    emit setClicked(number(), checked);
}

void Channel::emitChannelChanged()
{
    // A text that does not parse counts as 0.
    const double wavelength = wavelengthEdit->text().toDouble();
    // Whole numbers only: "12" gives 12, while "12.5" fails to parse as an integer and gives 0.
    const int power = powerEdit->text().toInt(nullptr, 10);
    emit channelChanged(number(), wavelength, power);
}
