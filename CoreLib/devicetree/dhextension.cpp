/*
 * Keeps the run state of an extension and drives its periodic work. A start sets started and
 * announces it. Each timer tick then passes through priExtMainloopHandling(), which calls the
 * virtual extMainLoopStep() and re-arms the timer. A stop only clears flags, so the loop notices
 * it on its next tick. The other virtual hooks have neutral defaults, so a subclass overrides just
 * what it needs.
 */
#include "dhextension.h"

#include <QTimer>

#include <mutex>

DHExtension::DHExtension(QObject *parent) : QObject(parent) {}

DHExtension::~DHExtension() = default;

void DHExtension::registerMetaTypes()
{
    static std::once_flag once;
    std::call_once(once, [] {
        qRegisterMetaType<tChains>("tChains");
        qRegisterMetaType<tExtensionFilter>("tExtensionFilter");
        qRegisterMetaType<tExtensionFilterList>("tExtensionFilterList");
        qRegisterMetaType<tExtensionDetails>("tExtensionDetails");
        qRegisterMetaType<tExtensionDetailsList>("tExtensionDetailsList");
        qRegisterMetaType<DHExtension *>("DHExtension*");
    });
}

QStringList DHExtension::getLogLines() const
{
    return logLines;
}

void DHExtension::clearLogLines()
{
    logLines.clear();
}

tExtensionDetails DHExtension::extensionDetails() const
{
    return tExtensionDetails();
}

bool DHExtension::isExtReady() const
{
    return ready;
}

void DHExtension::extReserved1() {}

void DHExtension::extReserved2() {}

void DHExtension::extReserved3() {}

void DHExtension::extItemCurrent(tChains, DHDataItem *, DHExtCurrentFlags &) {}

void DHExtension::extItemContextMenu(tChains, DHDataItem *, QWidget *, int, QMenu *) {}

void DHExtension::extItemToolTip(tChains, DHDataItem *, QWidget *, int, QString &) {}

QVariant DHExtension::extData(int, int) const
{
    return QVariant();
}

void DHExtension::extMainLoopStep() {}

void DHExtension::extStart()
{
    if (started)
        return;
    started = true;
    emit sigExtStarted();
}

void DHExtension::extStop()
{
    // Neither the timer nor setExtReady() is involved, so a pending tick still fires and
    // sigExtReadyChanged() is not emitted here.
    started = false;
    ready = false;
}

void DHExtension::extMainLoop()
{
    extMainLoopStep();
}

void DHExtension::priExtMainloopHandling()
{
    // Returning without re-arming the timer ends the loop, so sigExtStopped() comes once per
    // pending tick.
    if (!started) {
        emit sigExtStopped();
        return;
    }
    extMainLoopStep();
    // The step may have stopped the extension; the next tick then reports it.
    if (mainLoopTimer)
        mainLoopTimer->start();
}

void DHExtension::setExtReady(bool isReady)
{
    // Setting the same value again emits nothing.
    if (ready == isReady)
        return;
    ready = isReady;
    emit sigExtReadyChanged(ready);
}
