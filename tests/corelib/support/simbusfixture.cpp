/*
 * Runs an upload handler against simulated buses that are reached through local network ports.
 * setUpBus has to come first, because the other methods use the handlers it creates without
 * checking them. addBus starts a server, registers its port with the handler and keeps the server
 * in a list that serverOf searches. openTcpBus builds on it and waits until the modules report
 * their configured versions. tearDownBus releases everything in an order that respects these
 * dependencies.
 */
#include "simbusfixture.h"

#include "firmwarefixtures.h"
#include "firmwarehandler.h"
#include "kscontroller.h"
#include "ksdevice.h"
#include "kshandler.h"
#include "serialportenumerator.h"
#include "simbus.h"
#include "simserver.h"
#include "uploadhandler.h"

#include <QFile>
#include <QSignalSpy>
#include <QTest>

using namespace fwtest;

namespace bustest {

QStringList package(const QStringList &body)
{
    return QStringList{uploaderInfo(), QString()} + body;
}

QStringList transferImage(quint16 moduleType, bool bootloader)
{
    QStringList lines{QStringLiteral(";MODULETYPE=%1h")
                          .arg(moduleType, 4, 16, QLatin1Char('0'))
                          .toUpper()};
    // The structure occupies 0x0100 to 0x0110, clear of the code bytes below, which end at 0x002F.
    if (bootloader)
        lines << linearRecord(0) << dataRecord(0x0100, infoStructure(moduleType, 1, 106, 0));
    // Six records of 8 bytes at 0x0000, 0x0008 up to 0x0028 form 48 bytes without a gap.
    for (int i = 0; i < 6; ++i)
        lines << dataRecord(quint16(i * 8), QByteArray::fromHex("0C9400000C940000"));
    lines << eofRecord();
    return lines;
}

tSimModuleConfig simModule(quint8 address, quint16 moduleType, const QString &appVersion,
                           const QString &bootVersion, const QString &appVersionAfterUpload,
                           const QString &bootVersionAfterUpload, int rebootDelayMs)
{
    tSimModuleConfig module;
    module.address = address;
    module.moduleType = moduleType;
    module.appVersion = appVersion;
    module.bootVersion = bootVersion;
    module.appVersionAfterUpload = appVersionAfterUpload;
    module.bootVersionAfterUpload = bootVersionAfterUpload;
    module.rebootDelayMs = rebootDelayMs;
    return module;
}

QList<int> columnIds(const QSignalSpy &spy)
{
    QList<int> ids;
    // Takes the second argument of each recorded signal, in order of emission and with duplicates
    // kept. The spied signal needs at least two arguments.
    for (const QList<QVariant> &signal : spy)
        ids << signal.at(1).toInt();
    return ids;
}

QSettings programSettings()
{
    return QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Veltrano"),
                     QStringLiteral("Flashwright"));
}

void SimBusFixture::setUpBus(quint8 scanFirst, quint8 scanLast)
{
    // The QSettings object serves only to find the file path. The file goes before the handlers
    // are created, so they cannot pick up values left by an earlier run.
    QFile::remove(QSettings(QSettings::IniFormat, QSettings::UserScope, "Veltrano", "Veltrano")
                      .fileName());
    SerialPortEnumerator::setSuppliedPorts({});
    handler = new KSHandler;
    handler->setAdvancedSettingsEnabled(true);
    handler->setSpecificScan(true);
    handler->setSpecificScanRange(scanFirst, scanLast);
    firmware = new FirmwareHandler;
    // Created last because it takes both other handlers.
    upload = new UploadHandler(handler, firmware);
}

void SimBusFixture::loadPackage(FixtureDir &dir, const QString &name, const QStringList &body)
{
    const QString path = dir.write(name, package(body));
    QStringList errors;
    // A failed QVERIFY2 returns from this method only; the calling test continues unless it checks
    // for the failure itself.
    QVERIFY2(upload->loadFirmwareFile(path, &errors), qPrintable(errors.join('\n')));
}

void SimBusFixture::tearDownBus()
{
    // The upload handler was given the other two, so it goes first. The servers outlive the
    // handler, so its ports close while the other end still exists. Resetting the pointers lets a
    // second call pass without a double delete.
    delete upload;
    upload = nullptr;
    delete handler; // closes every port still open
    handler = nullptr;
    delete firmware;
    firmware = nullptr;
    servers.clear();
    SerialPortEnumerator::clearSuppliedPorts();
}

SimServer *SimBusFixture::addBus(const QString &name, bool udp,
                                 const QList<tSimModuleConfig> &modules, int *portResult,
                                 int replyTimeoutMs)
{
    auto server = std::make_unique<SimServer>();
    for (const tSimModuleConfig &module : modules)
        server->bus()->addModule(module);
    int result = 0;
    if (udp) {
        // On a failed start the server is destroyed here, no port is registered and portResult
        // stays untouched.
        if (!server->startUdp())
            return nullptr;
        // The port number is read after the start. The argument after it is 1 for UDP and 0 for
        // TCP.
        result = int(handler->portSetNetwork(name, "127.0.0.1", 0, "127.0.0.1", server->udpPort(),
                                             1, replyTimeoutMs, false));
    } else {
        if (!server->startTcp())
            return nullptr;
        result = int(handler->portSetNetwork(name, "127.0.0.1", 0, "127.0.0.1", server->tcpPort(),
                                             0, replyTimeoutMs, false));
    }
    if (portResult)
        *portResult = result;
    // The server is kept even if portSetNetwork reported an error, so callers that care must pass
    // portResult. The returned pointer stays valid until tearDownBus, since growing the list moves
    // the unique_ptr and not the server.
    servers.push_back(tSimPort{name, std::move(server)});
    return servers.back().server.get();
}

void SimBusFixture::openTcpBus(const QString &name, const QList<tSimModuleConfig> &modules)
{
    int portResult = -1;
    QVERIFY(addBus(name, false, modules, &portResult));
    QCOMPARE(portResult, 0);
    // The spy must exist before the ports are opened, or an early signal would be missed.
    QSignalSpy completed(handler, &KSHandler::sigBusScanningCompleted);
    handler->ControllerOpenAll({name}, true, false);
    QTRY_COMPARE_WITH_TIMEOUT(completed.size(), 1, kReadyWaitMs);
    for (const tSimModuleConfig &config : modules) {
        // Looks the device up again on every poll, so a device that does not exist yet counts as
        // not ready instead of being dereferenced.
        auto ready = [&]() {
            KSDevice *module = device(name, config.address);
            return module && module->getDeviceMode() == DevModeNormal
                   && module->getFirmwareStr() == config.appVersion
                   && module->getBootloadStr() == config.bootVersion;
        };
        QTRY_VERIFY_WITH_TIMEOUT(ready(), kReadyWaitMs);
    }
}

KSDevice *SimBusFixture::device(const QString &port, quint8 address) const
{
    KSController *controller = handler->controllerGet(port);
    return controller ? handler->deviceGet(controller, address) : nullptr;
}

SimServer *SimBusFixture::serverOf(const QString &port) const
{
    // The first bus with a matching name wins; an unknown name gives null.
    for (const tSimPort &bus : servers) {
        if (bus.name == port)
            return bus.server.get();
    }
    return nullptr;
}

} // namespace bustest
