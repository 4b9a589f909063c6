// ctest-label: unit
// The module object: mode rules and signal order, register decoding, the
// discovery sequence and normal-mode service on the module bench, the rest
// after a time-out, and calls from another thread.
#include "flashtest.h"
#include "ksdevice.h"
#include "modulebench.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QThread>

namespace {

constexpr int kRestWaitMs = 5000;        // the 3000 ms rest plus slack
constexpr int kCrossThreadWaitMs = 5000; // discovery in the worker thread
// A limit, not a waiting time. An answering module is in normal mode after 22 passes: 20
// registers, one pass for the log decision and one that ends the discovery. Reaching 100 means
// that the discovery is stuck.
constexpr int kDiscoveryPasses = 100;

// Pads to four digits, so 0x31 becomes 0x0031. The digits are put in upper case before the prefix
// is added, which keeps the x small.
QString hexType(ushort type)
{
    return QStringLiteral("0x%1").arg(QString::number(type, 16).toUpper().rightJustified(4, '0'));
}

// Records the module object's signals, in order, as short texts.
class SignalLog : public QObject
{
public:
    // The log is the context object of the connections, so they end with it and the lambdas never
    // run on a destroyed log. Their type is automatic: with module and log in one thread, a line
    // is added while the signal is being emitted, so the list keeps the true order.
    explicit SignalLog(KSDevice *d)
    {
        // Copied into each of the lambdas below; the copies share the one list through the
        // captured this pointer.
        auto add = [this](const QString &line) {
            QMutexLocker locker(&mutex);
            lines << line;
        };
        connect(d, &KSDevice::sigDeviceModeChanged, this,
                [add](KSDevice *, DevModes o, DevModes n, DevErrors e) {
                    // Old mode, new mode and error as numbers: "mode:1>5:2" is a move from mode 1
                    // to mode 5 with error 2. The flags further down print as 0 or 1.
                    add(QStringLiteral("mode:%1>%2:%3").arg(o).arg(n).arg(e));
                });
        connect(d, &KSDevice::sigDeviceReady, this, [add](KSDevice *) { add("ready"); });
        connect(d, &KSDevice::sigDeviceTypeChanged, this, [add](KSDevice *, ushort o, ushort n) {
            add(QStringLiteral("type:%1>%2").arg(hexType(o), hexType(n)));
        });
        connect(d, &KSDevice::sigDeviceEnableChanged, this,
                [add](KSDevice *, bool on) { add(QStringLiteral("enable:%1").arg(on)); });
        connect(d, &KSDevice::sigDeviceLiveChanged, this,
                [add](KSDevice *, bool on) { add(QStringLiteral("live:%1").arg(on)); });
        connect(d, &KSDevice::sigDeviceDescChanged, this,
                [add](KSDevice *, QString t) { add(QStringLiteral("desc:%1").arg(t)); });
        connect(d, &KSDevice::sigDeviceBlVerChanged, this, [add](KSDevice *, ushort v, QString t) {
            add(QStringLiteral("blver:%1:%2").arg(v).arg(t));
        });
        connect(d, &KSDevice::sigDeviceFwVerChanged, this, [add](KSDevice *, ushort v, QString t) {
            add(QStringLiteral("fwver:%1:%2").arg(v).arg(t));
        });
        connect(d, &KSDevice::sigDeviceSysTypeChanged, this,
                [add](KSDevice *, uchar v) { add(QStringLiteral("sys:%1").arg(v)); });
        connect(d, &KSDevice::sigDeviceUploadRequested, this, [add](KSDevice *) { add("uplreq"); });
        connect(d, &KSDevice::sigDeviceLogOptimizedChanged, this,
                [add](KSDevice *, bool on) { add(QStringLiteral("logopt:%1").arg(on)); });
        connect(d, &KSDevice::sigDeviceFastLogOptimizedChanged, this,
                [add](KSDevice *, bool on) { add(QStringLiteral("fastopt:%1").arg(on)); });
        connect(d, &KSDevice::sigDeviceSlowLogOptimizedChanged, this,
                [add](KSDevice *, bool on) { add(QStringLiteral("slowopt:%1").arg(on)); });
        connect(d, &KSDevice::sigDeviceMainLogOptimizedChanged, this,
                [add](KSDevice *, bool on) { add(QStringLiteral("mainopt:%1").arg(on)); });
        connect(d, &KSDevice::sigDeviceTextLogOptimizedChanged, this,
                [add](KSDevice *, bool on) { add(QStringLiteral("textopt:%1").arg(on)); });
        connect(d, &KSDevice::sigDeviceHasFastLogChanged, this,
                [add](KSDevice *, bool on) { add(QStringLiteral("hasfast:%1").arg(on)); });
        connect(d, &KSDevice::sigDeviceHasSlowLogChanged, this,
                [add](KSDevice *, bool on) { add(QStringLiteral("hasslow:%1").arg(on)); });
        connect(d, &KSDevice::sigDeviceHasMainLogChanged, this,
                [add](KSDevice *, bool on) { add(QStringLiteral("hasmain:%1").arg(on)); });
        connect(d, &KSDevice::sigDeviceHasTextLogChanged, this,
                [add](KSDevice *, bool on) { add(QStringLiteral("hastext:%1").arg(on)); });
        // Builds one slot per log, differing only in the name put before the line. The name is
        // captured as a pointer, which holds because the callers pass string literals.
        auto status = [add](const char *name) {
            return [add, name](KSDevice *, QString, uint h, uint t, uint l, bool ok) {
                add(QStringLiteral("%1Status:%2,%3,%4,%5")
                        .arg(QLatin1String(name))
                        .arg(h)
                        .arg(t)
                        .arg(l)
                        .arg(ok));
            };
        };
        connect(d, &KSDevice::sigDeviceFastLogStatus, this, status("fast"));
        connect(d, &KSDevice::sigDeviceSlowLogStatus, this, status("slow"));
        connect(d, &KSDevice::sigDeviceMainLogStatus, this, status("main"));
        connect(d, &KSDevice::sigDeviceTextLogStatus, this, status("text"));
        // Same scheme for records. Two of the numbers are left out; the line has the index and the
        // data in hex, as in "fastRead:5:" followed by the bytes.
        auto record = [add](const char *name) {
            return [add, name](KSDevice *, QString, uint, uint, uint index, QByteArray data) {
                add(QStringLiteral("%1Read:%2:%3")
                        .arg(QLatin1String(name))
                        .arg(index)
                        .arg(QString::fromLatin1(data.toHex())));
            };
        };
        connect(d, &KSDevice::sigDeviceFastLogRead, this, record("fast"));
        connect(d, &KSDevice::sigDeviceSlowLogRead, this, record("slow"));
        connect(d, &KSDevice::sigDeviceMainLogRead, this, record("main"));
        connect(d, &KSDevice::sigDeviceTextLogRead, this, record("text"));
    }

    // Returns the lines so far and empties the list under one lock, so no line can slip in between
    // copying and clearing. Tests call it to start a new step with an empty log.
    QStringList take()
    {
        QMutexLocker locker(&mutex);
        const QStringList out = lines;
        lines.clear();
        return out;
    }

    // Looks without emptying, so a later take() still returns these lines.
    QStringList matching(const QString &prefix)
    {
        QMutexLocker locker(&mutex);
        QStringList out;
        for (const QString &line : qAsConst(lines)) {
            if (line.startsWith(prefix))
                out << line;
        }
        return out;
    }

private:
    QMutex mutex;
    QStringList lines;
};

// The smallest package the tests need. moduleType is what requestUpload() compares with the
// module's own type, and programType decides whether the bootloader or the firmware version is
// cleared by the request.
tFirmwareData firmwareFor(quint16 type, int programType)
{
    tFirmwareData fw;
    fw.moduleType = type;
    fw.programType = programType;
    fw.versionText = QStringLiteral("2.00");
    fw.versionNumber = 200;
    fw.hexLines = QStringList{QStringLiteral(":00000001FF")};
    return fw;
}

// Both modes end the wait, because a discovered module may be in either. Returns false when the
// limit of passes is used up first, so callers wrap it in QVERIFY.
bool discover(ModuleBench &bench, KSDevice &device)
{
    return bench.runUntil(
        [&device]() {
            const DevModes m = device.getDeviceMode();
            return m == DevModeNormal || m == DevModeDownloadingLog;
        },
        kDiscoveryPasses);
}

// The decoded value of one register, as text.
QString decoded(const KSDevice &d, quint8 reg)
{
    switch (reg) {
    case KSDevice::kRegModuleType:
        return hexType(d.getDeviceType());
    case KSDevice::kRegSysType:
        return QString::number(d.getDeviceSysType());
    case KSDevice::kRegPcbVersion:
        return QString::number(d.getPCBVersion());
    case KSDevice::kRegStatusBits:
        return QString::number(d.getStatusBits(), 16);
    case KSDevice::kRegErrorCode:
        return QString::number(d.getErrorCode(), 16);
    case KSDevice::kRegAccessCode:
        return QString::number(d.getAccessStatus());
    case KSDevice::kRegBootloaderVersion:
        return QStringLiteral("%1|%2").arg(d.getBootloadVer()).arg(d.getBootloadStr());
    case KSDevice::kRegFirmwareVersion:
        return QStringLiteral("%1|%2").arg(d.getFirmwareVer()).arg(d.getFirmwareStr());
    case KSDevice::kRegModuleSerial:
        return d.getModuleSerial();
    case KSDevice::kRegPcbSerial:
        return d.getPCBSerial();
    case KSDevice::kRegUserArea:
        return d.getUserArea();
    case KSDevice::kRegSpeedCap:
        return QString::number(d.getModuleSpeedCap());
    // Registers without a decoded value, such as those of the logs, give an empty text.
    default:
        return QString();
    }
}

// Delivers one final read outcome through the register, as the controller does.
void deliver(KSDevice &d, quint8 regId, RegGetStatusTypes status, const QByteArray &data,
             bool requested = true)
{
    KSRegister *reg = d.registerGet(regId);
    QVERIFY(reg);
    // The request flag matters for the outcome: a requested read is reported even if the value has
    // not changed, an unrequested one only if it has. repeatedReplyEmitsOnlyWhenRequested relies
    // on passing false.
    if (requested)
        reg->setReadRequest();
    reg->readResult(status, data, 0, true);
}

// The expected order of the first 20 requests, shared by the AVR and the PIC test. The first entry
// is read in mode 1, the others in mode 2.
const QList<quint8> kDiscoveryOrder = {0x61, 0x6D, 0xFF, 0x6B, 0x62, 0x66, 0x67,
                                       0x63, 0x64, 0x65, 0x6E, 0x8D, 0x68, 0x8E,
                                       0x84, 0x85, 0x86, 0x88, 0x89, 0x8A};

} // namespace

// The module is driven in three ways. Mode tests set the mode directly, decoding tests hand one
// reply to a register through deliver(), and the rest let a ModuleBench run passes against a
// scripted module that answers, refuses or stays silent. What comes out is checked through the
// getters and through SignalLog, where the order of the lines counts.
class TestDevice : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    // Modes
    void modeSetterRules_data();
    void modeSetterRules();
    void readyComesBeforeNormalWithLockReleased();
    void changeDuringReadyStands();
    void sameModeOtherErrorIsStoredSilently();
    void enablingRestartsDiscovery();
    void requestUploadAcceptedOnlyInModes_data();
    void requestUploadAcceptedOnlyInModes();
    void requestUploadRefusesOtherModuleType();
    void requestUploadSignalOrder_data();
    void requestUploadSignalOrder();
    void serviceStepByMode_data();
    void serviceStepByMode();
    void timeoutRestsThreeSecondsThenRestarts();

    // Decoding
    void decodeRegister_data();
    void decodeRegister();
    void moduleTypeReplyMovesModeOn_data();
    void moduleTypeReplyMovesModeOn();
    void repeatedReplyEmitsOnlyWhenRequested();
    void readFailureRule_data();
    void readFailureRule();
    void sysTypeRefusedReadsZero();
    void uploadStatusValues_data();
    void uploadStatusValues();

    // Discovery and normal service on the bench
    void discoveryOrderOnAvrModule();
    void discoveryOnPicModuleToleratesSilence();
    void normalPollingCycle();
    void logDecision_data();
    void logDecision();
    void logRecordRead_data();
    void logRecordRead();
    void logRefusedDuringOptimizedDownloadEndsIt();

    // Logs, counters, identity
    void optimizedDownloadSignalOrder();
    void optimizedAgainWithOtherLogAlreadyOptimized();
    void hasLogSettersExcludePartner();
    void logStatusOfAbsentLogIsZero();
    void countersCountAndReport();
    void uniqueId_data();
    void uniqueId();
    void hexToBytes_data();
    void hexToBytes();
    void registerMapOperations();

    // Threads
    void uploadRequestFromMainThreadWhileWorkerServices();
};

void TestDevice::initTestCase()
{
    // Done once before the first test. Queued signals and signal spies need these parameter types
    // known to Qt by name, and the thread test at the end receives its signals queued.
    KSRegister::registerMetaTypes();
    KSUpload::registerMetaTypes();
    KSDevice::registerMetaTypes();
    KSDevice::registerMetaTypes(); // idempotent
    // Looking a type up by name gives UnknownType if nobody registered it.
    QVERIFY(QMetaType::type("DevModes") != QMetaType::UnknownType);
    QVERIFY(QMetaType::type("DevErrors") != QMetaType::UnknownType);
    QVERIFY(QMetaType::type("KSCloudConnection::tCloudConnectionState")
            != QMetaType::UnknownType);
}

// ---- Modes ---------------------------------------------------------------------------

void TestDevice::modeSetterRules_data()
{
    QTest::addColumn<int>("target");
    QTest::addColumn<bool>("clearsImage");
    QTest::addColumn<bool>("ready");
    QTest::addColumn<bool>("rests");
    // The starting point is mode 6 with an image held. The image survives in modes 3, 4, 5, 6 and
    // 8 and is dropped in the others; mode 3 alone announces the module as ready, and mode 5 alone
    // starts a rest.
    QTest::newRow("0-disabled") << 0 << true << false << false;
    QTest::newRow("1-analyze") << 1 << true << false << false;
    QTest::newRow("2-analyze") << 2 << true << false << false;
    QTest::newRow("3-normal") << 3 << false << true << false;
    QTest::newRow("4-log") << 4 << false << false << false;
    QTest::newRow("5-timeout") << 5 << false << false << true;
    QTest::newRow("6-upload-start") << 6 << false << false << false;
    QTest::newRow("7-upload-error") << 7 << true << false << false;
    QTest::newRow("8-uploading") << 8 << false << false << false;
    QTest::newRow("9-complete") << 9 << true << false << false;
    QTest::newRow("10-needs-fw") << 10 << true << false << false;
    QTest::newRow("11-power-cycle") << 11 << true << false << false;
}

void TestDevice::modeSetterRules()
{
    QFETCH(int, target);
    QFETCH(bool, clearsImage);
    QFETCH(bool, ready);
    QFETCH(bool, rests);
    KSDevice d(5, 0x31, true, true, "m");
    // Uploads are accepted in modes 3, 7 and 10 only, so a new module, which starts in mode 1, has
    // to be forced into one of them first.
    d.setForcedMode(DevModeNormal);
    QVERIFY(d.requestUpload(firmwareFor(0x31, ProgramTypeApplication)));
    QCOMPARE(d.getUploadDetails().moduleType, quint16(0x31));
    // Created after the request, so the signals of the request itself are not in the list.
    SignalLog log(&d);

    d.setMode(DevModes(target), DevErrUpload, UplSyncError);
    QCOMPARE(int(d.getDeviceMode()), target);
    QCOMPARE(d.getDeviceError(), DevErrUpload);
    QCOMPARE(d.getUploadError(), UplSyncError);
    QCOMPARE(d.getUploadDetails().moduleType == 0, clearsImage);
    QStringList expected;
    if (ready)
        expected << "ready";
    // Target 6 is the mode the module is in already: the errors are stored, but no mode signal is
    // sent. For the others the 9 at the end is DevErrUpload.
    if (target != DevModeUploadStart)
        expected << QStringLiteral("mode:6>%1:9").arg(target);
    QCOMPARE(log.take(), expected);
    if (rests) {
        // A resting module hands out no register, and asking it does not end the rest early.
        QVERIFY(!d.serviceStep());
        QCOMPARE(d.getDeviceMode(), DevModeTimeout);
    }
}

void TestDevice::readyComesBeforeNormalWithLockReleased()
{
    KSDevice d(5, 0x31, true, true, "m");
    d.setForcedMode(DevModeAnalyze);
    QStringList order;
    // Direct receivers call back into the module: with the lock held they
    // would hang.
    connect(&d, &KSDevice::sigDeviceReady, this, [&](KSDevice *dev) {
        order << QStringLiteral("ready:mode=%1").arg(dev->getDeviceMode());
    });
    connect(&d, &KSDevice::sigDeviceModeChanged, this,
            [&](KSDevice *dev, DevModes, DevModes n) {
                order << QStringLiteral("mode:%1:now=%2").arg(n).arg(dev->getDeviceMode());
            });
    d.setMode(DevModeNormal, DevErrNone, UplNoError);
    // While the ready signal runs, the module still reports the old mode 2; by the mode signal it
    // reports 3. A receiver of the ready signal must not take the mode for normal yet.
    QCOMPARE(order, (QStringList{"ready:mode=2", "mode:3:now=3"}));
}

void TestDevice::changeDuringReadyStands()
{
    KSDevice d(5, 0x31, true, true, "m");
    d.setForcedMode(DevModeAnalyze);
    // Disables the module from inside the ready signal, in the middle of the change to normal
    // mode.
    connect(&d, &KSDevice::sigDeviceReady, this,
            [](KSDevice *dev) { dev->deviceSetEnabled(false); });
    // Connected after the lambda above, so for one ready signal the lambda runs first. Its
    // disabling is therefore logged before the ready line, although ready was emitted earlier.
    SignalLog log(&d);
    d.setMode(DevModeNormal, DevErrNone, UplNoError);
    // The change to mode 3 is given up once a receiver has changed the mode; otherwise the module
    // would be back in service although it was just disabled.
    QCOMPARE(d.getDeviceMode(), DevModeDisabled);
    QCOMPARE(log.take(), (QStringList{"mode:2>0:0", "enable:0", "ready"}));
}

void TestDevice::sameModeOtherErrorIsStoredSilently()
{
    KSDevice d(5, 0x31, true, true, "m");
    SignalLog log(&d);
    // Mode 1 is where an enabled module starts, so only the error differs here. Receivers of the
    // mode signal do not learn of such a change.
    d.setMode(DevModeAnalyzeType, DevErrComOnRead, UplNoError);
    QCOMPARE(d.getDeviceError(), DevErrComOnRead);
    QVERIFY(log.take().isEmpty());
}

void TestDevice::enablingRestartsDiscovery()
{
    // The fourth argument is the enabled flag; a module created disabled starts in mode 0 and
    // gives serviceStep() nothing to send.
    KSDevice d(9, 0x31, true, false, "m");
    QCOMPARE(d.getDeviceMode(), DevModeDisabled);
    QVERIFY(!d.serviceStep());
    SignalLog log(&d);
    d.deviceSetEnabled(true);
    QCOMPARE(log.take(), (QStringList{"mode:0>1:0", "enable:1"}));
    d.deviceSetEnabled(true);
    // Away from mode 1, so that a repeated enabling which restarted the discovery could not go
    // unnoticed.
    d.setForcedMode(DevModeNormal);
    log.take();
    d.deviceSetEnabled(true); // same value: nothing, whatever the mode
    QCOMPARE(d.getDeviceMode(), DevModeNormal);
    QVERIFY(log.take().isEmpty());
    d.deviceSetEnabled(false);
    QCOMPARE(log.take(), (QStringList{"mode:3>0:0", "enable:0"}));
    d.deviceSetLive(false);
    d.deviceSetLive(false);
    d.setDeviceDesc("new");
    d.setDeviceDesc("new");
    // Four calls, two lines: setting a value that is already there is not reported.
    QCOMPARE(log.take(), (QStringList{"live:0", "desc:new"}));
}

void TestDevice::requestUploadAcceptedOnlyInModes_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("accepted");
    // All twelve modes are listed, with normal, upload error and needs firmware as the accepting
    // ones.
    for (int m = 0; m <= 11; ++m)
        QTest::newRow(qPrintable(QStringLiteral("mode-%1").arg(m)))
            << m << (m == 3 || m == 7 || m == 10);
}

void TestDevice::requestUploadAcceptedOnlyInModes()
{
    QFETCH(int, mode);
    QFETCH(bool, accepted);
    KSDevice d(5, 0x31, true, true, "m");
    d.setForcedMode(DevModes(mode));
    SignalLog log(&d);
    // The image matches the module type, so the mode alone decides here;
    // requestUploadRefusesOtherModuleType covers the other condition.
    QCOMPARE(d.requestUpload(firmwareFor(0x31, ProgramTypeBootloader)), accepted);
    QCOMPARE(int(d.getDeviceMode()), accepted ? int(DevModeUploadStart) : mode);
    if (!accepted)
        QVERIFY(log.take().isEmpty());
    // A second request while one is pending is refused.
    QVERIFY(!d.requestUpload(firmwareFor(0x31, ProgramTypeBootloader)));
}

void TestDevice::requestUploadRefusesOtherModuleType()
{
    KSDevice d(5, 0x31, true, true, "m");
    d.setForcedMode(DevModeNormal);
    SignalLog log(&d);
    // An image for type 0x32 on a module of type 0x31. The refusal must leave no trace: no signal,
    // no change of mode, and a module type of 0 in the details, meaning that no image is held.
    QVERIFY(!d.requestUpload(firmwareFor(0x32, ProgramTypeApplication)));
    QCOMPARE(d.getDeviceMode(), DevModeNormal);
    QCOMPARE(d.getUploadDetails().moduleType, quint16(0));
    QVERIFY(log.take().isEmpty());
}

void TestDevice::requestUploadSignalOrder_data()
{
    QTest::addColumn<int>("programType");
    QTest::addColumn<QString>("versionSignal");
    // Version number 0 and an empty text, hence nothing after the last colon. A bootloader upload
    // clears the bootloader version, an application upload the firmware version.
    QTest::newRow("bootloader") << int(ProgramTypeBootloader) << "blver:0:";
    QTest::newRow("application") << int(ProgramTypeApplication) << "fwver:0:";
}

void TestDevice::requestUploadSignalOrder()
{
    QFETCH(int, programType);
    QFETCH(QString, versionSignal);
    KSDevice d(5, 0x31, true, true, "m");
    d.setForcedMode(DevModeUploadNeedsFw);
    SignalLog log(&d);
    QVERIFY(d.requestUpload(firmwareFor(0x31, programType)));
    // The version is cleared forced, although it was 0 already.
    QCOMPARE(log.take(), (QStringList{versionSignal, "mode:10>6:0", "uplreq"}));
    QCOMPARE(d.getUploadError(), UplNoError);
    QCOMPARE(d.getUploadState(), 0);
    QCOMPARE(d.getUploadDetails().programType, programType);
}

void TestDevice::serviceStepByMode_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("request"); // register id, -1 none
    QTest::addColumn<int>("modeAfter");
    QTest::addColumn<int>("analyzeState");
    // One service step from each mode. Mode 9 uses its step to go back to mode 1 without sending
    // anything, and mode 11 keeps asking for the upload status 0xFF, by which the module can leave
    // that mode. Only the discovery step in mode 2 advances the analyze state, from 1 to 2.
    QTest::newRow("0-nothing") << 0 << -1 << 0 << 1;
    QTest::newRow("1-module-type") << 1 << 0x61 << 1 << 1;
    QTest::newRow("2-discovery") << 2 << 0x6D << 2 << 2;
    QTest::newRow("7-nothing") << 7 << -1 << 7 << 1;
    QTest::newRow("9-back-to-analyze") << 9 << -1 << 1 << 1;
    QTest::newRow("10-waits") << 10 << -1 << 10 << 1;
    QTest::newRow("11-upload-status") << 11 << 0xFF << 11 << 0;
}

void TestDevice::serviceStepByMode()
{
    QFETCH(int, mode);
    QFETCH(int, request);
    QFETCH(int, modeAfter);
    QFETCH(int, analyzeState);
    KSDevice d(5, 0x31, true, true, "m");
    d.setForcedMode(DevModes(mode));
    KSRegister *reg = d.serviceStep();
    // No register is shown as -1, which no 8-bit register id can be.
    QCOMPARE(reg ? int(reg->getRegisterId()) : -1, request);
    // The bus side picks up a register by its request flag, so a register handed out without it
    // would not be read.
    if (reg)
        QVERIFY(reg->getReadRequest());
    QCOMPARE(int(d.getDeviceMode()), modeAfter);
    QCOMPARE(d.getAnalyzeState(), analyzeState);
}

void TestDevice::timeoutRestsThreeSecondsThenRestarts()
{
    KSDevice d(3, 0x31, true, true, "m");
    ScriptedModule m = ScriptedModule::avr(3, 0x31);
    // Register 0x6B is the fourth in the discovery order, so three registers are answered before
    // the time-out.
    m.fixed.insert(0x6B, BenchAnswer::silent()); // the system type never answers
    ModuleBench bench(&d, m);

    QElapsedTimer sinceTimeout;
    qint64 restMs = -1;
    connect(&d, &KSDevice::sigDeviceModeChanged, this,
            [&](KSDevice *, DevModes, DevModes n, DevErrors e) {
                // Starts the clock at the first time-out only. The second condition takes the
                // first return to mode 1 after that, so later changes cannot alter the measured
                // rest.
                if (n == DevModeTimeout && e == DevErrTimeoutOnRead && !sinceTimeout.isValid())
                    sinceTimeout.start();
                if (n == DevModeAnalyzeType && sinceTimeout.isValid() && restMs < 0)
                    restMs = sinceTimeout.elapsed();
            });
    QVERIFY(bench.runUntil([&]() { return d.getDeviceMode() == DevModeTimeout; }, 10));
    // Five sends of the system type register, then the rest.
    QCOMPARE(bench.readRegisters().count(0x6B), 5);
    // Each unanswered send counts, not just the final failure of the read.
    QCOMPARE(d.getTimeoutCount(), qulonglong(5));
    // Nothing is sent while resting, even if the mode changes meanwhile.
    QVERIFY(!d.serviceStep());
    // The rest is kept apart from the mode: leaving mode 5 does not shorten it.
    d.setForcedMode(DevModeNormal);
    QVERIFY(!d.serviceStep());
    // The clock restarts before the new rest begins. The measured time can then be slightly too
    // long but never too short, which the comparison with kTimeoutRestMs depends on.
    sinceTimeout.restart();
    d.setForcedMode(DevModeTimeout); // a forced mode 5 starts a new rest

    bench.clearLog();
    bench.start(1);
    QTRY_VERIFY_WITH_TIMEOUT(restMs >= 0, kRestWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(!bench.requests().isEmpty(), kRestWaitMs);
    bench.stop();
    // Only the lower limit is exact; the upper one is the slack in kRestWaitMs, because the return
    // to mode 1 waits for the next step of the bench.
    QVERIFY2(restMs >= KSDevice::kTimeoutRestMs, qPrintable(QString::number(restMs)));
    // Nothing was sent during the rest; the first request after it restarts
    // the discovery.
    QCOMPARE(bench.requests().first(), quint8(0x61));
}

// ---- Decoding --------------------------------------------------------------------

void TestDevice::decodeRegister_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("reg");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QString>("value");
    QTest::addColumn<int>("address"); // the module's bus address
    const QByteArray ten("ABCDEFGHIJ");
    // Replies are low byte first. The second byte equals this PIC module's address 5, so it is
    // taken for the address and dropped, leaving 0x0020. In the next row the module has address 6,
    // and the same bytes read as 0x0520.
    QTest::newRow("type-pic-own-address") << 0x20 << 0x61 << QByteArray("\x20\x05", 2) << "0x0020" << 5;
    QTest::newRow("type-pic-other-address") << 0x20 << 0x61 << QByteArray("\x20\x05", 2) << "0x0520" << 6;
    QTest::newRow("type-avr-two-bytes") << 0x31 << 0x61 << QByteArray("\x34\x00", 2) << "0x0034" << 5;
    QTest::newRow("type-one-byte") << 0x31 << 0x61 << QByteArray("\x77", 1) << "0x0077" << 5;
    QTest::newRow("systype-avr") << 0x31 << 0x6B << QByteArray("\x07", 1) << "7" << 5;
    // The system type is read as 0 for a PIC module and for type 0x6A, whatever the module
    // answers.
    QTest::newRow("systype-pic-zero") << 0x21 << 0x6B << QByteArray("\x07", 1) << "0" << 5;
    QTest::newRow("systype-0x6A-zero") << 0x6A << 0x6B << QByteArray("\x07", 1) << "0" << 5;
    QTest::newRow("pcb-version") << 0x31 << 0x62 << QByteArray("\x03\x09", 2) << "3" << 5;
    // Four bytes, low byte first: 01 02 03 04 is 0x04030201, printed without its leading zero. A
    // shorter reply fills the low bytes only, so 01 02 gives 0x0201.
    QTest::newRow("status-bits") << 0x31 << 0x66 << QByteArray("\x01\x02\x03\x04", 4) << "4030201" << 5;
    QTest::newRow("status-bits-short") << 0x31 << 0x66 << QByteArray("\x01\x02", 2) << "201" << 5;
    QTest::newRow("error-code") << 0x31 << 0x67 << QByteArray("\x34\x12", 2) << "1234" << 5;
    QTest::newRow("access") << 0x31 << 0x63 << QByteArray("\x05", 1) << "5" << 5;
    // An AVR module sends its version as text. The digits are joined without the point, so "1.05"
    // is 105; a letter ends the number, so "2.1a" is 21, and a text that begins with a letter
    // gives 0. Numbers beyond 16 bits stop at 65535 instead of wrapping.
    QTest::newRow("bl-avr-text") << 0x31 << 0x6D << QByteArray("1.05") << "105|1.05" << 5;
    QTest::newRow("bl-avr-letter-ends") << 0x31 << 0x6D << QByteArray("2.1a") << "21|2.1a" << 5;
    QTest::newRow("bl-avr-letter-first") << 0x31 << 0x6D << QByteArray("v1.0") << "0|v1.0" << 5;
    QTest::newRow("bl-avr-saturates") << 0x31 << 0x6D << QByteArray("999999") << "65535|999999" << 5;
    // A PIC module sends the lower part first, then the upper one: 05 01 is 1 * 100 + 5 = 105. A
    // single byte leaves the upper part at 0.
    QTest::newRow("bl-pic-two-bytes") << 0x21 << 0x6D << QByteArray("\x05\x01", 2) << "105|1.05" << 5;
    QTest::newRow("bl-pic-one-byte") << 0x21 << 0x6D << QByteArray("\x07", 1) << "7|0.07" << 5;
    // Two bytes of number, low byte first (0xD2 is 210), then the text. The literal is split
    // because a hex escape takes in all hex digits after it and would swallow the 2 of "2.10". The
    // length is given because the zero byte would otherwise end the string.
    QTest::newRow("fw-avr") << 0x31 << 0x64 << QByteArray("\xD2\x00" "2.10", 6) << "210|2.10" << 5;
    QTest::newRow("fw-avr-no-text") << 0x31 << 0x64 << QByteArray("\xD2\x00", 2) << "210|" << 5;
    // The lower byte 0x0A counts as 10, so the number is 1 * 100 + 10 = 110. The text shows both
    // readings, the hex digits first and the decimal one in brackets.
    QTest::newRow("fw-pic") << 0x21 << 0x64 << QByteArray("\x0A\x01", 2) << "110|1.0A / (1.10)" << 5;
    QTest::newRow("fw-pic-one-byte") << 0x21 << 0x64 << QByteArray("\x07", 1) << "7|0.07 / (0.07)" << 5;
    // Serial numbers keep at most eight characters and end at the first zero byte; what follows
    // the zero is ignored.
    QTest::newRow("serial-cut-to-8") << 0x31 << 0x65 << ten << "ABCDEFGH" << 5;
    QTest::newRow("serial-ends-at-zero") << 0x31 << 0x65 << QByteArray("AB\0CD", 5) << "AB" << 5;
    QTest::newRow("pcb-serial") << 0x31 << 0x6E << QByteArray("P42\0", 4) << "P42" << 5;
    QTest::newRow("user-area") << 0x31 << 0x8D << QByteArray("hello\0xx", 8) << "hello" << 5;
    // The AVR value is a signed byte, so 0xFE is -2. A PIC module has no speed choice here and
    // reads as 0.
    QTest::newRow("speed-avr-signed") << 0x31 << 0x68 << QByteArray("\xFE", 1) << "-2" << 5;
    QTest::newRow("speed-pic-zero") << 0x21 << 0x68 << QByteArray("\x03", 1) << "0" << 5;
}

void TestDevice::decodeRegister()
{
    QFETCH(int, type);
    QFETCH(int, reg);
    QFETCH(QByteArray, reply);
    QFETCH(QString, value);
    QFETCH(int, address);
    // The type is set when the module is created and selects the AVR or PIC decoding; the address
    // matters for register 0x61 alone among these rows.
    KSDevice d(quint8(address), quint16(type), true, true, "m");
    deliver(d, quint8(reg), RegGetOk, reply);
    QCOMPARE(decoded(d, quint8(reg)), value);
}

void TestDevice::moduleTypeReplyMovesModeOn_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QStringList>("signalsSeen");
    // The type is reported before the mode moves on, so a receiver of the mode signal already
    // finds the new type.
    QTest::newRow("avr-answer")
        << 0x31 << int(RegGetOk) << QByteArray("\x32\x00", 2)
        << QStringList{"type:0x0031>0x0032", "mode:1>2:0"};
    QTest::newRow("avr-timeout") << 0x31 << int(RegGetTimeout) << QByteArray()
                                 << QStringList{"mode:1>5:2"};
    QTest::newRow("avr-busy-spent") << 0x31 << int(RegGetBusy) << QByteArray()
                                    << QStringList{"mode:1>5:2"};
    // A reply of status OK without any data is handled like silence.
    QTest::newRow("avr-empty-reply") << 0x31 << int(RegGetOk) << QByteArray()
                                     << QStringList{"mode:1>5:2"};
    // A PIC module may refuse or ignore the type register. The discovery then goes on with the
    // type the module was created with, and no type signal is sent.
    QTest::newRow("pic-timeout-goes-on") << 0x22 << int(RegGetTimeout) << QByteArray()
                                         << QStringList{"mode:1>2:0"};
    QTest::newRow("pic-nack-goes-on") << 0x22 << int(RegGetNack) << QByteArray()
                                      << QStringList{"mode:1>2:0"};
}

void TestDevice::moduleTypeReplyMovesModeOn()
{
    QFETCH(int, type);
    QFETCH(int, status);
    QFETCH(QByteArray, reply);
    QFETCH(QStringList, signalsSeen);
    KSDevice d(5, quint16(type), true, true, "m");
    // A new register other than the upload status is not live, so the check at the end would pass
    // for the wrong reason without this.
    d.registerGet(0x61)->setIsLive(true);
    SignalLog log(&d);
    deliver(d, 0x61, RegGetStatusTypes(status), reply);
    QCOMPARE(log.take(), signalsSeen);
    QVERIFY(d.registerGet(0x61)->getIsLive()); // a failure never marks it not live
}

void TestDevice::repeatedReplyEmitsOnlyWhenRequested()
{
    KSDevice d(5, 0x31, true, true, "m");
    SignalLog log(&d);
    // The first reply is news and is reported although nobody asked; the identical second one is
    // not.
    deliver(d, 0x6D, RegGetOk, "1.05", false);
    deliver(d, 0x6D, RegGetOk, "1.05", false);
    QCOMPARE(log.take(), QStringList{"blver:105:1.05"});
    deliver(d, 0x6D, RegGetOk, "1.05", true);
    QCOMPARE(log.take(), QStringList{"blver:105:1.05"});
    // Type 0x31 is already known from the constructor, so the first reply only moves the mode on.
    // The second one is requested and reports the type again, now without a mode change.
    deliver(d, 0x61, RegGetOk, QByteArray("\x31\x00", 2), false);
    deliver(d, 0x61, RegGetOk, QByteArray("\x31\x00", 2), true);
    QCOMPARE(log.take(), (QStringList{"mode:1>2:0", "type:0x0031>0x0031"}));
}

void TestDevice::readFailureRule_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("reg");
    QTest::addColumn<bool>("relaxed");
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("liveAfter");
    QTest::addColumn<int>("modeAfter");
    // A refusal means that the module lacks the register, so it is marked not live and the mode
    // stays. Silence from an AVR module means that the module is gone: mode 5, with the register
    // still live. Busy, checksum and communication errors change neither.
    QTest::newRow("nack-not-live") << 0x31 << 0x62 << false << int(RegGetNack) << false << 3;
    QTest::newRow("avr-timeout-rests") << 0x31 << 0x62 << false << int(RegGetTimeout) << true << 5;
    QTest::newRow("pic-timeout-not-live") << 0x21 << 0x62 << false << int(RegGetTimeout) << false
                                          << 3;
    QTest::newRow("busy-nothing") << 0x31 << 0x62 << false << int(RegGetBusy) << true << 3;
    QTest::newRow("crc-nothing") << 0x31 << 0x62 << false << int(RegGetCrcError) << true << 3;
    QTest::newRow("com-nothing") << 0x31 << 0x62 << false << int(RegGetComError) << true << 3;
    QTest::newRow("log-head-timeout-rests") << 0x31 << 0x84 << false << int(RegGetTimeout) << true
                                            << 5;
    QTest::newRow("user-area-timeout-rests") << 0x31 << 0x8D << false << int(RegGetTimeout)
                                             << true << 5;
    // In relaxed mode a silent user area counts as a missing register, where the row above sends
    // the module into the rest.
    QTest::newRow("user-area-relaxed") << 0x31 << 0x8D << true << int(RegGetTimeout) << false << 3;
    // The one place in this table where a silent PIC module also goes to rest: the upload status
    // 0xFF, unlike 0x62 above.
    QTest::newRow("upload-status-pic-timeout-rests") << 0x21 << 0xFF << false
                                                     << int(RegGetTimeout) << true << 5;
    QTest::newRow("upload-status-nack") << 0x31 << 0xFF << false << int(RegGetNack) << false << 3;
}

void TestDevice::readFailureRule()
{
    QFETCH(int, type);
    QFETCH(int, reg);
    QFETCH(bool, relaxed);
    QFETCH(int, status);
    QFETCH(bool, liveAfter);
    QFETCH(int, modeAfter);
    KSDevice d(5, quint16(type), true, true, "m");
    d.setRelaxedAnalyzeMode(relaxed);
    d.setForcedMode(DevModeNormal);
    // Set live first, so that a false afterwards is the work of the failure.
    d.registerGet(quint8(reg))->setIsLive(true);
    SignalLog log(&d);
    deliver(d, quint8(reg), RegGetStatusTypes(status), QByteArray());
    QCOMPARE(d.registerGet(quint8(reg))->getIsLive(), liveAfter);
    QCOMPARE(int(d.getDeviceMode()), modeAfter);
    if (modeAfter == DevModeTimeout) {
        QCOMPARE(d.getDeviceError(), DevErrTimeoutOnRead);
        QVERIFY(!d.serviceStep()); // resting
    }
    // A short reply of status OK changes nothing either.
    deliver(d, quint8(reg), RegGetOk, QByteArray());
    QCOMPARE(int(d.getDeviceMode()), modeAfter);
}

void TestDevice::sysTypeRefusedReadsZero()
{
    KSDevice d(5, 0x31, true, true, "m");
    deliver(d, 0x6B, RegGetOk, "\x09");
    SignalLog log(&d);
    // Not requested, and still reported, because the refusal turns the known 9 into 0. A refused
    // system type must not leave the old value standing.
    deliver(d, 0x6B, RegGetNack, QByteArray(), false);
    QCOMPARE(log.take(), (QStringList{"sys:0"}));
    QVERIFY(!d.registerGet(0x6B)->getIsLive());
}

void TestDevice::uploadStatusValues_data()
{
    QTest::addColumn<int>("value");
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("error");
    QTest::addColumn<int>("uploadError");
    QTest::addColumn<bool>("clearsImage");
    // Start: mode 4 with error 9, upload error 10 and an image held
    // (mode 7 in this column stands for "unchanged").
    QTest::newRow("0-nothing") << 0 << 7 << 9 << 10 << false;
    // Value 1 starts an upload and clears both errors but keeps the image. Values 2 to 4 end in
    // mode 11 with the error reported by the module, and 5 asks for firmware; these drop the
    // image. Unknown values are treated as a communication error with a rest, and upload error and
    // image stay.
    QTest::newRow("1-upload-start") << 1 << 6 << 0 << 0 << false;
    QTest::newRow("2-module-error") << 2 << 11 << 9 << 11 << true;
    QTest::newRow("3-module-error") << 3 << 11 << 9 << 11 << true;
    QTest::newRow("4-module-error") << 4 << 11 << 9 << 11 << true;
    QTest::newRow("5-needs-fw") << 5 << 10 << 0 << 0 << true;
    QTest::newRow("6-unknown") << 6 << 5 << 3 << 10 << false;
    QTest::newRow("7-unknown") << 7 << 5 << 3 << 10 << false;
}

void TestDevice::uploadStatusValues()
{
    QFETCH(int, value);
    QFETCH(int, mode);
    QFETCH(int, error);
    QFETCH(int, uploadError);
    QFETCH(bool, clearsImage);
    KSDevice d(5, 0x31, true, true, "m");
    d.setForcedMode(DevModeNormal);
    QVERIFY(d.requestUpload(firmwareFor(0x31, ProgramTypeApplication)));
    // Mode 4 keeps the image; the upload error is there to be kept or replaced.
    d.setMode(DevModeDownloadingLog, DevErrUpload, UplSyncError);
    QCOMPARE(d.getUploadDetails().moduleType, quint16(0x31));

    deliver(d, 0xFF, RegGetOk, QByteArray(1, char(value)));
    // Translates the "unchanged" marker of the table into the mode set above.
    QCOMPARE(int(d.getDeviceMode()), mode == 7 ? int(DevModeDownloadingLog) : mode);
    QCOMPARE(int(d.getDeviceError()), error);
    QCOMPARE(int(d.getUploadError()), uploadError);
    QCOMPARE(d.getUploadDetails().moduleType == 0, clearsImage);
    if (value == 1) {
        // Entering mode 6 without a request starts the transfer afresh.
        QCOMPARE(d.getUploadState(), 0);
    }
    if (mode == DevModeTimeout)
        QVERIFY(!d.serviceStep()); // the 3000 ms rest
}

// ---- Discovery and normal service -------------------------------------------------------

void TestDevice::discoveryOrderOnAvrModule()
{
    KSDevice d(12, 0x31, true, true, "avr");
    ModuleBench bench(&d, ScriptedModule::avr(12, 0x31));
    SignalLog log(&d);

    // One register per pass, in the discovery order.
    for (int i = 0; i < kDiscoveryOrder.size(); ++i) {
        // pass() is true when something was sent. Exactly one register per pass is expected, so
        // both an empty pass and a skipped register fail at the place where they happen.
        QVERIFY(bench.pass());
        QCOMPARE(bench.requests().last(), kDiscoveryOrder.at(i));
        QCOMPARE(d.getDeviceMode(), DevModeAnalyze);
    }
    QVERIFY(!bench.pass()); // the log decision sends nothing
    QCOMPARE(d.getDeviceMode(), DevModeAnalyze);
    QVERIFY(bench.pass()); // end of the discovery and the first priority-1 read
    QCOMPARE(bench.requests().last(), quint8(0x66));
    QCOMPARE(d.getDeviceMode(), DevModeNormal);
    QCOMPARE(bench.readRegisters().mid(0, kDiscoveryOrder.size()), kDiscoveryOrder);

    // The two lists are joined one after the other, so this comparison says nothing about the
    // place of the ready line; the next check does that on the full log.
    const QStringList modes = log.matching("mode") + log.matching("ready");
    QCOMPARE(modes, (QStringList{"mode:1>2:0", "mode:2>3:0", "ready"}));
    const QStringList all = log.take();
    QVERIFY(all.indexOf("ready") < all.indexOf("mode:2>3:0"));
    QCOMPARE(d.getDeviceType(), quint16(0x31));
    QCOMPARE(d.getBootloadVer(), quint16(105));
    QCOMPARE(d.getFirmwareVer(), quint16(210));
    QCOMPARE(d.getFirmwareStr(), QStringLiteral("2.10"));
    QCOMPARE(d.getModuleSerial(), QStringLiteral("M1234"));
    QCOMPARE(d.getPCBSerial(), QStringLiteral("P5678"));
    QCOMPARE(d.getUserArea(), QStringLiteral("bench"));
    QCOMPARE(d.getModuleSpeedCap(), static_cast<signed char>(2));
    QCOMPARE(d.getDeviceSysType(), uchar(1));
    QCOMPARE(d.getStatusBits(), 0x00010002u);
    // The module has no logs: their registers were refused.
    QVERIFY(!d.hasFastLog() && !d.hasMainLog() && !d.hasSlowLog() && !d.hasTextLog());
    QVERIFY(!d.registerGet(0x84)->getIsLive());
    // Seven refusals: 0x8E and the six log registers 0x84 to 0x86 and 0x88 to 0x8A. Each counts
    // once, because a refused read is not repeated.
    QCOMPARE(d.getNackCount(), qulonglong(7));
}

void TestDevice::discoveryOnPicModuleToleratesSilence()
{
    KSDevice d(7, 0x21, true, true, "pic");
    ModuleBench bench(&d, ScriptedModule::pic(7, 0x21));
    SignalLog log(&d);
    QVERIFY(discover(bench, d));
    QCOMPARE(d.getDeviceMode(), DevModeNormal);
    // requests() names a register once per request, while readRegisters() has an entry for each
    // send, repeats included. That is why the order matches here although silent registers were
    // sent five times.
    QCOMPARE(bench.requests().mid(0, kDiscoveryOrder.size()), kDiscoveryOrder);
    // Silent registers: five sends each, then marked not live.
    QCOMPARE(bench.readRegisters().count(0x8D), 5);
    QVERIFY(!d.registerGet(0x8D)->getIsLive());
    QVERIFY(!d.registerGet(0x6B)->getIsLive());
    QVERIFY(d.registerGet(0x6D)->getIsLive());
    // No move to mode 5 in between: silence from a PIC module costs the register, not the module.
    QCOMPARE(log.matching("mode"), (QStringList{"mode:1>2:0", "mode:2>3:0"}));
    // The one-byte type answer carries the module's address.
    QCOMPARE(d.getDeviceType(), quint16(0x21));
    QCOMPARE(d.getBootloadStr(), QStringLiteral("1.05"));
    QCOMPARE(d.getFirmwareStr(), QStringLiteral("1.0A / (1.10)"));
    QCOMPARE(d.getFirmwareVer(), quint16(110));
    QCOMPARE(d.getModuleSpeedCap(), static_cast<signed char>(0));

    // Normal polling leaves the silent registers out.
    bench.clearLog();
    // Enough passes for several rounds, so a register marked not live would turn up if the polling
    // still picked it.
    bench.runPasses(30);
    for (quint8 id : bench.requests())
        QVERIFY2(d.registerGet(id)->getIsLive(), qPrintable(QString::number(id, 16)));
}

void TestDevice::normalPollingCycle()
{
    KSDevice d(12, 0x31, true, true, "avr");
    ModuleBench bench(&d, ScriptedModule::avr(12, 0x31));
    QVERIFY(discover(bench, d));
    // The pass that ended the discovery sent 0x66; the cycle goes on with the
    // other priority-1 registers, then one priority-0 register per log phase.
    bench.clearLog();
    bench.runPasses(11);
    // The pattern repeats every six passes: 0x66, 0x67 and 0xFF, then three of the other registers
    // in rising order of their ids. The next round carries on where the last one stopped, so 0x62,
    // 0x63, 0x64 are followed by 0x65, 0x68, 0x6B.
    QCOMPARE(bench.requests(), (QList<quint8>{0x67, 0xFF, 0x62, 0x63, 0x64, 0x66, 0x67, 0xFF,
                                              0x65, 0x68, 0x6B}));
    // Polled registers report only changes.
    QSignalSpy errorCode(&d, &KSDevice::sigDeviceErrorCodeChanged);
    // One full round, so the error code is read again with its old value and must stay unreported.
    bench.runPasses(6);
    QCOMPARE(errorCode.count(), 0);
    bench.editModule([](ScriptedModule &m) { m.setUInt(0x67, 0x42, 2); });
    // Two rounds: the new code 0x42 is read more than once but reported once.
    bench.runPasses(12);
    QCOMPARE(d.getErrorCode(), ushort(0x42));
    QCOMPARE(errorCode.count(), 1);

    // A module that is not live gets only urgent requests.
    d.deviceSetLive(false);
    bench.clearLog();
    bench.runPasses(5);
    QVERIFY(bench.requests().isEmpty());
    // A read request makes the register urgent, which also reaches a module that is not live. It
    // is sent in one of the two passes and then no longer pending.
    d.registerGet(0x6D)->setReadRequest();
    bench.runPasses(2);
    QCOMPARE(bench.requests(), QList<quint8>{0x6D});
}

void TestDevice::logDecision_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("primary");   // which of head, tail, interval answer: "hti"
    QTest::addColumn<QString>("secondary");
    QTest::addColumn<bool>("parameters");
    QTest::addColumn<QString>("logs");      // present logs: f s m t
    QTest::addColumn<QStringList>("statusSignals");
    // Three answering registers in each group make the pair fast and slow. The status shows head,
    // tail, last index and presence: 40, 10 and 999, the last being the size of 1000 less one, and
    // 99 for a size of 100.
    QTest::newRow("fast-and-slow") << 0x31 << "hti" << "hti" << true << "fs"
                                   << QStringList{"fastStatus:40,10,999,1", "mainStatus:0,0,0,0",
                                                  "slowStatus:80,20,99,1", "textStatus:0,0,0,0"};
    // Without a tail the primary log is a main log, and its tail is reported as 0. A text log goes
    // with it if the secondary group has a head and nothing else.
    QTest::newRow("main-and-text") << 0x31 << "hi" << "h" << true << "mt"
                                   << QStringList{"mainStatus:40,0,999,1", "fastStatus:0,0,0,0",
                                                  "textStatus:80,0,99,1", "slowStatus:0,0,0,0"};
    // The same main log, but a complete secondary group fits neither partner: it is too much for a
    // text log, and a slow log exists only beside a fast one.
    QTest::newRow("main-without-text") << 0x31 << "hi" << "hti" << true << "m"
                                       << QStringList{"mainStatus:40,0,999,1",
                                                      "fastStatus:0,0,0,0", "slowStatus:0,0,0,0",
                                                      "textStatus:0,0,0,0"};
    // A head without the interval register is not enough for any primary log, and without one the
    // secondary group is not used either.
    QTest::newRow("head-only-no-log") << 0x31 << "h" << "hti" << true << ""
                                      << QStringList{"fastStatus:0,0,0,0", "mainStatus:0,0,0,0",
                                                     "slowStatus:0,0,0,0", "textStatus:0,0,0,0"};
    QTest::newRow("slow-needs-fast") << 0x31 << "" << "hti" << false << ""
                                     << QStringList{"fastStatus:0,0,0,0", "mainStatus:0,0,0,0",
                                                    "slowStatus:0,0,0,0", "textStatus:0,0,0,0"};
    // For this type the registers do not matter: both logs are taken as present. With no
    // parameters from the module the last index is 262143, one less than 262144.
    QTest::newRow("type-0x83-always-main-and-text")
        << 0x83 << "" << "" << false << "mt"
        << QStringList{"mainStatus:0,0,262143,1", "fastStatus:0,0,0,0",
                       "textStatus:0,0,262143,1", "slowStatus:0,0,0,0"};
}

void TestDevice::logDecision()
{
    QFETCH(int, type);
    QFETCH(QString, primary);
    QFETCH(QString, secondary);
    QFETCH(bool, parameters);
    QFETCH(QString, logs);
    QFETCH(QStringList, statusSignals);
    KSDevice d(12, quint16(type), true, true, "avr");
    ScriptedModule m = ScriptedModule::avr(12, quint16(type));
    // Turns a text such as "hti" into the set of registers the scripted module answers; those left
    // out are missing from the module.
    auto regs = [](const QString &which, quint32 head, quint32 tail) {
        ScriptedModule::tLogRegisters r;
        r.head = which.contains('h');
        r.tail = which.contains('t');
        r.interval = which.contains('i');
        r.headIndex = head;
        r.tailIndex = tail;
        return r;
    };
    m.setPrimaryLog(regs(primary, 40, 10));
    m.setSecondaryLog(regs(secondary, 80, 20));
    if (parameters)
        m.setLogParameters(1000, 100);
    ModuleBench bench(&d, m);
    SignalLog log(&d);
    QVERIFY(discover(bench, d));
    QCOMPARE(d.hasFastLog(), logs.contains('f'));
    QCOMPARE(d.hasSlowLog(), logs.contains('s'));
    QCOMPARE(d.hasMainLog(), logs.contains('m'));
    QCOMPARE(d.hasTextLog(), logs.contains('t'));
    QStringList statuses;
    for (const QString &line : log.take()) {
        if (line.contains("Status:"))
            statuses << line;
    }
    // The decision reports all four logs, absent ones as zeros, and in each group the present log
    // comes first. Only these first four lines are compared, so a status sent by the polling
    // afterwards does no harm.
    QCOMPARE(statuses.mid(0, 4), statusSignals);
}

void TestDevice::logRecordRead_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("firmware");
    QTest::addColumn<int>("pcb");
    QTest::addColumn<QString>("layout");  // "fs" fast+slow, "mt" main+text
    QTest::addColumn<QString>("request"); // fast, slow, main, text
    QTest::addColumn<int>("index");
    QTest::addColumn<QByteArray>("record"); // empty: the module answers busy
    QTest::addColumn<bool>("nack");         // the module refuses the record
    QTest::addColumn<QString>("reported");  // the read signal, empty: dropped
    QTest::addColumn<bool>("logAck");       // a register 0x30 write follows
    // A four-byte prefix before 32 bytes of data, the longer of the two record forms. Fast and
    // slow logs report the 32 bytes only, and a record of exactly 32 bytes is passed on whole.
    const QByteArray rec36 = QByteArray("HEAD") + QByteArray(32, 'x');
    const QByteArray rec32(32, 'y');
    QTest::newRow("fast-36-loses-prefix")
        << 0x31 << 210 << 3 << "fs" << "fast" << 5 << rec36 << false
        << QString("fastRead:5:" + QByteArray(32, 'x').toHex()) << false;
    QTest::newRow("fast-32-whole") << 0x31 << 210 << 3 << "fs" << "fast" << 5 << rec32 << false
                                   << QString("fastRead:5:" + rec32.toHex()) << false;
    QTest::newRow("slow-36-loses-prefix")
        << 0x31 << 210 << 3 << "fs" << "slow" << 9 << rec36 << false
        << QString("slowRead:9:" + QByteArray(32, 'x').toHex()) << false;
    // A text record is cut where the log ends: the head is at 110, so of the 32 bytes from index
    // 100 the first 10 are reported. A record that starts past the head, at 120, is not cut.
    QTest::newRow("text-cut-at-head") << 0x31 << 210 << 3 << "mt" << "text" << 100 << rec32
                                      << false << QString("textRead:100:" + rec32.left(10).toHex())
                                      << false;
    QTest::newRow("text-past-head-kept-whole")
        << 0x31 << 210 << 3 << "mt" << "text" << 120 << rec32 << false
        << QString("textRead:120:" + rec32.toHex()) << false;
    // For type 0x34 with firmware 107, a busy answer at index 8192 or below, or a single byte, is
    // reported as an empty record, so the download can go on. From 8193 on, or with firmware 108,
    // nothing is reported.
    QTest::newRow("main-0x34-fw107-busy-at-8192-empty")
        << 0x34 << 107 << 3 << "mt" << "main" << 8192 << QByteArray() << false
        << QString("mainRead:8192:") << false;
    QTest::newRow("main-0x34-fw107-one-byte-at-4096-empty")
        << 0x34 << 107 << 3 << "mt" << "main" << 4096 << QByteArray("\x01", 1) << false
        << QString("mainRead:4096:") << false;
    QTest::newRow("main-0x34-fw107-busy-at-8193-dropped")
        << 0x34 << 107 << 3 << "mt" << "main" << 8193 << QByteArray() << false << QString()
        << false;
    QTest::newRow("main-0x34-fw108-busy-dropped") << 0x34 << 108 << 3 << "mt" << "main" << 8192
                                                  << QByteArray() << false << QString() << false;
    // These rows differ in who gets a write to register 0x30 after the record: type 0x77 with
    // board version 2 and type 0x60 do, type 0x77 with board version 3 does not.
    QTest::newRow("main-0x77-pcb2-acked") << 0x77 << 210 << 2 << "mt" << "main" << 3 << rec32
                                          << false << QString("mainRead:3:" + rec32.toHex())
                                          << true;
    QTest::newRow("text-0x60-acked") << 0x60 << 210 << 3 << "mt" << "text" << 100 << rec32
                                     << false << QString("textRead:100:" + rec32.left(10).toHex())
                                     << true;
    QTest::newRow("main-0x77-pcb3-no-ack") << 0x77 << 210 << 3 << "mt" << "main" << 3 << rec32
                                           << false << QString("mainRead:3:" + rec32.toHex())
                                           << false;
    // A refused record shows that the log does not exist. On type 0x77 with board version 2 a
    // refusal is first treated as busy and repeated, but it ends the same way.
    QTest::newRow("main-refused-removes-log")
        << 0x31 << 210 << 3 << "mt" << "main" << 3 << rec32 << true << QString() << false;
    QTest::newRow("main-0x77-pcb2-refusal-retried-as-busy")
        << 0x77 << 210 << 2 << "mt" << "main" << 3 << rec32 << true << QString() << false;
}

void TestDevice::logRecordRead()
{
    QFETCH(int, type);
    QFETCH(int, firmware);
    QFETCH(int, pcb);
    QFETCH(QString, layout);
    QFETCH(QString, request);
    QFETCH(int, index);
    QFETCH(QByteArray, record);
    QFETCH(bool, nack);
    QFETCH(QString, reported);
    QFETCH(bool, logAck);

    KSDevice d(12, quint16(type), true, true, "avr");
    ScriptedModule m = ScriptedModule::avr(12, quint16(type));
    m.setAvrFirmwareVersion(quint16(firmware), "x");
    m.setUInt(0x62, quint32(pcb), 1);
    ScriptedModule::tLogRegisters primary;
    ScriptedModule::tLogRegisters secondary;
    // Head and interval without a tail make a main log, and a single head makes a text log. The
    // "fs" layout adds the missing registers below, which turns the pair into fast and slow.
    primary.head = primary.interval = true;
    // Above the highest index asked for, 8193, so the main records all lie before the head.
    primary.headIndex = 9000;
    secondary.head = true;
    secondary.headIndex = 110;
    if (layout == "fs") {
        primary.tail = secondary.tail = secondary.interval = true;
        secondary.headIndex = 500;
    }
    m.setPrimaryLog(primary);
    m.setSecondaryLog(secondary);
    m.setLogParameters(10000, 1000);
    const bool primaryLog = request == "fast" || request == "main";
    const quint8 recordReg = primaryLog ? 0x87 : 0x8B;
    // The answer to a record read is either fixed, refused or busy for any index, or stored under
    // the one index the test asks for.
    if (nack)
        m.fixed.insert(recordReg, BenchAnswer::nack());
    else if (record.isEmpty())
        m.fixed.insert(recordReg, BenchAnswer::busy());
    else
        (primaryLog ? m.primaryRecords : m.secondaryRecords).insert(quint32(index), record);
    ModuleBench bench(&d, m);
    QVERIFY(discover(bench, d));
    QCOMPARE(d.hasFastLog(), layout == "fs");
    QCOMPARE(d.hasMainLog(), layout == "mt");
    SignalLog log(&d);
    bench.clearLog();
    // Taken after the discovery, so the test counts what the record read adds and not what came
    // before.
    const qulonglong busyBefore = d.getBusyCount();

    // The same index as first and last asks for a single record.
    if (request == "fast")
        d.requestFastLogData(uint(index), uint(index));
    else if (request == "slow")
        d.requestSlowLogData(uint(index), uint(index));
    else if (request == "main")
        d.requestMainLogData(uint(index), uint(index));
    else
        d.requestTextLogData(uint(index), uint(index));
    // One polling cycle reaches every log phase.
    bench.runPasses(8);

    const QStringList reads = log.matching(request + "Read");
    QCOMPARE(reads, reported.isEmpty() ? QStringList() : QStringList{reported});
    // The index register is written before the record is read.
    const QList<ModuleBench::tTelegram> sent = bench.telegrams();
    int recordReads = 0;
    bool indexWritten = false;
    bool ackWritten = false;
    for (const ModuleBench::tTelegram &t : sent) {
        if (t.write && t.reg == 0x8F && t.index == quint32(index))
            indexWritten = true;
        // The index register 0x8F selects the record, so a read sent before that write would fetch
        // some other record.
        if (!t.write && t.reg == recordReg) {
            QVERIFY(indexWritten);
            QCOMPARE(t.index, quint32(index));
            ++recordReads;
        }
        if (t.write && t.reg == 0x30) {
            QCOMPARE(t.data, QByteArray(4, '\0'));
            ackWritten = true;
        }
    }
    QCOMPARE(ackWritten, logAck);
    if (nack) {
        // Retried as busy (ten sends in all) only where a refusal counts as busy.
        const bool asBusy = type == 0x77 && pcb <= 2;
        // The first send and nine repeats make ten, and each refusal is then counted as busy.
        // Elsewhere one refusal settles it.
        QCOMPARE(recordReads, asBusy ? 10 : 1);
        QCOMPARE(d.getBusyCount() - busyBefore, qulonglong(asBusy ? 10 : 0));
        QVERIFY(!d.hasMainLog());
        // The last status counts, because the present log has reported others before; zeros are
        // what receivers get for an absent log.
        QCOMPARE(log.matching("mainStatus").last(), QStringLiteral("mainStatus:0,0,0,0"));
    } else if (record.isEmpty()) {
        QCOMPARE(recordReads, 10); // busy: the budget of nine retries
    } else {
        QCOMPARE(recordReads, 1);
    }
}

void TestDevice::logRefusedDuringOptimizedDownloadEndsIt()
{
    KSDevice d(12, 0x31, true, true, "avr");
    ScriptedModule m = ScriptedModule::avr(12, 0x31);
    ScriptedModule::tLogRegisters primary;
    primary.head = primary.interval = true;
    primary.headIndex = 50;
    m.setPrimaryLog(primary);
    m.primaryRecords.insert(1, QByteArray(32, 'a'));
    ModuleBench bench(&d, m);
    QVERIFY(discover(bench, d));
    QVERIFY(d.hasMainLog());

    // Allowed because the discovery has found a main log; for an absent log the call would do
    // nothing.
    d.setDeviceOptimizedMainLogDownload(true);
    QCOMPARE(d.getDeviceMode(), DevModeDownloadingLog);
    d.requestMainLogData(1, 1);
    QVERIFY(bench.runUntil([&]() { return d.getAnalyzeState() == 27; }, 10));
    // The next record is refused: the module has no such log after all.
    bench.editModule([](ScriptedModule &mod) { mod.fixed.insert(0x87, BenchAnswer::nack()); });
    // Started after the first record is in, so the log holds only what the refusal causes.
    SignalLog log(&d);
    d.requestMainLogData(2, 2);
    bench.runPasses(3);
    QVERIFY(!d.hasMainLog());
    QVERIFY(!d.getLogOptimized());
    QCOMPARE(d.getDeviceMode(), DevModeNormal);
    const QStringList seen = log.take();
    QVERIFY(seen.contains("mainopt:0"));
    QVERIFY(seen.contains("logopt:0"));
    // The flags are cleared before the mode goes back to normal, so a receiver of the mode signal
    // no longer finds an optimized download.
    QVERIFY(seen.indexOf("logopt:0") < seen.indexOf("mode:4>3:0"));
    QVERIFY(seen.contains("mainStatus:0,0,0,0"));
}

// ---- Logs, counters, identity ------------------------------------------------------

void TestDevice::optimizedDownloadSignalOrder()
{
    KSDevice d(5, 0x31, true, true, "m");
    // Has to come first: the setters for an optimized download ignore a log that the module does
    // not have, as the last step of this test shows with the slow log.
    d.setHasFastLog(true);
    d.setForcedMode(DevModeNormal);
    SignalLog log(&d);
    d.setDeviceOptimizedFastLogDownload(true);
    QCOMPARE(log.take(), (QStringList{"fastopt:1", "logopt:1", "mode:3>4:0"}));
    QVERIFY(d.getFastLogOptimized());
    QVERIFY(!d.getMainLogOptimized());
    d.setDeviceOptimizedFastLogDownload(true); // no change: nothing
    QVERIFY(log.take().isEmpty());
    d.setDeviceOptimizedFastLogDownload(false);
    // Going back from mode 4 announces the module as ready, just as the end of the discovery does,
    // and again before the mode signal.
    QCOMPARE(log.take(), (QStringList{"fastopt:0", "logopt:0", "ready", "mode:4>3:0"}));
    // A log the module does not have is left alone.
    d.setDeviceOptimizedSlowLogDownload(true);
    QVERIFY(log.take().isEmpty());
}

void TestDevice::optimizedAgainWithOtherLogAlreadyOptimized()
{
    KSDevice d(5, 0x31, true, true, "m");
    d.setHasFastLog(true);
    d.setHasSlowLog(true);
    d.setForcedMode(DevModeNormal);
    d.setDeviceOptimizedSlowLogDownload(true);
    SignalLog log(&d);
    d.setDeviceOptimizedFastLogDownload(true);
    // The module is in mode 4 already because of the slow log, so there is no mode signal. The
    // overall flag is reported again although it was set before.
    QCOMPARE(log.take(), (QStringList{"fastopt:1", "logopt:1"}));
    QCOMPARE(d.getDeviceMode(), DevModeDownloadingLog);
}

void TestDevice::hasLogSettersExcludePartner()
{
    KSDevice d(5, 0x31, true, true, "m");
    SignalLog log(&d);
    d.setHasFastLog(true);
    // Fast and main exclude each other, and so do slow and text; setting one clears its partner.
    d.setHasMainLog(true);
    QVERIFY(!d.hasFastLog());
    d.setHasTextLog(true);
    d.setHasSlowLog(true);
    QVERIFY(!d.hasTextLog());
    d.setHasSlowLog(true);
    // Clearing a partner is silent: there is no "hasfast:0" or "hastext:0", so receivers have to
    // conclude it from the new log. The repeated setting of the slow log adds nothing either.
    QCOMPARE(log.take(), (QStringList{"hasfast:1", "hasmain:1", "hastext:1", "hasslow:1"}));
}

void TestDevice::logStatusOfAbsentLogIsZero()
{
    KSDevice d(5, 0x31, true, true, "m");
    QSignalSpy slow(&d, &KSDevice::sigDeviceSlowLogStatusChanged);
    QSignalSpy fast(&d, &KSDevice::sigDeviceFastLogStatusChanged);
    // Dropped, because the module has no slow log: no signal, and nothing for the getter to find.
    d.setDeviceStatusSlowLogDownload(50.0, 5, 10, true);
    QCOMPARE(slow.count(), 0);
    // Filled with 99 so that the zeros afterwards must have been written by the getter; leaving
    // the outputs alone would not pass.
    quint32 pos = 99;
    quint32 size = 99;
    QCOMPARE(d.getSlowLogStatus(pos, size), 0.0);
    QCOMPARE(pos, 0u);
    QCOMPARE(size, 0u);
    d.setHasFastLog(true);
    d.setDeviceStatusFastLogDownload(25.5, 3, 12, true);
    QCOMPARE(fast.count(), 1);
    QCOMPARE(d.getFastLogStatus(pos, size), 25.5);
    QCOMPARE(pos, 3u);
    QCOMPARE(size, 12u);
}

void TestDevice::countersCountAndReport()
{
    KSDevice d(5, 0x31, true, true, "m");
    QSignalSpy busy(&d, &KSDevice::sigDeviceBusyCountChanged);
    QSignalSpy nack(&d, &KSDevice::sigDeviceNackCountChanged);
    d.incBusyCount("Register 0x61 read");
    d.incBusyCount("Register 0x62 read");
    d.incNackCount("Register 0x8D read");
    d.incTimeoutCount("t");
    d.incCrcCount("c");
    d.incComCount("x");
    QCOMPARE(d.getBusyCount(), qulonglong(2));
    QCOMPARE(d.getNackCount(), qulonglong(1));
    QCOMPARE(d.getTimeoutCount(), qulonglong(1));
    QCOMPARE(d.getCrcCount(), qulonglong(1));
    QCOMPARE(d.getComCount(), qulonglong(1));
    // One signal per count. The second argument is the running total, 2 after the second call, and
    // the third is the text of the event that caused it.
    QCOMPARE(busy.count(), 2);
    QCOMPARE(busy.at(1).at(1).toULongLong(), qulonglong(2));
    QCOMPARE(busy.at(1).at(2).toString(), QStringLiteral("Register 0x62 read"));
    QCOMPARE(nack.at(0).at(2).toString(), QStringLiteral("Register 0x8D read"));
    QCOMPARE(d.getDeviceMode(), DevModeAnalyzeType); // counters never change the mode
}

void TestDevice::uniqueId_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QByteArray>("serial");
    QTest::addColumn<QByteArray>("pcb");
    QTest::addColumn<QString>("id");
    // Four fields, each a letter and a fixed number of characters: 4 hex digits of type, then 8
    // each for M, P and C, in all 5 + 9 + 9 + 9 = 32. Short serials are filled with zeros on the
    // right, long ones cut to 8, so "123456789" loses its 9.
    QTest::newRow("short-serial") << 0x31 << QByteArray("1234") << QByteArray()
                                  << "T0031M12340000P00000000C00000000";
    QTest::newRow("long-serial") << 0x1A3 << QByteArray("123456789") << QByteArray("AB")
                                 << "T01A3M12345678PAB000000C00000000";
}

void TestDevice::uniqueId()
{
    QFETCH(int, type);
    QFETCH(QByteArray, serial);
    QFETCH(QByteArray, pcb);
    QFETCH(QString, id);
    KSDevice d(5, quint16(type), true, true, "m");
    if (!serial.isEmpty())
        deliver(d, 0x65, RegGetOk, serial + '\0');
    if (!pcb.isEmpty())
        deliver(d, 0x6E, RegGetOk, pcb);
    QCOMPARE(d.getUniqueId(), id);
    QCOMPARE(d.getUniqueId().size(), 32);
}

void TestDevice::hexToBytes_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("start");
    QTest::addColumn<QByteArray>("bytes");
    // Two digits make a byte, in either case. A single digit left over is dropped, so "12345"
    // gives two bytes.
    QTest::newRow("key") << "00FFa5" << 0 << QByteArray("\x00\xFF\xA5", 3);
    QTest::newRow("odd-length") << "12345" << 0 << QByteArray("\x12\x34", 2);
    QTest::newRow("not-hex") << "0G" << 0 << QByteArray("\x00", 1);
    // The length of the result follows the whole text, not what is left after the start: four
    // digits give two bytes even from position 2, and the byte without digits is 0.
    QTest::newRow("past-end") << "1234" << 2 << QByteArray("\x34\x00", 2);
    // A general number parser would accept the sign and give 1; here a pair with anything but hex
    // digits is 0.
    QTest::newRow("sign-is-not-hex") << "+1" << 0 << QByteArray("\x00", 1);
}

void TestDevice::hexToBytes()
{
    QFETCH(QString, text);
    QFETCH(int, start);
    QFETCH(QByteArray, bytes);
    QCOMPARE(KSDevice::hexToBytes(text, start), bytes);
}

void TestDevice::registerMapOperations()
{
    KSDevice d(5, 0x31, true, true, "m");
    const QList<quint8> ids = d.registerGetAllIds();
    QCOMPARE(ids.size(), 20);
    QVERIFY(std::is_sorted(ids.begin(), ids.end()));
    // Only the upload status register starts live.
    QCOMPARE(d.registerGetAllIds(PriorityHigh), QList<quint8>{0xFF});
    QVERIFY(d.registerGetAllIds(PriorityNormal).isEmpty());
    KSRegister *status = d.registerGet(0x66);
    QCOMPARE(status->getPriorityLevel(), PriorityHigh);
    QCOMPARE(status->getDeviceId(), uchar(5));
    // Creating an existing register returns the same object, so pointers held elsewhere stay good.
    // The data type is replaced, while the priority can not go down.
    QCOMPARE(d.registerCreate(0x66, PriorityNormal, RegDataRaw), status);
    QCOMPARE(status->getPriorityLevel(), PriorityHigh); // never lowered
    QCOMPARE(status->getRegisterDataType(), RegDataRaw);

    QVERIFY(!d.registerGetUrgent());
    // The urgent register is chosen by kind of request and not by age: 0x8D was asked first, yet
    // 0x6D with a write comes before it, and a dedicated write on 0x8E goes ahead of both in spite
    // of its higher id.
    d.registerGet(0x8D)->setReadRequest();
    d.registerGet(0x6D)->setWriteContent("x");
    QCOMPARE(d.registerGetUrgent()->getRegisterId(), uchar(0x6D));
    d.registerGet(0x8E)->setDedicatedWriteContent("y");
    QCOMPARE(d.registerGetUrgent()->getRegisterId(), uchar(0x8E));

    d.registerRemove(0x8E);
    QVERIFY(!d.registerExists(0x8E));
    QVERIFY(!d.registerGet(0x8E));
    QCOMPARE(d.registerGetAll().size(), 19);
    KSRegister *again = d.registerCreate(0x8E, PriorityNormal, RegDataLogIndex, false);
    QVERIFY(again && d.registerExists(0x8E));
    d.registerRemoveAll();
    QVERIFY(d.registerGetAllIds().isEmpty());
    QVERIFY(!d.serviceStep()); // no registers: nothing to send
}

// ---- Threads ------------------------------------------------------------------------

void TestDevice::uploadRequestFromMainThreadWhileWorkerServices()
{
    QThread worker;
    worker.setObjectName("bench-worker");
    // Created without a parent, because Qt does not move an object with a parent to another
    // thread. The test therefore deletes both objects itself.
    auto *device = new KSDevice(20, 0x31, true, true, "worker");
    auto *bench = new ModuleBench(device, ScriptedModule::avr(20, 0x31));
    // Moved before the thread starts and from the thread that owns them, as moveToThread()
    // demands. The bench calls the module directly, so both must live in the same thread.
    device->moveToThread(&worker);
    bench->moveToThread(&worker);
    // Queued into the main thread, as the upload handler receives them.
    QStringList seen;
    // The context object lives in the main thread, so the lambdas run there from its event loop
    // and the list needs no lock.
    connect(device, &KSDevice::sigDeviceModeChanged, this,
            [&](KSDevice *, DevModes o, DevModes n, DevErrors) {
                seen << QStringLiteral("mode:%1>%2").arg(o).arg(n);
            });
    connect(device, &KSDevice::sigDeviceUploadRequested, this, [&]() { seen << "uplreq"; });
    worker.start();
    // Queued, so that start() runs in the worker and not in the thread that calls it here.
    QMetaObject::invokeMethod(bench, "start", Qt::QueuedConnection, Q_ARG(int, 1));

    QTRY_VERIFY_WITH_TIMEOUT(device->getDeviceMode() == DevModeNormal, kCrossThreadWaitMs);
    // Reads from this thread while the worker keeps polling.
    for (int i = 0; i < 200; ++i) {
        // These getters run in the main thread against a module that is being changed by the
        // worker; the values checked are those that polling leaves as they are.
        QCOMPARE(device->getDeviceType(), quint16(0x31));
        QVERIFY(!device->getUniqueId().isEmpty());
        quint32 pos;
        quint32 size;
        device->getFastLogStatus(pos, size);
    }
    QVERIFY(device->requestUpload(firmwareFor(0x31, ProgramTypeBootloader)));
    // The mode has changed when the call returns, whereas the signals are still queued and arrive
    // during the wait that follows.
    QCOMPARE(device->getDeviceMode(), DevModeUploadStart);
    QTRY_VERIFY_WITH_TIMEOUT(seen.contains("uplreq"), kCrossThreadWaitMs);
    QVERIFY(seen.indexOf("mode:3>6") < seen.indexOf("uplreq"));
    QCOMPARE(device->getBootloadVer(), ushort(0));

    // Disabling and enabling from this thread restarts the discovery there.
    device->deviceSetEnabled(false);
    device->deviceSetEnabled(true);
    QTRY_VERIFY_WITH_TIMEOUT(device->getDeviceMode() == DevModeNormal, kCrossThreadWaitMs);
    // The request cleared the version to 0, so 105 can only come from a new read in the restarted
    // discovery.
    QTRY_VERIFY_WITH_TIMEOUT(device->getBootloadVer() == 105, kCrossThreadWaitMs);

    // Waits until the worker has run stop(), so no pass is under way when the thread is told to
    // quit. Calling it this way from the worker itself would block for ever.
    QMetaObject::invokeMethod(bench, "stop", Qt::BlockingQueuedConnection);
    worker.quit();
    QVERIFY(worker.wait(kCrossThreadWaitMs));
    // Deleted only after the thread has ended, when nobody else uses them; the bench goes first
    // because it was given a pointer to the module.
    delete bench;
    delete device;
}

FLASH_TEST_MAIN(TestDevice)
#include "tst_device.moc"
