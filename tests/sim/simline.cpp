#include "simline.h"

#include "simbus.h"

#include <QTimer>

using namespace SimWire;

SimLine::SimLine(SimBus *bus, Sender send, Closer close, QObject *parent)
    : QObject(parent)
    , m_bus(bus)
    , m_send(std::move(send))
    , m_close(std::move(close))
{
}

SimLine::~SimLine() = default;

int SimLine::waitingRequests() const
{
    int count = 0;
    for (const QQueue<tSimFrame> &queue : m_busy)
        count += queue.size();
    return count;
}

void SimLine::setFloodWriter(FloodWriter writer, int blockBytes)
{
    m_floodWriter = std::move(writer);
    m_floodBlockBytes = qMax(1, blockBytes);
}

void SimLine::receive(const QByteArray &bytes)
{
    // A flooding line has no module behind it any more.
    if (m_closed || m_flooding)
        return;
    const QList<tSimFrame> frames = m_codec.feed(bytes);
    for (const tSimFrame &frame : frames) {
        if (m_closed)
            return; // the rest went with the connection
        handle(frame);
    }
}

void SimLine::handle(const tSimFrame &frame)
{
    if (!m_bus)
        return;
    // Short and overlong frames reach no module: the bus only counts them.
    const bool addressed = frame.status == SimFrameOk || frame.status == SimFrameCrcError;
    const quint8 address = addressed ? quint8(frame.body.at(kBodyDestination)) : 0;
    if (addressed) {
        const auto busy = m_busy.find(address);
        if (busy != m_busy.end()) {
            busy->enqueue(frame);
            return;
        }
    }

    const tSimAction action = m_bus->handleFrame(frame);
    if (action.kind == tSimAction::Reply && action.delayMs > 0 && addressed) {
        // The module works on this request until its reply is sent.
        m_busy.insert(address, QQueue<tSimFrame>());
        const QByteArray reply = action.bytes;
        QTimer::singleShot(action.delayMs, this, [this, address, reply]() {
            if (!m_closed && !m_flooding)
                m_send(reply);
            replySent(address);
        });
        return;
    }
    perform(action);
}

void SimLine::replySent(quint8 address)
{
    QQueue<tSimFrame> waiting = m_busy.take(address);
    while (!waiting.isEmpty() && !m_closed && !m_flooding) {
        handle(waiting.dequeue());
        // A request handled now may have made the module busy again: the
        // rest wait behind it, in order.
        const auto busy = m_busy.find(address);
        if (busy != m_busy.end()) {
            while (!waiting.isEmpty())
                busy->enqueue(waiting.dequeue());
            return;
        }
    }
}

void SimLine::perform(const tSimAction &action)
{
    switch (action.kind) {
    case tSimAction::None:
        break;
    case tSimAction::Reply:
        m_send(action.bytes);
        break;
    case tSimAction::Disconnect:
        if (m_close) {
            m_closed = true;
            m_busy.clear();
            m_close();
        }
        break;
    case tSimAction::Flood:
        startFlood();
        break;
    }
}

void SimLine::startFlood()
{
    if (m_flooding)
        return;
    m_flooding = true;
    m_busy.clear();
    if (!m_floodWriter)
        return;
    m_floodRandom.seed(QRandomGenerator::global()->generate());
    m_floodBlock.resize(m_floodBlockBytes);
    m_floodTimer = new QTimer(this);
    m_floodTimer->setSingleShot(true);
    connect(m_floodTimer, &QTimer::timeout, this, &SimLine::floodSome);
    m_floodTimer->start(0);
}

void SimLine::floodSome()
{
    if (m_closed)
        return;
    // New random bytes for every block: start and end bytes turn up
    // anywhere, as in the noise of a line at the wrong speed.
    const int words = m_floodBlock.size() / int(sizeof(quint32));
    qint64 written = 0;
    bool full = false;
    while (written < kFloodBytesPerPass) {
        m_floodRandom.fillRange(reinterpret_cast<quint32 *>(m_floodBlock.data()), words);
        const qint64 taken = m_floodWriter(m_floodBlock);
        if (taken <= 0) {
            full = true;
            break;
        }
        written += taken;
    }
    if (written > 0 && m_bus)
        m_bus->addFloodBytes(written);
    // Every other event of the simulator's thread gets its turn between
    // passes; a full transport is tried again a moment later.
    m_floodTimer->start(full ? kFloodFullPauseMs : 0);
}
