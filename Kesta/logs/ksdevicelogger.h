#pragma once
// KSDeviceLogger: copies the log records of every module of one port into
// an existing SQLite database file.
//
// Each controller owns one logger, which it moves into a thread of its own.
// The logger follows the log status reports the module objects send (about
// every 2000 ms per log), decides from the database which record to fetch
// next, asks the module object for it, compares or stores the record that
// comes back, and reports the download progress to the module object. One
// record is asked for at a time; the next request follows the arrival of the
// previous record.
//
// The database is used only when its file exists; the logger creates no file
// and no table. Without a database the logger still follows the reports and
// asks for records, but stores nothing and every lookup finds nothing.
//
// Threads: every slot runs in the logger's thread, reached by queued
// connections from the module objects (the controller's thread) and from the
// controller. The database connection is named after the port and is used
// only in the logger's thread. Calls into the module objects are direct; the
// module object guards them with its own lock. The logger has no signals.

#include "ksdevice.h"
#include "ksloggerdata.h"

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSqlDatabase>
#include <QString>

class KSController;

class KSDeviceLogger : public QObject
{
    Q_OBJECT

public:
    // Position, size and percentage of a download, as reported to the module.
    struct tLogProgress
    {
        quint32 position = 0;
        quint32 size = 0;
        double percent = 0.0;
    };

    // Module types whose main and text logs are fetched only during an
    // optimized download (mode 4), and the PCB limit of type 0x77 for the same.
    static constexpr quint16 kOptimizedOnlyTypes[] = {0x60, 0x71, 0x80, 0x84};
    static constexpr quint16 kOptimizedOnlyPcbType = 0x77;
    static constexpr quint8 kOptimizedOnlyPcbMax = 2;
    // Byte offset of a fast or slow record's runtime (unsigned 32-bit, little-endian).
    static constexpr int kRecordRuntimeOffset = 2;
    // Cloud indexes: runtime x kCloudSlotsPerRuntime + k, k counting down from
    // kCloudFirstSlot; see assignCloudIndexes for the rows beyond the slots.
    static constexpr qint64 kCloudSlotsPerRuntime = 100;
    static constexpr qint64 kCloudFirstSlot = 99;
    static constexpr qint64 kCloudUnassigned = -1;
    // First cloud index of the overflow range, above every runtime's slots.
    static constexpr qint64 kCloudOverflowBase = (qint64(1) << 32) * kCloudSlotsPerRuntime;

    // Takes the controller's port name as the connection name and its
    // log-database path; the controller then moves the logger to its thread.
    explicit KSDeviceLogger(KSController *controller, QObject *parent = nullptr);
    ~KSDeviceLogger() override;

    // Registers LogTypes for queued signals; idempotent.
    static void registerMetaTypes();

    // Test seam only: while not empty, every logger constructed afterwards
    // uses this database file instead of the controller's (always empty) path.
    static void setTestDatabasePath(const QString &path);

    // ---- Index arithmetic of one log (pure) ---------------------------------
    // Newest index from head h and last index d; recordLength is the length
    // of the text record in question (text log only).
    static quint32 newestIndex(LogTypes logType, quint32 h, quint32 d, int recordLength);
    // Index after i of a fast or slow log: the tail when i lies outside the
    // kept records, else i + 1, wrapping past d to 1.
    static quint32 nextLogIndex(quint32 i, quint32 h, quint32 t, quint32 d);
    // Index after i of any log: main i + 1, text i + the record's length.
    static quint32 nextIndexOf(LogTypes logType, quint32 i, quint32 h, quint32 t, quint32 d,
                               int recordLength);
    // Download progress of index a in the ring (tail t, newest n, last index d).
    static tLogProgress logProgress(quint32 a, quint32 t, quint32 n, quint32 d);
    // Whether the device's optimized download of the log is on; switches it.
    static bool logOptimized(LogTypes logType, KSDevice *device);
    static void setLogOptimized(LogTypes logType, KSDevice *device, bool optimize);
    // Whether a record of this log may be asked for in the module's present state.
    static bool fetchAllowed(LogTypes logType, quint16 deviceType, quint8 pcbVersion,
                             DevModes mode, bool optimized);

    // ---- Read by tests (logger's thread) --------------------------------------
    bool isDatabaseOpen() const;
    QString getDatabasePath() const { return databasePath; }
    // The downloadState of a module log, -1 when there is no bookkeeping.
    int getDownloadState(LogTypes logType, const QString &uniqueId) const;

public slots:
    void slotStartDeviceLogging();
    void slotStopDeviceLogging();
    void slotDeviceModeChanged(KSDevice *device, DevModes oldMode, DevModes newMode,
                               DevErrors error);

    void slotDeviceFastLogStatus(KSDevice *device, QString uniqueId, uint headIndex,
                                 uint tailIndex, uint logLastIndex, bool success);
    void slotDeviceSlowLogStatus(KSDevice *device, QString uniqueId, uint headIndex,
                                 uint tailIndex, uint logLastIndex, bool success);
    void slotDeviceMainLogStatus(KSDevice *device, QString uniqueId, uint headIndex,
                                 uint tailIndex, uint logLastIndex, bool success);
    void slotDeviceTextLogStatus(KSDevice *device, QString uniqueId, uint headIndex,
                                 uint tailIndex, uint logLastIndex, bool success);

    void slotDeviceFastLogSave(KSDevice *device, QString uniqueId, uint headIndex, uint tailIndex,
                               uint recordIndex, QByteArray recordData);
    void slotDeviceSlowLogSave(KSDevice *device, QString uniqueId, uint headIndex, uint tailIndex,
                               uint recordIndex, QByteArray recordData);
    void slotDeviceMainLogSave(KSDevice *device, QString uniqueId, uint headIndex, uint tailIndex,
                               uint recordIndex, QByteArray recordData);
    void slotDeviceTextLogSave(KSDevice *device, QString uniqueId, uint headIndex, uint tailIndex,
                               uint recordIndex, QByteArray recordData);

    // The module object never emits the matching signals in this system.
    void slotDeviceFastLogReStart(KSDevice *device, QString uniqueId);
    void slotDeviceSlowLogReStart(KSDevice *device, QString uniqueId);
    void slotDeviceMainLogReStart(KSDevice *device, QString uniqueId);
    void slotDeviceTextLogReStart(KSDevice *device, QString uniqueId);

private:
    // ---- Bookkeeping -------------------------------------------------------------
    KSLoggerData *getLoggerData(int logType, const QString &uniqueId);
    void clearLoggerData();
    QHash<QString, KSLoggerData *> *loggerHash(int logType);
    const QHash<QString, KSLoggerData *> *loggerHash(int logType) const;

    // ---- The download ---------------------------------------------------------------
    void onLogStatus(LogTypes logType, KSDevice *device, const QString &uniqueId, quint32 h,
                     quint32 t, quint32 d, bool success);
    void onLogRecord(LogTypes logType, KSDevice *device, const QString &uniqueId, quint32 h,
                     quint32 t, quint32 i, const QByteArray &data);
    void closeDatabase();

    // ---- Calls into the module object --------------------------------------------
    static void requestRecord(LogTypes logType, KSDevice *device, quint32 index);
    static void reportProgress(LogTypes logType, KSDevice *device, const tLogProgress &progress,
                               bool active);
    static void optimizedOff(LogTypes logType, KSDevice *device);
    static bool deviceFetchAllowed(LogTypes logType, KSDevice *device);

    // ---- Database operations (each fails while the database is not open) --------
    bool readLogStatus(LogTypes logType, const QString &uniqueId, quint32 &logIndex,
                       quint16 &recordLength);
    bool saveLogStatus(const QString &uniqueId, LogTypes logType, quint32 logIndex, quint32 head,
                       quint32 tail, quint32 last);
    bool readStoredRecord(LogTypes logType, const QString &uniqueId, quint32 logIndex,
                          QByteArray &data);
    bool saveRecord(LogTypes logType, const QString &uniqueId, quint32 i, quint32 n, quint32 t,
                    quint32 d, const QByteArray &data);
    quint32 nextRuntimeSeq(LogTypes logType, const QString &uniqueId, quint32 runtime);
    bool assignCloudIndexes(LogTypes logType, const QString &uniqueId, quint32 runtime);
    bool resetLog(LogTypes logType, const QString &uniqueId, quint32 h, quint32 t, quint32 d);

    QPointer<KSController> controller;
    QString connectionName;
    QString databasePath;
    QSqlDatabase database;
    QHash<QString, KSLoggerData *> fastLogData;
    QHash<QString, KSLoggerData *> slowLogData;
    QHash<QString, KSLoggerData *> mainLogData;
    QHash<QString, KSLoggerData *> textLogData;
};
