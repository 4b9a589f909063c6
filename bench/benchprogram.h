#pragma once
// Helpers of the figures that run the built program: the environment of a
// run with its settings and data in a folder of the bench's, and the module
// it upgrades.

#include "simtypes.h"

#include <QDir>
#include <QFile>
#include <QProcessEnvironment>
#include <QSettings>
#include <QString>

// The system's environment with HOME and the XDG config, data, cache and
// runtime folders (the bus locks) inside home and the offscreen platform;
// the program's bus settings in home have the advanced settings on and the
// scan limited to scanFirst..scanLast.
inline QProcessEnvironment benchProgramEnvironment(const QString &home, int scanFirst, int scanLast)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/data"));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/cache"));
    // Owner-only, as Qt wants a runtime folder.
    const QString runtime = home + QStringLiteral("/runtime");
    QDir().mkpath(runtime);
    QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    QSettings settings(home + QStringLiteral("/config/Veltrano/Veltrano.ini"), QSettings::IniFormat);
    settings.beginGroup(QStringLiteral("Communication/Settings"));
    settings.setValue(QStringLiteral("AdvancedSettingsEnabled"), true);
    settings.setValue(QStringLiteral("SpecificScan"), true);
    settings.setValue(QStringLiteral("SpecificScanStartAddr"), scanFirst);
    settings.setValue(QStringLiteral("SpecificScanEndAddr"), scanLast);
    settings.endGroup();
    settings.sync();
    return env;
}

// An AVR module of type 0x30 at address whose application (3.10) is older
// than the built-in package's 3.12-152.
inline tSimModuleConfig benchOlderAvrModule(quint8 address)
{
    tSimModuleConfig avr;
    avr.address = address;
    avr.moduleType = 0x0030;
    avr.appVersion = QStringLiteral("3.10");
    avr.bootVersion = QStringLiteral("1.05-12");
    avr.rebootDelayMs = 50;
    return avr;
}
