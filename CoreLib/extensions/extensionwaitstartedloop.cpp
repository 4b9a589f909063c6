/*
 * Fills in the shared wait for starting, and triggers the start itself through request().
 */
#include "extensionwaitstartedloop.h"

#include "dhextension.h"

ExtensionWaitStartedLoop::ExtensionWaitStartedLoop(QObject *parent, int timeoutMs)
    : ExtensionWaitLoop(parent, timeoutMs)
{
}

int ExtensionWaitStartedLoop::run(const QList<QPointer<DHExtension>> &extensions)
{
    return runLoop(extensions);
}

bool ExtensionWaitStartedLoop::isDone(const DHExtension *extension) const
{
    return extension->started;
}

void ExtensionWaitStartedLoop::watch(DHExtension *extension)
{
    connect(extension, &DHExtension::sigExtStarted, this, &ExtensionWaitStartedLoop::slotExtStarted,
            Qt::UniqueConnection);
}

void ExtensionWaitStartedLoop::request(DHExtension *extension)
{
    // The start is requested right here.
    extension->started = true;
    // runLoop() has recorded and watched the extension by now, so in one thread this signal
    // reaches slotExtStarted() at once and marks it done before the loop runs.
    emit extension->sigExtStarted();
}

void ExtensionWaitStartedLoop::slotExtStarted()
{
    markDone(sender(), true);
}
