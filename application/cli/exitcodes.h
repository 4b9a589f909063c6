#pragma once
// Result codes of the command line and the process exit codes that scripts
// and production lines rely on (the exit-code lines of the help text list
// them). There is no code 105.

enum ExitCodes : int {
    ExitUploadCompleted = 0,         // the upgrade of all modules ended without failure
    ExitUploadSkipped = 1,           // every module was skipped
    ExitNoModulesFound = 100,        // no port open after the scan, or no module answered
    ExitNoCompatibleModules = 101,   // no module for which the package holds firmware
    ExitFirmwareNotCompatible = 102, // the package or hex file failed to load
    ExitFirmwareNotOpened = 103,     // the package or hex file does not exist
    ExitVersionNotFound = 104,       // the forced version is not in the package
    ExitPortNotFound = 106,          // unknown port, or the network port failed
    ExitParameterError = 107,        // any other error of the arguments
    ExitNotAllReady = 108,           // modules stayed not ready
    ExitUploadFailed = 200,          // an upgrade failed: power-cycle the modules
    ExitPortOpenFailed = 255,        // no port opened, or the bus scan never ended
};

// Results of CommandLineParser::parse besides the exit codes above.
enum ParseResults : int {
    ParseRun = 0,      // start the window or the console run
    ParseVersion = 10, // the version option was given
    ParseHelp = 11,    // help or the firmware listing was asked for
};
