/*
 * Two process-wide switches, one compiled for Windows only, the other for other systems.
 */
#include "consoleattach.h"

#include <QtGlobal>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <csignal>
#endif

void detachFromConsole()
{
#ifdef Q_OS_WIN
    FreeConsole();
#endif
}

void ignoreBrokenPipe()
{
#ifndef Q_OS_WIN
    std::signal(SIGPIPE, SIG_IGN);
#endif
}
