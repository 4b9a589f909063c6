/*
 * Opens a pseudo-terminal pair and keeps both ends open: bytes pass through the master, while the
 * slave descriptor serves to set and inspect the line. A descriptor of -1 marks an end that is not
 * open, and the methods that use one check for it first. Closing the master therefore ends the
 * traffic, but the line settings stay readable.
 */
#include "ptypair.h"

#include <cerrno>
#include <fcntl.h>
#include <pty.h>
#include <unistd.h>

PtyPair::PtyPair()
{
    char name[256] = {};
    if (openpty(&m_master, &m_slave, name, nullptr, nullptr) != 0) {
        m_master = m_slave = -1;
        return;
    }
    m_slavePath = QString::fromLocal8Bit(name);
    // Raw line from the start, so nothing is echoed back to the device side
    // before the pipe opens the slave. The slave stays open here so that
    // the master never sees a hang-up while the pipe reopens the line.
    termios settings {};
    if (tcgetattr(m_slave, &settings) == 0) {
        cfmakeraw(&settings);
        tcsetattr(m_slave, TCSANOW, &settings);
    }
    // Without O_NONBLOCK, readAvailable() would block in its last read once the line is drained.
    fcntl(m_master, F_SETFL, fcntl(m_master, F_GETFL) | O_NONBLOCK);
}

PtyPair::~PtyPair()
{
    closeMaster();
    if (m_slave >= 0)
        ::close(m_slave);
}

QString PtyPair::slaveName() const
{
    const QString prefix = QStringLiteral("/dev/");
    // "/dev/pts/3" loses its first five characters and gives "pts/3"; a path without the prefix is
    // returned whole.
    return m_slavePath.startsWith(prefix) ? m_slavePath.mid(prefix.size()) : m_slavePath;
}

bool PtyPair::write(const QByteArray &bytes)
{
    if (m_master < 0)
        return false;
    qint64 done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(m_master, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0) {
            // A full line gives EAGAIN, so the loop keeps trying until the other side has read
            // enough to make room.
            if (errno == EINTR || errno == EAGAIN)
                continue;
            return false;
        }
        done += n;
    }
    return true;
}

qint64 PtyPair::writeSome(const QByteArray &bytes)
{
    if (m_master < 0)
        return 0;
    const ssize_t n = ::write(m_master, bytes.constData(), size_t(bytes.size()));
    // A full line makes the call return -1, which is reported as 0 bytes taken.
    return n > 0 ? qint64(n) : 0;
}

QByteArray PtyPair::readAvailable()
{
    QByteArray result;
    if (m_master < 0)
        return result;
    char buffer[512];
    for (;;) {
        const ssize_t n = ::read(m_master, buffer, sizeof buffer);
        if (n <= 0)
            break;
        result.append(buffer, int(n));
    }
    return result;
}

void PtyPair::closeMaster()
{
    if (m_master >= 0) {
        ::close(m_master);
        // Resetting the descriptor lets the destructor call this again without closing twice.
        m_master = -1;
    }
}

bool PtyPair::lineSettings(termios *settings) const
{
    // The settings belong to the terminal, not to a descriptor, so this one also shows what
    // another opener has set.
    return m_slave >= 0 && tcgetattr(m_slave, settings) == 0;
}

int PtyPair::outputBaudRate() const
{
    termios settings {};
    if (!lineSettings(&settings))
        return 0;
    switch (cfgetospeed(&settings)) {
    case B115200:
        return 115200;
    case B230400:
        return 230400;
    case B460800:
        return 460800;
    case B921600:
        return 921600;
    default:
        return 0;
    }
}
