// MainWindow: enabled states, the record of running transfers, firmware
// loading, the dialogs, closing and the automatic run.
#include "mainwindow.h"

#include "aboutdialog.h"
#include "applog.h"
#include "autoshutdowndialog.h"
#include "commandlinehandler.h"
#include "commandlineparser.h"
#include "dialogportconfig.h"
#include "exitcodes.h"
#include "kscontroller.h"
#include "kshandler.h"
#include "mainconsole.h"
#include "quickconnectbutton.h"
#include "ttmenu.h"
#include "uploaderhelpdialog.h"
#include "uploadhandler.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFileDialog>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <cstdlib>

bool MainWindow::automaticRunAsked() const
{
    return parser && (parser->autoMode() || parser->inhouseSyntax());
}

bool MainWindow::isBusy() const
{
    // A running transfer, the automatic run, or a run of the upload handler
    // ("Upload All", a module's own upload from the tree, a recovery of
    // failed modules). Each processes user input while it waits: nothing
    // may start a second one, and the window may not close under it.
    // A recorded transfer that stopped without its end is dropped by
    // recheckRecordedTransfers.
    return !uploadsInProgress.isEmpty() || autoRunActive
           || (uploadHandler && uploadHandler->isBusy());
}

bool MainWindow::isTransferRunning(const QString &pipename, uchar deviceId) const
{
    KSController *controller = handler ? handler->controllerGet(pipename) : nullptr;
    if (!controller)
        return false;
    // The controller's map readers take its lock: safe from this thread.
    return controller->deviceGetAllIds(DevModeUploadStart).contains(deviceId)
           || controller->deviceGetAllIds(DevModeUploading).contains(deviceId);
}

void MainWindow::recheckRecordedTransfers()
{
    bool dropped = false;
    for (auto port = uploadsInProgress.begin(); port != uploadsInProgress.end();) {
        for (auto module = port.value().begin(); module != port.value().end();) {
            if (isTransferRunning(port.key(), module.key())) {
                ++module;
            } else {
                module = port.value().erase(module);
                dropped = true;
            }
        }
        if (port.value().isEmpty())
            port = uploadsInProgress.erase(port);
        else
            ++port;
    }
    if (uploadsInProgress.isEmpty())
        transferRecheck->stop();
    if (dropped)
        updateEnabledStates();
}

void MainWindow::keepQuickConnectDisabledWhileBusy()
{
    if (quickConnectButton && isBusy())
        quickConnectButton->setEnabled(false);
}

void MainWindow::updateEnabledStates()
{
    const bool busy = isBusy();
    menuBar()->setEnabled(!busy);
    // The action's shortcut works without its menu: disable it as well.
    if (exitAction)
        exitAction->setEnabled(!busy);
    if (quickConnectButton)
        quickConnectButton->setEnabled(!busy);
    if (uploadAllButton)
        uploadAllButton->setEnabled(!busy && handler && handler->isAnyControllerOpen());
}

void MainWindow::onDeviceUploadStarted(QString pipename, uchar deviceId, ushort deviceType,
                                       uchar deviceSysType)
{
    Q_UNUSED(deviceType)
    Q_UNUSED(deviceSysType)
    QMap<uchar, bool> modules = uploadsInProgress.value(pipename);
    modules.insert(deviceId, true);
    uploadsInProgress.insert(pipename, modules);
    if (!transferRecheck->isActive())
        transferRecheck->start();
    updateEnabledStates();
}

void MainWindow::onDeviceUploadEnded(QString pipename, uchar deviceId, ushort deviceType,
                                     uchar deviceSysType, DevUplErrorTypes result)
{
    Q_UNUSED(deviceType)
    Q_UNUSED(deviceSysType)
    // The upload handler reports the result.
    Q_UNUSED(result)
    QMap<uchar, bool> modules = uploadsInProgress.value(pipename);
    modules.remove(deviceId);
    if (modules.isEmpty())
        uploadsInProgress.remove(pipename);
    else
        uploadsInProgress.insert(pipename, modules);
    if (uploadsInProgress.isEmpty())
        transferRecheck->stop();
    updateEnabledStates();
}

void MainWindow::onControllerClosed(QString pipename)
{
    uploadsInProgress.remove(pipename);
    if (uploadsInProgress.isEmpty())
        transferRecheck->stop();
    updateEnabledStates();
}

void MainWindow::onPortsOpening()
{
    updateConnectMenu();
}

void MainWindow::onPortsClosed()
{
    updateConnectMenu();
}

void MainWindow::onBusScanningCompleted(bool aborted)
{
    Q_UNUSED(aborted)
    updateConnectMenu();
    updateEnabledStates();
}

void MainWindow::slotPriUploadAllButtonClicked(bool checked)
{
    Q_UNUSED(checked)
    // The upgrade processes events while it waits; between two transfers no
    // transfer is recorded, but the upload handler reports itself busy, which
    // keeps the controls disabled until the summary is written.
    if (!uploadHandler || isBusy())
        return;
    uploadHandler->uploadAll();
}

bool MainWindow::loadFirmware(const QString &fileName)
{
    parsingBox->setText(tr("Parsing firmware data - Please wait!"));
    parsingBox->setStandardButtons(QMessageBox::NoButton);
    parsingBox->raise();
    parsingBox->show();
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);

    QStringList errors;
    if (uploadHandler)
        uploadHandler->loadFirmwareFile(fileName, &errors);
    updatePackageLabels();
    parsingBox->hide();
    if (errors.isEmpty())
        return true;
    parsingBox->setText(errors.join(QStringLiteral("\r\n")));
    parsingBox->setStandardButtons(QMessageBox::Ok);
    parsingBox->show();
    return false;
}

void MainWindow::slotPriLoadHexFile()
{
    const QString fileName = QFileDialog::getOpenFileName(this, tr("Load hexfile"), QString(),
                                                          tr("Hex Files (*.hex)"));
    if (fileName.isEmpty())
        return;
    if (loadFirmware(fileName))
        _AppLog::instance()->WriteLogLine(tr("Loaded HexFile: %1").arg(fileName));
}

void MainWindow::slotPriLoadBundled()
{
    if (loadFirmware(QString::fromLatin1(kBundledFirmwareResource)))
        _AppLog::instance()->WriteLogLine(tr("Loaded Bundled firmwares"));
}

void MainWindow::updatePackageLabels()
{
    const QStringList parts =
        parser ? parser->packageSummary().split(QLatin1Char('\n'), Qt::SkipEmptyParts)
               : QStringList();
    productLabel->clear();
    packageLabel->clear();
    if (parts.size() >= 2) {
        productLabel->setText(parts.at(0));
        packageLabel->setText(parts.at(1));
    } else if (parts.size() == 1) {
        packageLabel->setText(parts.at(0));
    }
}

void MainWindow::slotShowPowercycleNeeded()
{
    // The box's Ok shuts every port down. A failure can be reported while
    // the run that found it, or a transfer on another port, still goes on:
    // that module would be cut off half-written. The box waits for them and
    // for the close warning. A report while it waits or is shown brings no
    // second box: its Ok shuts every port down already.
    if (powercycleBoxShown)
        return;
    recheckRecordedTransfers();
    if (powercycleBoxMustWait()) {
        if (!powercycleRecheck->isActive())
            powercycleRecheck->start();
        return;
    }
    showPowercycleBox();
}

bool MainWindow::powercycleBoxMustWait() const
{
    return isBusy() || (handler && handler->isAnyUploadActive()) || closeWarningPending;
}

void MainWindow::recheckPowercycleBox()
{
    recheckRecordedTransfers();
    if (powercycleBoxMustWait())
        return;
    powercycleRecheck->stop();
    showPowercycleBox();
}

void MainWindow::showPowercycleBox()
{
    // One box at a time, whatever the order of the reports: a recheck still
    // pending when a later report shows the box at once would otherwise
    // show a second one from inside this one's event loop.
    powercycleRecheck->stop();
    if (powercycleBoxShown)
        return;
    powercycleBoxShown = true;
    QMessageBox::critical(this, tr("** Uploading error **"),
                          tr("** Powercycling needed **\nPlease cycle power and try again."),
                          QMessageBox::Ok);
    powercycleBoxShown = false;
    if (handler)
        handler->ControllerShutdownAll();
}

void MainWindow::showAboutDialog()
{
    AboutDialog dialog(this);
    dialog.exec();
}

void MainWindow::showFirmwares()
{
    UploaderHelpDialog dialog(tr("Commandline parameters and Available firmwares"), parser, this);
    dialog.exec();
}

void MainWindow::showConnectConfigDialog()
{
    if (!handler)
        return;
    DialogPortConfig *dialog =
        handler->createPortConfigDialog(tr("Port Configuration"), true, x() + kConfigDialogOffsetX,
                                        y() + kConfigDialogOffsetY, this);
    if (!dialog)
        return;
    dialog->exec();
    delete dialog;
}

void MainWindow::closeApplication()
{
    close();
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    // A module in mode 8, and every long operation of the window around its
    // transfers: the run that started them goes on after a close, without a
    // window, until it is done. A recorded transfer counts only while it
    // still runs.
    recheckRecordedTransfers();
    if (isBusy() || (handler && handler->isAnyUploadActive())) {
        event->ignore();
        // The warning is shown once this event has been handled: while a
        // close is being handled Qt lets any further close request of the
        // window through unasked. One box at a time: a request while it is
        // shown is refused without a second one.
        if (!closeWarningPending) {
            closeWarningPending = true;
            QTimer::singleShot(0, this, &MainWindow::showCloseRefusal);
        }
        return;
    }
    if (powercycleRecheck->isActive()) {
        // A failure's power-cycle box is about to be shown: it comes first.
        event->ignore();
        return;
    }
    event->accept();
}

void MainWindow::showCloseRefusal()
{
    // Window-modal and without an event loop of its own: a run waiting
    // (processing events) in a slot goes on behind it, also when nobody
    // answers it. Until it is answered further close requests bring no
    // second box.
    if (!closeRefusalBox) {
        closeRefusalBox = new QMessageBox(
            QMessageBox::Warning, tr("Warning"),
            tr("We are uploading and since this is a delicate process,\nyou are not allowed to "
               "shutdown the program, at the moment."),
            QMessageBox::Ok, this);
        connect(closeRefusalBox, &QMessageBox::finished, this,
                [this]() { closeWarningPending = false; });
    }
    closeRefusalBox->open();
}

void MainWindow::slotStartGUI()
{
    if (!cliHandler)
        return;
    autoRunActive = true;
    updateEnabledStates();
    lastRunResult = cliHandler->run();
    autoRunActive = false;
    automaticRunDone = automaticRunAsked();
    updateEnabledStates();

    if (lastRunResult == ExitUploadFailed)
        return;
    if (!automaticRunDone)
        return;
    if (lastRunResult == CommandLineHandler::kResultScanAborted)
        return;

    AutoShutdownDialog dialog(kAutoShutdownSeconds, this);
    if (dialog.exec() == QDialog::Accepted) {
        // Close every port and wait for its thread, as the console run does,
        // so that the process ends with the run's code and never in a
        // thread still running.
        if (handler)
            handler->ControllerCloseAll(QStringList());
        // The log's last save, while its failure can still be told.
        _AppLog::instance()->SaveLog();
        std::exit(lastRunResult);
    }
    if (uploadHandler)
        uploadHandler->refreshFirmwareSelections();
}

int MainWindow::programExitCode(int eventLoopCode) const
{
    // However the window closes after an automatic run (after a failed
    // upgrade, an aborted scan or a cancelled count-down), the process ends
    // with the run's own code, as the console run does.
    return automaticRunDone ? MainConsole::exitCodeOf(lastRunResult) : eventLoopCode;
}
