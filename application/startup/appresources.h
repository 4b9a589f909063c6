#pragma once
// The program's own compiled-in resources: the licence text
// (":/application/EULA.html") and the window images (":/widgets/images/").

// Registers both resource sets; initWindowImageResources also registers the
// control widget library's set (":/CtrlLib/") after the window images. Registering a set that is already registered
// changes nothing, so this may be called more than once.
void initApplicationResources();
void initWindowImageResources();
