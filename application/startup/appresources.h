#pragma once
// The program's own compiled-in resources: the licence text
// (":/application/EULA.html") and the window images (":/widgets/images/").

// Registers one resource set each. Registering a set that is already
// registered changes nothing, so these may be called more than once.
void initApplicationResources();
void initWindowImageResources();
