/*
 * Builds Intel-HEX records and firmware package text as lists of lines, then writes them to disk.
 * The address record helpers assemble their payload bytes and go through hexRecord, which leaves
 * the line format to fwgen. An image becomes a package block when block or blockWithNotes puts the
 * header and section markers around it. Lines carry no line ends until FixtureDir::write adds
 * them.
 */
#include "fwgen.h"
#include "firmwarefixtures.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace fwtest {

QString hexRecord(quint8 recordType, quint16 address, const QByteArray &data)
{
    return fwgen::hexRecord(recordType, address, data);
}

QString segmentRecord(quint16 segment)
{
    QByteArray data;
    // High byte first: segment 0x1234 gives the data bytes 12 34.
    data.append(static_cast<char>(segment >> 8));
    data.append(static_cast<char>(segment & 0xFF));
    return hexRecord(0x02, 0, data);
}

QString linearRecord(quint16 upper)
{
    QByteArray data;
    data.append(static_cast<char>(upper >> 8));
    data.append(static_cast<char>(upper & 0xFF));
    return hexRecord(0x04, 0, data);
}

QByteArray infoStructure(quint16 moduleType, quint8 programType, quint16 versionNumber,
                         quint32 build)
{
    QByteArray data = QByteArray::fromHex("31415927");
    data.append(QByteArray::fromHex("0100")); // structure identifier
    // Numbers go in low byte first, unlike in the address records: module type 0x0030 gives 30 00.
    data.append(static_cast<char>(moduleType & 0xFF));
    data.append(static_cast<char>(moduleType >> 8));
    data.append(static_cast<char>(programType));
    data.append(static_cast<char>(versionNumber & 0xFF));
    data.append(static_cast<char>(versionNumber >> 8));
    // Build 0x01020304 gives 04 03 02 01. With these four bytes and the check value the structure
    // reaches 17 bytes.
    for (int shift = 0; shift < 32; shift += 8)
        data.append(static_cast<char>((build >> shift) & 0xFF));
    data.append(QByteArray::fromHex("BEEF")); // check value
    return data;
}

QStringList simpleImage(quint16 moduleType)
{
    // toUpper covers the whole line, suffix included: 0x2a gives ";MODULETYPE=002AH".
    return {QStringLiteral(";MODULETYPE=%1h").arg(moduleType, 4, 16, QLatin1Char('0')).toUpper(),
            dataRecord(0x0000, QByteArray::fromHex("0102030405060708")), eofRecord()};
}

QString header(const QString &mtype, const QString &stype, const QString &ptype,
               const QString &version, const QString &build, const QString &fileName)
{
    // The multi-argument arg replaces all markers in one pass, so a value that itself contains
    // "%1" stays as it is.
    return QStringLiteral("[FIRMWARE-START] MTYPE=\"%1\" STYPE=\"%2\" PTYPE=\"%3\" VERSION=\"%4\" "
                          "BUILD=\"%5\" FILENAME=\"%6\"")
        .arg(mtype, stype, ptype, version, build, fileName);
}

QStringList blockWithNotes(const QString &headerLine, const QStringList &image,
                           const QStringList &releaseNotes)
{
    QStringList lines{headerLine, QStringLiteral("[RELEASENOTES-START]")};
    lines += releaseNotes;
    lines << QStringLiteral("[RELEASENOTES-END]") << QStringLiteral("[HEXCONTENT-START]");
    lines += image;
    lines << QStringLiteral("[HEXCONTENT-END]") << QStringLiteral("[FIRMWARE-END]");
    return lines;
}

QStringList block(const QString &headerLine, const QStringList &image,
                  const QStringList &releaseNotes)
{
    // Empty notes drop both notes markers; a test that needs an empty notes section calls
    // blockWithNotes directly.
    if (!releaseNotes.isEmpty())
        return blockWithNotes(headerLine, image, releaseNotes);
    QStringList lines{headerLine, QStringLiteral("[HEXCONTENT-START]")};
    lines += image;
    lines << QStringLiteral("[HEXCONTENT-END]") << QStringLiteral("[FIRMWARE-END]");
    return lines;
}

QString uploaderInfo()
{
    return QStringLiteral(
        "[UPLOADERINFO] DATE=\"2026-01-02\" BUILD=\"7\" PRODUCTNAME=\"Test package\"");
}

// QTemporaryDir replaces the XXXXXX with a unique suffix and removes the folder when the fixture
// is destroyed.
FixtureDir::FixtureDir()
    : dir(QDir::tempPath() + QStringLiteral("/fwfixture-XXXXXX"))
{
}

QString FixtureDir::write(const QString &name, const QStringList &lines, const QByteArray &lineEnd)
{
    const QString filePath = dir.filePath(name);
    // name may contain subfolders, which QFile::open would not create.
    QDir().mkpath(QFileInfo(filePath).absolutePath());
    QFile file(filePath);
    // Truncate makes a second write to the same name replace the file. qFatal ends the process, so
    // no test goes on without its fixture.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        qFatal("cannot write fixture %s", qPrintable(filePath));
    for (const QString &line : lines) {
        // One byte per character. Without the Text flag lineEnd reaches the file unchanged on
        // every platform.
        file.write(line.toLatin1());
        file.write(lineEnd);
    }
    return filePath;
}

} // namespace fwtest
