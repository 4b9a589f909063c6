// Package parse: FirmwareHandler reading a package of production size,
// against a plain line-by-line read of the same file.
#include "benchtable.h"

#include "firmwarehandler.h"
#include "fwgen.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTextStream>

#ifdef FLASH_BENCH_HAS_BUILTIN_FIRMWARE
#include "builtinfirmware.h"
#endif

namespace {

// The size of a full production package.
constexpr int kPackageImages = 50;
constexpr int kPackageLines = 144000;
constexpr int kBytesPerRecord = 18;

// The floor: every line read with the same text stream, nothing done to it.
int plainLineRead(const QString &path)
{
    // Returns the number of lines, or -1 if the file cannot be opened; measure() does not test for
    // that, so the -1 would appear in the note as the line count.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return -1;
    QTextStream stream(&file);
    QString line;
    int lines = 0;
    // One QString serves every line, which keeps the floor from paying for a new string per line.
    while (stream.readLineInto(&line))
        ++lines;
    return lines;
}

tBenchFigure measure(const QString &name, const QString &path, const tBenchOptions &options)
{
    tBenchFigure figure;
    figure.name = name;
    figure.floorName = QStringLiteral("line-by-line read");

    int lines = 0;
    figure.floorMs = bestOfMs(options.runs, [&] { lines = plainLineRead(path); });

    FirmwareHandler handler;
    QStringList errors;
    bool parsed = true;
    // The parse stands left of the &&, so it still runs after an earlier run has failed; with the
    // operands swapped, a failed run would turn the later ones into empty timings. One failure
    // leaves parsed false for good.
    figure.valueMs = bestOfMs(options.runs, [&] { parsed = handler.parseFirmwareFile(path, &errors) && parsed; });
    int images = 0;
    // Counted after the timing, so these lookups add nothing to valueMs.
    for (const quint16 type : handler.moduleTypes())
        images += handler.firmwareDetailsList(type, 0, 0).size() + handler.firmwareDetailsList(type, 1, 0).size();

    QFile file(path);
    // Decimal megabytes: 2,500,000 bytes are shown as 2.5 MB.
    const double megabytes = file.size() / 1e6;
    figure.note = QStringLiteral("%1 lines, %2 images, %3 MB").arg(lines).arg(images).arg(megabytes, 0, 'f', 1);
    if (!parsed) {
        figure.ok = false;
        // value(0) yields an empty note, not an out-of-range access, if the list holds no error.
        figure.note = errors.value(0);
    }
    return figure;
}

} // namespace

QList<tBenchFigure> benchPackageParse(const tBenchOptions &options)
{
    QList<tBenchFigure> figures;

    // Must outlive the measurement below: its destructor deletes the directory with the package in
    // it.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("LargePackage"));
    QString error;
    if (!fwgen::writeLines(path, fwgen::largePackageLines(kPackageImages, kPackageLines, kBytesPerRecord),
                           QByteArrayLiteral("\r\n"), &error)) {
        // Returns at once, so the built-in package is not measured either.
        return figures << failedFigure(QStringLiteral("package parse"), error);
    }
    figures << measure(QStringLiteral("package parse (production size)"), path, options);

#ifdef FLASH_BENCH_HAS_BUILTIN_FIRMWARE
    initBuiltinFirmware();
    figures << measure(QStringLiteral("package parse (built-in resource)"), FirmwareHandler::builtinPackagePath(),
                       options);
#endif
    return figures;
}
