// KSDeviceLogger: status reports, records, bookkeeping and index arithmetic.
// The database operations are in ksdevicelogger_db.cpp.
#include "ksdevicelogger.h"

#include "kscontroller.h"

#include <QDebug>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QSqlDatabase>
#include <QSqlError>

#include <algorithm>
#include <iterator>

namespace {

// Process-wide database path of the test seam.
QMutex testPathMutex;
// Read and written only under testPathMutex; while it is empty, a new logger keeps the path its
// controller gave it.
QString testDatabasePath;

} // namespace

// Copies the connection name and path once, so a later change of either source does not reach an
// existing logger. Nothing is opened here: slotStartDeviceLogging() does that, and Qt lets a
// connection be used only in the thread that created it.
KSDeviceLogger::KSDeviceLogger(KSController *controller, QObject *parent)
    : QObject(parent)
    , controller(controller)
{
    if (controller) {
        connectionName = controller->getPipeName();
        databasePath = controller->getLogDatabasePath();
    }
    // Taken after the controller's path so that a set test path wins. The lock is needed because
    // loggers may be built in a different thread from the one that sets the path.
    QMutexLocker locker(&testPathMutex);
    if (!testDatabasePath.isEmpty())
        databasePath = testDatabasePath;
}

KSDeviceLogger::~KSDeviceLogger()
{
    closeDatabase();
    clearLoggerData();
}

void KSDeviceLogger::registerMetaTypes()
{
    // Qt needs the type registered under this name before a queued signal can carry a LogTypes
    // argument between threads.
    qRegisterMetaType<LogTypes>("LogTypes");
}

void KSDeviceLogger::setTestDatabasePath(const QString &path)
{
    // Affects loggers constructed afterwards; existing ones keep the path they copied.
    QMutexLocker locker(&testPathMutex);
    testDatabasePath = path;
}

// ---- Index arithmetic ------------------------------------------------------

quint32 KSDeviceLogger::newestIndex(LogTypes logType, quint32 h, quint32 d, int recordLength)
{
    switch (logType) {
    case FastLog:
    case SlowLog:
        // A head of 0 gives h - 1 = 0xFFFFFFFF, so d.
        return std::min<quint32>(h - 1u, d);
    case MainLog:
        return h == 0 ? 0 : h - 1;
    case TextLog: {
        // Signed 64-bit, so a record longer than h gives a negative number, returned as 0, instead
        // of wrapping to a huge index.
        const qint64 n = qint64(h) - qint64(std::max(recordLength, 0));
        return n < 0 ? 0 : quint32(n);
    }
    }
    return 0;
}

// Steps through the ring of the fast and slow logs. With d = 1000, index 999 is followed by 1000
// and index 1000 by 1. Callers compare the result with h to see whether the end is reached.
quint32 KSDeviceLogger::nextLogIndex(quint32 i, quint32 h, quint32 t, quint32 d)
{
    // The first half covers a ring that has not wrapped, where indexes above the head hold
    // nothing. The second covers a wrapped one, where the gap lies between head and tail: with h =
    // 100 and t = 900, index 500 restarts at 900.
    if ((t < h && i > h) || (h < t && h < i && i < t))
        return t; // i lies outside the kept records
    // Widened so that the largest 32-bit index does not wrap to 0 before it is compared with d.
    const quint64 next = quint64(i) + 1;
    // The index after d is 1, not 0.
    return next > d ? quint32(next - d) : quint32(next);
}

quint32 KSDeviceLogger::nextIndexOf(LogTypes logType, quint32 i, quint32 h, quint32 t, quint32 d,
                                    int recordLength)
{
    switch (logType) {
    case FastLog:
    case SlowLog:
        return nextLogIndex(i, h, t, d);
    case MainLog:
        return i + 1;
    case TextLog:
        // Text log indexes are byte offsets, so the next record begins where this one ends: offset
        // 100 with 20 bytes leads to 120.
        return i + quint32(std::max(recordLength, 0));
    }
    return i + 1;
}

// Works out how far record a lies between the tail t and the newest record n, as distances from
// the tail. At a = t the position is 0, at a = n it equals the size and the percentage is 100. If
// t = n the size is 0 and percent keeps its initial value.
KSDeviceLogger::tLogProgress KSDeviceLogger::logProgress(quint32 a, quint32 t, quint32 n,
                                                         quint32 d)
{
    // Unsigned 32-bit arithmetic throughout, as the ring's indexes are.
    constexpr double kPercentFull = 100.0;
    constexpr double kPercentAlmostFull = 99.99;
    tLogProgress progress;
    if (n >= t) {
        progress.size = n - t;
        progress.position = a <= n ? a - t : 0;
    } else {
        // The ring has wrapped.
        progress.size = n - t + d;
        if (t <= a && a <= d)
            progress.position = a - t;
        else if (a <= n)
            progress.position = a - t + d;
        else
            progress.position = 0;
    }
    if (progress.position != 0 && progress.size != 0)
        progress.percent = double(progress.position) / double(progress.size) * kPercentFull;
    // Keeps rounding in a display from showing 100 % too early: 99999 of 100000 would be 99.999
    // and is held at 99.99 until position equals size.
    if (progress.percent > kPercentAlmostFull && progress.position != progress.size)
        progress.percent = kPercentAlmostFull;
    return progress;
}

// The fetch rule. Fast and slow logs may be read in every mode. For the main and text logs the
// listed module types, and one further type up to a certain board version, need both the log
// download mode and the optimized flag; other modules need normal or log download mode.
bool KSDeviceLogger::fetchAllowed(LogTypes logType, quint16 deviceType, quint8 pcbVersion,
                                  DevModes mode, bool optimized)
{
    if (logType == FastLog || logType == SlowLog)
        return true;
    const bool optimizedOnly =
        std::find(std::begin(kOptimizedOnlyTypes), std::end(kOptimizedOnlyTypes), deviceType)
            != std::end(kOptimizedOnlyTypes)
        || (deviceType == kOptimizedOnlyPcbType && pcbVersion <= kOptimizedOnlyPcbMax);
    if (optimizedOnly)
        return mode == DevModeDownloadingLog && optimized;
    return mode == DevModeNormal || mode == DevModeDownloadingLog;
}

// ---- Opening and closing -----------------------------------------------------

void KSDeviceLogger::slotStartDeviceLogging()
{
    // An empty path never exists: then no database is opened.
    if (!database.isValid() && !databasePath.isEmpty() && QFileInfo::exists(databasePath)) {
        database = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connectionName);
        database.setDatabaseName(databasePath);
        if (!database.open())
            qDebug() << "Device log database" << databasePath << "does not open:"
                     << database.lastError().text();
    }
    // Runs on every start, so download states from an earlier run do not carry over, even if no
    // database was opened.
    clearLoggerData();
}

void KSDeviceLogger::slotStopDeviceLogging()
{
    closeDatabase();
    clearLoggerData();
}

void KSDeviceLogger::closeDatabase()
{
    if (!database.isValid())
        return;
    if (database.isOpen())
        database.close();
    // The member must let go of the connection before removeDatabase(), because Qt warns and
    // breaks remaining handles when a connection is removed while still in use. It also makes
    // isValid() false, which lets a later start open again.
    database = QSqlDatabase();
    QSqlDatabase::removeDatabase(connectionName);
}

bool KSDeviceLogger::isDatabaseOpen() const
{
    // Both tests are needed: a connection whose open failed is valid but not open.
    return database.isValid() && database.isOpen();
}

// ---- Bookkeeping ---------------------------------------------------------------

QHash<QString, KSLoggerData *> *KSDeviceLogger::loggerHash(int logType)
{
    switch (logType) {
    case FastLog:
        return &fastLogData;
    case SlowLog:
        return &slowLogData;
    case MainLog:
        return &mainLogData;
    case TextLog:
        return &textLogData;
    default:
        return nullptr;
    }
}

const QHash<QString, KSLoggerData *> *KSDeviceLogger::loggerHash(int logType) const
{
    // The cast is harmless because the other overload only picks an address and changes nothing.
    return const_cast<KSDeviceLogger *>(this)->loggerHash(logType);
}

// Finds the entry for a module and log, creating it on first use, so the result is never null. The
// pointer is valid until clearLoggerData() deletes the entries; do not keep it across a start or
// stop.
KSLoggerData *KSDeviceLogger::getLoggerData(int logType, const QString &uniqueId)
{
    QHash<QString, KSLoggerData *> *hash = loggerHash(logType);
    if (!hash) {
        qDebug() << "Unknown logId" << logType;
        return new KSLoggerData(this); // kept in no hash; goes with the logger
    }
    KSLoggerData *data = hash->value(uniqueId, nullptr);
    if (!data) {
        data = new KSLoggerData(this);
        hash->insert(uniqueId, data);
    }
    return data;
}

void KSDeviceLogger::clearLoggerData()
{
    for (QHash<QString, KSLoggerData *> *hash : {&fastLogData, &slowLogData, &mainLogData,
                                                 &textLogData}) {
        qDeleteAll(*hash);
        hash->clear();
    }
}

// Unlike getLoggerData() this creates no entry; -1 means an unknown log type or a module not seen
// since the last clear.
int KSDeviceLogger::getDownloadState(LogTypes logType, const QString &uniqueId) const
{
    const QHash<QString, KSLoggerData *> *hash = loggerHash(logType);
    const KSLoggerData *data = hash ? hash->value(uniqueId, nullptr) : nullptr;
    return data ? data->downloadState : -1;
}

// ---- Slots ------------------------------------------------------------------------

void KSDeviceLogger::slotDeviceModeChanged(KSDevice *device, DevModes oldMode, DevModes newMode,
                                           DevErrors error)
{
    Q_UNUSED(oldMode)
    Q_UNUSED(error)
    if (newMode != DevModeNormal || !device)
        return;
    const QString uniqueId = device->getUniqueId();
    for (LogTypes logType : {FastLog, SlowLog, MainLog, TextLog})
        getLoggerData(logType, uniqueId)->downloadState = KSLoggerData::DownloadNew;
}

void KSDeviceLogger::slotDeviceFastLogStatus(KSDevice *device, QString uniqueId, uint headIndex,
                                             uint tailIndex, uint logLastIndex, bool success)
{
    onLogStatus(FastLog, device, uniqueId, headIndex, tailIndex, logLastIndex, success);
}

void KSDeviceLogger::slotDeviceSlowLogStatus(KSDevice *device, QString uniqueId, uint headIndex,
                                             uint tailIndex, uint logLastIndex, bool success)
{
    onLogStatus(SlowLog, device, uniqueId, headIndex, tailIndex, logLastIndex, success);
}

void KSDeviceLogger::slotDeviceMainLogStatus(KSDevice *device, QString uniqueId, uint headIndex,
                                             uint tailIndex, uint logLastIndex, bool success)
{
    onLogStatus(MainLog, device, uniqueId, headIndex, tailIndex, logLastIndex, success);
}

void KSDeviceLogger::slotDeviceTextLogStatus(KSDevice *device, QString uniqueId, uint headIndex,
                                             uint tailIndex, uint logLastIndex, bool success)
{
    onLogStatus(TextLog, device, uniqueId, headIndex, tailIndex, logLastIndex, success);
}

void KSDeviceLogger::slotDeviceFastLogSave(KSDevice *device, QString uniqueId, uint headIndex,
                                           uint tailIndex, uint recordIndex, QByteArray recordData)
{
    onLogRecord(FastLog, device, uniqueId, headIndex, tailIndex, recordIndex, recordData);
}

void KSDeviceLogger::slotDeviceSlowLogSave(KSDevice *device, QString uniqueId, uint headIndex,
                                           uint tailIndex, uint recordIndex, QByteArray recordData)
{
    onLogRecord(SlowLog, device, uniqueId, headIndex, tailIndex, recordIndex, recordData);
}

void KSDeviceLogger::slotDeviceMainLogSave(KSDevice *device, QString uniqueId, uint headIndex,
                                           uint tailIndex, uint recordIndex, QByteArray recordData)
{
    onLogRecord(MainLog, device, uniqueId, headIndex, tailIndex, recordIndex, recordData);
}

void KSDeviceLogger::slotDeviceTextLogSave(KSDevice *device, QString uniqueId, uint headIndex,
                                           uint tailIndex, uint recordIndex, QByteArray recordData)
{
    onLogRecord(TextLog, device, uniqueId, headIndex, tailIndex, recordIndex, recordData);
}

// Only marks the log. The reset happens in onLogStatus() at the next successful report, because
// resetLog() needs the head, tail and last index that the report carries. The slow, main and text
// variants work alike.
void KSDeviceLogger::slotDeviceFastLogReStart(KSDevice *device, QString uniqueId)
{
    Q_UNUSED(device)
    getLoggerData(FastLog, uniqueId)->downloadState = KSLoggerData::DownloadRestart;
}

void KSDeviceLogger::slotDeviceSlowLogReStart(KSDevice *device, QString uniqueId)
{
    Q_UNUSED(device)
    getLoggerData(SlowLog, uniqueId)->downloadState = KSLoggerData::DownloadRestart;
}

void KSDeviceLogger::slotDeviceMainLogReStart(KSDevice *device, QString uniqueId)
{
    Q_UNUSED(device)
    getLoggerData(MainLog, uniqueId)->downloadState = KSLoggerData::DownloadRestart;
}

void KSDeviceLogger::slotDeviceTextLogReStart(KSDevice *device, QString uniqueId)
{
    Q_UNUSED(device)
    getLoggerData(TextLog, uniqueId)->downloadState = KSLoggerData::DownloadRestart;
}

// ---- Calls into the module object ----------------------------------------------------

void KSDeviceLogger::requestRecord(LogTypes logType, KSDevice *device, quint32 index)
{
    switch (logType) {
    case FastLog:
        // The same index as start and end: one record is asked for at a time, and onLogRecord()
        // decides on the next when it arrives.
        device->requestFastLogData(index, index);
        break;
    case SlowLog:
        device->requestSlowLogData(index, index);
        break;
    case MainLog:
        device->requestMainLogData(index, index);
        break;
    case TextLog:
        device->requestTextLogData(index, index);
        break;
    }
}

void KSDeviceLogger::reportProgress(LogTypes logType, KSDevice *device,
                                    const tLogProgress &progress, bool active)
{
    switch (logType) {
    case FastLog:
        device->setDeviceStatusFastLogDownload(progress.percent, progress.position, progress.size,
                                               active);
        break;
    case SlowLog:
        device->setDeviceStatusSlowLogDownload(progress.percent, progress.position, progress.size,
                                               active);
        break;
    case MainLog:
        device->setDeviceStatusMainLogDownload(progress.percent, progress.position, progress.size,
                                               active);
        break;
    case TextLog:
        device->setDeviceStatusTextLogDownload(progress.percent, progress.position, progress.size,
                                               active);
        break;
    }
}

bool KSDeviceLogger::logOptimized(LogTypes logType, KSDevice *device)
{
    switch (logType) {
    case FastLog:
        return device->getFastLogOptimized();
    case SlowLog:
        return device->getSlowLogOptimized();
    case MainLog:
        return device->getMainLogOptimized();
    case TextLog:
        return device->getTextLogOptimized();
    }
    return false;
}

void KSDeviceLogger::setLogOptimized(LogTypes logType, KSDevice *device, bool optimize)
{
    switch (logType) {
    case FastLog:
        device->setDeviceOptimizedFastLogDownload(optimize);
        break;
    case SlowLog:
        device->setDeviceOptimizedSlowLogDownload(optimize);
        break;
    case MainLog:
        device->setDeviceOptimizedMainLogDownload(optimize);
        break;
    case TextLog:
        device->setDeviceOptimizedTextLogDownload(optimize);
        break;
    }
}

// Switches the flag off only if it is on, so repeated reports of an idle log do not call the
// setter again.
void KSDeviceLogger::optimizedOff(LogTypes logType, KSDevice *device)
{
    if (logOptimized(logType, device))
        setLogOptimized(logType, device, false);
}

bool KSDeviceLogger::deviceFetchAllowed(LogTypes logType, KSDevice *device)
{
    return fetchAllowed(logType, device->getDeviceType(), device->getPCBVersion(),
                        device->getDeviceMode(), logOptimized(logType, device));
}

// ---- The download ---------------------------------------------------------------------

void KSDeviceLogger::onLogStatus(LogTypes logType, KSDevice *device, const QString &uniqueId,
                                 quint32 h, quint32 t, quint32 d, bool success)
{
    if (!controller || !device)
        return;
    KSLoggerData *k = getLoggerData(logType, uniqueId);
    // Kept for onLogRecord(), because record signals do not carry the last index. Stored even from
    // a failed report.
    k->lastIndex = d;
    if (!success) {
        // Later successful reports fall to the default branch and leave this state alone; entering
        // normal mode or a restart request brings the log back.
        k->downloadState = KSLoggerData::DownloadNoLog;
        return;
    }

    switch (k->downloadState) {
    case KSLoggerData::DownloadRestart:
        resetLog(logType, uniqueId, h, t, d);
        k->downloadState = KSLoggerData::DownloadNew;
        return;
    case KSLoggerData::DownloadNew:
        // The first report after mode 3 only arms the next one.
        k->downloadState = KSLoggerData::DownloadUpToDate;
        return;
    case KSLoggerData::DownloadUpToDate:
    case KSLoggerData::DownloadChecking:
    case KSLoggerData::DownloadFetching:
        // A report that arrives during a check or fetch starts over from the stored position, so a
        // lost reply cannot stall the download for good.
        k->downloadState = KSLoggerData::DownloadUpToDate;
        break;
    case KSLoggerData::DownloadWaiting: {
        if (h == t) {
            optimizedOff(logType, device);
            k->downloadState = KSLoggerData::DownloadUpToDate;
            return;
        }
        quint32 stored = 0;
        quint16 length = 0;
        if (!readLogStatus(logType, uniqueId, stored, length))
            return;
        const quint32 n = newestIndex(logType, h, d, length);
        reportProgress(logType, device, logProgress(stored, t, n, d), false);
        // Leaves waiting once the optimized flag is on; the next report then runs the check below.
        // Until then each report just refreshes the displayed progress.
        if (logOptimized(logType, device))
            k->downloadState = KSLoggerData::DownloadUpToDate;
        return;
    }
    default:
        return;
    }

    // Check for new records.
    if (h == t) {
        optimizedOff(logType, device); // the module's log is empty
        return;
    }
    quint32 x = 0;
    quint16 length = 0;
    // No stored position for this module and log yet: one is created and the download begins at
    // the tail. Fetching, not checking, is set because there is no stored copy to compare with.
    if (!readLogStatus(logType, uniqueId, x, length)) {
        saveLogStatus(uniqueId, logType, 0, h, t, d);
        requestRecord(logType, device, t); // regardless of the fetch rule
        k->downloadState = KSLoggerData::DownloadFetching;
        return;
    }
    const quint32 n = newestIndex(logType, h, d, length);
    // Second case by example: a wrapped ring with t = 900 and n = 100 keeps 900 to d and up to
    // 100, so a stored 500 restarts at 900.
    if ((n > t && x > n) || (n <= t && n < x && x < t))
        x = t; // the stored position lies outside the kept records
    if (x == n) {
        optimizedOff(logType, device); // nothing new
    } else if (deviceFetchAllowed(logType, device)) {
        // Asks again for the record already stored, not the one after it. onLogRecord() compares
        // the two copies and so finds out whether the module's log still continues the stored one.
        requestRecord(logType, device, x);
        k->downloadState = KSLoggerData::DownloadChecking;
    } else {
        k->downloadState = KSLoggerData::DownloadWaiting;
    }
    reportProgress(logType, device, logProgress(x, t, n, d), false);
}

// Handles one received record and keeps the chain going: a checked record picks the point to
// continue from, a fetched one is saved, and each leads to the next request until the newest
// record is reached. Relies on a status report having set lastIndex.
void KSDeviceLogger::onLogRecord(LogTypes logType, KSDevice *device, const QString &uniqueId,
                                 quint32 h, quint32 t, quint32 i, const QByteArray &data)
{
    if (!controller || !device)
        return;
    KSLoggerData *k = getLoggerData(logType, uniqueId);
    const quint32 d = k->lastIndex;
    // The received size serves as record length here, which for the text log places n at the start
    // of a last record of that size.
    const quint32 n = newestIndex(logType, h, d, data.size());
    auto progress = [&]() { reportProgress(logType, device, logProgress(i, t, n, d), true); };
    // Asks for record x when the fetch rule allows it, else waits.
    auto askFor = [&](quint32 x) {
        if (deviceFetchAllowed(logType, device)) {
            requestRecord(logType, device, x);
            k->downloadState = KSLoggerData::DownloadFetching;
        } else {
            k->downloadState = KSLoggerData::DownloadWaiting;
        }
        progress();
    };

    switch (k->downloadState) {
    case KSLoggerData::DownloadChecking: {
        // Only compared, never stored.
        QByteArray stored;
        // Without a stored copy there is nothing to compare; the next status report checks again.
        if (!readStoredRecord(logType, uniqueId, i, stored)) {
            k->downloadState = KSLoggerData::DownloadUpToDate;
            progress();
            return;
        }
        const bool equal = stored == data;
        quint32 x = i;
        if (equal) {
            if (i != n)
                x = nextIndexOf(logType, i, h, t, d, data.size());
        } else if (!(logType == TextLog && data.startsWith(stored))) {
            x = t; // the module's log no longer matches: start again at the tail
        }
        // The head is the next index to be written, so reaching it means nothing is left to fetch.
        if (equal && x == h) {
            k->downloadState = KSLoggerData::DownloadUpToDate;
            progress();
            return;
        }
        askFor(x);
        return;
    }
    case KSLoggerData::DownloadFetching: {
        // Saving comes first in the condition, so the newest record is stored before the chain
        // ends. A failed save ends it too, and the next status report resumes from the stored
        // position.
        if (!saveRecord(logType, uniqueId, i, n, t, d, data) || i == n) {
            k->downloadState = KSLoggerData::DownloadUpToDate;
            progress();
            return;
        }
        // Example for the main log with h = 43: record 41 leads to 42, which equals n and ends the
        // chain after it is saved.
        const quint32 x = nextIndexOf(logType, i, h, t, d, data.size());
        if (x == h) {
            k->downloadState = KSLoggerData::DownloadUpToDate;
            progress();
            return;
        }
        askFor(x);
        return;
    }
    default:
        // In the other states a record is neither compared nor saved and triggers no request; it
        // only updates the progress.
        progress();
        return;
    }
}
