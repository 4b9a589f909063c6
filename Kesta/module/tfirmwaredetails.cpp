/*
 * Derives the printable and comparable forms of a firmware header and registers the record types
 * with Qt's meta-type system.
 */
#include "tfirmwaredetails.h"

#include <mutex>

QString tFirmwareDetails::versionBuildText() const
{
    return versionBuildText(versionText, build);
}

QString tFirmwareDetails::versionBuildText(const QString &version, const QString &buildText)
{
    if (buildText.isEmpty())
        return version;
    return version + QLatin1Char('-') + buildText;
}

bool tFirmwareDetails::isDuplicateOf(const tFirmwareDetails &other) const
{
    // File name, encoding and release notes do not count, so the same build under another file
    // name is still a duplicate.
    return moduleType == other.moduleType && systemType == other.systemType
        && programType == other.programType && versionText == other.versionText
        && build == other.build;
}

quint16 tFirmwareDetails::versionNumberFromText(const QString &text)
{
    // Only the first point splits the text. Without one the minor part is empty and counts as 0,
    // so "3" gives 300.
    const int point = text.indexOf(QLatin1Char('.'));
    const QString majorText = point < 0 ? text : text.left(point);
    const QString minorText = point < 0 ? QString() : text.mid(point + 1);

    const uint major = majorText.toUInt(nullptr, 10);
    bool allDigits = !minorText.isEmpty();
    for (const QChar c : minorText) {
        if (!c.isDigit()) {
            allDigits = false;
            break;
        }
    }
    // A failed conversion yields 0: "1.2.3" leaves "2.3", which is no hexadecimal number, so the
    // result is 100. Different texts can share a number, as "1.10" and "1.0A" both give 110.
    const uint minor = minorText.toUInt(nullptr, allDigits ? 10 : 16);
    return static_cast<quint16>(major * 100u + minor);
}

QString tFirmwareDetails::moduleTypeToText(quint16 type)
{
    // Upper-casing applies to the digits alone, so the prefix keeps its small x: 26 becomes
    // "0x001A".
    return QStringLiteral("0x") + QStringLiteral("%1").arg(type, 4, 16, QLatin1Char('0')).toUpper();
}

void registerFirmwareMetaTypes()
{
    static std::once_flag once;
    std::call_once(once, [] {
        qRegisterMetaType<tFirmwareDetails>("tFirmwareDetails");
        qRegisterMetaType<tFirmwareData>("tFirmwareData");
        qRegisterMetaType<tFirmwareDetailsList>("tFirmwareDetailsList");
        // Registering a QList<T> also registers its converter to
        // QSequentialIterable, so the list can be iterated through a variant.
    });
}
