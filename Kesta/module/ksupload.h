#pragma once
// KSUpload: the firmware image a module is to receive next.
//
// Each module object owns one. The start of a transfer hands it the image
// (checked against the module type), the transfer state machine takes the
// image's header and then its Intel-HEX lines one record payload at a time,
// and the module's type decoding and mode setter empty it again.
//
// DevUplErrorTypes is the outcome of a firmware transfer; it travels in
// queued signals and is stored by the module object.

#include "tfirmwaredetails.h"

#include <QByteArray>
#include <QMetaType>
#include <QObject>

// Outcome of a firmware transfer.
enum DevUplErrorTypes : int {
    UplNoError = 0,                 // every record accepted; also the value before any transfer
    UplPackageError = 1,            // image of another module type, or a record line without ':'
    UplAvrReadStatusFailed = 2,     // AVR: status read failed, empty, 4 or above 5
    UplAvrWriteModeFailed = 3,      // AVR: entry write failed or bootloader stayed idle
    UplAvrWriteLineCountFailed = 4, // AVR: record-count write failed
    UplAvrWriteDataError = 5,       // AVR: record write failed (never produced, not fatal)
    UplPicReadStatusFailed = 6,     // PIC: status read failed, empty, 4 or above
    UplPicWriteModeFailed = 7,      // PIC: bootloader stayed idle after the last access code
    UplPicWriteDataError = 8,       // PIC: record write failed
    UplEnterUploadError = 9,        // defined, not produced
    UplSyncError = 10,              // bootloader idle after some but not all records
    UplModuleSaysError = 11,        // the module's own upload status reports an error
    UplRecordCountError = 12,       // defined, not produced
};
Q_DECLARE_METATYPE(DevUplErrorTypes)

class KSUpload : public QObject
{
    Q_OBJECT

public:
    // The extended segment address record for segment 0, sent in front of
    // every image without an encoding.
    static constexpr const char *kSegmentZeroRecord = ":020000020000FC";

    explicit KSUpload(quint16 deviceType, QObject *parent = nullptr);

    // Registers DevUplErrorTypes for queued signals (idempotent).
    static void registerMetaTypes();

    // Drops the held image (a default-constructed record remains).
    void reset();
    // A new module type empties the held image first.
    void setDeviceType(quint16 deviceType);
    quint16 getDeviceType() const { return deviceType; }

    // Takes a copy of the image when it is for the module type; an image
    // without encoding gets the segment-0 record in front of its lines.
    // Returns false and keeps the held image for another module type.
    bool setFirmware(const tFirmwareData &data);

    // A copy of the held image's header.
    tFirmwareDetails getFirmwareDetails() const;
    // Number of Intel-HEX lines held, an inserted segment-0 record included.
    int recordCount() const;
    // The payload of the record at index: the line without its ':' as bytes.
    // False (out untouched) when index is out of range or the line does not
    // begin with ':'.
    bool getRecord(QByteArray &out, int index) const;

    // The bytes of one Intel-HEX line: every pair of hexadecimal digits after
    // the leading character becomes one byte (an odd last digit is dropped,
    // a pair that is not hexadecimal gives 0).
    static QByteArray recordPayload(const QString &line);

private:
    quint16 deviceType;
    tFirmwareData firmware;
};
