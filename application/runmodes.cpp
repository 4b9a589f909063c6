#include "runmodes.h"

#include "consoleoutput.h"
#include "exitcodes.h"

#include <QCoreApplication>

int startConsoleRun(const tRunContext &context)
{
    Q_UNUSED(context)
    // To come: a MainConsole (handler, upload handler, command-line handler,
    // quiet flag) whose slotStartConsole() a 100 ms single shot starts inside
    // app.exec(); it ends the process itself with the run's exit code.
    ConsoleOutput::writeErr(
        QCoreApplication::translate("RunModes", "The console run is not built yet.\r\n"));
    return ExitModeNotAvailable;
}

int startWindow(const tRunContext &context)
{
    Q_UNUSED(context)
    // To come: detachFromConsole(); a MainWindow (handler, upload handler,
    // parser, command-line handler) whose slotStartGUI() a 100 ms single shot
    // starts; show(); app.exec().
    ConsoleOutput::writeErr(
        QCoreApplication::translate("RunModes", "The main window is not built yet.\r\n"));
    return ExitModeNotAvailable;
}
