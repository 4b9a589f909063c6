#pragma once
// The failed-device list of an upload handler as text a test can compare.

#include "uploadhandler.h"

#include <QString>
#include <QStringList>

namespace uploadtest {

// "port/address=type version retries" per entry, in the list's order.
inline QStringList describeFailedDevices(const tFailedDeviceMap &list)
{
    QStringList entries;
    for (auto port = list.cbegin(); port != list.cend(); ++port) {
        for (auto entry = port.value().cbegin(); entry != port.value().cend(); ++entry)
            entries << QStringLiteral("%1/%2=%3 %4 %5")
                           .arg(port.key())
                           .arg(entry.key())
                           .arg(entry.value().moduleType)
                           .arg(entry.value().version)
                           .arg(entry.value().retries);
    }
    return entries;
}

} // namespace uploadtest
