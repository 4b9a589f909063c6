#pragma once
// Holds the thread of an object: a call posted to the object waits there
// until the hold is let go (at the latest when the hold goes). A test uses
// it to keep a worker thread from acting, a busy machine's way, while the
// rest of the program goes on: a port controller that does not come to its
// open request, say.

#include <QMetaObject>
#include <QObject>
#include <QSemaphore>

#include <memory>

namespace flashtest {

class ThreadHold
{
public:
    explicit ThreadHold(QObject *target)
    {
        const std::shared_ptr<State> held = state;
        posted = QMetaObject::invokeMethod(
            target,
            [held] {
                held->entered.release();
                held->gate.acquire();
            },
            Qt::QueuedConnection);
    }
    ~ThreadHold() { release(); }
    ThreadHold(const ThreadHold &) = delete;
    ThreadHold &operator=(const ThreadHold &) = delete;

    // True once the thread waits in the hold.
    bool waitHeld(int timeoutMs)
    {
        if (!held)
            held = posted && state->entered.tryAcquire(1, timeoutMs);
        return held;
    }
    void release()
    {
        if (released)
            return;
        released = true;
        state->gate.release();
    }

private:
    struct State
    {
        QSemaphore entered;
        QSemaphore gate;
    };
    std::shared_ptr<State> state = std::make_shared<State>();
    bool posted = false;
    bool held = false;
    bool released = false;
};

} // namespace flashtest
