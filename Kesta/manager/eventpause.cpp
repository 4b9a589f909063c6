/*
 * Pauses the thread in a nested event loop that a timer or wake() quits, whichever comes first;
 * the pointer to the running loop is what links pause() and wake().
 */
#include "eventpause.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QThread>
#include <QTimer>

bool EventPause::eventLoopCanRun()
{
    return QCoreApplication::instance() && !QCoreApplication::closingDown()
           && QAbstractEventDispatcher::instance();
}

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
    // Put back after the loop ends, so wake() reaches the enclosing pause again.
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
