#pragma once
// KSHandler: the bus library's facade for the rest of the program.
//
// This header starts with the pure static helpers that need no instance:
// module-type names and predicates, and little-endian byte helpers used to
// decode and build register contents. They may be called from any thread.
//
// The instance (one per process, in the main thread) owns the port registry
// and is the only way to it: port and collection operations are forwarded
// unchanged. It caches the effective scan settings, which a forced
// full-range scan overrides; controllers read them from their own threads
// while they open their ports, so the cache is guarded by a mutex.

#include "kspipelisthandler.h"

#include <QByteArray>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

// Codes shown by the text tables (ksdevice.h, ksupload.h).
enum DevModes : int;
enum DevErrors : int;
enum DevUplErrorTypes : int;

class KSHandler : public QObject
{
    Q_OBJECT

public:
    explicit KSHandler(QObject *parent = nullptr);
    ~KSHandler() override;

    // ---- Module types -------------------------------------------------
    // Product name of a module type; "Unknown 0x%1, %2" for unknown types.
    static QString moduleTypeText(quint16 moduleType, quint8 subType);
    // Modules that may switch the serial line to a higher speed.
    static bool isSpeedCapableType(quint16 moduleType);
    // Module types 0x20..0x2F: PIC modules with their own bootloader path.
    static bool isPicModuleType(quint16 moduleType);

    // ---- Display texts (kshandler_texts.cpp) ----------------------------
    // "Fast log", "Slow log", "Main log", "Text log"; else "Unknown logId %1".
    static QString logIdText(int logId);
    // The serial speeds a capability allows; 0 and values outside 1..3 give
    // "Fixed 115.2 kbit/s".
    static QString speedCapText(qint8 speedCap);
    // Values outside the tables give "????".
    static QString devErrorText(DevErrors error);
    static QString devModeText(DevModes mode);
    static QString uploadErrorText(DevUplErrorTypes uploadError);

    // ---- Little-endian byte helpers -----------------------------------
    // Reads past the end give 0; writes grow the array with zero bytes.
    static quint8 getUInt8(const QByteArray &data, int index);
    static quint16 getUInt16(const QByteArray &data, int index);
    static quint32 getUInt32(const QByteArray &data, int index);
    // Local 8-bit text from index, at most length bytes (-1: to the end),
    // ending before the first zero byte.
    static QString getString(const QByteArray &data, int index, int length = -1);
    static void setUInt8(QByteArray &data, quint8 value, int index);
    static void setUInt16(QByteArray &data, quint16 value, int index);
    static void setUInt32(QByteArray &data, quint32 value, int index);
    // Writes count bytes (-1: the whole source) from index on; positions past
    // the source's end are written as 0.
    static void setBytes(QByteArray &dest, const QByteArray &source, int index, int count = -1);
    // Latin-1 text at index, padded with spaces to index + length, optionally
    // followed by a zero byte; length -1 takes the whole text.
    static void setString(QByteArray &data, const QString &text, bool zeroTerminate, int index,
                          int length = -1);

    // ---- Effective scan settings --------------------------------------
    // While the forced full-range scan is on, the three flags read true and
    // the range 0 to 255; otherwise the registry's stored values. Each
    // getter stores what it returns in the cache. Callable from any thread.
    bool getAdvancedSettingsEnabled();
    bool getFixedMasterId();
    bool getSpecificScan();
    void getSpecificScanRange(quint8 &start, quint8 &end);
    quint8 getSerialportTimeout(); // never overridden
    // The setters store the value in the cache (also while forced) and
    // forward it to the registry; nothing reaches the file before saveSettings.
    void setAdvancedSettingsEnabled(bool enabled);
    void setFixedMasterId(bool fixed);
    void setSpecificScan(bool specific);
    void setSpecificScanRange(quint8 start, quint8 end);
    void setSerialportTimeout(quint8 timeoutMs);
    // Reloads the registry from the settings file and recomputes the cache.
    void loadSettings();
    void saveSettings();
    // Stores the flag, recomputes the cache, emits sigShowForcedFullRangeScan.
    void setForcedFullRangeScan(bool forced);
    bool getForcedFullRangeScan() const;

    // The PIC bootloader access code of the registry's settings.
    QString getPicAccessCode() const;
    // `text` with the current access code masked (see
    // KSPipeListHandler::maskAccessCode); for every trace or log line that
    // may carry bus data.
    QString maskAccessCode(const QString &text) const;

    // Emits sigWriteLogMessage(logMessage) with the access code masked.
    // Callable from any thread; receivers in the main thread get it queued.
    void writeLogMessage(const QString &logMessage);

    // The device-log database path handed to every device logger (empty).
    QString getLogDatabasePath() const;

    // ---- Ports and collections (forwarded to the registry) -------------
    QString collectionCreate(const QString &collection);
    QString collectionRename(const QString &oldName, const QString &newName);
    QString collectionRemove(const QString &collection);
    QString collectionAddPorts(const QString &collection, const QStringList &ports);
    QString collectionRemovePorts(const QString &collection, const QStringList &ports);
    QStringList collectionGetAll() const;
    QStringList collectionGetPorts(const QString &collection);
    bool collectionIsUnavailable(const QString &collection);
    bool collectionPortAvailable(const QString &collection, const QString &port);
    // Also called by controllers from their own threads.
    tPipeDetails portGet(const QString &name);
    QStringList portGetAll(bool includeTemporary);
    QString portGetDescription(const QString &name);
    NetworkPipeResults portSetNetwork(const QString &name, const QString &hostAddress, int hostPort,
                                      const QString &clientAddress, int clientPort, int protocol,
                                      int timeout, bool temporary);
    NetworkPipeResults portRemove(const QString &name);
    NetworkPipeResults portRename(const QString &oldName, const QString &newName);
    static QString resultText(NetworkPipeResults result);

signals:
    // The per-port and bus-wide signals of the bus manager come first here.
    void sigWriteLogMessage(QString logMessage);
    void sigShowForcedFullRangeScan(bool visible);

private:
    // Computes the six effective values into the cache; settingsLock held.
    void recomputeScanSettingsLocked();

    mutable QMutex settingsLock; // guards the forced flag and the cache below
    bool forcedFullRangeScan = false;
    bool advancedSettingsEnabled = false;
    quint8 serialportTimeout = KSPipeListHandler::kDefaultSerialportTimeoutMs;
    bool fixedMasterId = false;
    bool specificScan = false;
    quint8 specificScanStart = KSPipeListHandler::kDefaultSpecificScanStartAddr;
    quint8 specificScanEnd = KSPipeListHandler::kDefaultSpecificScanEndAddr;

    QPointer<KSPipeListHandler> pipeListHandler; // child, created by the constructor
    QString logDatabasePath;                     // stays empty in this system
};
