/*
 * Translates between fault kinds and their text names by searching one table front to back, so a
 * new kind needs a row here to be known in both directions.
 */
#include "simtypes.h"

#include <QStringList>

namespace {

struct tFaultName {
    SimFaults kind;
    const char *name;
};

// The names used in configuration files and on the command line.
const tFaultName kFaultNames[] = {
    {SimFaultNackUnknown, "nack-unknown"},
    {SimFaultNackRegister, "nack-register"},
    {SimFaultSilent, "silent"},
    {SimFaultWrongSourceId, "wrong-source-id"},
    {SimFaultWrongMasterId, "wrong-master-id"},
    {SimFaultCorruptCrc, "corrupt-crc"},
    {SimFaultBusy, "busy"},
    {SimFaultDropReply, "drop-reply"},
    {SimFaultEmptyReply, "empty-reply"},
    {SimFaultStatusAfterLast, "status-after-last"},
    {SimFaultBootloaderRestart, "bootloader-restart"},
    {SimFaultEntryNotTaken, "entry-not-taken"},
    {SimFaultUploadStatus, "upload-status"},
    {SimFaultSilentMidTransfer, "silent-mid-transfer"},
    {SimFaultFailFirstTime, "fail-first-time"},
    {SimFaultDisconnect, "disconnect"},
    {SimFaultLateReply, "late-reply"},
    {SimFaultFlood, "flood"},
};

} // namespace

// A kind without a row, SimFaultNone included, falls through the loop and gives "none".
QString simFaultName(SimFaults kind)
{
    for (const tFaultName &entry : kFaultNames) {
        if (entry.kind == kind)
            return QString::fromLatin1(entry.name);
    }
    return QStringLiteral("none");
}

// Case is ignored, so "Busy" gives SimFaultBusy. "none" has no row and reaches SimFaultNone only
// through the fallback, so a caller can't tell it from a misspelt name.
SimFaults simFaultFromName(const QString &name)
{
    for (const tFaultName &entry : kFaultNames) {
        if (name.compare(QLatin1String(entry.name), Qt::CaseInsensitive) == 0)
            return entry.kind;
    }
    return SimFaultNone;
}

// Names come in table order, without "none".
QStringList simFaultNames()
{
    QStringList names;
    for (const tFaultName &entry : kFaultNames)
        names << QString::fromLatin1(entry.name);
    return names;
}
