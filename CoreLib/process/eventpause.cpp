#include "eventpause.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QThread>
#include <QTimer>

namespace {

// A nested event loop needs the application object and this thread's event
// dispatcher; without them it returns at once and its timer never starts.
bool eventLoopCanRun()
{
    return QCoreApplication::instance() && !QCoreApplication::closingDown()
           && QAbstractEventDispatcher::instance();
}

} // namespace

void EventPause::pause(int ms, QEventLoop::ProcessEventsFlags flags)
{
    if (m_wakePending) {
        m_wakePending = false;
        return;
    }
    if (!eventLoopCanRun()) {
        QThread::msleep(ulong(qMax(ms, 0)));
        return;
    }
    QEventLoop loop;
    QEventLoop *const outer = m_running;
    m_running = &loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec(flags);
    m_running = outer;
}

void EventPause::wake()
{
    if (m_running)
        m_running->quit();
    else if (m_wakeAhead)
        m_wakePending = true;
}
