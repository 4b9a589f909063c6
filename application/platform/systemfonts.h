#pragma once
// The system's font configuration, loaded before anything of Qt needs it.

#include <QByteArray>

// Loads the system's font configuration and font list (fontconfig) and
// returns what the font library wrote to the standard error meanwhile,
// instead of letting it reach the console. The font library writes its
// complaints directly to the standard error (a home whose font cache cannot
// be written brings one "Fontconfig error" line per stale cache); a
// console run prints none of them, the window mode hands them on. Qt uses
// the configuration loaded here. Call before the application log (its
// document is the first user of fonts) and before any thread is started.
QByteArray loadSystemFonts();
