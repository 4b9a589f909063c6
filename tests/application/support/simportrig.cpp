/*
 * Joins a KSHandler to simulated modules served over TCP on 127.0.0.1. The constructor removes
 * stored settings and limits the scan to an address range; addTcpPort() then starts a server and
 * enters its port in the handler under a name, by which serverOf() finds the server again.
 */
#include "simportrig.h"

#include "kshandler.h"
#include "serialportenumerator.h"
#include "simbus.h"

#include <QFile>
#include <QSettings>
#include <QTcpServer>

namespace windowtest {

namespace {
constexpr int kProtocolTcp = 0;
}

tSimModuleConfig simModule(quint8 address, quint16 moduleType)
{
    tSimModuleConfig module;
    module.address = address;
    module.moduleType = moduleType;
    return module;
}

SimPortRig::SimPortRig(quint8 scanFirst, quint8 scanLast)
{
    // Removed before the handler is made, which so starts without this file.
    QFile::remove(QSettings(QSettings::IniFormat, QSettings::UserScope,
                            QStringLiteral("Veltrano"), QStringLiteral("Veltrano"))
                      .fileName());
    SerialPortEnumerator::setSuppliedPorts({});
    m_handler = new KSHandler;
    m_handler->setAdvancedSettingsEnabled(true);
    m_handler->setSpecificScan(true);
    m_handler->setSpecificScanRange(scanFirst, scanLast);
}

// The handler goes first, so its ports close while their servers still exist.
SimPortRig::~SimPortRig()
{
    delete m_handler; // closes every port still open
    m_servers.clear();
    SerialPortEnumerator::clearSuppliedPorts();
}

bool SimPortRig::addTcpPort(const QString &name, const QList<tSimModuleConfig> &modules,
                            bool temporary)
{
    auto server = std::make_unique<SimServer>();
    for (const tSimModuleConfig &module : modules)
        server->bus()->addModule(module);
    if (!server->startTcp())
        return false;
    const NetworkPipeResults result =
        m_handler->portSetNetwork(name, QStringLiteral("127.0.0.1"), 0,
                                  QStringLiteral("127.0.0.1"), server->tcpPort(), kProtocolTcp,
                                  kReplyTimeoutMs, temporary);
    // Kept even when the handler gave an error, so serverOf() finds it although this call returns
    // false.
    m_servers.push_back(tSimPort{name, std::move(server)});
    return int(result) == 0;
}

bool SimPortRig::addDeadTcpPort(const QString &name)
{
    // A port that was free a moment ago: the connection is refused.
    quint16 freePort = 0;
    {
        // Listening without a port number lets the system choose one; the probe closes with this
        // block, before the handler gets the number.
        QTcpServer probe;
        if (!probe.listen(QHostAddress::LocalHost))
            return false;
        freePort = probe.serverPort();
    }
    const NetworkPipeResults result = m_handler->portSetNetwork(
        name, QStringLiteral("127.0.0.1"), 0, QStringLiteral("127.0.0.1"), freePort, kProtocolTcp,
        kReplyTimeoutMs, false);
    return int(result) == 0;
}

// Null for an unknown name or a dead port; of two equal names the first added wins. The rig keeps
// ownership.
SimServer *SimPortRig::serverOf(const QString &name) const
{
    for (const tSimPort &port : m_servers) {
        if (port.name == name)
            return port.server.get();
    }
    return nullptr;
}

} // namespace windowtest
