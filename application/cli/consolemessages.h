#pragma once
// Which of the messages that go through Qt's message handler reach the
// standard error.
//
// In the console mode the standard error belongs to the run's user: Qt's
// own messages about its affairs (a missing runtime folder, a platform
// detail) do not concern a production line and are left out; the program's
// own messages stay. Only the program's code is built with the messages'
// source context (QT_MESSAGELOGCONTEXT), so a message without one is Qt's,
// critical ones too (a runtime folder that cannot be made). Fatal messages
// always stay. With -q nothing is written but a fatal message, which ends
// the process. The window mode's texts on a platform that shows nothing
// (help, version and errors printed, not shown) count as a console run.
//
// The mode is known only once the command line is parsed, and Qt speaks
// before that (while the application object is made): from hold() on, its
// debug, info and warning messages are held back, and modeKnown() lets
// through those that the mode shows, in the order they came (the window
// mode shows all of them, and from then on everything as before).
//
// Both in the main thread; the filter runs in whichever thread sends a
// message.

namespace ConsoleMessages {

// First thing in main.
void hold();
void modeKnown(bool console, bool quiet);

} // namespace ConsoleMessages
