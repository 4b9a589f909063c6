// KSDevice: the firmware transfer state machine.
//
// serviceStep() calls uploadStep() once per service pass in modes 6 "Upload
// start" and 8 "Uploading", and once when it takes a flagged upload request
// in modes 3 and 10 (uploadState set to 0 first). Each step reads the final
// outcome of the request the previous step left (the controller finishes a
// request, retries included, before it asks the module again) and leaves at
// most one new request, always through auxRegister, in nextRegister.
//
// Two bootloader families, chosen by the module type alone:
// - AVR (every type outside 0x20..0x2F): entry command to 0xFD, the record
//   count to 0xFC when the image asks for it, then status reads of 0xFF and
//   one Intel-HEX record per write to 0xFE as the bootloader asks for them.
// - PIC (types 0x20..0x2F): the access code to 0x63, the bootload-mode
//   write to 0x68, then the same status and record exchange; after a failure
//   the access code is written once more in lower case.
//
// The bootloader itself checks each record's checksum; the records go out
// exactly as the image states them.
//
// The working members (uploadPolling, uploadRetries, uploadIndex,
// uploadPercent), auxRegister and auxData are touched only here, in the
// controller's thread. uploadState is also read and reset by other
// operations and changes under the lock. The held image is read under the
// read lock: the mode setter may empty it from another thread (a module
// disabled from the device tree while it uploads).
#include "ksdevice.h"

#include "kshandler.h"
#include "kspipelisthandler.h"

#include <QReadLocker>
#include <QWriteLocker>

namespace {

// Requests without an extension wait the port's reply time-out alone.
constexpr int kNoExtension = -1;
// Extensions of the reply time-out, per request.
constexpr int kEntryExtensionMs = 2000;             // AVR entry command to 0xFD
constexpr int kRecordExtensionMs = 2000;            // one record to 0xFE, both paths
constexpr int kAvrLastRecordStatusExtensionMs = 5000; // AVR status after the last record
constexpr int kAccessCodeExtensionMs = 500;         // PIC access code to 0x63
constexpr int kBootModeExtensionMs = 500;           // PIC bootload-mode write to 0x68
constexpr int kPicFirstStatusExtensionMs = 2000;    // PIC status after the bootload-mode write
constexpr int kPicBusyStatusExtensionMs = 500;      // PIC status after a busy answer
constexpr int kPicLastRecordStatusExtensionMs = 2000; // PIC status after the last record

// Entry attempts after the first entry command (or access code); a restart
// gives them again.
constexpr int kEntryAttempts = 3;
// AVR record writes that may fail in a row (each after its own retries)
// before the transfer gives up: a bootloader that keeps refusing the record
// it asks for would otherwise be asked the same record forever.
constexpr int kAvrRecordWriteFailuresMax = 16;
// AVR bootloaders from this version number on take the record count with an
// image of version-information kind 2.
constexpr quint16 kRecordCountBootloaderVer = 105;

// The PIC bootload-mode write to register 0x68.
constexpr char kBootModeBytes[] = {'\x00', '\xBB'};

// The bootloader status, the first byte read from 0xFF.
enum BootloaderStatuses : quint8 {
    kBlIdle = 0,          // idle: entry not taken, or every record taken
    kBlSendRecord = 1,    // send the record at uploadIndex
    kBlSendRecordAlt = 2, // the same
    kBlBusy = 3,          // busy: read the status again
    kBlError = 4,         // the bootloader reports an error
    kBlRestart = 5,       // AVR: start again from the entry command; PIC: error
};

// Offsets in the AVR entry command.
enum EntryCommandOffsets : int {
    kEntryModuleType = 0,  // module type, 16-bit little-endian
    kEntryProgramType = 2, // low byte of the program type (kind 3)
    kEntryEncoding = 3,    // encoding number, 16-bit little-endian (kind 3, encoded)
    kEntryKey = 5,         // the encoding key's bytes (kind 3, encoded)
};

// Index at which the access code and the record count are written.
constexpr int kPayloadStart = 0;

} // namespace

// ---- Settings and helpers -----------------------------------------------------

bool KSDevice::setPicAccessCode(const QString &code)
{
    if (!KSPipeListHandler::isValidPicAccessCode(code))
        return false;
    QWriteLocker locker(&lock);
    picAccessCode = code;
    return true;
}

QByteArray KSDevice::uploadEntryCommand(const tFirmwareDetails &details)
{
    QByteArray command;
    KSHandler::setUInt16(command, details.moduleType, kEntryModuleType);
    if (details.versionInfoKind == VersionInfoStructure) {
        KSHandler::setUInt8(command, quint8(details.programType & 0xFF), kEntryProgramType);
        if (details.encoding != 0) {
            KSHandler::setUInt16(command, details.encoding, kEntryEncoding);
            // The key goes to the bootloader as it is; nothing is deciphered here.
            KSHandler::setBytes(command, hexToBytes(details.encodingKey, 0), kEntryKey);
        }
    }
    return command;
}

void KSDevice::setUploadState(int state)
{
    QWriteLocker locker(&lock);
    uploadState = state;
}

int KSDevice::uploadRecordCount() const
{
    QReadLocker locker(&lock);
    return upload->recordCount();
}

// ---- The requests ---------------------------------------------------------------

// The register id always comes first: it resets the request's retry
// counters, flags and extension.
void KSDevice::uploadStatusRead(int extensionMs)
{
    auxRegister->setRegisterId(kRegUploadStatus);
    if (extensionMs != kNoExtension)
        auxRegister->setExtendedTimeout(extensionMs);
    auxRegister->setReadRequest();
    auxRegister->clearWriteContent();
    nextRegister = auxRegister;
}

void KSDevice::uploadWrite(quint8 regId, int extensionMs)
{
    auxRegister->setRegisterId(regId);
    auxRegister->setIgnoreReadAfterWrite(true);
    if (extensionMs != kNoExtension)
        auxRegister->setExtendedTimeout(extensionMs);
    auxRegister->setWriteContent(auxData, RegWriteNormal, 0);
    nextRegister = auxRegister;
}

void KSDevice::uploadEntry()
{
    tFirmwareDetails details;
    {
        QReadLocker locker(&lock);
        details = upload->getFirmwareDetails();
    }
    auxData.clear();
    auxData = uploadEntryCommand(details);
    uploadWrite(kRegUploadEntry, kEntryExtensionMs);
}

void KSDevice::uploadAccessCode(bool lowerCase)
{
    QString code;
    {
        QReadLocker locker(&lock);
        code = picAccessCode.isEmpty() ? QLatin1String(KSPipeListHandler::kDefaultPicAccessCode)
                                       : picAccessCode;
    }
    auxData.clear();
    KSHandler::setString(auxData, lowerCase ? code.toLower() : code, false, kPayloadStart);
    uploadWrite(kRegAccessCode, kAccessCodeExtensionMs);
}

// False (nothing sent) when the record at uploadIndex cannot be had: an index
// past the image, or a line that does not begin with ':'.
bool KSDevice::uploadRecord(int nextState)
{
    bool haveRecord;
    {
        QReadLocker locker(&lock);
        haveRecord = upload->getRecord(auxData, uploadIndex);
    }
    if (!haveRecord)
        return false;
    auxRegister->setRegisterId(kRegUploadRecord);
    auxRegister->setIgnoreReadAfterWrite(true);
    // A record goes out once: a lost one costs a status read, after which the
    // bootloader asks for it again (AVR) or the transfer fails (PIC).
    auxRegister->setBusyRetryCounter(0);
    auxRegister->setTimeoutRetryCounter(0);
    auxRegister->setCOMRetryCounter(0);
    auxRegister->setCRCRetryCounter(0);
    auxRegister->setExtendedTimeout(kRecordExtensionMs);
    auxRegister->setWriteContent(auxData, RegWriteNormal, 0);
    nextRegister = auxRegister;
    setUploadState(nextState);
    // Changes the mode only with the first record.
    setMode(DevModeUploading, DevErrUpload, UplNoError);
    return true;
}

void KSDevice::uploadProgress()
{
    ++uploadIndex;
    const int count = uploadRecordCount();
    const int percent
        = count > 0 ? int(float(uploadIndex) / float(count) * 100.0f) : 0; // truncated
    if (percent == uploadPercent)
        return;
    uploadPercent = percent;
    emit sigDeviceUploadProgress(this, percent);
}

// The pass leaves no request.
void KSDevice::uploadEnd(DevUplErrorTypes result, DevModes endMode)
{
    nextRegister.clear();
    emit sigDeviceUploadEnded(this, result);
    setMode(endMode, DevErrUpload, result);
}

// The lower-case access code is this pass's request; then nothing more.
void KSDevice::uploadPicFailure(DevUplErrorTypes result)
{
    uploadEnd(result, DevModePowerCycleNeeded);
    uploadAccessCode(true);
    setUploadState(kUplStateDone);
}

// ---- The state machine ------------------------------------------------------------

void KSDevice::uploadStep()
{
    if (!auxRegister)
        return;
    int state;
    {
        QReadLocker locker(&lock);
        state = uploadState;
    }

    switch (state) {
    case kUplStateStart:
        uploadStart();
        break;

    case kUplStateAvrEntry:
        if (auxRegister->getWriteStatus() != RegSetOk) {
            uploadEnd(UplAvrWriteModeFailed, DevModePowerCycleNeeded);
            break;
        }
        {
            int kind;
            ushort blVer;
            {
                QReadLocker locker(&lock);
                kind = upload->getFirmwareDetails().versionInfoKind;
                blVer = bootloadVer;
            }
            const bool countDue
                = !uploadPolling
                  && (kind == VersionInfoStructure
                      || (kind == VersionInfoString && blVer >= kRecordCountBootloaderVer));
            if (countDue) {
                auxData.clear();
                KSHandler::setUInt16(auxData, quint16(uploadRecordCount()), kPayloadStart);
                uploadWrite(kRegUploadLineCount, kNoExtension);
                setUploadState(kUplStateAvrRecordCount);
            } else {
                uploadPolling = true;
                uploadStatusRead(kNoExtension);
                setUploadState(kUplStateAvrStatus);
            }
        }
        break;

    case kUplStateAvrStatus:
        uploadAvrStatus();
        break;

    case kUplStateAvrRecordCount:
        if (auxRegister->getWriteStatus() != RegSetOk) {
            uploadEnd(UplAvrWriteLineCountFailed, DevModePowerCycleNeeded);
            break;
        }
        uploadPolling = true;
        uploadStatusRead(kNoExtension);
        setUploadState(kUplStateAvrStatus);
        break;

    case kUplStateAvrRecord:
        // A failed record write is not counted as progress: the status read
        // lets the bootloader ask for the same record again. Only a run of
        // failures ends the transfer.
        if (auxRegister->getWriteStatus() == RegSetOk) {
            uploadRecordFailures = 0;
            uploadProgress();
        } else if (++uploadRecordFailures >= kAvrRecordWriteFailuresMax) {
            uploadEnd(UplAvrWriteDataError, DevModePowerCycleNeeded);
            break;
        }
        uploadStatusRead(uploadIndex == uploadRecordCount() ? kAvrLastRecordStatusExtensionMs
                                                            : kNoExtension);
        setUploadState(kUplStateAvrStatus);
        break;

    case kUplStatePicAccessCode:
        // The access-code write's outcome is not examined.
        auxData.clear();
        auxData.append(kBootModeBytes, int(sizeof(kBootModeBytes)));
        uploadWrite(kRegSpeedCap, kBootModeExtensionMs);
        setUploadState(kUplStatePicBootMode);
        break;

    case kUplStatePicBootMode:
        // The bootload-mode write's outcome is not examined.
        uploadStatusRead(kPicFirstStatusExtensionMs);
        setUploadState(kUplStatePicStatus);
        break;

    case kUplStatePicStatus:
        uploadPicStatus();
        break;

    case kUplStatePicRecord:
        if (auxRegister->getWriteStatus() != RegSetOk) {
            uploadPicFailure(UplPicWriteDataError);
            break;
        }
        uploadProgress();
        uploadStatusRead(uploadIndex == uploadRecordCount() ? kPicLastRecordStatusExtensionMs
                                                            : kNoExtension);
        setUploadState(kUplStatePicStatus);
        break;

    default:
        // kUplStateDone and above: the transfer is over.
        break;
    }
}

void KSDevice::uploadStart()
{
    ushort type;
    quint16 imageType;
    int count;
    {
        QReadLocker locker(&lock);
        type = deviceType;
        imageType = upload->getFirmwareDetails().moduleType;
        count = upload->recordCount();
    }
    // An image of another module type, or none at all (a module that entered
    // mode 6 by its own upload status with nothing requested): mode 7, where
    // a new upload is accepted; no upload signal, the state stays 0.
    if (imageType != type || count == 0) {
        setMode(DevModeUploadError, DevErrUpload, UplPackageError);
        return;
    }

    uploadIndex = 0;
    uploadRetries = kEntryAttempts;
    uploadPolling = false;
    uploadRecordFailures = 0;
    // A new transfer reports its progress from the start on both paths.
    uploadPercent = 0;
    if (KSHandler::isPicModuleType(type)) {
        uploadAccessCode(false);
        setUploadState(kUplStatePicAccessCode);
    } else {
        uploadEntry();
        setUploadState(kUplStateAvrEntry);
    }
    emit sigDeviceUploadStarted(this);
}

void KSDevice::uploadAvrStatus()
{
    auxData = auxRegister->getReadData();
    const RegGetStatusTypes readStatus = auxRegister->getReadStatus();
    if (readStatus == RegGetBusy) {
        uploadStatusRead(kNoExtension);
        return;
    }
    if (readStatus != RegGetOk || auxData.isEmpty()) {
        uploadEnd(UplAvrReadStatusFailed, DevModePowerCycleNeeded);
        return;
    }

    switch (KSHandler::getUInt8(auxData, 0)) {
    case kBlIdle:
        if (uploadIndex == 0) {
            // The entry was not taken.
            if (uploadRetries > 0) {
                --uploadRetries;
                uploadEntry();
                setUploadState(kUplStateAvrEntry);
            } else {
                uploadEnd(UplAvrWriteModeFailed, DevModePowerCycleNeeded);
            }
        } else if (uploadIndex == uploadRecordCount()) {
            uploadEnd(UplNoError, DevModeUploadComplete);
        } else {
            uploadEnd(UplSyncError, DevModePowerCycleNeeded);
        }
        break;
    case kBlSendRecord:
    case kBlSendRecordAlt:
        if (!uploadRecord(kUplStateAvrRecord))
            uploadEnd(UplPackageError, DevModePowerCycleNeeded);
        break;
    case kBlBusy:
        uploadStatusRead(kNoExtension);
        break;
    case kBlRestart:
        // The bootloader starts over: from the entry command, with the entry
        // attempts and the record count (when due) again.
        uploadIndex = 0;
        uploadRetries = kEntryAttempts;
        uploadPolling = false;
        uploadEntry();
        setUploadState(kUplStateAvrEntry);
        break;
    default:
        // kBlError and every value above kBlRestart.
        uploadEnd(UplAvrReadStatusFailed, DevModePowerCycleNeeded);
        break;
    }
}

void KSDevice::uploadPicStatus()
{
    auxData = auxRegister->getReadData();
    const RegGetStatusTypes readStatus = auxRegister->getReadStatus();
    if (readStatus == RegGetBusy) {
        uploadStatusRead(kPicBusyStatusExtensionMs);
        return;
    }
    if (readStatus != RegGetOk || auxData.isEmpty()) {
        uploadPicFailure(UplPicReadStatusFailed);
        return;
    }

    switch (KSHandler::getUInt8(auxData, 0)) {
    case kBlIdle:
        if (uploadIndex == 0) {
            // The access code was not taken.
            if (uploadRetries < 1) {
                uploadPicFailure(UplPicWriteModeFailed);
            } else {
                --uploadRetries;
                uploadAccessCode(false);
                setUploadState(kUplStatePicAccessCode);
            }
        } else if (uploadIndex == uploadRecordCount()) {
            // No lower-case code after a success; the state stays.
            uploadEnd(UplNoError, DevModeUploadComplete);
        } else {
            uploadPicFailure(UplSyncError);
        }
        break;
    case kBlSendRecord:
    case kBlSendRecordAlt:
        if (!uploadRecord(kUplStatePicRecord))
            uploadPicFailure(UplPackageError);
        break;
    case kBlBusy:
        uploadStatusRead(kPicBusyStatusExtensionMs);
        break;
    default:
        // kBlError, kBlRestart and above: the PIC path knows no restart.
        uploadPicFailure(UplPicReadStatusFailed);
        break;
    }
}
