#pragma once
// Shared records and enumerations of the Kesta module simulator: the wire
// constants a module sees, the configuration of one simulated module, the
// faults it can be told to show, and what the bus records about each
// telegram it received.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QtGlobal>

// ---- Wire constants ---------------------------------------------------------

namespace SimWire {

// Frame bytes and escaping.
enum FrameBytes : quint8 {
    kFrameStart = 0x0D,   // start of every frame; never escaped
    kFrameEnd = 0x0A,     // end of every frame; never escaped
    kEscape = 0x5E,       // escape prefix; the next byte is sent plus kEscapeOffset
    kEscapeOffset = 0x40, // added to an escaped byte on the wire
};

// Unescaped body: destination, source, type, register, payload, CRC high, CRC low.
enum BodyOffsets : int {
    kBodyDestination = 0, // request: the module's address; reply: the request's source id
    kBodySource = 1,      // request: the master (source) id; reply: the module's address
    kBodyType = 2,        // telegram type (request) or reply type (reply)
    kBodyRegister = 3,    // register id
    kBodyPayload = 4,     // first payload byte
};

constexpr int kMinBodyBytes = 6;   // header of four bytes plus the CRC
constexpr int kMaxBodyBytes = 255; // longest body a receiver accepts

// Request types the PC sends.
enum TelegramTypes : quint8 {
    kTypeRead = 4,   // read a register; empty payload
    kTypeWrite = 5,  // write a register; payload = data
    kTypeWrite1 = 6, // write of write type 1 (never sent by the PC)
    kTypeWrite2 = 7, // write of write type 2 (never sent by the PC)
    kTypeWrite3 = 9, // write of write type 3 (never sent by the PC)
};

// Reply types a module sends.
enum ReplyTypes : quint8 {
    kReplyNack = 0,     // the module refuses the request
    kReplyCrcError = 1, // the module received a frame with a bad CRC
    kReplyBusy = 2,     // the module is busy
    kReplyWriteAck = 3, // write accepted
    kReplyRead = 8,     // read reply; the payload is the register data
};

// Registers a module answers.
enum Registers : quint8 {
    kRegLogClear = 0x30,       // log acknowledge/clear write (accepted by log modules)
    kRegAddress = 0x60,        // bus address; a write moves the module
    kRegModuleType = 0x61,     // module type
    kRegPcbVersion = 0x62,     // PCB version
    kRegAccess = 0x63,         // access status (read) / access code (write)
    kRegFirmwareVer = 0x64,    // application version
    kRegModuleSerial = 0x65,   // module serial number
    kRegStatusBits = 0x66,     // status bits
    kRegErrorCode = 0x67,      // module error code
    kRegSpeedCap = 0x68,       // speed capability (AVR) / bootload-mode write (PIC)
    kRegSysType = 0x6B,        // system type
    kRegBootloadVer = 0x6D,    // bootloader version
    kRegPcbSerial = 0x6E,      // PCB serial number
    kRegPrimaryLogHead = 0x84,       // primary log: head index (32-bit)
    kRegPrimaryLogTail = 0x85,       // primary log: tail index (32-bit; fast-log layout only)
    kRegPrimaryLogInterval = 0x86,   // primary log: interval (16-bit)
    kRegPrimaryLogRecord = 0x87,     // primary log: the record at the index register
    kRegSecondaryLogHead = 0x88,     // secondary log: head index
    kRegSecondaryLogTail = 0x89,     // secondary log: tail index (slow-log layout only)
    kRegSecondaryLogInterval = 0x8A, // secondary log: interval
    kRegSecondaryLogRecord = 0x8B,   // secondary log: the record at the index register
    kRegUserArea = 0x8D,       // user area text
    kRegLogParameters = 0x8E,  // log record counts
    kRegIndex = 0x8F,          // index register of indexed (log) reads
    kRegRecordCount = 0xFC,    // AVR bootloader: number of records to come
    kRegUploadEntry = 0xFD,    // AVR bootloader: entry command
    kRegUploadRecord = 0xFE,   // bootloader: one Intel-HEX record
    kRegUploadStatus = 0xFF,   // bootloader state
};

// Values of the upload status register 0xFF.
enum UploadStatuses : quint8 {
    kStatusIdle = 0,          // no transfer, or the last record was taken
    kStatusReadyFirst = 1,    // entry taken: send the first record
    kStatusReadyNext = 2,     // send the next record
    kStatusBusy = 3,          // busy: ask again
    kStatusError = 4,         // the transfer failed in the bootloader
    kStatusNeedsFirmware = 5, // no valid application: start again with the entry
};

constexpr quint8 kFixedMasterId = 0x42;        // legacy master id of the PC
constexpr quint8 kPicBootloadModeByte = 0xBB;  // second byte of the PIC bootload-mode write
constexpr int kAccessCodeLength = 8;           // PIC access code: 8 ASCII letters
constexpr quint8 kHexRecordEndOfFile = 0x01;   // Intel-HEX end-of-file record type
constexpr int kHexRecordOverhead = 5;          // count, address (2), type, checksum

} // namespace SimWire

// ---- Module configuration -----------------------------------------------------

// Which bootloader a module runs; Auto follows the module type (0x20..0x2F PIC).
enum SimBootloaderFamilies {
    SimFamilyAuto = 0, // by module type
    SimFamilyAvr = 1,  // entry command on 0xFD, record count on 0xFC
    SimFamilyPic = 2,  // access code on 0x63, bootload mode on 0x68
};

// Which part an upload replaces; Auto reads it from the entry command or the image.
enum SimUploadTargets {
    SimTargetAuto = 0,        // entry command byte 2, else the image's information structure, else application
    SimTargetApplication = 1, // always the application
    SimTargetBootloader = 2,  // always the bootloader
};

// One log of a simulated module: a ring of recordCount records, of which the
// indexes tail .. head - 1 are kept (wrapping past recordCount - 1 to 0). A
// ring with recordCount 0 is absent. With a tail register the module shows
// the fast-log (primary) or slow-log (secondary) layout, without it the main
// or text log. Record i is SimModule::logRecord(i, recordSize).
struct tSimLog {
    quint32 recordCount = 0; // register 0x8E (last index = recordCount - 1)
    quint32 head = 0;
    quint32 tail = 0;
    bool hasTail = true;
    quint16 interval = 60;
    int recordSize = 16;
};

struct tSimModuleConfig {
    quint8 address = 1;
    quint16 moduleType = 0x0041;
    quint8 sysType = 0;       // register 0x6B; also the sub-type of the type's name
    quint8 pcbVersion = 1;    // register 0x62
    quint32 statusBits = 0;   // register 0x66
    quint16 errorCode = 0;    // register 0x67
    quint8 accessStatus = 0;  // register 0x63 (read)
    qint8 speedCap = 0;       // register 0x68 (AVR)
    // Version texts. AVR: "2.07" or "2.07-A1" (application), "1.05" (bootloader).
    // PIC: application "H.LL" with both parts hexadecimal (1.0A), bootloader
    // "M.mm" decimal (1.05), as the module's two version bytes show them.
    QString appVersion = QStringLiteral("1.00");
    QString bootVersion = QStringLiteral("1.00");
    QString moduleSerial;     // register 0x65
    QString pcbSerial;        // register 0x6E
    QString userArea;         // register 0x8D
    SimBootloaderFamilies family = SimFamilyAuto;
    int rebootDelayMs = 200;      // silent after a finished transfer or a power cycle
    int replyDelayMs = 0;         // added before every reply
    int finalStatusDelayMs = 0;   // extra delay of the status reply after the last record
    QString accessCode;           // PIC: the 8 upper-case letters; empty takes any
    QList<quint8> registers;      // readable registers; empty: the family's default set
    QList<quint8> lacks;          // registers removed from that set
    bool onlyFixedMasterId = false; // answer only telegrams from master id 0x42
    SimUploadTargets uploadTarget = SimTargetAuto;
    QString appVersionAfterUpload;  // version reported after an application upload; empty: from the image
    QString bootVersionAfterUpload; // the same for a bootloader upload
    tSimLog primaryLog;             // registers 0x84..0x87
    tSimLog secondaryLog;           // registers 0x88..0x8B

    bool isPic() const
    {
        if (family == SimFamilyAuto)
            return moduleType >= 0x20 && moduleType <= 0x2F;
        return family == SimFamilyPic;
    }
};

// ---- Faults ---------------------------------------------------------------------

// One fault kind per value. A fault applies to telegrams of its module (and
// register, unless `reg` is -1); `skip` matching events pass before it fires,
// and it fires `count` times (-1: always).
enum SimFaults {
    SimFaultNone = 0,
    SimFaultNackUnknown,       // a PIC module NACKs registers it lacks instead of staying silent
    SimFaultNackRegister,      // refuse the register with a NACK
    SimFaultSilent,            // stay silent: no reply at all
    SimFaultWrongSourceId,     // reply from another address than the one asked
    SimFaultWrongMasterId,     // reply to another master id than the request carried
    SimFaultCorruptCrc,        // reply with a damaged CRC
    SimFaultBusy,              // answer busy instead of handling the request
    SimFaultDropReply,         // handle the request but lose the reply (skip = N-1 drops the Nth)
    SimFaultEmptyReply,        // read reply without payload
    SimFaultStatusAfterLast,   // after the last record report status `value` (1 or 2, default 2) instead of 0
    SimFaultBootloaderRestart, // after `value` records the status reads 5 and the bootloader starts over
    SimFaultEntryNotTaken,     // the entry command (AVR) or bootload-mode write (PIC) is ignored: status stays 0
    SimFaultUploadStatus,      // the upload status register reads `value`
    SimFaultSilentMidTransfer, // after `value` records stop answering, for durationMs (-1: until a power cycle)
    SimFaultFailFirstTime,     // a transfer fails in the bootloader (status 4 after its first record); count = transfers
    SimFaultDisconnect,        // close the TCP connection instead of replying (UDP, pty: the reply is lost)
    SimFaultLateReply,         // handle the request, send the reply `value` ms later than the module's reply delay
    SimFaultFlood,             // instead of replying, the line sends random bytes as fast as it takes them until it closes
};

struct tSimFault {
    SimFaults kind = SimFaultNone;
    int reg = -1;        // register it applies to; -1 any
    int count = 1;       // times it fires; -1 always
    int skip = 0;        // matching events passed before it first fires
    int value = 0;       // kind-specific: status value, number of records
    int durationMs = -1; // SimFaultSilentMidTransfer: how long the module stays silent
    int fired = 0;       // how often it fired so far (kept by the bus)
};

// Name of a fault kind in configuration files ("busy", "drop-reply", ...),
// and back; SimFaultNone for an unknown name.
QString simFaultName(SimFaults kind);
SimFaults simFaultFromName(const QString &name);
QStringList simFaultNames();

// ---- Records of received telegrams -------------------------------------------

struct tSimTelegram {
    qint64 atMs = 0;          // milliseconds since the bus was created
    quint8 destination = 0;   // module addressed
    quint8 source = 0;        // master id
    quint8 type = 0;          // telegram type
    quint8 reg = 0;           // register id
    QByteArray payload;       // payload of the request
    bool crcOk = true;        // false: the frame's CRC was damaged
    int replyType = -1;       // reply type sent, -1: no reply
};
