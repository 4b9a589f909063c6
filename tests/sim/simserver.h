#pragma once
// SimServer: a SimBus with its transports running in a worker thread of
// their own, for in-process tests. The PC side under test may then block
// its own thread (waiting for a connection, for bytes to be written) while
// the simulated modules keep answering.
//
//     SimServer sim;
//     tSimModuleConfig module;
//     module.address = 5;
//     module.moduleType = 0x0041;
//     sim.bus()->addModule(module);
//     sim.bus()->addFault(5, fault);
//     QVERIFY2(sim.startTcp(), qPrintable(sim.errorString()));
//     ... connect the PC side to 127.0.0.1:sim.tcpPort() ...
//     QTRY_COMPARE(sim.bus()->completedTransfers(5), 1);
//
// The bus is safe to use from the test's thread at any time.

#include <QObject>
#include <QPointer>
#include <QString>

class QThread;
class SimBus;
class SimPtyTransport;
class SimTcpTransport;
class SimUdpTransport;

class SimServer : public QObject
{
    Q_OBJECT

public:
    explicit SimServer(QObject *parent = nullptr);
    ~SimServer() override; // stop()

    SimBus *bus() const { return m_bus; }

    // Each starts one transport in the worker thread; false with errorString().
    bool startTcp(quint16 port = 0);
    bool startUdp(quint16 port = 0);
    bool startPty();
    quint16 tcpPort() const { return m_tcpPort; }
    quint16 udpPort() const { return m_udpPort; }
    QString ptyPath() const { return m_ptyPath; }
    QString errorString() const { return m_error; }

    // Closes the transports (TCP connections drop) and ends the thread.
    void stop();

private:
    bool ensureThread();

    SimBus *m_bus = nullptr;
    QThread *m_thread = nullptr;
    QObject *m_context = nullptr; // lives in the worker thread; parent of the transports
    SimTcpTransport *m_tcp = nullptr;
    SimUdpTransport *m_udp = nullptr;
    SimPtyTransport *m_pty = nullptr;
    quint16 m_tcpPort = 0;
    quint16 m_udpPort = 0;
    QString m_ptyPath;
    QString m_error;
};
