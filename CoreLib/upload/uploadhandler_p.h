#pragma once
// Internal helpers shared by the UploadHandler sources.

#include "uploadhandler.h"

// Marks a run that holds records and port entries across event processing:
// while one is alive, dropped records are retired instead of deleted and the
// handler reports itself busy; the outermost one deletes them when it ends.
class UploadBusyGuard
{
public:
    explicit UploadBusyGuard(UploadHandler *owner) : handler(owner)
    {
        handler->enterBusy(handler->busyDepth);
    }
    ~UploadBusyGuard() { handler->leaveRun(); }
    UploadBusyGuard(const UploadBusyGuard &) = delete;
    UploadBusyGuard &operator=(const UploadBusyGuard &) = delete;

private:
    UploadHandler *handler;
};

namespace UploadHandlerWaits {
// Longest sleep of a waiting loop before it looks again; a report that can
// move a waiting upgrade on (wakeIdleWait) ends the sleep earlier.
constexpr int kIdleWaitMs = 10;
// Processes the pending events without waiting.
void processPendingEvents();
// Processes events until wakeIdleWait is called or kIdleWaitMs have passed.
// A wake that came while no wait was running ends the next wait at once.
void idleWait();
// Ends the idle wait in progress (the innermost), or the next one.
void wakeIdleWait();
} // namespace UploadHandlerWaits
