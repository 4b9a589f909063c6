#include "consoleattach.h"

#include <QtGlobal>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

void detachFromConsole()
{
#ifdef Q_OS_WIN
    FreeConsole();
#endif
}
