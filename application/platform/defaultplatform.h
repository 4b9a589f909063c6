#pragma once
// The default Qt platform plugin of the program.

// Call before the application object is constructed. When no platform was
// chosen (QT_QPA_PLATFORM unset) and there is no display to show windows on
// (neither DISPLAY nor WAYLAND_DISPLAY is set), selects Qt's "offscreen"
// platform, so that the console mode runs on a headless machine, and returns
// true: nobody can see, or close, a window of this process then.
bool selectDefaultPlatform();
