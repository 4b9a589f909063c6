#include "extensionwaitreadyloop.h"

#include "dhextension.h"

ExtensionWaitReadyLoop::ExtensionWaitReadyLoop(QObject *parent, int timeoutMs)
    : QEventLoop(parent),
      timeoutMs(timeoutMs)
{
    timer.setSingleShot(true);
    // Queued, so that a time-out never ends the loop before exec() runs.
    connect(&timer, &QTimer::timeout, this, &ExtensionWaitReadyLoop::slotTimeout, Qt::QueuedConnection);
}

int ExtensionWaitReadyLoop::run(const QList<QPointer<DHExtension>> &extensions)
{
    allDone = true;
    count = 0;
    states.clear();
    for (const QPointer<DHExtension> &extension : extensions) {
        if (!extension)
            continue;
        const bool done = extension->isExtReady();
        if (done)
            ++count;
        else
            allDone = false;
        states.append({extension, done});
        connect(extension.data(), &DHExtension::sigExtReadyChanged, this,
                &ExtensionWaitReadyLoop::slotExtReadyChanged, Qt::UniqueConnection);
    }
    // A report during the set-up (recounted by the slot) may have completed
    // the set: the loop then ends at once, with its count.
    timer.start(allDone ? kAllDoneDelayMs : timeoutMs);
    return exec(QEventLoop::ExcludeUserInputEvents);
}

void ExtensionWaitReadyLoop::slotTimeout()
{
    exit(count);
}

void ExtensionWaitReadyLoop::slotExtReadyChanged(bool ready)
{
    auto *extension = qobject_cast<DHExtension *>(sender());
    for (tState &state : states) {
        if (extension && state.extension.data() == extension)
            state.done = ready;
    }
    recount();
}

void ExtensionWaitReadyLoop::recount()
{
    allDone = true;
    count = 0;
    for (const tState &state : qAsConst(states)) {
        if (!state.extension)
            continue;
        if (state.done)
            ++count;
        else
            allDone = false;
    }
    if (allDone)
        exit(count);
}
