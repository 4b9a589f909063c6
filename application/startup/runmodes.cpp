#include "runmodes.h"

#include "consoleoutput.h"
#include "exitcodes.h"

#include <QCoreApplication>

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
