/*
 * Reads a firmware source, either a package with marker lines or a plain Intel HEX file, into
 * records keyed by module type, and answers version queries on them. parseFirmwareFile() empties
 * the store and runs readSource(), which hands each package block to readPackageBlock() or the
 * whole file to readPlainFile(); both pass the image on to parseHexContent(). They share one
 * stream and one line counter, and readLine() stops them all through overlongLine. Records enter
 * the store only after a complete read, so event handlers that run during reading find it cleared.
 * The version queries all build on versionsAscending().
 */
#include "firmwarehandler.h"

#include "kshandler.h"
#include "versionorder.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QRegularExpression>
#include <QTextStream>

#include <algorithm>

namespace {

// Package markers, recognised at the very start of a line, with case.
const QLatin1String kMarkerUploaderInfo("[UPLOADERINFO]");
const QLatin1String kMarkerFirmwareStart("[FIRMWARE-START]");
const QLatin1String kMarkerFirmwareEnd("[FIRMWARE-END]");
const QLatin1String kMarkerReleaseNotesStart("[RELEASENOTES-START]");
const QLatin1String kMarkerReleaseNotesEnd("[RELEASENOTES-END]");
const QLatin1String kMarkerHexContentStart("[HEXCONTENT-START]");
const QLatin1String kMarkerHexContentEnd("[HEXCONTENT-END]");

constexpr QChar kRecordStart = QLatin1Char(':');
constexpr QChar kQuote = QLatin1Char('"');

// Order argument of the version lookups that yields descending order.
constexpr int kOrderDescending = 1;
// Width the module-type name is filled to in the listing.
constexpr int kListingNameWidth = 33;

// Captures date, build and product name. The case-insensitive match loosens just the attribute
// names, since readSource() has already tested the marker itself with case.
const QRegularExpression &uploaderInfoBuildPattern()
{
    static const QRegularExpression re(
        QStringLiteral(R"re(\[UPLOADERINFO\] DATE="(.*)" BUILD="(.*)" PRODUCTNAME="(.*)")re"),
        QRegularExpression::CaseInsensitiveOption);
    return re;
}

const QRegularExpression &uploaderInfoNumberPattern()
{
    static const QRegularExpression re(
        QStringLiteral(R"re(\[UPLOADERINFO\] DATE="(.*)" PRODUCTNUMBER="(.*)")re"),
        QRegularExpression::CaseInsensitiveOption);
    return re;
}

// Captures, in order: module type with its 0x, system type, program type, version, build and file
// name. The attributes must stand in this order with single spaces between them; the build may be
// empty, the file name may not.
const QRegularExpression &firmwareHeaderPattern()
{
    static const QRegularExpression re(
        QStringLiteral(R"re(\[FIRMWARE-START\] MTYPE="(0x[0-9a-fA-F]{4})" STYPE="([0-9]+)" )re"
                       R"re(PTYPE="([0-9]+)" VERSION="(\d{1,2}\.[0-9a-fA-F]{2})" )re"
                       R"re(BUILD="([a-zA-Z0-9]*)" FILENAME="(.+)")re"),
        QRegularExpression::CaseInsensitiveOption);
    return re;
}

// Module type, version and build of a plain Intel-HEX file from its name.
const QRegularExpression &plainFileNamePattern()
{
    static const QRegularExpression re(QStringLiteral(
        R"re((M0x([0-9]{4})){0,1}(.*-(Application|Bootloader|Preloader)){0,1}.*)re"
        R"re(([0-9]{1,2}_[0-9a-fA-F]{2})((?>-)([a-zA-Z0-9]+)){0,1}\.hex)re"));
    return re;
}
// Groups are numbered by their opening brackets. For the name M0x0012-Application_1_05-A7.hex,
// group 2 is 0012, group 5 is 1_05 and group 7 is A7; the others wrap these or hold the program
// part. A capturing bracket added to the pattern shifts the numbers, while the atomic (?>-) takes
// none.
constexpr int kNameGroupModuleType = 2;
constexpr int kNameGroupVersion = 5;
constexpr int kNameGroupBuild = 7;

// One double quote at the start and one at the end are dropped.
QString unquoteReleaseNote(const QString &line)
{
    int from = 0;
    int to = line.size();
    if (to > from && line.at(from) == kQuote)
        ++from;
    // Testing the length again keeps a line that is one lone quote from losing it twice; it
    // becomes an empty note. Inner quotes stay: "a"b" gives a"b.
    if (to > from && line.at(to - 1) == kQuote)
        --to;
    return line.mid(from, to - from);
}

// True for a marker that cannot stand inside release notes, which shows that their end marker is
// missing. A second [RELEASENOTES-START] is not among them and is kept as note text.
bool breaksReleaseNotes(const QString &line)
{
    return line.startsWith(kMarkerUploaderInfo) || line.startsWith(kMarkerHexContentStart)
        || line.startsWith(kMarkerHexContentEnd) || line.startsWith(kMarkerFirmwareStart)
        || line.startsWith(kMarkerFirmwareEnd);
}

} // namespace

FirmwareHandler::FirmwareHandler(QObject *parent)
    : QObject(parent)
{
    clear();
}

FirmwareHandler::~FirmwareHandler() = default;

// The result is false in every case, so that a reader can report and leave in one return
// statement; errors may be null.
bool FirmwareHandler::fail(QStringList *errors, const QString &message)
{
    if (errors)
        errors->append(message);
    return false;
}

void FirmwareHandler::clear()
{
    // overlongLine is not reset here; parseFirmwareFile() does that before it reads.
    firmwareMap.clear();
    loaded = false;
    sourceName.clear();
    infoProductName.clear();
    infoDate.clear();
    infoBuild.clear();
}

// ---- Reading -----------------------------------------------------------------

bool FirmwareHandler::parseFirmwareFile(const QString &fileName, QStringList *errors)
{
    clear();
    // Must be 0 before reading starts, as readLine() delivers nothing while it is above 0.
    overlongLine = 0;
    QStringList messages;
    bool ok = readSource(fileName, &messages);
    if (overlongLine > 0) {
        // The reader stopped at the line that broke the bound, whatever the
        // part that read it made of the end: that line is the error.
        ok = false;
        // Replaces the follow-up message. If the long line stood in the release notes, for
        // example, the reader would otherwise report just that extracting them failed.
        messages = QStringList{overlongLineText(fileName)};
    }
    if (errors)
        errors->append(messages);
    if (ok)
        return true;
    // Nothing of a broken source stays: no records, no package information.
    clear();
    return false;
}

bool FirmwareHandler::readLine(QTextStream &stream, QString &line, int &lineCounter)
{
    // A failed read leaves line empty, and readPackageBlock() relies on that when it ignores the
    // result.
    line.clear();
    // After one overlong line every further call fails, so each nested reading loop ends without a
    // check of its own.
    if (overlongLine > 0)
        return false;
    // One character more than the bound tells a line at the bound from a
    // longer one; the stream reads no further than that.
    if (!stream.readLineInto(&line, kMaxLineLength + 1))
        return false;
    // Counts from 1, so the number can go into messages as it is.
    ++lineCounter;
    if (line.size() > kMaxLineLength) {
        overlongLine = lineCounter;
        line.clear();
        return false;
    }
    return true;
}

QString FirmwareHandler::overlongLineText(const QString &fileName) const
{
    return tr("Error parsing file %1 - line %2 is longer than %3 characters; the file is no "
              "firmware package or Intel HEX file.")
        .arg(fileName, QString::number(overlongLine), QString::number(kMaxLineLength));
}

bool FirmwareHandler::readSource(const QString &fileName, QStringList *errors)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return fail(errors, tr("Error opening hex file %1, Error: %2").arg(fileName, file.errorString()));

    QTextStream stream(&file);
    // Records are collected apart and become the store only when the whole
    // source has been read.
    tFirmwareMap records;
    // Passed by reference to the block readers, so that line numbers in messages count from the
    // top of the file and not from the block.
    int lineCounter = 0;
    bool uploaderInfoSeen = false;
    QString line;
    // readLine() is false at the end of the stream; asking atEnd() for
    // every line would ask the file for its size each time.
    while (readLine(stream, line, lineCounter)) {
        if (line.startsWith(kMarkerUploaderInfo)) {
            if (!readUploaderInfo(line))
                return fail(errors, tr("Error parsing file %1 - Invalid UPLOADERINFO").arg(fileName));
            uploaderInfoSeen = true;
        } else if (line.startsWith(kMarkerFirmwareStart)) {
            const QRegularExpressionMatch header = firmwareHeaderPattern().match(line);
            if (header.hasMatch()
                && !readPackageBlock(stream, lineCounter, fileName, header, records, errors))
                return false;
        } else if (line.startsWith(kRecordStart)) {
            // The image lines of a block are read by way of readPackageBlock(), so a record line
            // that reaches this loop stands outside any block. After [UPLOADERINFO] that is an
            // error; without it the source is taken as a plain HEX file.
            if (uploaderInfoSeen)
                return fail(errors, tr("Error parsing file %1 - Invalid hex file - [UPLOADERINFO] "
                                       "previously detected.")
                                        .arg(fileName));
            // This reads the file again from its start to its end, which is why the loop returns
            // afterwards instead of going on.
            if (!readPlainFile(stream, lineCounter, fileName, records, errors))
                return false;
            // A plain file has no package information, so its own name stands in for the product
            // name.
            infoDate.clear();
            infoBuild.clear();
            infoProductName = QFileInfo(fileName).fileName();
            firmwareMap.swap(records);
            loaded = true;
            sourceName = fileName;
            return true;
        }
        // Keep the window and the caller's waiting notice painting.
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }

    // Package information alone is not enough: at least one block must have given a record. The
    // reverse is accepted, and a package without [UPLOADERINFO] loads with empty information.
    if (records.isEmpty())
        return fail(errors, tr("Error parsing file %1 - No firmwware content found.").arg(fileName));
    firmwareMap.swap(records);
    loaded = true;
    sourceName = fileName;
    return true;
}

bool FirmwareHandler::readUploaderInfo(const QString &line)
{
    const QRegularExpressionMatch withBuild = uploaderInfoBuildPattern().match(line);
    if (withBuild.hasMatch()) {
        infoDate = withBuild.captured(1);
        infoBuild = withBuild.captured(2);
        infoProductName = withBuild.captured(3);
        return true;
    }
    // The second form carries a product number in place of build and name; the number is stored as
    // the product name.
    const QRegularExpressionMatch withNumber = uploaderInfoNumberPattern().match(line);
    if (withNumber.hasMatch()) {
        infoDate = withNumber.captured(1);
        // Cleared so that the build of an earlier [UPLOADERINFO] line in the same file does not
        // stay beside the new date.
        infoBuild.clear();
        infoProductName = withNumber.captured(2);
        return true;
    }
    return false;
}

bool FirmwareHandler::readPackageBlock(QTextStream &stream, int &lineCounter,
                                       const QString &fileName,
                                       const QRegularExpressionMatch &header,
                                       tFirmwareMap &records, QStringList *errors)
{
    tFirmwareData record;
    const QString moduleTypeText = header.captured(1);
    record.moduleTypeText = moduleTypeText;
    // The header pattern guarantees 0x and four hex digits, so the conversion cannot fail or
    // exceed 16 bits: 0x01A0 gives 416.
    record.moduleType = static_cast<quint16>(moduleTypeText.midRef(2).toUInt(nullptr, 16));

    bool ok = false;
    const QString systemTypeText = header.captured(2);
    // The pattern lets through digits only, so ok turns false just for a number too large for int,
    // such as 2147483648.
    const int systemType = systemTypeText.toInt(&ok, 10);
    if (!ok)
        return fail(errors, tr("Error parsing file %1 - Invalid FIRMWARE-START STYPE=\"%2\"")
                                .arg(fileName, systemTypeText));
    record.systemType = static_cast<quint8>(systemType & 0xFF);
    // The header's program type is only checked; the image's own comment line
    // or information structure gives the program type.
    const QString programTypeText = header.captured(3);
    programTypeText.toInt(&ok, 10);
    if (!ok)
        return fail(errors, tr("Error parsing file %1 - Invalid FIRMWARE-START PTYPE=\"%2\"")
                                .arg(fileName, programTypeText));
    record.versionText = header.captured(4);
    record.versionNumber = tFirmwareDetails::versionNumberFromText(record.versionText);
    record.build = header.captured(5);
    record.fileName = header.captured(6);

    QString line;
    // The result can be ignored: at the end of the stream line is empty, fits neither marker, and
    // the block fails at the [HEXCONTENT-START] test.
    readLine(stream, line, lineCounter);
    if (line.startsWith(kMarkerReleaseNotesStart)) {
        bool notesEnded = false;
        while (readLine(stream, line, lineCounter)) {
            if (line.startsWith(kMarkerReleaseNotesEnd)) {
                notesEnded = true;
                break;
            }
            // Leaving here, like running out of lines, keeps notesEnded false and makes the whole
            // read fail, rather than swallowing the next block as notes.
            if (breaksReleaseNotes(line))
                break;
            record.releaseNotes.append(unquoteReleaseNote(line));
        }
        if (!notesEnded)
            return fail(errors, tr("Extracting release notes failed"));
        // The notes are optional, but when present the line right after their end marker must open
        // the hex content; even a blank line between them is an error.
        readLine(stream, line, lineCounter);
    }
    if (!line.startsWith(kMarkerHexContentStart))
        return fail(errors, tr("Error parsing file %1 - Invalid hex file - [HEXCONTENT-START] not "
                               "detected")
                                .arg(fileName));

    record.encoding = 0;
    record.encodingKey.clear();
    record.versionInfoKind = VersionInfoUndetermined;
    if (!parseHexContent(stream, lineCounter, errors, record.moduleType, record.systemType,
                         record.versionText, record.build, record.versionInfoKind,
                         record.programType, record.encoding, record.encodingKey,
                         record.hexLines))
        return false;
    // The version number stays the header's.
    record.moduleTypeText = tFirmwareDetails::moduleTypeToText(record.moduleType);

    // Equal keys lie next to each other in the map, so the walk starts at the first record of this
    // module type and ends at the first other key. The comparison covers this source alone,
    // because records starts out empty for each file.
    for (auto it = records.constFind(record.moduleType);
         it != records.cend() && it.key() == record.moduleType; ++it) {
        if (it.value().isDuplicateOf(record)) {
            return fail(errors, tr("Error parsing file %1 - Duplicate [FIRMWARE-START] MTYPE=\"%2\" "
                                   "STYPE=\"%3\" PTYPE=\"%4\" VERSION=\"%5\" BUILD=\"%6\"")
                                    .arg(fileName, record.moduleTypeText,
                                         QString::number(record.systemType),
                                         QString::number(record.programType), record.versionText,
                                         record.build));
        }
    }
    // Filed under the module type as it stands after parseHexContent(), the same value the
    // duplicate check used.
    records.insert(record.moduleType, record);
    return true;
}

bool FirmwareHandler::readPlainFile(QTextStream &stream, int &lineCounter, const QString &fileName,
                                    tFirmwareMap &records, QStringList *errors)
{
    tFirmwareData record;
    // Starting values for a file whose name tells nothing; the name, where it matches, overrides
    // the version.
    record.moduleTypeText = QStringLiteral("0x0000");
    record.versionText = QStringLiteral("0.00");
    record.fileName = fileName;

    // The validator sees the whole file, comment lines before the first
    // record included, with line numbers from the top.
    stream.seek(0);
    // Goes with the seek: without the reset, the lines already read would be counted twice.
    lineCounter = 0;

    const QRegularExpressionMatch name = plainFileNamePattern().match(fileName);
    if (name.hasMatch()) {
        // The name's four digits are read as hexadecimal: 0012 gives 0x0012, which is 18.
        const QString type = name.captured(kNameGroupModuleType);
        if (!type.isEmpty())
            record.moduleType = static_cast<quint16>(type.toUInt(nullptr, 16));
        // File names write the version with an underscore; 1_05 becomes 1.05, the form used in the
        // version texts.
        const QString version = name.captured(kNameGroupVersion);
        if (!version.isEmpty())
            record.versionText = QString(version).replace(QLatin1Char('_'), QLatin1Char('.'));
        const QString build = name.captured(kNameGroupBuild);
        if (!build.isEmpty())
            record.build = build;
    }

    if (!parseHexContent(stream, lineCounter, errors, record.moduleType, record.systemType,
                         record.versionText, record.build, record.versionInfoKind,
                         record.programType, record.encoding, record.encodingKey,
                         record.hexLines))
        return false;
    record.moduleTypeText = tFirmwareDetails::moduleTypeToText(record.moduleType);
    // Derived after the image has been parsed, from the version text as it then stands; in a
    // package block the number comes from the header instead.
    record.versionNumber = tFirmwareDetails::versionNumberFromText(record.versionText);
    records.insert(record.moduleType, record);
    return true;
}

// ---- Store ---------------------------------------------------------------------

void FirmwareHandler::addFirmware(quint16 moduleType, const tFirmwareData &data)
{
    // QMultiMap places a new value in front of those of an equal key.
    firmwareMap.insert(moduleType, data);
}

QList<quint16> FirmwareHandler::moduleTypes() const
{
    // Each type once, in ascending order, however many records it has.
    return firmwareMap.uniqueKeys();
}

QList<tFirmwareData> FirmwareHandler::versionsAscending(quint16 moduleType, int programType) const
{
    // Records of one type come newest-added first; a later one with the same
    // version-build text replaces the earlier, so the first added remains.
    QMap<QString, tFirmwareData> versions;
    for (auto it = firmwareMap.constFind(moduleType);
         it != firmwareMap.cend() && it.key() == moduleType; ++it) {
        // Filtering before the insert matters: an application and a bootloader may share a
        // version-build text, and one would otherwise replace the other.
        if (it.value().programType == programType)
            versions.insert(it.value().versionBuildText(), it.value());
    }
    // Oldest first in the version order that the upgrade decision uses.
    // Texts that the order holds equal (1.5 and 1.05, 1.0A and 1.0a, the
    // builds x and 0) keep their plain text order, so that every text has one
    // fixed place; as the map already walks its keys in that order, a stable
    // sort keeps it.
    QList<tFirmwareData> ordered = versions.values();
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const tFirmwareData &a, const tFirmwareData &b) {
                         // Has to be a strict less-than: texts that compare equal must give false
                         // in both directions, or the sort's precondition is broken.
                         return VersionOrder::compareVersionBuild(a.versionText, a.build,
                                                                  b.versionText, b.build)
                                < 0;
                     });
    return ordered;
}

QList<tFirmwareData> FirmwareHandler::firmwareDataList(quint16 moduleType, int programType,
                                                       int order) const
{
    QList<tFirmwareData> result;
    const QList<tFirmwareData> versions = versionsAscending(moduleType, programType);
    for (const tFirmwareData &data : versions) {
        // Just the value 1 turns the order round, by putting each record in front; any other value
        // leaves it ascending.
        if (order == kOrderDescending)
            result.prepend(data);
        else
            result.append(data);
    }
    return result;
}

// Same selection and order as firmwareDataList(), so for equal arguments the entries at one index
// describe the same record.
tFirmwareDetailsList FirmwareHandler::firmwareDetailsList(quint16 moduleType, int programType,
                                                          int order) const
{
    tFirmwareDetailsList result;
    const QList<tFirmwareData> versions = versionsAscending(moduleType, programType);
    for (const tFirmwareData &data : versions) {
        if (order == kOrderDescending)
            result.prepend(data.details());
        else
            result.append(data.details());
    }
    return result;
}

// Lists the version-build texts, which are unique here because versionsAscending() uses them as
// its keys.
QStringList FirmwareHandler::availableVersions(quint16 moduleType, int programType, int order) const
{
    QStringList result;
    const QList<tFirmwareData> versions = versionsAscending(moduleType, programType);
    for (const tFirmwareData &data : versions) {
        if (order == kOrderDescending)
            result.prepend(data.versionBuildText());
        else
            result.append(data.versionBuildText());
    }
    return result;
}

void FirmwareHandler::listAvailableFirmwares(QStringList &lines) const
{
    if (sourceName.startsWith(kRecordStart))
        lines.append(tr("Available firmwares:"));
    else
        lines.append(tr("Available firmwares from file: %1").arg(QFileInfo(sourceName).fileName()));
    // The columns are 18, 33 and 15 characters wide. The rows match through the fixed spaces
    // around the type number, kListingNameWidth and the padded labels, so a change to one needs
    // the others changed too.
    lines.append(tr("    Module type   Module description               Firmware type  Version"));

    bool listed = false;
    const QList<quint16> types = moduleTypes();
    for (const quint16 type : types) {
        // Upper case applies to the digits alone and leaves the 0x small: type 0x1a0 is shown as
        // 0x01A0. A description longer than the fill width is not cut and pushes the later columns
        // right.
        const QString prefix = QStringLiteral("      0x")
            + QStringLiteral("%1").arg(type, 4, 16, QLatin1Char('0')).toUpper()
            + QStringLiteral("      ")
            + KSHandler::moduleTypeText(type, 0).leftJustified(kListingNameWidth, QLatin1Char(' '));
        // Just these two program types are listed. A store that holds nothing else still ends with
        // the "No firmwares found" line.
        const struct
        {
            int programType;
            QString label;
        } parts[] = {
            {ProgramTypeBootloader, tr("Bootloader     ")},
            {ProgramTypeApplication, tr("Application    ")},
        };
        for (const auto &part : parts) {
            // Descending order puts the newest version of each part first.
            const QStringList versions = availableVersions(type, part.programType, kOrderDescending);
            for (const QString &version : versions) {
                lines.append(prefix + part.label + version);
                listed = true;
            }
        }
    }
    if (!listed)
        lines.append(tr("      ** No firmwares found **"));
    // The empty line closes the listing and sets it off from whatever the caller appends next.
    lines.append(QString());
}
