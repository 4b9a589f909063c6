// Fuzz target of the firmware reader: arbitrary file contents under a
// package name or a plain Intel-HEX file name. Every read ends in either an
// error (exactly one message, empty store, nothing loaded) or a loaded store
// whose records are all well formed.
//
// Input: the first byte picks the file name, the rest is the file.

#include "firmwarehandler.h"
#include "fuzzsupport.h"

#include <QDir>
#include <QFile>

#include <cstddef>
#include <cstdint>

namespace {

const char *const kFileNames[] = {
    "package.txt",
    "M0x0030-Application_3_12-152.hex",
    "M0x0021-Bootloader_1_05.hex",
    "plain.hex",
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::application();
    if (size < 1)
        return 0;
    const QString folder = fuzz::homePath() + QStringLiteral("/fw");
    QDir().mkpath(folder);
    const QString path = folder + QLatin1Char('/')
                         + QLatin1String(kFileNames[data[0] % (sizeof kFileNames / sizeof *kFileNames)]);
    {
        QFile file(path);
        FUZZ_CHECK(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(reinterpret_cast<const char *>(data + 1), qint64(size - 1));
    }

    FirmwareHandler handler;
    // A store from an earlier read must not survive a failed one.
    tFirmwareData earlier;
    earlier.fileName = QStringLiteral("earlier.hex");
    handler.addFirmware(0x30, earlier);

    QStringList errors{QStringLiteral("kept")};
    const bool ok = handler.parseFirmwareFile(path, &errors);
    FUZZ_CHECK(ok == handler.isLoaded());
    if (ok) {
        FUZZ_CHECK(errors.size() == 1);
        FUZZ_CHECK(!handler.moduleTypes().isEmpty());
        FUZZ_CHECK(handler.sourceFileName() == path);
        for (quint16 type : handler.moduleTypes()) {
            for (int programType = 0; programType < 2; ++programType) {
                const QList<tFirmwareData> list = handler.firmwareDataList(type, programType, 1);
                for (const tFirmwareData &record : list) {
                    FUZZ_CHECK(record.fileName != earlier.fileName);
                    for (const QString &line : record.hexLines)
                        FUZZ_CHECK(line.startsWith(QLatin1Char(':')));
                }
            }
        }
        QStringList listing;
        handler.listAvailableFirmwares(listing);
    } else {
        FUZZ_CHECK(errors.size() == 2);
        FUZZ_CHECK(errors.first() == QStringLiteral("kept"));
        FUZZ_CHECK(!errors.last().isEmpty());
        FUZZ_CHECK(handler.moduleTypes().isEmpty());
        FUZZ_CHECK(handler.uploaderInfoProductName().isEmpty());
    }
    return 0;
}
