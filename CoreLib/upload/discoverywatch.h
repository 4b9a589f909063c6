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
// and ends once nothing has moved on for its quiet time, or at the latest
// after kUpperBoundMs.
//
// The quiet time is the wait's own (the time a stuck module is given) or,
// when longer, what one register's full retry budget can take on the
// busiest watched bus: every module there is served in turn, so one silent
// register of one module can take (retries + 1) rounds of every module's
// silence.
//
// Main thread only. The ports' modules are read through their controllers'
// locks, at most every kSampleIntervalMs.

#include <QElapsedTimer>
#include <QString>

class KSHandler;

class DiscoveryWatch
{
public:
    // Longest wait for a bus that keeps moving on: as long as a bus scan may
    // take before it is cut off.
    static constexpr int kUpperBoundMs = 150000;
    // How often the modules are looked at.
    static constexpr int kSampleIntervalMs = 50;

    // Follows the modules of port (every port when empty); quietMs is the
    // wait's own time without any progress.
    DiscoveryWatch(KSHandler *handler, int quietMs, const QString &port = QString());

    // Looks at the modules; true while a module moved on within the quiet
    // time and the upper bound has not passed.
    bool keepWaiting();

    // Time since the watch began.
    qint64 elapsed() const { return started.elapsed(); }

    // The quiet time in force after the last look.
    qint64 quietLimitMs() const { return quietLimit; }

private:
    void sample();

    KSHandler *handler;
    const QString port;
    const int quietMs;
    qint64 quietLimit;
    quint64 progress = 0;
    QElapsedTimer started;
    QElapsedTimer lastMove;
    QElapsedTimer lastSample;
};
