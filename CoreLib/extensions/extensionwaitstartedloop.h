#pragma once
// ExtensionWaitStartedLoop: a nested event loop that starts a set of
// extensions and waits until all of them report started, or until its
// time-out. Extensions destroyed meanwhile are left out of the count.

#include <QEventLoop>
#include <QList>
#include <QPointer>
#include <QTimer>

class DHExtension;

class ExtensionWaitStartedLoop : public QEventLoop
{
    Q_OBJECT

public:
    // How long run() waits for the last extension to start.
    static constexpr int kStartedTimeoutMs = 10000;
    // The wait when every extension has started already.
    static constexpr int kAllDoneDelayMs = 1;

    explicit ExtensionWaitStartedLoop(QObject *parent = nullptr,
                                      int timeoutMs = kStartedTimeoutMs);

    // Asks every living extension that has not started to start (sets its
    // `started` and emits its sigExtStarted()), then processes events except
    // user input until all have started or the time-out ran out. Returns the
    // number counted started when the loop ended.
    int run(const QList<QPointer<DHExtension>> &extensions);

private slots:
    void slotTimeout();
    void slotExtStarted();

private:
    void recount();

    bool allDone = false;
    int count = 0;
    QTimer timer;
    // Each extension of the set with whether it is done (started, ready or
    // stopped); a destroyed extension is skipped by the recount.
    struct tState
    {
        QPointer<DHExtension> extension;
        bool done = false;
    };
    QList<tState> states;
    int timeoutMs = kStartedTimeoutMs;
};
