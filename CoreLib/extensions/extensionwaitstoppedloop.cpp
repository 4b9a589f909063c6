/*
 * Fills in the shared wait for stopping; it asks for nothing, so the stop must be triggered
 * elsewhere.
 */
#include "extensionwaitstoppedloop.h"

#include "dhextension.h"

ExtensionWaitStoppedLoop::ExtensionWaitStoppedLoop(QObject *parent, int timeoutMs)
    : ExtensionWaitLoop(parent, timeoutMs)
{
}

int ExtensionWaitStoppedLoop::run(const QList<QPointer<DHExtension>> &extensions)
{
    return runLoop(extensions);
}

bool ExtensionWaitStoppedLoop::isDone(const DHExtension *extension) const
{
    // Read once at the start; afterwards just sigExtStopped counts, and clearing the flag without
    // the signal leaves the wait running.
    return !extension->started;
}

void ExtensionWaitStoppedLoop::watch(DHExtension *extension)
{
    connect(extension, &DHExtension::sigExtStopped, this, &ExtensionWaitStoppedLoop::slotExtStopped,
            Qt::UniqueConnection);
}

void ExtensionWaitStoppedLoop::slotExtStopped()
{
    markDone(sender(), true);
}
