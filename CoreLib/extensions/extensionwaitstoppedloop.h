#pragma once
// ExtensionWaitStoppedLoop: a nested event loop that waits until a set of
// extensions all report stopped (sigExtStopped), or until its time-out.
// Extensions destroyed meanwhile are left out of the count. Kept for hosts
// that stop their extensions; the program itself does not use it.

#include "extensionwaitloop.h"

class ExtensionWaitStoppedLoop : public ExtensionWaitLoop
{
    Q_OBJECT

public:
    // How long run() waits for the last extension to stop.
    static constexpr int kStoppedTimeoutMs = 10000;

    explicit ExtensionWaitStoppedLoop(QObject *parent = nullptr, int timeoutMs = kStoppedTimeoutMs);

    // Processes events except user input until every living extension has
    // reported stopped (one that has not started counts as stopped) or the
    // time-out ran out. Returns the number counted stopped.
    int run(const QList<QPointer<DHExtension>> &extensions);

protected:
    bool isDone(const DHExtension *extension) const override;
    void watch(DHExtension *extension) override;

private slots:
    void slotExtStopped();
};
