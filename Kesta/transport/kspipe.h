#pragma once
// KSPipe: the byte transport under one open port.
//
// A pipe opens and closes its physical channel, writes the bytes of a
// telegram, hands over whatever bytes arrived and reports fatal I/O errors.
// The telegram service works only through this abstract class; the
// controller picks the concrete pipe (serial or network) from the port
// record. A pipe and its channel live in the port's worker thread only.

#include <QByteArray>
#include <QObject>
#include <QString>

class KSPipe : public QObject
{
    Q_OBJECT

public:
    // Most bytes one read hands over (and one discard drops): a UDP
    // datagram of any size fits whole; a telegram is at most 512 bytes.
    static constexpr int kMaxReadBytes = 65536;

    KSPipe(const QString &name, int timeout, QObject *parent = nullptr);
    ~KSPipe() override;

    // The port name given at construction.
    virtual QString pipeName() const;
    // Text of the last open failure; empty after a successful open.
    virtual QString lastError() const;
    // Opens the channel; returns whether it is usable. On false lastError()
    // holds the reason. Emits nothing.
    virtual bool open() = 0;
    virtual void close() = 0;
    virtual bool isOpen() const;
    // The bytes available now, at most kMaxReadBytes of them; empty when
    // closed. What a peer sends beyond that waits in the channel for the
    // next read, so a peer that sends faster than the bus is read never
    // makes one read large.
    virtual QByteArray readAll() = 0;
    virtual qint64 bytesAvailable() = 0;
    // Reply time-out of the port in milliseconds.
    virtual int timeout() const;
    virtual void setTimeout(int timeout);
    // Serial speed capability in use (0: 115200 baud); always 0 on a network.
    virtual qint8 speedCap() const;

public slots:
    // Writes count bytes; does nothing while closed.
    virtual void slotSendTxBytes(const char *txData, int count) = 0;
    virtual void slotDiscardTxBytes() = 0;
    // Drops the input waiting now, at most about kMaxReadBytes of a stream
    // that keeps coming; what is left is skipped by the receiver before the
    // start byte of the reply.
    virtual void slotDiscardRxBytes() = 0;
    virtual void slotChangeSpeed(qint8 speedCap);

signals:
    void sigRxBytesReady();
    void sigTxBytesSend(qlonglong byteCount);
    // An I/O error after which the port must be closed. The pipe does not
    // close itself; that is the controller's reaction.
    void sigFatalError(QString errorString);

protected:
    // The two error paths of every pipe: an open failure is only stored and
    // returned by open(); an I/O error on an open channel is reported once
    // through sigFatalError with the channel's error number. A failing
    // channel may repeat its error many times before the controller closes
    // the port; only the first is reported per open.
    void setOpenResult(bool opened, const QString &failureText);
    void raiseFatalError(int errorNumber);

    void setOpenFlag(bool opened) { m_open = opened; }
    void setSpeedCapValue(qint8 speedCap) { m_speedCap = speedCap; }

    // The pipe's own buffer of kMaxReadBytes that a read fills, made once;
    // a read hands over a copy of exactly what came (readBufferBytes).
    char *readBuffer();
    QByteArray readBufferBytes(int count) const;

private:
    const QString m_name;
    int m_timeout;
    QString m_lastError;
    qint8 m_speedCap = 0;
    bool m_open = false;
    bool m_fatalReported = false;
    QByteArray m_readBuffer;
};
