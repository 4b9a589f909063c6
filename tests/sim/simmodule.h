#pragma once
// SimModule: one simulated module on a Kesta bus.
//
// It answers the telegrams addressed to it as a module does: its identity
// and state registers, NACK (AVR) or silence (PIC) for registers it lacks,
// and its bootloader, which takes a firmware transfer record by record and
// reboots into the new version. Faults bend these answers.
//
// The module is plain state owned by SimBus and used only under the bus's
// lock, so it is not a QObject: it has no signals, timers or thread of its
// own. Time comes in as the bus clock's milliseconds.

#include "simtypes.h"

#include <QByteArray>
#include <QList>
#include <QSet>
#include <functional>

// What a transport does with a telegram's outcome.
struct tSimAction {
    enum Kinds {
        None = 0,       // send nothing
        Reply = 1,      // send `bytes` after `delayMs`
        Disconnect = 2, // close the connection (TCP) instead of replying
        Flood = 3,      // the line sends random bytes from now on and answers nothing
    };
    Kinds kind = None;
    QByteArray bytes;
    int delayMs = 0;
};

class SimModule
{
public:
    using AddressFree = std::function<bool(quint8 address)>;

    explicit SimModule(const tSimModuleConfig &config);

    // The configuration, with the versions as the module reports them now.
    const tSimModuleConfig &config() const { return m_config; }
    quint8 address() const { return m_config.address; }
    bool isPic() const { return m_config.isPic(); }

    // Answers one intact request telegram. `addressFree` tells whether an
    // address change (register 0x60) may move the module there. `replyType`
    // gets the reply type sent, or -1.
    tSimAction handleRequest(const tSimTelegram &request, qint64 nowMs,
                             const AddressFree &addressFree, int *replyType);
    // Answers a request whose CRC was damaged: reply type 1 unless silent.
    tSimAction handleDamagedRequest(const tSimTelegram &request, qint64 nowMs, int *replyType);

    void addFault(const tSimFault &fault) { m_faults.append(fault); }
    void clearFaults() { m_faults.clear(); }
    QList<tSimFault> faults() const { return m_faults; }

    // Switches the module off and on: a running transfer is abandoned (a
    // partly written application is then missing: status 5), the module is
    // silent for its reboot delay, and a silence fault ends.
    void powerCycle(qint64 nowMs);
    bool isSilent(qint64 nowMs) const;

    // Transfer records kept for the tests.
    QList<QByteArray> records() const { return m_records; }      // of the current or last attempt
    int recordWrites() const { return m_recordWrites; }          // writes to 0xFE the bootloader handled
    int completedTransfers() const { return m_completed; }
    int entryAttempts() const { return m_entryAttempts; }        // entry commands / bootload-mode writes
    QList<QByteArray> entryCommands() const { return m_entryCommands; }
    int lowerCaseAccessCodes() const { return m_lowerCaseCodes; }
    quint8 uploadStatus() const;                                  // what 0xFF would read now, without faults
    int recordCount() const { return m_recordCount; }             // written to 0xFC; -1 none

    // ":" and upper-case hexadecimal digits of a record payload, as the
    // record's Intel-HEX line reads.
    static QString hexLine(const QByteArray &record);
    // Version text embedded in an image (information structure, or the
    // version string at 0x1DFC0); programType gets 0, 1, or -1 when unknown.
    static bool imageVersion(const QList<QByteArray> &records, QString *versionText, int *programType);
    // The content of log record `index`: 0xA5 0x5A, the index as the record's
    // runtime (32-bit little-endian), then bytes counting up from the index.
    static QByteArray logRecord(quint32 index, int recordSize);

private:
    struct tReply {
        bool send = false;
        quint8 type = 0;
        QByteArray payload;
        int extraDelayMs = 0;
    };
    enum BootStates {
        BootApplication, // the application runs; no transfer
        BootWaitFirst,   // entry taken: waiting for the first record
        BootReceiving,   // records arriving
        BootComplete,    // the last record arrived; the next status read reports it
        BootError,       // the bootloader failed the transfer (status 4)
    };

    tSimFault *fire(SimFaults kind, int reg);
    tSimFault *fireAt(SimFaults kind, int reg, int value);

    tReply dispatch(const tSimTelegram &request, qint64 nowMs, const AddressFree &addressFree);
    tReply missing(quint8 reg);
    tReply readRegister(quint8 reg, qint64 nowMs);
    tReply writeRegister(quint8 reg, const QByteArray &payload, qint64 nowMs,
                         const AddressFree &addressFree);
    tReply readUploadStatus(qint64 nowMs);
    tReply writeEntry(const QByteArray &payload);
    tReply writeRecordCount(const QByteArray &payload);
    tReply writeRecord(const QByteArray &payload, qint64 nowMs);
    tReply writeAccessCode(const QByteArray &payload);
    tReply writeBootloadMode(const QByteArray &payload);
    tReply readLogRecord(const tSimLog &log);

    QByteArray firmwareVersionBytes() const;
    QByteArray bootloaderVersionBytes() const;
    void startSession(int programType, quint16 encoding);
    void leaveBootloader();
    void finishTransfer(qint64 silentFromMs);
    void goSilent(qint64 nowMs, int durationMs);
    bool inSession() const;

    tSimModuleConfig m_config;
    QSet<quint8> m_readable;
    QSet<quint8> m_writable;
    QList<tSimFault> m_faults;

    BootStates m_boot = BootApplication;
    bool m_appMissing = false;        // a transfer was abandoned: status 5 until the next one ends
    bool m_idleAfterRefusal = false;  // an entry was not taken: status 0 until the next entry
    bool m_accessGranted = false;     // PIC: the access code was written
    int m_insistStatus = -1;          // status-after-last fault: the value repeated
    bool m_failChecked = false;       // fail-first-time looked at in this attempt
    int m_restartCheckedAt = -1;      // bootloader-restart looked at for this record count
    int m_recordCount = -1;
    int m_programType = -1;
    quint16 m_encoding = 0;
    bool m_lastRecordReplyLost = false;
    QList<QByteArray> m_records;
    int m_recordWrites = 0;
    int m_completed = 0;
    int m_entryAttempts = 0;
    QList<QByteArray> m_entryCommands;
    int m_lowerCaseCodes = 0;
    qint64 m_silentUntilMs = -1;
    bool m_silentForever = false;
    quint32 m_logIndex = 0;                   // the index register 0x8F
};
