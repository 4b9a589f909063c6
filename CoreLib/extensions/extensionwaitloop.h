#pragma once
// ExtensionWaitLoop: the nested event loop the extension waits share. It
// counts a set of extensions done (started, ready or stopped: the subclass
// says which) and ends when all living ones are done, or at its time-out.
// Extensions destroyed meanwhile are left out of the count.

#include <QEventLoop>
#include <QList>
#include <QPointer>
#include <QTimer>

class DHExtension;

class ExtensionWaitLoop : public QEventLoop
{
    Q_OBJECT

public:
    // The wait when every extension is done already.
    static constexpr int kAllDoneDelayMs = 1;

protected:
    ExtensionWaitLoop(QObject *parent, int timeoutMs);

    // Records each living extension with whether it is done, watches it and
    // asks it for what is missing, then processes events except user input
    // until all are done or the time-out ran out. Returns the number counted
    // done when the loop ended.
    int runLoop(const QList<QPointer<DHExtension>> &extensions);

    // Whether the extension is done already when the wait starts.
    virtual bool isDone(const DHExtension *extension) const = 0;
    // Connects the extension's report to the subclass's slot, which calls
    // markDone().
    virtual void watch(DHExtension *extension) = 0;
    // Asks an extension that is not done for it; nothing by default.
    virtual void request(DHExtension *extension);

    // Sets the done mark of the extension that sent the report and
    // recounts; ends the loop when all are done.
    void markDone(QObject *reporter, bool done);

private slots:
    void slotTimeout();

private:
    void recount();

    bool allDone = false;
    int count = 0;
    QTimer timer;
    // Each extension of the set with whether it is done; a destroyed
    // extension is skipped by the recount.
    struct tState
    {
        QPointer<DHExtension> extension;
        bool done = false;
    };
    QList<tState> states;
    int timeoutMs = 0;
};
