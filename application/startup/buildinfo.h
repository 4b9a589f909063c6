#pragma once
// The program's identity as main sets it on the application object.

#include <QString>

namespace BuildInfo {

// Organisation and application names; they also select the per-user
// settings file of the program's own keys and the application log's name.
inline constexpr const char *kOrganisationName = "Veltrano";
// A reserved example domain: the program contacts no web site of its own.
inline constexpr const char *kOrganisationDomain = "example.com";
inline constexpr const char *kApplicationName = "Flashwright";
inline constexpr const char *kApplicationVersion = "2.0.10.0";

// Names of the application object's dynamic properties with the build date
// ("yyyy-MM-dd") and time ("hh:mm").
inline constexpr const char *kBuildDateProperty = "BUILDDATE";
inline constexpr const char *kBuildTimeProperty = "BUILDTIME";

// The date and time this file was compiled, from the compiler's __DATE__
// and __TIME__, as "2024-03-19" and "09:30".
QString buildDate();
QString buildTime();

// Sets the names, the version and the two build properties on the
// application object (in the order main needs them).
void applyToApplication();

} // namespace BuildInfo
