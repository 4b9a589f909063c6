#include "kestaresources.h"

#include <QtGlobal>

#include <mutex>

// Q_INIT_RESOURCE must be used outside any namespace.
static void initKestaDialogResources()
{
    Q_INIT_RESOURCE(kestadialogs);
}

void kestaInitResources()
{
    static std::once_flag once;
    std::call_once(once, initKestaDialogResources);
}
