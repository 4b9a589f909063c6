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

// Window mode: detaches from the console, shows the main window, starts its
// automatic run 100 ms later and runs the event loop; returns its result.
int startWindow(const tRunContext &context);
