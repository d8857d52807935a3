/*
 * A library the process tests preload into the converter (LD_PRELOAD) so that
 * they can act at a chosen point of a run, not at a guessed time: the run
 * stops right before a chosen call, tells the test, and goes on only when the
 * test lets it.
 *
 * CVT_TEST_HOLD lists the points, one after the other, separated by ';':
 * "function:text:n" holds the n-th call (from 1) of the function whose path
 * holds the text (empty: every call counts). Functions: mkostemp (the path is
 * the template), rename, renameat, renameat2 (the source path), syncfs (no
 * path), read, pread, fstat and close (the path of the file its descriptor is
 * open on), lstat (the path looked at), and open (calls of open and openat
 * alike, the path opened); fstat and lstat stand for their 64-bit names too.
 * At a point the library writes one byte to the descriptor
 * CVT_TEST_HOLD_NOTIFY and waits for one byte on CVT_TEST_HOLD_WAIT; then
 * the call is made and the next point is watched, or, when the byte was 'f',
 * the call fails with EIO without being made (a drive that failed it); a
 * byte of 1 to 63 fails it so with that errno instead (ENOENT from a FUSE or
 * network drive whose file vanished under it). An open is held right after a
 * call that opened the file, so that the test can act between the open and
 * what the program does next; 'f' (or an errno's byte) closes what was
 * opened and fails the call.
 * A close is held right after the call, so that the test can act between a
 * read that ended and what the program does next; 'f' then only makes it
 * report EIO (or the errno). A test that closes its end of the wait pipe
 * lets every later point go by.
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#define MAX_POINTS 8

struct Point {
    char function[16];
    char text[128];
    long count;
};

static struct Point s_points[MAX_POINTS];
static int s_nPoints = -1;
static int s_nCurrent = 0;
static long s_nSeen = 0;

static void readPoints(void)
{
    s_nPoints = 0;
    const char* spec = getenv("CVT_TEST_HOLD");
    while (spec && *spec && s_nPoints < MAX_POINTS) {
        const char* end = strchr(spec, ';');
        const size_t len = end ? (size_t)(end - spec) : strlen(spec);
        char item[160];
        if (len < sizeof item) {
            memcpy(item, spec, len);
            item[len] = '\0';
            char* colon1 = strchr(item, ':');
            char* colon2 = colon1 ? strrchr(item, ':') : NULL;
            if (colon1 && colon2 && colon2 > colon1) {
                struct Point* p = &s_points[s_nPoints];
                *colon1 = '\0';
                *colon2 = '\0';
                if (strlen(item) < sizeof p->function && strlen(colon1 + 1) < sizeof p->text) {
                    strcpy(p->function, item);
                    strcpy(p->text, colon1 + 1);
                    p->count = atol(colon2 + 1);
                    ++s_nPoints;
                }
            }
        }
        spec = end ? end + 1 : NULL;
    }
}

static int descriptor(const char* name)
{
    const char* value = getenv(name);
    return value ? atoi(value) : -1;
}

/* Whether the next point is one of the function: the other calls need not
 * look at their paths. */
static int watching(const char* function)
{
    if (s_nPoints < 0)
        readPoints();
    return s_nCurrent < s_nPoints && strcmp(s_points[s_nCurrent].function, function) == 0;
}

/* The errno the call is to fail with; 0 when it is to be made. */
static int hold(const char* function, const char* path)
{
    if (!watching(function))
        return 0;
    const struct Point* p = &s_points[s_nCurrent];
    if (strcmp(p->function, function) != 0 || (p->text[0] && (!path || !strstr(path, p->text))))
        return 0;
    if (++s_nSeen < p->count)
        return 0;
    ++s_nCurrent;
    s_nSeen = 0;
    const int saved = errno;
    const char byte = 'h';
    const int notify = descriptor("CVT_TEST_HOLD_NOTIFY");
    const int wait = descriptor("CVT_TEST_HOLD_WAIT");
    while (write(notify, &byte, 1) < 0 && errno == EINTR) {
    }
    /* Past this library's own read, which would watch this call too. */
    ssize_t (*realRead)(int, void*, size_t) = (ssize_t(*)(int, void*, size_t))dlsym(RTLD_NEXT, "read");
    char answer = 'g';
    while (realRead(wait, &answer, 1) < 0 && errno == EINTR) {
    }
    errno = saved;
    if (answer == 'f')
        return EIO;
    return answer > 0 && answer < 64 ? answer : 0;
}

#define FAIL_IF_ASKED(held)                                                                                            \
    {                                                                                                                  \
        const int nFail = (held);                                                                                      \
        if (nFail) {                                                                                                   \
            errno = nFail;                                                                                             \
            return -1;                                                                                                 \
        }                                                                                                              \
    }

#define REAL(type, name, args) ((type(*) args)dlsym(RTLD_NEXT, name))

int mkostemp(char* pattern, int flags)
{
    FAIL_IF_ASKED(hold("mkostemp", pattern))
    return REAL(int, "mkostemp", (char*, int))(pattern, flags);
}

int rename(const char* from, const char* to)
{
    FAIL_IF_ASKED(hold("rename", from))
    return REAL(int, "rename", (const char*, const char*))(from, to);
}

int renameat(int fromDir, const char* from, int toDir, const char* to)
{
    FAIL_IF_ASKED(hold("renameat", from))
    return REAL(int, "renameat", (int, const char*, int, const char*))(fromDir, from, toDir, to);
}

int renameat2(int fromDir, const char* from, int toDir, const char* to, unsigned int flags)
{
    FAIL_IF_ASKED(hold("renameat2", from))
    return REAL(int, "renameat2", (int, const char*, int, const char*, unsigned int))(fromDir, from, toDir, to, flags);
}

int syncfs(int fd)
{
    FAIL_IF_ASKED(hold("syncfs", NULL))
    return REAL(int, "syncfs", (int))(fd);
}

/* The mode argument only comes with O_CREAT or O_TMPFILE (whose bits include
 * O_DIRECTORY's, so all of them must be set). */
#define MODE_OF(flags, last)                                                                                           \
    mode_t mode = 0;                                                                                                   \
    if (((flags) & O_CREAT) != 0 || ((flags) & O_TMPFILE) == O_TMPFILE) {                                              \
        va_list args;                                                                                                  \
        va_start(args, last);                                                                                          \
        mode = va_arg(args, mode_t);                                                                                   \
        va_end(args);                                                                                                  \
    }

static int heldAfterOpen(const char* path, int fd)
{
    const int nFail = fd >= 0 ? hold("open", path) : 0;
    if (nFail) {
        close(fd);
        errno = nFail;
        return -1;
    }
    return fd;
}

int open(const char* path, int flags, ...)
{
    MODE_OF(flags, flags)
    return heldAfterOpen(path, REAL(int, "open", (const char*, int, ...))(path, flags, mode));
}

int openat(int dir, const char* path, int flags, ...)
{
    MODE_OF(flags, flags)
    return heldAfterOpen(path, REAL(int, "openat", (int, const char*, int, ...))(dir, path, flags, mode));
}

/* The path of the file the descriptor is open on, "" when none is known. */
static void pathOf(int fd, char* path, size_t size)
{
    char link[64];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = readlink(link, path, size - 1);
    path[n > 0 ? n : 0] = '\0';
}

/* hold() for a call on a descriptor, by the path of its file. */
static int holdOn(const char* function, int fd)
{
    if (!watching(function))
        return 0;
    char path[4096];
    pathOf(fd, path, sizeof path);
    return hold(function, path);
}

ssize_t read(int fd, void* buffer, size_t count)
{
    FAIL_IF_ASKED(holdOn("read", fd))
    return REAL(ssize_t, "read", (int, void*, size_t))(fd, buffer, count);
}

ssize_t pread(int fd, void* buffer, size_t count, off_t offset)
{
    FAIL_IF_ASKED(holdOn("pread", fd))
    return REAL(ssize_t, "pread", (int, void*, size_t, off_t))(fd, buffer, count, offset);
}

int fstat(int fd, struct stat* st)
{
    FAIL_IF_ASKED(holdOn("fstat", fd))
    return REAL(int, "fstat", (int, struct stat*))(fd, st);
}

int fstat64(int fd, struct stat64* st)
{
    FAIL_IF_ASKED(holdOn("fstat", fd))
    return REAL(int, "fstat64", (int, struct stat64*))(fd, st);
}

int lstat(const char* path, struct stat* st)
{
    FAIL_IF_ASKED(hold("lstat", path))
    return REAL(int, "lstat", (const char*, struct stat*))(path, st);
}

int lstat64(const char* path, struct stat64* st)
{
    FAIL_IF_ASKED(hold("lstat", path))
    return REAL(int, "lstat64", (const char*, struct stat64*))(path, st);
}

int close(int fd)
{
    if (!watching("close"))
        return REAL(int, "close", (int))(fd);
    char path[4096];
    pathOf(fd, path, sizeof path);
    const int result = REAL(int, "close", (int))(fd);
    const int saved = errno;
    const int nFail = result == 0 ? hold("close", path) : 0;
    if (nFail) {
        errno = nFail;
        return -1;
    }
    errno = saved;
    return result;
}
