#pragma once
// ExtensionWaitReadyLoop: a nested event loop that waits until a set of
// extensions all report ready, or until its time-out. Extensions destroyed
// meanwhile are left out of the count.

#include <QEventLoop>
#include <QList>
#include <QPointer>
#include <QTimer>

class DHExtension;

class ExtensionWaitReadyLoop : public QEventLoop
{
    Q_OBJECT

public:
    // How long run() waits for the last extension to become ready.
    static constexpr int kReadyTimeoutMs = 15000;
    // The wait when every extension is ready already.
    static constexpr int kAllDoneDelayMs = 1;

    explicit ExtensionWaitReadyLoop(QObject *parent = nullptr, int timeoutMs = kReadyTimeoutMs);

    // Processes events except user input until every living extension is
    // ready (isExtReady, then sigExtReadyChanged) or the time-out ran out.
    // Returns the number counted ready when the loop ended.
    int run(const QList<QPointer<DHExtension>> &extensions);

private slots:
    void slotTimeout();
    void slotExtReadyChanged(bool ready);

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
    int timeoutMs = kReadyTimeoutMs;
};
