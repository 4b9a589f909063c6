#pragma once
// The two ways the program goes on after a successful parse: the console
// run and the window. main hands over to one of them; each returns the
// process exit code.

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

// Console mode, after main printed the banner lines: the unattended run
// (recover failed modules, open the ports, scan, check readiness, upgrade
// all) with its exit code. Not part of this build yet: says so on the
// standard error and returns ExitModeNotAvailable.
int startConsoleRun(const tRunContext &context);

// Window mode: detach from the console, show the main window and run the
// event loop. Not part of this build yet: says so on the standard error and
// returns ExitModeNotAvailable.
int startWindow(const tRunContext &context);
