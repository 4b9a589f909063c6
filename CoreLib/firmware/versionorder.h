#pragma once
// VersionOrder: the one order of firmware versions. The firmware store's
// lookups (newest first, oldest first) and the upload handler's upgrade
// decision both use it, so the version the window and the console offer as
// the newest is the one the upgrade decision holds newer than every other.
//
// A version is split at its points into parts ("10.00" into "10" and
// "00"), compared from the left:
// - two parts that are both all decimal digits compare as numbers, so 10.00
//   is newer than 9.90 and 1.10 newer than 1.09. Leading zeros do not count:
//   1.5 and 1.05 are the same version (minor 5 both), as the record's
//   version number (major * 100 + minor) has them; 1.50 is newer than both;
// - any other pair compares as text ignoring letter case (1.0A equals 1.0a;
//   1.0B is newer than 1.0A, and 1.0A newer than 1.09);
// - when every part of the shorter version equals the other's, the shorter
//   is the older (an empty, unreadable version is older than any other).
// Equal versions are decided by their builds, read as decimal numbers; an
// empty or non-numeric build reads as 0 (1.05-12 is newer than 1.05-9, and
// 1.05-x is no newer than 1.05-3).

#include <QString>

namespace VersionOrder {

// Below 0, 0 or above 0 as version a is older than, the same as or newer
// than version b (versions without builds).
int compareVersions(const QString &a, const QString &b);

// A build as the order reads it: decimal, empty or non-numeric 0.
qulonglong buildNumber(const QString &build);

// Versions first; equal versions by their build numbers.
int compareVersionBuild(const QString &versionA, const QString &buildA, const QString &versionB,
                        const QString &buildB);

} // namespace VersionOrder
