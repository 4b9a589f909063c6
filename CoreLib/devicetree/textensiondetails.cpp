/*
 * Decides which modules an extension serves and gives each descriptor a comparable identity. A
 * descriptor asks its filters in turn, and a filter passes only when module type, address and
 * version all match. The key hashes the type and the identifying texts, whereas operator==
 * compares every field, including nested children.
 */
#include "textensiondetails.h"

#include <QCryptographicHash>

namespace {

// Separates the first identifying text from the second in the key's bytes.
constexpr char kKeyTextSeparator = 0x01;

} // namespace

bool tExtensionFilter::matches(quint8 address, quint16 deviceModuleType,
                               quint8 deviceSystemType, quint16 appVersion) const
{
    // With moduleType 0 the filter's systemType is ignored too.
    const bool typeMatches = moduleType == 0
        || (moduleType == deviceModuleType && systemType == deviceSystemType);
    if (!typeMatches)
        return false;

    // A nonzero addressFrom makes both bounds count: 10 to 20 accepts 12 and rejects 21. With
    // addressFrom 0 and addressTo 20, address 5 passes.
    bool addressMatches = false;
    if (address == 0)
        addressMatches = true;
    else if (addressFrom != 0)
        addressMatches = addressFrom <= address && address <= addressTo;
    else
        addressMatches = addressTo == 0 || address <= addressTo;
    if (!addressMatches)
        return false;

    // Both ends are inclusive and 0 is no wildcard here: a default filter, 0 to 0, accepts only
    // version 0.
    return versionFrom <= appVersion && appVersion <= versionTo;
}

bool tExtensionFilter::operator==(const tExtensionFilter &other) const
{
    return moduleType == other.moduleType && systemType == other.systemType
        && addressFrom == other.addressFrom && addressTo == other.addressTo
        && versionFrom == other.versionFrom && versionTo == other.versionTo;
}

QString tExtensionDetails::extensionKey() const
{
    // The order of these bytes defines the key, so changing it changes every key. The separator
    // keeps idText1 "ab" with idText2 "c" apart from "a" with "bc".
    QByteArray bytes;
    bytes.append(static_cast<char>(extType & 0xFF));
    bytes.append(name.toLatin1());
    bytes.append(idText1.toLatin1());
    bytes.append(kKeyTextSeparator);
    bytes.append(idText2.toLatin1());
    const QByteArray digest = QCryptographicHash::hash(bytes, QCryptographicHash::Md5);
    return QString::fromLatin1(digest.toHex().toUpper());
}

QList<tExtensionDetails> tExtensionDetails::childrenOfTypes(const QList<int> &types) const
{
    QList<tExtensionDetails> result;
    for (const tExtensionDetails &child : children) {
        // Order follows children, not types, and an empty types list selects nothing.
        if (types.contains(child.extType))
            result.append(child);
    }
    return result;
}

bool tExtensionDetails::servesModule(quint8 address, quint16 moduleType, quint8 systemType,
                                     quint16 appVersion) const
{
    for (const tExtensionFilter &filter : filters) {
        if (filter.matches(address, moduleType, systemType, appVersion))
            return true;
    }
    return false;
}

bool tExtensionDetails::isEmpty() const
{
    return extType == ExtTypeNone && name.isEmpty() && idText1.isEmpty() && filters.isEmpty()
        && idText2.isEmpty() && version.isEmpty() && children.isEmpty();
}

bool tExtensionDetails::operator==(const tExtensionDetails &other) const
{
    return extType == other.extType && name == other.name && idText1 == other.idText1
        && filters == other.filters && idText2 == other.idText2 && version == other.version
        && children == other.children;
}
