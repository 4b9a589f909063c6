/*
 * Drives a QSerialPort as a pipe. Opening and changing speed both go through openAtSpeed(), which
 * closes an open line, opens the device, sets the line parameters and only then marks the pipe
 * open. Reads, writes and discards first ask portUsable() and do nothing on a closed line. The
 * open flag also sorts errors: before it is set they belong to the result of open(), afterwards
 * slotError() passes them on as fatal, apart from the kinds it filters out.
 */
#include "ksserialpipe.h"

#include "serialdeviceaccess.h"

namespace {

enum SpeedCaps : qint8 {
    SpeedCapDefault = 0, // 115200 baud
    SpeedCap230k = 1,    // 230400 baud
    SpeedCap460k = 2,    // 460800 baud
    SpeedCap921k = 3,    // 921600 baud
};

constexpr qint32 kBaudDefault = 115200;
constexpr qint32 kBaud230k = 230400;
constexpr qint32 kBaud460k = 460800;
constexpr qint32 kBaud921k = 921600;

// Tells a real higher speed from values that fall back to 115200 baud, so that openAtSpeed()
// stores 0 for them.
bool isKnownSpeedCap(qint8 speedCap)
{
    return speedCap == SpeedCap230k || speedCap == SpeedCap460k || speedCap == SpeedCap921k;
}

} // namespace

KSSerialPipe::KSSerialPipe(const QString &name, int timeout, QObject *parent)
    : KSSerialPipe(name, name, timeout, parent)
{
}

// The name stays the pipe's name for messages, while the location decides what is opened: "ttySIM"
// at "/dev/pts/3" opens /dev/pts/3. With an empty location the name serves as both.
KSSerialPipe::KSSerialPipe(const QString &name, const QString &location, int timeout,
                           QObject *parent)
    : KSPipe(name, timeout, parent)
    , m_port(new QSerialPort(location.isEmpty() ? name : location, this))
    , m_devicePath(SerialDeviceAccess::devicePath(location.isEmpty() ? name : location))
{
    // The port's own buffer holds at most one read; once it is full the port
    // stops reading the line until the buffer is read.
    m_port->setReadBufferSize(kMaxReadBytes);
    connect(m_port.data(), &QSerialPort::readyRead, this, &KSPipe::sigRxBytesReady);
    connect(m_port.data(), &QSerialPort::bytesWritten, this,
            [this](qint64 bytes) { emit sigTxBytesSend(bytes); });
    // Connected for the port's whole life, so slotError() is also called for errors during an open
    // and has to tell them apart by the open flag.
    connect(m_port.data(), &QSerialPort::errorOccurred, this, &KSSerialPipe::slotError);
}

KSSerialPipe::~KSSerialPipe() = default;

qint32 KSSerialPipe::baudRateForSpeedCap(qint8 speedCap)
{
    switch (speedCap) {
    case SpeedCap230k:
        return kBaud230k;
    case SpeedCap460k:
        return kBaud460k;
    case SpeedCap921k:
        return kBaud921k;
    default:
        return kBaudDefault;
    }
}

QString KSSerialPipe::openErrorText(QSerialPort::SerialPortError error, const QString &devicePath)
{
    switch (error) {
    case QSerialPort::NoError:
        return QString();
    case QSerialPort::DeviceNotFoundError:
        return tr("An error occurred while attempting to open a non-existing device.");
    case QSerialPort::PermissionError: {
        const QString text =
            tr("An error occurred while attempting to open an already opened device by another "
               "process or a user not having enough permission and credentials to open.");
        // The same error stands for a device another holder has locked;
        // only a device this process may not read and write gets the detail.
        const tDeviceAccess access =
            devicePath.isEmpty() ? tDeviceAccess() : SerialDeviceAccess::check(devicePath);
        // Without a device path access is default-constructed, so denied is false and the general
        // text is returned alone. The same happens when the device is accessible but held by
        // another process.
        if (!access.denied)
            return text;
        return text + QLatin1Char(' ')
               + SerialDeviceAccess::permissionText(devicePath, access.groupName, access.inGroup);
    }
    case QSerialPort::OpenError:
        return tr("An error occurred while attempting to open an already opened device in this "
                  "object.");
    case QSerialPort::WriteError:
        return tr("An I/O error occurred while writing the data.");
    case QSerialPort::ReadError:
        return tr("An I/O error occurred while reading the data.");
    case QSerialPort::ResourceError:
        return tr("An I/O error occurred when a resource becomes unavailable, e.g. when the device "
                  "is unexpectedly removed from the system.");
    case QSerialPort::UnsupportedOperationError:
        return tr("The requested device operation is not supported or prohibited by the running "
                  "operating system.");
    case QSerialPort::TimeoutError:
        return tr("A timeout error occurred. This value was introduced in QtSerialPort 5.2.");
    case QSerialPort::NotOpenError:
        return tr("This error occurs when an operation is executed that can only be successfully "
                  "performed if the device is open. This value was introduced in QtSerialPort "
                  "5.2.");
    default:
        return tr("An unidentified error occurred.");
    }
}

bool KSSerialPipe::open()
{
    return openAtSpeed(SpeedCapDefault);
}

// Every call starts from a closed line, so the parameters are set afresh each time. On failure the
// pipe stays closed and lastError() holds the text.
bool KSSerialPipe::openAtSpeed(qint8 speedCap)
{
    if (isOpen())
        close();
    // The QPointer becomes null if the port object is destroyed; that is reported as a failed open
    // instead of being dereferenced.
    if (!m_port) {
        setOpenResult(false, openErrorText(QSerialPort::NotOpenError));
        return false;
    }

    if (!m_port->open(QIODevice::ReadWrite)) {
        setOpenResult(false, openErrorText(m_port->error(), m_devicePath));
        return false;
    }

    m_port->setBaudRate(baudRateForSpeedCap(speedCap), QSerialPort::AllDirections);
    // Keeps the stored capability in step with the baud rate: 2 is stored as 2 with 460800 baud,
    // while 7 runs at 115200 baud and is stored as 0.
    setSpeedCapValue(isKnownSpeedCap(speedCap) ? speedCap : qint8(SpeedCapDefault));
    m_port->setParity(QSerialPort::NoParity);
    m_port->setDataBits(QSerialPort::Data8);
    m_port->setStopBits(QSerialPort::OneStop);
    m_port->setFlowControl(QSerialPort::NoFlowControl);
    // A line without modem lines (a pseudo-terminal) refuses these with an
    // unsupported-operation error; the line stays usable without them.
    m_port->setDataTerminalReady(true);
    m_port->setRequestToSend(true);
    // Drops whatever both buffers hold, so the first telegram does not meet bytes from before the
    // open.
    m_port->clear(QSerialPort::AllDirections);
    // Must come after the set-up calls: until the open flag is set, slotError() ignores their
    // errors, and an open signals nothing.
    setOpenResult(true, QString());
    return true;
}

void KSSerialPipe::close()
{
    if (isOpen() && portUsable()) {
        m_port->setFlowControl(QSerialPort::NoFlowControl);
        m_port->close();
    }
    // Cleared even when the port object is gone or already closed, so the pipe never stays marked
    // open after close().
    setOpenFlag(false);
}

// Checks the pipe's flag, the port object and the port's own state, since the object can vanish or
// the device close while the flag is still set.
bool KSSerialPipe::portUsable() const
{
    return isOpen() && m_port && m_port->isOpen();
}

QByteArray KSSerialPipe::readAll()
{
    if (!portUsable())
        return QByteArray();
    // A failed read returns -1, which is raised to 0 and so gives an empty array, the same as no
    // input.
    return readBufferBytes(int(qMax(qint64(0), m_port->read(readBuffer(), kMaxReadBytes))));
}

qint64 KSSerialPipe::bytesAvailable()
{
    return portUsable() ? m_port->bytesAvailable() : 0;
}

void KSSerialPipe::slotSendTxBytes(const char *txData, int count)
{
    // The write only queues the bytes and returns; sigTxBytesSend reports them later, as the port
    // writes them out.
    if (portUsable() && txData && count > 0)
        m_port->write(txData, count);
}

void KSSerialPipe::slotDiscardTxBytes()
{
    if (portUsable())
        m_port->clear(QSerialPort::Output);
}

void KSSerialPipe::slotDiscardRxBytes()
{
    if (!portUsable())
        return;
    m_port->clear(QSerialPort::Input);
    // A port whose buffer was full has stopped reading the line, and
    // clearing the buffer does not start it again; a read of the empty
    // buffer does.
    m_port->read(readBuffer(), 0);
}

void KSSerialPipe::slotChangeSpeed(qint8 newSpeedCap)
{
    // Without this test a request for the speed in use would close and reopen the line and lose
    // its pending bytes. Going from 0 to 2 closes the line and opens it again at 460800 baud.
    if (newSpeedCap == speedCap())
        return;
    setSpeedCapValue(newSpeedCap);
    openAtSpeed(newSpeedCap);
}

void KSSerialPipe::slotError(QSerialPort::SerialPortError error)
{
    // Errors while the pipe is not open belong to a failed open, which
    // open() already reports through its result and lastError().
    if (!isOpen())
        return;
    // UnsupportedOperationError is passed over because a pseudo-terminal can raise it and still
    // carry data; reporting it would make the controller close a working port.
    if (error == QSerialPort::NoError || error == QSerialPort::UnsupportedOperationError)
        return;
    raiseFatalError(int(error));
}
