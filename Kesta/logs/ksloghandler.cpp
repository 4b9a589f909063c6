/*
 * Reads one module log back from the database and writes its raw record bytes to a file. saveLog
 * drives the export: it calls getLogStatus for the ring's bounds, turns them into one or two
 * ascending index ranges and appends each range's records to the file. Both methods look the
 * connection up by name for each call, so the object holds no database state between calls.
 * Failures come back as status text, not as a signal.
 */
#include "ksloghandler.h"

#include "kshandler.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

namespace {

// The "Kesta" connection of the calling thread, opened if needed; invalid
// when no such connection was added.
QSqlDatabase exportDatabase()
{
    return QSqlDatabase::database(QString::fromLatin1(KSLogHandler::kConnectionName), true);
}

} // namespace

KSLogHandler::KSLogHandler(QObject *parent)
    : QObject(parent)
{
}

KSLogHandler::~KSLogHandler()
{
    const QString name = QString::fromLatin1(kConnectionName);
    if (!QSqlDatabase::contains(name))
        return;
    {
        // Passing false avoids opening a closed connection merely to close it. The inner block
        // ends the life of this handle before removeDatabase, which Qt requires to be called with
        // no handle still in use.
        QSqlDatabase db = QSqlDatabase::database(name, false);
        if (db.isOpen())
            db.close();
    }
    QSqlDatabase::removeDatabase(name);
}

// The four indexes are filled as soon as the status row is read, so they may be set even when the
// result is false because the record is missing. When the status row itself is not found, no
// output is changed.
bool KSLogHandler::getLogStatus(int logType, const QString &uniqueId, quint32 &statusIndex,
                                quint32 &headIndex, quint32 &tailIndex, quint32 &lastIndex,
                                quint16 &recordSize)
{
    QSqlDatabase db = exportDatabase();
    if (!db.isValid() || !db.isOpen())
        return false;

    QSqlQuery query(db);
    query.prepare(QStringLiteral(
        "SELECT UniqueId, LogType, LogIndex, LogHeadIndex, LogTailIndex, LogLastIndex "
        "FROM ksdevice WHERE UniqueId = :id AND LogType = :type"));
    query.bindValue(QStringLiteral(":id"), uniqueId);
    query.bindValue(QStringLiteral(":type"), logType);
    if (!query.exec() || !query.next())
        return false;
    statusIndex = query.value(2).toUInt();
    headIndex = query.value(3).toUInt();
    tailIndex = query.value(4).toUInt();
    lastIndex = query.value(5).toUInt();
    // Releases the first result, as the same query object is prepared again for the record lookup.
    query.finish();

    query.prepare(QStringLiteral("SELECT UniqueId, LogType, LogIndex, LogData FROM ksdevicelog "
                                 "WHERE UniqueId = :id AND LogType = :type AND LogIndex = :idx"));
    query.bindValue(QStringLiteral(":id"), uniqueId);
    query.bindValue(QStringLiteral(":type"), logType);
    query.bindValue(QStringLiteral(":idx"), qlonglong(statusIndex));
    if (!query.exec() || !query.next()) {
        recordSize = 0;
        return false;
    }
    recordSize = quint16(query.value(3).toByteArray().size());
    query.finish();
    return true;
}

QString KSLogHandler::saveLog(const QString &uniqueId, const QString &fileName, int logType)
{
    QString status = tr("Saving %1 %2").arg(KSHandler::logIdText(logType), uniqueId);
    auto failed = [&status](const QString &reason) {
        status += tr(" failed: %1").arg(reason);
        return status;
    };

    // Every check runs before the target is touched.
    quint32 statusIndex = 0;
    quint32 head = 0;
    quint32 tail = 0;
    quint32 last = 0;
    quint16 recordSize = 0; // not used by the export
    if (!getLogStatus(logType, uniqueId, statusIndex, head, tail, last, recordSize))
        return failed(tr("Failed getting log status from database!"));
    // Equal bounds count as an empty log, and no file is created for it.
    if (head == tail)
        return failed(tr("No log data!"));
    QSqlDatabase db = exportDatabase();
    if (!db.isValid() || !db.isOpen())
        return failed(tr("Database not open!"));

    const QFileInfo target(fileName);
    // The result of mkpath is not needed: if the folder could not be made, opening the file fails
    // and gives the reason.
    QDir().mkpath(target.absolutePath());
    QSaveFile file(target.absoluteFilePath());
    if (!file.open(QIODevice::WriteOnly))
        return failed(file.errorString());

    // Ascending index ranges, bounds inclusive; a wrapped ring is read from
    // the tail to the last index, then from 0 to the head.
    QList<QPair<quint32, quint32>> ranges;
    // Tail 5 and head 9 give the single range 5 to 9. Tail 90, head 10 and last index 100 give 90
    // to 100 and then 0 to 10, which keeps the oldest records first.
    if (head >= tail)
        ranges << qMakePair(tail, head);
    else
        ranges << qMakePair(tail, last) << qMakePair(quint32(0), head);

    QSqlQuery query(db);
    for (const QPair<quint32, quint32> &range : qAsConst(ranges)) {
        query.prepare(QStringLiteral(
            "SELECT LogData FROM ksdevicelog WHERE UniqueId = :id AND LogType = :type "
            "AND LogIndex >= :first AND LogIndex <= :last ORDER BY LogIndex ASC"));
        query.bindValue(QStringLiteral(":id"), uniqueId);
        query.bindValue(QStringLiteral(":type"), logType);
        query.bindValue(QStringLiteral(":first"), qlonglong(range.first));
        query.bindValue(QStringLiteral(":last"), qlonglong(range.second));
        if (!query.exec()) {
            file.cancelWriting();
            return failed(tr("Failed query:\r\n%1\r\nError:%2")
                              .arg(query.lastQuery(), query.lastError().text()));
        }
        // Indexes without a stored row are simply passed over, so a gap in the download leaves no
        // mark in the file. For the text log, whose indexes are byte positions, such jumps between
        // rows are normal.
        while (query.next()) {
            if (file.write(query.value(0).toByteArray()) == -1) {
                file.cancelWriting();
                return failed(tr("Unable to write to log file!"));
            }
        }
        query.finish();
    }
    // Only commit puts the written data in place of the target, so success is reported after it
    // and not after the last write.
    if (!file.commit())
        return failed(file.errorString());
    status += tr(" successfully saved!");
    return status;
}
