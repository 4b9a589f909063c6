/*
 * Holds the state shared by the concrete pipes: the open flag, the failure text, the once-per-open
 * latch for fatal errors and one reusable read buffer.
 */
#include "kspipe.h"

KSPipe::KSPipe(const QString &name, int timeout, QObject *parent)
    : QObject(parent)
    , m_name(name)
    , m_timeout(timeout)
{
}

KSPipe::~KSPipe() = default;

QString KSPipe::pipeName() const
{
    return m_name;
}

QString KSPipe::lastError() const
{
    return m_lastError;
}

bool KSPipe::isOpen() const
{
    return m_open;
}

int KSPipe::timeout() const
{
    return m_timeout;
}

void KSPipe::setTimeout(int timeout)
{
    m_timeout = timeout;
}

qint8 KSPipe::speedCap() const
{
    return m_speedCap;
}

void KSPipe::slotChangeSpeed(qint8 speedCap)
{
    // Only a serial line has a speed to change.
    Q_UNUSED(speedCap)
}

void KSPipe::setOpenResult(bool opened, const QString &failureText)
{
    m_open = opened;
    // A failed open leaves m_fatalReported as it was; only a successful open arms the next report.
    m_lastError = opened ? QString() : failureText;
    if (opened)
        m_fatalReported = false;
}

void KSPipe::raiseFatalError(int errorNumber)
{
    if (m_fatalReported)
        return;
    // Set before the emit, so an error repeated while the connected slots run is dropped.
    m_fatalReported = true;
    emit sigFatalError(tr("An I/O error %1 occurred on pipe %2").arg(errorNumber).arg(m_name));
}

char *KSPipe::readBuffer()
{
    if (m_readBuffer.size() != kMaxReadBytes)
        m_readBuffer.resize(kMaxReadBytes);
    return m_readBuffer.data();
}

// Copies at most the buffer's size; a zero or negative count gives an empty array.
QByteArray KSPipe::readBufferBytes(int count) const
{
    return count > 0 ? QByteArray(m_readBuffer.constData(), qMin(count, m_readBuffer.size()))
                     : QByteArray();
}
