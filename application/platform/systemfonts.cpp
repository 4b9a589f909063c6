#include "systemfonts.h"

#include <QtGlobal>

#if defined(Q_OS_UNIX) && !defined(Q_OS_DARWIN)
#include <cstdio>
#include <cstdlib>
#include <string>
#include <fcntl.h>
#include <fontconfig/fontconfig.h>
#include <sys/mman.h>
#include <unistd.h>
#endif

#if defined(Q_OS_UNIX) && !defined(Q_OS_DARWIN)
namespace {
// More than the font library writes about a whole system's fonts.
constexpr off_t kMaxMessageBytes = 64 * 1024;

// The system's temporary folder, as the environment names it (Qt is not
// started yet).
const char *temporaryFolder()
{
    const char *folder = std::getenv("TMPDIR");
    return folder && *folder ? folder : "/tmp";
}

// A file without a name that the font library's lines go to: one in memory;
// where the system makes none (an older kernel, a filter of system calls),
// an unnamed file in the temporary folder; where none can be made there
// either, /dev/null, which keeps the lines from the console at least.
// *kept tells whether what goes in can be read back.
int openCapture(bool *kept)
{
    *kept = true;
    int fd = ::memfd_create("fontconfig-messages", MFD_CLOEXEC);
    if (fd >= 0)
        return fd;
    const char *folder = temporaryFolder();
#ifdef O_TMPFILE
    fd = ::open(folder, O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0)
        return fd;
#endif
    // A filesystem without unnamed files: a named one, removed at once.
    std::string name = std::string(folder) + "/.flashwright-fonts-XXXXXX";
    fd = ::mkostemp(&name[0], O_CLOEXEC);
    if (fd >= 0) {
        ::unlink(name.c_str());
        return fd;
    }
    *kept = false;
    return ::open("/dev/null", O_WRONLY | O_CLOEXEC);
}
} // namespace
#endif

QByteArray loadSystemFonts()
{
#if defined(Q_OS_UNIX) && !defined(Q_OS_DARWIN)
    std::fflush(stderr);
    // The font library's lines go to a file of their own while it loads;
    // the standard error comes back right after.
    bool kept = false;
    const int capture = openCapture(&kept);
    const int savedError = capture >= 0 ? ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3) : -1;
    const bool redirected = savedError >= 0 && ::dup2(capture, STDERR_FILENO) == STDERR_FILENO;
    FcInit();
    QByteArray messages;
    if (redirected) {
        std::fflush(stderr);
        ::dup2(savedError, STDERR_FILENO);
        const off_t size = kept ? qMin(::lseek(capture, 0, SEEK_END), kMaxMessageBytes) : 0;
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
