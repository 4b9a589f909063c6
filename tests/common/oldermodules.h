#pragma once
// The simulated modules that the built-in package upgrades: a PIC module of
// type 0x21 and an AVR module of type 0x30, both running versions older than
// the package's.

#include "simtypes.h"

#include <QString>

namespace flashtest {

constexpr quint16 kPicType = 0x0021;
constexpr quint16 kAvrType = 0x0030;
// An AVR module type whose serial speed can change: upload all upgrades it
// after the others of its bus.
constexpr quint16 kSpeedCapableType = 0x0034;

// The module of type (kPicType, kAvrType or kSpeedCapableType) at address,
// older than the package (PIC application 2.00, bootloader 1.02; AVR
// application 3.10, bootloader 1.05-12; speed-capable AVR application
// 4.01-1100, bootloader 2.00-5) and back on the bus 50 ms after a transfer.
// Only the application is older: the bootloaders are the package's.
inline tSimModuleConfig olderModule(quint8 address, quint16 type)
{
    tSimModuleConfig config;
    config.address = address;
    config.moduleType = type;
    const bool pic = type == kPicType;
    if (type == kSpeedCapableType) {
        config.appVersion = QStringLiteral("4.01-1100");
        config.bootVersion = QStringLiteral("2.00-5");
    } else {
        config.appVersion = pic ? QStringLiteral("2.00") : QStringLiteral("3.10");
        config.bootVersion = pic ? QStringLiteral("1.02") : QStringLiteral("1.05-12");
    }
    config.rebootDelayMs = 50;
    // A PIC image holds no version the simulator could read. After its
    // upgrade the module reports one that the package does not top, so
    // that a run after a recovery leaves it alone: a PIC module reports no
    // build, and the package's 2.05-77 tops 2.05 by its build.
    if (pic)
        config.appVersionAfterUpload = QStringLiteral("2.06");
    return config;
}

// The package's application version an older module of type is upgraded to.
inline QString packageApplicationVersion(quint16 type)
{
    if (type == kPicType)
        return QStringLiteral("2.05");
    if (type == kSpeedCapableType)
        return QStringLiteral("4.02");
    return QStringLiteral("3.12");
}

} // namespace flashtest
