/*
 * A FUSE driver of the tests' own: it passes a folder through, and loses one
 * write of the files whose name matches a pattern. The lost write is
 * acknowledged as done and never stored, as a driver that dropped it while
 * every call reported success; the page cache of the kernel then still shows
 * the writer its own bytes, unless it is dropped.
 *
 *   lossyfs [-o options] FOLDER MOUNTPOINT
 *
 * Options of its own (-o):
 *   lose_name=PATTERN  the files whose name (the last part of the path)
 *                      matches the shell pattern; every file by default
 *   lose_at=N          loses each write to such a file that covers byte N
 *   lose_nth=N         loses the N-th write (from 1) through each open of
 *                      such a file
 *   lose_log=PATH      appends a line per lost write: "PATH OFFSET SIZE"
 *   max_write=N        the kernel hands the driver no write of more than N
 *                      bytes (4096: as drivers through FUSE 2 without
 *                      big_writes, fusefat and exfat-fuse among them, get
 *                      them)
 * and libfuse's own, among them kernel_cache (the page cache is kept across
 * opens, as exfat-fuse keeps it). Without lose_at or lose_nth nothing is
 * lost. The driver runs as root, in the mount namespace it is started in.
 */
#define FUSE_USE_VERSION 31
#define _GNU_SOURCE

#include <fuse.h>

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/time.h>
#include <unistd.h>

struct Options {
    char* folder;
    char* loseName;
    long loseAt;
    long loseNth;
    char* loseLog;
    unsigned maxWrite;
};

static struct Options s_options = {NULL, NULL, -1, 0, NULL, 0};
static int s_folder = -1;

/* One open of a file. */
struct OpenFile {
    int fd;
    int matches;
    long writes;
};

#define OPTION(t, p) {t, offsetof(struct Options, p), 1}
static const struct fuse_opt s_spec[] = {
    OPTION("lose_name=%s", loseName), OPTION("lose_at=%ld", loseAt), OPTION("lose_nth=%ld", loseNth),
    OPTION("lose_log=%s", loseLog), OPTION("max_write=%u", maxWrite), FUSE_OPT_END};

static int takeFolder(void* data, const char* arg, int key, struct fuse_args* outargs)
{
    (void)data;
    (void)outargs;
    if (key == FUSE_OPT_KEY_NONOPT && !s_options.folder) {
        s_options.folder = strdup(arg);
        return 0;
    }
    return 1;
}

/* The path in the folder: "/a/b" is "a/b", "/" is ".". */
static const char* inFolder(const char* path)
{
    return path[1] ? path + 1 : ".";
}

static int result(int r)
{
    return r < 0 ? -errno : 0;
}

static int matches(const char* path)
{
    const char* name = strrchr(path, '/');
    name = name ? name + 1 : path;
    return !s_options.loseName || fnmatch(s_options.loseName, name, 0) == 0;
}

static void* lossyInit(struct fuse_conn_info* conn, struct fuse_config* cfg)
{
    (void)cfg;
    /* A kept page cache stays kept: the kernel would otherwise drop it when
     * it sees the file's time or size change, which a lost write does not
     * give it. */
    conn->want &= ~FUSE_CAP_AUTO_INVAL_DATA;
    if (s_options.maxWrite)
        conn->max_write = s_options.maxWrite;
    return NULL;
}

static int lossyGetattr(const char* path, struct stat* st, struct fuse_file_info* fi)
{
    if (fi)
        return result(fstat(((struct OpenFile*)(uintptr_t)fi->fh)->fd, st));
    return result(fstatat(s_folder, inFolder(path), st, AT_SYMLINK_NOFOLLOW));
}

static int lossyReaddir(const char* path, void* buf, fuse_fill_dir_t fill, off_t offset, struct fuse_file_info* fi,
                        enum fuse_readdir_flags flags)
{
    (void)offset;
    (void)fi;
    (void)flags;
    const int fd = openat(s_folder, inFolder(path), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return -errno;
    DIR* dir = fdopendir(fd);
    if (!dir) {
        close(fd);
        return -errno;
    }
    struct dirent* e;
    while ((e = readdir(dir)) != NULL) {
        if (fill(buf, e->d_name, NULL, 0, 0))
            break;
    }
    closedir(dir);
    return 0;
}

static int lossyMkdir(const char* path, mode_t mode)
{
    return result(mkdirat(s_folder, inFolder(path), mode));
}

static int lossyUnlink(const char* path)
{
    return result(unlinkat(s_folder, inFolder(path), 0));
}

static int lossyRmdir(const char* path)
{
    return result(unlinkat(s_folder, inFolder(path), AT_REMOVEDIR));
}

static int lossyRename(const char* from, const char* to, unsigned int flags)
{
    return result(renameat2(s_folder, inFolder(from), s_folder, inFolder(to), flags));
}

static int lossyChmod(const char* path, mode_t mode, struct fuse_file_info* fi)
{
    if (fi)
        return result(fchmod(((struct OpenFile*)(uintptr_t)fi->fh)->fd, mode));
    return result(fchmodat(s_folder, inFolder(path), mode, 0));
}

static int lossyChown(const char* path, uid_t uid, gid_t gid, struct fuse_file_info* fi)
{
    if (fi)
        return result(fchown(((struct OpenFile*)(uintptr_t)fi->fh)->fd, uid, gid));
    return result(fchownat(s_folder, inFolder(path), uid, gid, AT_SYMLINK_NOFOLLOW));
}

static int lossyTruncate(const char* path, off_t size, struct fuse_file_info* fi)
{
    if (fi)
        return result(ftruncate(((struct OpenFile*)(uintptr_t)fi->fh)->fd, size));
    const int fd = openat(s_folder, inFolder(path), O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return -errno;
    const int r = result(ftruncate(fd, size));
    close(fd);
    return r;
}

static int lossyUtimens(const char* path, const struct timespec times[2], struct fuse_file_info* fi)
{
    if (fi)
        return result(futimens(((struct OpenFile*)(uintptr_t)fi->fh)->fd, times));
    return result(utimensat(s_folder, inFolder(path), times, AT_SYMLINK_NOFOLLOW));
}

static int openAs(const char* path, int flags, mode_t mode, struct fuse_file_info* fi)
{
    struct OpenFile* file = calloc(1, sizeof *file);
    if (!file)
        return -ENOMEM;
    file->fd = openat(s_folder, inFolder(path), flags | O_CLOEXEC, mode);
    if (file->fd < 0) {
        const int err = errno;
        free(file);
        return -err;
    }
    file->matches = matches(path);
    fi->fh = (uint64_t)(uintptr_t)file;
    return 0;
}

static int lossyCreate(const char* path, mode_t mode, struct fuse_file_info* fi)
{
    return openAs(path, fi->flags | O_CREAT, mode, fi);
}

static int lossyOpen(const char* path, struct fuse_file_info* fi)
{
    return openAs(path, fi->flags & ~(O_CREAT | O_EXCL), 0, fi);
}

static int lossyRead(const char* path, char* buf, size_t size, off_t offset, struct fuse_file_info* fi)
{
    (void)path;
    const ssize_t n = pread(((struct OpenFile*)(uintptr_t)fi->fh)->fd, buf, size, offset);
    return n < 0 ? -errno : (int)n;
}

static int lossyWrite(const char* path, const char* buf, size_t size, off_t offset, struct fuse_file_info* fi)
{
    struct OpenFile* file = (struct OpenFile*)(uintptr_t)fi->fh;
    if (file->matches) {
        ++file->writes;
        const int lost = (s_options.loseAt >= 0 && offset <= s_options.loseAt &&
                          (unsigned long)(s_options.loseAt - offset) < size) ||
                         file->writes == s_options.loseNth;
        if (lost) {
            if (s_options.loseLog) {
                FILE* log = fopen(s_options.loseLog, "a");
                if (log) {
                    fprintf(log, "%s %lld %zu\n", path, (long long)offset, size);
                    fclose(log);
                }
            }
            return (int)size;
        }
    }
    const ssize_t n = pwrite(file->fd, buf, size, offset);
    return n < 0 ? -errno : (int)n;
}

static int lossyStatfs(const char* path, struct statvfs* st)
{
    (void)path;
    return result(fstatvfs(s_folder, st));
}

static int lossyRelease(const char* path, struct fuse_file_info* fi)
{
    (void)path;
    struct OpenFile* file = (struct OpenFile*)(uintptr_t)fi->fh;
    close(file->fd);
    free(file);
    return 0;
}

static int lossyFsync(const char* path, int datasync, struct fuse_file_info* fi)
{
    (void)path;
    const int fd = ((struct OpenFile*)(uintptr_t)fi->fh)->fd;
    return result(datasync ? fdatasync(fd) : fsync(fd));
}

static const struct fuse_operations s_operations = {
    .getattr = lossyGetattr,
    .mkdir = lossyMkdir,
    .unlink = lossyUnlink,
    .rmdir = lossyRmdir,
    .rename = lossyRename,
    .chmod = lossyChmod,
    .chown = lossyChown,
    .truncate = lossyTruncate,
    .open = lossyOpen,
    .read = lossyRead,
    .write = lossyWrite,
    .statfs = lossyStatfs,
    .release = lossyRelease,
    .fsync = lossyFsync,
    .readdir = lossyReaddir,
    .init = lossyInit,
    .create = lossyCreate,
    .utimens = lossyUtimens,
};

int main(int argc, char* argv[])
{
    struct fuse_args args = FUSE_ARGS_INIT(argc, argv);
    if (fuse_opt_parse(&args, &s_options, s_spec, takeFolder) != 0)
        return 1;
    if (!s_options.folder) {
        fprintf(stderr, "usage: %s [-o options] FOLDER MOUNTPOINT\n", argv[0]);
        return 1;
    }
    s_folder = open(s_options.folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (s_folder < 0) {
        perror(s_options.folder);
        return 1;
    }
    const int r = fuse_main(args.argc, args.argv, &s_operations, NULL);
    fuse_opt_free_args(&args);
    return r;
}
