#pragma once
// The default Qt platform plugin of the program.

// Call before the application object is constructed. When no platform was
// chosen (QT_QPA_PLATFORM unset) and there is no display to show windows on
// (neither DISPLAY nor WAYLAND_DISPLAY is set), selects Qt's "offscreen"
// platform, so that the console mode runs on a headless machine.
void selectDefaultPlatform();

// Whether the platform the application object runs on shows nothing to
// anybody (Qt's "offscreen" or "minimal"), whether the program chose it or
// the environment did (QT_QPA_PLATFORM=offscreen on a headless station, in a
// container, in CI): a dialog there could never be seen or answered. Call
// after the application object is constructed.
bool platformShowsNothing();
