// KSController: the register service. Each service pass chooses a module and
// one request for it, sends it as one telegram through scanRegister, maps the
// reply to an outcome and hands that to one of the result slots, which
// deliver a final outcome to the request, queue it for a retry, or send the
// follow-up telegram of the same request (the data access after the index
// register, the read-back after a write). The serial speed change runs here
// too, ahead of everything else in a pass.
//
// Exactly one telegram is in flight per controller: while it is, no loop
// timer runs; the reply (or the telegram service's reply time-out, which
// arrives as an error reply) continues the work.
#include "kscontroller.h"

#include "kshandler.h"
#include "kspipe.h"

#include <QReadLocker>
#include <QWriteLocker>

namespace {

// Register ids the controller addresses itself.
constexpr quint8 kIndexRegister = 0x8F;       // written with the index before an indexed access
constexpr quint8 kSpeedRegister = 0x68;       // the module's serial speed register
// A refusal of register 0 always counts as busy.
constexpr quint8 kBusyOnNackRegister = 0;

bool isWriteType(quint8 msgType)
{
    return msgType == MsgTypeWrite || msgType == MsgTypeWrite1 || msgType == MsgTypeWrite2
           || msgType == MsgTypeWrite3;
}

QByteArray indexBytes(quint32 index)
{
    QByteArray bytes;
    KSHandler::setUInt32(bytes, index, 0);
    return bytes;
}

// A request that feeds dedicated (block) data holds the service on its module.
bool isDedicated(KSRegister *reg)
{
    return reg->isDedicatedWriteContent() || reg->getDedicatedIndexActive();
}

} // namespace

// ---- External requests (any thread) -------------------------------------------

void KSController::readWriteRegsAppend(KSRegister *reg)
{
    QWriteLocker locker(&lock);
    externalRegisters.append(reg);
}

// ---- Choosing the request --------------------------------------------------------

QPointer<KSRegister> KSController::takeRetry(QMap<quint8, QPointer<KSRegister>> &queue,
                                             quint8 devId)
{
    return queue.take(devId);
}

QPointer<KSRegister> KSController::takeFirstRetry(QMap<quint8, QPointer<KSRegister>> &queue)
{
    if (queue.isEmpty())
        return nullptr;
    return queue.take(queue.firstKey());
}

QPointer<KSRegister> KSController::takeBusyRetry(bool anyModule, quint8 devId)
{
    if (busyPacing.isValid() && !busyPacing.hasExpired(kBusyRetryPacingMs))
        return nullptr;
    auto it = anyModule ? busyRetries.begin() : busyRetries.find(devId);
    if (it == busyRetries.end())
        return nullptr;
    // find() gives the most recently queued request of the module.
    const QPointer<KSRegister> reg = it.value();
    busyRetries.erase(it);
    busyPacing.start();
    return reg;
}

QPointer<KSRegister> KSController::takeExternalRegister()
{
    QPointer<KSRegister> reg;
    {
        QWriteLocker locker(&lock);
        if (externalRegisters.isEmpty())
            return nullptr;
        reg = externalRegisters.takeFirst();
    }
    if (reg)
        reg->setRetryCounters();
    return reg;
}

void KSController::deviceService()
{
    currentDevice.clear();
    currentRegister.clear();

    // 1. Serial speed change.
    if (speedChangePending) {
        speedChangePending = false;
        const qint8 pipeSpeedCap = pipe ? pipe->speedCap() : qint8(0);
        if (speedChangeRetries > 0 && speedCapTarget != pipeSpeedCap) {
            if (speedCapTarget != 0) {
                --speedChangeRetries;
                regSpeedChangeWrite();
                return;
            }
            emit sigChangeSerialSpeed(0);
            rearmMainloop(kSpeedChangeRearmMs);
            return;
        }
        if (speedChangeRetries <= 0 && pipeSpeedCap > 0) {
            speedCapTarget = 0;
            emit sigChangeSerialSpeed(0);
        }
    }

    // 2. The module: the exclusive one, the held one, or the next enabled one
    //    in turn (modules downloading their logs first).
    KSDevice *device = nullptr;
    if (exclusiveDevice >= 0 && exclusiveDevice <= 255)
        device = deviceGet(quint8(exclusiveDevice));
    else if (heldDevice >= 0 && heldDevice <= 255)
        device = deviceGet(quint8(heldDevice));
    if (!device) {
        QList<quint8> ids = deviceGetAllIds(DevModeDownloadingLog);
        if (ids.isEmpty())
            ids = deviceGetAllIds();
        if (rrIndex >= ids.size())
            rrIndex = 0;
        int endsReached = 0;
        while (!ids.isEmpty()) {
            if (rrIndex >= ids.size()) {
                if (++endsReached >= 2)
                    break;
                rrIndex = 0;
            }
            KSDevice *candidate = deviceGet(ids.at(rrIndex++));
            if (!candidate)
                continue;
            device = candidate; // the last one taken, even when disabled
            if (candidate->getDeviceEnabled())
                break;
        }
    }
    currentDevice = device;

    // 3. The request: retries of the module first, then queued requests,
    //    then the module's own next request.
    QPointer<KSRegister> reg;
    if (device) {
        const quint8 address = device->getDeviceId();
        if (!reg && comRetries.contains(address))
            reg = takeRetry(comRetries, address);
        if (!reg && timeoutRetries.contains(address))
            reg = takeRetry(timeoutRetries, address);
        if (!reg && crcRetries.contains(address))
            reg = takeRetry(crcRetries, address);
        if (!reg)
            reg = takeBusyRetry(false, address);
        if (!reg)
            reg = takeExternalRegister();
        // Never a new request while one of the module's requests waits for
        // its busy retry: its state machines must see the final outcome of
        // the request they left.
        if (!reg && !busyRetries.contains(address))
            reg = device->serviceStep();
    } else {
        if (!reg)
            reg = takeFirstRetry(comRetries);
        if (!reg)
            reg = takeFirstRetry(timeoutRetries);
        if (!reg)
            reg = takeFirstRetry(crcRetries);
        if (!reg)
            reg = takeBusyRetry(true, 0);
        if (!reg)
            reg = takeExternalRegister();
    }

    if (!reg) {
        rearmMainloop(kResultRearmMs);
        return;
    }

    // 4. Dedicated (block) requests hold the service on their module.
    if (exclusiveDevice == kNoDevice) {
        const qint16 address = reg->getDeviceId();
        const bool dedicated = isDedicated(reg);
        if (heldDevice == kNoDevice && dedicated)
            heldDevice = address;
        else if (heldDevice == address && !dedicated)
            heldDevice = kNoDevice;
    }

    currentRegister = reg;
    registerService();
}

// ---- Sending ------------------------------------------------------------------------

void KSController::disconnectScanRegister()
{
    if (scanRegister)
        disconnect(scanRegister.data(), nullptr, nullptr, nullptr);
}

void KSController::prepareScanRegister(KSRegister *request)
{
    scanRegister->setRegisterId(request->getRegisterId());
    scanRegister->setDeviceId(request->getDeviceId());
    scanRegister->setTreatNackAsBusy(request->getTreatNackAsBusy());
    scanRegister->setExtendedTimeout(request->getExtendedTimeout());
}

void KSController::sendIndexWrite(KSRegister *request, quint32 index,
                                  void (KSController::*resultSlot)(KSRegister *,
                                                                   RegSetStatusTypes, QByteArray,
                                                                   uint, uchar))
{
    disconnectScanRegister();
    scanRegister->setRegisterId(kIndexRegister);
    scanRegister->setDeviceId(request->getDeviceId());
    connect(scanRegister.data(), &KSRegister::sigRegisterWrite, this, resultSlot,
            Qt::DirectConnection);
    sendRequest(msgTimeout + scanRegister->getExtendedTimeout(), scanRegister,
                request->getDeviceId(), kIndexRegister, MsgTypeWrite, indexBytes(index), index);
}

void KSController::sendRead(KSRegister *request, uint index,
                            void (KSController::*resultSlot)(KSRegister *, RegGetStatusTypes,
                                                             RegDataTypes, QByteArray, uint, bool))
{
    disconnectScanRegister();
    prepareScanRegister(request);
    scanRegister->setReadRequest();
    connect(scanRegister.data(), &KSRegister::sigRegisterRead, this, resultSlot,
            Qt::DirectConnection);
    sendRequest(msgTimeout + scanRegister->getExtendedTimeout(), scanRegister,
                request->getDeviceId(), request->getRegisterId(), MsgTypeRead, QByteArray(),
                index);
}

void KSController::registerService()
{
    KSRegister *request = currentRegister;
    if (!request || !scanRegister) {
        rearmMainloop(kResultRearmMs);
        return;
    }

    if (request->hasWriteContent()) {
        // The content stays queued in the request until its final outcome,
        // so a retry sends the same content again.
        const tWriteContent content = request->getWriteContent();
        writeIndex = content.index;
        writeData = content.content;
        writeMsgType = content.msgType;
        if (request->getIsIndex()) {
            sendIndexWrite(request, writeIndex, &KSController::registerIndexWriteResultWr);
            return;
        }
        disconnectScanRegister();
        prepareScanRegister(request);
        connect(scanRegister.data(), &KSRegister::sigRegisterWrite, this,
                &KSController::registerWriteResult, Qt::DirectConnection);
        sendRequest(msgTimeout + scanRegister->getExtendedTimeout(), scanRegister,
                    request->getDeviceId(), request->getRegisterId(), writeMsgType, writeData, 0);
        return;
    }

    if (request->getIsIndex()) {
        sendIndexWrite(request, request->getNextIndex(), &KSController::registerIndexWriteResultRd);
        return;
    }
    sendRead(request, 0, &KSController::registerReadResult);
}

void KSController::sendRequest(int timeout, KSRegister *reg, uchar devId, uchar regId,
                               uchar msgType, const QByteArray &payload, uint index)
{
    pendingRegister = reg;
    pendingMsgType = msgType;
    sentData = payload;
    if (!msgService) {
        // No telegram service (the port is going): nothing can answer.
        pendingRegister = nullptr;
        rearmMainloop(kResultRearmMs);
        return;
    }
    msgService->slotSendMessage(fixedMasterId, timeout, devId, regId, msgType, payload, index);
}

// ---- Replies -------------------------------------------------------------------------

void KSController::slotPassRxMessage(uchar deviceId, uchar registerId, uchar msgType,
                                     RxStates msgStatus, QByteArray msgData, uint msgIndex)
{
    const QPointer<KSRegister> reg = pendingRegister;
    if (!reg || deviceId != reg->getDeviceId()
        || (registerId != reg->getRegisterId() && registerId != 0)) {
        rearmMainloop(kResultRearmMs);
        return;
    }
    const bool isRead = pendingMsgType == MsgTypeRead;
    const bool isWrite = isWriteType(pendingMsgType);
    if (!isRead && !isWrite) {
        rearmMainloop(kResultRearmMs);
        return;
    }
    // The outcome is for this telegram only; a second report of it finds no
    // request in flight.
    pendingRegister = nullptr;

    // Read and write outcomes share their values (0 OK ... 5 communication).
    int status = RegGetComError;
    switch (msgType) {
    case MsgTypeReadReply:
        status = isRead ? RegGetOk : RegGetComError;
        break;
    case MsgTypeWriteAck:
        status = isRead ? RegGetComError : RegGetOk;
        break;
    case MsgTypeNack:
        if (registerId == kBusyOnNackRegister || (isRead && reg->getTreatNackAsBusy()))
            status = RegGetBusy;
        else
            status = RegGetNack;
        break;
    case MsgTypeCrcError:
        status = RegGetCrcError;
        break;
    case MsgTypeBusy:
        status = RegGetBusy;
        break;
    case MsgTypeRxError:
        switch (msgStatus) {
        case RxTimeout:
            status = RegGetTimeout;
            break;
        case RxCrcError:
            status = RegGetCrcError;
            break;
        default: // garbage, overrun, sync error
            status = RegGetComError;
            break;
        }
        break;
    default:
        status = RegGetComError;
        break;
    }

    if (isRead)
        reg->readResult(RegGetStatusTypes(status), msgData, msgIndex, false);
    else
        reg->writeResult(RegSetStatusTypes(status), sentData, msgIndex, pendingMsgType);
}

// ---- Retry queues and counting -------------------------------------------------------

KSDevice *KSController::counterDevice(KSRegister *request) const
{
    QReadLocker locker(&lock);
    return devices.value(request->getDeviceId()).data();
}

QString KSController::registerText(const char *text, KSRegister *request) const
{
    const QString id = QString::number(request->getRegisterId(), 16).rightJustified(2, '0');
    return tr(text).arg(id.toUpper());
}

bool KSController::queueRetry(QMap<quint8, QPointer<KSRegister>> &queue, KSRegister *request)
{
    const quint8 address = request->getDeviceId();
    const auto it = queue.constFind(address);
    if (it != queue.cend() && it.value() && it.value() != request)
        return false;
    queue.insert(address, request);
    return true;
}

void KSController::queueBusyRetry(KSRegister *request)
{
    const quint8 address = request->getDeviceId();
    for (auto it = busyRetries.constFind(address); it != busyRetries.cend() && it.key() == address;
         ++it) {
        if (it.value() == request)
            return; // queued already: served once, with the newest outcome
    }
    busyRetries.insert(address, request);
}

template<typename Final>
bool KSController::retryOrFinish(KSRegister *request, int status, const tFailureTexts &texts,
                                 Final finalOutcome)
{
    KSDevice *device = counterDevice(request);
    // Queues the retry when one is granted. A request whose queue already
    // holds another request of its module cannot wait there: it ends now with
    // its failure, so that its owner is not left waiting for an outcome.
    auto retry = [&](QMap<quint8, QPointer<KSRegister>> &queue, bool granted) {
        if (granted && queueRetry(queue, request))
            return;
        finalOutcome(status);
    };

    switch (status) {
    case RegGetOk:
        return false;
    case RegGetBusy:
        if (device)
            device->incBusyCount(texts.text);
        if (request->takeBusyRetry())
            queueBusyRetry(request);
        else
            finalOutcome(status);
        break;
    case RegGetNack:
        if (!texts.nackBusy.isEmpty() && request->getTreatNackAsBusy()) {
            if (device)
                device->incBusyCount(texts.nackBusy);
            if (request->takeBusyRetry())
                queueBusyRetry(request);
            else
                finalOutcome(status);
        } else {
            // A refusal is never retried.
            if (device)
                device->incNackCount(texts.text);
            finalOutcome(status);
        }
        break;
    case RegGetCrcError:
        if (device)
            device->incCrcCount(texts.text);
        retry(crcRetries, request->takeCRCRetry());
        break;
    case RegGetTimeout:
        if (request->getIgnoreTimeout()) {
            // Retried for as long as it times out, never counted.
            retry(timeoutRetries, true);
        } else {
            if (device)
                device->incTimeoutCount(texts.text);
            retry(timeoutRetries, request->takeTimeoutRetry());
        }
        break;
    default:
        if (device)
            device->incComCount(texts.text);
        retry(comRetries, request->takeCOMRetry());
        break;
    }
    return true;
}

// ---- Result slots --------------------------------------------------------------------

void KSController::registerReadResult(KSRegister *reg, RegGetStatusTypes status,
                                      RegDataTypes dataType, QByteArray readData, uint readIndex,
                                      bool requested)
{
    Q_UNUSED(dataType)
    Q_UNUSED(requested)
    finishReadResult(reg, status, readData, readIndex, false);
}

void KSController::registerReadAfterWriteResult(KSRegister *reg, RegGetStatusTypes status,
                                                RegDataTypes dataType, QByteArray readData,
                                                uint readIndex, bool requested)
{
    Q_UNUSED(dataType)
    Q_UNUSED(requested)
    // The read-back always reports, changed or not.
    finishReadResult(reg, status, readData, readIndex, true);
}

void KSController::finishReadResult(KSRegister *reg, RegGetStatusTypes status,
                                    const QByteArray &readData, uint readIndex, bool forced)
{
    disconnectScanRegister();
    KSRegister *request = currentRegister;
    if (!request || !reg || request->getRegisterId() != reg->getRegisterId()) {
        rearmMainloop(kResultRearmMs);
        return;
    }
    auto deliver = [&](int outcome) {
        request->readResult(RegGetStatusTypes(outcome), readData, readIndex, forced);
    };
    const tFailureTexts texts{
        registerText(QT_TR_NOOP("Register 0x%1 read"), request),
        registerText(QT_TR_NOOP("Register 0x%1 (nack as busy) read"), request)};
    if (!retryOrFinish(request, status, texts, deliver))
        deliver(RegGetOk);
    rearmMainloop(kResultRearmMs);
}

void KSController::registerWriteResult(KSRegister *reg, RegSetStatusTypes status,
                                       QByteArray writeData, uint writeIndex, uchar writeType)
{
    disconnectScanRegister();
    KSRegister *request = currentRegister;
    if (!request || !reg || request->getRegisterId() != reg->getRegisterId()) {
        rearmMainloop(kResultRearmMs);
        return;
    }
    // Final write outcome, then the written content leaves the write queue.
    auto deliver = [&](int outcome) {
        request->writeResult(RegSetStatusTypes(outcome), writeData, writeIndex,
                             KSRegister::msgTypeForWriteType(RegWriteTypes(writeType)));
        request->removeWriteContent();
    };
    const tFailureTexts texts{
        registerText(QT_TR_NOOP("Register 0x%1 write"), request),
        registerText(QT_TR_NOOP("Register 0x%1 (nack as busy) write"), request)};
    if (!retryOrFinish(request, status, texts, deliver))
        deliver(RegSetOk);
    if (status == RegSetOk || status == RegSetNack) {
        readAfterWrite(request);
        return;
    }
    rearmMainloop(kResultRearmMs);
}

void KSController::readAfterWrite(KSRegister *request)
{
    if (request->getIgnoreReadAfterWrite() && !request->getReadRequest()) {
        rearmMainloop(kResultRearmMs);
        return;
    }
    if (request->getIsIndex()) {
        sendIndexWrite(request, writeIndex, &KSController::registerReadAfterWriteIndexWriteResult);
        return;
    }
    sendRead(request, 0, &KSController::registerReadAfterWriteResult);
}

void KSController::registerIndexWriteResultRd(KSRegister *reg, RegSetStatusTypes status,
                                              QByteArray writeData, uint writeIndex,
                                              uchar writeType)
{
    Q_UNUSED(writeData)
    Q_UNUSED(writeIndex)
    Q_UNUSED(writeType)
    disconnectScanRegister();
    KSRegister *request = currentRegister;
    if (!request || !reg) {
        rearmMainloop(kResultRearmMs);
        return;
    }
    if (status == RegSetOk) {
        if (reg->getRegisterId() == kIndexRegister)
            sendRead(request, request->getNextIndex(), &KSController::registerReadResult);
        else
            rearmMainloop(kResultRearmMs);
        return;
    }
    auto deliver = [&](int outcome) {
        request->readResult(RegGetStatusTypes(outcome), QByteArray(), request->getNextIndex(),
                            false);
    };
    // The index write is a write: a refusal is a NACK, never busy.
    const tFailureTexts texts{registerText(QT_TR_NOOP("Register 0x%1.(Wr 0x8F) read"), request),
                              QString()};
    retryOrFinish(request, status, texts, deliver);
    rearmMainloop(kResultRearmMs);
}

void KSController::registerIndexWriteResultWr(KSRegister *reg, RegSetStatusTypes status,
                                              QByteArray writeData, uint writeIndex,
                                              uchar writeType)
{
    disconnectScanRegister();
    KSRegister *request = currentRegister;
    if (!request || !reg) {
        rearmMainloop(kResultRearmMs);
        return;
    }
    if (status == RegSetOk) {
        if (reg->getRegisterId() != kIndexRegister) {
            rearmMainloop(kResultRearmMs);
            return;
        }
        // The data write of the indexed register, with the copied content.
        prepareScanRegister(request);
        connect(scanRegister.data(), &KSRegister::sigRegisterWrite, this,
                &KSController::registerWriteResult, Qt::DirectConnection);
        sendRequest(msgTimeout + scanRegister->getExtendedTimeout(), scanRegister,
                    request->getDeviceId(), request->getRegisterId(), writeMsgType,
                    this->writeData, this->writeIndex);
        return;
    }
    auto deliver = [&](int outcome) {
        request->writeResult(RegSetStatusTypes(outcome), writeData, writeIndex,
                             KSRegister::msgTypeForWriteType(RegWriteTypes(writeType)));
        request->removeWriteContent();
    };
    const tFailureTexts texts{registerText(QT_TR_NOOP("Register 0x%1.(Wr 0x8F) write"), request),
                              QString()};
    retryOrFinish(request, status, texts, deliver);
    rearmMainloop(kResultRearmMs);
}

void KSController::registerReadAfterWriteIndexWriteResult(KSRegister *reg,
                                                          RegSetStatusTypes status,
                                                          QByteArray writeData, uint writeIndex,
                                                          uchar writeType)
{
    Q_UNUSED(writeData)
    Q_UNUSED(writeIndex)
    Q_UNUSED(writeType)
    disconnectScanRegister();
    KSRegister *request = currentRegister;
    if (!request || !reg) {
        rearmMainloop(kResultRearmMs);
        return;
    }
    if (status == RegSetOk) {
        if (reg->getRegisterId() == kIndexRegister)
            sendRead(request, this->writeIndex, &KSController::registerReadAfterWriteResult);
        else
            rearmMainloop(kResultRearmMs);
        return;
    }
    auto deliver = [&](int outcome) {
        request->readResult(RegGetStatusTypes(outcome), QByteArray(), this->writeIndex, false);
    };
    const tFailureTexts texts{registerText(QT_TR_NOOP("Register 0x%1.(Wr 0x8F) read"), request),
                              QString()};
    retryOrFinish(request, status, texts, deliver);
    rearmMainloop(kResultRearmMs);
}

// ---- Serial speed change -----------------------------------------------------------

void KSController::regSpeedChangeWrite()
{
    if (!scanRegister) {
        rearmMainloop(kSpeedChangeRearmMs);
        return;
    }
    disconnectScanRegister();
    scanRegister->setRegisterId(kSpeedRegister);
    scanRegister->setDeviceId(speedChangeDeviceId);
    connect(scanRegister.data(), &KSRegister::sigRegisterWrite, this,
            &KSController::regSpeedChangeWriteResult, Qt::DirectConnection);
    QByteArray payload;
    KSHandler::setUInt8(payload, quint8(speedCapTarget), 0);
    sendRequest(msgTimeout, scanRegister, speedChangeDeviceId, kSpeedRegister, MsgTypeWrite,
                payload, 0);
}

void KSController::regSpeedChangeWriteResult(KSRegister *reg, RegSetStatusTypes status,
                                             QByteArray writeData, uint writeIndex,
                                             uchar writeType)
{
    Q_UNUSED(reg)
    Q_UNUSED(writeData)
    Q_UNUSED(writeIndex)
    Q_UNUSED(writeType)
    disconnectScanRegister();
    if (status == RegSetOk)
        emit sigChangeSerialSpeed(speedCapTarget);
    rearmMainloop(kSpeedChangeRearmMs);
}
