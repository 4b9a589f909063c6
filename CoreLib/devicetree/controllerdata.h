#pragma once
// ControllerData: the row of one open port in the device data tree. It shows
// the port's name, kind and description and, once per second, the telegram
// statistics that the port's controller reports.
//
// The row reads the port values from the controller once, at construction,
// in the main thread; the statistics reports arrive from the port's worker
// thread through a queued connection.

#include "dhdataitem.h"

#include <QPointer>
#include <QString>
#include <QVariant>

class DeviceHandlerData;
class KSController;
class KSHandler;

class ControllerData : public DHDataItem
{
    Q_OBJECT

public:
    // The column ids of a port row's cells (ids above 99 are extension columns).
    enum ColumnIds : int {
        ColSpacer0 = 0,       // spacer image
        ColSpacer1 = 1,       // spacer image
        ColInterface = 2,     // port name
        ColIF = 3,            // port name with the 16-pixel icon
        ColType = 4,          // "Serial" or "Network"
        ColDescription = 5,   // port description
        ColStatus = 6,        // telegrams sent minus telegrams received
        ColTxTlgsSec = 7,     // telegrams sent per second
        ColRxTlgsSec = 8,     // telegrams received per second
        ColTxBytesSec = 9,    // bytes sent per second
        ColRxBytesSec = 10,   // bytes received per second
        ColTOErrSec = 11,     // time-out errors per second
        ColCRCErrSec = 12,    // CRC errors per second
        ColGarbageSec = 13,   // garbage errors per second
        ColOverrunSec = 14,   // overrun errors per second
        ColSynchSec = 15,     // synchronisation errors per second
        ColEmpty = 16,        // empty header, no data
        ColTypeIcon16 = 17,   // port name with the 16-pixel icon
        ColTypeIcon32 = 18,   // the 32-pixel icon
        ColFirstExtension = 100, // ids above 99: the primary extension's cells
    };

    // pipename serves only to look up the port's controller; the row shows the
    // name the controller reports.
    ControllerData(QString pipename, DeviceHandlerData *owner);
    ~ControllerData() override;

    QVariant data(int columnId, int role) const override;
    // The header text of a column id for the display role; invalid otherwise.
    static QVariant getHeaderData(int columnId, int role);

    // The port's controller while it lives, else null.
    KSController *getController() const;

    QString getName() const { return name; }
    QString getDescription() const { return description; }
    bool isSerial() const { return serial; }

private slots:
    // The controller's per-second counters; announces each changed counter.
    void onServiceReport(QString pipename, int txTlgsSec, int rxTlgsSec, int txBytesSec,
                         int rxBytesSec, int timeoutErrSec, int crcErrSec, int garbageErrSec,
                         int overrunErrSec, int syncErrSec);
    // Announces the cells that show the icons.
    void onDHDataItemIconChanged();

private:
    QString name;
    QString description;
    bool serial = false;
    QPointer<KSHandler> busManager;
    QPointer<KSController> controller;
    int txTlgsSec = 0;
    int rxTlgsSec = 0;
    int txBytesSec = 0;
    int rxBytesSec = 0;
    int timeoutErrSec = 0;
    int crcErrSec = 0;
    int garbageErrSec = 0;
    int overrunErrSec = 0;
    int syncErrSec = 0;
};
