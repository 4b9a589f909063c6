/*
 * Fills in the shared wait for readiness: the ready flag is read once at the start, then changes
 * arrive by signal.
 */
#include "extensionwaitreadyloop.h"

#include "dhextension.h"

ExtensionWaitReadyLoop::ExtensionWaitReadyLoop(QObject *parent, int timeoutMs)
    : ExtensionWaitLoop(parent, timeoutMs)
{
}

int ExtensionWaitReadyLoop::run(const QList<QPointer<DHExtension>> &extensions)
{
    return runLoop(extensions);
}

bool ExtensionWaitReadyLoop::isDone(const DHExtension *extension) const
{
    return extension->isExtReady();
}

void ExtensionWaitReadyLoop::watch(DHExtension *extension)
{
    connect(extension, &DHExtension::sigExtReadyChanged, this, &ExtensionWaitReadyLoop::slotExtReadyChanged,
            Qt::UniqueConnection);
}

void ExtensionWaitReadyLoop::slotExtReadyChanged(bool ready)
{
    // ready can be false as well: an extension that loses readiness during the wait becomes undone
    // again.
    markDone(sender(), ready);
}
