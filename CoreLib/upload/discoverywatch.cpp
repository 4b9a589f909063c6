#include "discoverywatch.h"

#include "kscontroller.h"
#include "ksdevice.h"
#include "kshandler.h"
#include "ksregister.h"

#include <algorithm>

DiscoveryWatch::DiscoveryWatch(KSHandler *handler, int quietMs, const QString &port)
    : handler(handler), port(port), quietMs(quietMs), quietLimit(quietMs)
{
    started.start();
    lastMove.start();
    sample();
}

bool DiscoveryWatch::keepWaiting()
{
    if (!lastSample.isValid() || lastSample.elapsed() >= kSampleIntervalMs)
        sample();
    return lastMove.elapsed() < quietLimit && started.elapsed() < kUpperBoundMs;
}

void DiscoveryWatch::sample()
{
    lastSample.start();
    if (!handler)
        return;
    QList<KSController *> controllers;
    if (port.isEmpty()) {
        controllers = handler->controllerGetAll(false);
    } else if (KSController *controller = handler->controllerGet(port)) {
        controllers.append(controller);
    }

    // A module counts once for every step its discovery went past; a module
    // that appears or goes counts as a move too.
    quint64 now = 0;
    qint64 limit = quietMs;
    constexpr qint64 kAttemptsPerRegister = KSRegister::kDefaultTimeoutRetries + 1;
    for (KSController *controller : qAsConst(controllers)) {
        if (!controller)
            continue;
        const QList<KSDevice *> devices = controller->deviceGetAll(0);
        for (KSDevice *device : devices) {
            if (device)
                now += quint64(device->getDiscoveryAdvances()) + 1;
        }
        const qint64 rounds = kAttemptsPerRegister * std::max<qint64>(1, devices.size());
        limit = std::max(limit, rounds * std::max(0, controller->getMsgTimeout()));
    }
    quietLimit = limit;
    if (now != progress) {
        progress = now;
        lastMove.start();
    }
}
