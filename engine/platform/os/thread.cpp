// OS layer: threads over pthreads, with a start gate for suspended creation.
#include "platform/os/thread.h"

#include <pthread.h>
#include <sched.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/os/sync.h"
#include "platform/sanitizers.h"

namespace os {

// Runs threads behind a start gate and wraps thread-local slots, sleeping and the processor count.
// ThreadCreateSuspended allocates a handle shared with the new thread, which publishes its id,
// waits for ThreadResume, runs the entry and signals its end. The creator and the thread hold one
// reference each, and whichever lets go last frees the handle. The creator must therefore call
// ThreadClose exactly once, after any ThreadJoin, and not touch the handle again.
struct ThreadHandle {
    pthread_t thread{};
    ThreadEntry entry = nullptr;
    void* user = nullptr;
    std::atomic<uint32_t> tid{0};
    Event started{true, false};
    // Manual reset keeps the gate open once set, so a resume that comes before the thread reaches
    // its wait is not lost.
    Event resume{true, false};
    Event finished{true, false};
    std::atomic<int> refs{2};  // the creator's handle and the running thread
    bool joined = false;       // touched by the handle's owner only
};

namespace {

void Release(ThreadHandle* t) {
    if (t->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        // The handle was built by placement new in malloc memory, so it is destroyed and freed in
        // two steps, not with delete.
        t->~ThreadHandle();
        std::free(t);
    }
}

void* Trampoline(void* arg) {
    auto* t = static_cast<ThreadHandle*>(arg);
    t->tid.store(GetCurrentThreadId(), std::memory_order_release);
    t->started.Set();
    t->resume.Wait();
    t->entry(t->user);
    // The thread's own reference keeps the event alive while Set still uses it; releasing first
    // could free the handle under it.
    t->finished.Set();
    Release(t);
    return nullptr;
}

std::atomic<int> gProcessorOverride{0};

}  // namespace

ThreadHandle* ThreadCreateSuspended(ThreadEntry entry, void* user, size_t stackBytes) {
    void* mem = std::malloc(sizeof(ThreadHandle));
    if (!mem) return nullptr;
    auto* t = new (mem) ThreadHandle;
    t->entry = entry;
    t->user = user;

    pthread_attr_t attr;
    pthread_attr_init(&attr);
    if (stackBytes < kMinThreadStackBytes) stackBytes = kMinThreadStackBytes;
#if QV_THREAD_SANITIZER || QV_ADDRESS_SANITIZER
    // Sanitizers grow every frame and keep their per-thread state in static
    // TLS, which glibc carves out of the thread's stack.
    stackBytes = stackBytes * 4 + (size_t(1) << 20);
#endif
    long page = sysconf(_SC_PAGESIZE);
    // Rounds up to whole pages, since some systems refuse other stack sizes: with 4096-byte pages,
    // 65537 becomes 17 pages, 69632 bytes.
    if (page > 0) stackBytes = (stackBytes + size_t(page) - 1) / size_t(page) * size_t(page);
    pthread_attr_setstacksize(&attr, stackBytes);
    int rc = pthread_create(&t->thread, &attr, Trampoline, t);
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        // No thread started, so its reference will never be released; the handle is freed directly
        // instead of through Release.
        t->~ThreadHandle();
        std::free(t);
        return nullptr;
    }
    // Wait until the thread knows its id, so ThreadGetId answers at once.
    t->started.Wait();
    return t;
}

void ThreadResume(ThreadHandle* t) {
    if (t) t->resume.Set();
}

bool ThreadJoin(ThreadHandle* t, int timeoutMs) {
    if (!t) return false;
    if (!t->finished.Wait(timeoutMs)) return false;
    // The finished event stays set, so a repeated call gets here again; the flag prevents a second
    // pthread_join, which is undefined.
    if (!t->joined) {
        pthread_join(t->thread, nullptr);
        t->joined = true;
    }
    return true;
}

void ThreadClose(ThreadHandle* t) {
    if (!t) return;
    // A thread that was never resumed would wait forever: let it run its
    // entry so that it can end. Callers only close such threads on failure paths.
    t->resume.Set();
    if (!t->joined) pthread_detach(t->thread);
    Release(t);
}

uint32_t ThreadGetId(const ThreadHandle* t) { return t ? t->tid.load(std::memory_order_acquire) : 0; }

static void SetNameOf(pthread_t thread, const char* name) {
    if (!name) return;
    char buf[kMaxKernelThreadName + 1];
    std::strncpy(buf, name, kMaxKernelThreadName);
    // strncpy adds no terminator when it fills all 15 characters, and pthread_setname_np refuses a
    // longer name outright instead of cutting it.
    buf[kMaxKernelThreadName] = '\0';
    pthread_setname_np(thread, buf);
}

void ThreadSetName(ThreadHandle* t, const char* name) {
    if (t) SetNameOf(t->thread, name);
}

void SetCurrentThreadName(const char* name) { SetNameOf(pthread_self(), name); }

uint32_t GetCurrentThreadId() {
    static thread_local uint32_t tid = 0;
    // No thread has id 0, so 0 can mark an empty cache; later calls skip the system call, which
    // CriticalSection::Enter would otherwise make on each entry.
    if (tid == 0) tid = uint32_t(syscall(SYS_gettid));
    return tid;
}

void YieldThread() { sched_yield(); }

void SleepMs(int ms) {
    if (ms <= 0) {
        sched_yield();
        return;
    }
    struct timespec ts;
    ts.tv_sec = ms / 1000;
    ts.tv_nsec = long(ms % 1000) * 1000000L;
    // An interrupted nanosleep writes the time left into ts, so the next turn sleeps just the
    // remainder.
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

int GetProcessorCount() {
    int forced = gProcessorOverride.load(std::memory_order_relaxed);
    if (forced > 0) return forced;
    cpu_set_t set;
    CPU_ZERO(&set);
    // This call fails when the kernel's processor mask is larger than cpu_set_t; the count of
    // online processors then serves, and at least 1 is answered.
    if (sched_getaffinity(0, sizeof(set), &set) == 0) {
        int n = CPU_COUNT(&set);
        if (n > 0) return n;
    }
    long n = sysconf(_SC_NPROCESSORS_ONLN);
    return n > 0 ? int(n) : 1;
}

void SetProcessorCountOverride(int count) {
    gProcessorOverride.store(count > 0 ? count : 0, std::memory_order_relaxed);
}

TlsIndex TlsAlloc() {
    pthread_key_t key;
    // With no destructor, a thread's end does not free what its slot points to; that stays with
    // the caller.
    if (pthread_key_create(&key, nullptr) != 0) return kTlsInvalid;
    return TlsIndex(key);
}

void* TlsGetValue(TlsIndex index) {
    if (index == kTlsInvalid) return nullptr;
    return pthread_getspecific(pthread_key_t(index));
}

bool TlsSetValue(TlsIndex index, void* value) {
    if (index == kTlsInvalid) return false;
    return pthread_setspecific(pthread_key_t(index), value) == 0;
}

void TlsFree(TlsIndex index) {
    if (index != kTlsInvalid) pthread_key_delete(pthread_key_t(index));
}

}  // namespace os
