/* A preloaded library that watches the system calls of a save's write-back
 * and makes one of them fail, or kills the process at it.
 *
 * Calls that count: write, fsync, fdatasync and close on a descriptor of a
 * temporary file beside a save (its path holds "/.~tw-") or on a folder, and
 * rename (rename, renameat) whose source is such a temporary file; with
 * TW_FAULT_LISTINGS set, readdir on a folder's listing too; stat of the path
 * TW_FAULT_STAT_PATH. A name relative to a folder descriptor (the *at calls)
 * counts by the whole path it names. Everything else passes through
 * untouched.
 *
 * With TW_FAULT_UNDER set to a folder, the calls that count are instead every
 * file call on a path (or descriptor) inside that folder or on the folder
 * itself: open (open, openat), read, write, fsync, close, rename (rename,
 * renameat, renameat2), unlink (unlink, unlinkat), mkdir (mkdir, mkdirat),
 * rmdir, chmod (chmod, fchmod, fchmodat), utimensat (utimensat, futimens),
 * stat (stat, lstat, fstatat) and opendir.
 *
 * Environment:
 *   TW_FAULT_LOG     file that gets one line per counted call:
 *                    "<call> <n> <path>", n counting calls of that kind from 1,
 *                    path the temporary file or folder the call works on (for
 *                    a rename, the file it replaces); counting mode needs
 *                    nothing else
 *   TW_FAULT_CALL    write | fsync | close | rename | readdir | stat: the kind
 *                    of call to hit (a failed readdir ends the listing with the
 *                    error)
 *   TW_FAULT_N       which call of that kind (1 = the first)
 *   TW_FAULT_ACTION  ENOSPC | EIO | EACCES | EINTR: fail with that error
 *                    without doing the call (EINTR: as a signal arriving
 *                    during it would)
 *                    short: write or read half the bytes (a write or a read
 *                    only) and return that
 *                    kill-before | kill-after: SIGKILL the process before or
 *                    after doing the call
 *                    rewrite: before doing the call, write the bytes of the
 *                    file TW_FAULT_REWRITE_FROM over the file TW_FAULT_REWRITE
 *                    in place, as the game saving at that moment would
 *                    hold: before doing the call, create the file
 *                    TW_FAULT_HELD and wait until the file TW_FAULT_RELEASE
 *                    exists (at most a minute)
 *   TW_FAULT_SLOW_MS every counted flush (fsync, fdatasync) first waits this
 *                    many milliseconds, as on a slow disk
 */
#define _GNU_SOURCE
#include <dirent.h>
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>

#define TW_EXPORT __attribute__((visibility("default")))

enum Kind {
    kWrite,
    kFsync,
    kClose,
    kRename,
    kOpen,
    kRead,
    kUnlink,
    kMkdir,
    kRmdir,
    kChmod,
    kUtimensat,
    kStat,
    kOpendir,
    kReaddir,
    kKinds
};
static const char* const kKindNames[kKinds] = {"write",     "fsync",  "close",   "rename", "open",
                                               "read",      "unlink", "mkdir",   "rmdir",  "chmod",
                                               "utimensat", "stat",   "opendir", "readdir"};

static unsigned long counts[kKinds];

static ssize_t (*real_write)(int, const void*, size_t);
static int (*real_fsync)(int);
static int (*real_fdatasync)(int);
static int (*real_close)(int);
static int (*real_rename)(const char*, const char*);
static struct dirent* (*real_readdir)(DIR*);
static struct dirent64* (*real_readdir64)(DIR*);

static void bind_real(void) {
    if (real_write) return;
    real_write = (ssize_t(*)(int, const void*, size_t))dlsym(RTLD_NEXT, "write");
    real_fsync = (int (*)(int))dlsym(RTLD_NEXT, "fsync");
    real_fdatasync = (int (*)(int))dlsym(RTLD_NEXT, "fdatasync");
    real_close = (int (*)(int))dlsym(RTLD_NEXT, "close");
    real_rename = (int (*)(const char*, const char*))dlsym(RTLD_NEXT, "rename");
    real_readdir = (struct dirent * (*)(DIR*)) dlsym(RTLD_NEXT, "readdir");
    real_readdir64 = (struct dirent64 * (*)(DIR*)) dlsym(RTLD_NEXT, "readdir64");
}

static int is_temporary_path(const char* path) { return path && strstr(path, "/.~tw-") != NULL; }

/* The path of the file the call works on, for the log: each thread's own,
 * as a run's copying thread makes calls beside the committing one. */
static _Thread_local char call_path[4096];

/* The folder whose every file call counts (TW_FAULT_UNDER), or NULL. */
static const char* under(void) {
    const char* root = getenv("TW_FAULT_UNDER");
    return root && *root ? root : NULL;
}

/* True for `path` inside the folder `root` or the folder itself. */
static int is_inside(const char* path, const char* root) {
    const size_t n = strlen(root);
    return path && strncmp(path, root, n) == 0 && (path[n] == '\0' || path[n] == '/');
}

/* A call by path that counts: one inside TW_FAULT_UNDER. */
static int path_counts(const char* path) {
    const char* root = under();
    if (!root || !is_inside(path, root)) return 0;
    snprintf(call_path, sizeof call_path, "%s", path);
    return 1;
}

/* A descriptor of a folder, or of a temporary file beside a save; with
 * TW_FAULT_UNDER, of anything inside that folder. */
static int descriptor_counts(int fd) {
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0) return 0;
    char link[64], target[sizeof call_path];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = readlink(link, target, sizeof target - 1);
    target[n > 0 ? n : 0] = '\0';
    if (under()) {
        if (!is_inside(target, under())) return 0;
    } else if (!S_ISDIR(st.st_mode) && !is_temporary_path(target)) {
        return 0;
    }
    memcpy(call_path, target, sizeof call_path);
    return 1;
}

static void log_call(enum Kind kind, unsigned long n) {
    const char* log = getenv("TW_FAULT_LOG");
    if (!log || !*log) return;
    const int fd = open(log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return;
    char line[sizeof call_path + 64];
    const int len = snprintf(line, sizeof line, "%s %lu %s\n", kKindNames[kind], n, call_path);
    if (len > 0)
        (void)real_write(fd, line, (size_t)len < sizeof line ? (size_t)len : sizeof line - 1);
    real_close(fd);
}

enum Action {
    kPass,
    kFailNoSpace,
    kFailIo,
    kFailDenied,
    kFailInterrupted,
    kShort,
    kKillBefore,
    kKillAfter,
    kRewrite,
    kHold
};

/* Counts one call and says what to do with it. */
static enum Action on_call(enum Kind kind) {
    const unsigned long n = __atomic_add_fetch(&counts[kind], 1, __ATOMIC_SEQ_CST);
    log_call(kind, n);
    const char* call = getenv("TW_FAULT_CALL");
    const char* nth = getenv("TW_FAULT_N");
    const char* action = getenv("TW_FAULT_ACTION");
    if (!call || !nth || !action || strcmp(call, kKindNames[kind]) != 0) return kPass;
    if (strtoul(nth, NULL, 10) != n) return kPass;
    if (strcmp(action, "ENOSPC") == 0) return kFailNoSpace;
    if (strcmp(action, "EIO") == 0) return kFailIo;
    if (strcmp(action, "EACCES") == 0) return kFailDenied;
    if (strcmp(action, "EINTR") == 0) return kFailInterrupted;
    if (strcmp(action, "short") == 0) return kShort;
    if (strcmp(action, "kill-before") == 0) return kKillBefore;
    if (strcmp(action, "kill-after") == 0) return kKillAfter;
    if (strcmp(action, "rewrite") == 0) return kRewrite;
    if (strcmp(action, "hold") == 0) return kHold;
    return kPass;
}

static void sleep_ms(long ms) {
    struct timespec t = {ms / 1000, (ms % 1000) * 1000000L};
    while (nanosleep(&t, &t) != 0 && errno == EINTR) {
    }
}

/* Writes the bytes of TW_FAULT_REWRITE_FROM over TW_FAULT_REWRITE in place:
 * the same file, truncated and written again, as a program saving does. */
static void rewrite_in_place(void) {
    const char* target = getenv("TW_FAULT_REWRITE");
    const char* from = getenv("TW_FAULT_REWRITE_FROM");
    if (!target || !from) return;
    const int in = open(from, O_RDONLY | O_CLOEXEC);
    const int out = open(target, O_WRONLY | O_TRUNC | O_CLOEXEC);
    char buffer[65536];
    ssize_t n;
    while (in >= 0 && out >= 0 && (n = read(in, buffer, sizeof buffer)) > 0) {
        if (real_write(out, buffer, (size_t)n) != n) break;
    }
    if (in >= 0) real_close(in);
    if (out >= 0) real_close(out);
}

/* Says it is held, then waits to be let go. */
static void hold(void) {
    const char* held = getenv("TW_FAULT_HELD");
    const char* release = getenv("TW_FAULT_RELEASE");
    if (held) {
        const int fd = open(held, O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        if (fd >= 0) real_close(fd);
    }
    for (int i = 0; release && i < 6000 && access(release, F_OK) != 0; ++i) sleep_ms(10);
}

/* Does what happens before the call itself: the slow disk, a rewrite, a hold. */
static void before_call(enum Kind kind, enum Action action) {
    const char* slow = getenv("TW_FAULT_SLOW_MS");
    if (kind == kFsync && slow && *slow) sleep_ms(strtol(slow, NULL, 10));
    if (action == kRewrite) rewrite_in_place();
    if (action == kHold) hold();
}

static void kill_self(void) {
    raise(SIGKILL);
    _exit(137); /* not reached */
}

/* Applies a failing action; returns 1 when the call is not to be done. */
static int fail_instead(enum Action action) {
    switch (action) {
        case kFailNoSpace:
            errno = ENOSPC;
            return 1;
        case kFailIo:
            errno = EIO;
            return 1;
        case kFailDenied:
            errno = EACCES;
            return 1;
        case kFailInterrupted:
            errno = EINTR;
            return 1;
        case kKillBefore:
            kill_self();
            return 1;
        default:
            return 0;
    }
}

TW_EXPORT ssize_t write(int fd, const void* buffer, size_t count) {
    bind_real();
    if (!descriptor_counts(fd)) return real_write(fd, buffer, count);
    const enum Action action = on_call(kWrite);
    before_call(kWrite, action);
    if (fail_instead(action)) return -1;
    if (action == kShort && count > 0) return real_write(fd, buffer, count / 2);
    const ssize_t result = real_write(fd, buffer, count);
    if (action == kKillAfter) kill_self();
    return result;
}

static int sync_call(int fd, int (*real)(int)) {
    bind_real();
    if (!descriptor_counts(fd)) return real(fd);
    const enum Action action = on_call(kFsync);
    before_call(kFsync, action);
    if (fail_instead(action)) return -1;
    const int result = real(fd);
    if (action == kKillAfter) kill_self();
    return result;
}

TW_EXPORT int fsync(int fd) {
    bind_real();
    return sync_call(fd, real_fsync);
}

TW_EXPORT int fdatasync(int fd) {
    bind_real();
    return sync_call(fd, real_fdatasync);
}

TW_EXPORT int close(int fd) {
    bind_real();
    if (!descriptor_counts(fd)) return real_close(fd);
    const enum Action action = on_call(kClose);
    before_call(kClose, action);
    if (action == kFailNoSpace || action == kFailIo || action == kFailDenied ||
        action == kFailInterrupted) {
        /* As on Linux: the descriptor is gone even when close reports an error
         * (EINTR included). */
        real_close(fd);
        errno = action == kFailNoSpace  ? ENOSPC
                : action == kFailIo     ? EIO
                : action == kFailDenied ? EACCES
                                        : EINTR;
        return -1;
    }
    if (action == kKillBefore) kill_self();
    const int result = real_close(fd);
    if (action == kKillAfter) kill_self();
    return result;
}

/* The whole path of `path` relative to the descriptor `dir` (as the *at
 * calls take it) in `whole`; the path as it is when absolute or relative to
 * the working folder, "" when the descriptor's path cannot be told. */
static void whole_path(int dir, const char* path, char* whole, size_t size) {
    whole[0] = '\0';
    if (!path) return;
    if (path[0] == '/' || dir == AT_FDCWD) {
        snprintf(whole, size, "%s", path);
        return;
    }
    char link[64], folder[sizeof call_path];
    snprintf(link, sizeof link, "/proc/self/fd/%d", dir);
    const ssize_t n = readlink(link, folder, sizeof folder - 1);
    if (n <= 0) return;
    folder[n] = '\0';
    snprintf(whole, size, "%s/%s", folder, path);
}

/* A rename that counts: its source inside TW_FAULT_UNDER, or else a
 * temporary file beside a save; the log names the file it replaces. */
static int rename_counts(int from_dir, const char* from, int to_dir, const char* to) {
    char source[2 * sizeof call_path + 2];
    whole_path(from_dir, from, source, sizeof source);
    if (under() ? !is_inside(source, under()) : !is_temporary_path(source)) return 0;
    char target[2 * sizeof call_path + 2];
    whole_path(to_dir, to, target, sizeof target);
    snprintf(call_path, sizeof call_path, "%.*s", (int)sizeof call_path - 1, target);
    return 1;
}

#define TW_RENAME_CALL(counts, real_call)            \
    do {                                             \
        if (!(counts)) return real_call;             \
        const enum Action action = on_call(kRename); \
        before_call(kRename, action);                \
        if (fail_instead(action)) return -1;         \
        const int result = real_call;                \
        if (action == kKillAfter) kill_self();       \
        return result;                               \
    } while (0)

TW_EXPORT int rename(const char* from, const char* to) {
    bind_real();
    TW_RENAME_CALL(rename_counts(AT_FDCWD, from, AT_FDCWD, to), real_rename(from, to));
}

TW_EXPORT int renameat(int from_dir, const char* from, int to_dir, const char* to) {
    static void* real;
    bind_real();
    if (!real) real = dlsym(RTLD_NEXT, "renameat");
    int (*f)(int, const char*, int, const char*) =
        (int (*)(int, const char*, int, const char*))real;
    TW_RENAME_CALL(rename_counts(from_dir, from, to_dir, to), f(from_dir, from, to_dir, to));
}

/* One entry of a folder's listing; a failure ends it with errno set, as a
 * device error does. */
#define LISTING_CALL(type, real)                                                          \
    bind_real();                                                                          \
    if (!getenv("TW_FAULT_LISTINGS") || !descriptor_counts(dirfd(dir))) return real(dir); \
    const enum Action action = on_call(kReaddir);                                         \
    before_call(kReaddir, action);                                                        \
    if (fail_instead(action)) return NULL;                                                \
    type* result = real(dir);                                                             \
    if (action == kKillAfter) kill_self();                                                \
    return result;

TW_EXPORT struct dirent* readdir(DIR* dir){LISTING_CALL(struct dirent, real_readdir)}

TW_EXPORT struct dirent64* readdir64(DIR* dir) {
    LISTING_CALL(struct dirent64, real_readdir64)
}

/* The calls that count only with TW_FAULT_UNDER. Each fails without being
 * done, or kills the process before or after it. */
#define TW_PATH_CALL(kind, counts, real_call)     \
    do {                                          \
        if (!(counts)) return real_call;          \
        const enum Action action = on_call(kind); \
        before_call(kind, action);                \
        if (fail_instead(action)) return -1;      \
        const int result = real_call;             \
        if (action == kKillAfter) kill_self();    \
        return result;                            \
    } while (0)

static void* real_fn(void** slot, const char* name) {
    bind_real(); /* the log writes through the real write and close */
    if (!*slot) *slot = dlsym(RTLD_NEXT, name);
    return *slot;
}

TW_EXPORT int open(const char* path, int flags, ...) {
    static void* real;
    mode_t mode = 0;
    if (flags & (O_CREAT | O_TMPFILE)) {
        va_list args;
        va_start(args, flags);
        mode = (mode_t)va_arg(args, int);
        va_end(args);
    }
    int (*f)(const char*, int, ...) = (int (*)(const char*, int, ...))real_fn(&real, "open");
    TW_PATH_CALL(kOpen, path_counts(path), f(path, flags, mode));
}

TW_EXPORT int open64(const char* path, int flags, ...) {
    static void* real;
    mode_t mode = 0;
    if (flags & (O_CREAT | O_TMPFILE)) {
        va_list args;
        va_start(args, flags);
        mode = (mode_t)va_arg(args, int);
        va_end(args);
    }
    int (*f)(const char*, int, ...) = (int (*)(const char*, int, ...))real_fn(&real, "open64");
    TW_PATH_CALL(kOpen, path_counts(path), f(path, flags, mode));
}

/* A path relative to the descriptor `dir`, made whole for the check. */
static int at_counts(int dir, const char* path) {
    if (!under() || !path) return 0;
    char whole[2 * sizeof call_path + 2];
    whole_path(dir, path, whole, sizeof whole);
    return whole[0] != '\0' && path_counts(whole);
}

TW_EXPORT int openat(int dir, const char* path, int flags, ...) {
    static void* real;
    mode_t mode = 0;
    if (flags & (O_CREAT | O_TMPFILE)) {
        va_list args;
        va_start(args, flags);
        mode = (mode_t)va_arg(args, int);
        va_end(args);
    }
    int (*f)(int, const char*, int, ...) =
        (int (*)(int, const char*, int, ...))real_fn(&real, "openat");
    TW_PATH_CALL(kOpen, at_counts(dir, path), f(dir, path, flags, mode));
}

TW_EXPORT ssize_t read(int fd, void* buffer, size_t count) {
    static void* real;
    ssize_t (*f)(int, void*, size_t) = (ssize_t(*)(int, void*, size_t))real_fn(&real, "read");
    if (!under() || !descriptor_counts(fd)) return f(fd, buffer, count);
    const enum Action action = on_call(kRead);
    before_call(kRead, action);
    if (fail_instead(action)) return -1;
    if (action == kShort && count > 1) return f(fd, buffer, count / 2);
    const ssize_t result = f(fd, buffer, count);
    if (action == kKillAfter) kill_self();
    return result;
}

TW_EXPORT int renameat2(int from_dir, const char* from, int to_dir, const char* to,
                        unsigned flags) {
    static void* real;
    int (*f)(int, const char*, int, const char*, unsigned) =
        (int (*)(int, const char*, int, const char*, unsigned))real_fn(&real, "renameat2");
    TW_PATH_CALL(kRename, at_counts(from_dir, from), f(from_dir, from, to_dir, to, flags));
}

TW_EXPORT int mkdirat(int dir, const char* path, mode_t mode) {
    static void* real;
    int (*f)(int, const char*, mode_t) =
        (int (*)(int, const char*, mode_t))real_fn(&real, "mkdirat");
    TW_PATH_CALL(kMkdir, at_counts(dir, path), f(dir, path, mode));
}

TW_EXPORT int unlink(const char* path) {
    static void* real;
    int (*f)(const char*) = (int (*)(const char*))real_fn(&real, "unlink");
    TW_PATH_CALL(kUnlink, path_counts(path), f(path));
}

TW_EXPORT int unlinkat(int dir, const char* path, int flags) {
    static void* real;
    int (*f)(int, const char*, int) = (int (*)(int, const char*, int))real_fn(&real, "unlinkat");
    TW_PATH_CALL(kUnlink, at_counts(dir, path), f(dir, path, flags));
}

TW_EXPORT int mkdir(const char* path, mode_t mode) {
    static void* real;
    int (*f)(const char*, mode_t) = (int (*)(const char*, mode_t))real_fn(&real, "mkdir");
    TW_PATH_CALL(kMkdir, path_counts(path), f(path, mode));
}

TW_EXPORT int rmdir(const char* path) {
    static void* real;
    int (*f)(const char*) = (int (*)(const char*))real_fn(&real, "rmdir");
    TW_PATH_CALL(kRmdir, path_counts(path), f(path));
}

TW_EXPORT int chmod(const char* path, mode_t mode) {
    static void* real;
    int (*f)(const char*, mode_t) = (int (*)(const char*, mode_t))real_fn(&real, "chmod");
    TW_PATH_CALL(kChmod, path_counts(path), f(path, mode));
}

TW_EXPORT int fchmod(int fd, mode_t mode) {
    static void* real;
    int (*f)(int, mode_t) = (int (*)(int, mode_t))real_fn(&real, "fchmod");
    TW_PATH_CALL(kChmod, under() && descriptor_counts(fd), f(fd, mode));
}

TW_EXPORT int fchmodat(int dir, const char* path, mode_t mode, int flags) {
    static void* real;
    int (*f)(int, const char*, mode_t, int) =
        (int (*)(int, const char*, mode_t, int))real_fn(&real, "fchmodat");
    TW_PATH_CALL(kChmod, at_counts(dir, path), f(dir, path, mode, flags));
}

TW_EXPORT int utimensat(int dir, const char* path, const struct timespec times[2], int flags) {
    static void* real;
    int (*f)(int, const char*, const struct timespec*, int) =
        (int (*)(int, const char*, const struct timespec*, int))real_fn(&real, "utimensat");
    TW_PATH_CALL(kUtimensat, at_counts(dir, path), f(dir, path, times, flags));
}

TW_EXPORT int futimens(int fd, const struct timespec times[2]) {
    static void* real;
    int (*f)(int, const struct timespec*) =
        (int (*)(int, const struct timespec*))real_fn(&real, "futimens");
    TW_PATH_CALL(kUtimensat, under() && descriptor_counts(fd), f(fd, times));
}

/* A look at the status of a path inside TW_FAULT_UNDER, or of the path
 * TW_FAULT_STAT_PATH, as a device error or a refused look fails it. */
static int stat_counts(const char* path) {
    const char* watched = getenv("TW_FAULT_STAT_PATH");
    if (watched && path && strcmp(path, watched) == 0) {
        snprintf(call_path, sizeof call_path, "%s", path);
        return 1;
    }
    return path_counts(path);
}

TW_EXPORT int stat(const char* path, struct stat* st) {
    static void* real;
    int (*f)(const char*, struct stat*) =
        (int (*)(const char*, struct stat*))real_fn(&real, "stat");
    TW_PATH_CALL(kStat, stat_counts(path), f(path, st));
}

TW_EXPORT int lstat(const char* path, struct stat* st) {
    static void* real;
    int (*f)(const char*, struct stat*) =
        (int (*)(const char*, struct stat*))real_fn(&real, "lstat");
    TW_PATH_CALL(kStat, path_counts(path), f(path, st));
}

/* fstatat as glibc exports it, under both names. */
#define TW_FSTATAT(name, type)                                              \
    TW_EXPORT int name(int dir, const char* path, type* st, int flags) {    \
        static void* real;                                                  \
        int (*f)(int, const char*, type*, int) =                            \
            (int (*)(int, const char*, type*, int))real_fn(&real, #name);   \
        TW_PATH_CALL(kStat, at_counts(dir, path), f(dir, path, st, flags)); \
    }
TW_FSTATAT(fstatat, struct stat)
TW_FSTATAT(fstatat64, struct stat64)

TW_EXPORT DIR* opendir(const char* path) {
    static void* real;
    DIR* (*f)(const char*) = (DIR * (*)(const char*)) real_fn(&real, "opendir");
    if (!path_counts(path)) return f(path);
    const enum Action action = on_call(kOpendir);
    before_call(kOpendir, action);
    if (fail_instead(action)) return NULL;
    DIR* result = f(path);
    if (action == kKillAfter) kill_self();
    return result;
}
