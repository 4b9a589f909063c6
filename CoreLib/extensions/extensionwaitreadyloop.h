#pragma once
// ExtensionWaitReadyLoop: a nested event loop that waits until a set of
// extensions all report ready, or until its time-out. Extensions destroyed
// meanwhile are left out of the count.

#include "extensionwaitloop.h"

class ExtensionWaitReadyLoop : public ExtensionWaitLoop
{
    Q_OBJECT

public:
    // How long run() waits for the last extension to become ready.
    static constexpr int kReadyTimeoutMs = 15000;

    explicit ExtensionWaitReadyLoop(QObject *parent = nullptr, int timeoutMs = kReadyTimeoutMs);

    // Processes events except user input until every living extension is
    // ready (isExtReady, then sigExtReadyChanged) or the time-out ran out.
    // Returns the number counted ready when the loop ended.
    int run(const QList<QPointer<DHExtension>> &extensions);

protected:
    bool isDone(const DHExtension *extension) const override;
    void watch(DHExtension *extension) override;

private slots:
    void slotExtReadyChanged(bool ready);
};
