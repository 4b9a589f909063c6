// The library's power units: unit text and decimals of every type, and the
// fall-back for values outside the enumeration.
#include "flashtest.h"
#include "converter.h"

// Feeds integer unit types, cast to Converter::pwrType, through the lookups for unit text and
// decimals. The data slot fills the table and Qt Test then runs the test slot once per row, so a
// new case needs just a new row. Column names and types have to match the QFETCH lines.
class TestConverter : public QObject
{
    Q_OBJECT

private slots:
    void unitTextAndDecimals_data();
    void unitTextAndDecimals();
};

void TestConverter::unitTextAndDecimals_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("decimals");

    const struct {
        int type;
        const char *text;
        int decimals;
    } table[] = {
        {0, "W", 1},   {1, "W", 2},   {2, "W", 3},   {3, "mW", 1},  {4, "mW", 2},  {5, "mW", 3},
        {6, "uW", 1},  {7, "uW", 2},  {8, "uW", 3},  {9, "nW", 1},  {10, "nW", 2}, {11, "nW", 3},
    };
    for (const auto &row : table) {
        QTest::addRow("type-%d", row.type)
            << row.type << QString() << QString::fromLatin1(row.text) << row.decimals;
    }
    // The prefix goes in front of the unit unchanged: type 4 is mW with 2 decimals, so a blank
    // gives " mW".
    QTest::newRow("prefix") << 4 << QStringLiteral(" ") << QStringLiteral(" mW") << 2;
    // 12 is one past the last type, 11; it and the two rows below get W with 1 decimal, as type 0
    // does.
    QTest::newRow("above-range") << 12 << QString() << QStringLiteral("W") << 1;
    QTest::newRow("far-above-range") << 40 << QStringLiteral("in ") << QStringLiteral("in W") << 1;
    QTest::newRow("below-range") << -1 << QString() << QStringLiteral("W") << 1;
}

void TestConverter::unitTextAndDecimals()
{
    QFETCH(int, type);
    QFETCH(QString, prefix);
    QFETCH(QString, text);
    QFETCH(int, decimals);
    const auto powerType = static_cast<Converter::pwrType>(type);
    QCOMPARE(Converter::unitText(prefix, powerType), text);
    QCOMPARE(Converter::unitIndex(powerType), decimals);
}

FLASH_TEST_MAIN(TestConverter)
#include "tst_converter.moc"
