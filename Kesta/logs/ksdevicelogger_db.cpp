// KSDeviceLogger: the database operations. Every value travels as a bound
// parameter; no value is ever pasted into a statement's text.
#include "ksdevicelogger.h"

#include "kshandler.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <QDebug>

namespace {

// Only fast and slow records carry a runtime in their data, so the runtime, its sequence number
// and the delayed cloud index apply to these two logs alone.
bool isRuntimeLog(LogTypes logType)
{
    return logType == FastLog || logType == SlowLog;
}

// Runs a prepared statement; a failure is written to the debug output.
bool execQuery(QSqlQuery &query)
{
    // False means that the statement itself failed. A select that finds no row still returns true,
    // which is why callers also test next().
    if (query.exec())
        return true;
    qDebug() << "Device log statement failed:" << query.lastQuery() << query.lastError().text();
    return false;
}

} // namespace

// Looks up the status row first and then the record it points to, and succeeds only when both
// exist. The two output values are written at the very end, so on false the caller's variables
// keep what they held.
bool KSDeviceLogger::readLogStatus(LogTypes logType, const QString &uniqueId, quint32 &logIndex,
                                   quint16 &recordLength)
{
    if (!isDatabaseOpen())
        return false;
    QSqlQuery query(database);
    query.prepare(QStringLiteral(
        "SELECT UniqueId, LogType, LogIndex, LogHeadIndex, LogTailIndex, LogLastIndex "
        "FROM ksdevice WHERE UniqueId = :id AND LogType = :type"));
    query.bindValue(QStringLiteral(":id"), uniqueId);
    query.bindValue(QStringLiteral(":type"), int(logType));
    if (!execQuery(query) || !query.next())
        return false;
    const quint32 index = query.value(2).toUInt();

    QSqlQuery record(database);
    record.prepare(QStringLiteral("SELECT UniqueId, LogType, LogIndex, LogData FROM ksdevicelog "
                                  "WHERE UniqueId = :id AND LogType = :type AND LogIndex = :idx"));
    record.bindValue(QStringLiteral(":id"), uniqueId);
    record.bindValue(QStringLiteral(":type"), int(logType));
    record.bindValue(QStringLiteral(":idx"), qlonglong(index));
    if (!execQuery(record) || !record.next())
        return false;
    logIndex = index;
    // The length comes from the stored bytes, since no column holds it. For the text log it is the
    // step to the next index: a record at 400 with 32 bytes is followed by 432.
    recordLength = quint16(record.value(3).toByteArray().size());
    return true;
}

// Opens no transaction of its own, so that saveRecord and resetLog can run it inside theirs and
// roll it back together with their other statements.
bool KSDeviceLogger::saveLogStatus(const QString &uniqueId, LogTypes logType, quint32 logIndex,
                                   quint32 head, quint32 tail, quint32 last)
{
    if (!isDatabaseOpen())
        return false;
    QSqlQuery query(database);
    query.prepare(QStringLiteral(
        "INSERT OR REPLACE INTO ksdevice "
        "(UniqueId, LogType, LogIndex, LogHeadIndex, LogTailIndex, LogLastIndex) "
        "VALUES (:id, :type, :idx, :head, :tail, :last)"));
    query.bindValue(QStringLiteral(":id"), uniqueId);
    query.bindValue(QStringLiteral(":type"), int(logType));
    // Indexes are bound as signed 64-bit numbers, so the upper half of the unsigned 32-bit range
    // is stored as a positive value and still compares in the right order.
    query.bindValue(QStringLiteral(":idx"), qlonglong(logIndex));
    query.bindValue(QStringLiteral(":head"), qlonglong(head));
    query.bindValue(QStringLiteral(":tail"), qlonglong(tail));
    query.bindValue(QStringLiteral(":last"), qlonglong(last));
    return execQuery(query);
}

// Leaves data untouched when it returns false. A stored record with empty data returns true, so
// the result, not the size of data, tells whether the row exists.
bool KSDeviceLogger::readStoredRecord(LogTypes logType, const QString &uniqueId,
                                      quint32 logIndex, QByteArray &data)
{
    if (!isDatabaseOpen())
        return false;
    QSqlQuery query(database);
    query.prepare(QStringLiteral("SELECT UniqueId, LogType, LogIndex, LogData FROM ksdevicelog "
                                 "WHERE UniqueId = :id AND LogType = :type AND LogIndex = :idx"));
    query.bindValue(QStringLiteral(":id"), uniqueId);
    query.bindValue(QStringLiteral(":type"), int(logType));
    query.bindValue(QStringLiteral(":idx"), qlonglong(logIndex));
    if (!execQuery(query) || !query.next())
        return false;
    data = query.value(3).toByteArray();
    return true;
}

// Numbers the records of one runtime in the order they are stored: with 0, 1 and 2 present the
// result is 3, and a runtime without rows starts at 0. A failed query gives 0 as well. The
// database is not tested here; saveRecord has done so before the call.
quint32 KSDeviceLogger::nextRuntimeSeq(LogTypes logType, const QString &uniqueId,
                                       quint32 runtime)
{
    QSqlQuery query(database);
    query.prepare(QStringLiteral("SELECT RuntimeSeq FROM ksdevicelog WHERE UniqueId = :id AND "
                                 "LogType = :type AND Runtime = :runtime "
                                 "ORDER BY RuntimeSeq DESC LIMIT 1"));
    query.bindValue(QStringLiteral(":id"), uniqueId);
    query.bindValue(QStringLiteral(":type"), int(logType));
    query.bindValue(QStringLiteral(":runtime"), qlonglong(runtime));
    if (!execQuery(query) || !query.next())
        return 0;
    return query.value(0).toUInt() + 1;
}

// Stores record i and moves the log's status row to it, with n as the head index. For a fast or
// slow log it first settles the cloud indexes of lower runtimes. That step commits separately, so
// its result stays even when storing the record then fails.
bool KSDeviceLogger::saveRecord(LogTypes logType, const QString &uniqueId, quint32 i, quint32 n,
                                quint32 t, quint32 d, const QByteArray &data)
{
    if (!isDatabaseOpen())
        return false;
    quint32 runtime = 0;
    quint32 runtimeSeq = 0;
    // Main and text records use their own log index as cloud index and keep runtime and sequence
    // at 0.
    qint64 cloudIndex = i;
    if (isRuntimeLog(logType)) {
        // The runtime is taken from bytes 2 to 5 of the record; bytes 10 27 00 00 in hexadecimal,
        // lowest first, give 10000.
        runtime = KSHandler::getUInt32(data, kRecordRuntimeOffset);
        runtimeSeq = nextRuntimeSeq(logType, uniqueId, runtime);
        cloudIndex = kCloudUnassigned;
        // This must come before the transaction below, because assignCloudIndexes opens its own on
        // the same connection and SQLite does not nest them.
        if (!assignCloudIndexes(logType, uniqueId, runtime))
            return false;
    }

    if (!database.transaction())
        return false;
    QSqlQuery record(database);
    record.prepare(QStringLiteral(
        "INSERT OR REPLACE INTO ksdevicelog "
        "(UniqueId, LogType, LogIndex, Runtime, RuntimeSeq, CloudIndex, LogData) "
        "VALUES (:id, :type, :idx, :runtime, :seq, :cloud, :data)"));
    record.bindValue(QStringLiteral(":id"), uniqueId);
    record.bindValue(QStringLiteral(":type"), int(logType));
    record.bindValue(QStringLiteral(":idx"), qlonglong(i));
    record.bindValue(QStringLiteral(":runtime"), qlonglong(runtime));
    record.bindValue(QStringLiteral(":seq"), qlonglong(runtimeSeq));
    record.bindValue(QStringLiteral(":cloud"), qlonglong(cloudIndex));
    record.bindValue(QStringLiteral(":data"), data);
    // Record and status row are committed as a pair. If the status moved to i without the record,
    // readLogStatus would find no row at that index and report failure.
    if (!execQuery(record) || !saveLogStatus(uniqueId, logType, i, n, t, d)) {
        database.rollback();
        return false;
    }
    return database.commit();
}

// Cloud indexes of the fast and slow logs. A stored record keeps -1 until a
// record with a higher runtime is stored; then every waiting record of a
// lower runtime gets runtime x 100 + k, where k is 99 for the latest-stored
// record of each runtime (highest RuntimeSeq) and one less for each record
// stored before it. The value is computed in 64 bits, so it never wraps. The
// rows are taken grouped by runtime, so that the count restarts only once
// per runtime. A value that the log already holds (a runtime with more than
// 100 records, or records of one runtime assigned in two rounds) is replaced
// by the next free index of the overflow range, which starts above every
// runtime's slots; so every record of a log has its own cloud index.
bool KSDeviceLogger::assignCloudIndexes(LogTypes logType, const QString &uniqueId,
                                        quint32 runtime)
{
    if (!isRuntimeLog(logType))
        return true;
    // Strictly lower runtimes are selected, so records sharing the incoming runtime keep waiting,
    // as more of them may follow. Descending RuntimeSeq puts the latest-stored record first: three
    // waiting records of runtime 7 with sequences 2, 1 and 0 get 799, 798 and 797.
    QSqlQuery select(database);
    select.prepare(QStringLiteral(
        "SELECT LogIndex, Runtime FROM ksdevicelog WHERE UniqueId = :id AND LogType = :type "
        "AND Runtime < :runtime AND CloudIndex = :unassigned "
        "ORDER BY Runtime DESC, RuntimeSeq DESC"));
    select.bindValue(QStringLiteral(":id"), uniqueId);
    select.bindValue(QStringLiteral(":type"), int(logType));
    select.bindValue(QStringLiteral(":runtime"), qlonglong(runtime));
    select.bindValue(QStringLiteral(":unassigned"), kCloudUnassigned);
    if (!execQuery(select))
        return true;

    struct tAssignment
    {
        qlonglong logIndex;
        qint64 cloudIndex;
    };
    // The rows are collected before any update, so the select is finished before the loop below
    // changes the CloudIndex column it filters on.
    QList<tAssignment> assignments;
    qint64 k = kCloudFirstSlot;
    bool first = true;
    qint64 previousRuntime = 0;
    while (select.next()) {
        const qint64 rowRuntime = select.value(1).toLongLong();
        // The first flag is needed because 0 is a valid runtime: without it, a result starting
        // with runtime 0 would match the initial previousRuntime and begin at slot 98 instead of
        // 99.
        if (first || rowRuntime != previousRuntime)
            k = kCloudFirstSlot;
        else
            --k;
        first = false;
        previousRuntime = rowRuntime;
        // Slots 99 down to 0 serve 100 records. From the 101st on k is negative, and the row is
        // marked unassigned here so that the update loop gives it an overflow index; a negative k
        // would otherwise reach into the slots of the runtime below.
        assignments.append({select.value(0).toLongLong(),
                            k >= 0 ? rowRuntime * kCloudSlotsPerRuntime + k : kCloudUnassigned});
    }
    select.finish();
    if (assignments.isEmpty())
        return true;

    if (!database.transaction())
        return false;
    // One failure undoes the whole round. The rows then keep -1, and the next call with a higher
    // runtime selects them again.
    auto fail = [this]() {
        database.rollback();
        return false;
    };
    // The next free index of the overflow range.
    QSqlQuery top(database);
    top.prepare(QStringLiteral("SELECT MAX(CloudIndex) FROM ksdevicelog WHERE UniqueId = :id "
                               "AND LogType = :type"));
    top.bindValue(QStringLiteral(":id"), uniqueId);
    top.bindValue(QStringLiteral(":type"), int(logType));
    if (!execQuery(top) || !top.next())
        return fail();
    // While no overflow index is in use, the highest value lies below the base and the base,
    // 429496729600, wins. Once that one is taken, the next round starts at 429496729601.
    qint64 nextOverflow = std::max(kCloudOverflowBase, top.value(0).toLongLong() + 1);
    top.finish();

    QSqlQuery taken(database);
    taken.prepare(QStringLiteral("SELECT COUNT(*) FROM ksdevicelog WHERE UniqueId = :id "
                                 "AND LogType = :type AND CloudIndex = :cloud"));
    QSqlQuery update(database);
    update.prepare(QStringLiteral("UPDATE ksdevicelog SET CloudIndex = :cloud "
                                  "WHERE UniqueId = :id AND LogType = :type AND LogIndex = :idx"));
    // Each lookup runs in the same transaction as the updates, so it also sees the indexes given
    // out earlier in this loop.
    for (tAssignment &a : assignments) {
        bool free = a.cloudIndex != kCloudUnassigned;
        if (free) {
            taken.bindValue(QStringLiteral(":id"), uniqueId);
            taken.bindValue(QStringLiteral(":type"), int(logType));
            taken.bindValue(QStringLiteral(":cloud"), a.cloudIndex);
            if (!execQuery(taken) || !taken.next())
                return fail();
            // A slot can be taken when a record of runtime 7 arrives after runtime 8 has already
            // settled 799. In the next round the late record computes 799 again, finds it in use
            // and moves to the overflow range.
            free = taken.value(0).toLongLong() == 0;
            taken.finish();
        }
        if (!free)
            a.cloudIndex = nextOverflow++;
        update.bindValue(QStringLiteral(":cloud"), a.cloudIndex);
        update.bindValue(QStringLiteral(":id"), uniqueId);
        update.bindValue(QStringLiteral(":type"), int(logType));
        update.bindValue(QStringLiteral(":idx"), a.logIndex);
        if (!execQuery(update))
            return fail();
    }
    return database.commit();
}

// Empties one log and restarts its bookkeeping in a single transaction: the records go, the cloud
// position returns to 0 and the status row gets index 0 with the reported bounds. With no records
// left, readLogStatus returns false until saveRecord has stored one.
bool KSDeviceLogger::resetLog(LogTypes logType, const QString &uniqueId, quint32 h, quint32 t,
                              quint32 d)
{
    // The open test stands first, so no transaction is started on a closed database.
    if (!isDatabaseOpen() || !database.transaction())
        return false;
    QSqlQuery remove(database);
    remove.prepare(
        QStringLiteral("DELETE FROM ksdevicelog WHERE UniqueId = :id AND LogType = :type"));
    remove.bindValue(QStringLiteral(":id"), uniqueId);
    remove.bindValue(QStringLiteral(":type"), int(logType));
    QSqlQuery cloud(database);
    cloud.prepare(QStringLiteral("INSERT OR REPLACE INTO ksclouddevice (UniqueId, LogType, "
                                 "CloudIndex) VALUES (:id, :type, :cloud)"));
    cloud.bindValue(QStringLiteral(":id"), uniqueId);
    cloud.bindValue(QStringLiteral(":type"), int(logType));
    cloud.bindValue(QStringLiteral(":cloud"), qlonglong(0));
    if (!execQuery(remove) || !execQuery(cloud) || !saveLogStatus(uniqueId, logType, 0, h, t, d)) {
        database.rollback();
        return false;
    }
    return database.commit();
}
