#pragma once
// DiscoveryWatch: tells a wait for modules whether their bus is still
// reading them.
//
// After a scan, and again after every transfer on its bus, each module's
// identity and state registers are read one by one. A bus carries one
// request at a time, and a module that lacks a register answers it with
// silence (a PIC module does so by design), which costs that register its
// whole retry budget at the port's reply time-out; the discoveries of all
// modules on one bus add up. A wait with a fixed clock therefore calls
// healthy modules "not ready" on a full bus or a slow line. Such a wait
// asks this watch instead: it goes on while a module's discovery moves on
// (reaches a step it had not reached before, KSDevice::getDiscoveryAdvances)
// and ends once nothing has moved on for its quiet time, or at the latest at
// its upper bound.
//
// The quiet time is the wait's own (the time a stuck module is given) or,
// when longer, what one register's full retry budget can take on the
// busiest watched bus: every module there is served in turn, so one silent
// register of one module can take (retries + 1) rounds of every module's
// silence.
//
// The upper bound comes from the watched buses too: the wait's own time
// plus the longest discovery any of them can take, every read of every
// module silent for its whole retry budget (modules x reads x attempts x
// reply time-out). The buses are read side by side, so the largest of them
// counts. A healthy bus of any size at any reply time-out ends its
// discovery within it; a module whose discovery keeps moving on without
// end (starting over and over) still ends the wait there.
//
// Main thread only. The ports' modules are read through their controllers'
// locks, at most every kSampleIntervalMs.

#include <QString>
#include <QVector>

#include <functional>

class KSHandler;

class DiscoveryWatch
{
public:
    // How often the modules are looked at; a wait sleeps this long between
    // its looks.
    static constexpr int kSampleIntervalMs = 50;

    // What one look finds on one bus.
    struct tBusLook
    {
        int modules = 0;        // modules the bus holds
        int replyTimeoutMs = 0; // the port's reply time-out
        quint64 progress = 0;   // grows whenever a module's discovery moves on
    };
    // Looks at the watched buses.
    using Looker = std::function<QVector<tBusLook>()>;
    // Monotonic milliseconds.
    using Clock = std::function<qint64()>;

    // Follows the modules of port (every port when empty); quietMs is the
    // wait's own time without any progress.
    DiscoveryWatch(KSHandler *handler, int quietMs, const QString &port = QString());
    // Follows what looker finds, timed by clock (a steady clock when empty).
    DiscoveryWatch(Looker looker, int quietMs, Clock clock = Clock());

    // Looks at the modules; true while a module moved on within the quiet
    // time and the upper bound has not passed.
    bool keepWaiting();

    // Time since the watch began.
    qint64 elapsed() const;

    // The quiet time and the upper bound in force after the last look.
    qint64 quietLimitMs() const { return quietLimit; }
    qint64 upperBoundMs() const { return upperBound; }

    // One silent register of every module of a bus in turn, each for its
    // whole retry budget.
    static qint64 silentRoundMs(int modules, int replyTimeoutMs);
    // A whole discovery of every module of a bus with every read silent.
    static qint64 discoveryBudgetMs(int modules, int replyTimeoutMs);

private:
    void sample();
    qint64 now() const;

    Looker looker;
    Clock clock;
    const int quietMs;
    qint64 quietLimit;
    qint64 upperBound;
    quint64 progress = 0;
    qint64 startedAt = 0;
    qint64 lastMoveAt = 0;
    qint64 lastSampleAt = 0;
    bool sampled = false;
};
