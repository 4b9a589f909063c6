#pragma once
// A controller on a simulated bus, for bus tests.
//
// BusRig runs one KSController in a worker thread named after its
// port, started the way the bus manager starts it (thread started() runs the
// first main-loop step), and records every signal of the controller in the
// test's thread (queued), so tests can wait on them with QTRY_*.
//
// Ports are ordinary registry records: addNetworkPort() for the TCP or UDP
// side of a SimServer, addSerialPort() for its pseudo-terminal. Reply
// time-outs and scan ranges come from the records and the scan settings,
// exactly as in the program.

#include "kscontroller.h"

#include <QList>
#include <QMap>
#include <QMutex>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QThread>

#include <functional>
#include <memory>
#include <vector>

class KSHandler;

// Everything the controller reported, in arrival order. The rig connects
// the controller's signals to these handlers (no slots: the class needs no
// meta-object of its own).
class BusRigEvents : public QObject
{
public:
    // "opening", "opened", "openfail <text>", "closing", "closed",
    // "scanstarted", "scanended <0|1>", "created <addr>", "removed <addr>".
    QStringList events;
    QList<QPair<int, int>> progress; // (address, last address of the range)
    QList<QPair<int, int>> found;    // (address, module type)
    QList<QPair<int, int>> created;  // (address, module type)
    QList<int> removed;
    QList<int> uploadStarted;                // addresses
    QList<int> uploadProgress;               // percentages
    QList<QPair<int, int>> uploadEnded;      // (address, result)

    int count(const QString &event) const { return events.count(event); }

    void onOpening(const QString &) { events << QStringLiteral("opening"); }
    void onOpened(const QString &) { events << QStringLiteral("opened"); }
    void onOpenFail(const QString &, const QString &error) { events << "openfail " + error; }
    void onClosing(const QString &) { events << QStringLiteral("closing"); }
    void onClosed(const QString &) { events << QStringLiteral("closed"); }
    void onScanStarted(const QString &) { events << QStringLiteral("scanstarted"); }
    void onScanProgress(const QString &, uchar address, uchar last) { progress << qMakePair(int(address), int(last)); }
    void onScanFound(const QString &, uchar address, ushort type) { found << qMakePair(int(address), int(type)); }
    void onScanEnded(const QString &, bool aborted)
    {
        events << QStringLiteral("scanended %1").arg(aborted ? 1 : 0);
    }
    void onCreated(const QString &, uchar address, ushort type, uchar)
    {
        created << qMakePair(int(address), int(type));
        events << QStringLiteral("created %1").arg(address);
    }
    void onRemoved(const QString &, uchar address, ushort, uchar)
    {
        removed << address;
        events << QStringLiteral("removed %1").arg(address);
    }
    void onUploadStarted(const QString &, uchar address, ushort, uchar) { uploadStarted << address; }
    void onUploadProgress(const QString &, uchar, ushort, uchar, int percent) { uploadProgress << percent; }
    void onUploadEnded(const QString &, uchar address, ushort, uchar, DevUplErrorTypes result)
    {
        uploadEnded << qMakePair(int(address), int(result));
    }
};

class BusRig
{
public:
    // Waits for one step of the controller's life (open, a scan, a close).
    static constexpr int kStepWaitMs = 10000;
    // The reply time-out of tests that count telegrams, retries or
    // time-outs exactly while modules answer: a reply that comes later
    // than the port's time-out is asked again and counted, so it must hold
    // for every reply over loopback or a pseudo-terminal on a busy machine.
    // It lies within the serial time-out setting's range (25 to 255 ms).
    // Every time-out such a test waits for on purpose costs this much.
    static constexpr int kCountedReplyTimeoutMs = 250;

    // Registers the bus library's meta-types (idempotent).
    static void registerMetaTypes();

    // Adds a network port record to the registry: protocol 0 TCP, 1 UDP.
    static void addNetworkPort(KSHandler *handler, const QString &name, quint16 simPort,
                               int protocol, int timeoutMs);
    // Makes the pseudo-terminal a known serial port with the given reply
    // time-out (the registry's serial time-out setting).
    static void addSerialPort(KSHandler *handler, const QString &path, int timeoutMs);
    // The scan range through the scan settings (advanced, specific scan).
    static void setSpecificRange(KSHandler *handler, quint8 first, quint8 last);

    BusRig(KSHandler *handler, const QString &port, bool autoMode, bool liveMode,
                  const QMap<quint8, quint16> &predefined = {});
    ~BusRig(); // closes the port and ends the thread

    KSController *controller() const { return m_controller; }
    BusRigEvents &events() { return m_events; }

    // Opens the port; false when "opened" is not reported in time.
    bool open();
    // Waits for the next "scanended"; false on time-out.
    bool waitScanEnded(int endedBefore = 0);
    // Waits until the present module at `address` is in `mode`.
    bool waitMode(quint8 address, DevModes mode, int timeoutMs = kStepWaitMs);
    // Closes the port and waits for "closed".
    bool close();

    // Runs `tap` in the worker thread for every trace line the controller
    // emits from now on (header "TX:" or "RX:", then the bytes). The rig
    // follows the trace from before its thread starts and hands lines on
    // under a lock that the call takes too, so a probe added while the
    // controller runs is seen complete by the worker thread.
    using TraceTap = std::function<void(const QString &header, const QString &data)>;
    void tapTraces(TraceTap tap);

    // Runs `tap` in the worker thread, from now on, each time its event
    // dispatcher is about to wait for events or has returned from waiting
    // (QAbstractEventDispatcher::aboutToBlock() and awake(), followed from
    // the thread's start). Everything the controller does while it handles
    // one event comes after the last of these calls before it.
    using LoopTap = std::function<void()>;
    void tapEventLoop(LoopTap tap);

    // Keeps `object` (a probe whose handlers run in the worker thread) until
    // the worker thread has ended, so no handler can still be running or
    // about to run when it goes.
    template<typename T>
    T &keep(std::unique_ptr<T> object)
    {
        T &kept = *object;
        m_kept.push_back(std::move(object));
        return kept;
    }

private:
    struct Taps
    {
        QMutex mutex;
        std::vector<TraceTap> traces;
        std::vector<LoopTap> loops;
    };
    std::shared_ptr<Taps> m_taps = std::make_shared<Taps>();
    std::vector<std::unique_ptr<QObject>> m_kept; // goes after the thread ended
    QThread m_thread;
    QPointer<KSController> m_controller;
    BusRigEvents m_events;
};
