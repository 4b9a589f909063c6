// Transfer: a 4,000-record application image sent to one AVR module on a
// simulated TCP bus through the whole bus stack (manager, controller thread,
// module state machine, telegram service, network pipe), from the upload
// request to the end of the transfer.
//
// Floor: the protocol itself. A bare loop on a socket of the same kind
// against a fresh simulator sends the same telegrams one after another (the
// entry command, then a status read and, as the bootloader asks, one record
// write, record after record), waiting 1 ms after each reply before it sends
// the next telegram, as the controller's main loop does.
#include "fwgen.h"
#include "benchsim.h"
#include "benchtable.h"

#include "kscontroller.h"
#include "ksdevice.h"
#include "kshandler.h"
#include "ksmsgservice.h"
#include "ksupload.h"
#include "simbus.h"
#include "simframecodec.h"
#include "simserver.h"

#include <QEventLoop>
#include <QTcpSocket>
#include <QTimer>

#include <atomic>
#include <memory>

namespace {

constexpr int kImageRecords = 4000;     // data records of the image (16 bytes each)
constexpr int kReplyTimeoutMs = 30;     // the bench port's reply time-out
constexpr int kReadyWaitMs = 20000;     // open, scan and discovery of the module
constexpr int kTransferWaitMs = 120000; // one transfer
constexpr int kConnectWaitMs = 5000;    // the floor's connection
constexpr int kFloorReplyWaitMs = 5000; // one reply of the floor loop (the record extension)
constexpr int kRearmMs = KSController::kResultRearmMs; // the main loop's re-arm after a reply
constexpr double kTarget = 1.2;

constexpr quint8 kAddress = 1;
constexpr quint16 kModuleType = 0x0041;
constexpr quint8 kFloorSourceId = KSMsgService::kFirstRollingSourceId;
constexpr quint8 kRegEntry = 0xFD;
constexpr quint8 kRegRecord = 0xFE;
constexpr quint8 kRegStatus = 0xFF;
// Bootloader status, the first byte of the status read.
constexpr quint8 kStatusDone = 0;
constexpr quint8 kStatusFirst = 1;
constexpr quint8 kStatusNext = 2;

QString hexLine(quint16 address, const QByteArray &data)
{
    return fwgen::hexRecord(0, address, data);
}

// Varied bytes, escape and frame bytes among them.
tFirmwareData benchImage()
{
    tFirmwareData fw;
    fw.moduleType = kModuleType;
    fw.programType = ProgramTypeApplication;
    fw.versionInfoKind = VersionInfoString;
    fw.versionText = QStringLiteral("2.08");
    fw.versionNumber = 208;
    for (int i = 0; i < kImageRecords; ++i) {
        QByteArray data;
        for (int b = 0; b < 16; ++b)
            data.append(char(quint8(i * 16 + b * 7 + (b % 3 == 0 ? 0x0A : 0x5E))));
        fw.hexLines << hexLine(quint16(i * 16), data);
    }
    fw.hexLines << QStringLiteral(":00000001FF");
    return fw;
}

// The lines the bootloader receives: an image without encoding is preceded
// by the segment-zero record.
QStringList wireLines(const tFirmwareData &fw)
{
    return QStringList{QLatin1String(KSUpload::kSegmentZeroRecord)} + fw.hexLines;
}

tSimModuleConfig benchModule()
{
    tSimModuleConfig m;
    m.address = kAddress;
    m.moduleType = kModuleType;
    m.appVersion = QStringLiteral("2.07");
    m.appVersionAfterUpload = QStringLiteral("2.08");
    return m;
}

struct tTransferRun
{
    double ms = -1;
    QString error;
};

// The whole stack: from requestUpload to the module's end of transfer.
tTransferRun stackTransfer(const tFirmwareData &fw)
{
    tTransferRun run;
    SimServer sim;
    sim.bus()->addModule(benchModule());
    if (!sim.startTcp()) {
        run.error = sim.errorString();
        return run;
    }
    KSHandler handler;
    benchLimitScan(handler, kAddress, kAddress);
    const QString port = QStringLiteral("BenchTransfer");
    benchAddTcpPort(&handler, port, sim.tcpPort(), kReplyTimeoutMs);
    handler.ControllerOpenAll({port}, true, false);

    KSDevice *device = nullptr;
    const bool ready = benchWaitFor(
        [&]() {
            KSController *controller = handler.controllerGet(port);
            device = controller ? handler.deviceGet(controller, kAddress) : nullptr;
            return device && device->getDeviceMode() == DevModeNormal;
        },
        kReadyWaitMs);
    if (!ready) {
        run.error = QStringLiteral("module not ready");
        handler.ControllerCloseAll(QStringList());
        return run;
    }

    // The end is taken in the controller's thread, as it happens.
    QElapsedTimer timer;
    std::atomic<qint64> endNs{-1};
    std::atomic<int> result{-1};
    QObject context;
    QObject::connect(device, &KSDevice::sigDeviceUploadEnded, &context,
                     [&](KSDevice *, DevUplErrorTypes r) {
                         if (endNs.load() < 0) {
                             result = int(r);
                             endNs = timer.nsecsElapsed();
                         }
                     },
                     Qt::DirectConnection);
    timer.start();
    if (!device->requestUpload(fw)) {
        run.error = QStringLiteral("upload request refused");
    } else if (!benchWaitFor([&]() { return endNs.load() >= 0; }, kTransferWaitMs)) {
        run.error = QStringLiteral("transfer did not end");
    } else if (result != UplNoError) {
        run.error = QStringLiteral("transfer ended with %1").arg(result.load());
    } else if (sim.bus()->completedTransfers(kAddress) != 1
               || sim.bus()->recordLines(kAddress) != wireLines(fw)) {
        run.error = QStringLiteral("the module did not receive the image byte for byte");
    } else {
        run.ms = endNs / 1e6;
    }
    QObject::disconnect(device, nullptr, &context, nullptr);
    handler.ControllerCloseAll(QStringList());
    return run;
}

// The floor's bare loop: one telegram at a time, the next one 1 ms after a
// reply, in the bench thread's event loop.
class FloorLoop : public QObject
{
public:
    FloorLoop(const QByteArray &entry, const QList<QByteArray> &records)
        : m_entry(entry), m_records(records)
    {
        m_rearm.setSingleShot(true);
        connect(&m_rearm, &QTimer::timeout, this, [this]() { sendNext(); });
        m_replyTimer.setSingleShot(true);
        connect(&m_replyTimer, &QTimer::timeout, this, [this]() { finish(QStringLiteral("no reply")); });
        connect(&m_socket, &QTcpSocket::readyRead, this, [this]() { onReadyRead(); });
    }

    tTransferRun run(quint16 port)
    {
        tTransferRun result;
        m_socket.connectToHost(QStringLiteral("127.0.0.1"), port);
        if (!m_socket.waitForConnected(kConnectWaitMs)) {
            result.error = m_socket.errorString();
            return result;
        }
        m_socket.setSocketOption(QAbstractSocket::LowDelayOption, 1);
        QElapsedTimer timer;
        timer.start();
        send(kRegEntry, MsgTypeWrite, m_entry);
        m_loop.exec();
        result.ms = timer.nsecsElapsed() / 1e6;
        result.error = m_error;
        if (!m_error.isEmpty())
            result.ms = -1;
        m_socket.abort();
        return result;
    }

private:
    void send(quint8 reg, quint8 type, const QByteArray &payload)
    {
        m_reg = reg;
        m_socket.write(KSMsgService::buildFrame(kAddress, kFloorSourceId, type, reg, payload));
        m_replyTimer.start(kFloorReplyWaitMs);
    }

    void onReadyRead()
    {
        for (const tSimFrame &frame : m_codec.feed(m_socket.readAll())) {
            // Destination, source, type, register, payload, CRC.
            if (frame.status != SimFrameOk || frame.body.size() < 6 || quint8(frame.body[0]) != kFloorSourceId)
                continue;
            m_replyTimer.stop();
            const quint8 type = quint8(frame.body[2]);
            const QByteArray payload = frame.body.mid(4, frame.body.size() - 6);
            if (m_reg == kRegStatus) {
                if (type != MsgTypeReadReply || payload.isEmpty()) {
                    finish(QStringLiteral("status read refused"));
                    return;
                }
                m_status = quint8(payload[0]);
            } else if (type != MsgTypeWriteAck) {
                finish(QStringLiteral("write to 0x%1 refused").arg(m_reg, 2, 16, QLatin1Char('0')));
                return;
            }
            m_rearm.start(kRearmMs);
        }
    }

    void sendNext()
    {
        if (m_reg != kRegStatus) {
            // After the entry command or a record: the bootloader's status.
            send(kRegStatus, MsgTypeRead, QByteArray());
            return;
        }
        if (m_status == kStatusDone) {
            finish(m_next == m_records.size() ? QString() : QStringLiteral("ended early"));
            return;
        }
        if (m_status == kStatusFirst)
            m_next = 0;
        else if (m_status != kStatusNext) {
            finish(QStringLiteral("bootloader status %1").arg(m_status));
            return;
        }
        if (m_next >= m_records.size()) {
            finish(QStringLiteral("more records asked for"));
            return;
        }
        send(kRegRecord, MsgTypeWrite, m_records.at(m_next++));
    }

    void finish(const QString &error)
    {
        m_error = error;
        m_replyTimer.stop();
        m_rearm.stop();
        m_loop.quit();
    }

    QByteArray m_entry;
    QList<QByteArray> m_records;
    QTcpSocket m_socket;
    SimFrameCodec m_codec;
    QTimer m_rearm;
    QTimer m_replyTimer;
    QEventLoop m_loop;
    quint8 m_reg = 0;
    quint8 m_status = 0;
    int m_next = 0;
    QString m_error;
};

tTransferRun floorTransfer(const tFirmwareData &fw)
{
    tTransferRun run;
    SimServer sim;
    sim.bus()->addModule(benchModule());
    if (!sim.startTcp()) {
        run.error = sim.errorString();
        return run;
    }
    QList<QByteArray> records;
    for (const QString &line : wireLines(fw))
        records << KSUpload::recordPayload(line);
    FloorLoop loop(KSDevice::uploadEntryCommand(fw), records);
    run = loop.run(sim.tcpPort());
    if (run.ms >= 0 && sim.bus()->recordLines(kAddress) != wireLines(fw)) {
        run.ms = -1;
        run.error = QStringLiteral("floor: the module did not receive the image byte for byte");
    }
    return run;
}

} // namespace

QList<tBenchFigure> benchTransfer(const tBenchOptions &options)
{
    Q_UNUSED(options) // one transfer takes seconds: a single run of each
    BenchSettingsScope settings;
    KSHandler::registerMetaTypes();
    const tFirmwareData fw = benchImage();
    const int records = wireLines(fw).size();

    tBenchFigure figure;
    figure.name = QStringLiteral("transfer %1 records, TCP").arg(kImageRecords);
    figure.floorName = QStringLiteral("bare write+status loop, 1 ms re-arms");
    const tTransferRun floor = floorTransfer(fw);
    const tTransferRun stack = floor.ms < 0 ? floor : stackTransfer(fw);
    if (floor.ms < 0 || stack.ms < 0) {
        figure.ok = false;
        figure.note = floor.ms < 0 ? floor.error : stack.error;
        return {figure};
    }
    figure.valueMs = stack.ms;
    figure.floorMs = floor.ms;
    figure.note = QStringLiteral("%1 rec/s, %2 ms/record (floor %3 rec/s, %4 ms/record), target <= %5x")
                      .arg(records / (stack.ms / 1000), 0, 'f', 0)
                      .arg(stack.ms / records, 0, 'f', 3)
                      .arg(records / (floor.ms / 1000), 0, 'f', 0)
                      .arg(floor.ms / records, 0, 'f', 3)
                      .arg(kTarget, 0, 'f', 1);
    return {figure};
}
