#pragma once
// Console attach and detach of the one executable that serves both the
// window and the console mode.

// Detaches the process from the console it was started from, before the
// window opens. On Linux a GUI program simply keeps its terminal, so this
// does nothing there.
void detachFromConsole();

// A console whose reader goes away (a pipe into "head" or "grep -m1") must
// not end the program: with the broken-pipe signal ignored, a write to it
// fails and is dropped, and the run goes on to its own exit code. Called
// first thing in main, before the first line is written.
void ignoreBrokenPipe();
