#pragma once
// The firmware package compiled into the program, as the resource
// ":/hex/CompleteHexFile". It holds generated sample images only.

// Registers the resource; call once at start-up, before the package is read.
void initBuiltinFirmware();
