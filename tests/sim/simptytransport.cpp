#include "simptytransport.h"

#include "simbus.h"
#include "simline.h"

#include <QSocketNotifier>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

namespace {

constexpr int kReadChunkBytes = 4096;
// Blocks of a flooding line; the line takes what fits in its buffer.
constexpr int kFloodBlockBytes = 4096;

} // namespace

SimPtyTransport::SimPtyTransport(SimBus *bus, QObject *parent)
    : QObject(parent)
    , m_bus(bus)
{
}

SimPtyTransport::~SimPtyTransport()
{
    delete m_line;
    delete m_notifier;
    if (m_masterFd >= 0)
        ::close(m_masterFd);
    if (m_slaveFd >= 0)
        ::close(m_slaveFd);
}

bool SimPtyTransport::open()
{
    if (m_masterFd >= 0)
        return true;
    char name[256] = {};
    if (::openpty(&m_masterFd, &m_slaveFd, name, nullptr, nullptr) != 0) {
        m_error = QStringLiteral("openpty failed: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
        m_masterFd = m_slaveFd = -1;
        return false;
    }
    // Raw line: no echo, no line editing, no translation of 0x0D and 0x0A.
    termios settings {};
    if (::tcgetattr(m_slaveFd, &settings) == 0) {
        ::cfmakeraw(&settings);
        ::tcsetattr(m_slaveFd, TCSANOW, &settings);
    }
    ::fcntl(m_masterFd, F_SETFL, ::fcntl(m_masterFd, F_GETFL) | O_NONBLOCK);
    m_slavePath = QString::fromLocal8Bit(name);
    // A line has no connection to close: the disconnect fault only loses the reply.
    m_line = new SimLine(m_bus, [this](const QByteArray &reply) { writeMaster(reply); },
                         SimLine::Closer(), this);
    m_line->setFloodWriter(
        [this](const QByteArray &block) {
            const ssize_t n = ::write(m_masterFd, block.constData(), size_t(block.size()));
            return qint64(n > 0 ? n : 0);
        },
        kFloodBlockBytes);
    m_notifier = new QSocketNotifier(m_masterFd, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &SimPtyTransport::onReadable);
    m_error.clear();
    return true;
}

void SimPtyTransport::onReadable()
{
    QByteArray bytes;
    char buffer[kReadChunkBytes];
    for (;;) {
        const ssize_t n = ::read(m_masterFd, buffer, sizeof(buffer));
        if (n > 0) {
            bytes.append(buffer, int(n));
            continue;
        }
        break; // EAGAIN: all read; errors: nothing more to read now
    }
    if (!bytes.isEmpty() && m_line)
        m_line->receive(bytes);
}

void SimPtyTransport::writeMaster(const QByteArray &bytes)
{
    int done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(m_masterFd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n <= 0)
            return; // the line is full or gone: the reply is lost, as on a real line
        done += int(n);
    }
}
