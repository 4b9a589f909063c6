#include "initext.h"

#include <QDataStream>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QStringList>

namespace {

const char kHexDigits[] = "0123456789ABCDEF";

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
        // A text holding NUL is marked (a reader would take a plain one
        // for text alone); one that begins with '@' is told from a mark by
        // a second one.
        const QString text = value.toString();
        if (text.contains(QChar::Null))
            return QStringLiteral("@String(") + text + QLatin1Char(')');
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
        // A date and time in the stream version that keeps its offset or
        // time zone; every other type in the oldest one, as QSettings does.
        const bool dateTime = value.userType() == QMetaType::QDateTime;
        QByteArray bytes;
        {
            QDataStream stream(&bytes, QIODevice::WriteOnly);
            stream.setVersion(dateTime ? QDataStream::Qt_5_6 : QDataStream::Qt_4_0);
            stream << value;
        }
        return (dateTime ? QStringLiteral("@DateTime(") : QStringLiteral("@Variant("))
               + QString::fromLatin1(bytes.constData(), bytes.size()) + QLatin1Char(')');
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

} // namespace

namespace IniText {

QString normalKey(const QString &key)
{
    if (!key.startsWith(QLatin1Char('/')) && !key.endsWith(QLatin1Char('/'))
        && !key.contains(QLatin1String("//")))
        return key;
    return key.split(QLatin1Char('/'), Qt::SkipEmptyParts).join(QLatin1Char('/'));
}

QByteArray render(const QMap<QString, QVariant> &given)
{
    // A change may have named a key with an empty part: it is stored under
    // the form it is looked up by.
    QMap<QString, QVariant> normalized;
    const QMap<QString, QVariant> *settings = &given;
    for (auto setting = given.cbegin(); setting != given.cend(); ++setting) {
        if (normalKey(setting.key()) != setting.key()) {
            for (auto each = given.cbegin(); each != given.cend(); ++each)
                normalized.insert(normalKey(each.key()), each.value());
            settings = &normalized;
            break;
        }
    }

    // The sections in the order of their names, as QSettings writes them
    // (not of the whole keys: "Ports" comes before "Ports-old", whose keys
    // sort before "Ports/..."); within a section, the keys in their order.
    QByteArray general;
    QMap<QString, QByteArray> sections;
    for (auto setting = settings->cbegin(); setting != settings->cend(); ++setting) {
        const QString &key = setting.key();
        const int slash = key.indexOf(QLatin1Char('/'));
        if (key.isEmpty())
            continue;
        if (slash < 0)
            appendSetting(general, key, setting.value());
        else
            appendSetting(sections[key.left(slash)], key.mid(slash + 1), setting.value());
    }
    QByteArray text;
    if (!general.isEmpty())
        text = "[General]\n" + general;
    for (auto section = sections.cbegin(); section != sections.cend(); ++section) {
        appendSectionHeader(text, section.key());
        text += section.value();
    }
    return text;
}

} // namespace IniText
