#pragma once
// Test-side builder of Intel-HEX images and firmware packages: small,
// readable fixtures whose every line a test can name, break or count.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace fwtest {

// One record line with a correct checksum (upper-case digits).
QString hexRecord(quint8 recordType, quint16 address, const QByteArray &data);
inline QString dataRecord(quint16 address, const QByteArray &data) { return hexRecord(0x00, address, data); }
// Extended segment address record (type 02) of a segment value.
QString segmentRecord(quint16 segment);
// Extended linear address record (type 04) of the upper 16 address bits.
QString linearRecord(quint16 upper);
// The end-of-file record.
inline QString eofRecord() { return QStringLiteral(":00000001FF"); }
// The 17 data bytes of an information structure.
QByteArray infoStructure(quint16 moduleType, quint8 programType, quint16 versionNumber,
                         quint32 build);

// ";MODULETYPE=0030h" and one data record and the end-of-file record.
QStringList simpleImage(quint16 moduleType = 0x30);

// A "[FIRMWARE-START]" header line.
QString header(const QString &mtype = QStringLiteral("0x0030"), const QString &stype = QStringLiteral("0"),
               const QString &ptype = QStringLiteral("0"), const QString &version = QStringLiteral("1.05"),
               const QString &build = QStringLiteral("12"), const QString &fileName = QStringLiteral("fw.hex"));
// header, optional release notes, "[HEXCONTENT-START]", image,
// "[HEXCONTENT-END]", "[FIRMWARE-END]".
QStringList block(const QString &headerLine, const QStringList &image,
                  const QStringList &releaseNotes = QStringList());
// The same, but the notes markers are written even for empty notes.
QStringList blockWithNotes(const QString &headerLine, const QStringList &image,
                           const QStringList &releaseNotes);

// A complete "[UPLOADERINFO]" line of the PRODUCTNAME form.
QString uploaderInfo();

// Writes files into one temporary folder.
class FixtureDir
{
public:
    FixtureDir();
    // Writes the lines (each followed by lineEnd) to name inside the folder;
    // returns the full path.
    QString write(const QString &name, const QStringList &lines, const QByteArray &lineEnd = "\n");
    QString path() const { return dir.path(); }

private:
    QTemporaryDir dir;
};

} // namespace fwtest
