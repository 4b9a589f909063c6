#pragma once
// Helpers of the figures that run the built program: the environment of a
// run with its settings and data in a folder of the bench's, and the module
// it upgrades.

#include "oldermodules.h"
#include "programenvironment.h"

#include <QProcessEnvironment>
#include <QString>

// The environment of a test's program run (HOME and the XDG folders inside
// home, the bench's folder of the bus locks, the offscreen platform); the
// program's bus settings in home have the advanced settings on and the scan
// limited to scanFirst..scanLast.
inline QProcessEnvironment benchProgramEnvironment(const QString &home, int scanFirst, int scanLast)
{
    flashtest::writeScanSettings(home + QStringLiteral("/config"), scanFirst, scanLast);
    return flashtest::programEnvironment(home);
}
