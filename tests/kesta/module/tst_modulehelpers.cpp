// ctest-label: unit
// Module-type names and predicates, and the little-endian byte helpers.
#include "flashtest.h"
#include "kshandler.h"

// Checks static KSHandler helpers that turn module types into names, classify them, and read or
// write numbers and strings inside byte arrays. No handler object is created, so the slots have no
// state in common. The tables and lists here hold the expected results; a new module type has to
// be added to them as well as to the code under test.
class TestModuleHelpers : public QObject
{
    Q_OBJECT

private slots:
    void unknownTypesNameTypeAndSubType_data();
    void unknownTypesNameTypeAndSubType();
    void knownTypesHaveNames();
    void subTypeSelectsText();
    void predicates();
    void getters_data();
    void getters();
    void setters();
};

void TestModuleHelpers::unknownTypesNameTypeAndSubType_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("subType");
    QTest::addColumn<QString>("text");
    // The fallback text shows the type as at least four upper-case hex digits and the sub-type in
    // decimal.
    QTest::newRow("0xAB") << 0xAB << 3 << "Unknown 0x00AB, 3";
    QTest::newRow("zero") << 0 << 0 << "Unknown 0x0000, 0";
    QTest::newRow("0x1A0") << 0x1A0 << 255 << "Unknown 0x01A0, 255";
    // 57 and 115 are gaps between ranges of named types; 57 is 0x39, hence 0x0039.
    QTest::newRow("57 has no name") << 57 << 0 << "Unknown 0x0039, 0";
    QTest::newRow("115 has no name") << 115 << 1 << "Unknown 0x0073, 1";
}

void TestModuleHelpers::unknownTypesNameTypeAndSubType()
{
    QFETCH(int, type);
    QFETCH(int, subType);
    QFETCH(QString, text);
    QCOMPARE(KSHandler::moduleTypeText(quint16(type), quint8(subType)), text);
}

void TestModuleHelpers::knownTypesHaveNames()
{
    // The ranges add up to 1 + 7 + 9 + 2 + 13 + 3 + 54 = 89 types, which the size check below
    // confirms before the texts are compared.
    QList<int> known{1};
    for (int t = 32; t <= 38; ++t) known << t;
    for (int t = 48; t <= 56; ++t) known << t;
    known << 58 << 59;
    for (int t = 96; t <= 108; ++t) known << t;
    for (int t = 112; t <= 114; ++t) known << t;
    for (int t = 116; t <= 169; ++t) known << t;
    QCOMPARE(known.size(), 89);

    QSet<QString> texts;
    for (int t : known) {
        const QString text = KSHandler::moduleTypeText(quint16(t), 0);
        QVERIFY2(!text.startsWith("Unknown"), qPrintable(QString::number(t)));
        texts.insert(text);
    }
    // 101 and 106 share one text; 0x78 with sub-type 0 has its own.
    QCOMPARE(KSHandler::moduleTypeText(101, 0), KSHandler::moduleTypeText(106, 0));
    // One shared text among 89 types leaves 88 distinct ones. A further pair with equal texts
    // would make the set smaller and fail here.
    QCOMPARE(texts.size(), 88);
    QVERIFY(KSHandler::moduleTypeText(170, 0).startsWith("Unknown"));
}

void TestModuleHelpers::subTypeSelectsText()
{
    auto t = [](int type, int sub) { return KSHandler::moduleTypeText(quint16(type), quint8(sub)); };
    QVERIFY(t(0x34, 0) != t(0x34, 1));
    QVERIFY(t(0x34, 1) != t(0x34, 2));
    // Sub-type 9 has no text of its own for this type and gets the same one as 2.
    QCOMPARE(t(0x34, 2), t(0x34, 9));
    // A set drops equal texts, so a size of 6 proves that these six sub-types differ from one
    // another.
    QSet<QString> s3b{t(0x3B, 1), t(0x3B, 2), t(0x3B, 3), t(0x3B, 4), t(0x3B, 5), t(0x3B, 0)};
    QCOMPARE(s3b.size(), 6);
    QCOMPARE(t(0x78, 2), t(0x76, 0));
    QVERIFY(t(0x78, 0) != t(0x76, 0));
    QVERIFY(t(0x8B, 2) != t(0x8B, 0));
    QCOMPARE(t(0x8D, 7), t(0x8D, 0));
    QVERIFY(t(0x8D, 11) != t(0x8D, 7));
    QCOMPARE(t(0x30, 0), t(0x30, 200)); // other types ignore the sub-type
}

void TestModuleHelpers::predicates()
{
    const QList<int> speed{0x20, 0x32, 0x34, 0x60, 0x71, 0x72, 0x74, 0x76, 0x77, 0x78, 0x7C,
                           0x7D, 0x80, 0x83, 0x84, 0x85, 0x88, 0x8B, 0x8E, 0x8F, 0x91, 0x95};
    int count = 0;
    // The counter is an int because a 16-bit one would wrap from 0xFFFF to 0 and the loop would
    // not end.
    for (int t = 0; t <= 0xFFFF; ++t) {
        const bool capable = KSHandler::isSpeedCapableType(quint16(t));
        QCOMPARE(capable, speed.contains(t));
        count += capable;
        QCOMPARE(KSHandler::isPicModuleType(quint16(t)), t >= 0x20 && t <= 0x2F);
    }
    // The comparison in the loop would not notice a type listed twice above; the count of distinct
    // hits would.
    QCOMPARE(count, 22);
    QVERIFY(!KSHandler::isPicModuleType(0x30));
    QVERIFY(KSHandler::isPicModuleType(0x2F));
}

void TestModuleHelpers::getters_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<int>("index");
    QTest::addColumn<uint>("u8");
    QTest::addColumn<uint>("u16");
    QTest::addColumn<uint>("u32");
    // Bytes missing at the end read as zero, so a single byte still gives a valid 16-bit or 32-bit
    // number.
    QTest::newRow("one byte") << QByteArray("\x34", 1) << 0 << 0x34u << 0x0034u << 0x34u;
    QTest::newRow("three bytes") << QByteArray("\x01\x02\x03", 3) << 0 << 1u << 0x0201u << 0x30201u;
    // An index beyond the data is allowed and gives 0 for each width.
    QTest::newRow("past the end") << QByteArray("\x01\x02\x03", 3) << 5 << 0u << 0u << 0u;
    // Reading starts after the 0xFF. The last byte, 0x84, becomes the highest one and sets bit 31,
    // so the result must stay unsigned.
    QTest::newRow("full") << QByteArray("\xFF\x01\x02\x03\x84", 5) << 1 << 1u << 0x0201u << 0x84030201u;
}

void TestModuleHelpers::getters()
{
    QFETCH(QByteArray, data);
    QFETCH(int, index);
    QFETCH(uint, u8);
    QFETCH(uint, u16);
    QFETCH(uint, u32);
    QCOMPARE(uint(KSHandler::getUInt8(data, index)), u8);
    QCOMPARE(uint(KSHandler::getUInt16(data, index)), u16);
    QCOMPARE(uint(KSHandler::getUInt32(data, index)), u32);
}

void TestModuleHelpers::setters()
{
    QByteArray a;
    // Writing beyond the end grows the array: index 3 plus two bytes makes five, the gap is filled
    // with zeros, and the low byte 0x34 comes first.
    KSHandler::setUInt16(a, 0x1234, 3);
    QCOMPARE(a, QByteArray::fromHex("0000003412"));
    // Bytes 1 to 4 are overwritten in place, so the size stays 5.
    KSHandler::setUInt32(a, 0xA1B2C3D4, 1);
    QCOMPARE(a, QByteArray::fromHex("00D4C3B2A1"));
    // The array ends at index 4, so byte 5 becomes a zero gap before the new byte at 6.
    KSHandler::setUInt8(a, 0x7F, 6);
    QCOMPARE(a, QByteArray::fromHex("00D4C3B2A1007F"));

    QByteArray s;
    KSHandler::setString(s, "abc", false, 0);
    QCOMPARE(s, QByteArray("abc"));
    s.clear();
    KSHandler::setString(s, "abc", true, 0);
    // The length 4 is given so that the terminating zero takes part in the comparison.
    QCOMPARE(s, QByteArray("abc\0", 4));
    s = "A";
    // For strings the gap is filled with a space, not with a zero byte as for numbers.
    KSHandler::setString(s, "abc", false, 2);
    QCOMPARE(s, QByteArray("A abc"));

    // Without a length the text ends at the first zero byte, so the C behind it is left out.
    QCOMPARE(KSHandler::getString(QByteArray("AB\0C", 4), 0), QString("AB"));
    QCOMPARE(KSHandler::getString(QByteArray("ABCD"), 1, 2), QString("BC"));
    // An index equal to the size gives an empty string.
    QCOMPARE(KSHandler::getString(QByteArray("ABCD"), 4), QString());

    QByteArray d = QByteArray::fromHex("FFFF");
    // Three bytes are asked for but the source has two: the array grows by two and the last byte
    // is padded with zero.
    KSHandler::setBytes(d, QByteArray::fromHex("0102"), 1, 3);
    QCOMPARE(d, QByteArray::fromHex("FF010200"));
}

FLASH_TEST_MAIN(TestModuleHelpers)
#include "tst_modulehelpers.moc"
