#include "discoverywatch.h"

#include "kscontroller.h"
#include "ksdevice.h"
#include "kshandler.h"
#include "ksregister.h"

#include <QElapsedTimer>
#include <QPointer>

#include <algorithm>

namespace {

// A read that goes unanswered is sent this often before it counts as
// failed.
constexpr qint64 kAttemptsPerRead = KSRegister::kDefaultTimeoutRetries + 1;

// The watched buses as the controllers hold them now: a module counts once
// for every step its discovery went past, so that a module that appears or
// goes counts as a move too.
QVector<DiscoveryWatch::tBusLook> lookAtPorts(KSHandler *handler, const QString &port)
{
    QVector<DiscoveryWatch::tBusLook> buses;
    if (!handler)
        return buses;
    QList<KSController *> controllers;
    if (port.isEmpty()) {
        controllers = handler->controllerGetAll(false);
    } else if (KSController *controller = handler->controllerGet(port)) {
        controllers.append(controller);
    }
    for (KSController *controller : qAsConst(controllers)) {
        if (!controller)
            continue;
        DiscoveryWatch::tBusLook bus;
        const QList<KSDevice *> devices = controller->deviceGetAll(0);
        for (KSDevice *device : devices) {
            if (!device)
                continue;
            ++bus.modules;
            bus.progress += quint64(device->getDiscoveryAdvances()) + 1;
        }
        bus.replyTimeoutMs = controller->getMsgTimeout();
        buses.append(bus);
    }
    return buses;
}

} // namespace

DiscoveryWatch::DiscoveryWatch(KSHandler *handler, int quietMs, const QString &port)
    : DiscoveryWatch(
        [guarded = QPointer<KSHandler>(handler), port]() { return lookAtPorts(guarded, port); },
        quietMs)
{
}

DiscoveryWatch::DiscoveryWatch(Looker looker, int quietMs, Clock clock)
    : looker(std::move(looker)), clock(std::move(clock)), quietMs(quietMs), quietLimit(quietMs),
      upperBound(quietMs)
{
    if (!this->clock) {
        // One steady clock for every watch; only differences are used.
        this->clock = []() {
            static QElapsedTimer steady;
            if (!steady.isValid())
                steady.start();
            return steady.elapsed();
        };
    }
    startedAt = now();
    lastMoveAt = startedAt;
    sample();
}

qint64 DiscoveryWatch::now() const
{
    return clock();
}

qint64 DiscoveryWatch::elapsed() const
{
    return now() - startedAt;
}

qint64 DiscoveryWatch::silentRoundMs(int modules, int replyTimeoutMs)
{
    return kAttemptsPerRead * std::max(1, modules) * std::max(0, replyTimeoutMs);
}

qint64 DiscoveryWatch::discoveryBudgetMs(int modules, int replyTimeoutMs)
{
    return qint64(KSDevice::kDiscoveryReads) * silentRoundMs(modules, replyTimeoutMs);
}

bool DiscoveryWatch::keepWaiting()
{
    if (!sampled || now() - lastSampleAt >= kSampleIntervalMs)
        sample();
    const qint64 at = now();
    return at - lastMoveAt < quietLimit && at - startedAt < upperBound;
}

void DiscoveryWatch::sample()
{
    sampled = true;
    lastSampleAt = now();
    const QVector<tBusLook> buses = looker ? looker() : QVector<tBusLook>();
    quint64 seen = 0;
    qint64 quiet = quietMs;
    qint64 longest = 0;
    for (const tBusLook &bus : buses) {
        seen += bus.progress;
        quiet = std::max(quiet, silentRoundMs(bus.modules, bus.replyTimeoutMs));
        longest = std::max(longest, discoveryBudgetMs(bus.modules, bus.replyTimeoutMs));
    }
    quietLimit = quiet;
    // A bus that closes meanwhile does not shorten a bound already given.
    upperBound = std::max(upperBound, qint64(quietMs) + longest);
    if (seen != progress) {
        progress = seen;
        lastMoveAt = lastSampleAt;
    }
}
