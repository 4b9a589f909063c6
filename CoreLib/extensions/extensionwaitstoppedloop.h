#pragma once
// ExtensionWaitStoppedLoop: a nested event loop that waits until a set of
// extensions all report stopped (sigExtStopped), or until its time-out.
// Extensions destroyed meanwhile are left out of the count. Kept for hosts
// that stop their extensions; the program itself does not use it.

#include <QEventLoop>
#include <QList>
#include <QPointer>
#include <QTimer>

class DHExtension;

class ExtensionWaitStoppedLoop : public QEventLoop
{
    Q_OBJECT

public:
    // How long run() waits for the last extension to stop.
    static constexpr int kStoppedTimeoutMs = 10000;
    // The wait when every extension is stopped already.
    static constexpr int kAllDoneDelayMs = 1;

    explicit ExtensionWaitStoppedLoop(QObject *parent = nullptr,
                                      int timeoutMs = kStoppedTimeoutMs);

    // Processes events except user input until every living extension has
    // reported stopped (one that has not started counts as stopped) or the
    // time-out ran out. Returns the number counted stopped.
    int run(const QList<QPointer<DHExtension>> &extensions);

private slots:
    void slotTimeout();
    void slotExtStopped();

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
    int timeoutMs = kStoppedTimeoutMs;
};
