#include "terminationsignals.h"

#include <QSocketNotifier>
#include <QtGlobal>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace {

#ifdef Q_OS_UNIX
// The signals that ask for the end of the program.
const int kTerminationSignals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr int kSignalCount = int(sizeof(kTerminationSignals) / sizeof(kTerminationSignals[0]));

// Shared with the handler, which may touch nothing else: the socket end it
// writes to, whether a second signal ends the process and whether a signal
// came already.
volatile sig_atomic_t writeEnd = -1;
volatile sig_atomic_t secondEndsProcess = 0;
volatile sig_atomic_t signalSeen = 0;

int readEnd = -1;
struct sigaction formerActions[kSignalCount];

void onTerminationSignal(int signalNumber)
{
    if (secondEndsProcess && signalSeen)
        _exit(TerminationSignals::exitCodeOf(signalNumber));
    signalSeen = 1;
    const int savedErrno = errno;
    const unsigned char number = static_cast<unsigned char>(signalNumber);
    // Non-blocking: a full socket (signals nobody read) loses the byte, not
    // the process.
    [[maybe_unused]] const ssize_t written = write(writeEnd, &number, 1);
    errno = savedErrno;
}
#endif

} // namespace

TerminationSignals::TerminationSignals(eSecondSignal second, QObject *parent) : QObject(parent)
{
#ifdef Q_OS_UNIX
    if (readEnd >= 0)
        return; // one object per process
    int ends[2] = {-1, -1};
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, ends) != 0)
        return;
    readEnd = ends[0];
    writeEnd = ends[1];
    secondEndsProcess = second == SecondSignalEndsProcess ? 1 : 0;
    signalSeen = 0;

    notifier = new QSocketNotifier(readEnd, QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, &TerminationSignals::slotReadSignals);

    struct sigaction action = {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int i = 0; i < kSignalCount; ++i)
        sigaction(kTerminationSignals[i], &action, &formerActions[i]);
    installed = true;
#else
    Q_UNUSED(second)
#endif
}

TerminationSignals::~TerminationSignals()
{
#ifdef Q_OS_UNIX
    if (!installed)
        return;
    for (int i = 0; i < kSignalCount; ++i)
        sigaction(kTerminationSignals[i], &formerActions[i], nullptr);
    delete notifier;
    notifier = nullptr;
    close(readEnd);
    close(writeEnd);
    readEnd = -1;
    writeEnd = -1;
#endif
}

QString TerminationSignals::signalName(int signalNumber)
{
#ifdef Q_OS_UNIX
    switch (signalNumber) {
    case SIGINT:
        return QStringLiteral("SIGINT");
    case SIGTERM:
        return QStringLiteral("SIGTERM");
    case SIGHUP:
        return QStringLiteral("SIGHUP");
    default:
        break;
    }
#endif
    return QStringLiteral("signal %1").arg(signalNumber);
}

void TerminationSignals::slotReadSignals()
{
#ifdef Q_OS_UNIX
    unsigned char numbers[16];
    for (;;) {
        const ssize_t count = read(readEnd, numbers, sizeof(numbers));
        if (count <= 0)
            break;
        for (ssize_t i = 0; i < count; ++i)
            emit sigReceived(int(numbers[i]));
    }
#endif
}
