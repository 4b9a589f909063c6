/*
 * Turns image descriptions into Intel-HEX text, wraps them in a package and saves the result.
 * Package building walks a list of tImageSpec in order and asks imageLines for the records of each
 * one. There a RecordWriter, which tracks the current address, appends to the same list as the
 * comment lines, so the order of calls is the order in the output. Code bytes come from a
 * generator seeded from the spec itself, so equal specs give equal images whatever else is in the
 * package. The lines stay in memory until writeLines puts them in a file.
 */
#include "fwgen.h"

#include <QSaveFile>

namespace fwgen {

namespace {

// Intel-HEX record types.
constexpr quint8 kRecordData = 0x00;
constexpr quint8 kRecordEndOfFile = 0x01;
constexpr quint8 kRecordExtendedSegment = 0x02;
constexpr quint8 kRecordExtendedLinear = 0x04;

// Where images are placed in a module's flash.
constexpr quint32 kApplicationBase = 0x00000;
// Images that start here run past 0x20000 after 8192 bytes, so long ones need a second extended
// address record.
constexpr quint32 kAvrBootloaderBase = 0x1E000;
constexpr quint32 kPicBootloaderBase = 0x00000;
constexpr quint32 kPicApplicationBase = 0x00800;
constexpr quint32 kPicConfigBase = 0x300000;
// The 16 bytes written here end at 0x1DFCF, below the bootloader at 0x1E000. Application code
// starts at 0 and has to end before this address.
constexpr quint32 kVersionStringAddress = 0x1DFC0;
constexpr int kVersionStringRecordBytes = 16;
constexpr quint32 kSegmentSize = 0x10000;
// The information structure stands in this code record of the image.
constexpr int kInfoStructureRecordIndex = 2;
constexpr quint16 kInfoStructureId = 0x0001;

const QByteArray kInfoStructureMarker = QByteArray::fromHex("31415927");

bool isPicType(quint16 moduleType)
{
    return moduleType >= 0x20 && moduleType <= 0x2F;
}

// Small deterministic pseudo-random source (xorshift32).
class Random
{
public:
    // Xorshift maps 0 to 0 for ever, so a zero seed is replaced by a non-zero constant.
    explicit Random(quint32 seed) : state(seed ? seed : 0x9E3779B9u) {}
    quint32 next()
    {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    }
    // Takes the top 8 bits of one draw per byte. Changing the number of bytes asked for therefore
    // shifts the content of everything drawn afterwards.
    QByteArray bytes(int count)
    {
        QByteArray out(count, '\0');
        for (int i = 0; i < count; ++i)
            out[i] = static_cast<char>(next() >> 24);
        return out;
    }

private:
    quint32 state;
};

// FNV-1a hash over a key such as "33/1/1.02/" for type 0x21, bootloader, version 1.02, no build.
// The slashes keep neighbouring fields from running together. Kind and record count are not part
// of the key, so changing them leaves the random sequence as it was.
quint32 seedOf(const tImageSpec &spec)
{
    quint32 seed = 2166136261u;
    const QByteArray key = QByteArray::number(spec.moduleType) + '/'
        + QByteArray::number(spec.programType) + '/' + spec.version.toLatin1() + '/'
        + spec.build.toLatin1();
    for (const char c : key)
        seed = (seed ^ static_cast<quint8>(c)) * 16777619u;
    return seed;
}

QString hex4(quint32 value)
{
    // Only the low 16 bits are kept, padded to four digits: 0x21 becomes "0021".
    return QStringLiteral("%1").arg(value & 0xFFFFu, 4, 16, QLatin1Char('0')).toUpper();
}

// Emits records, with extended address records where an address crosses into
// another 64 KiB segment.
class RecordWriter
{
public:
    // Keeps a reference to the caller's list, which must outlive the writer.
    RecordWriter(QStringList &lines, bool linear) : out(lines), linearAddressing(linear) {}

    void setAddress(quint32 address)
    {
        const quint32 upper = address / kSegmentSize;
        // The first call has to write a record even for segment 0, which currentUpper alone could
        // not tell from its initial value. Later calls within the same segment write nothing. For
        // 0x1E000 upper is 1, giving the value 0x0001 in linear mode and 0x1000 in segment mode.
        // The segment value fits its 16 bits only for addresses below 1 MiB.
        if (!haveUpper || upper != currentUpper) {
            QByteArray data(2, '\0');
            // Linear: upper 16 address bits; segment: paragraph number.
            const quint32 value = linearAddressing ? upper : upper * (kSegmentSize >> 4);
            data[0] = static_cast<char>((value >> 8) & 0xFF);
            data[1] = static_cast<char>(value & 0xFF);
            out.append(hexRecord(linearAddressing ? kRecordExtendedLinear : kRecordExtendedSegment,
                                 0, data));
            currentUpper = upper;
            haveUpper = true;
        }
        current = address;
    }

    // One data record at the current address (split where a segment ends).
    void data(const QByteArray &bytes)
    {
        int done = 0;
        while (done < bytes.size()) {
            // Called for each piece, so an address record appears only when more data really
            // follows in the next segment. For example, 18 bytes at 0x1FFFE become 2 bytes there,
            // a new address record, and 16 bytes at offset 0.
            setAddress(current);
            const int room = static_cast<int>(kSegmentSize - (current % kSegmentSize));
            const int count = qMin(room, bytes.size() - done);
            out.append(hexRecord(kRecordData, static_cast<quint16>(current % kSegmentSize),
                                 bytes.mid(done, count)));
            done += count;
            current += static_cast<quint32>(count);
        }
    }

private:
    QStringList &out;
    bool linearAddressing;
    bool haveUpper = false;
    quint32 currentUpper = 0;
    quint32 current = 0;
};

// Code bytes for one record; never the start of an information structure.
QByteArray codeBytes(Random &random, int count)
{
    QByteArray bytes = random.bytes(count);
    // A chance match would look like an information structure to a reader that searches for the
    // marker. The byte is changed after drawing, so the random sequence for later records is not
    // disturbed.
    if (bytes.startsWith(kInfoStructureMarker))
        bytes[0] = static_cast<char>(0xFF);
    return bytes;
}

} // namespace

QString tImageSpec::fileName() const
{
    QString name = QStringLiteral("M0x%1-%2_%3").arg(hex4(moduleType),
        programType ? QStringLiteral("Bootloader") : QStringLiteral("Application"),
        QString(version).replace(QLatin1Char('.'), QLatin1Char('_')));
    // Without a build the hyphen goes too, as in "M0x0021-Bootloader_1_02.hex".
    if (!build.isEmpty())
        name += QLatin1Char('-') + build;
    return name + QStringLiteral(".hex");
}

// The length is stored in one byte, so data may hold at most 255 bytes. The address is written
// high byte first, unlike the numbers inside the information structure.
QString hexRecord(quint8 recordType, quint16 address, const QByteArray &data)
{
    QByteArray record;
    record.reserve(data.size() + 5);
    record.append(static_cast<char>(data.size()));
    record.append(static_cast<char>(address >> 8));
    record.append(static_cast<char>(address & 0xFF));
    record.append(static_cast<char>(recordType));
    record.append(data);
    quint8 sum = 0;
    for (const char c : record)
        sum = static_cast<quint8>(sum + static_cast<quint8>(c));
    // Two's complement of the sum, so that all bytes of the record, checksum included, add up to 0
    // modulo 256. The end-of-file record sums to 1 and gets FF: ":00000001FF".
    record.append(static_cast<char>(static_cast<quint8>(0x100 - sum)));
    return QLatin1Char(':') + QString::fromLatin1(record.toHex().toUpper());
}

// The minor part is read as a whole number, not as a fraction: "3.12" gives 312, but "1.2" gives
// 102. A part that is not a decimal number counts as 0. The text is expected to contain a point,
// and the result must fit 16 bits.
quint16 versionNumber(const QString &version)
{
    const int point = version.indexOf(QLatin1Char('.'));
    return static_cast<quint16>(version.left(point).toUInt() * 100 + version.mid(point + 1).toUInt());
}

QByteArray infoStructure(quint16 moduleType, int programType, quint16 number, quint32 buildNumber)
{
    QByteArray data = kInfoStructureMarker;
    // Low byte first: version number 401 (0x0191) is stored as 91 01.
    auto put16 = [&data](quint16 v) {
        data.append(static_cast<char>(v & 0xFF));
        data.append(static_cast<char>(v >> 8));
    };
    put16(kInfoStructureId);
    put16(moduleType);
    data.append(static_cast<char>(programType ? 1 : 0));
    put16(number);
    for (int shift = 0; shift < 32; shift += 8)
        data.append(static_cast<char>((buildNumber >> shift) & 0xFF));
    // The check is the plain sum of the 15 bytes so far, marker included. It must be taken before
    // it is appended itself.
    quint16 check = 0;
    for (const char c : data)
        check = static_cast<quint16>(check + static_cast<quint8>(c));
    put16(check);
    return data;
}

QStringList imageLines(const tImageSpec &spec)
{
    QStringList lines;
    const bool pic = isPicType(spec.moduleType);
    lines.append(QStringLiteral(";MODULETYPE=%1h").arg(hex4(spec.moduleType)));
    lines.append(QStringLiteral(";SYSTEMTYPE=%1").arg(spec.systemType));
    lines.append(QStringLiteral(";PROGRAMTYPE=%1").arg(spec.programType));
    lines.append(QStringLiteral(";VERSION=%1").arg(spec.build.isEmpty()
                                                       ? spec.version
                                                       : spec.version + QLatin1Char('-') + spec.build));
    // These values go into the comment lines only and do not influence the bytes generated below.
    if (spec.kind == ImageEncoded) {
        lines.append(QStringLiteral(";ENCODING=%1").arg(hex4(spec.encoding)));
        lines.append(QStringLiteral(";ENCODINGKEY=%1").arg(spec.encodingKey));
    }
    lines.append(QStringLiteral("; Sample image generated by flash-fwgen - not firmware for a real module"));

    // Start address by program type and family. On a PIC the bootloader occupies the bottom of the
    // flash and the application follows it; on the other types the application is at the bottom
    // and the bootloader high up.
    quint32 base = kApplicationBase;
    if (spec.programType == 1)
        base = pic ? kPicBootloaderBase : kAvrBootloaderBase;
    else if (pic)
        base = kPicApplicationBase;

    Random random(seedOf(spec));
    // PIC images need linear addressing because their configuration words at 0x300000 are out of
    // reach of a segment record.
    const bool linear = pic || spec.kind == ImageInfoStructure || spec.kind == ImageEncoded;
    RecordWriter writer(lines, linear);
    // Every image opens with its address record, segment or linear.
    writer.setAddress(base);
    for (int i = 0; i < spec.dataRecords; ++i) {
        // The structure takes the place of one code record and counts towards dataRecords, so an
        // image needs at least three records to contain it. With 16 bytes per record it starts
        // 0x20 above the base, and as it is 17 bytes long, the code after it continues at 0x31.
        if (spec.kind == ImageInfoStructure && i == kInfoStructureRecordIndex) {
            writer.data(infoStructure(spec.moduleType, spec.programType, versionNumber(spec.version),
                                      spec.build.toUInt()));
            continue;
        }
        writer.data(codeBytes(random, spec.bytesPerRecord));
    }

    if (spec.kind == ImageVersionString) {
        QByteArray text = (spec.build.isEmpty() ? spec.version
                                                : spec.version + QLatin1Char('-') + spec.build)
                              .toLatin1();
        // Fills the record with zeros, which also terminate the text: "3.12-152" is followed by
        // eight of them. The text may have at most 15 characters for a terminator to remain.
        text.append(QByteArray(kVersionStringRecordBytes - text.size(), '\0'));
        writer.setAddress(kVersionStringAddress);
        writer.data(text);
    }
    if (pic) {
        // Configuration words of a PIC image.
        writer.setAddress(kPicConfigBase);
        writer.data(QByteArray::fromHex("00381E3A008100C00FE00F400F"));
    }
    if (spec.kind != ImageEncoded)
        lines.append(hexRecord(kRecordEndOfFile, 0, QByteArray()));
    return lines;
}

QStringList packageLines(const QString &date, const QString &build, const QString &productName,
                         const QList<tImageSpec> &images)
{
    QStringList lines;
    lines.append(QStringLiteral("; Flashwright firmware package generated by flash-fwgen."));
    lines.append(QStringLiteral("; Sample images only: generated data, not firmware for real modules."));
    lines.append(QStringLiteral("[UPLOADERINFO] DATE=\"%1\" BUILD=\"%2\" PRODUCTNAME=\"%3\"")
                     .arg(date, build, productName));
    lines.append(QString());
    for (const tImageSpec &spec : images) {
        lines.append(QStringLiteral("[FIRMWARE-START] MTYPE=\"0x%1\" STYPE=\"%2\" PTYPE=\"%3\" "
                                    "VERSION=\"%4\" BUILD=\"%5\" FILENAME=\"%6\"")
                         .arg(hex4(spec.moduleType), QString::number(spec.systemType),
                              QString::number(spec.programType), spec.version, spec.build,
                              spec.fileName()));
        if (!spec.releaseNotes.isEmpty()) {
            lines.append(QStringLiteral("[RELEASENOTES-START]"));
            // Notes are put between the quotes without escaping, so they should not contain a
            // double quote themselves.
            for (const QString &note : spec.releaseNotes)
                lines.append(QLatin1Char('"') + note + QLatin1Char('"'));
            lines.append(QStringLiteral("[RELEASENOTES-END]"));
        }
        lines.append(QStringLiteral("[HEXCONTENT-START]"));
        lines += imageLines(spec);
        lines.append(QStringLiteral("[HEXCONTENT-END]"));
        lines.append(QStringLiteral("[FIRMWARE-END]"));
        lines.append(QString());
    }
    return lines;
}

namespace {

// Fills in a spec and derives its notes from the same values. The system type stays 0 and the
// record length 16, the defaults of tImageSpec. An encoded image still needs its encoding and key
// set by the caller.
tImageSpec image(quint16 type, int programType, const char *version, const char *build,
                 ImageKinds kind, int records)
{
    tImageSpec spec;
    spec.moduleType = type;
    spec.programType = programType;
    spec.version = QLatin1String(version);
    spec.build = QLatin1String(build);
    spec.kind = kind;
    spec.dataRecords = records;
    const QString part = programType ? QStringLiteral("bootloader") : QStringLiteral("application");
    spec.releaseNotes = QStringList{
        QStringLiteral("Sample %1 %2 for module type 0x%3.")
            .arg(part, spec.build.isEmpty() ? spec.version : spec.version + QLatin1Char('-') + spec.build,
                 hex4(type)),
        QStringLiteral("Generated test data - not firmware for a real module."),
    };
    return spec;
}

} // namespace

// Each module type lists its bootloader first, then its applications from older to newer version.
// Changing a type, version or build also changes the generated code bytes, as these seed the
// generator.
QList<tImageSpec> builtinImages()
{
    QList<tImageSpec> images;
    // PIC module: nothing embedded, versions from the comment lines (kind 1).
    images << image(0x21, 1, "1.02", "", ImageNoVersionInfo, 120)
           << image(0x21, 0, "2.04", "61", ImageNoVersionInfo, 380)
           << image(0x21, 0, "2.05", "77", ImageNoVersionInfo, 400);
    // AVR module: bootloader without, application with version string (kind 2).
    images << image(0x30, 1, "1.05", "12", ImageNoVersionInfo, 150)
           << image(0x30, 0, "3.12", "152", ImageVersionString, 420);
    // AVR module with information structures (kind 3).
    images << image(0x34, 1, "2.00", "5", ImageInfoStructure, 160)
           << image(0x34, 0, "4.01", "1203", ImageInfoStructure, 400)
           << image(0x34, 0, "4.02", "1250", ImageInfoStructure, 420);
    // AVR module with an enciphered application (kind 3, encoding and key).
    images << image(0x76, 1, "1.10", "20", ImageInfoStructure, 150);
    tImageSpec encoded = image(0x76, 0, "5.00", "300", ImageEncoded, 400);
    encoded.encoding = 0x0001;
    encoded.encodingKey = QStringLiteral("3C9A51E07B24D8F6A1C3E5079B2D4F68");
    images << encoded;
    // AVR module with version strings (kind 2).
    images << image(0x80, 1, "1.04", "", ImageNoVersionInfo, 140)
           << image(0x80, 0, "1.20", "31", ImageVersionString, 380)
           << image(0x80, 0, "1.21", "40", ImageVersionString, 400);
    return images;
}

QStringList builtinPackageLines()
{
    // Date and build are fixed rather than taken from the clock, so repeated runs give the same
    // package.
    return packageLines(QStringLiteral("2026-01-15"), QStringLiteral("1"),
                        QStringLiteral("Flashwright sample firmware package"), builtinImages());
}

QStringList largePackageLines(int imageCount, int totalLines, int bytesPerRecord)
{
    static const quint16 kTypes[] = {0x21, 0x23, 0x30, 0x31, 0x32, 0x33, 0x34, 0x35, 0x36,
                                     0x37, 0x38, 0x3A, 0x60, 0x61, 0x62, 0x74, 0x75, 0x76,
                                     0x77, 0x79, 0x7A, 0x80, 0x81, 0x82, 0x83};
    constexpr int kTypeCount = int(sizeof(kTypes) / sizeof(kTypes[0]));
    // Lines of a block besides its code records: header, notes, markers,
    // comment lines, address and end records.
    constexpr int kBlockOverhead = 16;
    // 144000 lines for 50 images allow 2880 lines each, which leaves 2864 code records. The inner
    // qMax avoids a division by zero and the outer one keeps at least one record when the total is
    // small. The final line count is approximate, since version strings, configuration words and
    // segment changes add lines to some images only.
    const int records = qMax(1, totalLines / qMax(1, imageCount) - kBlockOverhead);

    QList<tImageSpec> images;
    for (int i = 0; i < imageCount; ++i) {
        tImageSpec spec;
        // Images come in pairs of the same type, bootloader at even and application at odd
        // indexes. Image 7 is the application of the fourth type, 0x31, with version 1.07 and
        // build 107.
        spec.moduleType = kTypes[(i / 2) % kTypeCount];
        spec.programType = (i % 2 == 0) ? 1 : 0;
        // Goes up once all 25 types have had their pair, that is every 50 images. Image 50 starts
        // again at type 0x21 with version 2.50.
        const int round = i / (2 * kTypeCount);
        spec.version = QStringLiteral("%1.%2").arg(1 + round).arg(i % 100, 2, 10, QLatin1Char('0'));
        spec.build = QString::number(100 + i);
        spec.dataRecords = records;
        spec.bytesPerRecord = bytesPerRecord;
        const bool pic = isPicType(spec.moduleType);
        // Version strings go only to applications of non-PIC types. Every second bootloader gets
        // an information structure; PIC applications have odd indexes, so they never meet the i %
        // 4 test and carry nothing.
        if (pic || spec.programType == 1)
            spec.kind = (i % 4 == 0) ? ImageInfoStructure : ImageNoVersionInfo;
        else
            spec.kind = (i % 3 == 0) ? ImageVersionString : ImageInfoStructure;
        spec.releaseNotes = QStringList{QStringLiteral("Benchmark image %1.").arg(i)};
        images << spec;
    }
    return packageLines(QStringLiteral("2026-01-15"), QStringLiteral("1"),
                        QStringLiteral("Flashwright benchmark package"), images);
}

bool writeLines(const QString &path, const QStringList &lines, const QByteArray &lineEnd,
                QString *error)
{
    // QSaveFile writes to a temporary file and replaces the target on commit, so a failed run
    // leaves an existing package untouched.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        if (error)
            *error = file.errorString();
        return false;
    }
    QByteArray chunk;
    for (const QString &line : lines) {
        chunk += line.toLatin1();
        chunk += lineEnd;
        // Collects about 1 MiB before each write, to avoid a call per line without holding a
        // second copy of a large package.
        if (chunk.size() > (1 << 20)) {
            file.write(chunk);
            chunk.clear();
        }
    }
    file.write(chunk);
    // Also reports errors of the write calls above, whose results are not looked at: after a
    // failed write, commit fails too.
    if (!file.commit()) {
        if (error)
            *error = file.errorString();
        return false;
    }
    return true;
}

} // namespace fwgen
