// ctest-label: acceptance
// Fault matrix: console upgrades of the built program against a simulated
// module that shows one fault each. Every row checks the exit code, the upload
// handler's result lines, the failed-device entry in the program's settings
// file and how long the run took, so that no fault ends in a hang. The rows
// of late replies give the module a reply latency as on a real line, and
// check that its image arrived complete, each record once. Each run
// has its own HOME and XDG folders, a scan of a few addresses and its own
// simulator; all rows run at once.

#include "flashtest.h"

#include "builtinrecords.h"
#include "programenvironment.h"
#include "simbus.h"
#include "simserver.h"
#include "simtypes.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QSettings>

#include <memory>
#include <vector>

namespace {

// Generous bound of one run: a fault must not make the program wait longer.
constexpr int kRunTimeoutMs = 60000;
constexpr int kConcurrentRuns = 6; // runs started at once
constexpr qint64 kRunBoundMs = 60000;
// How long a hung run may take to end once killed.
constexpr int kKillWaitMs = 5000;
constexpr int kPollMs = 50;
// Telegrams of the simulator's log shown for a run that went wrong.
constexpr int kTelegramsShown = 24;
constexpr int kScanFirstAddress = 1;
constexpr int kScanLastAddress = 4;
constexpr quint8 kAvrAddress = 2;
constexpr quint8 kPicAddress = 3;
constexpr quint16 kAvrType = 0x0030;
constexpr quint16 kPicType = 0x0021;
// Records the module takes before a mid-transfer fault fires.
constexpr int kRecordsBeforeFault = 20;
// Every run reaches its module through a port of the settings file whose
// reply time-out leaves a loaded machine's simulator time to answer: a scan
// reads an address twice at most, so a simulator held up for longer than
// two of the command line's 100 ms time-outs loses its module. The rest of
// the program's handling does not depend on the time-out's length.
constexpr int kPortTimeoutMs = 250;
// Reply latency of a module behind a real line, and how much later than
// that a late reply comes: past the port's time-out, so that it arrives
// while the request is sent again.
constexpr int kLineLatencyMs = 10;
constexpr int kLateByMs = kPortTimeoutMs + 50;
const QString kPortName = QStringLiteral("UploaderPort");

const QByteArray kLineEnd = "\r\n";
const QByteArray kAvrName = "0x0030-Laser module type 0x30 at addr 2 on port UploaderPort - ";
const QByteArray kPicName = "0x0021-PIC laser module type 0x21 at addr 3 on port UploaderPort - ";
const QByteArray kCompleted = "Upload completed.";
const QByteArray kFailed = "Upload failed. Please cycle power and try again.";

enum Families { FamilyAvr, FamilyPic };
enum FailedEntries { EntryNone, EntryMade };

struct tFaultCase
{
    const char *name;
    Families family;
    SimFaults kind; // SimFaultNone with noServer: nothing listens on the port
    int reg;
    int count;
    int skip;
    int value;
    bool noServer;
    int exitCode;
    QByteArray finalLine;
    QList<QByteArray> lines; // further lines the output holds
    FailedEntries failedEntry; // whether the module is listed as failed afterwards
    int replyDelayMs = 0;      // the module's reply latency
    bool imageOnce = false;    // the module received each record of its image exactly once
    bool fixedMasterId = false; // legacy scanning: every telegram carries the fixed source id
};

struct tFaultRun
{
    tFaultCase spec;
    std::unique_ptr<SimServer> sim;
    std::unique_ptr<flashtest::ClosedPort> closedPort; // the port of a run that nothing serves
    std::unique_ptr<QTemporaryDir> home;
    std::unique_ptr<QProcess> process;
    QElapsedTimer clock;
    qint64 elapsedMs = 0;
    bool hung = false;
    QString startError; // why the program did not start, if it did not
};

tSimModuleConfig moduleFor(Families family)
{
    tSimModuleConfig config;
    config.address = family == FamilyAvr ? kAvrAddress : kPicAddress;
    config.moduleType = family == FamilyAvr ? kAvrType : kPicType;
    config.appVersion = family == FamilyAvr ? QStringLiteral("3.10") : QStringLiteral("2.00");
    config.bootVersion = family == FamilyAvr ? QStringLiteral("1.05-12") : QStringLiteral("1.02");
    config.rebootDelayMs = 50;
    return config;
}

// The records the bootloader must receive for the package's application of
// the family's module type, in order.
QStringList applicationRecords(Families family)
{
    const quint16 type = family == FamilyAvr ? kAvrType : kPicType;
    const QString version = family == FamilyAvr ? QStringLiteral("3.12") : QStringLiteral("2.05");
    return flashtest::builtinApplicationRecords(type, version);
}

QString configHome(const tFaultRun &run)
{
    return run.home->path() + QStringLiteral("/config");
}

bool start(tFaultRun &run, const QString &programPath)
{
    run.sim.reset(new SimServer);
    const tFaultCase &spec = run.spec;
    tSimModuleConfig module = moduleFor(spec.family);
    module.replyDelayMs = spec.replyDelayMs;
    quint16 port = 0;
    if (spec.noServer) {
        run.closedPort.reset(new flashtest::ClosedPort);
        port = run.closedPort->port();
        if (port == 0)
            return false;
    } else {
        run.sim->bus()->addModule(module);
        if (spec.family == FamilyPic) {
            // A PIC module that stays silent on the seven log registers it
            // lacks costs the discovery five reads of each: with this port's
            // time-out nine of the ten seconds the run waits for its modules
            // to be ready, so that a late reply or a loaded machine would end
            // the run with 108. Refused at once, they cost nothing.
            tSimFault nackUnknown;
            nackUnknown.kind = SimFaultNackUnknown;
            nackUnknown.count = -1;
            run.sim->bus()->addFault(module.address, nackUnknown);
        }
        if (spec.kind != SimFaultNone) {
            tSimFault fault;
            fault.kind = spec.kind;
            fault.reg = spec.reg;
            fault.count = spec.count;
            fault.skip = spec.skip;
            fault.value = spec.value;
            run.sim->bus()->addFault(module.address, fault);
        }
        if (!run.sim->startTcp())
            return false;
        port = run.sim->tcpPort();
    }

    run.home.reset(new QTemporaryDir);
    const QString home = run.home->path();
    QProcessEnvironment env = flashtest::programEnvironment(home);
    flashtest::writeScanSettings(configHome(run), kScanFirstAddress, kScanLastAddress);
    if (spec.fixedMasterId) {
        QSettings settings(configHome(run) + QStringLiteral("/Veltrano/Veltrano.ini"),
                           QSettings::IniFormat);
        settings.setValue(QStringLiteral("Communication/Settings/FixedMasterId"), true);
    }

    run.process.reset(new QProcess);
    run.process->setProcessEnvironment(env);
    QProcess *process = run.process.get();
    QString *startError = &run.startError;
    QObject::connect(process, &QProcess::errorOccurred, process,
                     [process, startError](QProcess::ProcessError error) {
                         if (error == QProcess::FailedToStart)
                             *startError = process->errorString();
                     });
    run.clock.start();
    flashtest::writeTcpPort(configHome(run), kPortName, port, kPortTimeoutMs);
    run.process->start(programPath, {QStringLiteral("-c"), QStringLiteral("-a"),
                                     QStringLiteral("-p"), kPortName});
    return true;
}

// The failed-device list the program left in its settings file, as
// "port/DevId-n=type" entries.
QStringList failedEntries(const tFaultRun &run)
{
    QSettings settings(configHome(run) + QStringLiteral("/Veltrano/Flashwright.ini"),
                       QSettings::IniFormat);
    QStringList entries;
    const QStringList keys = settings.allKeys();
    const QString prefix = QStringLiteral("UploadHandler/FailedDevices/");
    for (const QString &key : keys) {
        if (key.startsWith(prefix) && key.endsWith(QStringLiteral("/DeviceType")))
            entries << key.mid(prefix.size()).section(QLatin1Char('/'), 0, 1)
                           + QLatin1Char('=') + settings.value(key).toString();
    }
    return entries;
}

} // namespace

class TestFaultMatrix : public QObject
{
    Q_OBJECT

private slots:
    void everyFaultEndsInItsResultWithinBound()
    {
        using namespace SimWire;
        const QByteArray avrDone = kAvrName + "Upload completed with Application version 3.12-152";
        const QByteArray avrFail = kAvrName + "Upload failed with Application version 3.12-152";
        const QByteArray picFail = kPicName + "Upload failed with Application version 2.05-77";
        const QByteArray picDone = kPicName + "Upload completed with Application version 2.05-77";
        const int k = kRecordsBeforeFault;
        // A PIC record write that fails ends the transfer (no resend on that
        // path, and no restart either): the module needs a power cycle and
        // is listed as failed. The AVR path asks the bootloader again and
        // goes on.
        const QByteArray picPowerCycle =
            kPicName + "Bootloader:No upload needed - Application:Powercycling needed";
        const QByteArray picCutOff =
            kPicName + "Bootloader:No upload needed - Application:Upload failed";
        const QByteArray oneFailed = "Failed to upload firmware to 1 module.";
        const QList<tFaultCase> cases{
            {"avr-dropped-reply", FamilyAvr, SimFaultDropReply, kRegUploadRecord, 1, k, 0, false,
             0, kCompleted, {avrDone}, EntryNone},
            {"pic-dropped-reply", FamilyPic, SimFaultDropReply, kRegUploadRecord, 1, k, 0, false,
             200, kFailed, {picPowerCycle, oneFailed}, EntryMade},
            {"avr-corrupted-crc", FamilyAvr, SimFaultCorruptCrc, kRegUploadRecord, 1, k, 0, false,
             0, kCompleted, {avrDone}, EntryNone},
            {"pic-corrupted-crc", FamilyPic, SimFaultCorruptCrc, kRegUploadRecord, 1, k, 0, false,
             200, kFailed, {picPowerCycle, oneFailed}, EntryMade},
            {"avr-busy-3-times", FamilyAvr, SimFaultBusy, kRegUploadRecord, 3, k, 0, false, 0,
             kCompleted, {avrDone}, EntryNone},
            {"pic-busy-3-times", FamilyPic, SimFaultBusy, kRegUploadRecord, 3, k, 0, false, 200,
             kFailed, {picPowerCycle, oneFailed}, EntryMade},
            // One refused record is asked for again and taken; a bootloader
            // that refuses every record from some point on ends the transfer
            // after a run of failed writes instead of being asked for ever.
            {"avr-nack", FamilyAvr, SimFaultNackRegister, kRegUploadRecord, 1, k, 0, false, 0,
             kCompleted, {avrDone}, EntryNone},
            {"avr-nack-every-record", FamilyAvr, SimFaultNackRegister, kRegUploadRecord, -1, k, 0,
             false, 200, kFailed, {avrFail, oneFailed}, EntryNone},
            {"pic-nack", FamilyPic, SimFaultNackRegister, kRegUploadRecord, 1, k, 0, false, 200,
             kFailed, {picFail, oneFailed}, EntryMade},
            {"avr-silent-mid-transfer", FamilyAvr, SimFaultSilentMidTransfer, -1, 1, 0, k, false,
             200, kFailed, {avrFail, oneFailed}, EntryNone},
            {"pic-silent-mid-transfer", FamilyPic, SimFaultSilentMidTransfer, -1, 1, 0, k, false,
             200, kFailed, {picFail, oneFailed}, EntryMade},
            {"avr-bootloader-restart", FamilyAvr, SimFaultBootloaderRestart, -1, 1, 0, k, false,
             0, kCompleted, {avrDone}, EntryNone},
            {"pic-bootloader-restart", FamilyPic, SimFaultBootloaderRestart, -1, 1, 0, k, false,
             200, kFailed, {picPowerCycle, oneFailed}, EntryMade},
            {"avr-entry-not-taken", FamilyAvr, SimFaultEntryNotTaken, -1, -1, 0, 0, false, 200,
             kFailed, {avrFail, oneFailed}, EntryNone},
            {"pic-entry-not-taken", FamilyPic, SimFaultEntryNotTaken, -1, -1, 0, 0, false, 200,
             kFailed, {picFail, oneFailed}, EntryMade},
            // The port is lost with the connection. A PIC module cut off in
            // its application transfer is listed for the next recovery.
            {"avr-disconnect", FamilyAvr, SimFaultDisconnect, kRegUploadRecord, 1, k, 0, false,
             200, kFailed, {oneFailed}, EntryNone},
            {"pic-disconnect", FamilyPic, SimFaultDisconnect, kRegUploadRecord, 1, k, 0, false,
             200, kFailed, {picCutOff, oneFailed}, EntryMade},
            {"port-refused", FamilyAvr, SimFaultNone, -1, 0, 0, 0, true, 255,
             "Port open failed.", {"Failed to open 'UploaderPort' - "}, EntryNone},
            // A module behind a real line answers a few milliseconds late,
            // and once in a while after the time-out. The late reply must
            // not cost the module: its reply is skipped when it comes during
            // the request sent again, and the exchange goes on.
            {"latency-only", FamilyAvr, SimFaultNone, -1, 0, 0, 0, false, 0, kCompleted,
             {avrDone}, EntryNone, kLineLatencyMs, true},
            {"late-scan-read", FamilyAvr, SimFaultLateReply, kRegModuleType, 1, 0, kLateByMs,
             false, 0, kCompleted, {avrDone}, EntryNone, kLineLatencyMs, true},
            {"late-discovery-read", FamilyAvr, SimFaultLateReply, kRegFirmwareVer, 1, 0,
             kLateByMs, false, 0, kCompleted, {avrDone}, EntryNone, kLineLatencyMs, true},
            {"late-status-read", FamilyAvr, SimFaultLateReply, kRegUploadStatus, 1, k, kLateByMs,
             false, 0, kCompleted, {avrDone}, EntryNone, kLineLatencyMs, true},
            {"late-record-ack", FamilyAvr, SimFaultLateReply, kRegUploadRecord, 1, k, kLateByMs,
             false, 0, kCompleted, {avrDone}, EntryNone, kLineLatencyMs, true},
            {"two-late-status-reads-in-a-row", FamilyAvr, SimFaultLateReply, kRegUploadStatus, 2,
             k, kLateByMs, false, 0, kCompleted, {avrDone}, EntryNone, kLineLatencyMs, true},
            {"two-late-discovery-reads-with-20ms-latency", FamilyAvr, SimFaultLateReply,
             kRegBootloadVer, 2, 0, kLateByMs, false, 0, kCompleted, {avrDone}, EntryNone,
             2 * kLineLatencyMs, true},
            {"pic-late-scan-read", FamilyPic, SimFaultLateReply, kRegModuleType, 1, 0, kLateByMs,
             false, 0, kCompleted, {picDone}, EntryNone, kLineLatencyMs, true},
            {"pic-late-status-read", FamilyPic, SimFaultLateReply, kRegUploadStatus, 1, k,
             kLateByMs, false, 0, kCompleted, {picDone}, EntryNone, kLineLatencyMs, true},
            {"pic-two-late-status-reads-in-a-row", FamilyPic, SimFaultLateReply,
             kRegUploadStatus, 2, k, kLateByMs, false, 0, kCompleted, {picDone}, EntryNone,
             kLineLatencyMs, true},
            // A PIC module, and every module with legacy scanning, is asked
            // with the fixed source id, which cannot tell a late reply from
            // the answer to the next request: the register can.
            {"pic-late-bootloader-version-read", FamilyPic, SimFaultLateReply, kRegBootloadVer, 1,
             0, kLateByMs, false, 0, kCompleted, {picDone}, EntryNone, kLineLatencyMs, true},
            {"pic-late-second-module-type-read", FamilyPic, SimFaultLateReply, kRegModuleType, 1,
             1, kLateByMs, false, 0, kCompleted, {picDone}, EntryNone, kLineLatencyMs, true},
            {"pic-late-first-status-read", FamilyPic, SimFaultLateReply, kRegUploadStatus, 1, 0,
             kLateByMs, false, 0, kCompleted, {picDone}, EntryNone, kLineLatencyMs, true},
            {"pic-late-record-ack", FamilyPic, SimFaultLateReply, kRegUploadRecord, 1, k,
             kLateByMs, false, 0, kCompleted, {picDone}, EntryNone, kLineLatencyMs, true},
            {"pic-two-late-bootloader-version-reads-in-a-row", FamilyPic, SimFaultLateReply,
             kRegBootloadVer, 2, 0, kLateByMs, false, 0, kCompleted, {picDone}, EntryNone,
             kLineLatencyMs, true},
            {"avr-fixed-id-late-discovery-read", FamilyAvr, SimFaultLateReply, kRegFirmwareVer,
             1, 0, kLateByMs, false, 0, kCompleted, {avrDone}, EntryNone, kLineLatencyMs, true,
             true},
            {"avr-fixed-id-late-status-read", FamilyAvr, SimFaultLateReply, kRegUploadStatus, 1,
             k, kLateByMs, false, 0, kCompleted, {avrDone}, EntryNone, kLineLatencyMs, true,
             true},
        };

        const QString program = QStringLiteral(FLASHWRIGHT_EXECUTABLE);
        std::vector<tFaultRun> runs(size_t(cases.size()));
        for (int i = 0; i < cases.size(); ++i)
            runs[size_t(i)].spec = cases.at(i);
        // A few runs at a time: a machine busy with every run at once (a
        // small CI machine) would hold the simulators up past even the
        // port's reply time-out. Each run's time is taken when it ends; one
        // still running at its deadline is stopped and reported as hung.
        size_t nextRun = 0;
        const auto running = [&runs, &nextRun]() {
            int count = 0;
            for (size_t i = 0; i < nextRun; ++i)
                count += runs[i].process->state() != QProcess::NotRunning;
            return count;
        };
        while (true) {
            while (nextRun < runs.size() && running() < kConcurrentRuns) {
                tFaultRun &run = runs[nextRun++];
                QVERIFY2(start(run, program), run.spec.name);
                tFaultRun *r = &run;
                connect(run.process.get(),
                        QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), this,
                        [r]() { r->elapsedMs = r->clock.elapsed(); });
            }
            for (size_t i = 0; i < nextRun; ++i) {
                tFaultRun &run = runs[i];
                if (run.process->state() != QProcess::NotRunning
                    && run.clock.elapsed() > kRunTimeoutMs) {
                    run.hung = true;
                    run.elapsedMs = run.clock.elapsed();
                    run.process->kill();
                    run.process->waitForFinished(kKillWaitMs);
                }
            }
            if (nextRun == runs.size() && running() == 0)
                break;
            QTest::qWait(kPollMs);
        }

        QStringList mismatches;
        for (tFaultRun &run : runs) {
            const tFaultCase &spec = run.spec;
            const QByteArray out = run.process->readAllStandardOutput();
            const QByteArray err = run.process->readAllStandardError();
            const QStringList entries = failedEntries(run);
            const int exitCode = run.process->exitCode();
            qInfo("%s: exit %d, %lld ms, failed devices [%s]", spec.name, exitCode,
                  run.elapsedMs, qPrintable(entries.join(QLatin1Char(' '))));

            QStringList problems;
            if (!run.startError.isEmpty())
                problems << QStringLiteral("did not start: %1").arg(run.startError);
            else if (run.hung)
                problems << QStringLiteral("still running after %1 ms").arg(kRunTimeoutMs);
            else if (run.process->exitStatus() != QProcess::NormalExit)
                problems << QStringLiteral("crashed");
            if (exitCode != spec.exitCode)
                problems << QStringLiteral("exit code %1, expected %2").arg(exitCode).arg(spec.exitCode);
            if (!out.endsWith(kLineEnd + spec.finalLine + kLineEnd))
                problems << QStringLiteral("final line is not '%1'").arg(QString::fromLatin1(spec.finalLine));
            for (const QByteArray &line : spec.lines) {
                if (!out.contains(line))
                    problems << QStringLiteral("missing '%1'").arg(QString::fromLatin1(line));
            }
            const quint8 address = spec.family == FamilyAvr ? kAvrAddress : kPicAddress;
            const quint16 type = spec.family == FamilyAvr ? kAvrType : kPicType;
            const QStringList expectedEntries =
                spec.failedEntry == EntryMade ? QStringList{QStringLiteral("UploaderPort/DevId-%1=%2")
                                                   .arg(address)
                                                   .arg(type)}
                                 : QStringList();
            if (entries != expectedEntries)
                problems << QStringLiteral("failed devices [%1], expected [%2]")
                                .arg(entries.join(QLatin1Char(' ')),
                                     expectedEntries.join(QLatin1Char(' ')));
            if (run.elapsedMs > kRunBoundMs)
                problems << QStringLiteral("took %1 ms").arg(run.elapsedMs);
            // A run reported as completed delivered its image to the module.
            if (spec.finalLine == kCompleted && run.sim->bus()->completedTransfers(address) < 1)
                problems << QStringLiteral("no completed transfer on the module");
            if (spec.imageOnce) {
                const QStringList expectedRecords = applicationRecords(spec.family);
                const QStringList records = run.sim->bus()->recordLines(address);
                if (records != expectedRecords)
                    problems << QStringLiteral("the module holds %1 records, not the image's %2")
                                    .arg(records.size())
                                    .arg(expectedRecords.size());
                const int writes = run.sim->bus()->recordWrites(address);
                if (writes != expectedRecords.size())
                    problems << QStringLiteral("%1 record writes for %2 records")
                                    .arg(writes)
                                    .arg(expectedRecords.size());
                if (run.sim->bus()->completedTransfers(address) != 1)
                    problems << QStringLiteral("%1 completed transfers")
                                    .arg(run.sim->bus()->completedTransfers(address));
            }
            if (!problems.isEmpty()) {
                for (const QByteArray &line : out.split('\n')) {
                    if (!line.contains("Progress") && !line.contains("Busscanning"))
                        qInfo("  %s | %s", spec.name, line.trimmed().constData());
                }
                // The module's side of the start of the run: when each request
                // came and what it was answered with.
                const QList<tSimTelegram> telegrams = run.sim->bus()->telegramLog();
                for (int i = 0; i < qMin(telegrams.size(), kTelegramsShown); ++i) {
                    const tSimTelegram &t = telegrams.at(i);
                    qInfo("  %s | sim %lld ms: to %d from %d type %d reg 0x%02X -> reply %d",
                          spec.name, t.atMs, t.destination, t.source, t.type, t.reg,
                          t.replyType);
                }
            }
            if (!problems.isEmpty())
                mismatches << QString::fromLatin1(spec.name) + QStringLiteral(": ")
                                  + problems.join(QStringLiteral("; ")) + QStringLiteral("\n")
                                  + QString::fromLatin1(out + err);
        }
        QVERIFY2(mismatches.isEmpty(), qPrintable(mismatches.join(QStringLiteral("\n\n"))));
    }
};

FLASH_TEST_MAIN(TestFaultMatrix)
#include "tst_faultmatrix.moc"
