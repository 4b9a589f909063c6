/*
 * Registers two compiled-in Qt resource sets; naming each set's initialiser also makes the linker
 * keep it from a static library.
 */
#include "appresources.h"

#include <QtGlobal>

// Q_INIT_RESOURCE must be used outside any namespace.
static void initApplicationResourceSet()
{
    Q_INIT_RESOURCE(flashwrightapp);
}

static void initWindowImageResourceSet()
{
    Q_INIT_RESOURCE(flashwrightimages);
}

void initApplicationResources()
{
    initApplicationResourceSet();
}

void initWindowImageResources()
{
    initWindowImageResourceSet();
}
