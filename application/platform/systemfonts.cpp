#include "systemfonts.h"

#include <QtGlobal>

#if defined(Q_OS_UNIX) && !defined(Q_OS_DARWIN)
#include <cstdio>
#include <fcntl.h>
#include <fontconfig/fontconfig.h>
#include <sys/mman.h>
#include <unistd.h>
#endif

#if defined(Q_OS_UNIX) && !defined(Q_OS_DARWIN)
namespace {
// More than the font library writes about a whole system's fonts.
constexpr off_t kMaxMessageBytes = 64 * 1024;
} // namespace
#endif

QByteArray loadSystemFonts()
{
#if defined(Q_OS_UNIX) && !defined(Q_OS_DARWIN)
    std::fflush(stderr);
    // The font library's lines go to a file in memory while it loads; the
    // standard error comes back right after.
    const int capture = ::memfd_create("fontconfig-messages", MFD_CLOEXEC);
    const int savedError = capture >= 0 ? ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3) : -1;
    const bool redirected = savedError >= 0 && ::dup2(capture, STDERR_FILENO) == STDERR_FILENO;
    FcInit();
    QByteArray messages;
    if (redirected) {
        std::fflush(stderr);
        ::dup2(savedError, STDERR_FILENO);
        const off_t size = qMin(::lseek(capture, 0, SEEK_END), kMaxMessageBytes);
        if (size > 0) {
            messages.resize(int(size));
            const ssize_t count = ::pread(capture, messages.data(), size_t(size), 0);
            messages.resize(count > 0 ? int(count) : 0);
        }
    }
    if (savedError >= 0)
        ::close(savedError);
    if (capture >= 0)
        ::close(capture);
    return messages;
#else
    return QByteArray();
#endif
}
