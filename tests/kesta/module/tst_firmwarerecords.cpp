// ctest-label: unit
// Firmware records: version numbers, version-build texts, duplicates and
// their life as meta-types.
#include "flashtest.h"
#include "kshandler.h"
#include "tfirmwaredetails.h"

// Exercises firmware records as plain values and as the content of a QVariant. The slots build
// their own records and share no fields, so they can run alone or in any order. Only the
// version-number check is data-driven: its _data slot fills the table, and the test slot then runs
// once per row.
class TestFirmwareRecords : public QObject
{
    Q_OBJECT

private slots:
    void versionNumber_data();
    void versionNumber();
    void versionBuildText();
    void duplicates();
    void travelAsMetaTypes();
};

void TestFirmwareRecords::versionNumber_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("number");
    QTest::newRow("1.05") << "1.05" << 105;
    QTest::newRow("2.10") << "2.10" << 210;
    // The last digit may be a hex digit: 1 * 100 + 0 * 10 + 10 gives 110. The minor part is not
    // read as base 16 as a whole, since 2.10 gives 210 and not 216.
    QTest::newRow("hex minor 1.0A") << "1.0A" << 110;
    QTest::newRow("10.00") << "10.00" << 1000;
    // 700 * 100 is 70000, which does not fit 16 bits, so 4464 is expected.
    QTest::newRow("wraps") << "700.00" << (70000 % 65536);
}

void TestFirmwareRecords::versionNumber()
{
    QFETCH(QString, text);
    QFETCH(int, number);
    QCOMPARE(int(tFirmwareDetails::versionNumberFromText(text)), number);
}

void TestFirmwareRecords::versionBuildText()
{
    tFirmwareDetails d;
    QCOMPARE(d.versionBuildText(), QString());
    QCOMPARE(d.moduleType, quint16(0));
    QVERIFY(d.releaseNotes.isEmpty());
    d.versionText = "3.00";
    QCOMPARE(d.versionBuildText(), QString("3.00"));
    // The dash belongs to the build: without a build the text is the bare version.
    d.build = "77";
    QCOMPARE(d.versionBuildText(), QString("3.00-77"));
    QCOMPARE(tFirmwareDetails::moduleTypeToText(0x2A), QString("0x002A"));
    QCOMPARE(tFirmwareDetails::moduleTypeToText(0xABCD), QString("0xABCD"));
}

void TestFirmwareRecords::duplicates()
{
    tFirmwareDetails a;
    a.moduleType = 0x30;
    a.versionText = "1.00";
    a.build = "5";
    tFirmwareDetails b = a;
    // File name and encoding do not count when records are compared, so b stays a duplicate.
    b.fileName = "other";
    b.encoding = 3;
    QVERIFY(a.isDuplicateOf(b));
    b.systemType = 1;
    QVERIFY(!a.isDuplicateOf(b));
    // Copying a again undoes the systemType change, so programType is the one difference left for
    // the next check.
    b = a;
    b.programType = ProgramTypeBootloader;
    QVERIFY(!a.isDuplicateOf(b));
}

void TestFirmwareRecords::travelAsMetaTypes()
{
    // It must exist before the lookups below, which find the types by name at run time.
    KSHandler handler; // registers the record types
    QVERIFY(QMetaType::type("tFirmwareDetails") != QMetaType::UnknownType);
    QVERIFY(QMetaType::type("tFirmwareData") != QMetaType::UnknownType);
    QVERIFY(QMetaType::type("tFirmwareDetailsList") != QMetaType::UnknownType);

    tFirmwareData data;
    data.moduleType = 0x31;
    data.hexLines << ":00000001FF";
    const QVariant v = QVariant::fromValue(data);
    QCOMPARE(v.value<tFirmwareData>().hexLines, data.hexLines);

    tFirmwareDetailsList list;
    list << data.details() << tFirmwareDetails();
    const QVariant lv = QVariant::fromValue(list);
    // The list must be convertible to a QVariantList so that generic code can walk it without
    // knowing its element type, as the loop below does.
    QVERIFY(lv.canConvert<QVariantList>());
    int count = 0;
    for (const QVariant &item : lv.value<QSequentialIterable>()) {
        Q_UNUSED(item)
        ++count;
    }
    QCOMPARE(count, 2);
}

FLASH_TEST_MAIN(TestFirmwareRecords)
#include "tst_firmwarerecords.moc"
