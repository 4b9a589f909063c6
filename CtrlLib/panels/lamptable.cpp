/*
 * Translates a state number into the look of four buttons by way of a constant table. Each row
 * holds bit masks, and button i is tested against bit 1 << i, so the order of the enum and of the
 * caller's array must agree. In state 4, for example, buttons 2, 3 and 4 are enabled, none is on,
 * and button 2 blinks red.
 */
#include "lamptable.h"

#include "indicatorbutton.h"

namespace lamps {

namespace {

// Bits of the four buttons: output enable, 2, 3, 4.
enum : unsigned {
    kOut = 1u << 0,
    kB2 = 1u << 1,
    kB3 = 1u << 2,
    kB4 = 1u << 3,
    kAll = kOut | kB2 | kB3 | kB4,
};

struct FsmLamps
{
    unsigned enabled;
    unsigned on;
    unsigned blinking;
    int blinkColor;
};

// Indexed by state.
constexpr FsmLamps kFsmTable[] = {
    {0, 0, 0, kGrey},                    // 0
    {kB3 | kB4, kB4, 0, kGrey},          // 1
    {kB3 | kB4, 0, kB3, kOrange},        // 2
    {kB2 | kB3 | kB4, kB3, 0, kGrey},    // 3
    {kB2 | kB3 | kB4, 0, kB2, kRed},     // 4
    {kAll, kB2, 0, kGrey},               // 5
    {kAll, kOut | kB2, 0, kGrey},        // 6
};

} // namespace

void stopBlinking(IndicatorButton *button)
{
    button->setBlinking(false, kBlinkIntervalMs, kGrey);
}

bool applyFsmState(IndicatorButton *const buttons[4], int state)
{
    // The limit follows the table's size, so a row added at the end is accepted without a change
    // here.
    if (state < 0 || state >= int(sizeof(kFsmTable) / sizeof(kFsmTable[0])))
        return false;
    const FsmLamps &row = kFsmTable[state];
    for (int i = 0; i < 4; ++i) {
        const unsigned bit = 1u << i;
        buttons[i]->setEnabled(row.enabled & bit);
        buttons[i]->setState(row.on & bit);
        // Both branches set the blinking, so none is left over from the previous state.
        if (row.blinking & bit)
            buttons[i]->setBlinking(true, kBlinkIntervalMs, row.blinkColor);
        else
            stopBlinking(buttons[i]);
    }
    return true;
}

} // namespace lamps
