#pragma once
// SimBus: the simulated Kesta bus behind one or more transports.
//
// It holds the modules by address, hands each request frame to the module
// it addresses, and records what arrived: telegrams per module and
// register, the records of each transfer, and a log of every telegram.
//
// Every public function locks the bus, so a test thread may set modules and
// faults up and read the counters while the transports run in a thread of
// their own (SimServer). Transports call handleFrame() for every frame.

#include "simmodule.h"
#include "simframecodec.h"
#include "simtypes.h"

#include <QElapsedTimer>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QMutex>
#include <QObject>
#include <map>
#include <memory>

class SimBus : public QObject
{
    Q_OBJECT

public:
    explicit SimBus(QObject *parent = nullptr);
    ~SimBus() override;

    // ---- Modules and faults ------------------------------------------------
    // False (with the reason in *error) when the address is already taken.
    bool addModule(const tSimModuleConfig &config, QString *error = nullptr);
    void removeModule(quint8 address);
    void clearModules();
    QList<quint8> addresses() const;
    bool hasModule(quint8 address) const;
    // The module's configuration with its present versions (after uploads).
    tSimModuleConfig moduleConfig(quint8 address) const;
    // False when there is no module at the address.
    bool addFault(quint8 address, const tSimFault &fault);
    void clearFaults(quint8 address);
    // The module's faults with their remaining counts and how often each fired.
    QList<tSimFault> faults(quint8 address) const;
    void powerCycle(quint8 address);

    // ---- Counters -------------------------------------------------------------
    // Intact telegrams addressed to `address` (a module there or not), of one
    // register and one telegram type; -1 counts every register or type.
    int telegramCount(quint8 address, int reg = -1, int type = -1) const;
    // Every frame received, in order (at most kMaxLogEntries, then the oldest go).
    QList<tSimTelegram> telegramLog() const;
    int framesReceived() const;   // every frame, damaged ones included
    int damagedFrames() const;    // CRC errors, garbage and overruns
    int repliesSent() const;
    void clearCounters();         // telegram counts, log and frame counters
    // Random bytes the flooding lines handed to their transports.
    qint64 floodBytes() const;
    void addFloodBytes(qint64 bytes);
    // Milliseconds since the last frame arrived (or since the bus was made).
    qint64 idleMs() const;

    // ---- Transfers --------------------------------------------------------------
    QList<QByteArray> records(quint8 address) const;  // payloads of the current or last attempt
    QStringList recordLines(quint8 address) const;    // the same as Intel-HEX lines (":..." upper case)
    int recordWrites(quint8 address) const;           // writes to 0xFE the bootloader handled, repeats included
    int completedTransfers(quint8 address) const;
    int entryAttempts(quint8 address) const;          // AVR entry commands, PIC bootload-mode writes
    QList<QByteArray> entryCommands(quint8 address) const;
    int lowerCaseAccessCodes(quint8 address) const;
    int recordCount(quint8 address) const;            // last count written to 0xFC in the attempt; -1 none
    int uploadStatus(quint8 address) const;           // what 0xFF reads now (faults aside); -1 no module
    QString appVersion(quint8 address) const;
    QString bootVersion(quint8 address) const;

    // Counters and module states as one JSON object (kesta-sim's STATS line).
    QJsonObject statsJson() const;

    // ---- For transports ------------------------------------------------------------
    tSimAction handleFrame(const tSimFrame &frame);

    static constexpr int kMaxLogEntries = 200000;

signals:
    // One line per frame received, with the reply; emitted outside the lock.
    void sigTrace(const QString &line);

private:
    SimModule *module(quint8 address) const;
    void log(const tSimTelegram &telegram);

    mutable QMutex m_mutex;
    QElapsedTimer m_clock;
    qint64 m_lastFrameMs = 0;
    std::map<quint8, std::unique_ptr<SimModule>> m_modules;
    QHash<quint8, QHash<quint16, int>> m_counts; // address -> (register << 8 | type) -> telegrams
    QList<tSimTelegram> m_log;
    int m_frames = 0;
    int m_damaged = 0;
    int m_replies = 0;
    qint64 m_floodBytes = 0;
};
