/* Preloaded into a demo run by the save tests: a bundle's write meets what
 * a crash, a power cut or a full disk does to it. A write "holds a bundle's
 * save record" when its bytes name "default.save" (the entry table); every
 * other write goes through.
 *   QV_KILL_AT_BUNDLE_WRITE=N: the N-th such write writes half of its bytes
 *     and the process gets SIGKILL.
 *   QV_FAIL_BUNDLE_WRITES_FROM=N: the N-th such write and every later one
 *     write nothing and fail with ENOSPC, as on a full disk. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <signal.h>
#include <stdatomic.h>
#include <stdlib.h>
#include <string.h>
#include <sys/types.h>
#include <unistd.h>

typedef ssize_t (*PwriteFn)(int, const void*, size_t, off_t);

static atomic_int gBundleWrites;

static ssize_t Forward(const char* name, int fd, const void* buffer, size_t size, off_t offset) {
    PwriteFn next = (PwriteFn)dlsym(RTLD_NEXT, name);
    if (!next) return -1;
    const char* killAt = getenv("QV_KILL_AT_BUNDLE_WRITE");
    const char* failFrom = getenv("QV_FAIL_BUNDLE_WRITES_FROM");
    static const char kRecord[] = "default.save";
    if ((killAt || failFrom) && size >= sizeof kRecord && memmem(buffer, size, kRecord, sizeof kRecord - 1)) {
        const int count = atomic_fetch_add(&gBundleWrites, 1) + 1;
        if (killAt && count == atoi(killAt)) {
            next(fd, buffer, size / 2, offset);
            raise(SIGKILL);
        }
        if (failFrom && count >= atoi(failFrom)) {
            errno = ENOSPC;
            return -1;
        }
    }
    return next(fd, buffer, size, offset);
}

ssize_t pwrite(int fd, const void* buffer, size_t size, off_t offset) {
    return Forward("pwrite", fd, buffer, size, offset);
}

ssize_t pwrite64(int fd, const void* buffer, size_t size, off_t offset) {
    return Forward("pwrite64", fd, buffer, size, offset);
}
