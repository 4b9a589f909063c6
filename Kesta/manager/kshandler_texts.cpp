// KSHandler: display texts of the bus library's codes (log ids, serial speed
// capabilities, module errors, module modes and upload results). Pure static
// functions; callable from any thread.
#include "kshandler.h"

#include "ksdevice.h"
#include "ksupload.h"

#include <QCoreApplication>
#include <iterator>

namespace {

// The text of every value a table does not list; it is not translated.
const char kUnknownValueText[] = "????";

// Index = value.
const char *const kLogIdTexts[] = {
    QT_TRANSLATE_NOOP("KSHandler", "Fast log"), // 0 FastLog
    QT_TRANSLATE_NOOP("KSHandler", "Slow log"), // 1 SlowLog
    QT_TRANSLATE_NOOP("KSHandler", "Main log"), // 2 MainLog
    QT_TRANSLATE_NOOP("KSHandler", "Text log"), // 3 TextLog
};

// Index = speed capability; 0 (and everything outside 1..3) is the fixed speed.
const char *const kSpeedCapTexts[] = {
    QT_TRANSLATE_NOOP("KSHandler", "Fixed 115.2 kbit/s"),
    QT_TRANSLATE_NOOP("KSHandler", "115.2 & 230.4 kbit/s"),
    QT_TRANSLATE_NOOP("KSHandler", "115.2, 230.4 & 460.8 kbit/s"),
    QT_TRANSLATE_NOOP("KSHandler", "115.2, 230.4, 460.8 & 921.6 kbit/s"),
};

// Index = DevErrors value.
const char *const kDevErrorTexts[] = {
    QT_TRANSLATE_NOOP("KSHandler", "No error"),
    QT_TRANSLATE_NOOP("KSHandler", "CRC error on read"),
    QT_TRANSLATE_NOOP("KSHandler", "Timeout error on read"),
    QT_TRANSLATE_NOOP("KSHandler", "Communication error on read"),
    QT_TRANSLATE_NOOP("KSHandler", "Application error on read"),
    QT_TRANSLATE_NOOP("KSHandler", "CRC error on write"),
    QT_TRANSLATE_NOOP("KSHandler", "Timeout error on write"),
    QT_TRANSLATE_NOOP("KSHandler", "Communication error on write"),
    QT_TRANSLATE_NOOP("KSHandler", "Application error on write"),
    QT_TRANSLATE_NOOP("KSHandler", "Upload error"),
};

// Index = DevModes value.
const char *const kDevModeTexts[] = {
    QT_TRANSLATE_NOOP("KSHandler", "Disabled"),
    QT_TRANSLATE_NOOP("KSHandler", "Analyze"),
    QT_TRANSLATE_NOOP("KSHandler", "Analyze"),
    QT_TRANSLATE_NOOP("KSHandler", "Normal"),
    QT_TRANSLATE_NOOP("KSHandler", "Downloading Log"),
    QT_TRANSLATE_NOOP("KSHandler", "Timeout"),
    QT_TRANSLATE_NOOP("KSHandler", "Upload start"),
    QT_TRANSLATE_NOOP("KSHandler", "Upload error"),
    QT_TRANSLATE_NOOP("KSHandler", "Uploading"),
    QT_TRANSLATE_NOOP("KSHandler", "Upload complete"),
    QT_TRANSLATE_NOOP("KSHandler", "Upload needs FW"),
    QT_TRANSLATE_NOOP("KSHandler", "Power cycling required"),
};

// Index = DevUplErrorTypes value.
const char *const kUploadErrorTexts[] = {
    QT_TRANSLATE_NOOP("KSHandler", "No error"),
    QT_TRANSLATE_NOOP("KSHandler", "Upload package error"),
    QT_TRANSLATE_NOOP("KSHandler", "AVR Read bootload status failed"),
    QT_TRANSLATE_NOOP("KSHandler", "AVR Write bootload mode failed"),
    QT_TRANSLATE_NOOP("KSHandler", "AVR Write linecount failed"),
    QT_TRANSLATE_NOOP("KSHandler", "AVR Write data error"),
    QT_TRANSLATE_NOOP("KSHandler", "PIC Read bootload status failed"),
    QT_TRANSLATE_NOOP("KSHandler", "PIC Write bootload mode failed"),
    QT_TRANSLATE_NOOP("KSHandler", "PIC Write data error"),
    QT_TRANSLATE_NOOP("KSHandler", "Enter upload error"),
    QT_TRANSLATE_NOOP("KSHandler", "Synchronization error"),
    QT_TRANSLATE_NOOP("KSHandler", "Module says error"),
    QT_TRANSLATE_NOOP("KSHandler", "Record count error"),
};

// The translated text at `value` of a table, or "????" outside it.
template<std::size_t N>
QString tableText(const char *const (&table)[N], long long value)
{
    // The range test runs on a signed 64-bit value before any indexing, so a number that is no
    // enumerator, such as one cast from a raw byte, cannot read past the table. With the ten
    // entries of kDevErrorTexts, 9 gives "Upload error", while 10 and -1 give the unknown text.
    if (value < 0 || value >= static_cast<long long>(N))
        return QString::fromLatin1(kUnknownValueText);
    // The tables hold only marked source strings; the lookup happens on each call, so a translator
    // installed later takes effect on the next call. The context must equal the one in the table's
    // marks, or the English text comes back.
    return QCoreApplication::translate("KSHandler", table[value]);
}

} // namespace

QString KSHandler::logIdText(int logId)
{
    // Unlike the enum texts, an unlisted id keeps its number: 4 gives "Unknown logId 4". The
    // number is filled in after translation, so a translation has to keep the %1.
    if (logId < 0 || logId >= static_cast<int>(std::size(kLogIdTexts)))
        return QCoreApplication::translate("KSHandler", "Unknown logId %1").arg(logId);
    return QCoreApplication::translate("KSHandler", kLogIdTexts[logId]);
}

// There is no unknown text here: a capability outside the table falls back to the one speed listed
// in every entry. The parameter is signed, so a raw byte of 0x80 or more arrives negative and
// takes that fallback too.
QString KSHandler::speedCapText(qint8 speedCap)
{
    // 3 selects the last entry; 4, -1 and 0 all select entry 0.
    const int index =
        (speedCap > 0 && speedCap < static_cast<int>(std::size(kSpeedCapTexts))) ? speedCap : 0;
    return QCoreApplication::translate("KSHandler", kSpeedCapTexts[index]);
}

QString KSHandler::devErrorText(DevErrors error)
{
    return tableText(kDevErrorTexts, static_cast<long long>(error));
}

// Modes 1 and 2 share the text "Analyze", so a text cannot be turned back into a mode. Both
// entries are needed: dropping one would shift every later mode by one.
QString KSHandler::devModeText(DevModes mode)
{
    return tableText(kDevModeTexts, static_cast<long long>(mode));
}

// Value 0 gives "No error" rather than an empty text, so a caller that shows failures only has to
// test the value itself. 12 is the last listed result.
QString KSHandler::uploadErrorText(DevUplErrorTypes uploadError)
{
    return tableText(kUploadErrorTexts, static_cast<long long>(uploadError));
}
