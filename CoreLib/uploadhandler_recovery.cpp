// UploadHandler: the failed-device list and the recovery.

#include "uploadhandler.h"

// Each of these calls gives a fixed answer without reading its arguments or changing any member.
// Only failedDeviceList depends on state: it hands out the failedDevices map by value, so callers
// cannot alter the member through the result.
int UploadHandler::recoverFailedDevices(const QString &) { return kResultSkipped; }
void UploadHandler::addFailedDevice(const QString &, quint8, quint16, const QString &, bool) {}
void UploadHandler::removeFailedDevice(const QString &, quint8) {}
void UploadHandler::loadFailedDevices() {}
void UploadHandler::saveFailedDevices() {}
tFailedDeviceMap UploadHandler::failedDeviceList() { return failedDevices; }
int UploadHandler::uploadFailedDevice(const QString &, quint8, quint16, int, const QString &) { return kResultNoModules; }
bool UploadHandler::waitDevicesReady() { return true; }
