#pragma once
// KSLoggerData: the device logger's bookkeeping of one log of one module,
// and LogTypes, the four logs a module may keep.
//
// The objects live in the device logger's thread, with the logger as parent;
// they are plain records and are only touched by the logger's slots.

#include <QMetaType>
#include <QObject>

// The four logs of a module, as their numbers travel in signals, keys and
// the LogType column of the log database.
enum LogTypes : int {
    FastLog = 0, // fast log (primary log)
    SlowLog = 1, // slow log (secondary log)
    MainLog = 2, // main log (primary log)
    TextLog = 3, // text log (secondary log); its record index is a byte position
};
Q_DECLARE_METATYPE(LogTypes)

class KSLoggerData : public QObject
{
    Q_OBJECT

public:
    // Where the download of one log stands.
    enum DownloadStates : int {
        DownloadNoLog = 0,     // the last status report said the module does not have the log
        DownloadRestart = 1,   // a restart was asked for: clear the log from the database
        DownloadNew = 2,       // the module has just come to mode 3, or bookkeeping just created
        DownloadUpToDate = 3,  // the next status report looks for new records
        DownloadChecking = 4,  // the record at the stored position was asked for, to compare
        DownloadWaiting = 5,   // a main or text record may not be fetched in the present mode
        DownloadFetching = 6,  // records are asked for one after the other and stored
    };

    explicit KSLoggerData(QObject *parent = nullptr);

    quint32 lastIndex = 0;              // the log's last index, from the latest status report
    int downloadState = DownloadNew;    // a DownloadStates value
};
