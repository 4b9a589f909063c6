#pragma once
// Console output of the command line and the console run: UTF-8 text on the
// C runtime's standard output and standard error streams, written as given
// (callers add the "\r\n" line ends themselves).

#include <QString>

namespace ConsoleOutput {

void writeOut(const QString &text);
void writeErr(const QString &text);

} // namespace ConsoleOutput
