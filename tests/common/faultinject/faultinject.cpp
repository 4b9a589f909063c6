// A library that a test preloads into a child run (LD_PRELOAD) to make
// chosen system calls fail there, as a failing disk, a network filesystem or
// an old kernel makes them fail. Each fault is chosen by an environment
// variable of the child:
//   FLASHTEST_FAIL_SYNC_OF=<text>   fdatasync and fsync of a file whose path
//                                   holds <text> fail with EIO
//   FLASHTEST_FAIL_CLOSE_OF=<text>  close of such a file closes it and then
//                                   reports EIO (a write error told late, as
//                                   a network filesystem tells it)
//   FLASHTEST_FAIL_MEMFD=1          memfd_create fails with ENOSYS
//   FLASHTEST_FAIL_TMPFILE=1        an open of an unnamed file (O_TMPFILE)
//                                   fails with EOPNOTSUPP, as on a
//                                   filesystem without them
//   FLASHTEST_FAIL_MKOSTEMP=1       mkostemp fails with EACCES
//   FLASHTEST_DELAY_FLOCK_OF=<text> the first exclusive flock of a file
//                                   whose path holds <text> waits
//                                   FLASHTEST_DELAY_FLOCK_MS first, after it
//                                   has made the file FLASHTEST_DELAY_FLOCK_MARK
//                                   (a moment between a run's open of a lock
//                                   file and its lock, held open)
// Without the variables every call is the system's own.

#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

template <typename Function>
Function next(const char *name)
{
    return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

// Whether fd is open on a file whose path holds the text the variable names.
bool chosen(int fd, const char *variable)
{
    const char *text = std::getenv(variable);
    if (!text || !*text || fd < 0)
        return false;
    char link[64];
    char path[PATH_MAX];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t length = ::readlink(link, path, sizeof path - 1);
    if (length <= 0)
        return false;
    path[length] = '\0';
    return std::strstr(path, text) != nullptr;
}

// A sync of fd: EIO where chosen, else the system's own.
int syncOf(int fd, int (*real)(int))
{
    if (chosen(fd, "FLASHTEST_FAIL_SYNC_OF")) {
        errno = EIO;
        return -1;
    }
    return real(fd);
}

// Whether the variable is set to "1".
bool faultChosen(const char *variable)
{
    const char *value = std::getenv(variable);
    return value && std::strcmp(value, "1") == 0;
}

// An open with its mode, which follows only where the flags make a file.
template <typename Open>
int openWith(Open real, const char *path, int flags, va_list arguments)
{
    mode_t mode = 0;
    if ((flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE)
        mode = mode_t(va_arg(arguments, int));
    if ((flags & O_TMPFILE) == O_TMPFILE && faultChosen("FLASHTEST_FAIL_TMPFILE")) {
        errno = EOPNOTSUPP;
        return -1;
    }
    return real(path, flags, mode);
}

// A named temporary file: EACCES where chosen, else the system's own.
int mkostempWith(int (*real)(char *, int), char *name, int flags)
{
    if (faultChosen("FLASHTEST_FAIL_MKOSTEMP")) {
        errno = EACCES;
        return -1;
    }
    return real(name, flags);
}

} // namespace

extern "C" {

int fdatasync(int fd)
{
    static const auto real = next<int (*)(int)>("fdatasync");
    return syncOf(fd, real);
}

int fsync(int fd)
{
    static const auto real = next<int (*)(int)>("fsync");
    return syncOf(fd, real);
}

int close(int fd)
{
    static const auto real = next<int (*)(int)>("close");
    const bool fail = chosen(fd, "FLASHTEST_FAIL_CLOSE_OF");
    const int result = real(fd);
    if (fail && result == 0) {
        errno = EIO;
        return -1;
    }
    return result;
}

int memfd_create(const char *name, unsigned int flags)
{
    static const auto real = next<int (*)(const char *, unsigned int)>("memfd_create");
    if (faultChosen("FLASHTEST_FAIL_MEMFD")) {
        errno = ENOSYS;
        return -1;
    }
    return real(name, flags);
}

int open(const char *path, int flags, ...)
{
    static const auto real = next<int (*)(const char *, int, ...)>("open");
    va_list arguments;
    va_start(arguments, flags);
    const int result = openWith(real, path, flags, arguments);
    va_end(arguments);
    return result;
}

int open64(const char *path, int flags, ...)
{
    static const auto real = next<int (*)(const char *, int, ...)>("open64");
    va_list arguments;
    va_start(arguments, flags);
    const int result = openWith(real, path, flags, arguments);
    va_end(arguments);
    return result;
}

int mkostemp(char *name, int flags)
{
    static const auto real = next<int (*)(char *, int)>("mkostemp");
    return mkostempWith(real, name, flags);
}

int mkostemp64(char *name, int flags)
{
    static const auto real = next<int (*)(char *, int)>("mkostemp64");
    return mkostempWith(real, name, flags);
}

int flock(int fd, int operation)
{
    static const auto real = next<int (*)(int, int)>("flock");
    static bool delayed = false;
    if (!delayed && (operation & LOCK_EX) && chosen(fd, "FLASHTEST_DELAY_FLOCK_OF")) {
        delayed = true;
        if (const char *mark = std::getenv("FLASHTEST_DELAY_FLOCK_MARK")) {
            const int made = ::open(mark, O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
            if (made >= 0)
                ::close(made);
        }
        const char *ms = std::getenv("FLASHTEST_DELAY_FLOCK_MS");
        ::usleep(useconds_t(ms ? std::atoi(ms) : 0) * 1000);
    }
    return real(fd, operation);
}

} // extern "C"
