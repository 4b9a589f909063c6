// Fuzz target of the settings files' own INI writer: arbitrary INI text as
// a settings file. A change stored through StoredSettings leaves every
// setting QSettings read from the file as it was, and adds the changed one
// as it was given.

#include "fuzzsupport.h"
#include "storedsettings.h"

#include <QDataStream>

#include <cstddef>
#include <cstdint>

namespace {

const char kOrganisation[] = "FuzzOrganisation";
const char kApplication[] = "FuzzSettings";

// Values INI text holds as their text, which reads back as a string.
bool isWrittenAsText(const QVariant &value)
{
    switch (value.userType()) {
    case QMetaType::QString:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Bool:
    case QMetaType::Double:
    case QMetaType::QKeySequence:
        return true;
    default:
        return false;
    }
}

// A value as INI text holds it, as QSettings' own writer stores it too:
// numbers and flags as their text; a list by its items (QSettings reads a
// list whose items are all text as a string list, also one it read as a
// list of values that held an item "@..." which is no mark); a string list
// of one item as that item's text; an empty list as no value
// ("@Invalid()"). The rest as QDataStream writes it, which tells apart what
// == may not (two NaNs).
QString describe(const QVariant &value)
{
    if (isWrittenAsText(value))
        return QStringLiteral("text:") + QString::fromLatin1(value.toString().toUtf8().toHex());
    if (value.userType() == QMetaType::QStringList || value.userType() == QMetaType::QVariantList) {
        const QVariantList items = value.toList();
        if (items.isEmpty())
            return QStringLiteral("none");
        // A list of values with one item is a value of its own.
        if (items.size() == 1 && value.userType() == QMetaType::QStringList)
            return describe(items.first());
        if (items.size() > 1) {
            QStringList described;
            for (const QVariant &item : items)
                described << describe(item);
            return QStringLiteral("list(") + described.join(QLatin1Char(',')) + QLatin1Char(')');
        }
    }
    if (!value.isValid())
        return QStringLiteral("none");
    QByteArray bytes;
    {
        QDataStream stream(&bytes, QIODevice::WriteOnly);
        stream << value;
    }
    return QString::fromLatin1(bytes.toHex());
}

QString describe(const StoredSettings::tSettings &settings)
{
    QStringList lines;
    for (auto setting = settings.cbegin(); setting != settings.cend(); ++setting)
        lines << setting.key() + QLatin1Char('=') + describe(setting.value());
    return lines.join(QLatin1Char('\n'));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::application();
    const fuzz::tIniFile ini(kOrganisation, kApplication, data, size);
    const StoredSettings file(StoredSettings::userFilePath(QLatin1String(kOrganisation),
                                                            QLatin1String(kApplication)));
    StoredSettings::tSettings expected;
    QString reason;
    FUZZ_CHECK(file.read(&expected, &reason));
    const QString key = QStringLiteral("Fuzz/changed");
    const QVariant value = QStringList{QStringLiteral("one"), QStringLiteral("two, three")};
    FUZZ_CHECK(file.update([&key, &value](StoredSettings::tSettings &settings) {
        settings.insert(key, value);
    }, &reason));
    expected.insert(key, value);

    StoredSettings::tSettings stored;
    FUZZ_CHECK(file.read(&stored, &reason));
    const QString wanted = describe(expected);
    const QString found = describe(stored);
    if (found != wanted)
        std::fprintf(stderr, "expected:\n%s\nread back:\n%s\n", qPrintable(wanted), qPrintable(found));
    FUZZ_CHECK(found == wanted);
    return 0;
}
