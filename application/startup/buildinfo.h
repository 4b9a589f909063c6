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
// The release's date ("yyyy-MM-dd") and time ("hh:mm"). They belong to the
// version, not to the build: every build of one source shows the same
// banner, title and About box, and compiles to the same bytes.
inline constexpr const char *kBuildDate = "2024-03-19";
inline constexpr const char *kBuildTime = "09:30";

// Names of the application object's dynamic properties with the release's
// date and time.
inline constexpr const char *kBuildDateProperty = "BUILDDATE";
inline constexpr const char *kBuildTimeProperty = "BUILDTIME";

// kBuildDate and kBuildTime as text.
QString buildDate();
QString buildTime();

// Sets the names, the version and the two build properties on the
// application object (in the order main needs them).
void applyToApplication();

} // namespace BuildInfo
