#include "appresources.h"

#include "ctrllibresources.h"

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
    // The control widget library's set (style sheet, fonts, images) follows
    // the window images; the program loads neither its sheet nor its fonts,
    // but its own style sheet points to the library's images.
    ctrlLibInitResources();
}
