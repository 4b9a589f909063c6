#pragma once
// KSHandler: the bus library's facade for the rest of the program.
//
// This header starts with the pure static helpers that need no instance:
// module-type names and predicates, and little-endian byte helpers used to
// decode and build register contents. They may be called from any thread.

#include <QByteArray>
#include <QObject>
#include <QString>

class KSHandler : public QObject
{
    Q_OBJECT

public:
    explicit KSHandler(QObject *parent = nullptr);
    ~KSHandler() override;

    // ---- Module types -------------------------------------------------
    // Product name of a module type; "Unknown 0x%1, %2" for unknown types.
    static QString moduleTypeText(quint16 moduleType, quint8 subType);
    // Modules that may switch the serial line to a higher speed.
    static bool isSpeedCapableType(quint16 moduleType);
    // Module types 0x20..0x2F: PIC modules with their own bootloader path.
    static bool isPicModuleType(quint16 moduleType);

    // ---- Little-endian byte helpers -----------------------------------
    // Reads past the end give 0; writes grow the array with zero bytes.
    static quint8 getUInt8(const QByteArray &data, int index);
    static quint16 getUInt16(const QByteArray &data, int index);
    static quint32 getUInt32(const QByteArray &data, int index);
    // Local 8-bit text from index, at most length bytes (-1: to the end),
    // ending before the first zero byte.
    static QString getString(const QByteArray &data, int index, int length = -1);
    static void setUInt8(QByteArray &data, quint8 value, int index);
    static void setUInt16(QByteArray &data, quint16 value, int index);
    static void setUInt32(QByteArray &data, quint32 value, int index);
    // Writes count bytes (-1: the whole source) from index on; positions past
    // the source's end are written as 0.
    static void setBytes(QByteArray &dest, const QByteArray &source, int index, int count = -1);
    // Latin-1 text at index, padded with spaces to index + length, optionally
    // followed by a zero byte; length -1 takes the whole text.
    static void setString(QByteArray &data, const QString &text, bool zeroTerminate, int index,
                          int length = -1);
};
