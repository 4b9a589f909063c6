#pragma once
// Shared set-up of the corelib tests that run the program's handlers over
// simulated buses: a KSHandler with a restricted specific scan, a firmware
// handler and an upload handler over it, simulated servers on 127.0.0.1
// added as network ports, firmware packages whose transfers take a few
// steps, and simulated modules with known versions.

#include "flashtest.h"
#include "simserver.h"
#include "simtypes.h"

#include <QList>
#include <QSettings>
#include <QSignalSpy>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

class FirmwareHandler;
class KSDevice;
class KSHandler;
class UploadHandler;

namespace fwtest {
class FixtureDir;
}

namespace bustest {

// Reply time-out of every test port: the network ports' default, as a real
// module gets. The address-sanitizer build runs several times slower and a
// loaded machine holds its threads up for longer, so its ports wait longer.
constexpr int kReplyTimeoutMs = flashtest::kAddressSanitizerBuild ? 250 : 100;
// Scan and discovery of a few modules, with margin (a PIC module's
// discovery waits out the time-outs of the registers it lacks).
constexpr int kReadyWaitMs = flashtest::kAddressSanitizerBuild ? 30000 : 10000;

// The uploader information line and an empty line before the blocks.
QStringList package(const QStringList &body);

// A few data records so that a transfer reports progress more than once.
// A bootloader image carries its information structure (version 1.06,
// build 0), so that its entry command names the program type and the
// module replaces its bootloader.
QStringList transferImage(quint16 moduleType, bool bootloader);

// A simulated module of the given type and versions, silent for
// rebootDelayMs after a transfer.
tSimModuleConfig simModule(quint8 address, quint16 moduleType, const QString &appVersion,
                           const QString &bootVersion, const QString &appVersionAfterUpload,
                           const QString &bootVersionAfterUpload, int rebootDelayMs);

// The column ids (second argument) of every data-changed signal a spy
// recorded, in order.
QList<int> columnIds(const QSignalSpy &spy);

// The program's own INI file.
QSettings programSettings();

// The handlers and simulated buses of one test function. A test class
// derives from it, calls setUpBus() from init() and tearDownBus() from
// cleanup() after deleting what it built on the handlers.
class SimBusFixture
{
protected:
    // Removes the shared settings file, supplies an empty serial port list
    // and makes the handlers, the scan limited to scanFirst..scanLast.
    void setUpBus(quint8 scanFirst, quint8 scanLast);
    // Writes the package into dir and loads it into the upload handler.
    void loadPackage(fwtest::FixtureDir &dir, const QString &name, const QStringList &body);
    // Deletes the upload handler, the KSHandler (closing every port still
    // open) and the firmware handler, then the simulated servers.
    void tearDownBus();

    // Starts a simulated server with the modules and registers it as the
    // network port name (UDP or TCP) with the reply time-out; returns
    // nullptr when the server does not start. portResult receives what the
    // port registry answered.
    SimServer *addBus(const QString &name, bool udp, const QList<tSimModuleConfig> &modules,
                      int *portResult = nullptr, int replyTimeoutMs = kReplyTimeoutMs);
    // Adds a TCP bus with the modules, opens it with a scan and waits until
    // the scan completed and each module is in normal mode with the
    // versions of its configuration read.
    void openTcpBus(const QString &name, const QList<tSimModuleConfig> &modules);
    KSDevice *device(const QString &port, quint8 address) const;
    // The simulated server behind the port, or nullptr.
    SimServer *serverOf(const QString &port) const;

    KSHandler *handler = nullptr;
    FirmwareHandler *firmware = nullptr;
    UploadHandler *upload = nullptr;

private:
    struct tSimPort
    {
        QString name;
        std::unique_ptr<SimServer> server;
    };
    std::vector<tSimPort> servers;
};

} // namespace bustest
