#pragma once
// SimExitWatch: tells kesta-sim when to end: SIGTERM or SIGINT, or the end
// of its standard input (when that is a pipe, socket or terminal; /dev/null
// or a file as input is not watched). Lines read from standard input are
// passed on as commands.

#include <QObject>

class QSocketNotifier;

class SimExitWatch : public QObject
{
    Q_OBJECT

public:
    explicit SimExitWatch(bool watchStdin, QObject *parent = nullptr);
    ~SimExitWatch() override;

    bool watchingStdin() const { return m_stdinNotifier != nullptr; }

signals:
    void sigExitRequested(const QString &reason);
    void sigCommand(const QString &line);

private slots:
    void onSignal();
    void onStdin();

private:
    QSocketNotifier *m_signalNotifier = nullptr;
    QSocketNotifier *m_stdinNotifier = nullptr;
    QByteArray m_pending;
};
