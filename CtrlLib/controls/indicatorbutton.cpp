/*
 * Couples a button's clicks to a two-state switch whose colour is shown by a lamp. Clicks enter
 * through toggleState and are reported, while setState changes the state silently, so an owner can
 * mirror a state without causing another signal. showState is the one place that turns the state
 * into a lamp colour.
 */
#include "indicatorbutton.h"

#include "button.h"
#include "indicator.h"

#include <QHBoxLayout>

namespace {

constexpr int kButtonSizeCode = 10;   // 85 x 35, "longsmall"
constexpr int kButtonColorCode = 2;   // dark grey
constexpr int kLampGapPx = 6;

} // namespace

IndicatorButton::IndicatorButton(const QString &caption, QWidget *parent) : QWidget(parent)
{
    indicator = new Indicator(this);
    button = new Button(caption, this);
    button->setSize(kButtonSizeCode);
    button->setColor(kButtonColorCode);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(kLampGapPx);
    layout->addWidget(indicator, 0, Qt::AlignVCenter);
    layout->addWidget(button, 0, Qt::AlignVCenter);
    showState();
    connect(button, SIGNAL(clicked(bool)), this, SLOT(toggleState()));
}

void IndicatorButton::showState()
{
    // This sets the lamp's resting colour; a blinking lamp shows it in the unlit phase.
    indicator->setColor(on ? onColorCode : offColorCode);
}

void IndicatorButton::setState(bool state)
{
    on = state;
    showState();
}

void IndicatorButton::setColors(const int &onArgb, const int &offArgb)
{
    onColorCode = onArgb;
    offColorCode = offArgb;
    showState();
}

void IndicatorButton::setBlinking(bool blink, int intervalMs, int blinkArgb)
{
    indicator->setBlinking(blink, intervalMs, blinkArgb);
}

void IndicatorButton::setEnabled(bool enable)
{
    indicator->setEnabled(enable);
    button->setEnabled(enable);
}

void IndicatorButton::toggleState()
{
    on = !on;
    // The state flips and is reported even when the lamp does not follow. A later setColors then
    // paints the lamp by the flipped state.
    if (toggleable)
        showState();
    emit toggled(on);
}
