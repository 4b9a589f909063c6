/*
 * Turns module type codes into display names and yes/no answers, and reads and writes
 * little-endian numbers and text at byte positions in a QByteArray; it also sets up and tears down
 * the manager object. In the name lookup, a row for the exact sub-type wins over the general row
 * of its type. The wider reads are put together from the bounds-checked one-byte read, and the
 * setters enlarge the array as far as they need. These helpers are static and keep no state
 * between calls. The constructor creates the port registry before it loads the settings, and the
 * destructor closes the ports before it releases the registry.
 */
#include "kshandler.h"

#include "ksloghandler.h"
#include "tfirmwaredetails.h"

#include <QCoreApplication>

#include <algorithm>
#include <iterator>

KSHandler::KSHandler(QObject *parent)
    : QObject(parent)
{
    // Done before anything can open a port, because a queued signal is delivered only if its
    // argument types are known to the meta-object system.
    registerMetaTypes();

    logHandler = new KSLogHandler(this);
    // The port registry, loaded at once; the cache starts from its values.
    pipeListHandler = new KSPipeListHandler(this);
    // Its warnings (skipped announced serial lines) are log lines of ours,
    // and are offered on their own for a console user to see.
    connect(pipeListHandler.data(), &KSPipeListHandler::sigWriteLogMessage, this,
            &KSHandler::writeLogMessage);
    // A second connection of the same signal: one warning first runs writeLogMessage and then is
    // emitted again as sigPortListWarning, in the order the connections were made.
    connect(pipeListHandler.data(), &KSPipeListHandler::sigWriteLogMessage, this,
            &KSHandler::sigPortListWarning);
    // Needs the registry created above, since it reloads that object and fills the cached scan
    // settings from it.
    loadSettings();
}

// The order matters: controllers read the registry and the cached settings from their own threads,
// so those threads have to be stopped while the registry and the mutex still exist.
KSHandler::~KSHandler()
{
    debugFile.close();
    // Every port closed, its thread stopped and its record gone. The
    // registry's settings are saved only by saveSettings.
    ControllerCloseAll();
    // Both are children and go with the manager in any case.
    if (logHandler)
        logHandler->deleteLater();
    // The QPointer reads null if the registry was already deleted elsewhere, so the check keeps
    // the call off a dead object.
    if (pipeListHandler)
        pipeListHandler->deleteLater();
}

// ---- Module types ---------------------------------------------------------

namespace {

// Lies outside the 0 to 255 of a quint8 sub-type, so a sub-type passed by moduleTypeText can never
// match a general row as if it were an exact one.
constexpr int kAnySubType = -1;

// One row of the name table. The text is only marked for translation here and is translated at
// each lookup, so a name follows the translator installed at that moment.
struct ModuleTypeName
{
    quint16 type;
    int subType;      // kAnySubType: every sub-type not listed before it
    const char *text; // nullptr: the text of kModuleTypeAlias
};

// Types 0x78 with a sub-type other than 0 or 1 show the name of type 0x76.
constexpr quint16 kModuleTypeAliasFrom = 0x78;
constexpr quint16 kModuleTypeAliasTo = 0x76;

// Ordered by type; within one type the specific sub-types come first.
const ModuleTypeName kModuleTypeNames[] = {
    {0x01, -1, QT_TRANSLATE_NOOP("KSHandler", "System control board")},
    {0x20, -1, QT_TRANSLATE_NOOP("KSHandler", "PIC laser module type 0x20")},
    {0x21, -1, QT_TRANSLATE_NOOP("KSHandler", "PIC laser module type 0x21")},
    {0x22, -1, QT_TRANSLATE_NOOP("KSHandler", "PIC laser module type 0x22")},
    {0x23, -1, QT_TRANSLATE_NOOP("KSHandler", "PIC laser module type 0x23")},
    {0x24, -1, QT_TRANSLATE_NOOP("KSHandler", "PIC laser module type 0x24")},
    {0x25, -1, QT_TRANSLATE_NOOP("KSHandler", "PIC laser module type 0x25")},
    {0x26, -1, QT_TRANSLATE_NOOP("KSHandler", "PIC laser module type 0x26")},
    {0x30, -1, QT_TRANSLATE_NOOP("KSHandler", "Laser module type 0x30")},
    {0x31, -1, QT_TRANSLATE_NOOP("KSHandler", "Laser module type 0x31")},
    {0x32, -1, QT_TRANSLATE_NOOP("KSHandler", "Laser module type 0x32")},
    {0x33, -1, QT_TRANSLATE_NOOP("KSHandler", "Laser module type 0x33")},
    {0x34, 0, QT_TRANSLATE_NOOP("KSHandler", "Laser module type 0x34, variant 0")},
    {0x34, 1, QT_TRANSLATE_NOOP("KSHandler", "Laser module type 0x34, variant 1")},
    {0x34, -1, QT_TRANSLATE_NOOP("KSHandler", "Laser module type 0x34")},
    {0x35, -1, QT_TRANSLATE_NOOP("KSHandler", "Laser module type 0x35")},
    {0x36, -1, QT_TRANSLATE_NOOP("KSHandler", "Laser module type 0x36")},
    {0x37, -1, QT_TRANSLATE_NOOP("KSHandler", "Laser module type 0x37")},
    {0x38, -1, QT_TRANSLATE_NOOP("KSHandler", "Laser module type 0x38")},
    {0x3A, -1, QT_TRANSLATE_NOOP("KSHandler", "Laser module type 0x3A")},
    {0x3B, 1, QT_TRANSLATE_NOOP("KSHandler", "Laser module type 0x3B, variant 1")},
    {0x3B, 2, QT_TRANSLATE_NOOP("KSHandler", "Laser module type 0x3B, variant 2")},
    {0x3B, 3, QT_TRANSLATE_NOOP("KSHandler", "Laser module type 0x3B, variant 3")},
    {0x3B, 4, QT_TRANSLATE_NOOP("KSHandler", "Laser module type 0x3B, variant 4")},
    {0x3B, 5, QT_TRANSLATE_NOOP("KSHandler", "Laser module type 0x3B, variant 5")},
    {0x3B, -1, QT_TRANSLATE_NOOP("KSHandler", "Laser module type 0x3B")},
    {0x60, 1, QT_TRANSLATE_NOOP("KSHandler", "Controller board type 0x60, variant 1")},
    {0x60, 2, QT_TRANSLATE_NOOP("KSHandler", "Controller board type 0x60, variant 2")},
    {0x60, -1, QT_TRANSLATE_NOOP("KSHandler", "Controller board type 0x60")},
    {0x61, -1, QT_TRANSLATE_NOOP("KSHandler", "Controller board type 0x61")},
    {0x62, -1, QT_TRANSLATE_NOOP("KSHandler", "Controller board type 0x62")},
    {0x63, -1, QT_TRANSLATE_NOOP("KSHandler", "Controller board type 0x63")},
    {0x64, -1, QT_TRANSLATE_NOOP("KSHandler", "Controller board type 0x64")},
    {0x65, -1, QT_TRANSLATE_NOOP("KSHandler", "Controller board type 0x65/0x6A")},
    {0x66, -1, QT_TRANSLATE_NOOP("KSHandler", "Controller board type 0x66")},
    {0x67, -1, QT_TRANSLATE_NOOP("KSHandler", "Controller board type 0x67")},
    {0x68, -1, QT_TRANSLATE_NOOP("KSHandler", "Controller board type 0x68")},
    {0x69, -1, QT_TRANSLATE_NOOP("KSHandler", "Controller board type 0x69")},
    {0x6A, -1, QT_TRANSLATE_NOOP("KSHandler", "Controller board type 0x65/0x6A")},
    {0x6B, -1, QT_TRANSLATE_NOOP("KSHandler", "Controller board type 0x6B")},
    {0x6C, -1, QT_TRANSLATE_NOOP("KSHandler", "Controller board type 0x6C")},
    {0x70, -1, QT_TRANSLATE_NOOP("KSHandler", "Controller board type 0x70")},
    {0x71, -1, QT_TRANSLATE_NOOP("KSHandler", "Controller board type 0x71")},
    {0x72, -1, QT_TRANSLATE_NOOP("KSHandler", "Controller board type 0x72")},
    {0x74, -1, QT_TRANSLATE_NOOP("KSHandler", "Laser module type 0x74")},
    {0x75, -1, QT_TRANSLATE_NOOP("KSHandler", "Laser module type 0x75")},
    {0x76, -1, QT_TRANSLATE_NOOP("KSHandler", "Laser module type 0x76")},
    {0x77, -1, QT_TRANSLATE_NOOP("KSHandler", "Laser module type 0x77")},
    {0x78, 0, QT_TRANSLATE_NOOP("KSHandler", "Laser module type 0x78, variant 0")},
    {0x78, 1, QT_TRANSLATE_NOOP("KSHandler", "Laser module type 0x78, variant 1")},
    {0x78, -1, nullptr}, // other sub-types: the text of type 0x76
    {0x79, -1, QT_TRANSLATE_NOOP("KSHandler", "Laser module type 0x79")},
    {0x7A, -1, QT_TRANSLATE_NOOP("KSHandler", "Laser module type 0x7A")},
    {0x7B, -1, QT_TRANSLATE_NOOP("KSHandler", "Laser module type 0x7B")},
    {0x7C, -1, QT_TRANSLATE_NOOP("KSHandler", "Laser module type 0x7C")},
    {0x7D, -1, QT_TRANSLATE_NOOP("KSHandler", "Laser module type 0x7D")},
    {0x7E, -1, QT_TRANSLATE_NOOP("KSHandler", "Laser module type 0x7E")},
    {0x7F, -1, QT_TRANSLATE_NOOP("KSHandler", "Laser module type 0x7F")},
    {0x80, -1, QT_TRANSLATE_NOOP("KSHandler", "Laser module type 0x80")},
    {0x81, -1, QT_TRANSLATE_NOOP("KSHandler", "Laser module type 0x81")},
    {0x82, -1, QT_TRANSLATE_NOOP("KSHandler", "Laser module type 0x82")},
    {0x83, -1, QT_TRANSLATE_NOOP("KSHandler", "Laser module type 0x83")},
    {0x84, -1, QT_TRANSLATE_NOOP("KSHandler", "Laser module type 0x84")},
    {0x85, -1, QT_TRANSLATE_NOOP("KSHandler", "Laser module type 0x85")},
    {0x86, -1, QT_TRANSLATE_NOOP("KSHandler", "Laser module type 0x86")},
    {0x87, -1, QT_TRANSLATE_NOOP("KSHandler", "Laser module type 0x87")},
    {0x88, -1, QT_TRANSLATE_NOOP("KSHandler", "Laser module type 0x88")},
    {0x89, -1, QT_TRANSLATE_NOOP("KSHandler", "Laser module type 0x89")},
    {0x8A, -1, QT_TRANSLATE_NOOP("KSHandler", "Laser module type 0x8A")},
    {0x8B, 2, QT_TRANSLATE_NOOP("KSHandler", "Laser module type 0x8B, variant 2")},
    {0x8B, -1, QT_TRANSLATE_NOOP("KSHandler", "Laser module type 0x8B")},
    {0x8C, -1, QT_TRANSLATE_NOOP("KSHandler", "Laser module type 0x8C")},
    {0x8D, 11, QT_TRANSLATE_NOOP("KSHandler", "Laser module type 0x8D, variant 11")},
    {0x8D, -1, QT_TRANSLATE_NOOP("KSHandler", "Laser module type 0x8D")},
    {0x8E, -1, QT_TRANSLATE_NOOP("KSHandler", "Laser module type 0x8E")},
    {0x8F, -1, QT_TRANSLATE_NOOP("KSHandler", "Laser module type 0x8F")},
    {0x90, -1, QT_TRANSLATE_NOOP("KSHandler", "Laser module type 0x90")},
    {0x91, -1, QT_TRANSLATE_NOOP("KSHandler", "Laser module type 0x91")},
    {0x92, -1, QT_TRANSLATE_NOOP("KSHandler", "Laser module type 0x92")},
    {0x93, -1, QT_TRANSLATE_NOOP("KSHandler", "Laser module type 0x93")},
    {0x94, -1, QT_TRANSLATE_NOOP("KSHandler", "Laser module type 0x94")},
    {0x95, -1, QT_TRANSLATE_NOOP("KSHandler", "Laser module type 0x95")},
    {0x96, -1, QT_TRANSLATE_NOOP("KSHandler", "Laser module type 0x96")},
    {0x97, -1, QT_TRANSLATE_NOOP("KSHandler", "Laser module type 0x97")},
    {0x98, -1, QT_TRANSLATE_NOOP("KSHandler", "Laser module type 0x98")},
    {0x99, -1, QT_TRANSLATE_NOOP("KSHandler", "Laser module type 0x99")},
    {0x9A, -1, QT_TRANSLATE_NOOP("KSHandler", "Laser module type 0x9A")},
    {0x9B, -1, QT_TRANSLATE_NOOP("KSHandler", "Laser module type 0x9B")},
    {0x9C, -1, QT_TRANSLATE_NOOP("KSHandler", "Laser module type 0x9C")},
    {0x9D, -1, QT_TRANSLATE_NOOP("KSHandler", "Laser module type 0x9D")},
    {0x9E, -1, QT_TRANSLATE_NOOP("KSHandler", "Laser module type 0x9E")},
    {0x9F, -1, QT_TRANSLATE_NOOP("KSHandler", "Laser module type 0x9F")},
    {0xA0, -1, QT_TRANSLATE_NOOP("KSHandler", "Laser module type 0xA0")},
    {0xA1, -1, QT_TRANSLATE_NOOP("KSHandler", "Laser module type 0xA1")},
    {0xA2, -1, QT_TRANSLATE_NOOP("KSHandler", "Laser module type 0xA2")},
    {0xA3, -1, QT_TRANSLATE_NOOP("KSHandler", "Laser module type 0xA3")},
    {0xA4, -1, QT_TRANSLATE_NOOP("KSHandler", "Laser module type 0xA4")},
    {0xA5, -1, QT_TRANSLATE_NOOP("KSHandler", "Laser module type 0xA5")},
    {0xA6, -1, QT_TRANSLATE_NOOP("KSHandler", "Laser module type 0xA6")},
    {0xA7, -1, QT_TRANSLATE_NOOP("KSHandler", "Laser module type 0xA7")},
    {0xA8, -1, QT_TRANSLATE_NOOP("KSHandler", "Laser module type 0xA8")},
    {0xA9, -1, QT_TRANSLATE_NOOP("KSHandler", "Laser module type 0xA9")},
};

// Finds the row for a type and sub-type in one pass, or returns null when the type is not listed.
// The pointer refers to the constant table, so the caller owns nothing.
const ModuleTypeName *findModuleTypeName(quint16 type, int subType)
{
    const ModuleTypeName *fallback = nullptr;
    for (const ModuleTypeName &entry : kModuleTypeNames) {
        if (entry.type != type)
            continue;
        if (entry.subType == subType)
            return &entry;
        // Only remembered, not returned, so that an exact row still wins wherever it stands. Type
        // 0x34 with sub-type 1 returns its variant 1 row; with sub-type 5 the loop runs to the end
        // and returns the general 0x34 row.
        if (entry.subType == kAnySubType)
            fallback = &entry;
    }
    return fallback;
}

// Searched from start to end, so the order of the entries does not affect the result.
constexpr quint16 kSpeedCapableTypes[] = {
    0x20, 0x32, 0x34, 0x60, 0x71, 0x72, 0x74, 0x76, 0x77, 0x78, 0x7C,
    0x7D, 0x80, 0x83, 0x84, 0x85, 0x88, 0x8B, 0x8E, 0x8F, 0x91, 0x95,
};

// Both bounds belong to the range.
constexpr quint16 kPicTypeFirst = 0x20;
constexpr quint16 kPicTypeLast = 0x2F;

} // namespace

// Type 0x78 with sub-type 5 finds the general row, whose text is null, so a second lookup under
// 0x76 supplies "Laser module type 0x76". With sub-type 0 the row has its own text and the second
// lookup is skipped.
QString KSHandler::moduleTypeText(quint16 moduleType, quint8 subType)
{
    const ModuleTypeName *entry = findModuleTypeName(moduleType, subType);
    if (entry && !entry->text && moduleType == kModuleTypeAliasFrom)
        entry = findModuleTypeName(kModuleTypeAliasTo, subType);
    // The context must be the same "KSHandler" that the table's QT_TRANSLATE_NOOP entries use,
    // otherwise the translation is not found and the source text is shown.
    if (entry && entry->text)
        return QCoreApplication::translate("KSHandler", entry->text);
    // The number is formatted on its own so that toUpper changes the hex digits but not the "0x"
    // prefix. Type 0x3C with sub-type 7 gives "Unknown 0x003C, 7".
    return tr("Unknown 0x%1, %2")
        .arg(QStringLiteral("%1").arg(moduleType, 4, 16, QLatin1Char('0')).toUpper())
        .arg(subType);
}

// Decides by type alone; the sub-type plays no part.
bool KSHandler::isSpeedCapableType(quint16 moduleType)
{
    return std::find(std::begin(kSpeedCapableTypes), std::end(kSpeedCapableTypes), moduleType)
        != std::end(kSpeedCapableTypes);
}

// Tests the range and not the name table: 0x27 has no name there and still counts as a PIC type,
// while 0x30 does not.
bool KSHandler::isPicModuleType(quint16 moduleType)
{
    return moduleType >= kPicTypeFirst && moduleType <= kPicTypeLast;
}

// ---- Byte helpers -----------------------------------------------------------

quint8 KSHandler::getUInt8(const QByteArray &data, int index)
{
    // A negative index reads as 0 too, just like one past the end.
    if (index < 0 || index >= data.size())
        return 0;
    // char may be signed; without the cast a byte such as 0xFF would widen to -1 and fill the
    // upper bits when the wider reads combine it.
    return static_cast<quint8>(data.at(index));
}

// Each byte is checked separately, so a value cut off by the end of the array keeps its low part:
// the bytes 34 12 give 0x1234, and a lone 34 gives 0x0034.
quint16 KSHandler::getUInt16(const QByteArray &data, int index)
{
    return static_cast<quint16>(getUInt8(data, index) | (getUInt8(data, index + 1) << 8));
}

quint32 KSHandler::getUInt32(const QByteArray &data, int index)
{
    // The high half is widened before the shift, because a quint16 would be promoted to a signed
    // int and a set top bit would move into the sign. The bytes 78 56 34 12 give 0x12345678.
    return static_cast<quint32>(getUInt16(data, index))
        | (static_cast<quint32>(getUInt16(data, index + 2)) << 16);
}

QString KSHandler::getString(const QByteArray &data, int index, int length)
{
    // Covers an empty array as well, and keeps the pointer arithmetic below inside the data.
    if (index < 0 || index >= data.size())
        return QString();
    int available = data.size() - index;
    if (length >= 0)
        available = std::min(available, length);
    const char *begin = data.constData() + index;
    // The search is bounded by the available bytes, so text without a zero byte ends at the limit.
    // For the six bytes "ABC", zero, "XY" with index 1 and length -1, five bytes are available and
    // the result is "BC".
    const char *end = std::find(begin, begin + available, '\0');
    return QString::fromLocal8Bit(begin, static_cast<int>(end - begin));
}

namespace {
// Never shortens the array, and the fill byte goes only into newly added positions; existing
// content stays as it is.
void growTo(QByteArray &data, int size, char fill = '\0')
{
    if (data.size() < size)
        data.append(size - data.size(), fill);
}
} // namespace

void KSHandler::setUInt8(QByteArray &data, quint8 value, int index)
{
    if (index < 0)
        return;
    // Writing at index 3 of an empty array leaves four bytes, the first three of them zero.
    growTo(data, index + 1);
    data[index] = static_cast<char>(value);
}

void KSHandler::setUInt16(QByteArray &data, quint16 value, int index)
{
    // Checked before growing, so a negative index leaves the array untouched.
    if (index < 0)
        return;
    growTo(data, index + 2);
    data[index] = static_cast<char>(value & 0xFF);
    data[index + 1] = static_cast<char>(value >> 8);
}

void KSHandler::setUInt32(QByteArray &data, quint32 value, int index)
{
    if (index < 0)
        return;
    growTo(data, index + 4);
    // Lowest byte first, the order getUInt32 reads back: 0x12345678 is stored as 78 56 34 12.
    for (int i = 0; i < 4; ++i)
        data[index + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

void KSHandler::setBytes(QByteArray &dest, const QByteArray &source, int index, int count)
{
    if (index < 0)
        return;
    if (count < 0)
        count = source.size();
    // Only fills a gap before index; the loop adds the rest. With a count of 0 this is the only
    // change made.
    growTo(dest, index);
    // Overwrites while inside the array and appends beyond it; each append lands exactly at index
    // + i, because the array already reaches that position. Writing the source 9 8 with count 3 at
    // index 2 into 1 2 3 gives 1 2 9 8 0.
    for (int i = 0; i < count; ++i) {
        const char byte = i < source.size() ? source.at(i) : '\0';
        if (index + i < dest.size())
            dest[index + i] = byte;
        else
            dest.append(byte);
    }
}

void KSHandler::setString(QByteArray &data, const QString &text, bool zeroTerminate, int index,
                          int length)
{
    if (index < 0)
        return;
    // Converted first because length counts bytes of the Latin-1 form.
    const QByteArray latin = text.toLatin1();
    if (length < 0)
        length = latin.size();
    // Space-filled up to the text's end (and one more byte for the zero).
    growTo(data, index + length + (zeroTerminate ? 1 : 0), ' ');
    // A length beyond the text keeps the space padding in the rest.
    const int copied = std::min(length, static_cast<int>(latin.size()));
    // A text longer than length is cut: "HELLO" with length 3 writes "HEL".
    for (int i = 0; i < copied; ++i)
        data[index + i] = latin.at(i);
    // The zero goes after the whole field, not straight after the text. "AB" at index 1 with
    // length 4 in an empty array gives a space, "AB", two spaces and the zero, six bytes in all;
    // the gap before index is filled with a space here, not with zero as in the other setters.
    if (zeroTerminate)
        data[index + length] = '\0';
}
