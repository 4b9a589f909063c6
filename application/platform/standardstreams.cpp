#include "standardstreams.h"

#include <QtGlobal>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>
#endif

void openClosedStandardStreams()
{
#ifdef Q_OS_UNIX
    for (int stream = STDIN_FILENO; stream <= STDERR_FILENO; ++stream) {
        if (::fcntl(stream, F_GETFD) != -1 || errno != EBADF)
            continue;
        // The lower streams are open by now, so open() gives this one: the
        // lowest free descriptor. Inherited by the processes the program
        // starts, as a standard stream is.
        const int opened = ::open("/dev/null", O_RDWR);
        if (opened < 0)
            return;
        if (opened != stream) {
            ::dup2(opened, stream);
            ::close(opened);
        }
    }
#endif
}
