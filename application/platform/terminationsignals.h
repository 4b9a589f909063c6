#pragma once
// The signals that ask the program to end (SIGINT from Ctrl+C, SIGTERM from
// a supervisor or kill, SIGHUP when the terminal goes), delivered to the
// event loop as an ordinary Qt signal.
//
// The handler does nothing but write the signal's number into one end of a
// socket pair; a QSocketNotifier on the other end reads it in the main
// thread and emits sigReceived, from where anything may be done (Qt's
// "Calling Qt Functions From Unix Signal Handlers"). With
// SecondSignalEndsProcess, a signal that comes after one was already
// received ends the process at once, in the handler, with _exit(128 + its
// number): for a run that does not end by itself quickly enough.
//
// One object per process, in the main thread; its destruction puts the
// signals' former handling back. The handlers are installed with
// SA_RESTART, so that system calls the signal interrupts go on.

#include <QObject>
#include <QString>

class QSocketNotifier;

class TerminationSignals : public QObject
{
    Q_OBJECT

public:
    enum eSecondSignal {
        SecondSignalReported,    // every signal is reported by sigReceived
        SecondSignalEndsProcess, // the second ends the process in the handler
    };

    explicit TerminationSignals(eSecondSignal second, QObject *parent = nullptr);
    ~TerminationSignals() override;

    // Whether the handlers are in place (false when the socket pair could
    // not be made: the signals then keep their default handling).
    bool isInstalled() const { return installed; }

    // "SIGINT", "SIGTERM", "SIGHUP"; "signal <n>" for any other.
    static QString signalName(int signalNumber);
    // The exit code of a process that a signal ended: 128 + its number.
    static int exitCodeOf(int signalNumber) { return 128 + signalNumber; }

signals:
    void sigReceived(int signalNumber);

private slots:
    void slotReadSignals();

private:
    bool installed = false;
    QSocketNotifier *notifier = nullptr;
};
