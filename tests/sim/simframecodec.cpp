/*
 * Wraps telegram bodies into escaped frames and recovers them from a byte stream cut at arbitrary
 * points. The encoding functions keep no state and all end in encodeWithCrc(). feed() carries its
 * receive state, escape flag, running CRC and partial body from call to call, so chunks must
 * arrive in order. Both directions compute the CRC over unescaped bytes.
 */
#include "simframecodec.h"

using namespace SimWire;

// From 0, byte 0x01 gives 0x0001, then 0x1001 after the shift by 12 and 0x1021, the polynomial,
// after the shift by 5.
quint16 SimFrameCodec::crcUpdate(quint16 crc, quint8 byte)
{
    crc = quint16((crc >> 8) | (crc << 8));
    crc ^= byte;
    crc ^= quint16((crc & 0xFF) >> 4);
    crc ^= quint16(crc << 12);
    crc ^= quint16((crc & 0xFF) << 5);
    return crc;
}

quint16 SimFrameCodec::crc(const QByteArray &bytes)
{
    quint16 value = 0;
    for (char c : bytes)
        value = crcUpdate(value, quint8(c));
    return value;
}

namespace {

void appendEscaped(QByteArray &frame, quint8 byte)
{
    if (byte == kFrameStart || byte == kFrameEnd || byte == kEscape) {
        frame.append(char(kEscape));
        frame.append(char(quint8(byte + kEscapeOffset)));
    } else {
        frame.append(char(byte));
    }
}

} // namespace

QByteArray SimFrameCodec::encode(const QByteArray &bodyWithoutCrc)
{
    return encodeWithCrc(bodyWithoutCrc, crc(bodyWithoutCrc));
}

QByteArray SimFrameCodec::encodeWithCrc(const QByteArray &bodyWithoutCrc, quint16 value)
{
    QByteArray frame;
    // Worst case for n body bytes: each of them and both CRC bytes escaped to two, plus start and
    // end, is 2n + 6.
    frame.reserve(bodyWithoutCrc.size() * 2 + 6);
    frame.append(char(kFrameStart));
    for (char c : bodyWithoutCrc)
        appendEscaped(frame, quint8(c));
    // With the high byte first, the CRC over body and CRC bytes comes out as 0, which feed()
    // tests.
    appendEscaped(frame, quint8(value >> 8));
    appendEscaped(frame, quint8(value & 0xFF));
    frame.append(char(kFrameEnd));
    return frame;
}

QByteArray SimFrameCodec::buildTelegram(quint8 destination, quint8 source, quint8 type, quint8 reg,
                                        const QByteArray &payload)
{
    QByteArray body;
    body.reserve(4 + payload.size());
    body.append(char(destination));
    body.append(char(source));
    body.append(char(type));
    body.append(char(reg));
    body.append(payload);
    return encode(body);
}

void SimFrameCodec::reset()
{
    m_state = WaitStart;
    m_escape = false;
    m_crc = 0;
    m_body.clear();
}

QList<tSimFrame> SimFrameCodec::feed(const QByteArray &bytes)
{
    QList<tSimFrame> frames;
    for (char c : bytes) {
        const quint8 byte = quint8(c);
        if (byte == kFrameStart) {
            // The PC escapes every 0x0D of a body, so a raw one is always a new
            // frame; an unfinished frame before it is dropped.
            m_state = Collecting;
            m_escape = false;
            m_crc = 0;
            m_body.clear();
            continue;
        }
        if (m_state == WaitStart)
            continue;
        if (byte == kFrameEnd) {
            if (m_state == Collecting) {
                tSimFrame frame;
                frame.body = m_body;
                // Length goes first, since an empty body would pass with CRC 0; four header and
                // two CRC bytes make the shortest telegram.
                if (m_body.size() < kMinBodyBytes)
                    frame.status = SimFrameGarbage;
                else if (m_crc != 0)
                    frame.status = SimFrameCrcError;
                frames.append(frame);
            }
            m_state = WaitStart;
            m_body.clear();
            continue;
        }
        if (m_state == Overrun)
            continue;
        if (byte == kEscape) {
            m_escape = true;
            continue;
        }
        // The flag outlives the call, so an escape byte ending one chunk still applies to the next
        // data byte.
        const quint8 value = m_escape ? quint8(byte - kEscapeOffset) : byte;
        m_escape = false;
        m_body.append(char(value));
        m_crc = crcUpdate(m_crc, value);
        if (m_body.size() > kMaxBodyBytes) {
            tSimFrame frame;
            frame.body = m_body;
            frame.status = SimFrameOverrun;
            frames.append(frame);
            // The frame is already reported, so its end byte only leads back to WaitStart and adds
            // no second one.
            m_state = Overrun;
            m_body.clear();
        }
    }
    return frames;
}
