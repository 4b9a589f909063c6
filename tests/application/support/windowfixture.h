#pragma once
// The main window in process over simulated buses: the bus fixture's
// handlers, the command line's parser (with the built-in package) and
// handler on them, and the window a test builds on all three.

#include "commandlinehandler.h"
#include "commandlineparser.h"
#include "mainwindow.h"
#include "simbusfixture.h"

namespace windowtest {

// A test class derives from it, calls setUpWindowBus() from init() and
// tearDownWindowBus() from cleanup().
class WindowFixture : public bustest::SimBusFixture
{
protected:
    // Clears the program's settings, makes the handlers with the scan
    // limited to scanFirst..scanLast, then the parser and the command-line
    // handler.
    void setUpWindowBus(quint8 scanFirst, quint8 scanLast)
    {
        bustest::programSettings().clear();
        setUpBus(scanFirst, scanLast);
        parser = new CommandLineParser(handler, upload, QStringLiteral(":/hex/CompleteHexFile"));
        cliHandler = new CommandLineHandler(handler, upload, parser);
    }
    // Deletes the window, the command-line handler and the parser, then the
    // handlers and the simulated buses.
    void tearDownWindowBus()
    {
        delete window;
        window = nullptr;
        delete cliHandler;
        cliHandler = nullptr;
        delete parser;
        parser = nullptr;
        tearDownBus();
    }

    CommandLineParser *parser = nullptr;
    CommandLineHandler *cliHandler = nullptr;
    MainWindow *window = nullptr;
};

} // namespace windowtest
