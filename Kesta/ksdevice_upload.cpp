// KSDevice: the firmware transfer state machine.
//
// serviceStep() calls uploadStep() once per service pass in modes 6 "Upload
// start" and 8 "Uploading", and once when it takes a flagged upload request
// in modes 3 and 10 (uploadState set to 0 first). Each step is to leave at
// most one request through auxRegister in nextRegister and to read the final
// outcome of the previous one; the image comes from `upload`, and the
// working members uploadPolling, uploadRetries, uploadIndex and
// uploadPercent are reserved for it.
//
// The transfer itself (the AVR and PIC bootloader paths) is not built yet:
// until it is, a step sends nothing and the module stays in the mode it is
// in. Nothing here pretends that a transfer ran.
#include "ksdevice.h"

void KSDevice::uploadStep()
{
}
