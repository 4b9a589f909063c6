// ctest-label: unit
// Display texts of log ids, serial speed capabilities, module errors, module
// modes and upload results.
#include "flashtest.h"
#include "ksdevice.h"
#include "kshandler.h"
#include "ksupload.h"

// Each pair of functions is one table: the _data function lists numbers with their texts, and its
// partner casts the number to the parameter type and calls the static text function of KSHandler.
// Plain int columns let a row hold values that no enumerator has, which is how the fallback texts
// are reached.
class TestTextTables : public QObject
{
    Q_OBJECT

private slots:
    void logIdTexts_data();
    void logIdTexts();
    void speedCapTexts_data();
    void speedCapTexts();
    void devErrorTexts_data();
    void devErrorTexts();
    void devModeTexts_data();
    void devModeTexts();
    void uploadErrorTexts_data();
    void uploadErrorTexts();
};

void TestTextTables::logIdTexts_data()
{
    QTest::addColumn<int>("value");
    QTest::addColumn<QString>("text");
    QTest::newRow("fast") << 0 << "Fast log";
    QTest::newRow("slow") << 1 << "Slow log";
    QTest::newRow("main") << 2 << "Main log";
    QTest::newRow("text") << 3 << "Text log";
    // From 4 on, and below 0, the fallback includes the number itself, printed as signed: -1 must
    // not show up as a large positive value.
    QTest::newRow("4 unknown") << 4 << "Unknown logId 4";
    QTest::newRow("7 unknown") << 7 << "Unknown logId 7";
    QTest::newRow("-1 signed") << -1 << "Unknown logId -1";
}

void TestTextTables::logIdTexts()
{
    QFETCH(int, value);
    QFETCH(QString, text);
    QCOMPARE(KSHandler::logIdText(value), text);
}

void TestTextTables::speedCapTexts_data()
{
    QTest::addColumn<int>("value");
    QTest::addColumn<QString>("text");
    // Values 1 to 3 each add one more speed to the list. Anything else, negative values included,
    // reads as the fixed speed, the same as 0, so there is no text for an unknown capability.
    QTest::newRow("0 fixed") << 0 << "Fixed 115.2 kbit/s";
    QTest::newRow("1") << 1 << "115.2 & 230.4 kbit/s";
    QTest::newRow("2") << 2 << "115.2, 230.4 & 460.8 kbit/s";
    QTest::newRow("3") << 3 << "115.2, 230.4, 460.8 & 921.6 kbit/s";
    QTest::newRow("4 fixed") << 4 << "Fixed 115.2 kbit/s";
    QTest::newRow("127 fixed") << 127 << "Fixed 115.2 kbit/s";
    QTest::newRow("-1 fixed") << -1 << "Fixed 115.2 kbit/s";
    QTest::newRow("-128 fixed") << -128 << "Fixed 115.2 kbit/s";
}

void TestTextTables::speedCapTexts()
{
    QFETCH(int, value);
    QFETCH(QString, text);
    // The parameter is a signed byte; the rows reach both of its ends, -128 and 127, so the cast
    // changes none of them.
    QCOMPARE(KSHandler::speedCapText(qint8(value)), text);
}

void TestTextTables::devErrorTexts_data()
{
    QTest::addColumn<int>("value");
    QTest::addColumn<QString>("text");
    // The position in the array is the value under test, so a new text belongs at the position of
    // its number, not simply at the end.
    const char *texts[] = {"No error",
                           "CRC error on read",
                           "Timeout error on read",
                           "Communication error on read",
                           "Application error on read",
                           "CRC error on write",
                           "Timeout error on write",
                           "Communication error on write",
                           "Application error on write",
                           "Upload error"};
    // The bound is written out and must grow with the array: a text added without raising it would
    // go untested, and a bound beyond the array would read past its end.
    for (int v = 0; v < 10; ++v)
        QTest::newRow(qPrintable(QString::number(v))) << v << QString::fromLatin1(texts[v]);
    // The first number after the table and the one before it, where an off-by-one in a range check
    // would show.
    QTest::newRow("10 unknown") << 10 << "????";
    QTest::newRow("-1 unknown") << -1 << "????";
}

void TestTextTables::devErrorTexts()
{
    QFETCH(int, value);
    QFETCH(QString, text);
    QCOMPARE(KSHandler::devErrorText(DevErrors(value)), text);
}

void TestTextTables::devModeTexts_data()
{
    QTest::addColumn<int>("value");
    QTest::addColumn<QString>("text");
    // Three texts per line, so the first entry of each line is mode 0, 3, 6 and 9. Modes 1 and 2
    // share one text: the display does not tell reading the module type from the rest of the
    // discovery.
    const char *texts[] = {"Disabled",        "Analyze",         "Analyze",
                           "Normal",          "Downloading Log", "Timeout",
                           "Upload start",    "Upload error",    "Uploading",
                           "Upload complete", "Upload needs FW", "Power cycling required"};
    for (int v = 0; v < 12; ++v)
        QTest::newRow(qPrintable(QString::number(v))) << v << QString::fromLatin1(texts[v]);
    QTest::newRow("12 unknown") << 12 << "????";
    // The largest value of an unsigned byte, next to -1, so both a raw byte and a signed value
    // outside the table give the fallback.
    QTest::newRow("255 unknown") << 255 << "????";
    QTest::newRow("-1 unknown") << -1 << "????";
}

void TestTextTables::devModeTexts()
{
    QFETCH(int, value);
    QFETCH(QString, text);
    QCOMPARE(KSHandler::devModeText(DevModes(value)), text);
}

void TestTextTables::uploadErrorTexts_data()
{
    QTest::addColumn<int>("value");
    QTest::addColumn<QString>("text");
    // Thirteen texts for the values 0 to 12. AVR and PIC steps have texts of their own, so the
    // number alone tells which kind of transfer failed and at which step.
    const char *texts[] = {"No error",
                           "Upload package error",
                           "AVR Read bootload status failed",
                           "AVR Write bootload mode failed",
                           "AVR Write linecount failed",
                           "AVR Write data error",
                           "PIC Read bootload status failed",
                           "PIC Write bootload mode failed",
                           "PIC Write data error",
                           "Enter upload error",
                           "Synchronization error",
                           "Module says error",
                           "Record count error"};
    for (int v = 0; v < 13; ++v)
        QTest::newRow(qPrintable(QString::number(v))) << v << QString::fromLatin1(texts[v]);
    // As in the tables above, one step past either end gives the question marks instead of an
    // array access out of range.
    QTest::newRow("13 unknown") << 13 << "????";
    QTest::newRow("-1 unknown") << -1 << "????";
}

void TestTextTables::uploadErrorTexts()
{
    QFETCH(int, value);
    QFETCH(QString, text);
    QCOMPARE(KSHandler::uploadErrorText(DevUplErrorTypes(value)), text);
}

FLASH_TEST_MAIN(TestTextTables)
#include "tst_texttables.moc"
