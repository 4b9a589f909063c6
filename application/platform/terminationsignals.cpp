#include "terminationsignals.h"

#include <QSocketNotifier>
#include <QtGlobal>

#ifdef Q_OS_UNIX
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <ctime>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace {

#ifdef Q_OS_UNIX
// The signals that ask for the end of the program.
const int kTerminationSignals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr int kSignalCount = int(sizeof(kTerminationSignals) / sizeof(kTerminationSignals[0]));

// The latest request, in one word so that a handler reads and replaces it in
// one step, whichever thread it runs in: the signal's number in the low
// byte, above it the monotonic time the request came, in milliseconds. 0
// while none came.
using tRequestWord = std::uint64_t;
constexpr int kSignalBits = 8;
constexpr tRequestWord kSignalMask = (tRequestWord(1) << kSignalBits) - 1;
std::atomic<tRequestWord> latestRequest{0};
static_assert(std::atomic<tRequestWord>::is_always_lock_free,
              "the signal handler needs a lock-free request word");

// Shared with the handler, which may touch nothing else: whether a second
// request ends the process and the socket end it writes to.
std::atomic<int> secondEndsProcess{0};
std::atomic<int> writeEnd{-1};

// Main thread only.
int readEnd = -1;
bool handlersInstalled = false;
// Per signal: whether our handler replaced its handling (not for a signal
// that was ignored when the handlers were installed).
bool signalTaken[kSignalCount] = {};
struct sigaction formerActions[kSignalCount];
TerminationSignals *reporter = nullptr;

// clock_gettime is async-signal-safe; CLOCK_MONOTONIC does not jump with
// the wall clock.
tRequestWord monotonicMs()
{
    struct timespec now = {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return tRequestWord(now.tv_sec) * 1000u + tRequestWord(now.tv_nsec) / 1000000u;
}

void onTerminationSignal(int signalNumber)
{
    const int savedErrno = errno;
    const tRequestWord now = monotonicMs();
    const tRequestWord request = (now << kSignalBits) | (tRequestWord(signalNumber) & kSignalMask);
    tRequestWord latest = latestRequest.load();
    do {
        if (latest != 0) {
            const tRequestWord latestMs = latest >> kSignalBits;
            // A handler in another thread may have stored a request stamped
            // a moment after this one's: that is no earlier request.
            const bool sameRequest = int(latest & kSignalMask) == signalNumber
                                     && (now < latestMs || now - latestMs < tRequestWord(
                                             TerminationSignals::kSameRequestMs));
            if (sameRequest) {
                errno = savedErrno;
                return;
            }
            if (secondEndsProcess.load())
                _exit(TerminationSignals::exitCodeOf(signalNumber));
        }
    } while (!latestRequest.compare_exchange_weak(latest, request));
    const unsigned char number = static_cast<unsigned char>(signalNumber);
    // Non-blocking: a full socket (requests nobody read) loses the byte, not
    // the process.
    [[maybe_unused]] const ssize_t written = write(writeEnd.load(), &number, 1);
    errno = savedErrno;
}

void uninstallHandlers()
{
    for (int i = 0; i < kSignalCount; ++i) {
        if (signalTaken[i])
            sigaction(kTerminationSignals[i], &formerActions[i], nullptr);
        signalTaken[i] = false;
    }
    const int oldWriteEnd = writeEnd.exchange(-1);
    close(readEnd);
    close(oldWriteEnd);
    readEnd = -1;
    handlersInstalled = false;
}
#endif

} // namespace

bool TerminationSignals::install(eSecondSignal second)
{
#ifdef Q_OS_UNIX
    secondEndsProcess.store(second == SecondSignalEndsProcess ? 1 : 0);
    if (handlersInstalled)
        return true;
    int ends[2] = {-1, -1};
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, ends) != 0)
        return false;
    readEnd = ends[0];
    writeEnd.store(ends[1]);
    latestRequest.store(0);

    struct sigaction action = {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int i = 0; i < kSignalCount; ++i) {
        // A signal the program was started with ignored (nohup, a shell's
        // background job) is left so: whoever started it asked for that.
        struct sigaction inherited = {};
        sigaction(kTerminationSignals[i], nullptr, &inherited);
        signalTaken[i] = (inherited.sa_flags & SA_SIGINFO) != 0 || inherited.sa_handler != SIG_IGN;
        if (signalTaken[i])
            sigaction(kTerminationSignals[i], &action, &formerActions[i]);
    }
    handlersInstalled = true;
    return true;
#else
    Q_UNUSED(second)
    return false;
#endif
}

int TerminationSignals::requestedSignal()
{
#ifdef Q_OS_UNIX
    return int(latestRequest.load() & kSignalMask);
#else
    return 0;
#endif
}

TerminationSignals::TerminationSignals(QObject *parent) : QObject(parent)
{
#ifdef Q_OS_UNIX
    if (reporter)
        return; // one listener per process
    // The process's policy stays as install() set it; without handlers the
    // listener installs its own, which report every request.
    ownsHandlers = !handlersInstalled;
    if (ownsHandlers && !install(SecondSignalReported)) {
        ownsHandlers = false;
        return;
    }
    reporter = this;
    // A byte written before the object existed is read as soon as the event
    // loop runs.
    notifier = new QSocketNotifier(readEnd, QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, &TerminationSignals::slotReadSignals);
    installed = true;
#endif
}

TerminationSignals::~TerminationSignals()
{
#ifdef Q_OS_UNIX
    if (!installed)
        return;
    delete notifier;
    notifier = nullptr;
    if (ownsHandlers)
        uninstallHandlers();
    reporter = nullptr;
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
