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
// Longest sleep of a waiting loop before it looks again; queued module
// signals wake it earlier.
constexpr int kIdleWaitMs = 1;
// Processes the pending events without waiting.
void processPendingEvents();
// Processes events for up to kIdleWaitMs, sleeping while there are none.
void idleWait();
} // namespace UploadHandlerWaits
