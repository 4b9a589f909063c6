#include "builtinfirmware.h"

#include <QtGlobal>

// Q_INIT_RESOURCE must be used outside any namespace.
static void initBuiltinFirmwareResource()
{
    Q_INIT_RESOURCE(builtinfirmware);
}

void initBuiltinFirmware()
{
    initBuiltinFirmwareResource();
}
