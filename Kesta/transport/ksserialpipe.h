#pragma once
// KSSerialPipe: a pipe over a serial line (a USB adapter, an on-board UART
// or a pseudo-terminal), 8N1 without flow control at 115200 baud or, for
// speed-capable buses, at one of three higher speeds.

#include "kspipe.h"

#include <QPointer>
#include <QSerialPort>

class KSSerialPipe : public KSPipe
{
    Q_OBJECT

public:
    // name: the port as the system names it ("ttyUSB0", "ttyS0") or its
    // full path ("/dev/pts/3"); used unchanged.
    KSSerialPipe(const QString &name, int timeout, QObject *parent = nullptr);
    // A line known under name but opened at location (an announced serial
    // line: "ttySIM" at "/dev/pts/3"); an empty location means name.
    KSSerialPipe(const QString &name, const QString &location, int timeout,
                 QObject *parent = nullptr);
    ~KSSerialPipe() override;

    // Opens at speed capability 0 (115200 baud).
    bool open() override;
    void close() override;
    QByteArray readAll() override;
    qint64 bytesAvailable() override;

    // Baud rate of a speed capability: 1, 2, 3 give 230400, 460800, 921600;
    // every other value 115200.
    static qint32 baudRateForSpeedCap(qint8 speedCap);
    // Failure text of a port error at open. For a permission error on
    // devicePath (when given) that this process may not read and write, a
    // sentence with the device's path follows, and the group to join where
    // that is the remedy.
    static QString openErrorText(QSerialPort::SerialPortError error,
                                 const QString &devicePath = QString());

public slots:
    void slotSendTxBytes(const char *txData, int count) override;
    void slotDiscardTxBytes() override;
    void slotDiscardRxBytes() override;
    // Reopens the line at the new speed capability when it differs from the
    // one in use. A failed reopen leaves the pipe closed.
    void slotChangeSpeed(qint8 newSpeedCap) override;

private slots:
    void slotError(QSerialPort::SerialPortError error);

private:
    bool openAtSpeed(qint8 speedCap);
    bool portUsable() const;

    QPointer<QSerialPort> m_port;
    const QString m_devicePath; // the device the port opens, for messages
};
