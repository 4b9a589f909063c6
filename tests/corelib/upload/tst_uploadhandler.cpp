// ctest-label: unit
// The upload handler without a bus: version-build texts and their order,
// the firmware choice per module (newest in that order, case-blind matching,
// forced and cleared choices, the signals), status and module texts, and
// the failed-device list in the program's INI file.
#include "firmwarefixtures.h"
#include "firmwarehandler.h"
#include "flashtest.h"
#include "ksdevice.h"
#include "kshandler.h"
#include "simbusfixture.h"
#include "uploadhandler.h"

#include <QSettings>
#include <QSignalSpy>

#include <algorithm>

using namespace bustest;
using namespace fwtest;

namespace {

// Appends the parts in the order given. A package is written as one flat list of text lines, so
// each block's lines must follow those of the block before it.
QStringList concat(std::initializer_list<QStringList> parts)
{
    QStringList all;
    for (const QStringList &part : parts)
        all += part;
    return all;
}

// Makes a bootloader image out of the plain one by adding a program type line. That 1 has to agree
// with the third header argument "1" that writeChoicePackage() gives its bootloader blocks.
QStringList bootloaderImage(quint16 moduleType)
{
    QStringList image = simpleImage(moduleType);
    // Index 1 keeps the first line of the plain image in front and moves the rest down by one.
    // This needs simpleImage() to return at least one line.
    image.insert(1, QStringLiteral(";PROGRAMTYPE=1"));
    return image;
}

} // namespace

// Qt Test runs the private slots in the order declared and feeds each test from the slot of the
// same name ending in _data, where there is one. The tests build their own FirmwareHandler and
// UploadHandler, so what they can share is the INI file and the fixture directory.
class TestUploadHandler : public QObject
{
    Q_OBJECT

private slots:
    // Not a test: Qt Test calls it before each test function, and before each data row of the
    // table-driven ones.
    void init();

    void splitVersionBuildReadsVersionAndBuild_data();
    void splitVersionBuildReadsVersionAndBuild();
    void normalizeVersionTextKeepsOnlyVersionAndBuild_data();
    void normalizeVersionTextKeepsOnlyVersionAndBuild();
    void isNewerVersionOrdersPartsAsNumbersThenBuilds_data();
    void isNewerVersionOrdersPartsAsNumbersThenBuilds();
    void statusTextsOfEveryValue_data();
    void statusTextsOfEveryValue();
    void moduleTypeTextIsHexAndName();

    void refreshChoosesNewestAndEmitsPerModule();
    void newestImageIsTheOneTheUpgradeDecisionHoldsNewer();
    void selectionMatchesIgnoringCaseAndClearsOnUnknown();
    void failedLoadClearsEveryChoice();
    void unknownModuleHasNoChoice();
    void storePassThroughs();
    void singleRequestWithUnknownVersionWritesNoMatchingLine();
    void uploadAllWithoutModulesReturnsNoModules();

    void failedDeviceListRoundTripsThroughIni();
    void failedDeviceRetriesDropTheEntryAtTheFifth();
    void firstAddKeepsWhatEarlierRunsStored();
    void loadReadsAddressFromGroupName();

private:
    // A package with application images 9.00, 10.00 and 1.0A and
    // bootloaders 2.00 and 2.01 of type 0x30.
    QString writeChoicePackage();
    // One directory object serves all tests. failedLoadClearsEveryChoice() counts on "missing.pkg"
    // being absent from it, so no test may write a file of that name.
    FixtureDir dir;
};

// Empties the INI file that the upload handler reads and writes too. Without this, entries left by
// failedDeviceListRoundTripsThroughIni() would be loaded on the first add of the retry test, and
// its final check for an empty list would fail.
void TestUploadHandler::init()
{
    QSettings settings = programSettings();
    settings.clear();
}

// ---- Version texts ---------------------------------------------------------------

void TestUploadHandler::splitVersionBuildReadsVersionAndBuild_data()
{
    // The values of each row are streamed in the order of these columns, and the column names must
    // equal the variable names in the QFETCH lines of the test.
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("matched");
    QTest::addColumn<QString>("version");
    QTest::addColumn<QString>("build");

    QTest::newRow("version-only") << "1.05" << true << "1.05" << "";
    QTest::newRow("version-build") << "1.05-123" << true << "1.05" << "123";
    QTest::newRow("hex-minor") << "1.0A" << true << "1.0A" << "";
    QTest::newRow("build-with-brackets-commas") << "2.10-[a,b]" << true << "2.10" << "[a,b]";
    // A space ends the readable part and the rest is dropped. Compare "glued-text" below, where
    // "1.05x" has no space and the whole text is refused instead of being read as 1.05.
    QTest::newRow("trailing-words") << "1.05-123 beta build" << true << "1.05" << "123";
    QTest::newRow("prefix-letter") << "V1.05" << false << "" << "";
    QTest::newRow("no-minor") << "1." << false << "" << "";
    QTest::newRow("empty") << "" << false << "" << "";
    QTest::newRow("glued-text") << "1.05x" << false << "" << "";
    QTest::newRow("bad-build-char") << "1.05-1_2" << false << "" << "";
    // A dash must be followed by a build. "1.05-" is refused as a whole and does not fall back to
    // version 1.05 without a build.
    QTest::newRow("empty-build") << "1.05-" << false << "" << "";
}

void TestUploadHandler::splitVersionBuildReadsVersionAndBuild()
{
    QFETCH(QString, text);
    QFETCH(bool, matched);
    QFETCH(QString, version);
    QFETCH(QString, build);
    // Both outputs start with a value that no row expects. For a refused text such as "V1.05" the
    // expected outputs are empty, so the row also proves that the call clears them and does not
    // leave the caller's old text in place.
    QString gotVersion = QStringLiteral("old");
    QString gotBuild = QStringLiteral("old");
    QCOMPARE(UploadHandler::splitVersionBuild(text, gotVersion, gotBuild), matched);
    QCOMPARE(gotVersion, version);
    QCOMPARE(gotBuild, build);
}

void TestUploadHandler::normalizeVersionTextKeepsOnlyVersionAndBuild_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("normalized");
    QTest::newRow("trailing-words") << "1.05-123 release" << "1.05-123";
    // Without a dash "(2020)" is no build, so just the version before the space is left.
    QTest::newRow("version-space") << "2.00 (2020)" << "2.00";
    // A text that cannot be read as a version comes back as it is, not emptied. This differs from
    // splitVersionBuild(), which clears its outputs for the same "V1.05".
    QTest::newRow("unchanged-prefix") << "V1.05" << "V1.05";
    QTest::newRow("unchanged-empty") << "" << "";
    // The letter case is kept: "1.0a" does not become "1.0A". Ignoring case is left to the
    // comparing and matching functions.
    QTest::newRow("already-normal") << "1.0a-7" << "1.0a-7";
}

void TestUploadHandler::normalizeVersionTextKeepsOnlyVersionAndBuild()
{
    QFETCH(QString, text);
    QFETCH(QString, normalized);
    QCOMPARE(UploadHandler::normalizeVersionText(text), normalized);
}

void TestUploadHandler::isNewerVersionOrdersPartsAsNumbersThenBuilds_data()
{
    QTest::addColumn<QString>("available");
    QTest::addColumn<QString>("current");
    // The order is strict: two equal versions give false whichever comes first. Several pairs
    // below are therefore listed both ways round, as false in both directions is what shows a tie.
    QTest::addColumn<bool>("newer");
    QTest::newRow("greater-minor") << "1.06" << "1.05" << true;
    QTest::newRow("smaller-minor") << "1.04" << "1.05" << false;
    // Digit parts compare as numbers, never as text.
    QTest::newRow("major-10-over-9") << "10.00" << "9.90" << true;
    QTest::newRow("major-9-under-10") << "9.90" << "10.00" << false;
    QTest::newRow("minor-10-over-09") << "1.10" << "1.09" << true;
    // The major parts decide, 9 against 10, so the larger build 100 against 5 is never weighed.
    QTest::newRow("version-before-build") << "9.50-100" << "10.00-5" << false;
    QTest::newRow("version-before-build-up") << "10.00-5" << "9.50-100" << true;
    // The minor parts are 51 and 5, so the longer one wins by its value.
    QTest::newRow("more-digits-greater") << "1.051" << "1.05" << true;
    // The major parts are 10^20 and 10^20 - 1. Both lie above the largest unsigned 64-bit number,
    // about 1.8 * 10^19, so a comparison that converts the parts to integers of that size cannot
    // tell them apart.
    QTest::newRow("beyond-64-bits")
        << "100000000000000000000.00" << "99999999999999999999.00" << true;
    // Leading zeros do not count: 1.5 and 1.05 are one version (minor 5),
    // decided by the build; 1.50 is newer than both.
    QTest::newRow("leading-zero-equal") << "1.5" << "1.05" << false;
    QTest::newRow("leading-zero-equal-reversed") << "1.05" << "1.5" << false;
    QTest::newRow("leading-zero-build-decides") << "1.5-2" << "1.05-1" << true;
    QTest::newRow("trailing-zero-counts") << "1.50" << "1.05" << true;
    // A part with letters compares as text, ignoring letter case.
    QTest::newRow("hex-minor-text") << "1.0B" << "1.0A" << true;
    // One part with a letter is enough to compare both as text. "0A" and "09" agree in the first
    // character, and then the letter sorts after the digit 9.
    QTest::newRow("letter-over-digit") << "1.0A" << "1.09" << true;
    QTest::newRow("digit-under-letter") << "1.09" << "1.0A" << false;
    QTest::newRow("case-blind-equal") << "1.0A" << "1.0a" << false;
    QTest::newRow("case-blind-equal-reversed") << "1.0a" << "1.0A" << false;
    QTest::newRow("text-prefix-is-smaller") << "1.0AB" << "1.0A" << true;
    QTest::newRow("text-prefix-is-smaller-reversed") << "1.0A" << "1.0AB" << false;
    // A current text without a version is older than any image.
    QTest::newRow("unreadable-current") << "1.05" << "" << true;
    // The leading V makes the current text unreadable, so 1.05 counts as newer although the digits
    // 1.07 would be higher.
    QTest::newRow("unreadable-current-text") << "1.05" << "V1.07" << true;
    // An available text without a version is never an upgrade, not even over a current text that
    // is unreadable too.
    QTest::newRow("both-unreadable") << "" << "" << false;
    // Equal versions: builds as decimal numbers, empty or non-numeric 0.
    QTest::newRow("same-build") << "1.05-7" << "1.05-7" << false;
    QTest::newRow("build-as-number") << "1.05-12" << "1.05-9" << true;
    QTest::newRow("build-as-number-older") << "1.05-9" << "1.05-12" << false;
    // Build "x" counts as 0, and 0 is below 3.
    QTest::newRow("non-numeric-build-reads-0") << "1.05-x" << "1.05-3" << false;
    QTest::newRow("build-over-none") << "1.05-1" << "1.05" << true;
    QTest::newRow("none-over-build") << "1.05" << "1.05-1" << false;
}

void TestUploadHandler::isNewerVersionOrdersPartsAsNumbersThenBuilds()
{
    QFETCH(QString, available);
    QFETCH(QString, current);
    QFETCH(bool, newer);
    QCOMPARE(UploadHandler::isNewerVersion(available, current), newer);
}

void TestUploadHandler::statusTextsOfEveryValue_data()
{
    // The status is passed as a plain int so that the rows can go past both ends of the known
    // range 0 to 10. Outside it the text is "Unknown status id", which differs from the "Unknown
    // status" of value 0.
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("text");
    QTest::newRow("0") << 0 << "Unknown status";
    QTest::newRow("1") << 1 << "No firmware";
    QTest::newRow("2") << 2 << "Skipped";
    QTest::newRow("3") << 3 << "No upload needed";
    QTest::newRow("4") << 4 << "Upload initialized";
    QTest::newRow("5") << 5 << "Upload started";
    QTest::newRow("6") << 6 << "Upload failed to start";
    // Values 6 and 7 share one text, so a status cannot be recovered from the text shown.
    QTest::newRow("7") << 7 << "Upload failed to start";
    QTest::newRow("8") << 8 << "Upload done";
    QTest::newRow("9") << 9 << "Upload failed";
    QTest::newRow("10") << 10 << "Powercycling needed";
    QTest::newRow("11") << 11 << "Unknown status id";
    QTest::newRow("negative") << -1 << "Unknown status id";
}

void TestUploadHandler::statusTextsOfEveryValue()
{
    QFETCH(int, status);
    QFETCH(QString, text);
    QCOMPARE(UploadHandler::statusText(status), text);
}

void TestUploadHandler::moduleTypeTextIsHexAndName()
{
    // The number is padded to four upper-case hex digits. The expected name comes from KSHandler
    // itself, so this checks how the text is put together and does not pin the names.
    QCOMPARE(UploadHandler::moduleTypeText(0x2a),
             QStringLiteral("0x002A-") + KSHandler::moduleTypeText(0x2a, 0));
    QCOMPARE(UploadHandler::moduleTypeText(0xBEEF),
             QStringLiteral("0xBEEF-") + KSHandler::moduleTypeText(0xBEEF, 0));
}

// ---- Firmware choice -----------------------------------------------------------------

QString TestUploadHandler::writeChoicePackage()
{
    // The application blocks already stand newest first, but the bootloaders stand oldest first,
    // so taking the first block of a type would give 2.00 and not 2.01. The version 10.00 beside
    // 9.00 exposes a comparison as text, which would put 9.00 on top.
    return dir.write("choice.pkg",
                     package(concat({
                         block(header("0x0030", "0", "0", "10.00", ""), simpleImage()),
                         block(header("0x0030", "0", "0", "9.00", ""), simpleImage()),
                         block(header("0x0030", "0", "0", "1.0A", "3"), simpleImage()),
                         block(header("0x0030", "0", "1", "2.00", ""), bootloaderImage(0x30)),
                         block(header("0x0030", "0", "1", "2.01", ""), bootloaderImage(0x30)),
                     })));
}

void TestUploadHandler::refreshChoosesNewestAndEmitsPerModule()
{
    FirmwareHandler firmware;
    // The upload handler keeps working with the firmware store it is given here. The store is
    // declared first so that it is destroyed last and outlives the handler.
    UploadHandler upload(nullptr, &firmware);
    KSDevice first(5, 0x30, true, true, QString());
    KSDevice second(6, 0x30, true, true, QString());
    QVERIFY(upload.addDeviceRecord("tcp-a", nullptr, &first, 5, 0x30));
    QVERIFY(upload.addDeviceRecord("tcp-a", nullptr, &second, 6, 0x30));

    // The spies start after both records were added and before the load, so the counts below
    // belong to the load alone.
    QSignalSpy fwAvailable(&upload, &UploadHandler::sigAvailableFWDetailsChanged);
    QSignalSpy blAvailable(&upload, &UploadHandler::sigAvailableBLDetailsChanged);
    QSignalSpy fwSelected(&upload, &UploadHandler::sigSelectedFWVersionChanged);
    QSignalSpy blSelected(&upload, &UploadHandler::sigSelectedBLVersionChanged);
    QStringList errors;
    QVERIFY2(upload.loadFirmwareFile(writeChoicePackage(), &errors), qPrintable(errors.join('\n')));

    // Newest first: 10.00 before 9.00 and 1.0A-3.
    QCOMPARE(upload.selectedFWVersion(&first), QStringLiteral("10.00"));
    QCOMPARE(upload.selectedBLVersion(&first), QStringLiteral("2.01"));
    QCOMPARE(upload.selectedFWDetails(&second).versionText, QStringLiteral("10.00"));
    QCOMPARE(upload.selectedBLDetails(&second).programType, 1);
    // Both modules have type 0x30, yet the signal comes once for each module and not once for each
    // type. Its first argument is the module type, whereas the selection signals carry the version
    // text as their second argument.
    QCOMPARE(fwAvailable.size(), 2);
    QCOMPARE(blAvailable.size(), 2);
    QCOMPARE(fwAvailable.first().first().value<ushort>(), ushort(0x30));
    QCOMPARE(fwSelected.size(), 2);
    QCOMPARE(blSelected.size(), 2);
    QCOMPARE(fwSelected.first().at(1).toString(), QStringLiteral("10.00"));
    QCOMPARE(blSelected.last().at(1).toString(), QStringLiteral("2.01"));

    // A forced choice is kept until the next refresh resets the request.
    QVERIFY(upload.selectFWVersion(&first, "9.00", UploadHandler::UploadRequestForce));
    // Other tests pass true where this one passes the enum value. Both leave UploadRequestForce in
    // the record.
    QCOMPARE(upload.deviceRecord(&first)->fwRequest, int(UploadHandler::UploadRequestForce));
    upload.refreshFirmwareSelections();
    QCOMPARE(upload.deviceRecord(&first)->fwRequest, int(UploadHandler::UploadRequestNone));
    // The refresh drops the request and also the choice itself: 9.00 gives way to the newest image
    // again.
    QCOMPARE(upload.selectedFWVersion(&first), QStringLiteral("10.00"));
}

// The window's and the console's newest image is the one the upgrade
// decision holds newer than every other: a module at the newest is left
// alone, one below it (by version, whatever its build) is upgraded.
void TestUploadHandler::newestImageIsTheOneTheUpgradeDecisionHoldsNewer()
{
    // The blocks are shuffled on purpose, and each has a close rival: 10.00 with and without a
    // build, 1.10 next to 1.09, and 1.0A next to 1.0a.
    const QString path = dir.write(
        "numbers.pkg", package(concat({
                           block(header("0x0030", "0", "0", "9.90", "1"), simpleImage()),
                           block(header("0x0030", "0", "0", "10.00", "5"), simpleImage()),
                           block(header("0x0030", "0", "0", "1.09", ""), simpleImage()),
                           block(header("0x0030", "0", "0", "1.10", ""), simpleImage()),
                           block(header("0x0030", "0", "0", "1.0A", "2"), simpleImage()),
                           block(header("0x0030", "0", "0", "1.0a", ""), simpleImage()),
                           block(header("0x0030", "0", "0", "10.00", ""), simpleImage()),
                       })));
    FirmwareHandler firmware;
    UploadHandler upload(nullptr, &firmware);
    KSDevice current(5, 0x30, true, true, QString());
    KSDevice older(6, 0x30, true, true, QString());
    QVERIFY(upload.addDeviceRecord("tcp-a", nullptr, &current, 5, 0x30));
    QVERIFY(upload.addDeviceRecord("tcp-a", nullptr, &older, 6, 0x30));
    // These texts are the current side of the later decision, so they must be set before decide()
    // runs. The second module has build 100, higher than the offered build 5, and is upgraded only
    // if the version is compared before the build.
    upload.slotDeviceFwVerChanged(&current, 1000, QStringLiteral("10.00-5"));
    upload.slotDeviceFwVerChanged(&older, 950, QStringLiteral("9.50-100"));
    QStringList errors;
    QVERIFY2(upload.loadFirmwareFile(path, &errors), qPrintable(errors.join('\n')));

    // The store's newest-first list runs down in the decision's order, and
    // oldest first is its reverse (1.0A-2 and 1.0a tie as versions; the
    // build places 1.0A-2 above).
    const QStringList newestFirst = upload.availableVersions(0x30, 0, 1);
    // 10.00-5 beats 10.00 because a missing build counts as 0. 1.10 stands above 1.0A-2 because
    // "10" and "0A" compare as text and 1 sorts after 0, and 1.0a stands above 1.09 because a
    // letter sorts after 9.
    QCOMPARE(newestFirst,
             (QStringList{"10.00-5", "10.00", "9.90-1", "1.10", "1.0A-2", "1.0a", "1.09"}));
    // Compares each entry with its neighbour, six pairs for the seven versions. The comparison is
    // strict, so a tie between neighbours would fail here.
    for (int i = 0; i + 1 < newestFirst.size(); ++i)
        QVERIFY2(UploadHandler::isNewerVersion(newestFirst.at(i), newestFirst.at(i + 1)),
                 qPrintable(newestFirst.at(i) + " / " + newestFirst.at(i + 1)));
    QStringList oldestFirst = upload.availableVersions(0x30, 0, 0);
    std::reverse(oldestFirst.begin(), oldestFirst.end());
    QCOMPARE(oldestFirst, newestFirst);

    // Both modules are offered the newest; the decision of the upgrade
    // agrees: nothing for the module that runs it, an upgrade for the other.
    QCOMPARE(upload.selectedFWVersion(&current), QStringLiteral("10.00-5"));
    QCOMPARE(upload.selectedFWVersion(&older), QStringLiteral("10.00-5"));
    // Steps one module until its firmware decision is made, then returns the status. The loop
    // stops as soon as the state is UploadStateFwStart, before the step for that state is taken,
    // so no transfer is begun in this test without a bus. The index is the module's place on the
    // port, in the order the records were added. The loop has no other way out: a change that
    // keeps a record from reaching either state leaves the test running.
    const auto decide = [&upload](KSDevice *device, int index) {
        const tUploadDevice *record = upload.deviceRecord(device);
        while (record->state != UploadHandler::UploadStateFwStart
               && record->state != UploadHandler::UploadStateFinished)
            upload.uploadDeviceStep(QStringLiteral("tcp-a"), index);
        return record->fwStatus;
    };
    // For the first module 10.00-5 against 10.00-5 is not newer, so nothing is needed. For the
    // second, major 10 against 9 is, so the upload is prepared.
    QCOMPARE(decide(&current, 0), int(UploadHandler::UploadStatusNotNeeded));
    QCOMPARE(decide(&older, 1), int(UploadHandler::UploadStatusInitialized));
}

void TestUploadHandler::selectionMatchesIgnoringCaseAndClearsOnUnknown()
{
    FirmwareHandler firmware;
    UploadHandler upload(nullptr, &firmware);
    KSDevice module(5, 0x30, true, true, QString());
    QVERIFY(upload.addDeviceRecord("tcp-a", nullptr, &module, 5, 0x30));
    QStringList errors;
    QVERIFY(upload.loadFirmwareFile(writeChoicePackage(), &errors));

    QSignalSpy fwSelected(&upload, &UploadHandler::sigSelectedFWVersionChanged);
    QVERIFY(upload.selectFWVersion(&module, "1.0a-3", true));
    // The choice takes the spelling of the stored image and not that of the request. The build
    // belongs to the text to be matched, hence "-3".
    QCOMPARE(upload.selectedFWVersion(&module), QStringLiteral("1.0A-3"));
    QCOMPARE(fwSelected.last().at(1).toString(), QStringLiteral("1.0A-3"));
    QCOMPARE(upload.deviceRecord(&module)->fwRequest, int(UploadHandler::UploadRequestForce));

    // Unknown and empty texts clear the choice and its request.
    QVERIFY(!upload.selectFWVersion(&module, "7.77", true));
    QCOMPARE(upload.selectedFWVersion(&module), QString());
    // Module type 0 marks details that hold no image.
    QCOMPARE(upload.selectedFWDetails(&module).moduleType, quint16(0));
    QCOMPARE(upload.deviceRecord(&module)->fwRequest, int(UploadHandler::UploadRequestNone));
    // Clearing is announced as well, with an empty version text, so listeners can empty their
    // display.
    QCOMPARE(fwSelected.last().at(1).toString(), QString());
    // Makes a valid choice first, so that the empty text in the next call has something to clear.
    QVERIFY(upload.selectBLVersion(&module, "2.00", false));
    QVERIFY(!upload.selectBLVersion(&module, QString(), false));
    QCOMPARE(upload.selectedBLVersion(&module), QString());
    // A version of the other program type does not match.
    QVERIFY(!upload.selectBLVersion(&module, "9.00", false));
}

// A load that fails does not leave the choices of the earlier package standing. The module's
// record stays, and its one selection signal carries an empty text.
void TestUploadHandler::failedLoadClearsEveryChoice()
{
    FirmwareHandler firmware;
    UploadHandler upload(nullptr, &firmware);
    KSDevice module(5, 0x30, true, true, QString());
    QVERIFY(upload.addDeviceRecord("tcp-a", nullptr, &module, 5, 0x30));
    QStringList errors;
    QVERIFY(upload.loadFirmwareFile(writeChoicePackage(), &errors));
    QCOMPARE(upload.selectedFWVersion(&module), QStringLiteral("10.00"));

    QSignalSpy fwSelected(&upload, &UploadHandler::sigSelectedFWVersionChanged);
    QVERIFY(!upload.loadFirmwareFile(dir.path() + "/missing.pkg", &errors));
    QVERIFY(!errors.isEmpty());
    QCOMPARE(upload.selectedFWVersion(&module), QString());
    QCOMPARE(upload.selectedBLVersion(&module), QString());
    QCOMPARE(fwSelected.size(), 1);
    QCOMPARE(fwSelected.first().at(1).toString(), QString());
}

void TestUploadHandler::unknownModuleHasNoChoice()
{
    FirmwareHandler firmware;
    UploadHandler upload(nullptr, &firmware);
    QStringList errors;
    QVERIFY(upload.loadFirmwareFile(writeChoicePackage(), &errors));
    // The type fits the loaded images but no record was added for this module. A choice hangs on
    // the record, so a matching type alone is not enough.
    KSDevice stranger(9, 0x30, true, true, QString());
    QSignalSpy fwSelected(&upload, &UploadHandler::sigSelectedFWVersionChanged);
    QVERIFY(!upload.selectFWVersion(&stranger, "9.00", false));
    QVERIFY(!upload.selectFWVersion(nullptr, "9.00", false));
    // A refused call for an unknown or null module stays silent, unlike a failed choice for a
    // known module, which clears it and emits the signal.
    QCOMPARE(fwSelected.size(), 0);
    QCOMPARE(upload.selectedFWVersion(&stranger), QString());
    QCOMPARE(upload.selectedBLDetails(&stranger).versionText, QString());
    QVERIFY(!upload.addDeviceRecord("tcp-a", nullptr, nullptr, 1, 0x30));
}

void TestUploadHandler::storePassThroughs()
{
    FirmwareHandler firmware;
    UploadHandler upload(nullptr, &firmware);
    QStringList errors;
    QVERIFY(upload.loadFirmwareFile(writeChoicePackage(), &errors));
    // The second argument is the program type and the third the order: 1 gives newest first, 0
    // oldest first.
    QCOMPARE(upload.availableVersions(0x30, 0, 1), (QStringList{"10.00", "9.00", "1.0A-3"}));
    QCOMPARE(upload.availableVersions(0x30, 1, 0), (QStringList{"2.00", "2.01"}));
    QCOMPARE(upload.availableFWDetails(0x30, true).size(), 3);
    QCOMPARE(upload.availableBLDetails(0x30, true).first().versionText, QStringLiteral("2.01"));
    QCOMPARE(upload.firmwareDetailsList(0x30, 1, 1).size(), 2);
    QCOMPARE(upload.uploaderInfoProductName(), firmware.uploaderInfoProductName());
    QCOMPARE(upload.uploaderInfoDate(), firmware.uploaderInfoDate());
    QCOMPARE(upload.uploaderInfoBuild(), firmware.uploaderInfoBuild());
    // The upload handler takes a pointer to the list and the store takes a reference. Both lists
    // start empty, so the final check is needed: two empty lists would also compare equal.
    QStringList mine;
    QStringList store;
    upload.listAvailableFirmwares(&mine);
    firmware.listAvailableFirmwares(store);
    QCOMPARE(mine, store);
    QVERIFY(!mine.isEmpty());
}

void TestUploadHandler::singleRequestWithUnknownVersionWritesNoMatchingLine()
{
    FirmwareHandler firmware;
    UploadHandler upload(nullptr, &firmware);
    KSDevice module(5, 0x30, true, true, QString());
    QVERIFY(upload.addDeviceRecord("tcp-a", nullptr, &module, 5, 0x30));
    QStringList errors;
    QVERIFY(upload.loadFirmwareFile(writeChoicePackage(), &errors));

    QSignalSpy status(&upload, &UploadHandler::sigStatusMessage);
    QSignalSpy power(&upload, &UploadHandler::sigPowercyclingNeeded);
    tFirmwareDetails wanted;
    wanted.moduleType = 0x30;
    // Program type 1 leads the request to the bootloader choice, and the package holds no
    // bootloader 3.33.
    wanted.programType = 1;
    wanted.versionText = QStringLiteral("3.33");
    upload.slotUploadRequested(&module, wanted);
    QCOMPARE(status.size(), 1);
    QCOMPARE(status.first().first().toString(),
             UploadHandler::moduleTypeText(0x30)
                 + " at addr 5 on port tcp-a - No matching Bootloader found with version 3.33");
    QCOMPARE(power.size(), 0);
    // The load had already chosen 2.01. The failed request clears that choice and does not fall
    // back to it.
    QCOMPARE(upload.selectedBLVersion(&module), QString());
}

void TestUploadHandler::uploadAllWithoutModulesReturnsNoModules()
{
    FirmwareHandler firmware;
    UploadHandler upload(nullptr, &firmware);
    QSignalSpy status(&upload, &UploadHandler::sigStatusMessage);
    // With no records the run ends at once by its return value, and no status line is written.
    QCOMPARE(upload.uploadAll(), UploadHandler::kResultNoModules);
    QCOMPARE(status.size(), 0);

    // A scan abort drops every record: the next run finds none.
    KSDevice module(5, 0x30, true, true, QString());
    QVERIFY(upload.addDeviceRecord("tcp-a", nullptr, &module, 5, 0x30));
    // The argument true reports the scan as aborted. The port goes along with its last module, so
    // portNames() is empty too.
    upload.slotBusScanningCompleted(true);
    QCOMPARE(status.last().first().toString(), QStringLiteral("Busscanning aborted."));
    QVERIFY(upload.portNames().isEmpty());
    QCOMPARE(upload.uploadAll(), UploadHandler::kResultNoModules);
}

// ---- Failed-device list -------------------------------------------------------------

void TestUploadHandler::failedDeviceListRoundTripsThroughIni()
{
    {
        // The inner block destroys this handler before the second one is made, so the second can
        // know the entries only from the INI file. Ports and addresses are added out of order to
        // show that the maps sort them.
        FirmwareHandler firmware;
        UploadHandler upload(nullptr, &firmware);
        upload.addFailedDevice("tcp-b", 7, 0x21, "1.05-3", false);
        upload.addFailedDevice("tcp-a", 12, 0x2F, "2.00", true); // a new entry counts no retry
        upload.addFailedDevice("tcp-a", 3, 0x20, "1.00", false);
    }
    QSettings settings = programSettings();
    // An entry lives under the port name and then "DevId-" with the bus address. The module type
    // is stored under the key DeviceType.
    QCOMPARE(settings.value("UploadHandler/FailedDevices/tcp-a/DevId-12/DeviceType").toInt(), 0x2F);
    QCOMPARE(settings.value("UploadHandler/FailedDevices/tcp-a/DevId-12/Version").toString(),
             QStringLiteral("2.00"));
    QCOMPARE(settings.value("UploadHandler/FailedDevices/tcp-a/DevId-12/Retries").toInt(), 0);
    QCOMPARE(settings.value("UploadHandler/FailedDevices/tcp-b/DevId-7/Version").toString(),
             QStringLiteral("1.05-3"));

    FirmwareHandler firmware;
    UploadHandler upload(nullptr, &firmware);
    upload.loadFailedDevices();
    const tFailedDeviceMap list = upload.failedDeviceList();
    QCOMPARE(list.keys(), (QStringList{"tcp-a", "tcp-b"}));
    // The keys are numbers, so 3 comes before 12. As group names the order would be the reverse,
    // "DevId-12" before "DevId-3".
    QCOMPARE(list.value("tcp-a").keys(), (QList<quint8>{3, 12}));
    QCOMPARE(list.value("tcp-b").value(7).moduleType, quint16(0x21));
    QCOMPARE(list.value("tcp-b").value(7).version, QStringLiteral("1.05-3"));

    // Removing the last module of a port drops the port's group.
    upload.removeFailedDevice("tcp-b", 7);
    upload.removeFailedDevice("tcp-x", 1); // nothing there: still saved, no harm
    // This object was opened before the removals. The sync takes in what the handler has written
    // since then.
    settings.sync();
    QVERIFY(!settings.childGroups().isEmpty());
    settings.beginGroup("UploadHandler/FailedDevices");
    // The group of tcp-b must be gone altogether, since a group left behind would be listed here
    // as a port.
    QCOMPARE(settings.childGroups(), QStringList{"tcp-a"});
}

void TestUploadHandler::failedDeviceRetriesDropTheEntryAtTheFifth()
{
    FirmwareHandler firmware;
    UploadHandler upload(nullptr, &firmware);
    // The last argument says whether the failure counts as a retry. It has no effect on the call
    // that creates the entry, which starts at 0.
    upload.addFailedDevice("tcp-a", 4, 0x21, "1.05", true);
    // Later failures after a successful start never count; the first type
    // and version stay.
    upload.addFailedDevice("tcp-a", 4, 0x22, "9.99", false);
    QCOMPARE(upload.failedDeviceList().value("tcp-a").value(4).retries, 0);
    QCOMPARE(upload.failedDeviceList().value("tcp-a").value(4).moduleType, quint16(0x21));
    // With the entry already at 0, these four calls take the count from 1 to 4. The fifth counted
    // failure, after the loop, removes the entry instead of storing 5.
    for (int failure = 1; failure <= 4; ++failure) {
        upload.addFailedDevice("tcp-a", 4, 0x21, "1.05", true);
        QCOMPARE(upload.failedDeviceList().value("tcp-a").value(4).retries, failure);
    }
    upload.addFailedDevice("tcp-a", 4, 0x21, "1.05", true);
    // The whole map is empty, so the port's own entry went together with its last module.
    QVERIFY(upload.failedDeviceList().isEmpty());
    QSettings settings = programSettings();
    QVERIFY(!settings.contains("UploadHandler/FailedDevices/tcp-a/DevId-4/Version"));
}

void TestUploadHandler::firstAddKeepsWhatEarlierRunsStored()
{
    {
        // The block closes this settings object, which writes its values out, before the handler
        // under test reads them.
        QSettings settings = programSettings();
        settings.setValue("UploadHandler/FailedDevices/tcp-old/DevId-9/DeviceType", 0x21);
        settings.setValue("UploadHandler/FailedDevices/tcp-old/DevId-9/Version", "1.00");
        settings.setValue("UploadHandler/FailedDevices/tcp-old/DevId-9/Retries", 2);
    }
    FirmwareHandler firmware;
    UploadHandler upload(nullptr, &firmware);
    // No recovery has run in this program run yet.
    upload.addFailedDevice("tcp-new", 3, 0x22, "2.00", false);
    QSettings settings = programSettings();
    // The first add has to bring in the stored entries before it saves. A save of a list that held
    // just tcp-new would lose tcp-old, whose count of 2 must survive.
    QCOMPARE(settings.value("UploadHandler/FailedDevices/tcp-old/DevId-9/Retries").toInt(), 2);
    QCOMPARE(settings.value("UploadHandler/FailedDevices/tcp-new/DevId-3/DeviceType").toInt(),
             0x22);
}

void TestUploadHandler::loadReadsAddressFromGroupName()
{
    {
        QSettings settings = programSettings();
        // Each group holds just one of the three values, so the load also has to cope with the
        // missing ones.
        settings.setValue("UploadHandler/FailedDevices/tcp-a/DevId-12/DeviceType", 0x21);
        settings.setValue("UploadHandler/FailedDevices/tcp-a/Group12/Version", "1.01");
        settings.setValue("UploadHandler/FailedDevices/tcp-a/Modulex/Version", "1.02");
    }
    FirmwareHandler firmware;
    UploadHandler upload(nullptr, &firmware);
    upload.loadFailedDevices();
    const QMap<quint8, tFailedDevice> devices = upload.failedDeviceList().value("tcp-a");
    // "DevId-" is six characters long, so "DevId-12" leaves 12. The keys come out sorted by
    // number, whatever the order of the groups in the file.
    QCOMPARE(devices.keys(), (QList<quint8>{0, 2, 12}));
    QCOMPARE(devices.value(12).moduleType, quint16(0x21));
    // A missing version reads as an empty text and a missing retry count as 0, and the entry is
    // still kept.
    QCOMPARE(devices.value(12).version, QString());
    QCOMPARE(devices.value(12).retries, 0);
    // Whatever follows the first six characters is the address: "Group12"
    // gives 2, "Modulex" is not a number and gives 0.
    QCOMPARE(devices.value(2).version, QStringLiteral("1.01"));
    QCOMPARE(devices.value(0).version, QStringLiteral("1.02"));
}

// The .moc include after this line is needed because the Q_OBJECT class is defined in this source
// file, so its meta-object code has to be compiled along with it.
FLASH_TEST_MAIN(TestUploadHandler)
#include "tst_uploadhandler.moc"
