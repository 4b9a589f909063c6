#include "corelibresources.h"

#include <QtGlobal>

#include <mutex>

// Q_INIT_RESOURCE must be used outside any namespace.
static void initCoreLibImageResources()
{
    Q_INIT_RESOURCE(corelibimages);
}

void coreLibInitResources()
{
    static std::once_flag once;
    std::call_once(once, initCoreLibImageResources);
}
