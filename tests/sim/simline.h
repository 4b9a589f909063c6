#pragma once
// SimLine: one line between the PC and the simulated bus (a TCP connection,
// a UDP peer, the pseudo-terminal).
//
// It takes the frames apart, hands each to the bus and sends the replies
// back, each after its module's reply delay. A module answers one request
// at a time, as on a half-duplex line: a request that arrives while its
// module still works on an earlier one (its reply not yet sent) waits and is
// handled right after that reply went out. So a reply sent late delays the
// answer to the request the PC sent after giving up on it, as a real module
// does.
//
// The flood fault turns the line into a source of noise: from then on it
// answers nothing and writes random bytes as fast as its transport takes
// them, until it closes.

#include "simframecodec.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QQueue>
#include <QRandomGenerator>
#include <functional>

class QTimer;
class SimBus;
struct tSimAction;

class SimLine : public QObject
{
    Q_OBJECT

public:
    using Sender = std::function<void(const QByteArray &bytes)>;
    using Closer = std::function<void()>;
    // Hands a block of flood bytes to the transport; returns how many it
    // took, 0 while it is full.
    using FloodWriter = std::function<qint64(const QByteArray &block)>;

    // `send` writes reply bytes to the PC; `close` ends the line for the
    // disconnect fault (empty: the reply is only lost).
    SimLine(SimBus *bus, Sender send, Closer close, QObject *parent = nullptr);
    ~SimLine() override;

    // Bytes received from the PC. Replies due at once are sent before it
    // returns; later ones from the caller's event loop.
    void receive(const QByteArray &bytes);
    // Requests waiting for their module to finish an earlier one.
    int waitingRequests() const;
    // How the transport takes flood bytes, in blocks of blockBytes (a
    // datagram's size on UDP); without a writer the flood fault only
    // silences the line.
    void setFloodWriter(FloodWriter writer, int blockBytes);
    bool isFlooding() const { return m_flooding; }

    // Flood bytes written per pass of the event loop at most, and the pause
    // after a pass that found the transport full.
    static constexpr qint64 kFloodBytesPerPass = 1 << 20;
    static constexpr int kFloodFullPauseMs = 1;

private:
    void handle(const tSimFrame &frame);
    void replySent(quint8 address);
    void perform(const tSimAction &action);
    void startFlood();
    void floodSome();

    QPointer<SimBus> m_bus;
    Sender m_send;
    Closer m_close;
    SimFrameCodec m_codec;
    bool m_closed = false;
    bool m_flooding = false;
    FloodWriter m_floodWriter;
    int m_floodBlockBytes = 0;
    QByteArray m_floodBlock;
    QRandomGenerator m_floodRandom;
    QTimer *m_floodTimer = nullptr;
    // Modules whose reply is still on its way, with the requests that
    // arrived for them meanwhile, oldest first.
    QHash<quint8, QQueue<tSimFrame>> m_busy;
};
