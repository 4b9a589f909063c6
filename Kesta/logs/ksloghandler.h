#pragma once
// KSLogHandler: exports one module log from the device-log database into a
// file.
//
// The bus manager owns one log handler in the main thread and forwards its
// own saveLog to it; the export runs synchronously in the caller's thread.
// It uses the database connection named "Kesta" of the calling thread,
// looked up by name and opened on demand; the device loggers' connections
// belong to their own threads.
//
// The file holds the LogData bytes of the exported records, one after the
// other in ring order from the tail to the head, with no header, separator,
// length field or conversion, whatever the file's name or extension. The
// file is written through QSaveFile only after every check has passed, so a
// failed export leaves an existing file as it was.

#include <QObject>
#include <QString>

class KSLogHandler : public QObject
{
    Q_OBJECT

public:
    // Name of the database connection the export reads from.
    static constexpr const char *kConnectionName = "Kesta";

    explicit KSLogHandler(QObject *parent = nullptr);
    // Closes the "Kesta" connection when it is open and removes it.
    ~KSLogHandler() override;

    // The status row of a log and the size of its record at the status
    // index; false when the connection is unusable, the row or the record is
    // missing (the record size is then 0).
    bool getLogStatus(int logType, const QString &uniqueId, quint32 &statusIndex,
                      quint32 &headIndex, quint32 &tailIndex, quint32 &lastIndex,
                      quint16 &recordSize);

    // Writes the stored records of one log into fileName and returns the
    // status text: "Saving <log> <id>" followed by " successfully saved!" or
    // " failed: <reason>".
    QString saveLog(const QString &uniqueId, const QString &fileName, int logType);

signals:
    // Relayed by the bus manager to the controllers' device loggers; no
    // operation of the log handler emits them.
    void sigStartDeviceLogging();
    void sigStopDeviceLogging();
};
