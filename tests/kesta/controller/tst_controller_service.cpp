// ctest-label: bus
// The controller's module map and register service against the module
// simulator over TCP: map operations across threads, the choice of module
// and request, retries and counters per failure kind, read-after-write,
// indexed access through the index register, busy pacing, the exclusive
// module of a firmware transfer and its release.
#include "fwgen.h"
#include "busrig.h"
#include "flashtest.h"
#include "kshandler.h"
#include "simbus.h"
#include "simserver.h"

#include <QElapsedTimer>
#include <QMutex>
#include <QSettings>

#include <memory>

namespace {

// The port's reply time-out: the tests count every telegram, retry and
// counted failure, so every reply must meet it.
constexpr int kReplyTimeoutMs = BusRig::kCountedReplyTimeoutMs;
constexpr int kOutcomeWaitMs = 10000;   // a request's final outcome, retries included
constexpr int kDiscoveryWaitMs = 10000; // scan and discovery of a few modules
constexpr int kPollGroupSize = 40;      // telegrams looked at for the turn order
constexpr int kBusyPacingMs = 100;      // busy retries are taken this far apart
// Passes a test may make while a busy machine holds replies back past the
// port's time-out: such a pass has retries and telegrams of its own.
constexpr int kHeldBackPasses = 5;
constexpr int kRebootDelayMs = 20;

constexpr quint8 kRegPcbVersion = 0x62;
constexpr quint8 kRegBootVersion = 0x6D;
constexpr quint8 kRegUnpolled = 0x6A;    // a register no module object reads on its own
constexpr quint8 kRegUserArea = 0x8D;
constexpr quint8 kRegIndexed = 0x6C;    // read and written index by index in the tests
constexpr quint8 kRegIndex = 0x8F;
constexpr quint8 kRegSpeedCap = 0x68;
constexpr quint16 kSpeedCapableType = 0x32;
constexpr quint8 kRegUploadEntry = 0xFD;
constexpr quint8 kRegUploadRecord = 0xFE;

constexpr quint8 kTypeRead = 4;
constexpr quint8 kTypeWrite = 5;

// The registers of an AVR module of the simulator, plus some it may be given.
QList<quint8> avrRegisters(const QList<quint8> &extra = {})
{
    QList<quint8> regs{0x61, 0x62, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x6B, 0x6D, 0x6E, 0x8D, 0xFF};
    return regs + extra;
}

tSimModuleConfig avrModule(quint8 address, int replyDelayMs = 0)
{
    tSimModuleConfig m;
    m.address = address;
    m.moduleType = 0x0041;
    m.appVersion = QStringLiteral("2.07");
    m.bootVersion = QStringLiteral("1.00");
    m.rebootDelayMs = kRebootDelayMs;
    m.replyDelayMs = replyDelayMs;
    m.registers = avrRegisters({kRegUnpolled, kRegIndex, kRegIndexed});
    return m;
}

tSimFault fault(SimFaults kind, int reg, int count)
{
    tSimFault f;
    f.kind = kind;
    f.reg = reg;
    f.count = count;
    return f;
}

// An Intel-HEX line with its checksum.
// One Intel-HEX line (upper-case digits, valid checksum).
QString hexLine(quint16 address, const QByteArray &data, quint8 type = 0)
{
    return fwgen::hexRecord(type, address, data);
}

// A plain application image of `records` data lines and the end-of-file line.
tFirmwareData applicationImage(quint16 type, int records)
{
    tFirmwareData fw;
    fw.moduleType = type;
    fw.programType = ProgramTypeApplication;
    fw.versionInfoKind = VersionInfoString;
    fw.versionText = QStringLiteral("2.08");
    fw.versionNumber = 208;
    for (int i = 0; i < records; ++i)
        fw.hexLines << hexLine(quint16(i * 16), QByteArray(16, char(i)));
    fw.hexLines << QStringLiteral(":00000001FF");
    return fw;
}

// What a register request reported, collected in the test's thread.
class RequestProbe : public QObject
{
    Q_OBJECT
public:
    explicit RequestProbe(KSRegister *reg)
    {
        connect(reg, &KSRegister::sigRegisterRead, this, &RequestProbe::onRead);
        connect(reg, &KSRegister::sigRegisterWrite, this, &RequestProbe::onWrite);
    }
    QList<int> readStatus;
    QList<uint> readIndex;
    QList<QByteArray> readData;
    QList<int> writeStatus;
    QList<uint> writeIndex;

public slots:
    void onRead(KSRegister *, RegGetStatusTypes status, RegDataTypes, QByteArray data, uint index,
                bool)
    {
        readStatus << status;
        readIndex << index;
        readData << data;
    }
    void onWrite(KSRegister *, RegSetStatusTypes status, QByteArray, uint index, uchar)
    {
        writeStatus << status;
        writeIndex << index;
    }
};

// The counters of one module and the message of the last count of each kind.
class CounterProbe : public QObject
{
    Q_OBJECT
public:
    explicit CounterProbe(KSDevice *device)
        : busy(device->getBusyCount()), nack(device->getNackCount()), crc(device->getCrcCount())
        , timeout(device->getTimeoutCount()), com(device->getComCount())
    {
        connect(device, &KSDevice::sigDeviceBusyCountChanged, this, &CounterProbe::onBusy);
        connect(device, &KSDevice::sigDeviceNackCountChanged, this, &CounterProbe::onNack);
        connect(device, &KSDevice::sigDeviceCrcCountChanged, this, &CounterProbe::onCrc);
        connect(device, &KSDevice::sigDeviceTimeoutCountChanged, this, &CounterProbe::onTimeout);
        connect(device, &KSDevice::sigDeviceComCountChanged, this, &CounterProbe::onCom);
    }
    // Counts since construction, by kind name.
    QMap<QString, qulonglong> delta(KSDevice *device) const
    {
        return {{"busy", device->getBusyCount() - busy},
                {"nack", device->getNackCount() - nack},
                {"crc", device->getCrcCount() - crc},
                {"timeout", device->getTimeoutCount() - timeout},
                {"com", device->getComCount() - com}};
    }
    QStringList messages; // "<kind> <text>" in arrival order

public slots:
    void onBusy(KSDevice *, qulonglong, QString text) { messages << "busy " + text; }
    void onNack(KSDevice *, qulonglong, QString text) { messages << "nack " + text; }
    void onCrc(KSDevice *, qulonglong, QString text) { messages << "crc " + text; }
    void onTimeout(KSDevice *, qulonglong, QString text) { messages << "timeout " + text; }
    void onCom(KSDevice *, qulonglong, QString text) { messages << "com " + text; }

private:
    qulonglong busy, nack, crc, timeout, com;
};

// When the controller sent each read of one register of one module, seen
// in the controller's own thread from the trace of the frames it sends. A
// frame opens with the start byte, the destination, the source id, the
// telegram type and the register, none of them escaped (source ids run
// 250..255). The simulator's log times a frame when its thread gets to it,
// which on a busy machine may be late for one frame and on time for the next.
//
// The controller takes a request and sends its frame in one go, without
// handling events in between: the request was taken between the last turn
// of the worker's event loop before the trace (its dispatcher about to wait
// or back from waiting) and the trace, however late the thread gets there.
// The rig keeps the probe until its worker thread has ended.
class SendClock : public QObject
{
public:
    struct Send
    {
        qint64 loopNs;   // the event loop's last turn before the send
        qint64 tracedNs; // the frame's trace
    };

    SendClock(BusRig &rig, quint8 address, quint8 reg)
    {
        auto hex = [](quint8 byte) {
            const QString digits = QString::number(byte, 16).toUpper();
            return QStringLiteral("%1h ").arg(digits, 2, QLatin1Char('0'));
        };
        const QString destination = hex(0x0D) + hex(address);
        const QString typeAndRegister = hex(kTypeRead) + hex(reg);
        auto seen = state;
        seen->clock.start();
        rig.tapEventLoop([seen] {
            QMutexLocker locker(&seen->mutex);
            seen->lastLoopNs = seen->clock.nsecsElapsed();
        });
        rig.tapTraces([seen, destination, typeAndRegister](const QString &header,
                                                           const QString &data) {
            if (header != QLatin1String("TX:") || !data.startsWith(destination)
                || data.mid(3 * 4, 2 * 4) != typeAndRegister)
                return;
            QMutexLocker locker(&seen->mutex);
            seen->sends << Send{seen->lastLoopNs, seen->clock.nsecsElapsed()};
        });
    }
    // Nanoseconds from the probe's construction, for each send. A send
    // before the loop's first turn seen by the probe has loopNs -1.
    QList<Send> sends() const
    {
        QMutexLocker locker(&state->mutex);
        return state->sends;
    }

private:
    struct Seen
    {
        QMutex mutex;
        QElapsedTimer clock;
        qint64 lastLoopNs = -1;
        QList<Send> sends;
    };
    std::shared_ptr<Seen> state = std::make_shared<Seen>();
};

// Whether a module counted a time-out or a communication error: a reply held
// back past the port's time-out, and then taken for the reply to the next
// telegram (its source id does not match). The tests that use it provoke
// neither.
bool heldBack(const CounterProbe &counted)
{
    for (const QString &message : counted.messages) {
        if (message.startsWith(QLatin1String("timeout "))
            || message.startsWith(QLatin1String("com ")))
            return true;
    }
    return false;
}

// The telegrams a module received, as "R6A", "W8F:03000000" ...
QStringList wireOf(SimBus *bus, quint8 address)
{
    QStringList out;
    for (const tSimTelegram &t : bus->telegramLog()) {
        if (t.destination != address)
            continue;
        QString text = QStringLiteral("%1%2")
                           .arg(t.type == kTypeRead ? QLatin1Char('R') : QLatin1Char('W'))
                           .arg(QString::number(t.reg, 16).toUpper().rightJustified(2, QLatin1Char('0')));
        if (!t.payload.isEmpty())
            text += QLatin1Char(':') + QString::fromLatin1(t.payload.toHex().toUpper());
        out << text;
    }
    return out;
}

// A normal-priority request to module 5, kept by the rig until its worker
// thread has ended (the controller holds it while it is served).
KSRegister &moduleFiveRequest(BusRig &rig, quint8 reg, RegDataTypes type)
{
    return rig.keep(std::make_unique<KSRegister>(5, reg, PriorityNormal, type));
}

} // namespace

class TestControllerService : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void mapOperationsInvokedByNameFromAnotherThread();
    void mapReadersSkipAbsentModules();
    void picModuleSwitchesToFixedMasterId();
    void passesAlternateBetweenEnabledModules();
    void failedReadsRetryAndCount_data();
    void failedReadsRetryAndCount();
    void writesAreReadBack_data();
    void writesAreReadBack();
    void indexedAccessSetsIndexRegisterFirst_data();
    void indexedAccessSetsIndexRegisterFirst();
    void busyRetryIsPacedAndHoldsItsModule();
    void serialSpeedChangeAfterDiscovery_data();
    void serialSpeedChangeAfterDiscovery();
    void requestThatCannotWaitForRetryEndsWithFailure();
    void uploadServesOnlyItsModuleThenReleasesBus();
    void moduleLeavingTransferReleasesBus_data();
    void moduleLeavingTransferReleasesBus();
    void logDownloadElsewhereLeavesTransferAlone();

private:
    // Modules on the simulator, a TCP port with the scan range around them,
    // and an automatic controller that has scanned and discovered them all.
    std::unique_ptr<BusRig> startBus(const QList<tSimModuleConfig> &modules, bool live);

    std::unique_ptr<SimServer> sim;
    QPointer<KSHandler> handler;
};

void TestControllerService::initTestCase()
{
    BusRig::registerMetaTypes();
}

void TestControllerService::init()
{
    QFile::remove(QSettings(QSettings::IniFormat, QSettings::UserScope, "Veltrano", "Veltrano").fileName());
    sim = std::make_unique<SimServer>();
    handler = new KSHandler;
}

void TestControllerService::cleanup()
{
    delete handler;
    sim.reset();
}

std::unique_ptr<BusRig> TestControllerService::startBus(const QList<tSimModuleConfig> &modules,
                                                               bool live)
{
    quint8 first = 255;
    quint8 last = 0;
    for (const tSimModuleConfig &m : modules) {
        sim->bus()->addModule(m);
        first = qMin(first, m.address);
        last = qMax(last, m.address);
    }
    if (!sim->startTcp()) {
        qWarning("simulator: %s", qPrintable(sim->errorString()));
        return nullptr;
    }
    BusRig::addNetworkPort(handler, "Bus", sim->tcpPort(), 0, kReplyTimeoutMs);
    BusRig::setSpecificRange(handler, first, last);
    auto rig = std::make_unique<BusRig>(handler, "Bus", true, live);
    if (!rig->open() || !rig->waitScanEnded()) {
        qWarning() << "no scan:" << rig->events().events;
        return nullptr;
    }
    for (const tSimModuleConfig &m : modules) {
        if (!rig->waitMode(m.address, DevModeNormal, kDiscoveryWaitMs)) {
            KSDevice *device = rig->controller()->deviceGet(m.address);
            qWarning() << "module" << m.address << "not ready:"
                       << (device ? int(device->getDeviceMode()) : -1) << rig->events().events;
            return nullptr;
        }
    }
    return rig;
}

// ---- Module map -----------------------------------------------------------------

void TestControllerService::mapOperationsInvokedByNameFromAnotherThread()
{
    QVERIFY(sim->startTcp());
    BusRig::addNetworkPort(handler, "Bus", sim->tcpPort(), 0, kReplyTimeoutMs);
    BusRig rig(handler, "Bus", false, false);
    QVERIFY(rig.open());
    KSController *c = rig.controller();

    // The manager's calls, by name and with its argument types.
    KSDevice *created = nullptr;
    QVERIFY(QMetaObject::invokeMethod(c, "deviceCreate", Qt::BlockingQueuedConnection,
                                      Q_RETURN_ARG(KSDevice *, created), Q_ARG(quint8, 9),
                                      Q_ARG(quint16, 0x41), Q_ARG(bool, false), Q_ARG(bool, false),
                                      Q_ARG(QString, "first")));
    QVERIFY(created);
    QCOMPARE(created->thread(), c->thread());
    QCOMPARE(created->parent(), c);
    QCOMPARE(created->getDeviceDesc(), QStringLiteral("first"));

    // A present module is updated, not replaced, and not announced again.
    KSDevice *again = nullptr;
    QVERIFY(QMetaObject::invokeMethod(c, "deviceCreate", Qt::BlockingQueuedConnection,
                                      Q_RETURN_ARG(KSDevice *, again), Q_ARG(quint8, 9),
                                      Q_ARG(quint16, 0x41), Q_ARG(bool, true), Q_ARG(bool, false),
                                      Q_ARG(QString, "second")));
    QCOMPARE(again, created);
    QCOMPARE(again->getDeviceDesc(), QStringLiteral("second"));
    QVERIFY(again->getDeviceLive());

    KSDevice *last = nullptr;
    QVERIFY(QMetaObject::invokeMethod(c, "deviceCreate", Qt::BlockingQueuedConnection,
                                      Q_RETURN_ARG(KSDevice *, last), Q_ARG(quint8, 255),
                                      Q_ARG(quint16, 0x31), Q_ARG(bool, false), Q_ARG(bool, false),
                                      Q_ARG(QString, QString())));
    QTRY_COMPARE_WITH_TIMEOUT(rig.events().created.size(), 2, kOutcomeWaitMs);
    QCOMPARE(rig.events().created, (QList<QPair<int, int>>{{9, 0x41}, {255, 0x31}}));

    KSDevice *fetched = nullptr;
    QVERIFY(QMetaObject::invokeMethod(c, "deviceGet", Qt::BlockingQueuedConnection,
                                      Q_RETURN_ARG(KSDevice *, fetched), Q_ARG(quint8, 255)));
    QCOMPARE(fetched, last);
    QList<KSDevice *> ofType;
    QVERIFY(QMetaObject::invokeMethod(c, "deviceGetAll", Qt::BlockingQueuedConnection,
                                      Q_RETURN_ARG(QList<KSDevice *>, ofType),
                                      Q_ARG(quint16, 0x31)));
    QCOMPARE(ofType, QList<KSDevice *>{last});
    QCOMPARE(c->deviceGetAll(), (QList<KSDevice *>{created, last}));

    // Direct readers from this thread.
    QVERIFY(c->deviceExists(9));
    QVERIFY(!c->deviceExists(10));
    QCOMPARE(c->deviceGet(10), nullptr);
    const QList<quint16> types = c->deviceGetAllTypes();
    QCOMPARE(types.size(), 256);
    QCOMPARE(types.at(255), quint16(0x31));
    QCOMPARE(types.at(9), quint16(0x41));
    QCOMPARE(types.count(0), 254);
    QCOMPARE(c->deviceGetAllIds(), (QList<quint8>{9, 255}));
    QCOMPARE(c->deviceGetAllIds(DevModeDisabled), (QList<quint8>{9, 255}));
    QCOMPARE(c->deviceGetAllIds(DevModeDownloadingLog), QList<quint8>());
    QVERIFY(!c->isUploadActive());
}

void TestControllerService::mapReadersSkipAbsentModules()
{
    QVERIFY(sim->startTcp());
    BusRig::addNetworkPort(handler, "Bus", sim->tcpPort(), 0, kReplyTimeoutMs);
    BusRig rig(handler, "Bus", false, false);

    // An empty map closes without a removal.
    QVERIFY(rig.open());
    QVERIFY(rig.close());
    QCOMPARE(rig.events().events, QStringList({"opening", "opened", "closing", "closed"}));

    QVERIFY(rig.open());
    KSController *c = rig.controller();
    KSDevice *first = nullptr;
    for (quint8 address : {quint8(20), quint8(4)}) {
        QVERIFY(QMetaObject::invokeMethod(c, "deviceCreate", Qt::BlockingQueuedConnection,
                                          Q_RETURN_ARG(KSDevice *, first), Q_ARG(quint8, address),
                                          Q_ARG(quint16, 0x41), Q_ARG(bool, false),
                                          Q_ARG(bool, false), Q_ARG(QString, QString())));
    }
    QVERIFY(rig.close());
    // Every present module is announced removed, in address order, while closing.
    QCOMPARE(rig.events().events.mid(4), QStringList({"opening", "opened", "created 20", "created 4",
                                                      "closing", "removed 4", "removed 20", "closed"}));
    QCOMPARE(c->deviceGet(4), nullptr);
    QVERIFY(!c->deviceExists(20));
    QVERIFY(c->deviceGetAll().isEmpty());
    QVERIFY(c->deviceGetAllIds().isEmpty());
    QCOMPARE(c->deviceGetAllTypes().count(0), 256);

    // A creation at an absent module's address makes a new object.
    QVERIFY(rig.open());
    KSDevice *fresh = nullptr;
    QVERIFY(QMetaObject::invokeMethod(c, "deviceCreate", Qt::BlockingQueuedConnection,
                                      Q_RETURN_ARG(KSDevice *, fresh), Q_ARG(quint8, 4),
                                      Q_ARG(quint16, 0x41), Q_ARG(bool, false), Q_ARG(bool, false),
                                      Q_ARG(QString, QString())));
    QVERIFY(fresh);
    QVERIFY(fresh != first);
    QTRY_COMPARE_WITH_TIMEOUT(rig.events().count("created 4"), 2, kOutcomeWaitMs);
    QCOMPARE(c->deviceGet(4), fresh);
}

void TestControllerService::picModuleSwitchesToFixedMasterId()
{
    // No module answers: the discovery of each created module keeps
    // reading its type register, and the simulator logs every telegram.
    QVERIFY(sim->startTcp());
    BusRig::addNetworkPort(handler, "Bus", sim->tcpPort(), 0, kReplyTimeoutMs);
    BusRig rig(handler, "Bus", false, false);
    QVERIFY(rig.open());
    KSController *c = rig.controller();
    auto create = [&](quint8 address, quint16 type) {
        KSDevice *device = nullptr;
        QMetaObject::invokeMethod(c, "deviceCreate", Qt::BlockingQueuedConnection,
                                  Q_RETURN_ARG(KSDevice *, device), Q_ARG(quint8, address),
                                  Q_ARG(quint16, type), Q_ARG(bool, false), Q_ARG(bool, true),
                                  Q_ARG(QString, QString()));
        return device;
    };
    auto sourcesTo = [&](quint8 address) {
        QSet<int> sources;
        for (const tSimTelegram &t : sim->bus()->telegramLog()) {
            if (t.destination == address)
                sources << t.source;
        }
        return sources;
    };

    QVERIFY(create(9, 0x30));
    QTRY_VERIFY_WITH_TIMEOUT(!sourcesTo(9).isEmpty(), kOutcomeWaitMs);
    QVERIFY(!sourcesTo(9).contains(0x42));

    QVERIFY(create(11, 0x25));
    QTRY_VERIFY_WITH_TIMEOUT(!sourcesTo(11).isEmpty(), kOutcomeWaitMs);
    QCOMPARE(sourcesTo(11), QSet<int>{0x42});

    // Lasts until the next open reloads the setting.
    QVERIFY(rig.close());
    sim->bus()->clearCounters();
    QVERIFY(rig.open());
    QVERIFY(create(12, 0x41));
    QTRY_VERIFY_WITH_TIMEOUT(!sourcesTo(12).isEmpty(), kOutcomeWaitMs);
    QVERIFY(!sourcesTo(12).contains(0x42));
}

// ---- Choice of module and request -------------------------------------------------

void TestControllerService::passesAlternateBetweenEnabledModules()
{
    auto rig = startBus({avrModule(5), avrModule(6)}, true);
    QVERIFY(rig);
    sim->bus()->clearCounters();
    QTRY_VERIFY_WITH_TIMEOUT(sim->bus()->telegramLog().size() >= kPollGroupSize, kOutcomeWaitMs);
    const QList<tSimTelegram> log = sim->bus()->telegramLog().mid(0, kPollGroupSize);
    for (int i = 1; i < log.size(); ++i)
        QVERIFY2(log.at(i).destination != log.at(i - 1).destination, qPrintable(QString::number(i)));
}

void TestControllerService::failedReadsRetryAndCount_data()
{
    QTest::addColumn<int>("faultKind");
    QTest::addColumn<int>("faultCount");
    QTest::addColumn<bool>("nackAsBusy");
    QTest::addColumn<bool>("ignoreTimeout");
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("sends");
    QTest::addColumn<QString>("counter");
    QTest::addColumn<int>("counted");
    QTest::addColumn<QString>("message");

    const QString read = QStringLiteral("Register 0x62 read");
    QTest::newRow("busy-three-times") << int(SimFaultBusy) << 3 << false << false << 0 << 4 << "busy" << 3 << read;
    QTest::newRow("busy-budget-spent") << int(SimFaultBusy) << -1 << false << false << 1 << 10 << "busy" << 10 << read;
    QTest::newRow("nack-never-retried") << int(SimFaultNackRegister) << -1 << false << false << 2 << 1 << "nack" << 1 << read;
    // The reply already counts a refusal of such a read as busy.
    QTest::newRow("nack-as-busy-retried-as-busy")
        << int(SimFaultNackRegister) << -1 << true << false << 1 << 10 << "busy" << 10 << read;
    QTest::newRow("crc-twice") << int(SimFaultCorruptCrc) << 2 << false << false << 0 << 3 << "crc" << 2 << read;
    QTest::newRow("crc-budget-spent") << int(SimFaultCorruptCrc) << -1 << false << false << 3 << 5 << "crc" << 5 << read;
    QTest::newRow("timeout-twice") << int(SimFaultDropReply) << 2 << false << false << 0 << 3 << "timeout" << 2 << read;
    QTest::newRow("timeout-budget-spent") << int(SimFaultSilent) << -1 << false << false << 4 << 5 << "timeout" << 5 << read;
    QTest::newRow("ignored-timeouts-retried-uncounted")
        << int(SimFaultSilent) << 7 << false << true << 0 << 8 << "timeout" << 0 << QString();
    QTest::newRow("wrong-sender-is-communication-error")
        << int(SimFaultWrongSourceId) << 1 << false << false << 0 << 2 << "com" << 1 << read;
    QTest::newRow("com-budget-spent") << int(SimFaultWrongSourceId) << -1 << false << false << 5 << 5 << "com" << 5 << read;
}

void TestControllerService::failedReadsRetryAndCount()
{
    QFETCH(int, faultKind);
    QFETCH(int, faultCount);
    QFETCH(bool, nackAsBusy);
    QFETCH(bool, ignoreTimeout);
    QFETCH(int, status);
    QFETCH(int, sends);
    QFETCH(QString, counter);
    QFETCH(int, counted);
    QFETCH(QString, message);

    // Not live: after its discovery the module sends nothing of its own.
    auto rig = startBus({avrModule(5)}, false);
    QVERIFY(rig);
    KSDevice *device = rig->controller()->deviceGet(5);
    CounterProbe counters(device);
    sim->bus()->clearCounters();
    QVERIFY(sim->bus()->addFault(5, fault(SimFaults(faultKind), kRegPcbVersion, faultCount)));

    KSRegister &request = moduleFiveRequest(*rig, kRegPcbVersion, RegDataRaw);
    request.setTreatNackAsBusy(nackAsBusy);
    request.setIgnoreTimeout(ignoreTimeout);
    request.setReadRequest();
    RequestProbe outcome(&request);
    rig->controller()->readWriteRegsAppend(&request);

    QTRY_COMPARE_WITH_TIMEOUT(outcome.readStatus.size(), 1, kOutcomeWaitMs);
    QCOMPARE(outcome.readStatus.first(), status);
    if (status == RegGetOk)
        QCOMPARE(outcome.readData.first(), QByteArray(1, char(1)));
    QCOMPARE(sim->bus()->telegramCount(5, kRegPcbVersion, kTypeRead), sends);
    QTRY_COMPARE_WITH_TIMEOUT(counters.delta(device).value(counter), qulonglong(counted), kOutcomeWaitMs);
    const QMap<QString, qulonglong> delta = counters.delta(device);
    for (auto it = delta.cbegin(); it != delta.cend(); ++it) {
        if (it.key() != counter)
            QCOMPARE(it.value(), qulonglong(0));
    }
    if (counted > 0)
        QCOMPARE(counters.messages.last(), counter + ' ' + message);
    // Nothing more was sent for it.
    QCOMPARE(outcome.readStatus.size(), 1);
}

void TestControllerService::writesAreReadBack_data()
{
    QTest::addColumn<int>("faultKind");
    QTest::addColumn<bool>("ignoreReadAfterWrite");
    QTest::addColumn<int>("writeStatus");
    QTest::addColumn<QStringList>("wire");
    QTest::addColumn<QString>("counted");

    const QString write = QStringLiteral("W8D:4142");
    const QString read = QStringLiteral("R8D");
    QTest::newRow("accepted-then-read-back") << int(SimFaultNone) << false << 0 << QStringList{write, read} << QString();
    QTest::newRow("refused-still-read-back")
        << int(SimFaultNackRegister) << false << 2 << QStringList{write, read}
        << QStringLiteral("nack Register 0x8D write");
    QTest::newRow("lost-reply-sends-same-content-again")
        << int(SimFaultDropReply) << false << 0 << QStringList{write, write, read}
        << QStringLiteral("timeout Register 0x8D write");
    QTest::newRow("read-after-write-ignored") << int(SimFaultNone) << true << 0 << QStringList{write} << QString();
}

void TestControllerService::writesAreReadBack()
{
    QFETCH(int, faultKind);
    QFETCH(bool, ignoreReadAfterWrite);
    QFETCH(int, writeStatus);
    QFETCH(QStringList, wire);
    QFETCH(QString, counted);

    auto rig = startBus({avrModule(5)}, false);
    QVERIFY(rig);
    KSDevice *device = rig->controller()->deviceGet(5);
    CounterProbe counters(device);
    sim->bus()->clearCounters();
    if (faultKind != SimFaultNone)
        QVERIFY(sim->bus()->addFault(5, fault(SimFaults(faultKind), kRegUserArea, 1)));

    KSRegister &request = moduleFiveRequest(*rig, kRegUserArea, RegDataText);
    request.setIgnoreReadAfterWrite(ignoreReadAfterWrite);
    QVERIFY(request.setWriteContent("AB"));
    RequestProbe outcome(&request);
    rig->controller()->readWriteRegsAppend(&request);

    QTRY_COMPARE_WITH_TIMEOUT(outcome.writeStatus.size(), 1, kOutcomeWaitMs);
    QCOMPARE(outcome.writeStatus.first(), writeStatus);
    if (!ignoreReadAfterWrite) {
        // The read-back reports even an unchanged value.
        QTRY_COMPARE_WITH_TIMEOUT(outcome.readStatus.size(), 1, kOutcomeWaitMs);
        QCOMPARE(outcome.readStatus.first(), int(RegGetOk));
    }
    QTRY_COMPARE_WITH_TIMEOUT(wireOf(sim->bus(), 5), wire, kOutcomeWaitMs);
    QCOMPARE(request.writeQueueSize(), 0);
    QCOMPARE(counters.messages, counted.isEmpty() ? QStringList() : QStringList{counted});
}

void TestControllerService::indexedAccessSetsIndexRegisterFirst_data()
{
    QTest::addColumn<bool>("write");
    QTest::addColumn<int>("faultKind");
    QTest::addColumn<int>("readStatus");
    QTest::addColumn<QStringList>("wire");
    QTest::addColumn<QString>("counted");

    const QString index3 = QStringLiteral("W8F:03000000");
    const QString index7 = QStringLiteral("W8F:07000000");
    QTest::newRow("read") << false << int(SimFaultNone) << 0 << QStringList{index3, "R6C"} << QString();
    QTest::newRow("read-index-write-timed-out-starts-again")
        << false << int(SimFaultDropReply) << 0 << QStringList{index3, index3, "R6C"}
        << QStringLiteral("timeout Register 0x6C.(Wr 0x8F) read");
    QTest::newRow("read-index-write-refused-ends")
        << false << int(SimFaultNackRegister) << 2 << QStringList{index3}
        << QStringLiteral("nack Register 0x6C.(Wr 0x8F) read");
    QTest::newRow("write-then-read-back")
        << true << int(SimFaultNone) << 0 << QStringList{index7, "W6C:1122", index7, "R6C"} << QString();
    QTest::newRow("write-index-write-timed-out-starts-again")
        << true << int(SimFaultDropReply) << 0
        << QStringList{index7, index7, "W6C:1122", index7, "R6C"}
        << QStringLiteral("timeout Register 0x6C.(Wr 0x8F) write");
}

void TestControllerService::indexedAccessSetsIndexRegisterFirst()
{
    QFETCH(bool, write);
    QFETCH(int, faultKind);
    QFETCH(int, readStatus);
    QFETCH(QStringList, wire);
    QFETCH(QString, counted);

    auto rig = startBus({avrModule(5)}, false);
    QVERIFY(rig);
    KSDevice *device = rig->controller()->deviceGet(5);
    CounterProbe counters(device);
    sim->bus()->clearCounters();
    if (faultKind != SimFaultNone)
        QVERIFY(sim->bus()->addFault(5, fault(SimFaults(faultKind), kRegIndex, 1)));

    KSRegister &request = moduleFiveRequest(*rig, kRegIndexed, RegDataRaw);
    request.setIsIndex(true, false, false, 3, 3, 1);
    if (write)
        QVERIFY(request.setWriteContent(QByteArray::fromHex("1122"), RegWriteNormal, 7));
    else
        request.setReadRequest();
    RequestProbe outcome(&request);
    rig->controller()->readWriteRegsAppend(&request);

    QTRY_COMPARE_WITH_TIMEOUT(outcome.readStatus.size(), 1, kOutcomeWaitMs);
    QCOMPARE(outcome.readStatus.first(), readStatus);
    QCOMPARE(outcome.readIndex.first(), write ? 7u : 3u);
    if (write) {
        QCOMPARE(outcome.writeStatus, QList<int>{0});
        QCOMPARE(outcome.writeIndex, QList<uint>{7});
    }
    QCOMPARE(wireOf(sim->bus(), 5), wire);
    QCOMPARE(counters.messages, counted.isEmpty() ? QStringList() : QStringList{counted});
}

void TestControllerService::busyRetryIsPacedAndHoldsItsModule()
{
    // Both modules poll on their own.
    auto rig = startBus({avrModule(5), avrModule(6)}, true);
    QVERIFY(rig);
    KSDevice *five = rig->controller()->deviceGet(5);
    KSDevice *six = rig->controller()->deviceGet(6);
    const QString busy = QStringLiteral("busy Register 0x6A read");

    for (int pass = 1;; ++pass) {
        // Module 5's request is busy three times.
        sim->bus()->clearFaults(5);
        QVERIFY(sim->bus()->addFault(5, fault(SimFaultBusy, kRegUnpolled, 3)));
        KSRegister &request = moduleFiveRequest(*rig, kRegUnpolled, RegDataRaw);
        request.setReadRequest();
        RequestProbe outcome(&request);
        CounterProbe countedFive(five);
        CounterProbe countedSix(six);
        const SendClock &sent =
            rig->keep(std::make_unique<SendClock>(*rig, 5, kRegUnpolled));
        sim->bus()->clearCounters();
        rig->controller()->readWriteRegsAppend(&request);
        QTRY_COMPARE_WITH_TIMEOUT(outcome.readStatus.size(), 1, kOutcomeWaitMs);
        // A held-back reply brings retries of its own, at once: the pass is
        // made again, and the last one allowed is checked whatever it met.
        if (pass < kHeldBackPasses && (heldBack(countedFive) || heldBack(countedSix))) {
            qInfo() << "pass" << pass << "had a reply held back:" << countedFive.messages
                    << countedSix.messages;
            continue;
        }
        QCOMPARE(outcome.readStatus.first(), int(RegGetOk));
        QCOMPARE(countedFive.messages, QStringList({busy, busy, busy}));
        QCOMPARE(countedSix.messages, QStringList());

        const QList<tSimTelegram> log = sim->bus()->telegramLog();
        QList<int> sends; // positions of the request's telegrams in the log
        for (int i = 0; i < log.size(); ++i) {
            if (log.at(i).destination == 5 && log.at(i).reg == kRegUnpolled)
                sends << i;
        }
        QCOMPARE(sends.size(), 4);
        // Retries taken at least 100 ms apart (the first may go at once). Two
        // takes lie no farther apart than the later trace and the loop's turn
        // before the earlier one: that span is never shorter than the pacing,
        // however late a frame is traced, and without pacing it is a few
        // milliseconds.
        const QList<SendClock::Send> clocked = sent.sends();
        QCOMPARE(clocked.size(), sends.size());
        for (int k = 2; k < clocked.size(); ++k) {
            QVERIFY(clocked.at(k - 1).loopNs >= 0);
            const qint64 widestNs = clocked.at(k).tracedNs - clocked.at(k - 1).loopNs;
            QVERIFY2(widestNs >= kBusyPacingMs * qint64(1000000),
                     qPrintable(QStringLiteral("retry %1 taken at most %2 ms after retry %3")
                                    .arg(k)
                                    .arg(double(widestNs) / 1e6, 0, 'f', 3)
                                    .arg(k - 1)));
        }
        // Meanwhile module 5 is asked for nothing else, while module 6 is served.
        int toSix = 0;
        for (int i = sends.first() + 1; i < sends.last(); ++i) {
            if (sends.contains(i))
                continue;
            QVERIFY2(log.at(i).destination != 5, qPrintable(QString::number(log.at(i).reg, 16)));
            toSix += log.at(i).destination == 6;
        }
        QVERIFY(toSix > 0);
        return;
    }
}

void TestControllerService::serialSpeedChangeAfterDiscovery_data()
{
    QTest::addColumn<bool>("serial");
    QTest::addColumn<bool>("allowed");
    QTest::addColumn<int>("speedWrites");
    QTest::newRow("serial-port") << true << true << 1;
    QTest::newRow("serial-port-speed-change-off") << true << false << 0;
    QTest::newRow("network-port") << false << true << 0;
}

void TestControllerService::serialSpeedChangeAfterDiscovery()
{
    QFETCH(bool, serial);
    QFETCH(bool, allowed);
    QFETCH(int, speedWrites);

    tSimModuleConfig fast = avrModule(5);
    fast.moduleType = kSpeedCapableType;
    fast.speedCap = 2;
    sim->bus()->addModule(fast);
    QString port = QStringLiteral("Bus");
    if (serial) {
        if (!sim->startPty())
            QSKIP("no pseudo-terminal available");
        port = sim->ptyPath();
        BusRig::addSerialPort(handler, port, kReplyTimeoutMs);
    } else {
        QVERIFY(sim->startTcp());
        BusRig::addNetworkPort(handler, port, sim->tcpPort(), 0, kReplyTimeoutMs);
    }
    BusRig::setSpecificRange(handler, 5, 5);
    // Declared before the rig, so they outlive its worker thread.
    QList<int> switches;
    QMutex switchesLock;
    BusRig rig(handler, port, true, true);
    rig.controller()->setSpeedChangeAllowed(allowed);
    connect(rig.controller(), &KSController::sigChangeSerialSpeed, rig.controller(),
            [&](qint8 speedCap) {
                QMutexLocker locker(&switchesLock);
                switches << speedCap;
            },
            Qt::DirectConnection);
    QVERIFY(rig.open());
    QVERIFY(rig.waitMode(5, DevModeNormal, kDiscoveryWaitMs));
    QCOMPARE(rig.controller()->deviceGet(5)->getModuleSpeedCap(), qint8(2));

    // The module keeps being served after the switch.
    const int served = sim->bus()->telegramCount(5);
    QTRY_VERIFY_WITH_TIMEOUT(sim->bus()->telegramCount(5) >= served + kPollGroupSize, kOutcomeWaitMs);
    QCOMPARE(sim->bus()->telegramCount(5, kRegSpeedCap, kTypeWrite), speedWrites);
    if (speedWrites) {
        const QStringList wire = wireOf(sim->bus(), 5);
        QCOMPARE(wire.count(QStringLiteral("W68:02")), 1);
        QMutexLocker locker(&switchesLock);
        QCOMPARE(switches, QList<int>{2});
    }
    QCOMPARE(rig.controller()->deviceGet(5)->getDeviceMode(), DevModeNormal);
}

void TestControllerService::requestThatCannotWaitForRetryEndsWithFailure()
{
    // Two requests of module 5 time out while module 6 takes turns in the
    // service: the second finds the first waiting in the time-out queue of
    // its module, and must still end.
    auto rig = startBus({avrModule(5), avrModule(6)}, false);
    QVERIFY(rig);
    sim->bus()->clearCounters();
    QVERIFY(sim->bus()->addFault(5, fault(SimFaultSilent, kRegPcbVersion, -1)));
    QVERIFY(sim->bus()->addFault(5, fault(SimFaultSilent, kRegBootVersion, 1)));
    KSRegister &first = moduleFiveRequest(*rig, kRegPcbVersion, RegDataRaw);
    KSRegister &second = moduleFiveRequest(*rig, kRegBootVersion, RegDataRaw);
    first.setReadRequest();
    second.setReadRequest();
    RequestProbe firstOutcome(&first);
    RequestProbe secondOutcome(&second);
    rig->controller()->readWriteRegsAppend(&first);
    rig->controller()->readWriteRegsAppend(&second);

    QTRY_COMPARE_WITH_TIMEOUT(secondOutcome.readStatus, QList<int>{RegGetTimeout}, kOutcomeWaitMs);
    QCOMPARE(sim->bus()->telegramCount(5, kRegBootVersion, kTypeRead), 1);
    QTRY_COMPARE_WITH_TIMEOUT(firstOutcome.readStatus, QList<int>{RegGetTimeout}, kOutcomeWaitMs);
    QCOMPARE(sim->bus()->telegramCount(5, kRegPcbVersion, kTypeRead), 5);
}

// ---- Exclusive module ---------------------------------------------------------------

void TestControllerService::uploadServesOnlyItsModuleThenReleasesBus()
{
    auto rig = startBus({avrModule(3), avrModule(4), avrModule(5)}, true);
    QVERIFY(rig);
    KSController *c = rig->controller();
    KSDevice *uploading = c->deviceGet(4);
    // What the bus looks like while the first record goes out, seen from the
    // worker thread itself (a short transfer may be over before a queued
    // event reaches this thread). The handler may still run in the worker as
    // this function returns, so its data is shared, not on this stack.
    struct BusDuringTransfer
    {
        QMutex lock;
        bool seen = false;
        bool otherEnabled = true;
        int otherMode = -1;
        bool uploaderEnabled = false;
        int exclusive = -1;
    };
    auto during = std::make_shared<BusDuringTransfer>();
    QObject probeContext;
    connect(uploading, &KSDevice::sigDeviceUploadProgress, &probeContext,
            [during, c, uploading](KSDevice *, int) {
                QMutexLocker locker(&during->lock);
                if (during->seen)
                    return;
                during->seen = true;
                during->otherEnabled =
                    c->deviceGet(3)->getDeviceEnabled() || c->deviceGet(5)->getDeviceEnabled();
                during->otherMode = int(c->deviceGet(3)->getDeviceMode());
                during->uploaderEnabled = uploading->getDeviceEnabled();
                during->exclusive = c->getExclusiveDevice();
            },
            Qt::DirectConnection);
    QVERIFY(uploading->requestUpload(applicationImage(0x41, 20)));

    QTRY_COMPARE_WITH_TIMEOUT(rig->events().uploadStarted, QList<int>{4}, kOutcomeWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT((QMutexLocker(&during->lock), during->seen), kOutcomeWaitMs);
    {
        QMutexLocker locker(&during->lock);
        QCOMPARE(during->otherEnabled, false);
        QCOMPARE(during->otherMode, int(DevModeDisabled));
        QVERIFY(during->uploaderEnabled);
        QCOMPARE(during->exclusive, 4);
    }

    QTRY_COMPARE_WITH_TIMEOUT(rig->events().uploadEnded, (QList<QPair<int, int>>{{4, UplNoError}}),
                              kOutcomeWaitMs);
    QCOMPARE(sim->bus()->completedTransfers(4), 1);
    QCOMPARE(c->getExclusiveDevice(), -1);
    // The others were enabled again and run their discovery once more.
    QVERIFY(rig->waitMode(3, DevModeNormal));
    QVERIFY(rig->waitMode(5, DevModeNormal));
    QVERIFY(rig->waitMode(4, DevModeNormal));

    // From the entry command to the last record nobody else was asked.
    const QList<tSimTelegram> log = sim->bus()->telegramLog();
    int from = -1;
    int to = -1;
    for (int i = 0; i < log.size(); ++i) {
        if (log.at(i).destination == 4 && log.at(i).reg == kRegUploadEntry && from < 0)
            from = i;
        if (log.at(i).destination == 4 && log.at(i).reg == kRegUploadRecord)
            to = i;
    }
    QVERIFY(from >= 0 && to > from);
    for (int i = from; i <= to; ++i)
        QCOMPARE(int(log.at(i).destination), 4);
}

void TestControllerService::moduleLeavingTransferReleasesBus_data()
{
    QTest::addColumn<bool>("disable");
    QTest::newRow("disabled") << true;
    QTest::newRow("forced-to-normal") << false;
}

void TestControllerService::moduleLeavingTransferReleasesBus()
{
    QFETCH(bool, disable);
    // A slow module: its transfer takes long enough to be interrupted.
    auto rig = startBus({avrModule(3), avrModule(4, 2), avrModule(5)}, true);
    QVERIFY(rig);
    KSController *c = rig->controller();
    KSDevice *uploading = c->deviceGet(4);
    QVERIFY(uploading->requestUpload(applicationImage(0x41, 150)));
    QTRY_VERIFY_WITH_TIMEOUT(!rig->events().uploadProgress.isEmpty(), kOutcomeWaitMs);
    QCOMPARE(c->deviceGet(3)->getDeviceEnabled(), false);

    // The transfer is left without its end: no sigDeviceUploadEnded comes.
    if (disable)
        uploading->deviceSetEnabled(false);
    else
        uploading->setForcedMode(DevModeNormal);

    QTRY_COMPARE_WITH_TIMEOUT(c->getExclusiveDevice(), -1, kOutcomeWaitMs);
    QVERIFY(rig->waitMode(3, DevModeNormal));
    QVERIFY(rig->waitMode(5, DevModeNormal));
    // A disabled module stays disabled and its transfer never ends; a forced
    // one goes on from its mode (its bootloader may take it back into the
    // transfer, whose end then changes nothing more).
    QCOMPARE(uploading->getDeviceEnabled(), !disable);
    if (disable) {
        QCOMPARE(uploading->getDeviceMode(), DevModeDisabled);
        QVERIFY(rig->events().uploadEnded.isEmpty());
    }
}

void TestControllerService::logDownloadElsewhereLeavesTransferAlone()
{
    auto rig = startBus({avrModule(3), avrModule(4), avrModule(5)}, true);
    QVERIFY(rig);
    KSController *c = rig->controller();
    KSDevice *uploading = c->deviceGet(4);
    KSDevice *other = c->deviceGet(3);
    QVERIFY(uploading->requestUpload(applicationImage(0x41, 60)));
    QTRY_COMPARE_WITH_TIMEOUT(rig->events().uploadStarted, QList<int>{4}, kOutcomeWaitMs);

    // The device logger switches a log of another module to optimized.
    other->setHasFastLog(true);
    other->setDeviceOptimizedFastLogDownload(true);
    QVERIFY(other->getLogOptimized());

    QTRY_COMPARE_WITH_TIMEOUT(rig->events().uploadEnded, (QList<QPair<int, int>>{{4, UplNoError}}),
                              kOutcomeWaitMs);
    QCOMPARE(sim->bus()->completedTransfers(4), 1);
    QVERIFY(uploading->getDeviceEnabled());
}

FLASH_TEST_MAIN(TestControllerService)
#include "tst_controller_service.moc"
