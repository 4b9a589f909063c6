#pragma once
// The signals that ask the program to end (SIGINT from Ctrl+C, SIGTERM from
// a supervisor or kill, SIGHUP when the terminal goes), delivered to the
// event loop as an ordinary Qt signal.
//
// The handler does nothing but write the signal's number into one end of a
// socket pair; a QSocketNotifier on the other end reads it in the main
// thread and emits sigReceived, from where anything may be done (Qt's
// "Calling Qt Functions From Unix Signal Handlers").
//
// install() puts the handlers in place at the very start of main, before the
// application object and the package parse: a signal that comes before the
// event loop runs is kept (requestedSignal() names it, and its byte waits in
// the socket until an object reads it). A signal that is ignored when the
// program starts (nohup, a shell's background job) stays ignored.
//
// One request is one signal: the same signal again within kSameRequestMs of
// the request it repeats (a hang-up brings SIGHUP from the shell and from
// the kernel; Ctrl+C pressed twice at once) is that request, neither
// reported nor counted. Any other signal, or the same one later, is a new
// request. With SecondSignalEndsProcess a new request after the first ends
// the process at once, in the handler, with _exit(128 + its number): for a
// run that does not end by itself quickly enough.
//
// How a second request is treated is the process's policy, set by install()
// alone (main sets it for its mode). An object is a listener: it reports the
// requests and changes nothing of the policy, nor of the signals' handling,
// when it comes or goes; only a listener made while no handlers were
// installed installs them itself (every request reported) and puts the
// signals' former handling back when it goes. One listener per process, in
// the main thread. The handlers are installed with SA_RESTART, so that
// system calls the signal interrupts go on. The handler may run in any
// thread, also in two at once: it keeps its state in one lock-free atomic
// word.

#include <QObject>
#include <QString>

class QSocketNotifier;

class TerminationSignals : public QObject
{
    Q_OBJECT

public:
    enum eSecondSignal {
        SecondSignalReported,    // every request is reported by sigReceived
        SecondSignalEndsProcess, // the second request ends the process in the handler
    };

    // A repeat of the same signal this soon after its request is that
    // request.
    static constexpr int kSameRequestMs = 1000;

    // Installs the handlers and makes the socket pair, unless done already;
    // sets how a second request is treated, for the whole process. Safe
    // before the application object exists. False when the socket pair
    // could not be made (the signals then keep their default handling).
    static bool install(eSecondSignal second);
    // The signal of the latest request since the handlers were installed;
    // 0 while none came.
    static int requestedSignal();

    // Reports every request from now on, including one that came before the
    // object existed. Installs the handlers only when install() did not.
    explicit TerminationSignals(QObject *parent = nullptr);
    ~TerminationSignals() override;

    // Whether this object reports the signals (false when the socket pair
    // could not be made, or another object reports them already).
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
    // Whether this object installed the handlers (and removes them).
    bool ownsHandlers = false;
    QSocketNotifier *notifier = nullptr;
};
