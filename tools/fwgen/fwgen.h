#pragma once
// Deterministic generator of sample firmware packages.
//
// We have no real module firmware. This generator writes Intel-HEX images
// that look like module firmware (plausible addresses, valid checksums,
// pseudo-random but reproducible code bytes) together with the kinds of
// version information a module image carries, and packs them into the
// firmware package format the program reads. It produces the built-in
// sample package and the large package of the parse benchmark.
//
// Qt Core only, so that it can run at build time.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

namespace fwgen {

// How an image carries its version information.
enum ImageKinds {
    ImageNoVersionInfo,  // nothing embedded (PIC: kind 1, other types: kind 2)
    ImageInfoStructure,  // "31415927" information structure, linear addressing (kind 3)
    ImageVersionString,  // zero-terminated version text at 0x1DFC0, segment addressing (kind 2)
    ImageEncoded,        // enciphered lines with ENCODING / ENCODINGKEY, no end-of-file record (kind 3)
};

struct tImageSpec
{
    quint16 moduleType = 0;
    quint8 systemType = 0;
    int programType = 0; // 0 application, 1 bootloader
    QString version;     // "1.05"
    QString build;       // decimal digits or empty
    ImageKinds kind = ImageNoVersionInfo;
    int dataRecords = 200;      // number of data records of the code
    int bytesPerRecord = 16;    // data bytes per code record
    QStringList releaseNotes;   // written quoted, one per line
    quint16 encoding = 0;       // ImageEncoded only
    QString encodingKey;        // ImageEncoded only: 32 hexadecimal digits

    QString fileName() const;   // "M0x0030-Application_3_12-152.hex"
};

// One Intel-HEX record line with its checksum, upper-case digits.
QString hexRecord(quint8 recordType, quint16 address, const QByteArray &data);
// The information structure's 17 data bytes.
QByteArray infoStructure(quint16 moduleType, int programType, quint16 versionNumber,
                         quint32 buildNumber);
// major * 100 + minor of "1.05".
quint16 versionNumber(const QString &version);

// The lines between "[HEXCONTENT-START]" and "[HEXCONTENT-END]": the
// comment lines, then the records.
QStringList imageLines(const tImageSpec &spec);
// A whole package: a comment, the "[UPLOADERINFO]" line, then one block per
// image.
QStringList packageLines(const QString &date, const QString &build, const QString &productName,
                         const QList<tImageSpec> &images);

// The images of the built-in sample package.
QList<tImageSpec> builtinImages();
QStringList builtinPackageLines();
// A package of the size of a full production package, for the benchmark:
// imageCount images, about totalLines lines altogether.
QStringList largePackageLines(int imageCount, int totalLines, int bytesPerRecord);

// Writes the lines with the given line end; false with a text on failure.
bool writeLines(const QString &path, const QStringList &lines, const QByteArray &lineEnd,
                QString *error);

} // namespace fwgen
