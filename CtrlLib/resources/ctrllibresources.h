#pragma once

// Registers the widget library's resource set under ":/CtrlLib/": the style
// sheet (":/CtrlLib/css/stylesheet.qss"), the three fonts
// (":/CtrlLib/fonts/fonts/...") and the images
// (":/CtrlLib/images/images/<name>"). The library is static, so its
// resources must be registered explicitly; registering loads neither the
// sheet nor the fonts. Safe to call more than once, from any thread.
void ctrlLibInitResources();
