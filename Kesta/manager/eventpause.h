#pragma once
// A pause of the main thread that keeps its events going: a wait for
// something that other objects' events bring sleeps here between its looks,
// in a nested event loop, instead of spinning, and whatever can move that
// wait on ends the pause at once with wake().
//
// Main thread only (the thread whose events the pauses handle). Where no
// event loop can run there (no application object, or one being destroyed:
// a destructor of one of its children), a pause is a plain sleep of its
// time, so that it never waits for ever; nothing can wake it then.

#include <QEventLoop>

class EventPause
{
public:
    // With wakeAhead, a wake that came while no pause was running ends the
    // next pause at once (a report handled between two looks is not left
    // waiting for the time-out); without, it is dropped.
    explicit EventPause(bool wakeAhead = false) : m_wakeAhead(wakeAhead) {}
    EventPause(const EventPause &) = delete;
    EventPause &operator=(const EventPause &) = delete;

    // Handles events (those flags allow) until wake() or until ms have
    // passed.
    void pause(int ms, QEventLoop::ProcessEventsFlags flags = QEventLoop::AllEvents);
    // Ends the pause in progress (the innermost), or the next one.
    void wake();

    // Whether this thread can run a nested event loop: it has an event
    // dispatcher and the application object is there and not being
    // destroyed. Where it cannot, such a loop returns at once and its timer
    // never starts.
    static bool eventLoopCanRun();

private:
    const bool m_wakeAhead;
    QEventLoop *m_running = nullptr;
    bool m_wakePending = false;
};
