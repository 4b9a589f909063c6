/*
 * Orders firmware versions, with the build deciding only when the version texts tie. Versions are
 * compared part by part between the dots: parts made of digits count as numbers of any length,
 * others as text without regard to case. The comparisons keep no state and tell the order by the
 * sign of the result, so callers must not rely on exactly -1 or 1.
 */
#include "versionorder.h"

#include <QVector>

namespace {

const QChar kPartSeparator = QLatin1Char('.');

// One or more of the ASCII digits 0-9 (the digits of the version patterns).
bool isDecimal(const QStringRef &part)
{
    if (part.isEmpty())
        return false;
    for (const QChar c : part) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    }
    return true;
}

// Two decimal parts as numbers of any length: without their leading zeros
// the longer is the greater, and digits of equal length order as text.
int compareDecimal(QStringRef a, QStringRef b)
{
    const auto withoutLeadingZeros = [](QStringRef part) {
        int first = 0;
        // Stops before the last digit, so "000" becomes "0" and not an empty part.
        while (first < part.size() - 1 && part.at(first) == QLatin1Char('0'))
            ++first;
        return part.mid(first);
    };
    a = withoutLeadingZeros(a);
    b = withoutLeadingZeros(b);
    if (a.size() != b.size())
        return a.size() < b.size() ? -1 : 1;
    return a.compare(b, Qt::CaseSensitive);
}

} // namespace

namespace VersionOrder {

int compareVersions(const QString &a, const QString &b)
{
    const QVector<QStringRef> partsA = a.splitRef(kPartSeparator);
    const QVector<QStringRef> partsB = b.splitRef(kPartSeparator);
    const int common = qMin(partsA.size(), partsB.size());
    for (int i = 0; i < common; ++i) {
        const QStringRef &partA = partsA.at(i);
        const QStringRef &partB = partsB.at(i);
        // As numbers 10 comes after 9, so 1.10 is above 1.9; as text it would be below.
        const int order = isDecimal(partA) && isDecimal(partB)
                              ? compareDecimal(partA, partB)
                              : partA.compare(partB, Qt::CaseInsensitive);
        if (order != 0)
            return order;
    }
    // When all common parts tie, the version with more parts is greater: 1.0.0 is above 1.0.
    return partsA.size() == partsB.size() ? 0 : (partsA.size() < partsB.size() ? -1 : 1);
}

qulonglong buildNumber(const QString &build)
{
    bool ok = false;
    const qulonglong number = build.toULongLong(&ok, 10);
    // An empty, non-decimal or overflowing build counts as 0 and so ties with build "0".
    return ok ? number : 0;
}

int compareVersionBuild(const QString &versionA, const QString &buildA, const QString &versionB,
                        const QString &buildB)
{
    const int order = compareVersions(versionA, versionB);
    if (order != 0)
        return order;
    const qulonglong numberA = buildNumber(buildA);
    const qulonglong numberB = buildNumber(buildB);
    return numberA == numberB ? 0 : (numberA < numberB ? -1 : 1);
}

} // namespace VersionOrder
