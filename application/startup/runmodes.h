#pragma once
// The window mode after a successful parse (the console mode is MainConsole
// with CommandLineHandler, started by main itself); returns the exit code.

#include <QStringList>

class CommandLineHandler;
class CommandLineParser;
class KSHandler;
class UploadHandler;

// The shared objects main created (owned by the application object) and the
// parser's message lines.
struct tRunContext
{
    KSHandler *handler = nullptr;
    UploadHandler *uploadHandler = nullptr;
    CommandLineParser *parser = nullptr;
    CommandLineHandler *cliHandler = nullptr;
    QStringList messages;
};

// A run that a signal ended before the event loop (during the start-up or
// the package parse), in either mode: the status line that names the signal
// on the standard output (unless quiet) and in the application log, which
// saves itself at process exit; returns 128 + the signal's number.
int endInterruptedStart(int signalNumber, bool quiet);

// Window mode: detaches from the console, shows the main window, starts its
// automatic run 100 ms later and runs the event loop; returns its result.
int startWindow(const tRunContext &context);
