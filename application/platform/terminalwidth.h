#pragma once
// The width of the terminal the console writes to.

// The width of a terminal that does not report its own.
constexpr int kDefaultTerminalColumns = 80;

// The number of columns of the terminal open on the file descriptor fd, as
// the terminal reports it now (so a window resized meanwhile gives its new
// width); a terminal that reports no width counts as kDefaultTerminalColumns.
// 0 when fd is not a terminal (a pipe or a file): what goes there is the
// exact text, never fitted to a width.
int terminalColumns(int fd);
