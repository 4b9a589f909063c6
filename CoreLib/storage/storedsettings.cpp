#include "storedsettings.h"

#include "storedcontent.h"
#include "storedfile.h"
#include "storedfilereport.h"

#include <QCoreApplication>
#include <QDataStream>
#include <QDir>
#include <QPoint>
#include <QRect>
#include <QSettings>
#include <QSize>
#include <QStringList>

#include <new>

using StoredFile::fail;

namespace {

const char kHexDigits[] = "0123456789ABCDEF";
// The file name extension of namingFormat().
const char kNamingExtension[] = "flashwright-naming";

// ---- QSettings' INI text ------------------------------------------------------
//
// As QSettings writes and reads it (Qt 5, no codec set): a section per first
// key part ("[General]" for keys without one), a line "key=value" per
// setting with the further parts joined by '\', and values as text with
// the types QSettings cannot tell from text marked by '@'.

bool isPlainKeyCharacter(ushort code)
{
    return (code >= 'a' && code <= 'z') || (code >= 'A' && code <= 'Z')
           || (code >= '0' && code <= '9') || code == '_' || code == '-' || code == '.';
}

bool isHexDigit(ushort code)
{
    return (code >= '0' && code <= '9') || (code >= 'a' && code <= 'f')
           || (code >= 'A' && code <= 'F');
}

// A key: letters, digits, '_', '-' and '.' as they are, the separator '/'
// as '\', every other character as %XX (up to 0xFF) or %UXXXX.
void appendKey(QByteArray &text, const QString &key)
{
    for (const QChar character : key) {
        const ushort code = character.unicode();
        if (code == '/') {
            text += '\\';
        } else if (isPlainKeyCharacter(code)) {
            text += char(code);
        } else if (code <= 0xFF) {
            text += '%';
            text += kHexDigits[code >> 4];
            text += kHexDigits[code & 0xF];
        } else {
            text += "%U";
            for (int shift = 12; shift >= 0; shift -= 4)
                text += kHexDigits[(code >> shift) & 0xF];
        }
    }
}

void appendHexEscape(QByteArray &text, ushort code)
{
    text += "\\x";
    text += QByteArray::number(code, 16);
}

// A text: control characters, '"', '\' and every character beyond ASCII as
// escapes, in quotes when it holds ';', ',' or '=' or begins or ends with a
// blank (which a reader would drop otherwise).
void appendText(QByteArray &text, const QString &value)
{
    const int start = text.size();
    bool quoted = false;
    // A reader takes the hex digits after "\0" or "\xNN" into that escape:
    // such a digit is escaped itself.
    bool digitsJoinEscape = false;
    for (const QChar character : value) {
        const ushort code = character.unicode();
        if (code == ';' || code == ',' || code == '=')
            quoted = true;
        if (digitsJoinEscape && isHexDigit(code)) {
            appendHexEscape(text, code);
            continue;
        }
        digitsJoinEscape = false;
        switch (code) {
        case '\0':
            text += "\\0";
            digitsJoinEscape = true;
            break;
        case '\a':
            text += "\\a";
            break;
        case '\b':
            text += "\\b";
            break;
        case '\f':
            text += "\\f";
            break;
        case '\n':
            text += "\\n";
            break;
        case '\r':
            text += "\\r";
            break;
        case '\t':
            text += "\\t";
            break;
        case '\v':
            text += "\\v";
            break;
        case '"':
        case '\\':
            text += '\\';
            text += char(code);
            break;
        default:
            if (code <= 0x1F || code >= 0x7F) {
                appendHexEscape(text, code);
                digitsJoinEscape = true;
            } else {
                text += char(code);
            }
        }
    }
    if (quoted || (text.size() > start && (text.at(start) == ' ' || text.endsWith(' ')))) {
        text.insert(start, '"');
        text += '"';
    }
}

// One value as text, with the marks QSettings reads back into its type.
QString variantText(const QVariant &value)
{
    switch (value.userType()) {
    case QMetaType::UnknownType:
        return QStringLiteral("@Invalid()");
    case QMetaType::QByteArray: {
        const QByteArray bytes = value.toByteArray();
        return QStringLiteral("@ByteArray(") + QString::fromLatin1(bytes.constData(), bytes.size())
               + QLatin1Char(')');
    }
    case QMetaType::QString:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Bool:
    case QMetaType::Double:
    case QMetaType::QKeySequence: {
        // A text that begins with '@' is told from a mark by a second one.
        const QString text = value.toString();
        return text.startsWith(QLatin1Char('@')) ? QLatin1Char('@') + text : text;
    }
    case QMetaType::QRect: {
        const QRect rect = value.toRect();
        return QStringLiteral("@Rect(%1 %2 %3 %4)")
            .arg(rect.x())
            .arg(rect.y())
            .arg(rect.width())
            .arg(rect.height());
    }
    case QMetaType::QSize: {
        const QSize size = value.toSize();
        return QStringLiteral("@Size(%1 %2)").arg(size.width()).arg(size.height());
    }
    case QMetaType::QPoint: {
        const QPoint point = value.toPoint();
        return QStringLiteral("@Point(%1 %2)").arg(point.x()).arg(point.y());
    }
    default: {
        QByteArray bytes;
        {
            QDataStream stream(&bytes, QIODevice::WriteOnly);
            stream.setVersion(QDataStream::Qt_4_0);
            stream << value;
        }
        return QStringLiteral("@Variant(") + QString::fromLatin1(bytes.constData(), bytes.size())
               + QLatin1Char(')');
    }
    }
}

void appendValue(QByteArray &text, const QVariant &value)
{
    // A list of one item other than a string list is one value of its own
    // (read back as a list); a string list of one item reads back as that
    // string, as with QSettings.
    const int type = value.userType();
    if (type == QMetaType::QStringList
        || (type == QMetaType::QVariantList && value.toList().size() != 1)) {
        const QVariantList items = value.toList();
        // An empty list reads back as no value, whose list is empty.
        if (items.isEmpty())
            text += "@Invalid()";
        for (int i = 0; i < items.size(); ++i) {
            if (i > 0)
                text += ", ";
            appendText(text, variantText(items.at(i)));
        }
        return;
    }
    appendText(text, variantText(value));
}

void appendSectionHeader(QByteArray &text, const QString &section)
{
    if (!text.isEmpty())
        text += '\n';
    text += '[';
    // "[General]" holds the keys without a group: a group of that name (in
    // any letter case) is marked.
    if (section.compare(QLatin1String("general"), Qt::CaseInsensitive) == 0)
        text += '%';
    appendKey(text, section);
    text += "]\n";
}

void appendSetting(QByteArray &text, const QString &key, const QVariant &value)
{
    appendKey(text, key);
    text += '=';
    appendValue(text, value);
    text += '\n';
}

QByteArray iniText(const StoredSettings::tSettings &given)
{
    // A change may have named a key with an empty part: it is stored under
    // the form it is looked up by.
    StoredSettings::tSettings normalized;
    const StoredSettings::tSettings *settings = &given;
    for (auto setting = given.cbegin(); setting != given.cend(); ++setting) {
        if (StoredSettings::normalKey(setting.key()) != setting.key()) {
            for (auto each = given.cbegin(); each != given.cend(); ++each)
                normalized.insert(StoredSettings::normalKey(each.key()), each.value());
            settings = &normalized;
            break;
        }
    }

    QByteArray general;
    QByteArray sections;
    QString section;
    for (auto setting = settings->cbegin(); setting != settings->cend(); ++setting) {
        const QString &key = setting.key();
        const int slash = key.indexOf(QLatin1Char('/'));
        if (key.isEmpty()) {
            continue;
        } else if (slash < 0) {
            appendSetting(general, key, setting.value());
            continue;
        }
        // The map's order keeps the keys of one first part together.
        if (sections.isEmpty() || key.leftRef(slash) != section) {
            section = key.left(slash);
            appendSectionHeader(sections, section);
        }
        appendSetting(sections, key.mid(slash + 1), setting.value());
    }
    if (general.isEmpty())
        return sections;
    return "[General]\n" + general + (sections.isEmpty() ? QByteArray() : "\n" + sections);
}

// The settings of the stored content, read by QSettings from its private
// name. A format error is about the file as it was read (a line by hand
// QSettings cannot parse, which it drops); only a file it could not read
// fails.
bool parse(StoredContent &stored, StoredSettings::tSettings *settings, QString *reason)
{
    settings->clear();
    QString name;
    if (!stored.privateName(&name, reason))
        return false;
    if (name.isEmpty())
        return true;
    bool readable = false;
    bool tooLarge = false;
    try {
        QSettings parsed(name, QSettings::IniFormat);
        // Listing every key once parses every section (a section written
        // by hand under a name with slashes is missed otherwise).
        const QStringList keys = parsed.allKeys();
        readable = parsed.status() != QSettings::AccessError;
        for (const QString &key : keys) {
            // A key QSettings lists in another form than it looks keys up (a
            // line by hand in a section without a name) is the setting of
            // its looked-up form, if any. A key without a value
            // ("@Invalid()", an empty list) is a setting as well.
            const QString normal = StoredSettings::normalKey(key);
            if (!normal.isEmpty() && parsed.contains(key) && !settings->contains(normal))
                settings->insert(normal, parsed.value(key));
        }
    } catch (const std::bad_alloc &) {
        // QSettings decodes a value written as "@Variant(...)" with
        // QDataStream, and a value made up by hand may claim more entries
        // than any memory holds (a list of two billion items): Qt then
        // gives up its allocation, which would end the program.
        tooLarge = true;
        settings->clear();
    }
    // QSettings keeps what it parsed by file name, for a name never used
    // again, until a QSettings on that name finds the file gone.
    stored.removePrivateName();
    QSettings(name, QSettings::IniFormat).status();
    if (tooLarge)
        return fail(reason, QCoreApplication::translate(
                                "StoredSettings", "it holds a value larger than can be read"));
    return readable
           || fail(reason, QCoreApplication::translate("StoredSettings", "it could not be read"));
}

// A settings format of files that nobody makes: a QSettings of it names the
// per-user file of an organisation and application (QSettings::setPath
// included) without reading the INI file there, which may be, or link to, a
// FIFO that a read would wait on for ever.
QSettings::Format namingFormat()
{
    static const QSettings::Format format = QSettings::registerFormat(
        QString::fromLatin1(kNamingExtension),
        [](QIODevice &, QSettings::SettingsMap &) { return false; },
        [](QIODevice &, const QSettings::SettingsMap &) { return false; });
    return format;
}

} // namespace

StoredSettings::StoredSettings(const QString &filePath) : m_filePath(filePath) {}

bool StoredSettings::read(tSettings *settings, QString *reason) const
{
    settings->clear();
    QString target;
    StoredContent stored;
    return StoredFile::resolve(m_filePath, &target, reason) && stored.open(target, reason)
           && parse(stored, settings, reason);
}

bool StoredSettings::update(const std::function<void(tSettings &)> &change, QString *reason) const
{
    return StoredFile::update(
        m_filePath,
        [&change](StoredContent &stored, QByteArray &content, QString *why) {
            tSettings settings;
            if (!parse(stored, &settings, why))
                return false;
            change(settings);
            content = iniText(settings);
            return true;
        },
        reason);
}

bool StoredSettings::storeProgramValue(const QString &key, const QVariant &value)
{
    const QString path = programFilePath();
    QString reason;
    const bool stored = StoredSettings(path).update(
        [&key, &value](tSettings &settings) { settings.insert(normalKey(key), value); }, &reason);
    if (StoredFileReport *report = StoredFileReport::instance())
        report->saveEnded(path, stored, reason);
    return stored;
}

QString StoredSettings::normalKey(const QString &key)
{
    if (!key.startsWith(QLatin1Char('/')) && !key.endsWith(QLatin1Char('/'))
        && !key.contains(QLatin1String("//")))
        return key;
    return key.split(QLatin1Char('/'), Qt::SkipEmptyParts).join(QLatin1Char('/'));
}

QVariant StoredSettings::programValue(const QString &key, const QVariant &defaultValue)
{
    tSettings settings;
    StoredSettings(programFilePath()).read(&settings, nullptr);
    return settings.value(normalKey(key), defaultValue);
}

QString StoredSettings::userFilePath(const QString &organisation, const QString &application)
{
    QString name = QSettings(namingFormat(), QSettings::UserScope, organisation, application).fileName();
    name.chop(int(sizeof kNamingExtension) - 1);
    return QDir::cleanPath(name + QStringLiteral("ini"));
}

QString StoredSettings::programFilePath()
{
    return userFilePath(QCoreApplication::organizationName(), QCoreApplication::applicationName());
}
