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
 * path). At a point the library writes one byte to the descriptor
 * CVT_TEST_HOLD_NOTIFY and waits for one byte on CVT_TEST_HOLD_WAIT; then
 * the call is made and the next point is watched. A test that closes its
 * end of the wait pipe lets every later point go by.
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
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

static void hold(const char* function, const char* path)
{
    if (s_nPoints < 0)
        readPoints();
    if (s_nCurrent >= s_nPoints)
        return;
    const struct Point* p = &s_points[s_nCurrent];
    if (strcmp(p->function, function) != 0 || (p->text[0] && (!path || !strstr(path, p->text))))
        return;
    if (++s_nSeen < p->count)
        return;
    ++s_nCurrent;
    s_nSeen = 0;
    const int saved = errno;
    const char byte = 'h';
    const int notify = descriptor("CVT_TEST_HOLD_NOTIFY");
    const int wait = descriptor("CVT_TEST_HOLD_WAIT");
    while (write(notify, &byte, 1) < 0 && errno == EINTR) {
    }
    char answer;
    while (read(wait, &answer, 1) < 0 && errno == EINTR) {
    }
    errno = saved;
}

#define REAL(type, name, args) ((type(*) args)dlsym(RTLD_NEXT, name))

int mkostemp(char* pattern, int flags)
{
    hold("mkostemp", pattern);
    return REAL(int, "mkostemp", (char*, int))(pattern, flags);
}

int rename(const char* from, const char* to)
{
    hold("rename", from);
    return REAL(int, "rename", (const char*, const char*))(from, to);
}

int renameat(int fromDir, const char* from, int toDir, const char* to)
{
    hold("renameat", from);
    return REAL(int, "renameat", (int, const char*, int, const char*))(fromDir, from, toDir, to);
}

int renameat2(int fromDir, const char* from, int toDir, const char* to, unsigned int flags)
{
    hold("renameat2", from);
    return REAL(int, "renameat2", (int, const char*, int, const char*, unsigned int))(fromDir, from, toDir, to, flags);
}

int syncfs(int fd)
{
    hold("syncfs", NULL);
    return REAL(int, "syncfs", (int))(fd);
}
