#pragma once
// The lamp colours of the remote-control panels and the state-machine table
// that the laser panels share for their output-enable button and the three
// lamp buttons below it.

class IndicatorButton;

namespace lamps {

constexpr int kRed = int(0xFFFF0000u);
constexpr int kGrey = int(0xFF555555u);
constexpr int kOrange = int(0xFFF58B2E);
constexpr int kBlinkIntervalMs = 500;

// Switches a lamp's blinking off (grey blink colour).
void stopBlinking(IndicatorButton *button);

// Applies state 0 to 6 of the laser state machine to the output-enable
// button and buttons 2, 3 and 4 (in this order): enabled, on and blinking
// per the table. Returns false, changing nothing, for any other state.
bool applyFsmState(IndicatorButton *const buttons[4], int state);

} // namespace lamps
