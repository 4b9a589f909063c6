#include "extensionwaitstartedloop.h"

#include "dhextension.h"

ExtensionWaitStartedLoop::ExtensionWaitStartedLoop(QObject *parent, int timeoutMs)
    : QEventLoop(parent),
      timeoutMs(timeoutMs)
{
    timer.setSingleShot(true);
    // Queued, so that a time-out never ends the loop before exec() runs.
    connect(&timer, &QTimer::timeout, this, &ExtensionWaitStartedLoop::slotTimeout, Qt::QueuedConnection);
}

int ExtensionWaitStartedLoop::run(const QList<QPointer<DHExtension>> &extensions)
{
    allDone = true;
    count = 0;
    states.clear();
    for (const QPointer<DHExtension> &extension : extensions) {
        if (!extension)
            continue;
        const bool done = extension->started;
        if (done)
            ++count;
        else
            allDone = false;
        states.append({extension, done});
        connect(extension.data(), &DHExtension::sigExtStarted, this,
                &ExtensionWaitStartedLoop::slotExtStarted, Qt::UniqueConnection);
        // The start is requested right here.
        if (!done) {
            extension->started = true;
            emit extension->sigExtStarted();
        }
    }
    // A report during the set-up (recounted by the slot) may have completed
    // the set: the loop then ends at once, with its count.
    timer.start(allDone ? kAllDoneDelayMs : timeoutMs);
    return exec(QEventLoop::ExcludeUserInputEvents);
}

void ExtensionWaitStartedLoop::slotTimeout()
{
    exit(count);
}

void ExtensionWaitStartedLoop::slotExtStarted()
{
    auto *extension = qobject_cast<DHExtension *>(sender());
    for (tState &state : states) {
        if (extension && state.extension.data() == extension)
            state.done = true;
    }
    recount();
}

void ExtensionWaitStartedLoop::recount()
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
