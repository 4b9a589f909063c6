// ctest-label: bus
// Firmware transfers end to end: a controller scans the simulated bus,
// discovers the module, and sends it an image over TCP, UDP or the
// pseudo-terminal serial path. The bootloader must receive every record byte
// for byte; the module comes back after its reboot with the new version.
// Then the faults a transfer must live through or report: busy answers,
// damaged CRCs, a bootloader that restarts, an entry that is not taken, a
// module that falls silent mid-transfer.
#include "fwgen.h"
#include "busrig.h"
#include "flashtest.h"
#include "kshandler.h"
#include "serialportenumerator.h"
#include "simbus.h"
#include "simserver.h"

#include <QMutex>
#include <QSettings>

#include <memory>

namespace {

// The port's reply time-out, the same for the serial port: the transfers
// count their time-outs and entry attempts, so every reply must meet it.
constexpr int kReplyTimeoutMs = BusRig::kCountedReplyTimeoutMs;
constexpr int kDiscoveryWaitMs = 10000;  // scan and discovery of one module
constexpr int kTransferWaitMs = 20000;   // one transfer, failures included
// Silent this long after a transfer: less than the module-type read's
// retries last (5 reply time-outs), so the module is found again at once.
constexpr int kRebootDelayMs = 100;
// The bootloader answers the status read after the last record this late:
// twice the reply time-out (the delay counts from the request's arrival, so
// the reply never beats the time-out), and far within the extension (2000
// ms for a PIC, 5000 ms for an AVR module), so a busy machine meets it too.
constexpr int kFinalStatusDelayMs = 2 * kReplyTimeoutMs;
constexpr int kRecords = 24;

constexpr quint8 kAvrAddress = 5;
constexpr quint16 kAvrType = 0x0041;
constexpr quint8 kPicAddress = 7;
constexpr quint16 kPicType = 0x0023;

constexpr quint8 kRegAccess = 0x63;
constexpr quint8 kRegRecord = 0xFE;
constexpr quint8 kRegStatus = 0xFF;
constexpr quint8 kTypeWrite = 5;

const QString kAccessCode = QStringLiteral("KESTAPIC"); // the registry's default
const QString kKey = QStringLiteral("00112233445566778899AABBCCDDEEFF");
const QString kSegmentZero = QStringLiteral(":020000020000FC");

// One Intel-HEX line (upper-case digits, valid checksum).
QString hexLine(quint16 address, const QByteArray &data, quint8 type = 0)
{
    return fwgen::hexRecord(type, address, data);
}

// `records` data lines with varied bytes (escape and frame bytes among
// them) and the end-of-file line.
tFirmwareData image(quint16 type, int kind, int programType, bool encoded, int records)
{
    tFirmwareData fw;
    fw.moduleType = type;
    fw.programType = programType;
    fw.versionInfoKind = kind;
    fw.encoding = encoded ? 0x0102 : 0;
    fw.encodingKey = encoded ? kKey : QString();
    fw.versionText = QStringLiteral("2.08");
    fw.versionNumber = 208;
    for (int i = 0; i < records; ++i) {
        QByteArray data;
        for (int b = 0; b < 16; ++b)
            data.append(char(quint8(i * 16 + b * 7 + (b % 3 == 0 ? 0x0A : 0x5E))));
        fw.hexLines << hexLine(quint16(i * 16), data);
    }
    fw.hexLines << QStringLiteral(":00000001FF");
    return fw;
}

// The lines the bootloader must have received.
QStringList wireLines(const tFirmwareData &fw)
{
    return fw.encoding == 0 ? QStringList{kSegmentZero} + fw.hexLines : fw.hexLines;
}

tSimModuleConfig simModule(bool pic)
{
    tSimModuleConfig m;
    m.address = pic ? kPicAddress : kAvrAddress;
    m.moduleType = pic ? kPicType : kAvrType;
    m.appVersion = pic ? QStringLiteral("1.0A") : QStringLiteral("2.07");
    m.bootVersion = QStringLiteral("1.05");
    m.appVersionAfterUpload = pic ? QStringLiteral("1.0B") : QStringLiteral("2.08");
    m.bootVersionAfterUpload = QStringLiteral("1.06");
    m.rebootDelayMs = kRebootDelayMs;
    m.finalStatusDelayMs = kFinalStatusDelayMs;
    m.moduleSerial = QStringLiteral("SN%1").arg(m.address);
    if (pic)
        m.accessCode = kAccessCode;
    return m;
}

tSimFault simFault(SimFaults kind, int reg, int count, int value = 0)
{
    tSimFault f;
    f.kind = kind;
    f.reg = reg;
    f.count = count;
    f.value = value;
    return f;
}

// What the module object and the controller's trace reported, gathered from
// the worker thread. The rig keeps the probe until its worker thread has
// ended.
class TransferProbe : public QObject
{
public:
    TransferProbe(BusRig &rig, KSDevice *device)
    {
        auto seen = state;
        connect(device, &KSDevice::sigDeviceModeChanged, this,
                [seen](KSDevice *, DevModes, DevModes newMode, DevErrors) {
                    QMutexLocker locker(&seen->mutex);
                    seen->modes << int(newMode);
                },
                Qt::DirectConnection);
        // The time-outs counted when the transfer ended, before the reboot.
        connect(device, &KSDevice::sigDeviceUploadEnded, this,
                [seen](KSDevice *d, DevUplErrorTypes) {
                    QMutexLocker locker(&seen->mutex);
                    seen->timeoutsAtEnd = d->getTimeoutCount();
                },
                Qt::DirectConnection);
        rig.tapTraces([seen](const QString &, const QString &data) {
            QMutexLocker locker(&seen->mutex);
            seen->traces << data;
        });
    }
    QList<int> modesSeen() const
    {
        QMutexLocker locker(&state->mutex);
        return state->modes;
    }
    qulonglong timeoutsWhenEnded() const
    {
        QMutexLocker locker(&state->mutex);
        return state->timeoutsAtEnd;
    }
    QStringList tracesSeen() const
    {
        QMutexLocker locker(&state->mutex);
        return state->traces;
    }

private:
    struct Seen
    {
        QMutex mutex;
        QList<int> modes;
        QStringList traces;
        qulonglong timeoutsAtEnd = 0;
    };
    std::shared_ptr<Seen> state = std::make_shared<Seen>();
};

// The access code as the trace would show it in the clear.
QString traceForm(const QString &text)
{
    QStringList bytes;
    for (char c : text.toLatin1())
        bytes << QStringLiteral("%1h").arg(quint8(c), 2, 16, QLatin1Char('0')).toUpper();
    return bytes.join(QLatin1Char(' '));
}

} // namespace

class TestTransferBus : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void uploadReachesModuleByteExact_data();
    void uploadReachesModuleByteExact();
    void transferFaults_data();
    void transferFaults();
    void siteAccessCodeReachesPicBootloader();

private:
    // The module on the simulator behind the transport, and an automatic
    // controller that has found and discovered it; null on failure.
    std::unique_ptr<BusRig> startBus(const tSimModuleConfig &module, const QString &transport);

    std::unique_ptr<SimServer> sim;
    QPointer<KSHandler> handler;
};

void TestTransferBus::initTestCase()
{
    BusRig::registerMetaTypes();
    registerFirmwareMetaTypes();
}

void TestTransferBus::init()
{
    QFile::remove(
        QSettings(QSettings::IniFormat, QSettings::UserScope, "Veltrano", "Veltrano").fileName());
    SerialPortEnumerator::setSuppliedPorts({});
    sim = std::make_unique<SimServer>();
    handler = new KSHandler;
}

void TestTransferBus::cleanup()
{
    delete handler;
    sim.reset();
    SerialPortEnumerator::clearSuppliedPorts();
}

std::unique_ptr<BusRig> TestTransferBus::startBus(const tSimModuleConfig &module,
                                                  const QString &transport)
{
    sim->bus()->addModule(module);
    if (module.isPic()) {
        // Refusals in place of silence keep the PIC discovery short.
        sim->bus()->addFault(module.address, simFault(SimFaultNackUnknown, -1, -1));
    }
    QString port = QStringLiteral("Bus");
    if (transport == QLatin1String("tcp")) {
        if (!sim->startTcp())
            return nullptr;
        BusRig::addNetworkPort(handler, port, sim->tcpPort(), 0, kReplyTimeoutMs);
    } else if (transport == QLatin1String("udp")) {
        if (!sim->startUdp())
            return nullptr;
        BusRig::addNetworkPort(handler, port, sim->udpPort(), 1, kReplyTimeoutMs);
    } else {
        if (!sim->startPty())
            return nullptr;
        port = sim->ptyPath();
        BusRig::addSerialPort(handler, port, kReplyTimeoutMs);
    }
    BusRig::setSpecificRange(handler, module.address, module.address);
    auto rig = std::make_unique<BusRig>(handler, port, true, true);
    if (!rig->open() || !rig->waitScanEnded()
        || !rig->waitMode(module.address, DevModeNormal, kDiscoveryWaitMs))
        return nullptr;
    return rig;
}

void TestTransferBus::uploadReachesModuleByteExact_data()
{
    QTest::addColumn<QString>("transport");
    QTest::addColumn<bool>("pic");
    QTest::addColumn<int>("programType");
    QTest::addColumn<bool>("encoded");

    QTest::newRow("avr-tcp-application") << "tcp" << false << int(ProgramTypeApplication) << false;
    QTest::newRow("avr-tcp-bootloader-encoded")
        << "tcp" << false << int(ProgramTypeBootloader) << true;
    QTest::newRow("pic-tcp-application") << "tcp" << true << int(ProgramTypeApplication) << false;
    QTest::newRow("avr-udp-application") << "udp" << false << int(ProgramTypeApplication) << false;
    QTest::newRow("pic-pty-application") << "pty" << true << int(ProgramTypeApplication) << false;
}

void TestTransferBus::uploadReachesModuleByteExact()
{
    QFETCH(QString, transport);
    QFETCH(bool, pic);
    QFETCH(int, programType);
    QFETCH(bool, encoded);

    const tSimModuleConfig module = simModule(pic);
    auto rig = startBus(module, transport);
    if (!rig && transport == QLatin1String("pty") && sim->ptyPath().isEmpty())
        QSKIP("no pseudo-terminal available");
    QVERIFY(rig);
    const quint8 address = module.address;
    KSDevice *device = rig->controller()->deviceGet(address);
    QVERIFY(device);
    auto &probe = rig->keep(std::make_unique<TransferProbe>(*rig, device));
    const qulonglong timeoutsBefore = device->getTimeoutCount();

    const int kind = pic ? VersionInfoNonePic : (encoded ? VersionInfoStructure : VersionInfoString);
    const tFirmwareData fw = image(module.moduleType, kind, programType, encoded, kRecords);
    QVERIFY(device->requestUpload(fw));
    QTRY_COMPARE_WITH_TIMEOUT(rig->events().uploadEnded,
                              (QList<QPair<int, int>>{{address, UplNoError}}), kTransferWaitMs);

    // Every record arrived as the image states it, once.
    QCOMPARE(sim->bus()->recordLines(address), wireLines(fw));
    QCOMPARE(sim->bus()->completedTransfers(address), 1);
    QCOMPARE(sim->bus()->entryAttempts(address), 1);
    QCOMPARE(rig->events().uploadStarted, QList<int>{address});
    // One report per record: the whole percentages of fewer than 100 records differ.
    const int sent = wireLines(fw).size();
    QList<int> progress;
    for (int i = 1; i <= sent; ++i)
        progress << int(float(i) / float(sent) * 100.0f);
    QCOMPARE(rig->events().uploadProgress, progress);
    // The late status answer after the last record fell within the extension.
    QCOMPARE(probe.timeoutsWhenEnded(), timeoutsBefore);
    if (pic) {
        QCOMPARE(sim->bus()->lowerCaseAccessCodes(address), 0);
        // The access code went out, but no trace line shows it.
        QCOMPARE(sim->bus()->telegramCount(address, kRegAccess, kTypeWrite), 1);
        const QStringList traces = probe.tracesSeen();
        QVERIFY(!traces.isEmpty());
        for (const QString &line : traces) {
            QVERIFY2(!line.contains(traceForm(kAccessCode), Qt::CaseInsensitive), qPrintable(line));
            QVERIFY2(!line.contains(traceForm(kAccessCode.toLower()), Qt::CaseInsensitive),
                     qPrintable(line));
        }
    } else {
        QCOMPARE(sim->bus()->entryCommands(address),
                 QList<QByteArray>{KSDevice::uploadEntryCommand(fw)});
        QCOMPARE(sim->bus()->recordCount(address), wireLines(fw).size());
    }

    // After its reboot the module is discovered again with the new version.
    // (The mode signals are seen a moment after the mode itself.)
    QVERIFY(rig->waitMode(address, DevModeNormal, kDiscoveryWaitMs));
    QTRY_VERIFY_WITH_TIMEOUT(probe.modesSeen().lastIndexOf(DevModeNormal)
                                 > probe.modesSeen().indexOf(DevModeUploadComplete),
                             kDiscoveryWaitMs);
    const QList<int> modes = probe.modesSeen();
    QVERIFY(modes.indexOf(DevModeUploading) >= 0);
    QVERIFY(modes.indexOf(DevModeUploading) < modes.indexOf(DevModeUploadComplete));
    if (programType == ProgramTypeBootloader)
        QTRY_COMPARE_WITH_TIMEOUT(device->getBootloadStr(), QStringLiteral("1.06"),
                                  kDiscoveryWaitMs);
    else if (pic)
        QTRY_COMPARE_WITH_TIMEOUT(device->getFirmwareStr(), QStringLiteral("1.0B / (1.11)"),
                                  kDiscoveryWaitMs);
    else
        QTRY_COMPARE_WITH_TIMEOUT(device->getFirmwareStr(), QStringLiteral("2.08"),
                                  kDiscoveryWaitMs);
}

void TestTransferBus::transferFaults_data()
{
    QTest::addColumn<bool>("pic");
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("reg");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("value");
    QTest::addColumn<int>("result");
    QTest::addColumn<int>("entries"); // entry commands (AVR) or bootload-mode writes (PIC)

    auto row = [](const char *name, bool pic, SimFaults kind, int reg, int count, int value,
                  int result, int entries) {
        QTest::newRow(name) << pic << int(kind) << reg << count << value << result << entries;
    };
    // Lived through: busy answers are read again, a damaged reply costs a
    // retry (a status read) or a repeat (a record the bootloader asks for again).
    row("avr-busy-status", false, SimFaultBusy, kRegStatus, 3, 0, UplNoError, 1);
    row("pic-busy-status", true, SimFaultBusy, kRegStatus, 3, 0, UplNoError, 1);
    row("avr-busy-record", false, SimFaultBusy, kRegRecord, 2, 0, UplNoError, 1);
    row("avr-crc-status", false, SimFaultCorruptCrc, kRegStatus, 2, 0, UplNoError, 1);
    row("avr-crc-record-reply", false, SimFaultCorruptCrc, kRegRecord, 1, 0, UplNoError, 1);
    row("avr-restart-status-5", false, SimFaultBootloaderRestart, kRegStatus, 1, 5, UplNoError, 2);
    row("avr-entry-not-taken-twice", false, SimFaultEntryNotTaken, -1, 2, 0, UplNoError, 3);
    row("pic-entry-not-taken-twice", true, SimFaultEntryNotTaken, -1, 2, 0, UplNoError, 3);
    // Reported: the upload error of each path, then mode 11.
    row("avr-entry-not-taken", false, SimFaultEntryNotTaken, -1, -1, 0, UplAvrWriteModeFailed, 4);
    row("pic-entry-not-taken", true, SimFaultEntryNotTaken, -1, -1, 0, UplPicWriteModeFailed, 4);
    row("pic-restart-status-5", true, SimFaultBootloaderRestart, kRegStatus, 1, 5,
        UplPicReadStatusFailed, 1);
    row("avr-bootloader-error-4", false, SimFaultFailFirstTime, -1, 1, 0, UplAvrReadStatusFailed,
        1);
    row("avr-silent-mid-transfer", false, SimFaultSilentMidTransfer, -1, 1, 6,
        UplAvrReadStatusFailed, 1);
    row("pic-silent-mid-transfer", true, SimFaultSilentMidTransfer, -1, 1, 6,
        UplPicWriteDataError, 1);
}

void TestTransferBus::transferFaults()
{
    QFETCH(bool, pic);
    QFETCH(int, kind);
    QFETCH(int, reg);
    QFETCH(int, count);
    QFETCH(int, value);
    QFETCH(int, result);
    QFETCH(int, entries);

    tSimModuleConfig module = simModule(pic);
    module.finalStatusDelayMs = 0;
    auto rig = startBus(module, QStringLiteral("tcp"));
    QVERIFY(rig);
    const quint8 address = module.address;
    KSDevice *device = rig->controller()->deviceGet(address);
    QVERIFY(device);
    auto &probe = rig->keep(std::make_unique<TransferProbe>(*rig, device));
    QVERIFY(sim->bus()->addFault(address, simFault(SimFaults(kind), reg, count, value)));

    const tFirmwareData fw = image(module.moduleType, pic ? VersionInfoNonePic : VersionInfoString,
                                   ProgramTypeApplication, false, 12);
    QVERIFY(device->requestUpload(fw));
    QTRY_COMPARE_WITH_TIMEOUT(rig->events().uploadEnded,
                              (QList<QPair<int, int>>{{address, result}}), kTransferWaitMs);
    QCOMPARE(sim->bus()->entryAttempts(address), entries);

    // The end signal comes before the mode that follows it.
    const int endMode = result == UplNoError ? DevModeUploadComplete : DevModePowerCycleNeeded;
    QTRY_VERIFY_WITH_TIMEOUT(probe.modesSeen().contains(endMode), kTransferWaitMs);
    if (result == UplNoError) {
        QCOMPARE(sim->bus()->recordLines(address), wireLines(fw));
        QCOMPARE(sim->bus()->completedTransfers(address), 1);
        QCOMPARE(sim->bus()->lowerCaseAccessCodes(address), 0);
        QVERIFY(rig->waitMode(address, DevModeNormal, kDiscoveryWaitMs));
    } else {
        QCOMPARE(sim->bus()->completedTransfers(address), 0);
        QVERIFY(!probe.modesSeen().contains(DevModeUploadComplete));
        if (pic) {
            // The lower-case code follows the failure once (a silent module
            // receives it all the same).
            const QString lower = kAccessCode.toLower();
            QTRY_VERIFY_WITH_TIMEOUT(
                [&]() {
                    for (const tSimTelegram &t : sim->bus()->telegramLog()) {
                        if (t.destination == address && t.reg == kRegAccess
                            && t.payload == lower.toLatin1())
                            return true;
                    }
                    return false;
                }(),
                kTransferWaitMs);
        }
    }
    QCOMPARE(rig->events().uploadStarted, QList<int>{address});
}


// A site's own access code, set in the bus library's settings file, is the
// one the PIC bootloader receives (and the one the trace masks).
void TestTransferBus::siteAccessCodeReachesPicBootloader()
{
    const QString siteCode = QStringLiteral("ZYXWVUTS");
    {
        QSettings settings(QSettings::IniFormat, QSettings::UserScope, "Veltrano", "Veltrano");
        settings.setValue("Communication/Settings/PicBootloaderAccessCode", siteCode);
    }
    handler->loadSettings();
    QCOMPARE(handler->getPicAccessCode(), siteCode);

    tSimModuleConfig module = simModule(true);
    module.accessCode = siteCode;
    auto rig = startBus(module, QStringLiteral("tcp"));
    QVERIFY(rig);
    KSDevice *device = rig->controller()->deviceGet(module.address);
    QVERIFY(device);
    auto &probe = rig->keep(std::make_unique<TransferProbe>(*rig, device));

    const tFirmwareData fw =
        image(module.moduleType, VersionInfoNonePic, ProgramTypeApplication, false, kRecords);
    QVERIFY(device->requestUpload(fw));
    QTRY_COMPARE_WITH_TIMEOUT(rig->events().uploadEnded,
                              (QList<QPair<int, int>>{{module.address, UplNoError}}),
                              kTransferWaitMs);
    QCOMPARE(sim->bus()->recordLines(module.address), wireLines(fw));
    for (const QString &line : probe.tracesSeen())
        QVERIFY2(!line.contains(traceForm(siteCode), Qt::CaseInsensitive), qPrintable(line));
}

FLASH_TEST_MAIN(TestTransferBus)
#include "tst_transfer_bus.moc"
