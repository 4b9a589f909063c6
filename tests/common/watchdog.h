#pragma once
// Ends the test process when the main thread does not come back in time: a
// deadlock or a wait that never ends would otherwise hold the test until
// ctest's own time-out, and a QTRY time-out never fires in a thread that is
// stuck. A joined standard thread, so that its end is ordered before the
// test goes on.

#include <QtGlobal>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace flashtest {

class Watchdog
{
public:
    // what: the step that did not come back, for the fatal message.
    Watchdog(int budgetMs, const char *what)
        : worker([this, budgetMs, what] {
            std::unique_lock<std::mutex> lock(mutex);
            if (!ended.wait_for(lock, std::chrono::milliseconds(budgetMs), [this] { return done; }))
                qFatal("%s did not come back within %d ms", what, budgetMs);
        })
    {
    }
    ~Watchdog()
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            done = true;
        }
        ended.notify_one();
        worker.join();
    }
    Watchdog(const Watchdog &) = delete;
    Watchdog &operator=(const Watchdog &) = delete;

private:
    std::mutex mutex;
    std::condition_variable ended;
    bool done = false;
    std::thread worker; // last: starts once the members above exist
};

} // namespace flashtest
