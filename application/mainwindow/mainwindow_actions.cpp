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
#include "kshandler.h"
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

#include <cstdlib>

bool MainWindow::isBusy() const
{
    // A running transfer, or a long operation of the window itself, which
    // processes user input while it waits: nothing may start a second one.
    return !uploadsInProgress.isEmpty() || autoRunActive || uploadAllActive;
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
    updateEnabledStates();
}

void MainWindow::onControllerClosed(QString pipename)
{
    uploadsInProgress.remove(pipename);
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
    if (!uploadHandler || uploadAllActive)
        return;
    // The upgrade processes events while it waits; between two transfers no
    // transfer is recorded, so the busy flag keeps the button disabled.
    uploadAllActive = true;
    updateEnabledStates();
    uploadHandler->uploadAll();
    uploadAllActive = false;
    updateEnabledStates();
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
    QMessageBox::critical(this, tr("** Uploading error **"),
                          tr("** Powercycling needed **\nPlease cycle power and try again."),
                          QMessageBox::Ok);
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
    if (handler && handler->isAnyUploadActive()) {
        QMessageBox::warning(this, tr("Warning"),
                             tr("We are uploading and since this is a delicate process,\nyou are "
                                "not allowed to shutdown the program, at the moment."),
                             QMessageBox::Ok);
        event->ignore();
        return;
    }
    event->accept();
}

void MainWindow::slotStartGUI()
{
    if (!cliHandler)
        return;
    autoRunActive = true;
    updateEnabledStates();
    lastRunResult = cliHandler->run();
    autoRunActive = false;
    updateEnabledStates();

    if (lastRunResult == ExitUploadFailed)
        return;
    if (!parser || !(parser->autoMode() || parser->inhouseSyntax()))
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
        // The application log saves itself at process exit.
        std::exit(lastRunResult);
    }
    if (uploadHandler)
        uploadHandler->refreshFirmwareSelections();
}
