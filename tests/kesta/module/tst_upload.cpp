// ctest-label: unit
// The upload image holder: which images it accepts, the segment-0 record in
// front of plain images, and the record payloads the transfer sends.
#include "flashtest.h"
#include "ksupload.h"

namespace {

// The version text is fixed at 1.05, and the details check in the first test depends on it.
tFirmwareData image(quint16 moduleType, quint16 encoding, const QStringList &lines)
{
    tFirmwareData data;
    data.moduleType = moduleType;
    data.moduleTypeText = tFirmwareDetails::moduleTypeToText(moduleType);
    data.encoding = encoding;
    data.versionText = QStringLiteral("1.05");
    data.hexLines = lines;
    return data;
}

// Two Intel HEX records: four data bytes at address 0, then the end-of-file record. The data
// checksum is the two's complement of the byte sum: 04+01+02+03+04 is 0x0E, so the record ends in
// F2.
const QStringList kTwoLines = {QStringLiteral(":0400000001020304F2"), QStringLiteral(":00000001FF")};

} // namespace

class TestUpload : public QObject
{
    Q_OBJECT

private slots:
    void plainImageGetsSegmentZeroRecordInFront();
    void encodedImageIsHeldUnchanged();
    void imageOfOtherModuleTypeIsRefusedAndOldOneKept();
    void newModuleTypeEmptiesTheImage();
    void recordPayload_data();
    void recordPayload();
    void recordOutOfRangeOrWithoutColonFails();
    void errorTypeTravelsAsMetaType();
};

void TestUpload::plainImageGetsSegmentZeroRecordInFront()
{
    KSUpload upload(0x30, nullptr);
    QCOMPARE(upload.recordCount(), 0);
    QVERIFY(upload.setFirmware(image(0x30, 0, kTwoLines)));
    // Encoding 0 marks a plain image, so the two lines become three records and the image's own
    // lines start at index 1.
    QCOMPARE(upload.recordCount(), 3);

    QByteArray payload;
    QVERIFY(upload.getRecord(payload, 0));
    // Length 2, address 0, type 02 (extended segment address), segment 0000. The bytes add up to
    // 4, which makes the checksum FC.
    QCOMPARE(payload, QByteArray::fromHex("02000002""0000FC"));
    QVERIFY(upload.getRecord(payload, 1));
    QCOMPARE(payload, QByteArray::fromHex("0400000001020304F2"));
    QVERIFY(upload.getRecord(payload, 2));
    QCOMPARE(payload, QByteArray::fromHex("00000001FF"));

    const tFirmwareDetails details = upload.getFirmwareDetails();
    QCOMPARE(details.moduleType, quint16(0x30));
    QCOMPARE(details.versionText, QString("1.05"));
}

void TestUpload::encodedImageIsHeldUnchanged()
{
    KSUpload upload(0x80, nullptr);
    QVERIFY(upload.setFirmware(image(0x80, 3, {":0400000001020304F2"})));
    // With a non-zero encoding nothing is put in front, so the count equals the line count and
    // record 0 is the image's own line.
    QCOMPARE(upload.recordCount(), 1);
    QByteArray payload;
    QVERIFY(upload.getRecord(payload, 0));
    QCOMPARE(payload, QByteArray::fromHex("0400000001020304F2"));
    QCOMPARE(upload.getFirmwareDetails().encoding, quint16(3));
}

void TestUpload::imageOfOtherModuleTypeIsRefusedAndOldOneKept()
{
    KSUpload upload(0x30, nullptr);
    QVERIFY(upload.setFirmware(image(0x30, 0, kTwoLines)));
    QVERIFY(!upload.setFirmware(image(0x31, 0, {":00000001FF"})));
    // Three records show that the refused one-line image replaced nothing, neither the lines nor
    // the segment record.
    QCOMPARE(upload.recordCount(), 3);
    QCOMPARE(upload.getFirmwareDetails().moduleType, quint16(0x30));
}

void TestUpload::newModuleTypeEmptiesTheImage()
{
    KSUpload upload(0x30, nullptr);
    QVERIFY(upload.setFirmware(image(0x30, 0, kTwoLines)));
    // Setting the type that is already set must not drop the loaded image.
    upload.setDeviceType(0x30);
    QCOMPARE(upload.recordCount(), 3);

    upload.setDeviceType(0x34);
    QCOMPARE(upload.getDeviceType(), quint16(0x34));
    QCOMPARE(upload.recordCount(), 0);
    // The details go back to 0 and do not take over the new type, which only getDeviceType()
    // reports.
    QCOMPARE(upload.getFirmwareDetails().moduleType, quint16(0));
    QCOMPARE(upload.getFirmwareDetails().versionText, QString());
    // Now an image of the new type is accepted, the old type refused.
    QVERIFY(!upload.setFirmware(image(0x30, 0, kTwoLines)));
    QVERIFY(upload.setFirmware(image(0x34, 0, kTwoLines)));

    upload.reset();
    QCOMPARE(upload.recordCount(), 0);
}

void TestUpload::recordPayload_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QByteArray>("payload");
    QTest::newRow("two bytes") << ":0102" << QByteArray::fromHex("0102");
    // Digits are taken in pairs: 01 and 02 are complete, and the fifth digit has no partner.
    QTest::newRow("odd last digit dropped") << ":01020" << QByteArray::fromHex("0102");
    // The bad pair G2 still yields a byte, 00, so the FF after it keeps its position.
    QTest::newRow("non-hex pair gives zero") << ":01G2ff" << QByteArray::fromHex("0100FF");
    QTest::newRow("lower case") << ":0aBc" << QByteArray::fromHex("0ABC");
    // A bare colon is a valid record with no bytes, so getRecord() has to succeed and return an
    // empty payload.
    QTest::newRow("colon only") << ":" << QByteArray();
}

void TestUpload::recordPayload()
{
    QFETCH(QString, line);
    QFETCH(QByteArray, payload);
    KSUpload upload(0x30, nullptr);
    // Encoding 1 keeps the segment record out, so the line under test is record 0.
    QVERIFY(upload.setFirmware(image(0x30, 1, {line})));
    QByteArray out;
    QVERIFY(upload.getRecord(out, 0));
    QCOMPARE(out, payload);
}

void TestUpload::recordOutOfRangeOrWithoutColonFails()
{
    KSUpload upload(0x30, nullptr);
    // Loading accepts lines without a colon; they fail only when fetched. Indexes 1 and 2 are such
    // lines, 3 is just past the end and -1 lies before the start.
    QVERIFY(upload.setFirmware(image(0x30, 1, {":0102", "0102", ";comment"})));
    // Filled beforehand to prove that a failed call leaves the caller's buffer alone.
    QByteArray out("untouched");
    QVERIFY(!upload.getRecord(out, 1));
    QVERIFY(!upload.getRecord(out, 2));
    QVERIFY(!upload.getRecord(out, 3));
    QVERIFY(!upload.getRecord(out, -1));
    QCOMPARE(out, QByteArray("untouched"));
}

void TestUpload::errorTypeTravelsAsMetaType()
{
    KSUpload::registerMetaTypes();
    // The repeated call checks that registering twice does no harm.
    KSUpload::registerMetaTypes();
    const int id = QMetaType::type("DevUplErrorTypes");
    QVERIFY(id != QMetaType::UnknownType);
    // The lookup by name and the template must agree on one id.
    QCOMPARE(id, qMetaTypeId<DevUplErrorTypes>());
    const QVariant v = QVariant::fromValue(UplSyncError);
    QCOMPARE(v.value<DevUplErrorTypes>(), UplSyncError);
    // Pins the number behind the enumerator, so renumbering the enum fails here.
    QCOMPARE(int(UplRecordCountError), 12);
}

FLASH_TEST_MAIN(TestUpload)
#include "tst_upload.moc"
