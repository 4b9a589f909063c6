#pragma once
// Console output of the command line and the console run: UTF-8 text on the
// C runtime's standard output and standard error streams, written as given
// (callers add the "\r\n" line ends themselves).
//
// Progress lines overwrite each other. Into a pipe or a file they go as
// "\r%1\r", byte for byte. On a terminal each is cut to the terminal's width
// (keeping its end, where the percentage is) and clears the rest of its row,
// so that a line longer than the row never wraps; the next text written to
// either stream on that terminal clears the progress row first and starts
// on it.
//
// Main thread only.

#include <QString>

namespace ConsoleOutput {

void writeOut(const QString &text);
void writeErr(const QString &text);
void writeProgress(const QString &progressLine);

} // namespace ConsoleOutput
