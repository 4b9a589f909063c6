#pragma once
// Console attach and detach of the one executable that serves both the
// window and the console mode.

// Detaches the process from the console it was started from, before the
// window opens. On Linux a GUI program simply keeps its terminal, so this
// does nothing there.
void detachFromConsole();
