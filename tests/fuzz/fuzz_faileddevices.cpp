// Fuzz target of the failed-device list: arbitrary INI text as the program's
// settings file. Reading never crashes, and a list written back after a
// change reads back the same.

#include "fuzzsupport.h"
#include "uploadhandler.h"

#include <cstddef>
#include <cstdint>

namespace {

QString describe(const tFailedDeviceMap &map)
{
    QStringList lines;
    for (auto port = map.cbegin(); port != map.cend(); ++port)
        for (auto device = port.value().cbegin(); device != port.value().cend(); ++device)
            lines << QStringLiteral("%1|%2|%3|%4|%5")
                         .arg(port.key())
                         .arg(device.key())
                         .arg(device.value().moduleType)
                         .arg(device.value().version)
                         .arg(device.value().retries);
    return lines.join(QLatin1Char('\n'));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::application();
    const fuzz::tIniFile ini(UploadHandler::kSettingsOrganisation,
                             UploadHandler::kSettingsApplication, data, size);
    QString written;
    {
        UploadHandler handler(nullptr, nullptr);
        const tFailedDeviceMap loaded = handler.failedDeviceList();
        for (auto port = loaded.cbegin(); port != loaded.cend(); ++port)
            FUZZ_CHECK(!port.value().isEmpty());
        // A change writes the whole list back.
        handler.addFailedDevice(QStringLiteral("ttyFUZZ"), 7, 0x21, QStringLiteral("1.00"), false);
        written = describe(handler.failedDeviceList());
    }
    UploadHandler reloaded(nullptr, nullptr);
    const QString again = describe(reloaded.failedDeviceList());
    if (again != written)
        std::fprintf(stderr, "written:\n%s\nread back:\n%s\n", qPrintable(written), qPrintable(again));
    FUZZ_CHECK(again == written);
    return 0;
}
