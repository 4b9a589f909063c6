#pragma once
// FirmwareHandler: reads a firmware package or a plain Intel-HEX file into
// firmware records and keeps them in one store, ordered by module type.
//
// A package is a text container of Intel-HEX images, each behind a
// "[FIRMWARE-START]" header line, optionally with release notes, the image
// between "[HEXCONTENT-START]" and "[HEXCONTENT-END]". A plain Intel-HEX file
// is one image, described by its file name and its ";" comment lines.
//
// Every image passes through one validator (parseHexContent) that checks the
// form of each line, keeps the ':' lines unchanged for the transfer, reads the
// comment lines and finds the version information the firmware carries in its
// own memory image. Hex lines stay text; nothing is deciphered here.
//
// A read either succeeds and the store describes that source, or fails with
// exactly one message appended to the caller's list, and the store is left
// empty (never half a package).
//
// Main thread only. While reading, pending events other than user input are
// processed between the package's top-level lines.

#include "tfirmwaredetails.h"

#include <QList>
#include <QMap>
#include <QMultiMap>
#include <QObject>
#include <QString>
#include <QStringList>

class QRegularExpressionMatch;
class QTextStream;

class FirmwareHandler : public QObject
{
    Q_OBJECT

public:
    // Records by module type; the records of one type newest-added first.
    using tFirmwareMap = QMultiMap<quint16, tFirmwareData>;

    explicit FirmwareHandler(QObject *parent = nullptr);
    ~FirmwareHandler() override;

    // The longest line a source may hold, in characters: far above the
    // longest line of a valid package or Intel-HEX file (a record line has
    // at most 521). A longer line ends the read with an error naming it, so
    // a file without line ends (a binary image, a device such as /dev/zero)
    // never grows memory past this bound.
    static constexpr int kMaxLineLength = 65536;

    // ---- Reading ------------------------------------------------------
    // Reads a package or a plain Intel-HEX file (also a resource path such
    // as ":/hex/CompleteHexFile") into the store. On failure one message is
    // appended to errors (which is not cleared first), the store is empty and
    // false is returned.
    bool parseFirmwareFile(const QString &fileName, QStringList *errors);
    // Empties the store and the package information; isLoaded() is false.
    void clear();

    bool isLoaded() const { return loaded; }
    // The file name of the last source read successfully, as it was passed.
    QString sourceFileName() const { return sourceName; }
    // PRODUCTNAME / PRODUCTNUMBER of "[UPLOADERINFO]"; for a plain file its
    // file name without folders.
    QString uploaderInfoProductName() const { return infoProductName; }
    QString uploaderInfoDate() const { return infoDate; }
    QString uploaderInfoBuild() const { return infoBuild; }

    // Validates one image from the stream (up to "[HEXCONTENT-END]" or the
    // end of the stream) and fills the record fields passed in. lineCounter
    // is the number of the last line read within the file. On failure one
    // message is appended to errors and false is returned.
    bool parseHexContent(QTextStream &stream, int &lineCounter, QStringList *errors,
                         quint16 &moduleType, quint8 &systemType, QString &versionText,
                         QString &build, qint32 &versionInfoKind, qint32 &programType,
                         quint16 &encoding, QString &encodingKey, QStringList &hexLines);

    // The two hexadecimal digits at index as one byte; 0 when they are not
    // hexadecimal.
    static quint8 hexByte(const QString &text, int index);
    // The four hexadecimal digits at index as one big-endian 16-bit value;
    // with swap its two bytes are exchanged (little-endian digits). 0 when
    // they are not hexadecimal.
    static quint16 hexWord(const QString &text, int index, bool swap);

    // ---- Store ----------------------------------------------------------
    // Adds a copy under moduleType, in front of the records of that type
    // already stored. Used by the reader; a way in for tests.
    void addFirmware(quint16 moduleType, const tFirmwareData &data);
    // The distinct module types of the store, ascending.
    QList<quint16> moduleTypes() const;

    // Version lookups of one module type and program type (0 application,
    // 1 bootloader), one record per version-build text (the one added to
    // the store first wins). order 1: newest first in the version order
    // (VersionOrder: 10.00 before 9.90, 1.05-12 before 1.05); any other
    // value: oldest first.
    QList<tFirmwareData> firmwareDataList(quint16 moduleType, int programType, int order) const;
    tFirmwareDetailsList firmwareDetailsList(quint16 moduleType, int programType, int order) const;
    QStringList availableVersions(quint16 moduleType, int programType, int order) const;

    // Appends the plain-text listing of all available firmware.
    void listAvailableFirmwares(QStringList &lines) const;

    // The resource path of the package compiled into the program.
    static QString builtinPackagePath() { return QStringLiteral(":/hex/CompleteHexFile"); }

private:
    bool readSource(const QString &fileName, QStringList *errors);
    bool readPackageBlock(QTextStream &stream, int &lineCounter, const QString &fileName,
                          const QRegularExpressionMatch &header, tFirmwareMap &records,
                          QStringList *errors);
    bool readPlainFile(QTextStream &stream, int &lineCounter, const QString &fileName,
                       tFirmwareMap &records, QStringList *errors);
    bool readUploaderInfo(const QString &line);
    // Reads the next line of the source into line and counts it in
    // lineCounter. False at the end of the stream, and from a line longer
    // than kMaxLineLength on (overlongLine then holds its number).
    bool readLine(QTextStream &stream, QString &line, int &lineCounter);
    QString overlongLineText(const QString &fileName) const;
    bool parseCommentLine(const QString &line, int lineCounter, QStringList *errors,
                          unsigned &seen, quint16 &moduleType, quint8 &systemType,
                          QString &versionText, QString &build, qint32 &programType,
                          quint16 &encoding, QString &encodingKey);
    // The records of one type and program type, one per version-build text,
    // oldest first in the version order (VersionOrder).
    QList<tFirmwareData> versionsAscending(quint16 moduleType, int programType) const;

    // The one error path: appends the message and returns false.
    static bool fail(QStringList *errors, const QString &message);

    tFirmwareMap firmwareMap;
    bool loaded = false;
    QString sourceName;
    QString infoProductName;
    QString infoDate;
    QString infoBuild;
    int overlongLine = 0; // number of the line that broke the bound; 0: none
};
