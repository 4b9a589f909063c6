#include "terminalwidth.h"

#include <QtGlobal>

#ifdef Q_OS_UNIX
#include <sys/ioctl.h>
#include <unistd.h>
#endif

int terminalColumns(int fd)
{
#ifdef Q_OS_UNIX
    if (!isatty(fd))
        return 0;
    // Asked at every call: one system call, cheaper than following the
    // resize signal, and always the width the next line is drawn at.
    struct winsize size = {};
    if (ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
        return size.ws_col;
    return kDefaultTerminalColumns;
#else
    Q_UNUSED(fd)
    return 0;
#endif
}
