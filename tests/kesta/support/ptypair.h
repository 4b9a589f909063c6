#pragma once
// PtyPair: a pseudo-terminal for serial-pipe tests. The test plays the
// device on the master side; the pipe opens the slave by its path.

#include <QByteArray>
#include <QString>

#include <termios.h>

class PtyPair
{
public:
    PtyPair();
    ~PtyPair();
    PtyPair(const PtyPair &) = delete;
    PtyPair &operator=(const PtyPair &) = delete;

    bool isValid() const { return m_master >= 0 && m_slave >= 0; }
    // Full path of the slave, e.g. "/dev/pts/3".
    QString slavePath() const { return m_slavePath; }
    // The slave's name below /dev, e.g. "pts/3".
    QString slaveName() const;

    // Device side: bytes written to and read from the line (non-blocking).
    bool write(const QByteArray &bytes);
    // What the line takes of bytes now, without waiting: the count written
    // (0 while the line is full).
    qint64 writeSome(const QByteArray &bytes);
    QByteArray readAvailable();
    // Hangs up the device side, as when a USB adapter is pulled.
    void closeMaster();

    // The line settings the slave carries now.
    bool lineSettings(termios *settings) const;
    // Output speed in baud of the current line settings, 0 if unknown.
    int outputBaudRate() const;

private:
    int m_master = -1;
    int m_slave = -1;
    QString m_slavePath;
};
