/* Preloaded into a demo run by the save test: the process is killed part
 * of the way through writing a save bundle, as a crash or a power cut would
 * stop it. With QV_KILL_AT_BUNDLE_WRITE=N the N-th write whose bytes hold a
 * bundle's save record ("default.save" in its entry table) writes half of
 * its bytes and the process gets SIGKILL; every other write goes through. */
#define _GNU_SOURCE
#include <dlfcn.h>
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
    const char* at = getenv("QV_KILL_AT_BUNDLE_WRITE");
    static const char kRecord[] = "default.save";
    if (at && size >= sizeof kRecord && memmem(buffer, size, kRecord, sizeof kRecord - 1)) {
        if (atomic_fetch_add(&gBundleWrites, 1) + 1 == atoi(at)) {
            next(fd, buffer, size / 2, offset);
            raise(SIGKILL);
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
