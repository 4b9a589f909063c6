/*
 * Keeps one firmware image and serves it to the transfer as raw record bytes. setFirmware admits
 * an image only for the current module type; recordCount then bounds the indexes getRecord
 * accepts, and a reset or type change leaves no records.
 */
#include "ksupload.h"

#include <mutex>

namespace {

// Value of one hexadecimal digit, or -1.
int hexDigitValue(ushort c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

} // namespace

KSUpload::KSUpload(quint16 type, QObject *parent)
    : QObject(parent)
    , deviceType(type)
{
}

void KSUpload::registerMetaTypes()
{
    static std::once_flag once;
    std::call_once(once, [] { qRegisterMetaType<DevUplErrorTypes>("DevUplErrorTypes"); });
}

void KSUpload::reset()
{
    firmware = tFirmwareData();
}

void KSUpload::setDeviceType(quint16 type)
{
    // Setting the same type again keeps the held image.
    if (type != deviceType)
        reset();
    deviceType = type;
}

bool KSUpload::setFirmware(const tFirmwareData &data)
{
    if (data.moduleType != deviceType)
        return false;
    firmware = data;
    // Only the held copy gets the extra line, which moves the image's own first line to index 1.
    if (firmware.encoding == 0)
        firmware.hexLines.prepend(QLatin1String(kSegmentZeroRecord));
    return true;
}

tFirmwareDetails KSUpload::getFirmwareDetails() const
{
    return firmware.details();
}

int KSUpload::recordCount() const
{
    return firmware.hexLines.size();
}

bool KSUpload::getRecord(QByteArray &out, int index) const
{
    if (index < 0 || index >= firmware.hexLines.size())
        return false;
    const QString &line = firmware.hexLines.at(index);
    if (!line.startsWith(QLatin1Char(':')))
        return false;
    out = recordPayload(line);
    return true;
}

QByteArray KSUpload::recordPayload(const QString &line)
{
    // The bootloader verifies the record's checksum; the bytes go out exactly
    // as the line states them.
    const int count = line.isEmpty() ? 0 : (line.size() - 1) / 2;
    // For ":0A0B" the count is (5 - 1) / 2 = 2, giving bytes 0A and 0B. An empty line has count 0,
    // so the loop never reads through the pointer below.
    QByteArray bytes(count, '\0');
    const QChar *digits = line.constData() + 1;
    for (int i = 0; i < count; ++i) {
        const int high = hexDigitValue(digits[2 * i].unicode());
        const int low = hexDigitValue(digits[2 * i + 1].unicode());
        // One bad digit zeroes the whole byte, but later bytes keep their positions.
        bytes[i] = (high < 0 || low < 0) ? '\0' : static_cast<char>((high << 4) | low);
    }
    return bytes;
}
