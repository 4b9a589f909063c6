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

#include "simframecodec.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QQueue>
#include <functional>

class SimBus;
struct tSimAction;

class SimLine : public QObject
{
    Q_OBJECT

public:
    using Sender = std::function<void(const QByteArray &bytes)>;
    using Closer = std::function<void()>;

    // `send` writes reply bytes to the PC; `close` ends the line for the
    // disconnect fault (empty: the reply is only lost).
    SimLine(SimBus *bus, Sender send, Closer close, QObject *parent = nullptr);
    ~SimLine() override;

    // Bytes received from the PC. Replies due at once are sent before it
    // returns; later ones from the caller's event loop.
    void receive(const QByteArray &bytes);
    // Requests waiting for their module to finish an earlier one.
    int waitingRequests() const;

private:
    void handle(const tSimFrame &frame);
    void replySent(quint8 address);
    void perform(const tSimAction &action);

    QPointer<SimBus> m_bus;
    Sender m_send;
    Closer m_close;
    SimFrameCodec m_codec;
    bool m_closed = false;
    // Modules whose reply is still on its way, with the requests that
    // arrived for them meanwhile, oldest first.
    QHash<quint8, QQueue<tSimFrame>> m_busy;
};
