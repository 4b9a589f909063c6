#pragma once
// SimPtyTransport: a pseudo-terminal in front of a SimBus. The PC side
// opens the slave's path (slavePath()) as a serial port; the simulator
// reads and writes the master side. The line has no speed and no modem
// lines, so a speed change only changes the PC's settings.

#include <QObject>
#include <QPointer>

class QSocketNotifier;
class SimBus;
class SimLine;

class SimPtyTransport : public QObject
{
    Q_OBJECT

public:
    explicit SimPtyTransport(SimBus *bus, QObject *parent = nullptr);
    ~SimPtyTransport() override;

    // Creates the pseudo-terminal. False with errorString().
    bool open();
    QString slavePath() const { return m_slavePath; }
    QString errorString() const { return m_error; }

private slots:
    void onReadable();

private:
    void writeMaster(const QByteArray &bytes);

    QPointer<SimBus> m_bus;
    int m_masterFd = -1;
    // Kept open by the simulator too, so that the master never reads end of
    // file while the PC side has the port closed.
    int m_slaveFd = -1;
    QString m_slavePath;
    QSocketNotifier *m_notifier = nullptr;
    SimLine *m_line = nullptr;
    QString m_error;
};
