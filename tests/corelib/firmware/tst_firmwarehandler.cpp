// ctest-label: unit
// Reading firmware packages and plain Intel-HEX files: the exact message of
// every broken input, the version information found in images, plain file
// names, and the store's lookups, version order and listing.
#include "firmwarefixtures.h"
#include "firmwarehandler.h"
#include "flashtest.h"

using namespace fwtest;

namespace {

// Module type line for 0x30, the type that header() writes when called without arguments, so the
// two agree in most blocks built here.
const QString kModuleType30 = QStringLiteral(";MODULETYPE=0030h");
// Carries exactly 32 hex digits. The 31- and 33-digit rows are made from it by cutting or adding
// one digit.
const QString kKey32 = QStringLiteral(";ENCODINGKEY=00112233445566778899AABBCCDDEEFF");
// An encoded image needs this line together with the key line; rows below show that either one
// alone is refused.
const QString kEncoding1 = QStringLiteral(";ENCODING=0001");

// Payload bytes are the same for every address, because the tests look at how records are stored
// and counted, not at what they hold. Pass another address to get a second record that differs
// from the first.
QString dataLine(quint16 address = 0)
{
    return dataRecord(address, QByteArray::fromHex("0C940000"));
}

// Zero-terminated text padded to a 16-byte record.
QByteArray asciiz(const char *text)
{
    // The text must be shorter than 16 characters, or no terminating zero is left. "2.07-A1" has 7
    // characters and so gets 9 zero bytes.
    QByteArray data(text);
    data.append(QByteArray(16 - data.size(), '\0'));
    return data;
}

QStringList package(const QStringList &body)
{
    return QStringList{uploaderInfo(), QString()} + body;
}

// Joins blocks into one list of lines. The initializer list lets callers write the blocks of a
// package in file order inside braces.
QStringList concat(std::initializer_list<QStringList> parts)
{
    QStringList all;
    for (const QStringList &part : parts)
        all += part;
    return all;
}

// Line number (from 1) of the first line equal to text.
int lineOf(const QStringList &lines, const QString &text)
{
    // indexOf() gives -1 for a text that is not there, so the result is then 0, which is no valid
    // line number. With repeated lines the first one counts, so the text looked for must not occur
    // earlier in the list.
    return lines.indexOf(text) + 1;
}

} // namespace


// Feeds FirmwareHandler with files written on the fly and checks messages, parsed records and
// lookups. Qt Test runs a slot ending in _data first to fill a table, then runs the slot of the
// same name without that ending once per row. The class has no fields: each test makes its own
// handler and, where files are needed, its own FixtureDir, so tests do not depend on their order.
class TestFirmwareHandler : public QObject
{
    Q_OBJECT

private slots:
    void brokenSourceFailsWithExactMessage_data();
    void brokenSourceFailsWithExactMessage();
    void imageFieldsComeFromHeaderCommentsAndEmbeddedInfo_data();
    void imageFieldsComeFromHeaderCommentsAndEmbeddedInfo();
    void hexDigitHelpers();
    void plainFileNameGivesVersionAndBuild_data();
    void plainFileNameGivesVersionAndBuild();
    void plainFileIsDescribedByItsName();
    void uploaderInfoFormsAndOverwrite();
    void releaseNotesLoseTheirQuotes();
    void windowsLineEndsReadLikeUnixOnes();
    void lineAtTheLengthBoundIsRead();
    void failedReadLeavesNothingOfThePackage();
    void duplicateAtSecondBlockFailsWithoutHalfStore();
    void lookupsOrderVersionsAsNumbers();
    void sameVersionTextKeepsTheFirstInPackage();
    void detailsListMatchesDataList();
    void listingShowsEveryVersionNewestFirst();
    void listingOfEmptyStore();
    void resourcePackageIsListedWithoutFileName();
};

// ---- Broken inputs --------------------------------------------------------------

void TestFirmwareHandler::brokenSourceFailsWithExactMessage_data()
{
    // An empty list serves two rows, a missing file and an empty one; the create column tells them
    // apart.
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QString>("message"); // "{file}" stands for the path as passed
    // False leaves the file unwritten, so the handler gets a path at which nothing exists.
    QTest::addColumn<bool>("create");

    // Has the shape of a record but ends in two characters that are no hex digits.
    const QString notHex = QStringLiteral(":10000000ZZ");
    QTest::newRow("record-not-hex")
        << QStringList{kModuleType30, notHex, eofRecord()}
        << "Hex file error, line 2 is not a valid Intel HEX line." << true;
    // One digit short of the end record. There is no module type line either, yet the record error
    // is reported, so records are checked as they are read and the missing module type is noticed
    // later.
    QTest::newRow("record-too-short")
        << QStringList{QStringLiteral(":00000001F")}
        << "Hex file error, line 1 is not a valid Intel HEX line." << true;
    // The line is not trimmed before the check: one space after a correct end record makes it
    // invalid.
    QTest::newRow("record-trailing-space")
        << QStringList{kModuleType30, QStringLiteral(":00000001FF ")}
        << "Hex file error, line 2 is not a valid Intel HEX line." << true;
    // A second end record right after the first is still noticed, although other text after the
    // end of a plain image does no harm, as plainFileIsDescribedByItsName shows.
    QTest::newRow("duplicate-eof")
        << QStringList{kModuleType30, dataLine(), eofRecord(), eofRecord()}
        << "Hex file error, line 4, duplicate End Of File marker." << true;
    // The end record is recognised by its upper-case text. In lower case it passes as an ordinary
    // record, so the image ends with neither an end record nor an encoding.
    QTest::newRow("lowercase-eof-does-not-count")
        << QStringList{kModuleType30, dataLine(), QStringLiteral(":00000001ff")}
        << "Hex file error, neither \"Intel Hex EOF\" nor \"Encoding\" found." << true;

    // The second line differs in letter case, number of digits and value. It still counts as a
    // duplicate, so the keyword is matched without regard to case and the value plays no part.
    QTest::newRow("duplicate-moduletype")
        << QStringList{kModuleType30, QStringLiteral(";moduletype=31h"), dataLine(), eofRecord()}
        << "Hex file error, line 2, duplicate moduletype definition." << true;
    // Repeating the same value is an error too; a harmless repetition is not let through.
    QTest::newRow("duplicate-systemtype")
        << QStringList{kModuleType30, ";SYSTEMTYPE=1", ";SYSTEMTYPE=1", dataLine(), eofRecord()}
        << "Hex file error, line 3, duplicate systemtype definition." << true;
    // 4294967296 is 2 to the power of 32, the first number that does not fit in 32 bits.
    QTest::newRow("faulty-systemtype-beyond-32-bits")
        << QStringList{kModuleType30, ";SYSTEMTYPE=4294967296", dataLine(), eofRecord()}
        << "Hex file error, line 2, faulty systemtype definition." << true;
    // Dot and underscore are both accepted between major and minor, so the second line is a real
    // version line and fails as a duplicate, not as a faulty one.
    QTest::newRow("duplicate-version")
        << QStringList{kModuleType30, ";VERSION=1.00", ";VERSION=1_01", dataLine(), eofRecord()}
        << "Hex file error, line 3, duplicate version definition." << true;
    QTest::newRow("duplicate-programtype")
        << QStringList{kModuleType30, ";PROGRAMTYPE=0", ";PROGRAMTYPE=0", dataLine(), eofRecord()}
        << "Hex file error, line 3, duplicate programtype definition." << true;
    // The program types used in these tests are 0 and 1, so 2 is the first value above them.
    QTest::newRow("faulty-programtype-2")
        << QStringList{kModuleType30, ";PROGRAMTYPE=2", dataLine(), eofRecord()}
        << "Hex file error, line 2, faulty programtype definition." << true;
    QTest::newRow("duplicate-encoding")
        << QStringList{kModuleType30, kEncoding1, ";ENCODING=02", kKey32, dataLine()}
        << "Hex file error, line 3, duplicate encoding definition." << true;
    QTest::newRow("duplicate-encodingkey")
        << QStringList{kModuleType30, kEncoding1, kKey32, kKey32, dataLine()}
        << "Hex file error, line 4, duplicate encodingkey definition." << true;
    // Drops the last digit. With the next row, which adds one, this pins the key length to exactly
    // 32 digits from both sides.
    QTest::newRow("encodingkey-31-digits")
        << QStringList{kModuleType30, kEncoding1, kKey32.left(kKey32.size() - 1), dataLine()}
        << "Hex file error, line 3, faulty encodingkey definition." << true;
    QTest::newRow("encodingkey-33-digits")
        << QStringList{kModuleType30, kEncoding1, kKey32 + "0", dataLine()}
        << "Hex file error, line 3, faulty encodingkey definition." << true;

    // Package markers are refused inside an image even when the file is a plain one with no blocks
    // around it.
    QTest::newRow("marker-inside-plain-image")
        << QStringList{kModuleType30, "[FIRMWARE-END]", dataLine(), eofRecord()}
        << "Hex file error, line 2, unexpected marker [FIRMWARE-END] found." << true;
    QTest::newRow("empty-line-before-moduletype")
        << QStringList{QString(), kModuleType30, dataLine(), eofRecord()}
        << "Hex file error, line 1 does not start with either \":\" or \";\"" << true;

    // An image has to show its completeness in one of two ways, by an end record or by encoding
    // lines. This one has neither.
    QTest::newRow("no-eof-no-encoding")
        << QStringList{kModuleType30, dataLine()}
        << "Hex file error, neither \"Intel Hex EOF\" nor \"Encoding\" found." << true;
    // The key line alone already marks the image as encoded, so the message names the absent
    // ENCODING line and not the absent end record.
    QTest::newRow("key-without-encoding")
        << QStringList{kModuleType30, kKey32, dataLine()}
        << "Hex file error, missing ENCODING definition." << true;
    QTest::newRow("encoding-without-key")
        << QStringList{kModuleType30, kEncoding1, dataLine()}
        << "Hex file error, missing ENCODINGKEY definition." << true;
    // Plain images close with an end record and encoded ones do not, so finding both is a
    // contradiction.
    QTest::newRow("eof-with-encoding")
        << QStringList{kModuleType30, kEncoding1, kKey32, dataLine(), eofRecord()}
        << "Hex file error, \"Intel Hex EOF\" in combination with \"Encoding\" is not expected."
        << true;
    // ENCODING is missing here as well, but the clash with the end record is what gets reported,
    // so that check comes before the one for missing lines.
    QTest::newRow("eof-with-key-only")
        << QStringList{kModuleType30, kKey32, dataLine(), eofRecord()}
        << "Hex file error, \"Intel Hex EOF\" in combination with \"Encoding\" is not expected."
        << true;
    QTest::newRow("missing-moduletype")
        << QStringList{dataLine(), eofRecord()} << "Hex file error, missing moduletype." << true;
    // The embedded structure names module type 0x30, and a module type line is required all the
    // same.
    QTest::newRow("structure-does-not-stand-in-for-moduletype")
        << QStringList{linearRecord(0), dataRecord(0x100, infoStructure(0x30, 0, 105, 1)), eofRecord()}
        << "Hex file error, missing moduletype." << true;
    // Module type, encoding and key are complete, so the absence of any record is the one thing
    // left to report.
    QTest::newRow("missing-hex-content")
        << package(block(header(), {kModuleType30, kEncoding1, kKey32}))
        << "Hex file error, missing hex content." << true;

    // Package structure.
    QTest::newRow("file-missing") << QStringList() << "Error opening hex file {file}, Error: No such file or directory" << false;
    // A date alone is not enough. uploaderInfoFormsAndOverwrite reads a line with a date and a
    // product number but no build, so the build can be left out while the product cannot.
    QTest::newRow("uploaderinfo-invalid")
        << QStringList{"[UPLOADERINFO] DATE=\"2026\"", header()}
        << "Error parsing file {file} - Invalid UPLOADERINFO" << true;
    // 2147483648 is one above the largest signed 32-bit number. The message repeats the attribute
    // text as written in the header.
    QTest::newRow("stype-beyond-32-bits")
        << package(block(header("0x0030", "2147483648"), simpleImage()))
        << "Error parsing file {file} - Invalid FIRMWARE-START STYPE=\"2147483648\"" << true;
    QTest::newRow("ptype-beyond-32-bits")
        << package(block(header("0x0030", "0", "99999999999"), simpleImage()))
        << "Error parsing file {file} - Invalid FIRMWARE-START PTYPE=\"99999999999\"" << true;
    // The image follows the header directly. The next two rows reach the same message after
    // release notes and at the end of the file, so the marker is demanded on each of these paths.
    QTest::newRow("hexcontent-start-missing")
        << package(QStringList{header()} + simpleImage())
        << "Error parsing file {file} - Invalid hex file - [HEXCONTENT-START] not detected" << true;
    QTest::newRow("hexcontent-start-missing-after-notes")
        << package(QStringList{header(), "[RELEASENOTES-START]", "\"note\"", "[RELEASENOTES-END]"}
                   + simpleImage())
        << "Error parsing file {file} - Invalid hex file - [HEXCONTENT-START] not detected" << true;
    QTest::newRow("hexcontent-start-missing-at-end-of-file")
        << package({header()})
        << "Error parsing file {file} - Invalid hex file - [HEXCONTENT-START] not detected" << true;
    // A line that is itself a marker breaks off open notes. Marker text inside a quoted note is
    // harmless, as releaseNotesLoseTheirQuotes shows. This message carries no path, so the row has
    // no {file} in it.
    QTest::newRow("notes-broken-by-marker")
        << package(QStringList{header(), "[RELEASENOTES-START]", "\"note\"", "[HEXCONTENT-START]"}
                   + simpleImage())
        << "Extracting release notes failed" << true;
    QTest::newRow("notes-broken-by-end-of-file")
        << package({header(), "[RELEASENOTES-START]", "\"note\""})
        << "Extracting release notes failed" << true;
    // Two records are duplicates when module type, system type, program type, version and build
    // agree; the message lists these five values.
    QTest::newRow("duplicate-block")
        << package(concat({block(header(), simpleImage()), block(header(), simpleImage())}))
        << "Error parsing file {file} - Duplicate [FIRMWARE-START] MTYPE=\"0x0030\" STYPE=\"0\" "
           "PTYPE=\"0\" VERSION=\"1.05\" BUILD=\"12\"" << true;
    // The finished records are compared: the image's version line decides,
    // and the header's PTYPE is not the program type.
    const QStringList versioned{kModuleType30, ";VERSION=2.00-3", dataLine(), eofRecord()};
    QTest::newRow("duplicate-by-image-version")
        << package(concat({block(header("0x0030", "0", "1", "1.05", "12"), versioned),
                           block(header("0x0030", "0", "1", "1.06", "13"), versioned)}))
        << "Error parsing file {file} - Duplicate [FIRMWARE-START] MTYPE=\"0x0030\" STYPE=\"0\" "
           "PTYPE=\"0\" VERSION=\"2.00\" BUILD=\"3\"" << true;
    // A record at this place would begin a plain image, but the uploader line has already made the
    // file a package, where an image has to stand inside a block.
    QTest::newRow("record-after-uploaderinfo")
        << QStringList{uploaderInfo(), eofRecord()}
        << "Error parsing file {file} - Invalid hex file - [UPLOADERINFO] previously detected." << true;
    // "1.5" has one minor digit where a header needs two, so the line is not taken as a header and
    // opens no block. The lines after it then count as image content outside a block.
    QTest::newRow("unmatched-header-after-uploaderinfo")
        << package(block(header("0x0030", "0", "0", "1.5"), simpleImage()))
        << "Error parsing file {file} - Invalid hex file - [UPLOADERINFO] previously detected." << true;

    QStringList runsIntoOwnEnd = package(block(header(), simpleImage()));
    // The removal has to come before lineOf() is called below, since taking lines out shifts the
    // number of the line where the error is expected.
    runsIntoOwnEnd.removeAll(QStringLiteral("[HEXCONTENT-END]"));
    QTest::newRow("image-lacks-hexcontent-end")
        << runsIntoOwnEnd
        << QStringLiteral("Hex file error, line %1, unexpected marker [FIRMWARE-END] found.")
               .arg(lineOf(runsIntoOwnEnd, "[FIRMWARE-END]"))
        << true;
    // Uses another module type than the first header so that its text is different. With equal
    // headers lineOf() would find the first one and give the wrong line number.
    const QString secondHeader = header("0x0031");
    // The first block has neither an end marker for its content nor one for itself, so the image
    // reader runs straight into the header of the second block.
    QStringList runsIntoNext = package(QStringList{header(), "[HEXCONTENT-START]"} + simpleImage()
                                       + block(secondHeader, simpleImage(0x31)));
    QTest::newRow("image-runs-into-next-block")
        << runsIntoNext
        << QStringLiteral("Hex file error, line %1, unexpected marker %2 found.")
               .arg(lineOf(runsIntoNext, secondHeader))
               .arg(secondHeader)
        << true;
    // Free text is passed over between blocks, as the row no-block shows, but not inside the
    // content of a block.
    QStringList freeText = package(block(header(), QStringList{"garbage"} + simpleImage()));
    QTest::newRow("free-text-before-moduletype")
        << freeText
        << QStringLiteral("Hex file error, line %1 does not start with either \":\" or \";\"")
               .arg(lineOf(freeText, "garbage"))
        << true;

    // A line longer than the bound ends the read wherever it stands, with
    // its number; nothing read before it stays.
    const QString overlong(FirmwareHandler::kMaxLineLength + 1, QLatin1Char('A'));
    // The limit is written out in this text, while the test lines take their length from
    // kMaxLineLength; a change of one needs a change of the other. arg() fills in the line number
    // here, and {file} stays until the test function knows the path.
    const QString overlongText = QStringLiteral(
        "Error parsing file {file} - line %1 is longer than 65536 characters; the file is no "
        "firmware package or Intel HEX file.");
    QTest::newRow("binary-without-line-ends")
        << QStringList{QString(4 * FirmwareHandler::kMaxLineLength, QChar(0))} << overlongText.arg(1)
        << true;
    // Begins like a record and continues with valid hex digits, yet the length is what gets
    // reported. The length check therefore comes before the check of the record.
    const QString longRecord = QLatin1Char(':') + overlong;
    // The first block is complete and correct. As the test function expects an empty store after
    // the failure, this row also shows that a block already read is not kept.
    const QStringList recordInSecondBlock = package(
        concat({block(header("0x0034"), simpleImage(0x34)),
                block(header(), {kModuleType30, dataLine(), longRecord, eofRecord()})}));
    QTest::newRow("overlong-record-in-second-block")
        << recordInSecondBlock << overlongText.arg(lineOf(recordInSecondBlock, longRecord)) << true;
    const QStringList longNote = package(blockWithNotes(header(), simpleImage(), {overlong}));
    QTest::newRow("overlong-release-note")
        << longNote << overlongText.arg(lineOf(longNote, overlong)) << true;
    // The long line comes after the last block, so the reader must go on to the end of the file.
    // It is the last line, which makes its number equal to the size of the list.
    const QStringList textAfterPackage = package(block(header(), simpleImage())) + QStringList{overlong};
    QTest::newRow("overlong-text-after-complete-package")
        << textAfterPackage << overlongText.arg(textAfterPackage.size()) << true;
    QTest::newRow("overlong-line-in-plain-file")
        << QStringList{kModuleType30, dataLine(), overlong, eofRecord()} << overlongText.arg(3) << true;

    // Same empty list as in file-missing, but here the file exists: it opens without error and
    // fails for lack of content.
    QTest::newRow("empty-file") << QStringList()
                                << "Error parsing file {file} - No firmwware content found." << true;
    // A comment, a stray end marker and free text outside a block are passed over without an
    // error. The read fails at the end because no block was found.
    QTest::newRow("no-block")
        << QStringList{uploaderInfo(), "; comment", "[FIRMWARE-END]", "free text"}
        << "Error parsing file {file} - No firmwware content found." << true;
}

// Writes the row's lines to a file, expects the read to fail and compares the complete message
// list. Afterwards the handler must look as if nothing had been loaded.
void TestFirmwareHandler::brokenSourceFailsWithExactMessage()
{
    QFETCH(QStringList, lines);
    QFETCH(QString, message);
    QFETCH(bool, create);

    FixtureDir dir;
    // For the missing file the path still lies inside the fixture folder, so it is certain that no
    // such file exists.
    const QString path = create ? dir.write(QStringLiteral("broken.hex"), lines)
                                : dir.path() + QStringLiteral("/missing.hex");
    FirmwareHandler handler;
    // The entry put in beforehand shows that the handler appends to the caller's list and does not
    // clear it.
    QStringList errors{QStringLiteral("earlier message")};
    QVERIFY(!handler.parseFirmwareFile(path, &errors));
    // Comparing the whole list proves that exactly one message was added. The path is put into the
    // expected text as it was passed to the handler.
    QCOMPARE(errors, (QStringList{QStringLiteral("earlier message"),
                                  QString(message).replace(QLatin1String("{file}"), path)}));
    QVERIFY(!handler.isLoaded());
    QVERIFY(handler.moduleTypes().isEmpty());
    // Source name and uploader fields are emptied too, which matters for rows that fail after a
    // valid uploader line was read.
    QCOMPARE(handler.sourceFileName(), QString());
    QCOMPARE(handler.uploaderInfoProductName(), QString());
    QCOMPARE(handler.uploaderInfoDate(), QString());
    QCOMPARE(handler.uploaderInfoBuild(), QString());
}

// ---- Version information ---------------------------------------------------------

void TestFirmwareHandler::imageFieldsComeFromHeaderCommentsAndEmbeddedInfo_data()
{
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<int>("moduleType");
    QTest::addColumn<int>("systemType");
    QTest::addColumn<int>("programType");
    QTest::addColumn<QString>("versionText");
    QTest::addColumn<QString>("build");
    // In a package this number comes from the header, even where the image changes versionText. In
    // a plain file it follows the version finally found. Header 2.00 with an embedded 1.05 thus
    // gives the text "1.05" and the number 200.
    QTest::addColumn<int>("versionNumber");
    // Rows expect 3 where an embedded structure was used or a key is present. Otherwise type 0x23
    // gives 1, while types 0x30 and 0x41 give 2.
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("encoding");
    QTest::addColumn<QString>("encodingKey");
    // Counts the stored records, address and end records included. Comment lines and empty lines
    // are not stored.
    QTest::addColumn<int>("hexLines");

    // Version 1.00 and build 1 appear in no image below, so any other version or build in a result
    // must come from the image.
    const QString h = header("0x0030", "0", "0", "1.00", "1");
    // 0x0069 is 105 and reads as version "1.05"; 0x0000000A gives build "10". Module type 0x34 and
    // program type 1 differ from the header and from the module type line, so it shows when the
    // structure has taken over.
    const QString structure105 = dataRecord(0x0100, infoStructure(0x0034, 1, 0x0069, 0x0000000A));

    QTest::newRow("structure-after-linear-record")
        << package(block(header("0x0030", "0", "0", "2.00", "1"),
                         {kModuleType30, linearRecord(0), structure105, eofRecord()}))
        << 0x34 << 0 << 1 << "1.05" << "10" << 200 << 3 << 0 << "" << 3;
    // A segment record's base is multiplied by 16: 0x1000 gives 0x10000, and adding 0xDFC0 leads
    // to 0x1DFC0. The text found there is split at the hyphen into version "2.07" and build "A1".
    QTest::newRow("version-string-after-segment-record")
        << package(block(h, {kModuleType30, segmentRecord(0x1000), dataRecord(0xDFC0, asciiz("2.07-A1")),
                             eofRecord()}))
        << 0x30 << 0 << 0 << "2.07" << "A1" << 100 << 2 << 0 << "" << 3;
    // Reaches the same address by another split: 0x1DFC times 16 is 0x1DFC0, plus 0. The text has
    // no build, and the header's build 1 is replaced by an empty one instead of being kept.
    QTest::newRow("version-string-at-segment-base-plus-address")
        << package(block(h, {kModuleType30, segmentRecord(0x1DFC), dataRecord(0x0000, asciiz("3.01")),
                             eofRecord()}))
        << 0x30 << 0 << 0 << "3.01" << "" << 100 << 2 << 0 << "" << 3;
    // The first record at the address holds no version, so the search goes on and the second
    // record is used.
    QTest::newRow("version-string-search-stays-on-without-match")
        << package(block(h, {kModuleType30, segmentRecord(0x1000), dataRecord(0xDFC0, asciiz("none")),
                             dataRecord(0xDFC0, asciiz("2.50")), eofRecord()}))
        << 0x30 << 0 << 0 << "2.50" << "" << 100 << 2 << 0 << "" << 4;
    // A linear record with 1 also puts the base at 0x10000, so the text lies at 0x1DFC0 again. It
    // is ignored, because the text is looked for after segment records and not after linear ones.
    QTest::newRow("version-string-not-looked-at-after-linear-record")
        << package(block(h, {kModuleType30, linearRecord(0x0001), dataRecord(0xDFC0, asciiz("2.07-A1")),
                             eofRecord()}))
        << 0x30 << 0 << 0 << "1.00" << "1" << 100 << 2 << 0 << "" << 3;
    // Once a structure has been read the search is over: the 9.99-1 at the text address has no
    // effect, though its records are stored.
    QTest::newRow("address-records-after-structure-change-nothing")
        << package(block(h, {kModuleType30, linearRecord(0), dataRecord(0, infoStructure(0x30, 0, 200, 5)),
                             segmentRecord(0x1000), dataRecord(0xDFC0, asciiz("9.99-1")), eofRecord()}))
        << 0x30 << 0 << 0 << "2.00" << "5" << 100 << 3 << 0 << "" << 5;
    // The reverse case: after a version text was found, a structure is ignored, and the kind stays
    // 2 instead of becoming 3.
    QTest::newRow("address-records-after-version-string-change-nothing")
        << package(block(h, {kModuleType30, segmentRecord(0x1000), dataRecord(0xDFC0, asciiz("2.07")),
                             linearRecord(0), dataRecord(0, infoStructure(0x34, 1, 300, 5)), eofRecord()}))
        << 0x30 << 0 << 0 << "2.07" << "" << 100 << 2 << 0 << "" << 5;
    QTest::newRow("only-first-structure-counts")
        << package(block(h, {kModuleType30, linearRecord(0), dataRecord(0, infoStructure(0x30, 0, 105, 1)),
                             dataRecord(0x20, infoStructure(0x31, 1, 200, 2)), eofRecord()}))
        << 0x30 << 0 << 0 << "1.05" << "1" << 100 << 3 << 0 << "" << 4;
    // 1000 splits into 10 and a remainder of 0 that is written with two digits. A build of 0 gives
    // the text "0", not an empty build.
    QTest::newRow("structure-version-with-two-decimals")
        << package(block(h, {kModuleType30, linearRecord(0), dataRecord(0, infoStructure(0x30, 0, 1000, 0)),
                             eofRecord()}))
        << 0x30 << 0 << 0 << "10.00" << "0" << 100 << 3 << 0 << "" << 3;
    // This segment record announces two bytes but carries none, so there is no base to take from
    // it. It is stored as a line, and the search begun by the linear record goes on and finds the
    // structure.
    QTest::newRow("short-address-record-not-used")
        << package(block(h, {kModuleType30, linearRecord(0), QStringLiteral(":02000002FC"),
                             dataRecord(0, infoStructure(0x30, 0, 105, 1)), eofRecord()}))
        << 0x30 << 0 << 0 << "1.05" << "1" << 100 << 3 << 0 << "" << 4;
    QTest::newRow("pic-without-info-kind-1")
        << package(block(h, simpleImage(0x23))) << 0x23 << 0 << 0 << "1.00" << "1" << 100 << 1 << 0 << "" << 2;
    QTest::newRow("avr-without-info-kind-2")
        << package(block(h, simpleImage(0x41))) << 0x41 << 0 << 0 << "1.00" << "1" << 100 << 2 << 0 << "" << 2;
    // The encoding is read as hex, so 00A1 gives 0xA1. The key raises the kind to 3, where the
    // same module type without a key gives 1. Two data records and no end record are right for an
    // encoded image.
    QTest::newRow("key-without-info-kind-3")
        << package(block(h, {";MODULETYPE=23h", ";ENCODING=00A1", kKey32, dataLine(), dataLine(0x10)}))
        << 0x23 << 0 << 0 << "1.00" << "1" << 100 << 3 << 0xA1 << "00112233445566778899AABBCCDDEEFF" << 2;
    // The underscore becomes a dot in versionText, while the number 105 still comes from the
    // header's 1.05.
    QTest::newRow("version-comment-with-hex-minor")
        << package(block(header("0x0030", "0", "0", "1.05", "1"), {kModuleType30, ";VERSION=1_0A-77", dataLine(), eofRecord()}))
        << 0x30 << 0 << 0 << "1.0A" << "77" << 105 << 2 << 0 << "" << 2;
    // The minor part 0A counts as 10, so the number is 1 times 100 plus 10, which is 110.
    QTest::newRow("header-version-hex-minor")
        << package(block(header("0x0030", "0", "0", "1.0A", ""), simpleImage()))
        << 0x30 << 0 << 0 << "1.0A" << "" << 110 << 2 << 0 << "" << 2;
    QTest::newRow("empty-line-after-moduletype-skipped")
        << package(block(h, {kModuleType30, QString(), dataLine(), eofRecord()}))
        << 0x30 << 0 << 0 << "1.00" << "1" << 100 << 2 << 0 << "" << 2;
    // Both end lines are stored, but the upper-case one alone counts as the end. If both counted,
    // this would fail as a duplicate.
    QTest::newRow("lowercase-eof-stored-but-not-counted")
        << package(block(h, {kModuleType30, QStringLiteral(":00000001ff"), eofRecord()}))
        << 0x30 << 0 << 0 << "1.00" << "1" << 100 << 2 << 0 << "" << 2;
    QTest::newRow("mixed-case-moduletype-line")
        << package(block(h, {";Moduletype=41H", dataLine(), eofRecord()}))
        << 0x41 << 0 << 0 << "1.00" << "1" << 100 << 2 << 0 << "" << 2;
    // 258 is 0x102, of which the low byte 2 is kept.
    QTest::newRow("systemtype-low-8-bits")
        << package(block(h, {kModuleType30, ";SYSTEMTYPE=258", dataLine(), eofRecord()}))
        << 0x30 << 2 << 0 << "1.00" << "1" << 100 << 2 << 0 << "" << 2;
    // 513 is 0x201, of which the low byte 1 is kept. The header's value is cut in the same way as
    // the comment line's.
    QTest::newRow("header-stype-low-8-bits")
        << package(block(header("0x0030", "513", "0", "1.00", "1"), simpleImage()))
        << 0x30 << 1 << 0 << "1.00" << "1" << 100 << 2 << 0 << "" << 2;
    // The header says program type 1, but the image has neither a program type line nor a
    // structure, so the record keeps 0.
    QTest::newRow("header-ptype-not-used")
        << package(block(header("0x0030", "0", "1", "1.00", "1"), simpleImage()))
        << 0x30 << 0 << 0 << "1.00" << "1" << 100 << 2 << 0 << "" << 2;
    // Each field that a comment line can set differs from the header here. The number 105 is the
    // one value that still comes from the header.
    QTest::newRow("comment-lines-override-header")
        << package(block(header("0x0030", "0", "0", "1.05", "12"),
                         {";MODULETYPE=0041h", ";SYSTEMTYPE=3", ";PROGRAMTYPE=1", ";VERSION=2.00-9", dataLine(), eofRecord()}))
        << 0x41 << 3 << 1 << "2.00" << "9" << 105 << 2 << 0 << "" << 2;
    // Comment lines and structure write the same fields, so the later one wins. Here the structure
    // comes last.
    QTest::newRow("structure-after-comments-overrides-them")
        << package(block(h, {kModuleType30, ";VERSION=2.00-9", ";PROGRAMTYPE=0", linearRecord(0), structure105, eofRecord()}))
        << 0x34 << 0 << 1 << "1.05" << "10" << 100 << 3 << 0 << "" << 3;
    // The same parts in the other order: the comment lines now win in type, program type, version
    // and build. The kind remains 3 because a structure was read.
    QTest::newRow("comments-after-structure-override-it")
        << package(block(h, {linearRecord(0), structure105, kModuleType30, ";VERSION=2.00-9", ";PROGRAMTYPE=0", eofRecord()}))
        << 0x30 << 0 << 0 << "2.00" << "9" << 100 << 3 << 0 << "" << 3;
    QTest::newRow("plain-file-with-leading-comments")
        << QStringList{"; plain image", kModuleType30, ";VERSION=3.00", dataLine(), eofRecord()}
        << 0x30 << 0 << 0 << "3.00" << "" << 300 << 2 << 0 << "" << 2;
    // Without a package header the number follows the structure and becomes 105, while the same
    // structure inside a package left it at the header's 100.
    QTest::newRow("plain-file-with-structure")
        << QStringList{kModuleType30, linearRecord(0), structure105, eofRecord()}
        << 0x34 << 0 << 1 << "1.05" << "10" << 105 << 3 << 0 << "" << 3;
}

// Reads one valid file per row and compares every field of the single record it must yield.
void TestFirmwareHandler::imageFieldsComeFromHeaderCommentsAndEmbeddedInfo()
{
    QFETCH(QStringList, lines);
    QFETCH(int, moduleType);
    QFETCH(int, systemType);
    QFETCH(int, programType);
    QFETCH(QString, versionText);
    QFETCH(QString, build);
    QFETCH(int, versionNumber);
    QFETCH(int, kind);
    QFETCH(int, encoding);
    QFETCH(QString, encodingKey);
    QFETCH(int, hexLines);

    FixtureDir dir;
    // The name holds no version, so in the plain-file rows version and build can come from the
    // content alone.
    const QString path = dir.write(QStringLiteral("image.hex"), lines);
    FirmwareHandler handler;
    QStringList errors;
    QVERIFY2(handler.parseFirmwareFile(path, &errors), qPrintable(errors.join('\n')));
    QVERIFY(errors.isEmpty());
    QVERIFY(handler.isLoaded());
    QCOMPARE(handler.moduleTypes(), QList<quint16>{quint16(moduleType)});

    // The lookup filters by module type and program type, so a wrong value in either shows up as
    // an empty list in the next check, before any field is compared.
    const QList<tFirmwareData> records = handler.firmwareDataList(quint16(moduleType), programType, 1);
    QCOMPARE(records.size(), 1);
    const tFirmwareData &r = records.first();
    QCOMPARE(int(r.moduleType), moduleType);
    QCOMPARE(r.moduleTypeText, tFirmwareDetails::moduleTypeToText(quint16(moduleType)));
    QCOMPARE(int(r.systemType), systemType);
    QCOMPARE(r.programType, programType);
    QCOMPARE(r.versionText, versionText);
    QCOMPARE(r.build, build);
    QCOMPARE(int(r.versionNumber), versionNumber);
    QCOMPARE(r.versionInfoKind, kind);
    QCOMPARE(int(r.encoding), encoding);
    QCOMPARE(r.encodingKey, encodingKey);
    QCOMPARE(r.hexLines.size(), hexLines);
    // Each stored line must equal one of the input lines exactly, which rules out a change of
    // letter case or any trimming.
    for (const QString &line : r.hexLines)
        QVERIFY2(lines.contains(line), qPrintable(line)); // stored unchanged
}

// The helpers take a text and the zero-based index of the first digit. Bad digits give 0 and not
// an error, so a caller cannot tell them from a real zero.
void TestFirmwareHandler::hexDigitHelpers()
{
    // Index 3 skips the colon and the digits 1 and 0.
    QCOMPARE(FirmwareHandler::hexByte(QStringLiteral(":10AB"), 3), quint8(0xAB));
    // One bad digit makes the whole byte 0; the valid 1 in front of it does not survive as 0x10.
    QCOMPARE(FirmwareHandler::hexByte(QStringLiteral(":1G"), 1), quint8(0));
    QCOMPARE(FirmwareHandler::hexWord(QStringLiteral("x1234"), 1, false), quint16(0x1234));
    // With true the first byte in the text becomes the low byte, so 12 34 gives 0x3412.
    QCOMPARE(FirmwareHandler::hexWord(QStringLiteral("x1234"), 1, true), quint16(0x3412));
    // The bad digit is in the second byte, yet the whole word becomes 0 and not 0x1200.
    QCOMPARE(FirmwareHandler::hexWord(QStringLiteral("x12Z4"), 1, false), quint16(0));
}

// ---- Plain Intel-HEX files ---------------------------------------------------------

void TestFirmwareHandler::plainFileNameGivesVersionAndBuild_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("comments");
    QTest::addColumn<QString>("versionText");
    QTest::addColumn<QString>("build");
    QTest::addColumn<int>("versionNumber");

    QTest::newRow("module-program-version-build")
        << "M0x0021-Application_2_05-77.hex" << QStringList() << "2.05" << "77" << 205;
    // The part before the version takes as much as it can: "x_1" goes to the prefix, and "2_34" is
    // left as 2.34, number 234.
    QTest::newRow("greedy-prefix-takes-one-major-digit")
        << "x_12_34.hex" << QStringList() << "2.34" << "" << 234;
    QTest::newRow("hex-minor") << "fw_1_0A.hex" << QStringList() << "1.0A" << "" << 110;
    QTest::newRow("letters-in-build") << "fw_3_10-b7.hex" << QStringList() << "3.10" << "b7" << 310;
    QTest::newRow("no-version-in-name") << "firmware.hex" << QStringList() << "0.00" << "" << 0;
    // The name is matched with a lower-case extension. The file still loads, with version 0.00 as
    // if the name held none.
    QTest::newRow("upper-case-extension-not-matched")
        << "fw_3_10.HEX" << QStringList() << "0.00" << "" << 0;
    // The line replaces the version from the name as a whole: build 77 is gone as well, and the
    // number follows to 400.
    QTest::newRow("version-line-overrides-name")
        << "M0x0021-Application_2_05-77.hex" << QStringList{";VERSION=4_00"} << "4.00" << "" << 400;
    // The folder does not disturb the match. "Bootloader" in the name has no effect on the program
    // type, since the test finds the record under 0.
    QTest::newRow("folder-in-front") << "sub/M0x0021-Bootloader_1_07-3.hex" << QStringList() << "1.07" << "3" << 107;
}

void TestFirmwareHandler::plainFileNameGivesVersionAndBuild()
{
    QFETCH(QString, name);
    QFETCH(QStringList, comments);
    QFETCH(QString, versionText);
    QFETCH(QString, build);
    QFETCH(int, versionNumber);

    FixtureDir dir;
    dir.write(name, QStringList{";MODULETYPE=0021h"} + comments + QStringList{dataLine(), eofRecord()});
    // The name is passed as written, relative to the current folder.
    const QString previous = QDir::currentPath();
    QVERIFY(QDir::setCurrent(dir.path()));
    FirmwareHandler handler;
    QStringList errors;
    // The result is kept instead of being checked at once. A failing QVERIFY2 leaves the function,
    // and the current folder would then stay changed for the tests that follow.
    const bool ok = handler.parseFirmwareFile(name, &errors);
    QDir::setCurrent(previous);
    QVERIFY2(ok, qPrintable(errors.join('\n')));

    const QList<tFirmwareData> records = handler.firmwareDataList(0x21, 0, 1);
    QCOMPARE(records.size(), 1);
    QCOMPARE(records.first().versionText, versionText);
    QCOMPARE(records.first().build, build);
    QCOMPARE(int(records.first().versionNumber), versionNumber);
    // Record and handler keep the name as passed, folder included, while the product name is the
    // bare file name.
    QCOMPARE(records.first().fileName, name);
    QCOMPARE(handler.sourceFileName(), name);
    QCOMPARE(handler.uploaderInfoProductName(), QFileInfo(name).fileName());
}

void TestFirmwareHandler::plainFileIsDescribedByItsName()
{
    FixtureDir dir;
    // Version 1.05 comes from the name and the program type from the comment line. The text after
    // the end record would be an error inside an image, but the read has ended by then.
    const QString path = dir.write(QStringLiteral("M0x0030-Bootloader_1_05.hex"),
                                   {";MODULETYPE=0030h", ";PROGRAMTYPE=1", dataLine(), eofRecord(),
                                    "anything after the image is not read"});
    FirmwareHandler handler;
    QStringList errors;
    QVERIFY2(handler.parseFirmwareFile(path, &errors), qPrintable(errors.join('\n')));
    QCOMPARE(handler.uploaderInfoProductName(), QStringLiteral("M0x0030-Bootloader_1_05.hex"));
    QCOMPARE(handler.uploaderInfoDate(), QString());
    QCOMPARE(handler.uploaderInfoBuild(), QString());
    QCOMPARE(handler.sourceFileName(), path);
    QCOMPARE(handler.availableVersions(0x30, 1, 1), QStringList{"1.05"});
    QCOMPARE(handler.firmwareDataList(0x30, 1, 1).first().releaseNotes, QStringList());
}

// ---- Package reader ----------------------------------------------------------------

void TestFirmwareHandler::uploaderInfoFormsAndOverwrite()
{
    FixtureDir dir;
    FirmwareHandler handler;
    QStringList errors;

    // The same handler reads all three files of this test, so each step also shows that values
    // from the file before do not linger.
    QVERIFY(handler.parseFirmwareFile(dir.write("a.pkg", QStringList{uploaderInfo()} + block(header(), simpleImage())), &errors));
    QCOMPARE(handler.uploaderInfoDate(), QStringLiteral("2026-01-02"));
    QCOMPARE(handler.uploaderInfoBuild(), QStringLiteral("7"));
    QCOMPARE(handler.uploaderInfoProductName(), QStringLiteral("Test package"));

    // The PRODUCTNUMBER form, case-insensitive, and a later line overwrites.
    QVERIFY(handler.parseFirmwareFile(
        dir.write("b.pkg", QStringList{uploaderInfo(), "[UPLOADERINFO] date=\"2025-12-24\" productnumber=\"PN-4711\""}
                               + block(header(), simpleImage())),
        &errors));
    QVERIFY(errors.isEmpty());
    QCOMPARE(handler.uploaderInfoDate(), QStringLiteral("2025-12-24"));
    // The second uploader line has no BUILD, and the 7 from the first is dropped. A later line
    // replaces the whole set, not just the fields it names.
    QCOMPARE(handler.uploaderInfoBuild(), QString());
    QCOMPARE(handler.uploaderInfoProductName(), QStringLiteral("PN-4711"));

    // A package without an "[UPLOADERINFO]" line is fine.
    QVERIFY(handler.parseFirmwareFile(dir.write("c.pkg", block(header(), simpleImage())), &errors));
    QCOMPARE(handler.uploaderInfoProductName(), QString());
    QVERIFY(errors.isEmpty());
}

void TestFirmwareHandler::releaseNotesLoseTheirQuotes()
{
    FixtureDir dir;
    // Covers both quotes, a lone quote, no quotes, a leading quote only, an empty note, and a note
    // that contains marker text. The last one stays a note because the line does not begin with
    // the marker.
    const QString path = dir.write("notes.pkg", package(blockWithNotes(header(), simpleImage(),
        {"\"First line\"", "\"", "unquoted", "\"only leading", "\"\"", "\"[RELEASENOTES-START] is text here\""})));
    FirmwareHandler handler;
    QStringList errors;
    QVERIFY2(handler.parseFirmwareFile(path, &errors), qPrintable(errors.join('\n')));
    // value(0) gives a default record when the list is empty, so a failed lookup shows up in the
    // comparison below and does not end the program.
    const tFirmwareData r = handler.firmwareDataList(0x30, 0, 1).value(0);
    QCOMPARE(r.releaseNotes, (QStringList{"First line", "", "unquoted", "only leading", "",
                                          "[RELEASENOTES-START] is text here"}));
    // The record's name comes from the block header, not from the package file; in a plain file it
    // is the path that was passed.
    QCOMPARE(r.fileName, QStringLiteral("fw.hex"));
}

void TestFirmwareHandler::windowsLineEndsReadLikeUnixOnes()
{
    FixtureDir dir;
    // The second block takes its version from the embedded structure, so that path is compared
    // under both line ends as well.
    const QStringList lines = package(concat({block(header(), simpleImage(), {"\"note\""}),
                                              block(header("0x0034", "0", "0", "2.00", ""),
                                                    {";MODULETYPE=34h", linearRecord(0),
                                                     dataRecord(0, infoStructure(0x34, 1, 201, 9)), eofRecord()})}));
    FirmwareHandler unix;
    FirmwareHandler windows;
    QStringList errors;
    QVERIFY(unix.parseFirmwareFile(dir.write("lf.pkg", lines, "\n"), &errors));
    // A carriage return left at the end of a record would be a surplus character, which is refused
    // just as the trailing space in record-trailing-space is.
    QVERIFY(windows.parseFirmwareFile(dir.write("crlf.pkg", lines, "\r\n"), &errors));
    QVERIFY(errors.isEmpty());
    for (const quint16 type : {quint16(0x30), quint16(0x34)}) {
        for (const int programType : {0, 1}) {
            const QList<tFirmwareData> a = unix.firmwareDataList(type, programType, 1);
            const QList<tFirmwareData> b = windows.firmwareDataList(type, programType, 1);
            // Some pairs of type and program type have no records, and two empty lists compare
            // equal. The check after the loops makes sure that records were really found.
            QCOMPARE(a.size(), b.size());
            for (int i = 0; i < a.size(); ++i) {
                QCOMPARE(b[i].hexLines, a[i].hexLines);
                QCOMPARE(b[i].versionBuildText(), a[i].versionBuildText());
                QCOMPARE(b[i].releaseNotes, a[i].releaseNotes);
            }
        }
    }
    // 201 reads as 2.01 with build 9, and the structure sets program type 1 although the header
    // says 0.
    QCOMPARE(windows.availableVersions(0x34, 1, 1), QStringList{"2.01-9"});
}

void TestFirmwareHandler::lineAtTheLengthBoundIsRead()
{
    FixtureDir dir;
    FirmwareHandler handler;
    QStringList errors;
    // Exactly as long as the bound, which is still allowed; the overlong rows use one character
    // more. It stands after the package, where free text is ignored, so the length is the one
    // thing that could make it fail.
    const QString atBound(FirmwareHandler::kMaxLineLength, QLatin1Char('A'));
    QVERIFY(handler.parseFirmwareFile(
        dir.write("bound.pkg", package(block(header(), simpleImage())) + QStringList{atBound}), &errors));
    QVERIFY(errors.isEmpty());
    QCOMPARE(handler.moduleTypes(), QList<quint16>{0x30});
}

void TestFirmwareHandler::failedReadLeavesNothingOfThePackage()
{
    FixtureDir dir;
    FirmwareHandler handler;
    QStringList errors;
    // Loads a good package first, so the checks after the failure show that its content is removed
    // too.
    QVERIFY(handler.parseFirmwareFile(dir.write("good.pkg", package(block(header(), simpleImage()))), &errors));
    QCOMPARE(handler.moduleTypes(), QList<quint16>{0x30});

    // A broken package replaces the loaded one: nothing of either remains.
    const QString broken = dir.write("broken.pkg", package(concat({block(header("0x0034"), simpleImage(0x34)),
                                                                  block(header(), {kModuleType30, dataLine()})})));
    // The first block, for 0x34, is complete; the second lacks its end record. Neither the
    // finished block nor the earlier 0x30 record may be found afterwards.
    QVERIFY(!handler.parseFirmwareFile(broken, &errors));
    QCOMPARE(errors.size(), 1);
    QVERIFY(!handler.isLoaded());
    QVERIFY(handler.moduleTypes().isEmpty());
    QVERIFY(handler.firmwareDataList(0x34, 0, 1).isEmpty());
    QCOMPARE(handler.uploaderInfoProductName(), QString());
    QStringList listing;
    // The heading keeps its wording with an empty file name, including the space after the colon.
    handler.listAvailableFirmwares(listing);
    QCOMPARE(listing.first(), QStringLiteral("Available firmwares from file: "));

    // A null message list is allowed.
    QVERIFY(!handler.parseFirmwareFile(broken, nullptr));
}

void TestFirmwareHandler::duplicateAtSecondBlockFailsWithoutHalfStore()
{
    FixtureDir dir;
    FirmwareHandler handler;
    QStringList errors;
    const QStringList first = block(header(), simpleImage());
    // Differing only in system type is no duplicate.
    const QStringList otherSystem = block(header("0x0030", "5"), simpleImage());
    QVERIFY(handler.parseFirmwareFile(dir.write("ok.pkg", package(concat({first, otherSystem}))), &errors));
    QVERIFY(errors.isEmpty());
    // The repeated block comes last, after two valid ones have been read, so a store filled block
    // by block would be left half full.
    QVERIFY(!handler.parseFirmwareFile(dir.write("dup.pkg", package(concat({first, otherSystem, first}))), &errors));
    QCOMPARE(errors.size(), 1);
    QVERIFY(errors.first().contains(QLatin1String("Duplicate [FIRMWARE-START]")));
    QVERIFY(handler.moduleTypes().isEmpty());
}

// ---- Store ---------------------------------------------------------------------------

void TestFirmwareHandler::lookupsOrderVersionsAsNumbers()
{
    FixtureDir dir;
    // The blocks are not in version order, so the results below cannot come from the order in the
    // file.
    const QStringList body = concat({
        block(header("0x0030", "0", "0", "9.00", ""), simpleImage()),
        block(header("0x0030", "0", "0", "10.00", ""), simpleImage()),
        block(header("0x0030", "0", "0", "9.10", ""), simpleImage()),
        block(header("0x0031", "0", "0", "1.05", ""), simpleImage(0x31)),
        block(header("0x0031", "0", "0", "1.05", "12"), simpleImage(0x31)),
        block(header("0x0031", "0", "0", "1.05", "9"), simpleImage(0x31)),
        // Equal versions to the order: their plain text order stands.
        block(header("0x0032", "0", "0", "1.0a", ""), simpleImage(0x32)),
        block(header("0x0032", "0", "0", "1.0A", ""), simpleImage(0x32)),
        block(header("0x0020", "0", "1", "1.00", ""), {";MODULETYPE=20h", ";PROGRAMTYPE=1", dataLine(), eofRecord()}),
    });
    FirmwareHandler handler;
    QStringList errors;
    QVERIFY2(handler.parseFirmwareFile(dir.write("order.pkg", package(body)), &errors), qPrintable(errors.join('\n')));

    QCOMPARE(handler.moduleTypes(), (QList<quint16>{0x20, 0x30, 0x31, 0x32}));
    // Compared as text, "9.10" would stand above "10.00". The last argument 1 asks for the newest
    // first.
    QCOMPARE(handler.availableVersions(0x30, 0, 1), (QStringList{"10.00", "9.10", "9.00"}));
    QCOMPARE(handler.availableVersions(0x30, 0, 0), (QStringList{"9.00", "9.10", "10.00"}));
    // The order value 2 gives the same ascending list as 0.
    QCOMPARE(handler.availableVersions(0x30, 0, 2), (QStringList{"9.00", "9.10", "10.00"}));
    // Builds as numbers: 12 above 9.
    QCOMPARE(handler.availableVersions(0x31, 0, 1), (QStringList{"1.05-12", "1.05-9", "1.05"}));
    QCOMPARE(handler.availableVersions(0x32, 0, 1), (QStringList{"1.0a", "1.0A"}));
    // Only a bootloader for 0x20; nothing of an absent type.
    QCOMPARE(handler.availableVersions(0x20, 1, 1), QStringList{"1.00"});
    QVERIFY(handler.availableVersions(0x20, 0, 1).isEmpty());
    // An unknown module type gives an empty list and not an error.
    QVERIFY(handler.firmwareDataList(0x99, 0, 1).isEmpty());
    QCOMPARE(handler.firmwareDataList(0x30, 0, 1).first().versionText, QStringLiteral("10.00"));
    QCOMPARE(handler.firmwareDetailsList(0x30, 0, 1).first().versionText, QStringLiteral("10.00"));
}

void TestFirmwareHandler::sameVersionTextKeepsTheFirstInPackage()
{
    FixtureDir dir;
    // The blocks differ in system type alone, which is enough to pass the duplicate check. The
    // lookups have one entry per version text, however, so one of the three remains.
    const QStringList body = concat({
        block(header("0x0030", "1", "0", "2.00", "4"), simpleImage()),
        block(header("0x0030", "2", "0", "2.00", "4"), simpleImage()),
        block(header("0x0030", "3", "0", "2.00", "4"), simpleImage()),
    });
    FirmwareHandler handler;
    QStringList errors;
    QVERIFY(handler.parseFirmwareFile(dir.write("same.pkg", package(body)), &errors));
    const QList<tFirmwareData> records = handler.firmwareDataList(0x30, 0, 1);
    QCOMPARE(records.size(), 1);
    QCOMPARE(int(records.first().systemType), 1);

    // Records added by hand are met newest-added first, so here too the
    // first added remains.
    FirmwareHandler store;
    tFirmwareData a = records.first();
    tFirmwareData b = a;
    // The changed system type marks the second record, so the check can tell which of the two was
    // kept.
    b.systemType = 9;
    store.addFirmware(0x30, a);
    store.addFirmware(0x30, b);
    QCOMPARE(int(store.firmwareDataList(0x30, 0, 0).first().systemType), 1);
}

void TestFirmwareHandler::detailsListMatchesDataList()
{
    FixtureDir dir;
    const QStringList body = concat({
        block(header("0x0030", "0", "0", "1.00", ""), simpleImage()),
        block(header("0x0030", "0", "0", "1.01", ""), simpleImage()),
    });
    FirmwareHandler handler;
    QStringList errors;
    QVERIFY(handler.parseFirmwareFile(dir.write("d.pkg", package(body)), &errors));
    // Both directions are compared, so the two lists must agree entry by entry in order as well as
    // in content.
    for (const int order : {0, 1}) {
        const QList<tFirmwareData> data = handler.firmwareDataList(0x30, 0, order);
        const tFirmwareDetailsList details = handler.firmwareDetailsList(0x30, 0, order);
        QCOMPARE(details.size(), data.size());
        for (int i = 0; i < data.size(); ++i) {
            QCOMPARE(details[i].versionBuildText(), data[i].versionBuildText());
            // The full records carry their lines, here one data record and the end record.
            QCOMPARE(data[i].hexLines.size(), 2);
        }
    }
    QCOMPARE(handler.firmwareDetailsList(0x30, 0, 1).first().versionText, QStringLiteral("1.01"));
}

void TestFirmwareHandler::listingShowsEveryVersionNewestFirst()
{
    FixtureDir dir;
    const QStringList body = concat({
        block(header("0x0030", "0", "0", "3.01", "5"), simpleImage()),
        block(header("0x0030", "0", "1", "1.00", ""), {kModuleType30, ";PROGRAMTYPE=1", dataLine(), eofRecord()}),
        block(header("0x0030", "0", "0", "3.02", ""), simpleImage()),
        block(header("0x0034", "0", "0", "4.00", ""), simpleImage(0x34)),
        block(header("0x1234", "0", "0", "1.00", ""), simpleImage(0x1234)),
    });
    FirmwareHandler handler;
    QStringList errors;
    const QString path = dir.write("listing.pkg", package(body));
    QVERIFY(handler.parseFirmwareFile(path, &errors));

    // The entry put in beforehand must stay in front: the listing appends to the caller's list.
    QStringList lines{QStringLiteral("kept")};
    handler.listAvailableFirmwares(lines);
    // Within a module type the bootloader comes before the application, although it stands second
    // in the package. The heading shows the bare file name, not the path. An empty line closes the
    // listing.
    const QStringList expected{
        "kept",
        "Available firmwares from file: listing.pkg",
        "    Module type   Module description               Firmware type  Version",
        "      0x0030      Laser module type 0x30           Bootloader     1.00",
        "      0x0030      Laser module type 0x30           Application    3.02",
        "      0x0030      Laser module type 0x30           Application    3.01-5",
        // A name of exactly 33 characters is followed directly by the type.
        "      0x0034      Laser module type 0x34, variant 0Application    4.00",
        "      0x1234      Unknown 0x1234, 0                Application    1.00",
        "",
    };
    QCOMPARE(lines, expected);
}

void TestFirmwareHandler::listingOfEmptyStore()
{
    FirmwareHandler handler;
    QStringList lines;
    handler.listAvailableFirmwares(lines);
    // Even with nothing loaded the heading, the column titles and the closing empty line are
    // written, with one note in place of the rows.
    QCOMPARE(lines, (QStringList{"Available firmwares from file: ",
                                 "    Module type   Module description               Firmware type  Version",
                                 "      ** No firmwares found **", ""}));
}

void TestFirmwareHandler::resourcePackageIsListedWithoutFileName()
{
    FirmwareHandler handler;
    QStringList errors;
    // The leading ":/" is Qt's resource path, so the package has to be compiled into the test
    // program under exactly this name.
    const QString resource = QStringLiteral(":/testdata/resourcepackage.pkg");
    QVERIFY2(handler.parseFirmwareFile(resource, &errors), qPrintable(errors.join('\n')));
    QCOMPARE(handler.sourceFileName(), resource);
    QStringList lines;
    handler.listAvailableFirmwares(lines);
    // For a resource the heading names no file. value() gives an empty string when the listing is
    // too short, so the comparison fails instead of reading past the end.
    QCOMPARE(lines.value(0), QStringLiteral("Available firmwares:"));
    QCOMPARE(lines.value(2), QStringLiteral("      0x0080      Laser module type 0x80           Application    1.21-40"));
}

// The moc include below is needed because a class with Q_OBJECT is defined in this source file and
// not in a header.
FLASH_TEST_MAIN(TestFirmwareHandler)
#include "tst_firmwarehandler.moc"
