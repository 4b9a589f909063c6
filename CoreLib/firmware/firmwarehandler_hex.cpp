// The Intel-HEX validator of FirmwareHandler: one image, line by line.
#include "firmwarehandler.h"

#include "kshandler.h"

#include <QRegularExpression>
#include <QtEndian>
#include <QTextStream>

namespace {

// Positions of the fields of a record line ":LLAAAATT<data>CC".
constexpr int kPosByteCount = 1;
constexpr int kPosAddress = 3;
constexpr int kPosRecordType = 7;
constexpr int kPosData = 9;
constexpr int kChecksumDigits = 2;
// Comes to 11, the length of a record without data such as ":00000001FF". A shorter line cannot
// hold all fixed fields.
constexpr int kMinRecordLineLength = kPosData + kChecksumDigits;

// Record types that choose where the version information is looked for.
constexpr int kRecordExtendedSegmentAddress = 0x02; // version string (segment addressing)
constexpr int kRecordExtendedLinearAddress = 0x04;  // information structure (linear addressing)
// Byte count and data digits of an extended address record.
constexpr int kAddressRecordByteCount = 2;
constexpr int kAddressRecordDataDigits = 4;
// An extended segment address counts in units of 16 bytes: segment 0x1000 gives the base 0x10000,
// and a record at 0xDFC0 then lies at 0x1DFC0, which is kVersionStringAddress.
constexpr quint32 kSegmentBaseFactor = 16;

// Absolute address of the firmware's zero-terminated version string.
constexpr quint32 kVersionStringAddress = 0x1DFC0;

// The information structure at the start of one record's data field.
const QLatin1String kStructureMarker("31415927");
constexpr int kPosStructureMarker = kPosData;
// These positions count characters of the line, two for each byte. The marker fills 9 to 16, the
// four digits after it are skipped, and the module type starts at 21.
constexpr int kPosStructureModuleType = kPosStructureMarker + 8 + 4; // after the identifier
constexpr int kPosStructureProgramType = kPosStructureModuleType + 4;
constexpr int kPosStructureVersion = kPosStructureProgramType + 2;
// Position 31, eight digits with the lowest byte first: "39300000" is read as 0x39300000 and
// swapped to 0x00003039, build 12345.
constexpr int kPosStructureBuild = kPosStructureVersion + 4;
// Comes to 43. parseHexContent checks this length before it reads the structure, so that hexValue
// finds all digits of each field and does not return a value from a shortened one.
constexpr int kStructureLineLength = kPosStructureBuild + 8 + 4; // build and check value

// The end-of-file record, as it must be written to count.
const QLatin1String kEndOfFileRecord(":00000001FF");

const QLatin1String kMarkerHexContentEnd("[HEXCONTENT-END]");
// Package markers that must not occur inside an image.
const QLatin1String kMarkersNotInImage[] = {
    QLatin1String("[UPLOADERINFO]"),    QLatin1String("[RELEASENOTES-START]"),
    QLatin1String("[RELEASENOTES-END]"), QLatin1String("[FIRMWARE-START]"),
    QLatin1String("[FIRMWARE-END]"),
};

constexpr int kEncodingKeyDigits = 32;
constexpr uint kProgramTypeHighest = 1;

// Comment lines met in one image; each kind may occur once.
enum CommentLineFlags : unsigned {
    // One bit for each kind, collected in the seen mask of parseHexContent. The mask serves twice:
    // it exposes duplicates while reading, and after the last line it tells which required
    // definitions were met.
    SeenModuleType = 1u << 0,
    SeenSystemType = 1u << 1,
    SeenVersion = 1u << 2,
    SeenProgramType = 1u << 3,
    SeenEncoding = 1u << 4,
    SeenEncodingKey = 1u << 5,
};

// Value of each ASCII character as a hexadecimal digit, -1 for the others.
// A table instead of comparisons: firmware digits are random, and branching
// on digit or letter would mispredict for every other character.
struct HexDigitTable
{
    signed char value[128];
    // The empty initializer is needed because a constexpr constructor must initialize the array
    // before C++20. The table can then be built at compile time and needs no start-up code.
    constexpr HexDigitTable() : value()
    {
        for (int c = 0; c < 128; ++c) {
            value[c] = -1;
            if (c >= '0' && c <= '9')
                value[c] = static_cast<signed char>(c - '0');
            else if (c >= 'A' && c <= 'F')
                value[c] = static_cast<signed char>(c - 'A' + 10);
            else if (c >= 'a' && c <= 'f')
                value[c] = static_cast<signed char>(c - 'a' + 10);
        }
    }
};
constexpr HexDigitTable kHexDigits;

inline int hexDigitValue(ushort c)
{
    // The bound check keeps characters such as U+0141 from indexing past the 128 entries.
    return c < 128 ? kHexDigits.value[c] : -1;
}

// The digits at index (as many of count as the text holds) as one number;
// 0 when there are none or one is not hexadecimal.
uint hexValue(const QString &text, int index, int count)
{
    // Also covers an empty text, so callers may pass a position beyond the end and get 0.
    if (index < 0 || index >= text.size())
        return 0;
    // Fewer digits than asked for are not an error: "1F" read with count 4 gives 0x1F. Callers
    // that need the full width check the line length first.
    const int end = qMin(text.size(), index + count);
    const QChar *digits = text.constData();
    uint value = 0;
    for (int i = index; i < end; ++i) {
        const int digit = hexDigitValue(digits[i].unicode());
        // One bad digit discards the digits already read. The result 0 therefore also stands for a
        // real zero, and only a check beforehand, as in isRecordLine, tells the two apart.
        if (digit < 0)
            return 0;
        // Each digit adds four bits, so eight digits fill the 32 bits of the result. With a higher
        // count the leading digits would be shifted out.
        value = (value << 4) | uint(digit);
    }
    return value;
}

// ':' followed by at least byte count, address, record type and checksum,
// all hexadecimal digits.
bool isRecordLine(const QString &line)
{
    // The first character is not looked at: the caller has already found the ':' and the loop
    // starts behind it. Everything after it must be a digit, so even a trailing blank makes the
    // line invalid.
    const int size = line.size();
    if (size < kMinRecordLineLength)
        return false;
    // Branch-free over the line: remember whether any character failed.
    const QChar *chars = line.constData();
    int bad = 0;
    for (int i = 1; i < size; ++i) {
        const ushort c = chars[i].unicode();
        // The mask keeps the index inside the table, and the first comparison catches the
        // characters it would alias: U+0141 masks to 0x41, the letter A, but is marked bad because
        // it is above 0x7F.
        bad |= int(c > 0x7F) | int(kHexDigits.value[c & 0x7F] < 0);
    }
    return bad == 0;
}

// The data bytes of a valid record line, up to the first zero byte.
QByteArray dataUpToZero(const QString &line)
{
    // The checksum digits are left out: a line of 43 characters gives (43 - 9 - 2) / 2 = 16 data
    // bytes, and the shortest valid line of 11 gives none.
    const int pairs = (line.size() - kPosData - kChecksumDigits) / 2;
    QByteArray bytes;
    bytes.reserve(pairs);
    for (int i = 0; i < pairs; ++i) {
        const char byte = static_cast<char>(hexValue(line, kPosData + 2 * i, 2));
        if (byte == '\0')
            break;
        bytes.append(byte);
    }
    return bytes;
}

const QRegularExpression &versionStringPattern()
{
    // Anchored at the start only, so text after the version does not prevent a match. "1.05-12"
    // gives version 1.05 and build 12; "1.05" alone gives an empty build.
    static const QRegularExpression re(QStringLiteral(R"re(^(?<version>\d+\.\d+)(-(?<build>\S+)){0,1})re"),
                                       QRegularExpression::CaseInsensitiveOption);
    return re;
}

// Except for the leading ';' the patterns are not anchored, so a definition is found anywhere in a
// comment line and one line may hold several kinds.
struct CommentPatterns
{
    // The trailing h is required. A line without it is taken as plain comment text, and the image
    // then fails for its missing module type.
    QRegularExpression moduleType{QStringLiteral(";MODULETYPE=([0-9a-fA-F]{2,4})h"),
                                  QRegularExpression::CaseInsensitiveOption};
    QRegularExpression systemType{QStringLiteral(";SYSTEMTYPE=([0-9]+)"),
                                  QRegularExpression::CaseInsensitiveOption};
    // The separator may be '_' or '.', and the hyphen before the build is optional: "1_05-12" and
    // "1.0512" both split into a version ending in 05 and the build 12.
    QRegularExpression version{
        QStringLiteral(R"re((?:;VERSION=)([0-9]{1,2}[_\.][0-9a-fA-F]{2})(?>-?)([a-zA-Z0-9]+)?)re"),
        QRegularExpression::CaseInsensitiveOption};
    QRegularExpression programType{QStringLiteral(";PROGRAMTYPE=([0-9]+)"),
                                   QRegularExpression::CaseInsensitiveOption};
    // The '=' directly after the word keeps this pattern from matching an ENCODINGKEY line.
    QRegularExpression encoding{QStringLiteral("(?:;ENCODING=)([0-9a-fA-F]{2,4})"),
                                QRegularExpression::CaseInsensitiveOption};
    // Takes any number of digits on purpose: parseCommentLine checks the length, so a key of the
    // wrong size is reported and not passed over as plain comment text.
    QRegularExpression encodingKey{QStringLiteral("(?:;ENCODINGKEY=)([0-9a-fA-F]+)"),
                                   QRegularExpression::CaseInsensitiveOption};
};

const CommentPatterns &commentPatterns()
{
    // Built on the first call and shared by all later ones, so the expressions are not set up
    // again for each comment line.
    static const CommentPatterns patterns;
    return patterns;
}

} // namespace

quint8 FirmwareHandler::hexByte(const QString &text, int index)
{
    return static_cast<quint8>(hexValue(text, index, 2));
}

quint16 FirmwareHandler::hexWord(const QString &text, int index, bool swap)
{
    const quint16 value = static_cast<quint16>(hexValue(text, index, 4));
    // The digits "D204" read as 0xD204 and become 0x04D2, which is 1234. The shift is done in int,
    // and the cast drops the bits above 16.
    return swap ? static_cast<quint16>((value << 8) | (value >> 8)) : value;
}

// Makes one pass over the lines and judges completeness only after the last one, because comment
// lines may stand anywhere in the image. Only hexLines, versionInfoKind and programType are reset
// here; the other fields keep the caller's values until a line sets them, so they must come in
// initialized, encodingKey empty in particular. Comment lines and memory image write to the same
// fields, and the later line wins. After a failure the fields and hexLines may be partly filled.
bool FirmwareHandler::parseHexContent(QTextStream &stream, int &lineCounter, QStringList *errors,
                                      quint16 &moduleType, quint8 &systemType,
                                      QString &versionText, QString &build,
                                      qint32 &versionInfoKind, qint32 &programType,
                                      quint16 &encoding, QString &encodingKey,
                                      QStringList &hexLines)
{
    hexLines.clear();
    // Without this reset an overlong line from an earlier read would make the check after the loop
    // reject a good image.
    overlongLine = 0;
    versionInfoKind = VersionInfoUndetermined;
    programType = ProgramTypeApplication;

    bool endOfFileSeen = false;
    unsigned seen = 0;
    bool structureSearch = false;
    bool versionStringSearch = false;
    quint32 segmentBase = 0;
    bool done = false;

    QString line;
    // done is tested before reading, so the line after the end marker stays in the stream for the
    // caller. A false result from readLine means either the end of the stream or an overlong line;
    // overlongLine tells them apart after the loop.
    while (!done && readLine(stream, line, lineCounter)) {
        // An empty line yields 0 and so reaches the last branch without an access to its missing
        // first character.
        const ushort first = line.isEmpty() ? 0 : line.at(0).unicode();

        if (first == ':') {
            if (!isRecordLine(line))
                return fail(errors, tr("Hex file error, line %1 is not a valid Intel HEX line.")
                                        .arg(lineCounter));
            // Byte count and checksum are not verified here: the line goes
            // to the bootloader unchanged, and the bootloader checks it.
            const uint byteCount = hexByte(line, kPosByteCount);
            const quint16 address = hexWord(line, kPosAddress, false);
            const uint recordType = hexByte(line, kPosRecordType);

            // Both searches look at a line before the address record check further down, so the
            // record that starts a search is not searched itself. The structure is accepted at any
            // address; only the marker at the start of the data counts.
            if (structureSearch && line.size() >= kStructureLineLength
                && line.midRef(kPosStructureMarker, kStructureMarker.size()) == kStructureMarker) {
                versionInfoKind = VersionInfoStructure;
                // Replaces a module type read from an earlier comment line, but does not set
                // SeenModuleType, so the comment line is still required.
                moduleType = hexWord(line, kPosStructureModuleType, true);
                programType = hexByte(line, kPosStructureProgramType) != 0 ? ProgramTypeBootloader
                                                                           : ProgramTypeApplication;
                // The version is stored as hundredths with the low byte first: "6900" gives 0x0069
                // = 105 and the text "1.05". The padding to two digits matters, since without it
                // 105 would read "1.5".
                const uint version = hexWord(line, kPosStructureVersion, true);
                versionText = QStringLiteral("%1.%2").arg(version / 100).arg(version % 100, 2, 10,
                                                                             QLatin1Char('0'));
                // The build's digits hold a little-endian 32-bit number.
                build = QString::number(qbswap(quint32(hexValue(line, kPosStructureBuild, 8))));
                // The first structure wins. As versionInfoKind is now determined, later address
                // records cannot start a search again.
                structureSearch = false;
            }

            // Only a record that starts exactly at this address is read, and the string is taken
            // from that one record.
            if (versionStringSearch && segmentBase + address == kVersionStringAddress) {
                const QRegularExpressionMatch match =
                    versionStringPattern().match(QString::fromLatin1(dataUpToZero(line)));
                // When the data there is no version, the search stays on and versionInfoKind stays
                // undetermined, so the fallback after the loop chooses the kind.
                if (match.hasMatch()) {
                    versionInfoKind = VersionInfoString;
                    versionText = match.captured(QStringLiteral("version"));
                    build = match.captured(QStringLiteral("build"));
                    versionStringSearch = false;
                }
            }

            // An address record too short to hold its two data bytes is not
            // used as an address record.
            if (byteCount == kAddressRecordByteCount && address == 0
                && versionInfoKind == VersionInfoUndetermined
                && line.size() - kPosData - kChecksumDigits >= kAddressRecordDataDigits) {
                // The two searches exclude each other, and the latest address record decides which
                // one runs.
                if (recordType == kRecordExtendedSegmentAddress) {
                    segmentBase = quint32(hexWord(line, kPosData, false)) * kSegmentBaseFactor;
                    versionStringSearch = true;
                    structureSearch = false;
                } else if (recordType == kRecordExtendedLinearAddress) {
                    // The address in the record is not used; its type alone starts the search.
                    // segmentBase may keep its old value, because it is read only while
                    // versionStringSearch is on, and that needs a new segment record, which sets
                    // it again.
                    structureSearch = true;
                    versionStringSearch = false;
                }
            }

            // The comparison is case-sensitive, so a record ending in "ff" is kept as an ordinary
            // line but does not count as the end of file. Reading goes on afterwards, as comment
            // lines may follow.
            if (line.startsWith(kEndOfFileRecord)) {
                if (endOfFileSeen)
                    return fail(errors, tr("Hex file error, line %1, duplicate End Of File marker.")
                                            .arg(lineCounter));
                endOfFileSeen = true;
            }
            // The end-of-file record is kept too, since it belongs to the lines transferred.
            hexLines.append(line);
        } else if (first == ';') {
            // parseCommentLine has already appended its message; going through fail here would add
            // a second one.
            if (!parseCommentLine(line, lineCounter, errors, seen, moduleType, systemType,
                                  versionText, build, programType, encoding, encodingKey))
                return false;
        } else if (line.startsWith(kMarkerHexContentEnd)) {
            done = true;
        } else {
            // Tested before the tolerance for free text, so that a package whose image lacks its
            // end marker fails here and does not swallow the next section.
            for (const QLatin1String &marker : kMarkersNotInImage) {
                if (line.startsWith(marker))
                    return fail(errors, tr("Hex file error, line %1, unexpected marker %2 found.")
                                            .arg(QString::number(lineCounter), line));
            }
            // Empty lines and free text are allowed once the module type is known.
            if (!(seen & SeenModuleType))
                return fail(errors, tr("Hex file error, line %1 does not start with either \":\" "
                                       "or \";\"")
                                        .arg(lineCounter));
        }
    }

    // Must come before the completeness checks: the loop stopped early, and they would blame a
    // missing end of file or module type for it.
    if (overlongLine > 0)
        return fail(errors, tr("Hex file error, line %1 is longer than %2 characters.")
                                .arg(QString::number(overlongLine),
                                     QString::number(kMaxLineLength)));

    // Two forms are complete: an end-of-file record without any encoding line, or ENCODING
    // together with ENCODINGKEY and no end-of-file record. The four checks below reject the other
    // combinations, each with its own message.
    const bool hasEncoding = seen & SeenEncoding;
    const bool hasEncodingKey = seen & SeenEncodingKey;
    if (!endOfFileSeen && !hasEncoding && !hasEncodingKey)
        return fail(errors, tr("Hex file error, neither \"Intel Hex EOF\" nor \"Encoding\" found."));
    if (!endOfFileSeen && hasEncodingKey && !hasEncoding)
        return fail(errors, tr("Hex file error, missing ENCODING definition."));
    if (!endOfFileSeen && hasEncoding && !hasEncodingKey)
        return fail(errors, tr("Hex file error, missing ENCODINGKEY definition."));
    if (endOfFileSeen && (hasEncoding || hasEncodingKey))
        return fail(errors, tr("Hex file error, \"Intel Hex EOF\" in combination with \"Encoding\" "
                               "is not expected."));
    // A module type from the information structure does not stand in for
    // the required comment line.
    if (!(seen & SeenModuleType))
        return fail(errors, tr("Hex file error, missing moduletype."));
    // Can only apply to an encoded image, because an end-of-file record would itself be in
    // hexLines.
    if (hexLines.isEmpty())
        return fail(errors, tr("Hex file error, missing hex content."));

    // Nothing was found in the memory image, so the kind is derived from what is known: a key
    // comes first, then the module type. Version and build stay as the comment lines or the caller
    // set them.
    if (versionInfoKind == VersionInfoUndetermined) {
        if (!encodingKey.isEmpty())
            versionInfoKind = VersionInfoStructure;
        else if (KSHandler::isPicModuleType(moduleType))
            versionInfoKind = VersionInfoNonePic;
        else
            versionInfoKind = VersionInfoString;
    }
    return true;
}

// Tries all patterns in turn on the same line; a line that matches none is an ordinary comment and
// succeeds. The seen mask belongs to the caller, so duplicates are found across the whole image
// and not just within one line.
bool FirmwareHandler::parseCommentLine(const QString &line, int lineCounter, QStringList *errors,
                                       unsigned &seen, quint16 &moduleType, quint8 &systemType,
                                       QString &versionText, QString &build, qint32 &programType,
                                       quint16 &encoding, QString &encodingKey)
{
    const CommentPatterns &patterns = commentPatterns();
    const QString lineNumber = QString::number(lineCounter);
    // The first match of a kind is taken, a second one is an error.
    auto once = [&](CommentLineFlags flag, const char *duplicateMessage) {
        // The message arrives as a plain literal: QT_TR_NOOP only marks it for the translation
        // tools, and tr looks it up here when it is needed.
        if (seen & flag)
            return fail(errors, tr(duplicateMessage).arg(lineNumber));
        seen |= flag;
        return true;
    };

    QRegularExpressionMatch match = patterns.moduleType.match(line);
    if (match.hasMatch()) {
        if (!once(SeenModuleType, QT_TR_NOOP("Hex file error, line %1, duplicate moduletype definition.")))
            return false;
        // Needs no conversion check, as the pattern admits at most four hexadecimal digits, which
        // fit 16 bits.
        moduleType = static_cast<quint16>(match.capturedRef(1).toUInt(nullptr, 16));
    }

    match = patterns.systemType.match(line);
    if (match.hasMatch()) {
        if (!once(SeenSystemType, QT_TR_NOOP("Hex file error, line %1, duplicate systemtype definition.")))
            return false;
        // The pattern lets only digits through, so the conversion fails only for numbers beyond 32
        // bits, such as 4294967296.
        bool ok = false;
        const uint value = match.capturedRef(1).toUInt(&ok, 10);
        if (!ok)
            return fail(errors, tr("Hex file error, line %1, faulty systemtype definition.").arg(lineNumber));
        systemType = static_cast<quint8>(value & 0xFFu);
    }

    match = patterns.version.match(line);
    if (match.hasMatch()) {
        if (!once(SeenVersion, QT_TR_NOOP("Hex file error, line %1, duplicate version definition.")))
            return false;
        // Brings "1_05" to the form "1.05" that the information structure also yields, so both
        // sources give the same text.
        versionText = match.captured(1).replace(QLatin1Char('_'), QLatin1Char('.'));
        // Empty when the line names no build, which also clears a build set earlier.
        build = match.captured(2);
    }

    match = patterns.programType.match(line);
    if (match.hasMatch()) {
        if (!once(SeenProgramType, QT_TR_NOOP("Hex file error, line %1, duplicate programtype definition.")))
            return false;
        bool ok = false;
        const uint value = match.capturedRef(1).toUInt(&ok, 10);
        // Only 0 and 1 pass, so the value can be stored directly as a program type.
        if (!ok || value > kProgramTypeHighest)
            return fail(errors, tr("Hex file error, line %1, faulty programtype definition.").arg(lineNumber));
        programType = static_cast<qint32>(value);
    }

    match = patterns.encoding.match(line);
    if (match.hasMatch()) {
        if (!once(SeenEncoding, QT_TR_NOOP("Hex file error, line %1, duplicate encoding definition.")))
            return false;
        encoding = static_cast<quint16>(match.capturedRef(1).toUInt(nullptr, 16));
    }

    match = patterns.encodingKey.match(line);
    if (match.hasMatch()) {
        if (!once(SeenEncodingKey, QT_TR_NOOP("Hex file error, line %1, duplicate encodingkey definition.")))
            return false;
        const QString key = match.captured(1);
        // 32 digits stand for 16 bytes. The key is kept as text and is stored only after this
        // check.
        if (key.size() != kEncodingKeyDigits)
            return fail(errors, tr("Hex file error, line %1, faulty encodingkey definition.").arg(lineNumber));
        encodingKey = key;
    }
    return true;
}
