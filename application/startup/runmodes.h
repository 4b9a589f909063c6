#pragma once
// The window mode after a successful parse (the console mode is MainConsole
// with CommandLineHandler, started by main itself); returns the exit code.

#include <QStringList>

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
    QStringList messages;
};

// Window mode: detach from the console, show the main window and run the
// event loop. Not part of this build yet: says so on the standard error and
// returns ExitModeNotAvailable.
int startWindow(const tRunContext &context);
