#include "extensionwaitloop.h"

#include "dhextension.h"

ExtensionWaitLoop::ExtensionWaitLoop(QObject *parent, int timeoutMs)
    : QEventLoop(parent),
      timeoutMs(timeoutMs)
{
    timer.setSingleShot(true);
    // Queued, so that a time-out never ends the loop before exec() runs.
    connect(&timer, &QTimer::timeout, this, &ExtensionWaitLoop::slotTimeout, Qt::QueuedConnection);
}

void ExtensionWaitLoop::request(DHExtension *)
{
}

int ExtensionWaitLoop::runLoop(const QList<QPointer<DHExtension>> &extensions)
{
    allDone = true;
    count = 0;
    states.clear();
    for (const QPointer<DHExtension> &extension : extensions) {
        if (!extension)
            continue;
        const bool done = isDone(extension.data());
        if (done)
            ++count;
        else
            allDone = false;
        states.append({extension, done});
        watch(extension.data());
        if (!done)
            request(extension.data());
    }
    // A report during the set-up (recounted by markDone) may have completed
    // the set: the loop then ends at once, with its count.
    timer.start(allDone ? kAllDoneDelayMs : timeoutMs);
    return exec(QEventLoop::ExcludeUserInputEvents);
}

void ExtensionWaitLoop::slotTimeout()
{
    exit(count);
}

void ExtensionWaitLoop::markDone(QObject *reporter, bool done)
{
    auto *extension = qobject_cast<DHExtension *>(reporter);
    for (tState &state : states) {
        if (extension && state.extension.data() == extension)
            state.done = done;
    }
    recount();
}

void ExtensionWaitLoop::recount()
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
