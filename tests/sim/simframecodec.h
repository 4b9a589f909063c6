#pragma once
// SimFrameCodec: the module side's framing of Kesta telegrams.
//
// Builds reply frames (CRC-16/XMODEM, high byte first, escaping of 0x0D,
// 0x0A and 0x5E) and takes request frames apart again from a byte stream.
// One codec is kept per connection, since a frame may arrive in pieces. It
// is a small value type, not a QObject.

#include "simtypes.h"

#include <QByteArray>
#include <QList>

enum SimFrameStatuses {
    SimFrameOk = 0,       // intact body of at least 6 bytes
    SimFrameCrcError = 1, // body of at least 6 bytes whose CRC residue is not 0
    SimFrameGarbage = 2,  // fewer than 6 body bytes between start and end byte
    SimFrameOverrun = 3,  // more than 255 body bytes; the rest up to the next start is dropped
};

struct tSimFrame {
    QByteArray body; // unescaped body, CRC bytes included
    SimFrameStatuses status = SimFrameOk;
};

class SimFrameCodec
{
public:
    // One step of the table-free CRC-16/XMODEM update, and the CRC of a run.
    static quint16 crcUpdate(quint16 crc, quint8 byte);
    static quint16 crc(const QByteArray &bytes);

    // Start byte, escaped body with its CRC appended, end byte.
    static QByteArray encode(const QByteArray &bodyWithoutCrc);
    // The same with a given CRC value (a damaged one, for the CRC fault).
    static QByteArray encodeWithCrc(const QByteArray &bodyWithoutCrc, quint16 crcValue);
    // encode() of destination, source, type, register and payload.
    static QByteArray buildTelegram(quint8 destination, quint8 source, quint8 type, quint8 reg,
                                    const QByteArray &payload = QByteArray());

    // Feeds received bytes; returns the frames completed by them. A start byte
    // always begins a new frame, so a frame cut short is dropped at the next one.
    QList<tSimFrame> feed(const QByteArray &bytes);
    void reset();

private:
    enum RxStates { WaitStart, Collecting, Overrun };
    RxStates m_state = WaitStart;
    bool m_escape = false;
    quint16 m_crc = 0;
    QByteArray m_body;
};
