#pragma once
// ExtensionWaitStartedLoop: a nested event loop that starts a set of
// extensions and waits until all of them report started, or until its
// time-out. Extensions destroyed meanwhile are left out of the count.

#include "extensionwaitloop.h"

class ExtensionWaitStartedLoop : public ExtensionWaitLoop
{
    Q_OBJECT

public:
    // How long run() waits for the last extension to start.
    static constexpr int kStartedTimeoutMs = 10000;

    explicit ExtensionWaitStartedLoop(QObject *parent = nullptr, int timeoutMs = kStartedTimeoutMs);

    // Asks every living extension that has not started to start (sets its
    // `started` and emits its sigExtStarted()), then processes events except
    // user input until all have started or the time-out ran out. Returns the
    // number counted started when the loop ended.
    int run(const QList<QPointer<DHExtension>> &extensions);

protected:
    bool isDone(const DHExtension *extension) const override;
    void watch(DHExtension *extension) override;
    void request(DHExtension *extension) override;

private slots:
    void slotExtStarted();
};
