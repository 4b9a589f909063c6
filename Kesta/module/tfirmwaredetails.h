#pragma once
// Value records describing one firmware image: its header (tFirmwareDetails),
// the header plus its Intel-HEX lines (tFirmwareData), and a list of headers.
// They travel by value through queued signals and variants.

#include <QList>
#include <QMetaType>
#include <QString>
#include <QStringList>

enum FirmwareProgramTypes : int {
    ProgramTypeApplication = 0, // application firmware
    ProgramTypeBootloader = 1,  // bootloader
};

enum FirmwareVersionInfoKinds : int {
    VersionInfoUndetermined = 0, // only while a record is being filled
    VersionInfoNonePic = 1,      // nothing embedded, no key, PIC module type
    VersionInfoString = 2,       // version string at 0x1DFC0 (or nothing, AVR type)
    VersionInfoStructure = 3,    // "31415927" structure (or nothing, with a key)
};

struct tFirmwareDetails
{
    quint16 moduleType = 0;
    quint8 systemType = 0;
    qint32 programType = ProgramTypeApplication;
    quint16 encoding = 0;
    QString encodingKey;
    quint16 versionNumber = 0;
    QString fileName;
    QString moduleTypeText;
    QString versionText;
    QString build;
    qint32 versionInfoKind = VersionInfoUndetermined;
    QStringList releaseNotes;

    // versionText, plus "-" and the build when there is one.
    QString versionBuildText() const;
    // Same module type, system type, program type, version text and build.
    bool isDuplicateOf(const tFirmwareDetails &other) const;

    // major * 100 + minor; the minor part is read as decimal when it is all
    // digits and as hexadecimal otherwise ("1.0A" gives 110). Wraps at 16 bits.
    static quint16 versionNumberFromText(const QString &versionText);
    // "0x" and four upper-case hexadecimal digits.
    static QString moduleTypeToText(quint16 moduleType);
    // The version-build text of any version and build pair.
    static QString versionBuildText(const QString &versionText, const QString &build);
};

struct tFirmwareData : public tFirmwareDetails
{
    QStringList hexLines; // every line beginning with ':', exactly as read

    tFirmwareData() = default;
    explicit tFirmwareData(const tFirmwareDetails &details) : tFirmwareDetails(details) {}
    tFirmwareDetails details() const { return *this; }
};

using tFirmwareDetailsList = QList<tFirmwareDetails>;

Q_DECLARE_METATYPE(tFirmwareDetails)
Q_DECLARE_METATYPE(tFirmwareData)
Q_DECLARE_METATYPE(tFirmwareDetailsList)

// Registers the three record types under their own names (once per process).
void registerFirmwareMetaTypes();
