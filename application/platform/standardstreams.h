#pragma once
// The standard streams of a program started without them.

// A supervisor or a wrapper may start the program with descriptor 0, 1 or 2
// closed. The next descriptor the process made would then take that number,
// and whatever the program or a library writes to the standard output or
// error would land in it (a socket, a lock file, a device). Each of the
// three that is closed is opened on /dev/null, so that its writes go
// nowhere and its reads find nothing. Called first thing in main, before the
// process makes any descriptor of its own.
void openClosedStandardStreams();
