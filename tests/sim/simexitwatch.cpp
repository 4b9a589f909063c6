/*
 * Turns SIGTERM, SIGINT and standard input into Qt signals emitted from the event loop. The signal
 * handler writes to one end of a process-wide socket pair, and a notifier on the other end wakes
 * onSignal(). Standard input has its own notifier, and its bytes collect in m_pending until a
 * newline completes a command.
 */
#include "simexitwatch.h"

#include <QSocketNotifier>

#include <csignal>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

int g_signalFds[2] = {-1, -1}; // written by the signal handler, read by the notifier
constexpr int kStdinChunkBytes = 1024;

void onPosixSignal(int signalNumber)
{
    // A signal handler may call only async-signal-safe functions such as write(), so the Qt work
    // waits for onSignal().
    const char byte = char(signalNumber);
    [[maybe_unused]] const ssize_t n = ::write(g_signalFds[0], &byte, 1);
}

} // namespace

SimExitWatch::SimExitWatch(bool watchStdin, QObject *parent)
    : QObject(parent)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, g_signalFds) == 0) {
        m_signalNotifier = new QSocketNotifier(g_signalFds[1], QSocketNotifier::Read, this);
        connect(m_signalNotifier, &QSocketNotifier::activated, this, &SimExitWatch::onSignal);
        struct sigaction action {};
        action.sa_handler = onPosixSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        ::sigaction(SIGTERM, &action, nullptr);
        ::sigaction(SIGINT, &action, nullptr);
    }
    struct stat info {};
    // A terminal is a character device just like /dev/null, so the file mode cannot tell them
    // apart and isatty() decides.
    if (watchStdin && ::fstat(STDIN_FILENO, &info) == 0
        && (S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode) || ::isatty(STDIN_FILENO))) {
        m_stdinNotifier = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, this);
        connect(m_stdinNotifier, &QSocketNotifier::activated, this, &SimExitWatch::onStdin);
    }
}

SimExitWatch::~SimExitWatch()
{
    ::signal(SIGTERM, SIG_DFL);
    ::signal(SIGINT, SIG_DFL);
}

void SimExitWatch::onSignal()
{
    char byte = 0;
    if (::read(g_signalFds[1], &byte, 1) == 1)
        emit sigExitRequested(byte == SIGINT ? QStringLiteral("SIGINT") : QStringLiteral("SIGTERM"));
}

void SimExitWatch::onStdin()
{
    char buffer[kStdinChunkBytes];
    const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof(buffer));
    if (n <= 0) {
        // At end of input the descriptor stays readable, so an enabled notifier would fire again
        // and again.
        m_stdinNotifier->setEnabled(false);
        emit sigExitRequested(QStringLiteral("stdin closed"));
        return;
    }
    m_pending.append(buffer, int(n));
    int newline = 0;
    // A read may hold several lines or part of one: "ab" followed by "c\nd" emits "abc" and keeps
    // "d".
    while ((newline = m_pending.indexOf('\n')) >= 0) {
        const QString line = QString::fromLocal8Bit(m_pending.left(newline)).trimmed();
        m_pending.remove(0, newline + 1);
        if (!line.isEmpty())
            emit sigCommand(line);
    }
}
