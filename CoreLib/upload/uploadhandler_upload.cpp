// UploadHandler: the upgrade machine, upload all and the single-module request.

#include "uploadhandler_p.h"

#include "discoverywatch.h"
#include "eventpause.h"
#include "firmwarehandler.h"
#include "kscontroller.h"
#include "kshandler.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <tuple>

namespace UploadHandlerWaits {

void processPendingEvents()
{
    // Slots run inside this call, queued requests and port closings included, so pointers and
    // indexes taken before it may be stale afterwards. The loops below look up their ports and
    // records again after each round of events.
    QCoreApplication::processEvents();
}

namespace {
// Main thread only.
EventPause &idlePause()
{
    // Built on first use and then shared by idleWait() and wakeIdleWait(), which have to act on
    // the same object for a wake to end a running pause.
    static EventPause pause(true);
    return pause;
}
} // namespace

void idleWait()
{
    idlePause().pause(kIdleWaitMs);
}

void wakeIdleWait()
{
    idlePause().wake();
}

} // namespace UploadHandlerWaits

using namespace UploadHandlerWaits;

namespace {

bool isReadyForImage(DevModes mode)
{
    // DevModeUploadError and DevModeUploadNeedsFw count as ready too, so a module left without a
    // working image can still be offered a new one. Any other mode makes startWaitGoesOn() hold
    // the start back.
    return mode == DevModeNormal || mode == DevModeUploadError || mode == DevModeUploadNeedsFw;
}

// The modes of a discovery: reading the type, the identity and state
// registers, and the rest after a read that timed out.
bool isInDiscovery(DevModes mode)
{
    return mode == DevModeAnalyzeType || mode == DevModeAnalyze || mode == DevModeTimeout;
}

} // namespace

QString UploadHandler::statusText(int status)
{
    switch (status) {
    case UploadStatusUnknown:
        return tr("Unknown status");
    case UploadStatusNoFirmware:
        return tr("No firmware");
    case UploadStatusSkipped:
        return tr("Skipped");
    case UploadStatusNotNeeded:
        return tr("No upload needed");
    case UploadStatusInitialized:
        return tr("Upload initialized");
    case UploadStatusStarted:
        return tr("Upload started");
    case UploadStatusStartFailed:
    case UploadStatusStartFailedAlt:
        return tr("Upload failed to start");
    case UploadStatusDone:
        return tr("Upload done");
    case UploadStatusFailed:
        return tr("Upload failed");
    case UploadStatusPowercycle:
        return tr("Powercycling needed");
    default:
        return tr("Unknown status id");
    }
}

bool UploadHandler::isFailedStatus(int status)
{
    // A status may be in neither this group nor the skipped one: UploadStatusUnknown,
    // UploadStatusInitialized and UploadStatusStarted are in neither. A run cut off in such a
    // status is therefore recognised by other means, runFinished in uploadAll() and the return
    // value of runSingleDevice().
    return status == UploadStatusStartFailed || status == UploadStatusFailed
           || status == UploadStatusPowercycle;
}

bool UploadHandler::isSkippedStatus(int status)
{
    return status == UploadStatusNoFirmware || status == UploadStatusSkipped
           || status == UploadStatusNotNeeded;
}

// ---- Log lines -----------------------------------------------------------------

QString UploadHandler::linePrefix(const tUploadDevice *record, const QString &pipename)
{
    return tr("%1 at addr %2 on port %3 - ")
        .arg(moduleTypeText(record->moduleType))
        .arg(record->address)
        .arg(pipename);
}

QString UploadHandler::imageLine(const tUploadDevice *record, const QString &pipename,
                                 const QString &what, const tFirmwareDetails &image) const
{
    // Everything that is not ProgramTypeApplication is named as bootloader, the same split that
    // slotUploadRequested() makes.
    const QString part =
        image.programType != ProgramTypeApplication ? tr("Bootloader") : tr("Application");
    // The text in what has to hold %1 for the part and %2 for the version. Only that text is
    // filled in here; the prefix is complete already, so a percent sign in a pipe name is not
    // taken for a placeholder.
    return linePrefix(record, pipename) + what.arg(part, image.versionBuildText());
}

void UploadHandler::writeLog(tUploadDevice *record, const QString &line)
{
    // The record keeps the latest line as well as sending it out. Result and progress lines do not
    // pass through here and leave logText as it is.
    record->logText = line;
    emit sigStatusMessage(line);
}

void UploadHandler::emitResultLine(const tUploadDevice *record, const QString &pipename)
{
    emit sigStatusMessage(linePrefix(record, pipename)
                          + tr("Bootloader:%1 - Application:%2")
                                .arg(statusText(record->blStatus), statusText(record->fwStatus)));
}

bool UploadHandler::isPortAlive(const tUploadPort *port)
{
    // Accepts null, so the result of a port lookup can be passed straight in.
    return port && !port->dropped && port->controller && port->controller->isOpened();
}

// ---- One module ------------------------------------------------------------------

void UploadHandler::uploadDeviceStep(const QString &pipename, int index)
{
    // One call makes at most one state change and does not wait for the module. The caller has to
    // call again until the state is UploadStateFinished, processing events in between so that
    // record->mode can change. The usual path is Start, BlDecide, BlStart, BlWait, BlDone, then
    // the same for the application, then Finished.
    tUploadDevice *record = recordAt(pipename, index);
    if (!record)
        return;
    // Keep the record alive until this returns, whatever the receivers of
    // its signals do.
    UploadBusyGuard guard(this);
    const bool pic = KSHandler::isPicModuleType(record->moduleType);

    switch (record->state) {
    case UploadStateStart:
        // A run cut off by its port may have left a wait behind. Its time would count against this
        // run and could end the first wait at once.
        record->wait.reset();
        if (record->mode == DevModePowerCycleNeeded) {
            record->blStatus = record->fwStatus = UploadStatusPowercycle;
            record->state = UploadStateFinished;
        } else {
            record->blStatus = record->fwStatus = UploadStatusUnknown;
            record->state = UploadStateBlDecide;
        }
        break;

    case UploadStateBlDecide:
        // No bootloader image for this module type, or a request to skip it, goes straight on to
        // the application. When both hold, the status reads skipped, because the request is looked
        // at first.
        if (record->selectedBL.moduleType != record->moduleType
            || record->blRequest == UploadRequestSkip) {
            record->blStatus = record->blRequest == UploadRequestSkip ? UploadStatusSkipped
                                                                      : UploadStatusNoFirmware;
            record->state = UploadStateFwDecide;
        } else if (record->blRequest != UploadRequestForce
                   && versionWaitGoesOn(pipename, record, true)) {
            // The version is still being read: decided on a later step.
            break;
        } else if (record->blRequest == UploadRequestForce
                   || isSelectedImageNewer(record, true)) {
            record->blStatus = UploadStatusInitialized;
            record->state = UploadStateBlStart;
        } else {
            record->blStatus = UploadStatusNotNeeded;
            record->state = UploadStateFwDecide;
        }
        // Reached only once the decision is made. While the version is still awaited, the break
        // above leaves the switch before this line, so the request is still there on the next
        // step. Clearing it keeps a forced or skipped upload from carrying over into a later run.
        record->blRequest = UploadRequestNone;
        break;

    case UploadStateBlStart: {
        // A copy, because startUpload() emits signals and a receiver could change the selection
        // while the image is being started.
        const tFirmwareDetails image = record->selectedBL;
        if (startWaitGoesOn(pipename, index, image))
            break;
        record->blStatus = startUpload(pipename, index, image);
        record->state =
            record->blStatus == UploadStatusStarted ? UploadStateBlWait : UploadStateBlFailed;
        break;
    }

    case UploadStateBlWait:
        // The outcome is read from the module's mode alone. Normal means the new bootloader runs;
        // modes not listed mean the transfer or the restart is still going on, and the state stays
        // until a later step.
        switch (record->mode) {
        case DevModeNormal:
            record->blStatus = UploadStatusDone;
            record->state = UploadStateBlDone;
            break;
        case DevModeDisabled:
        case DevModeDownloadingLog:
        case DevModeTimeout:
        case DevModeUploadError:
            record->blStatus = UploadStatusFailed;
            record->state = UploadStateBlFailed;
            break;
        case DevModePowerCycleNeeded:
            record->blStatus = UploadStatusPowercycle;
            record->state = UploadStateBlFailed;
            break;
        default:
            break;
        }
        break;

    case UploadStateBlDone:
        writeLog(record, imageLine(record, pipename, tr("Upload completed with %1 version %2"),
                                   record->selectedBL));
        // The application is decided only after a bootloader that was done, skipped or not needed.
        // A failed bootloader ends the run for this module, and fwStatus then stays at
        // UploadStatusUnknown.
        record->state = UploadStateFwDecide;
        break;

    case UploadStateBlFailed:
        writeLog(record, imageLine(record, pipename, tr("Upload failed with %1 version %2"),
                                   record->selectedBL));
        record->state = UploadStateFinished;
        break;

    case UploadStateFwDecide:
        if (record->selectedFW.moduleType != record->moduleType
            || record->fwRequest == UploadRequestSkip) {
            record->fwStatus = record->fwRequest == UploadRequestSkip ? UploadStatusSkipped
                                                                      : UploadStatusNoFirmware;
            record->state = UploadStateFinished;
        } else if (record->fwRequest != UploadRequestForce
                   && versionWaitGoesOn(pipename, record, false)) {
            break;
        } else if (record->fwRequest == UploadRequestForce
                   || isSelectedImageNewer(record, false)) {
            record->fwStatus = UploadStatusInitialized;
            record->state = UploadStateFwStart;
        } else {
            record->fwStatus = UploadStatusNotNeeded;
            record->state = UploadStateFinished;
            // The module already runs a version at least as new as the package, so an entry left
            // in the failed-device list by an earlier attempt no longer applies.
            if (pic)
                removeFailedDevice(pipename, record->address);
        }
        record->fwRequest = UploadRequestNone;
        break;

    case UploadStateFwStart: {
        const tFirmwareDetails image = record->selectedFW;
        if (startWaitGoesOn(pipename, index, image))
            break;
        // Cleared before startUpload(), which may store the entry ahead of the transfer. The
        // failure branch below reads the flag to tell an entry of this run from an older one.
        record->failedEntryWrittenAhead = false;
        record->fwStatus = startUpload(pipename, index, image);
        if (record->fwStatus == UploadStatusStarted) {
            record->state = UploadStateFwWait;
        } else {
            record->state = UploadStateFwFailed;
            if (pic) {
                // Replaces the start failure reported by startUpload(). Both count as failed in
                // the summary, but the user is told that this module needs a power cycle.
                record->fwStatus = UploadStatusPowercycle;
                // The entry this run stored just before the start is the
                // module's first failure, which counts no retry.
                addFailedDevice(pipename, record->address, record->moduleType,
                                image.versionBuildText(), !record->failedEntryWrittenAhead);
            }
        }
        break;
    }

    case UploadStateFwWait: {
        bool failed = false;
        switch (record->mode) {
        case DevModeNormal:
            record->fwStatus = UploadStatusDone;
            record->state = UploadStateFwDone;
            if (pic)
                removeFailedDevice(pipename, record->address);
            break;
        case DevModeDisabled:
        case DevModeDownloadingLog:
            record->fwStatus = UploadStatusFailed;
            failed = true;
            break;
        case DevModeTimeout:
        case DevModeUploadError:
            // The choice also steers the port: uploadPortStep() stops a port on UploadStatusFailed
            // but not on UploadStatusPowercycle. After a timeout on a PIC module the next module
            // still gets its turn; after one on another type the port's sequence ends.
            record->fwStatus = pic ? UploadStatusPowercycle : UploadStatusFailed;
            failed = true;
            break;
        case DevModePowerCycleNeeded:
            record->fwStatus = UploadStatusPowercycle;
            failed = true;
            break;
        default:
            break;
        }
        if (failed) {
            record->state = UploadStateFwFailed;
            if (pic)
                addFailedDevice(pipename, record->address, record->moduleType,
                                record->selectedFW.versionBuildText(), false);
        }
        break;
    }

    case UploadStateFwDone:
        writeLog(record, imageLine(record, pipename, tr("Upload completed with %1 version %2"),
                                   record->selectedFW));
        record->state = UploadStateFinished;
        break;

    case UploadStateFwFailed:
        writeLog(record, imageLine(record, pipename, tr("Upload failed with %1 version %2"),
                                   record->selectedFW));
        record->state = UploadStateFinished;
        break;

    default:
        break;
    }

    // Kept apart from state, which uploadAll() does not reset up front. A module that is never
    // reached may still show Finished from an earlier run, while runFinished was cleared for this
    // one.
    if (record->state == UploadStateFinished)
        record->runFinished = true;
}

bool UploadHandler::versionWaitGoesOn(const QString &pipename, tUploadDevice *record,
                                      bool bootloader)
{
    // A module found by the scan is read from its first register on, its
    // versions among the first: an upgrade asked for right after the scan
    // would otherwise compare the package with a version not read yet.
    const QString &version = bootloader ? record->blVersionText : record->fwVersionText;
    // Waiting makes sense only while the version can still arrive: it is empty, a discovery is
    // reading the module, and both record and port are there. For example, an empty version in
    // DevModeNormal is not waited for.
    const bool worthWaiting = version.isEmpty() && isInDiscovery(record->mode)
                              && !record->dropped && isPortAlive(portEntry(pipename));
    if (worthWaiting) {
        if (!record->wait)
            record->wait = std::make_shared<DiscoveryWatch>(handler, kStartUploadWaitMs, pipename);
        if (record->wait->keepWaiting())
            return true;
    }
    // The same member serves the bootloader wait, the application wait and the start wait in turn,
    // so each has to leave it empty for the next to begin with fresh time. A false result does not
    // promise a version: after an expired wait the comparison runs against empty text.
    record->wait.reset();
    return false;
}

bool UploadHandler::isSelectedImageNewer(const tUploadDevice *record, bool bootloader) const
{
    const QString &version = bootloader ? record->blVersionText : record->fwVersionText;
    const tFirmwareDetails &image = bootloader ? record->selectedBL : record->selectedFW;
    return isNewerVersion(image.versionBuildText(), version);
}

bool UploadHandler::startWaitGoesOn(const QString &pipename, int index,
                                    const tFirmwareDetails &details)
{
    tUploadPort *port = portEntry(pipename);
    tUploadDevice *record = recordAt(pipename, index);
    if (!record)
        return false;
    // Wait for the module to be ready for an image. A module whose bus is
    // still reading it (after the scan, or again after another module's
    // transfer on the same bus) is waited for as long as that discovery
    // moves on; any other module gets the start wait. An expired wait offers
    // the image anyway and the module refuses it. A record or port that goes
    // away ends the wait at once.
    bool goesOn = !isReadyForImage(record->mode) && !record->dropped && isPortAlive(port);
    if (goesOn && !record->wait) {
        // A start that fails anyway (no image of that version) is not
        // waited for.
        goesOn = findImage(record->moduleType, details, nullptr);
        if (goesOn)
            record->wait = std::make_shared<DiscoveryWatch>(handler, kStartUploadWaitMs, pipename);
    }
    if (goesOn) {
        DiscoveryWatch &watch = *record->wait;
        // Two limits apply together. The watch must agree to go on, and past kStartUploadWaitMs
        // the module must also be in a discovery mode. A module in some other unready mode is thus
        // given up at that limit, while one still being read may take longer.
        goesOn = watch.keepWaiting()
                 && (watch.elapsed() < kStartUploadWaitMs || isInDiscovery(record->mode));
    }
    if (!goesOn)
        record->wait.reset();
    return goesOn;
}

bool UploadHandler::findImage(quint16 moduleType, const tFirmwareDetails &details,
                              tFirmwareData *image) const
{
    if (!firmwareHandler)
        return false;
    const QString wanted = details.versionBuildText();
    const QList<tFirmwareData> images =
        firmwareHandler->firmwareDataList(moduleType, details.programType, 1);
    for (const tFirmwareData &candidate : images) {
        // Takes the first image whose version text matches, ignoring case. With a null image
        // pointer the call only answers whether there is one, as startWaitGoesOn() needs.
        if (candidate.versionBuildText().compare(wanted, Qt::CaseInsensitive) == 0) {
            if (image)
                *image = candidate;
            return true;
        }
    }
    return false;
}

int UploadHandler::startUpload(const QString &pipename, int index, const tFirmwareDetails &details)
{
    tUploadPort *port = portEntry(pipename);
    tUploadDevice *record = recordAt(pipename, index);
    if (!port || !port->controller || !record || !firmwareHandler)
        return UploadStatusStartFailed;

    tFirmwareData image;
    // Returns without writing a log line, as the check above does. The failure line then comes
    // from the BlFailed or FwFailed state, when the machine gets that far.
    if (!findImage(record->moduleType, details, &image))
        return UploadStatusStartFailed;

    KSDevice *device = record->device.data();
    // A PIC module's application is gone from the first record on: its
    // entry in the failed-device list is stored before the image is handed
    // over (the transfer runs in the port's thread from then on).
    if (!record->dropped && device && image.programType == ProgramTypeApplication
        && KSHandler::isPicModuleType(record->moduleType))
        storeFailedEntryAhead(record, pipename, image);
    // The order matters: a dropped record or a missing device ends the test before requestUpload()
    // is called, and the start counts as failed.
    const bool accepted = !record->dropped && device && device->requestUpload(image);
    if (accepted) {
        writeLog(record, imageLine(record, pipename, tr("Upload started with %1 version %2"),
                                   image));
        return UploadStatusStarted;
    }
    writeLog(record, imageLine(record, pipename, tr("Failed to start upload with %1 version %2"),
                               image));
    return UploadStatusStartFailed;
}

// ---- One port ----------------------------------------------------------------------

void UploadHandler::uploadPortStep(const QString &pipename)
{
    // Each call takes one step of a two-pass sequence: first the modules whose type is not speed
    // capable, then those that are. With modules A (capable), B (not) and C (capable), the first
    // pass skips index 0, upgrades 1 and skips 2; the second upgrades 0, skips 1 and upgrades 2.
    tUploadPort *port = portEntry(pipename);
    if (!port)
        return;
    UploadBusyGuard guard(this);

    auto upgradeStep = [&](int chooseState) {
        tUploadDevice *record = recordAt(pipename, port->portIndex);
        // The record may have gone while events were processed. The sequence moves past its index
        // and the choose state decides what comes next, or ends the pass when no record is left.
        if (!record) {
            ++port->portIndex;
            port->portState = chooseState;
            return;
        }
        uploadDeviceStep(pipename, port->portIndex);
        // Finished is tested first, so a module that ran to its end lets the next one start, even
        // after a refused start or a needed power cycle. A failed transfer stops the port before
        // the module reaches Finished; uploadAll() then counts it and the modules not reached yet
        // as failures, since their runFinished is still false.
        if (record->state == UploadStateFinished) {
            ++port->portIndex;
            port->portState = chooseState;
        } else if (record->blStatus == UploadStatusFailed
                   || record->fwStatus == UploadStatusFailed) {
            port->portState = PortStateStopped;
        }
    };

    switch (port->portState) {
    case PortStateStart:
        port->portIndex = 0;
        port->portState = PortStateFirstChoose;
        break;
    case PortStateFirstChoose: {
        tUploadDevice *record = recordAt(pipename, port->portIndex);
        // No record at this index means the end of the list, so a port without modules passes
        // through both passes and ends in PortStateDone.
        if (!record) {
            port->portState = PortStateSecondStart;
        } else if (KSHandler::isSpeedCapableType(record->moduleType)) {
            ++port->portIndex;
        } else {
            record->state = UploadStateStart;
            port->portState = PortStateFirstUpgrade;
        }
        break;
    }
    case PortStateFirstUpgrade:
        upgradeStep(PortStateFirstChoose);
        break;
    case PortStateSecondStart:
        port->portIndex = 0;
        port->portState = PortStateSecondChoose;
        break;
    case PortStateSecondChoose: {
        tUploadDevice *record = recordAt(pipename, port->portIndex);
        if (!record) {
            port->portState = PortStateDone;
        } else if (KSHandler::isSpeedCapableType(record->moduleType)) {
            record->state = UploadStateStart;
            port->portState = PortStateSecondUpgrade;
        } else {
            ++port->portIndex;
        }
        break;
    }
    case PortStateSecondUpgrade:
        upgradeStep(PortStateSecondChoose);
        break;
    default:
        break;
    }
}

// ---- Upload all ------------------------------------------------------------------

int UploadHandler::uploadAll()
{
    // A second upgrade inside a running one would step the same records;
    // between a held run's calls it would upgrade under that run.
    if (refusesNewRun()) {
        emit sigStatusMessage(tr("Upload All refused: an upgrade is already running"));
        return kResultSkipped;
    }
    // Has to come before the records are collected: the list below holds plain pointers that must
    // outlive a port closing during the run.
    UploadBusyGuard guard(this);

    // Every record of this run, so that one whose port closed meanwhile is
    // still reported (as failed) after its entry has left the map.
    QList<QPair<QString, tUploadDevice *>> runRecords;
    for (tUploadPort *port : qAsConst(ports)) {
        port->portState = PortStateStart;
        for (tUploadDevice *record : qAsConst(port->modules)) {
            record->runFinished = false;
            record->blStatus = record->fwStatus = UploadStatusUnknown;
            runRecords.append(qMakePair(port->pipename, record));
        }
    }
    uploadPortCursor = 0;

    auto anyActive = [this]() {
        for (const tUploadPort *port : qAsConst(ports)) {
            // Ports that are gone are left out, otherwise one that closed in mid-transfer would
            // never reach an end state and would keep the loop running.
            if (isPortAlive(port) && port->portState != PortStateDone
                && port->portState != PortStateStopped)
                return true;
        }
        return false;
    };

    // Where a port's sequence stands: a step that changes it has moved on.
    auto position = [this](const QString &pipename) {
        const tUploadPort *port = portEntry(pipename);
        if (!port)
            return std::make_tuple(-1, -1, -1);
        const tUploadDevice *record = recordAt(pipename, port->portIndex);
        return std::make_tuple(port->portState, port->portIndex, record ? record->state : -1);
    };

    bool movedOn = false;
    while (anyActive()) {
        // Read anew on each turn because ports can come and go while events are processed. A
        // cursor now beyond the list simply ends the round. With two ports the turns are port 0,
        // port 1, then the end of the round, so transfers on different ports run side by side.
        const QStringList names = ports.keys();
        if (uploadPortCursor < names.size()) {
            const QString pipename = names.at(uploadPortCursor);
            const auto before = position(pipename);
            uploadPortStep(pipename);
            // Covers the whole round: one port that moved on is enough to skip the sleep. A port
            // whose module is still in transfer compares equal, for example in UploadStateBlWait
            // before and after the step.
            movedOn = movedOn || position(pipename) != before;
            ++uploadPortCursor;
        } else {
            uploadPortCursor = 0;
            // A full round is over. When no port moved on, every port waits
            // for its modules: sleep until one of them reports.
            if (!movedOn)
                idleWait();
            movedOn = false;
        }
        processPendingEvents();
    }

    int successes = 0;
    int failures = 0;
    int skipped = 0;
    for (const auto &entry : qAsConst(runRecords)) {
        tUploadDevice *record = entry.second;
        // A part whose transfer was under way when its port went did not
        // get its firmware: its result says so, not "Upload started".
        if (!record->runFinished) {
            for (int *status : {&record->blStatus, &record->fwStatus}) {
                // If the port closes during the application transfer, blStatus may be not needed
                // and fwStatus started: only fwStatus becomes failed. Parts that were already
                // decided keep their result.
                if (*status == UploadStatusInitialized || *status == UploadStatusStarted)
                    *status = UploadStatusFailed;
            }
        }
        emitResultLine(record, entry.first);
        const bool success =
            record->blStatus == UploadStatusDone || record->fwStatus == UploadStatusDone;
        // A run cut off by its port closing, or never reached, is a failure;
        // one that was over before its port went keeps its outcome.
        const bool failure = isFailedStatus(record->blStatus) || isFailedStatus(record->fwStatus)
                             || !record->runFinished;
        // The counts may overlap: a module whose bootloader was done and whose application failed
        // is both a success and a failure. Skipped is narrower, needing both parts skipped and no
        // failure.
        if (success)
            ++successes;
        if (failure)
            ++failures;
        if (!failure && isSkippedStatus(record->blStatus) && isSkippedStatus(record->fwStatus))
            ++skipped;
    }

    if (successes == 1)
        emit sigStatusMessage(tr("Successfully uploaded firmware to 1 module."));
    else if (successes > 1)
        emit sigStatusMessage(tr("Successfully uploaded firmware to %1 modules.").arg(successes));
    if (failures == 1)
        emit sigStatusMessage(tr("Failed to upload firmware to 1 module."));
    else if (failures > 1)
        emit sigStatusMessage(tr("Failed to upload firmware to %1 modules.").arg(failures));
    if (skipped == 1)
        emit sigStatusMessage(tr("Skipped upload to 1 module."));
    else if (skipped > 1)
        emit sigStatusMessage(tr("Skipped upload to %1 modules.").arg(skipped));

    if (runRecords.isEmpty())
        return kResultNoModules;
    if (skipped == runRecords.size())
        return kResultSkipped;
    // Reached with a mix as well: of three modules, one uploaded and two not needed give one
    // success, two skipped and no failure, so the result is completed. A single failure makes the
    // whole run failed, whatever else succeeded.
    if (failures == 0)
        return kResultCompleted;
    emit sigPowercyclingNeeded();
    return kResultFailed;
}

// ---- Single module -------------------------------------------------------------

bool UploadHandler::runSingleDevice(tUploadDevice *record, tUploadPort *port)
{
    UploadBusyGuard guard(this);
    record->state = UploadStateStart;
    record->runFinished = false;
    while (record->state != UploadStateFinished) {
        // The port went away (closed, or its entry dropped by a scan): the
        // run cannot end by itself any more.
        if (record->dropped || !isPortAlive(port))
            return false;
        // Looked up on every turn, since the module list may have changed while events were
        // processed.
        const int index = port->modules.indexOf(record);
        const int before = record->state;
        uploadDeviceStep(port->pipename, index);
        processPendingEvents();
        // Sleeps only when the step changed nothing, so decisions and log states follow each other
        // without delay and only the waits for the module pause.
        if (record->state == before && record->state != UploadStateFinished)
            idleWait();
    }
    return true;
}

void UploadHandler::slotUploadRequested(KSDevice *device, tFirmwareDetails uploadDetails)
{
    tUploadPort *port = nullptr;
    tUploadDevice *record = findRecord(device, &port);
    // The request arrives queued: a press made, or a request sent, while
    // another run processes events. Run here, it would step the records
    // that run is using, inside it. Nothing is selected or changed.
    if (isBusy()) {
        const QString prefix = record && port ? linePrefix(record, port->pipename) : QString();
        emit sigStatusMessage(prefix + tr("Upload request refused: an upgrade is already running"));
        return;
    }
    if (!record || !port)
        return;
    UploadBusyGuard guard(this);

    const QString version = uploadDetails.versionBuildText();
    const QString pipename = port->pipename;
    if (uploadDetails.programType != ProgramTypeApplication) {
        // A forced request skips the version comparison in uploadDeviceStep(), so an equal or
        // older version can be installed on purpose. With no match the method returns before the
        // other part's request is touched.
        if (!selectBLVersion(device, version, UploadRequestForce)) {
            emit sigStatusMessage(linePrefix(record, pipename)
                                  + tr("No matching Bootloader found with version %1").arg(version));
            return;
        }
        // Keeps the run to the requested part: the application is reported as skipped even if a
        // newer one is selected. The other branch does the same for the bootloader.
        record->fwRequest = UploadRequestSkip;
    } else {
        if (!selectFWVersion(device, version, UploadRequestForce)) {
            emit sigStatusMessage(
                linePrefix(record, pipename)
                + tr("No matching Application found with version %1").arg(version));
            return;
        }
        record->blRequest = UploadRequestSkip;
    }

    const bool finished = runSingleDevice(record, port);
    emitResultLine(record, pipename);
    // The unfinished case needs its own test: when the port goes during a transfer, the status is
    // still started, which does not count as failed.
    const bool failure =
        !finished || isFailedStatus(record->blStatus) || isFailedStatus(record->fwStatus);
    if (failure) {
        emit sigStatusMessage(tr("Failed to upload firmware to 1 module."));
        emit sigPowercyclingNeeded();
    } else if (record->blStatus == UploadStatusDone || record->fwStatus == UploadStatusDone) {
        emit sigStatusMessage(tr("Successfully uploaded firmware to 1 module."));
    } else {
        emit sigStatusMessage(tr("Upload skipped for 1 module."));
    }
}

// ---- Progress ----------------------------------------------------------------------

void UploadHandler::slotDeviceUploadStarted(KSDevice *device)
{
    // The start is shown as progress of 0 percent, so both signals give lines of the same form.
    slotDeviceUploadProgress(device, 0);
}

void UploadHandler::slotDeviceUploadProgress(KSDevice *device, int percent)
{
    tUploadPort *port = nullptr;
    const tUploadDevice *record = findRecord(device, &port);
    // A signal may arrive for a device that no longer has a record; it is then dropped without a
    // message.
    if (!record || !port)
        return;
    emit sigProgressMessage(linePrefix(record, port->pipename) + tr("Progress %1%").arg(percent));
}
