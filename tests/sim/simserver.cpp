#include "simserver.h"

#include "simbus.h"
#include "simptytransport.h"
#include "simtcptransport.h"
#include "simudptransport.h"

#include <QThread>

namespace {

constexpr unsigned long kThreadStopWaitMs = 2000; // bounded wait for the worker thread to end

} // namespace

SimServer::SimServer(QObject *parent)
    : QObject(parent)
    , m_bus(new SimBus(this))
{
}

SimServer::~SimServer()
{
    stop();
}

bool SimServer::ensureThread()
{
    if (m_thread)
        return true;
    m_thread = new QThread; // no parent: ended and deleted by stop()
    m_thread->setObjectName(QStringLiteral("kesta-sim"));
    m_context = new QObject; // no parent, so that it can move to the thread
    m_context->moveToThread(m_thread);
    m_thread->start();
    return true;
}

bool SimServer::startTcp(quint16 port)
{
    if (m_tcp)
        return true;
    ensureThread();
    bool ok = false;
    QMetaObject::invokeMethod(
        m_context,
        [this, port, &ok]() {
            m_tcp = new SimTcpTransport(m_bus, m_context);
            ok = m_tcp->listen(port);
            if (ok) {
                m_tcpPort = m_tcp->port();
            } else {
                m_error = m_tcp->errorString();
                delete m_tcp;
                m_tcp = nullptr;
            }
        },
        Qt::BlockingQueuedConnection);
    return ok;
}

bool SimServer::startUdp(quint16 port)
{
    if (m_udp)
        return true;
    ensureThread();
    bool ok = false;
    QMetaObject::invokeMethod(
        m_context,
        [this, port, &ok]() {
            m_udp = new SimUdpTransport(m_bus, m_context);
            ok = m_udp->bind(port);
            if (ok) {
                m_udpPort = m_udp->port();
            } else {
                m_error = m_udp->errorString();
                delete m_udp;
                m_udp = nullptr;
            }
        },
        Qt::BlockingQueuedConnection);
    return ok;
}

bool SimServer::startPty()
{
    if (m_pty)
        return true;
    ensureThread();
    bool ok = false;
    QMetaObject::invokeMethod(
        m_context,
        [this, &ok]() {
            m_pty = new SimPtyTransport(m_bus, m_context);
            ok = m_pty->open();
            if (ok) {
                m_ptyPath = m_pty->slavePath();
            } else {
                m_error = m_pty->errorString();
                delete m_pty;
                m_pty = nullptr;
            }
        },
        Qt::BlockingQueuedConnection);
    return ok;
}

void SimServer::stop()
{
    if (!m_thread)
        return;
    QMetaObject::invokeMethod(
        m_context,
        [this]() {
            // Transports and their sockets go in the thread they live in.
            delete m_tcp;
            delete m_udp;
            delete m_pty;
            m_tcp = nullptr;
            m_udp = nullptr;
            m_pty = nullptr;
        },
        Qt::BlockingQueuedConnection);
    m_thread->quit();
    if (m_thread->wait(kThreadStopWaitMs)) {
        // The thread no longer runs, so nothing can use the context any more.
        delete m_context;
        delete m_thread;
    } else {
        // Never delete a thread that still runs: leave both behind.
        qWarning("kesta-sim: worker thread did not end within %lu ms", kThreadStopWaitMs);
    }
    m_context = nullptr;
    m_thread = nullptr;
    m_tcpPort = 0;
    m_udpPort = 0;
    m_ptyPath.clear();
}
