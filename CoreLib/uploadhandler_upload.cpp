// UploadHandler: the upgrade machine, upload all and the single-module request.

#include "uploadhandler.h"

// The upload calls here keep no state and start no transfer: uploadAll and startUpload return
// constant result codes, statusText gives an empty string for any code, and the steps and slots
// ignore what they receive.
QString UploadHandler::statusText(int) { return QString(); }
int UploadHandler::uploadAll() { return kResultNoModules; }
void UploadHandler::uploadDeviceStep(const QString &, int) {}
void UploadHandler::uploadPortStep(const QString &) {}
int UploadHandler::startUpload(const QString &, int, const tFirmwareDetails &) { return UploadStatusStartFailed; }
void UploadHandler::slotDeviceUploadStarted(KSDevice *) {}
void UploadHandler::slotDeviceUploadProgress(KSDevice *, int) {}
void UploadHandler::slotUploadRequested(KSDevice *, tFirmwareDetails) {}
