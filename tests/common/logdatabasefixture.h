#pragma once
// A device-log database as the logger finds it on disk: the three tables of
// log status, records and cloud indexes, empty, in WAL mode. Tests that
// want records kept from an earlier run create it and fill it in.

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>

namespace flashtest {

inline bool createLogDatabase(const QString &path)
{
    const QString connection = QStringLiteral("flashtest-log-fixture");
    bool ok = true;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        db.setDatabaseName(path);
        QSqlQuery q(db);
        ok = db.open() && q.exec("PRAGMA journal_mode=WAL")
             && q.exec("CREATE TABLE ksdevice (UniqueId TEXT, LogType INTEGER, LogIndex INTEGER, "
                       "LogHeadIndex INTEGER, LogTailIndex INTEGER, LogLastIndex INTEGER, "
                       "UNIQUE (UniqueId, LogType))")
             && q.exec("CREATE TABLE ksdevicelog (UniqueId TEXT, LogType INTEGER, "
                       "LogIndex INTEGER, Runtime INTEGER, RuntimeSeq INTEGER, "
                       "CloudIndex INTEGER, LogData BLOB, UNIQUE (UniqueId, LogType, LogIndex))")
             && q.exec("CREATE TABLE ksclouddevice (UniqueId TEXT, LogType INTEGER, "
                       "CloudIndex INTEGER, UNIQUE (UniqueId, LogType))");
        db.close();
    }
    QSqlDatabase::removeDatabase(connection);
    return ok;
}

} // namespace flashtest
