#pragma once
// Simulated buses for the window tests: a bus manager whose scan is limited
// to a small specific range, with simulated Kesta servers on 127.0.0.1
// registered as its network ports. No serial port of the machine is seen.

#include "simserver.h"
#include "simtypes.h"

#include <QList>
#include <QString>

#include <memory>
#include <vector>

class KSHandler;

namespace windowtest {

constexpr int kReplyTimeoutMs = 100; // reply time-out of every simulated port
constexpr int kBusWaitMs = 10000;   // opening, a scan of a few addresses, closing

// A module at the address with the simulator's defaults otherwise.
tSimModuleConfig simModule(quint8 address, quint16 moduleType = 0x0041);

class SimPortRig
{
public:
    // Removes the bus library's settings file, hides the machine's serial
    // ports and makes the bus manager with the scan range first..last.
    SimPortRig(quint8 scanFirst, quint8 scanLast);
    // Deletes the bus manager (closing every port still open), then the
    // simulated servers.
    ~SimPortRig();
    SimPortRig(const SimPortRig &) = delete;
    SimPortRig &operator=(const SimPortRig &) = delete;

    KSHandler *handler() const { return m_handler; }

    // Starts a TCP server with the modules and registers it as the saved
    // (or, with temporary, the temporary) network port name; false when the
    // server does not start or the registry refuses the port.
    bool addTcpPort(const QString &name, const QList<tSimModuleConfig> &modules,
                    bool temporary = false);
    // Registers a network port at a local TCP port nobody listens on.
    bool addDeadTcpPort(const QString &name);
    // The simulated server behind the port, or nullptr.
    SimServer *serverOf(const QString &name) const;

private:
    struct tSimPort
    {
        QString name;
        std::unique_ptr<SimServer> server;
    };

    KSHandler *m_handler = nullptr;
    std::vector<tSimPort> m_servers;
};

} // namespace windowtest
