/* A preloaded library that watches the system calls of a save's write-back
 * and makes one of them fail, or kills the process at it.
 *
 * Calls that count: write, fsync, fdatasync and close on a descriptor of a
 * temporary file beside a save (its path holds "/.~tw-") or on a folder, and
 * rename whose source is such a temporary file; with TW_FAULT_LISTINGS set,
 * readdir on a folder's listing too; stat of the path TW_FAULT_STAT_PATH.
 * Everything else passes through untouched.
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
 *   TW_FAULT_ACTION  ENOSPC | EIO: fail with that error without doing the call
 *                    short: write half the bytes (a write only) and return that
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
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>

#define TW_EXPORT __attribute__((visibility("default")))

enum Kind { kWrite, kFsync, kClose, kRename, kReaddir, kStat, kKinds };
static const char* const kKindNames[kKinds] = {"write",   "fsync", "close",
                                               "rename",  "readdir", "stat"};

static unsigned long counts[kKinds];

static ssize_t (*real_write)(int, const void*, size_t);
static int (*real_fsync)(int);
static int (*real_fdatasync)(int);
static int (*real_close)(int);
static int (*real_rename)(const char*, const char*);
static struct dirent* (*real_readdir)(DIR*);
static struct dirent64* (*real_readdir64)(DIR*);
static int (*real_stat)(const char*, struct stat*);

static void bind_real(void) {
    if (real_write) return;
    real_write = (ssize_t(*)(int, const void*, size_t))dlsym(RTLD_NEXT, "write");
    real_fsync = (int (*)(int))dlsym(RTLD_NEXT, "fsync");
    real_fdatasync = (int (*)(int))dlsym(RTLD_NEXT, "fdatasync");
    real_close = (int (*)(int))dlsym(RTLD_NEXT, "close");
    real_rename = (int (*)(const char*, const char*))dlsym(RTLD_NEXT, "rename");
    real_readdir = (struct dirent * (*)(DIR*)) dlsym(RTLD_NEXT, "readdir");
    real_readdir64 = (struct dirent64 * (*)(DIR*)) dlsym(RTLD_NEXT, "readdir64");
    real_stat = (int (*)(const char*, struct stat*))dlsym(RTLD_NEXT, "stat");
}

static int is_temporary_path(const char* path) { return path && strstr(path, "/.~tw-") != NULL; }

/* The path of the file the call works on, for the log. */
static char call_path[4096];

/* A descriptor of a folder, or of a temporary file beside a save. */
static int descriptor_counts(int fd) {
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0) return 0;
    char link[64], target[sizeof call_path];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = readlink(link, target, sizeof target - 1);
    target[n > 0 ? n : 0] = '\0';
    if (!S_ISDIR(st.st_mode) && !is_temporary_path(target)) return 0;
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

enum Action { kPass, kFailNoSpace, kFailIo, kShort, kKillBefore, kKillAfter, kRewrite, kHold };

/* Counts one call and says what to do with it. */
static enum Action on_call(enum Kind kind) {
    const unsigned long n = ++counts[kind];
    log_call(kind, n);
    const char* call = getenv("TW_FAULT_CALL");
    const char* nth = getenv("TW_FAULT_N");
    const char* action = getenv("TW_FAULT_ACTION");
    if (!call || !nth || !action || strcmp(call, kKindNames[kind]) != 0) return kPass;
    if (strtoul(nth, NULL, 10) != n) return kPass;
    if (strcmp(action, "ENOSPC") == 0) return kFailNoSpace;
    if (strcmp(action, "EIO") == 0) return kFailIo;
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
    if (action == kFailNoSpace || action == kFailIo) {
        /* As on Linux: the descriptor is gone even when close reports an error. */
        real_close(fd);
        errno = action == kFailNoSpace ? ENOSPC : EIO;
        return -1;
    }
    if (action == kKillBefore) kill_self();
    const int result = real_close(fd);
    if (action == kKillAfter) kill_self();
    return result;
}

TW_EXPORT int rename(const char* from, const char* to) {
    bind_real();
    if (!is_temporary_path(from)) return real_rename(from, to);
    snprintf(call_path, sizeof call_path, "%s", to);
    const enum Action action = on_call(kRename);
    before_call(kRename, action);
    if (fail_instead(action)) return -1;
    const int result = real_rename(from, to);
    if (action == kKillAfter) kill_self();
    return result;
}

/* One entry of a folder's listing; a failure ends it with errno set, as a
 * device error does. */
#define LISTING_CALL(type, real)                                \
    bind_real();                                                \
    if (!getenv("TW_FAULT_LISTINGS") || !descriptor_counts(dirfd(dir))) \
        return real(dir);                                       \
    const enum Action action = on_call(kReaddir);               \
    before_call(kReaddir, action);                              \
    if (fail_instead(action)) return NULL;                      \
    type* result = real(dir);                                   \
    if (action == kKillAfter) kill_self();                      \
    return result;

TW_EXPORT struct dirent* readdir(DIR* dir) { LISTING_CALL(struct dirent, real_readdir) }

TW_EXPORT struct dirent64* readdir64(DIR* dir) { LISTING_CALL(struct dirent64, real_readdir64) }

/* A look at the status of TW_FAULT_STAT_PATH, as a device error or a
 * refused look fails it. */
TW_EXPORT int stat(const char* path, struct stat* st) {
    bind_real();
    const char* watched = getenv("TW_FAULT_STAT_PATH");
    if (!watched || strcmp(path, watched) != 0) return real_stat(path, st);
    snprintf(call_path, sizeof call_path, "%s", path);
    const enum Action action = on_call(kStat);
    before_call(kStat, action);
    if (fail_instead(action)) return -1;
    return real_stat(path, st);
}
