// KSController: the bus scan. A scan reads the module-type register 0x61 of
// each address of its range, one telegram per main-loop step, through the
// controller's own request object. Every answer is a module found and, in
// automatic mode, a module object; predefined addresses are not read, their
// module objects are created with the declared type. By default address 128
// is probed first: an answer there makes the range 1..160, silence 1..40.
#include "kscontroller.h"

#include "kshandler.h"

#include <QReadLocker>
#include <QTimer>
#include <QWriteLocker>

namespace {

constexpr quint8 kModuleTypeRegister = 0x61;
// Delay before the one repetition of a failed read.
constexpr int kScanResendDelayMs = 1;
// Module types 0x20..0x2F answer with their type byte and their own address.
constexpr int kPicTypeAnswerBytes = 2;

} // namespace

// ---- Requests (any thread) ------------------------------------------------------

void KSController::startBusScan()
{
    QWriteLocker locker(&lock);
    if (opened && !scanning)
        scanRequested = true;
}

void KSController::stopBusScan()
{
    QWriteLocker locker(&lock);
    if (opened && scanning)
        scanAbort = true;
}

// ---- Main-loop step (controller's thread) -----------------------------------------

void KSController::busScanning()
{
    if (scanning) {
        scanStep();
        return;
    }
    if (scanRequested) {
        startScan();
        return;
    }
    deviceService();
}

void KSController::startScan()
{
    quint16 first = 0;
    {
        QWriteLocker locker(&lock);
        scanning = true;
    }
    if (specificScan) {
        first = specificStart;
        scanFirst = specificStart;
        scanEnd = specificEnd;
        scanProbe128 = false;
    } else if (fixedMasterId) {
        first = kDefaultScanStart;
        scanFirst = kDefaultScanStart;
        scanEnd = kScanShortEnd;
        scanProbe128 = false;
    } else {
        // The probe decides the range; until then it is the long one.
        first = kScanProbeAddress;
        scanFirst = kDefaultScanStart;
        scanEnd = kDefaultScanEnd;
        scanProbe128 = true;
    }
    scanAddress = first;
    emit sigBusScanStarted(pipename);
    scanHandleAddress();
}

void KSController::scanStep()
{
    if (scanAddress >= scanEnd || scanAbort) {
        endScan();
        return;
    }
    ++scanAddress;
    scanHandleAddress();
}

void KSController::scanHandleAddress()
{
    const quint8 address = quint8(scanAddress);
    const auto predefined = predefinedDevices.constFind(address);
    if (predefined != predefinedDevices.cend()) {
        const quint16 type = predefined.value();
        emit sigBusScanProgress(pipename, address, scanEnd);
        // Created whatever the automatic mode: the manager declared it.
        deviceCreate(address, type, true, true, QString());
        emit sigBusScanDeviceFound(pipename, address, type);
        rearmMainloop(kPredefinedDeviceRearmMs);
        return;
    }
    busScanSend(0);
    emit sigBusScanProgress(pipename, address, scanEnd);
}

void KSController::endScan()
{
    const bool aborted = scanAbort;
    {
        QWriteLocker locker(&lock);
        scanRequested = false;
        scanning = false;
    }
    emit sigBusScanEnded(pipename, aborted);
    scanAbort = false;

    bool empty = false;
    {
        QReadLocker locker(&lock);
        // Absent modules count as entries: a bus that had modules stays open.
        empty = devices.isEmpty();
    }
    if (autoMode && empty) {
        {
            QWriteLocker locker(&lock);
            closeRequested = true;
        }
        rearmMainloop(kResultRearmMs);
        return;
    }
    deviceService();
}

// ---- One read ------------------------------------------------------------------------

void KSController::busScanSend(int scanTry)
{
    this->scanTry = scanTry;
    if (!scanRegister) {
        rearmMainloop(kResultRearmMs);
        return;
    }
    disconnectScanRegister();
    const quint8 address = quint8(scanAddress);
    scanRegister->setRegisterId(kModuleTypeRegister);
    scanRegister->setDeviceId(address);
    scanRegister->setReadRequest();
    connect(scanRegister.data(), &KSRegister::sigRegisterRead, this, &KSController::busScanResult,
            Qt::DirectConnection);
    sendRequest(msgTimeout, scanRegister, address, kModuleTypeRegister, MsgTypeRead, QByteArray(),
                0);
}

void KSController::busScanReSend()
{
    busScanSend(1);
}

void KSController::scanDecideDefaultRange(bool answered)
{
    if (quint8(scanAddress) != kScanProbeAddress || !scanProbe128)
        return;
    quint8 first = kDefaultScanStart;
    quint8 last = answered ? kDefaultScanEnd : kScanShortEnd;
    if (specificScan) {
        first = specificStart;
        last = specificEnd;
    }
    // The next step advances to the first address of the new range.
    scanAddress = quint16(first - 1);
    scanFirst = first;
    scanEnd = last;
    scanProbe128 = false;
}

void KSController::busScanResult(KSRegister *reg, RegGetStatusTypes status,
                                 RegDataTypes dataType, QByteArray readData, uint readIndex,
                                 bool requested)
{
    Q_UNUSED(reg)
    Q_UNUSED(dataType)
    Q_UNUSED(readIndex)
    Q_UNUSED(requested)
    disconnectScanRegister();
    const quint8 address = quint8(scanAddress);

    if (status == RegGetOk && !readData.isEmpty()) {
        scanDecideDefaultRange(true);
        // A PIC module answers with its type byte followed by its own address.
        if (readData.size() == kPicTypeAnswerBytes
            && KSHandler::isPicModuleType(KSHandler::getUInt8(readData, 0))
            && KSHandler::getUInt8(readData, 1) == address)
            readData.chop(1);
        if (!deviceGetAllIds().contains(address)) {
            const quint16 type = readData.size() == 1 ? KSHandler::getUInt8(readData, 0)
                                                      : KSHandler::getUInt16(readData, 0);
            if (autoMode)
                deviceCreate(address, type, liveMode, true, QString());
            emit sigBusScanDeviceFound(pipename, address, type);
        }
        rearmMainloop(kResultRearmMs);
        return;
    }

    // A refusal is an answer: no module reads this register there, and
    // asking again changes nothing.
    if (scanTry == 1 || status == RegGetNack) {
        scanDecideDefaultRange(false);
        rearmMainloop(kResultRearmMs);
        return;
    }
    QTimer::singleShot(kScanResendDelayMs, this, &KSController::busScanReSend);
}
