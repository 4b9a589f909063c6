#include "ctrllibresources.h"

#include <QtGlobal>

#include <mutex>

// Q_INIT_RESOURCE must be used outside any namespace.
static void initCtrlLibResourceSets()
{
    // The style sheet and the images.
    Q_INIT_RESOURCE(ctrllib);
    // The fonts, copied into the build folder at configure time.
    Q_INIT_RESOURCE(ctrllibfonts);
}

void ctrlLibInitResources()
{
    static std::once_flag once;
    std::call_once(once, initCtrlLibResourceSets);
}
