// Threads and thread identity: bookkeeping, the context pool, slots and the
// Linux thread class.
#include "gameengine/core/base/thread.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <new>

#include "gameengine/core/log/log.h"
#include "gameengine/core/base/memory.h"
#include "gameengine/core/base/threadscratch.h"
#include "platform/crash/crash.h"
#include "platform/os/sync.h"
#include "platform/os/thread.h"

namespace {

// Limits how many threads can hold a borrowed context at once. Thread objects carry their own
// mContext and take nothing from this pool.
constexpr int kPoolSize = 32;
constexpr int kNone = -1;
constexpr char kExternalThreadName[] = "ExternalThread";

// Process-wide thread bookkeeping. Plain statics are zero before any
// constructor runs, so slot registration during static initialisation works.
struct ThreadBookkeeping {
    std::atomic<bool> initialised{false};
    // Stays set across ShutdownThreading, so a later set-up does not name the thread again.
    bool namedMain = false;
    ThreadContext mainContext{};
    uint32_t mainThreadId = 0;
    os::TlsIndex tls = os::kTlsInvalid;

    // Indexed like mSlots in a context: entry i destroys the value that any thread keeps in slot
    // i. The table and slotCount survive a shutdown, so ThreadLocal objects keep their indices.
    ThreadLocal::Destructor slotDestructors[ThreadContext::kSlotCount]{};
    std::atomic<uint32_t> slotCount{0};

    ThreadContext pool[kPoolSize]{};
    // One link array serves both lists, since a context is on at most one of them at a time; kNone
    // ends a list.
    int next[kPoolSize]{};
    int freeHead = kNone;
    int usedHead = kNone;
};

constinit ThreadBookkeeping sBook;
// Guards the pool lists and the one-time set-up.
constinit os::CriticalSection sThreadLock{4000};

void CopyName(ThreadContext& ctx, const char* name) {
    std::strncpy(ctx.mName, name ? name : "", ThreadContext::kNameBytes - 1);
    // strncpy writes no terminator when the name fills the space it is given, so the last byte is
    // set here.
    ctx.mName[ThreadContext::kNameBytes - 1] = '\0';
}

// Tells pooled contexts from the main context and those inside Thread objects; for these it
// returns kNone, which makes FreeContext leave them alone.
int PoolIndexOf(const ThreadContext* ctx) {
    const ThreadContext* base = sBook.pool;
    if (ctx < base || ctx >= base + kPoolSize) return kNone;
    return int(ctx - base);
}

// Pops a context off the free list onto the used list; null when none is left.
ThreadContext* TakePooledContext() {
    os::ScopedLock lock(sThreadLock);
    const int k = sBook.freeHead;
    if (k == kNone) return nullptr;
    sBook.freeHead = sBook.next[k];
    ThreadContext& ctx = sBook.pool[k];
    // A context that was still borrowed at a shutdown keeps its old slot values, so both are
    // cleared before the next thread sees them.
    ctx.ClearScratchState();
    ctx.ClearSlots();
    // On a fresh pool the first call takes 0, leaving freeHead 1, usedHead 0 and next[0] kNone;
    // the second takes 1, leaving freeHead 2, usedHead 1 and next[1] 0.
    sBook.next[k] = sBook.usedHead;
    sBook.usedHead = k;
    return &ctx;
}

// Unlinks a context from the used list; false when it is not on it.
bool UnlinkUsedContext(int k) {
    os::ScopedLock lock(sThreadLock);
    // `link` points at the index that leads to the current entry, so the head needs no special
    // case. With the used list 5, 2, 0 and k = 2, it ends at next[5], which changes from 2 to 0.
    for (int* link = &sBook.usedHead; *link != kNone; link = &sBook.next[*link]) {
        if (*link == k) {
            *link = sBook.next[k];
            sBook.next[k] = kNone;
            return true;
        }
    }
    return false;
}

void PushFreeContext(int k) {
    os::ScopedLock lock(sThreadLock);
    sBook.next[k] = sBook.freeHead;
    sBook.freeHead = k;
}

inline ThreadContext* CurrentContextNoInit() {
    return static_cast<ThreadContext*>(os::TlsGetValue(sBook.tls));
}

}  // namespace

// ---------------------------------------------------------------------------
// ThreadContext

void ThreadContext::RunSlotDestructors() {
    const uint32_t registered = sBook.slotCount.load(std::memory_order_acquire);
    // The ThreadLocal constructor raises the count before it checks the limit, so the count can
    // briefly exceed kSlotCount and must be capped before it bounds the loop.
    const int n = registered < uint32_t(kSlotCount) ? int(registered) : kSlotCount;
    for (int i = 0; i < n; ++i) {
        void* value = mSlots[i];
        ThreadLocal::Destructor dtor = sBook.slotDestructors[i];
        // A slot without a destructor keeps its value here; clearing it is left to ClearSlots or
        // to the memset in FreeContext.
        if (value && dtor) {
            dtor(value);
            mSlots[i] = nullptr;
        }
    }
}

void ThreadContext::ClearScratchState() {
    mpScratch = nullptr;
    mScratchCapacity = 0;
    mScratchUsed = 0;
    mbScratchInUse = false;
}

void ThreadContext::ClearSlots() { std::memset(mSlots, 0, sizeof(mSlots)); }

// ---------------------------------------------------------------------------
// Identity

void Thread::InitMainThread() {
    // Pairs with the release store at the end: a thread that sees true also sees the finished
    // set-up and skips the lock. The first caller becomes the main thread, so the first call has
    // to come from the thread meant to have that role.
    if (sBook.initialised.load(std::memory_order_acquire)) return;
    os::ScopedLock lock(sThreadLock);
    // Another thread may have finished the set-up while this one waited for the lock. Relaxed
    // order is enough, as the lock already orders the two.
    if (sBook.initialised.load(std::memory_order_relaxed)) return;

    ThreadContext& main = sBook.mainContext;
    // A buffer left behind by a shutdown on another thread is released, not lost.
    ThreadScratch::FreeBuffer(&main);
    main.ClearSlots();

    sBook.tls = os::TlsAlloc();
    os::TlsSetValue(sBook.tls, &main);
    if (!sBook.namedMain) {
        SetThreadNameForDebugger(nullptr, "Main");
        sBook.namedMain = true;
    }

    main.mFlags |= kThreadFlag_MainThreadData;
    main.mRole = eThreadRole_Main;
    CopyName(main, "MainThread");

    // Links 0 to 31 in order, with next[31] = kNone. This also takes back contexts that were on
    // the used list at the last shutdown.
    for (int k = 0; k < kPoolSize; ++k)
        sBook.next[k] = k + 1 < kPoolSize ? k + 1 : kNone;
    sBook.freeHead = 0;
    sBook.usedHead = kNone;

    sBook.mainThreadId = os::GetCurrentThreadId();
    sBook.initialised.store(true, std::memory_order_release);
}

// Null for a thread that neither runs a Thread object nor has attached a context, so callers have
// to check the result.
ThreadContext* Thread::GetCurrentContext() {
    InitMainThread();
    return CurrentContextNoInit();
}

ThreadContext* Thread::GetMainContext() {
    InitMainThread();
    return &sBook.mainContext;
}

bool Thread::IsMainThread() {
    InitMainThread();
    return os::GetCurrentThreadId() == sBook.mainThreadId;
}

uint32_t Thread::GetCurrentThreadId() {
    InitMainThread();
    return os::GetCurrentThreadId();
}

int32_t Thread::GetCurrentRole() {
    ThreadContext* ctx = GetCurrentContext();
    return ctx ? ctx->mRole : eThreadRole_None;
}

// One shared bit is enough: flags 6 and mask 3 share bit 2, giving true. A mask of 0 gives false.
bool Thread::HasCurrentFlags(int32_t mask) {
    ThreadContext* ctx = GetCurrentContext();
    return ctx && (ctx->mFlags & mask) != 0;
}

// The comparison is signed, so negative flags count as unflagged as well as 0. A thread without a
// context gives false.
bool Thread::IsCurrentUnflagged() {
    ThreadContext* ctx = GetCurrentContext();
    return ctx && ctx->mFlags < 1;
}

const char* Thread::GetCurrentName() {
    ThreadContext* ctx = GetCurrentContext();
    return ctx ? ctx->mName : kExternalThreadName;
}

// Changes only the name given to the system; mName, which GetCurrentName returns, stays as it was.
void Thread::SetCurrentThreadName(const String& name) {
    InitMainThread();
    SetThreadNameForDebugger(nullptr, name.c_str());
}

bool Thread::AttachContext() {
    InitMainThread();
    // False tells the caller that the thread already had a context and that nothing was borrowed.
    if (CurrentContextNoInit()) return false;
    ThreadContext* ctx = TakePooledContext();
    if (!ctx) EngineLog("Thread", "no pooled context left for thread %u", os::GetCurrentThreadId());
    os::TlsSetValue(sBook.tls, ctx);
    return true;
}

void Thread::FreeContext(ThreadContext* ctx) {
    InitMainThread();
    const int k = PoolIndexOf(ctx);
    // A second call for the same context stops here, because the first has already taken it off
    // the used list.
    if (k == kNone || !UnlinkUsedContext(k)) return;
    // Unlinked, the context is reachable by no one else, so its destructors
    // run without the lock held.
    ctx->RunSlotDestructors();
    ThreadScratch::FreeBuffer(ctx);
    std::memset(static_cast<void*>(ctx), 0, sizeof(ThreadContext));
    // The caller giving back its own context must not keep using it once
    // another thread may take it.
    if (CurrentContextNoInit() == ctx) os::TlsSetValue(sBook.tls, nullptr);
    // Comes last: until this push the context is on neither list, so TakePooledContext cannot hand
    // it out while it is being cleaned.
    PushFreeContext(k);
}

void Thread::ShutdownThreading() {
    // Without the bookkeeping no thread has a context, hence no scratch buffer.
    if (!sBook.initialised.load(std::memory_order_acquire)) return;
    ThreadScratch::Destroy();
    sBook.mainContext.RunSlotDestructors();
    int used;
    {
        os::ScopedLock lock(sThreadLock);
        // The whole used list is detached under the lock, then walked without it, so slot
        // destructors run unlocked. The next links stay intact for that walk.
        used = sBook.usedHead;
        sBook.usedHead = kNone;
        sBook.freeHead = kNone;
    }
    // The worker threads have ended: their borrowed contexts are cleaned up
    // here, and the next set-up links every context into the free list again.
    for (int k = used; k != kNone; k = sBook.next[k]) {
        ThreadContext& ctx = sBook.pool[k];
        ctx.RunSlotDestructors();
        ThreadScratch::FreeBuffer(&ctx);
    }
    os::ScopedLock lock(sThreadLock);
    if (sBook.tls != os::kTlsInvalid) {
        os::TlsFree(sBook.tls);
        sBook.tls = os::kTlsInvalid;
    }
    // The next call that needs the bookkeeping sets it up anew, and the thread making that call
    // becomes the main thread.
    sBook.initialised.store(false, std::memory_order_release);
}

void Thread::Sleep(int32_t ms) { os::SleepMs(ms); }

// ---------------------------------------------------------------------------
// Thread objects

Thread::Thread(const ThreadParams& params) : mParams(params) {
    std::memset(static_cast<void*>(&mContext), 0, sizeof(mContext));
}

Thread::~Thread() = default;

// Uses the TLS index as it is, without a set-up check; Thread_Linux::Create has run InitMainThread
// by then.
void Thread::BindContextToCurrentThread() { os::TlsSetValue(sBook.tls, &mContext); }

void Thread::UnbindContextFromCurrentThread() { os::TlsSetValue(sBook.tls, nullptr); }

void Thread::OnThreadStart() {
    mContext.mRole = mParams.mRole;
    mContext.mFlags = mParams.mFlags;
    CopyName(mContext, mParams.mName.c_str());
    if (mParams.mScratchSize > 0) ThreadScratch::Create(uint64_t(mParams.mScratchSize));
}

// Slot destructors run before the scratch buffer goes, so they can still use it.
void Thread::OnThreadExit() {
    mContext.RunSlotDestructors();
    ThreadScratch::Destroy();
}

Thread* Thread::Create(const ThreadParams& params) { return Thread_Linux::Create(params); }

Thread_Linux* Thread_Linux::Create(const ThreadParams& params) {
    // Set up here, on the creating thread; otherwise the new thread could be the first to ask and
    // be recorded as the main thread.
    Thread::InitMainThread();
    auto* t = new (std::nothrow) Thread_Linux(params);
    if (!t) return nullptr;
    const size_t stack = params.mStackSize > 0 ? size_t(params.mStackSize) : 0;
    // Starts suspended so that mpHandle is stored and the thread named before EntryPoint can run.
    // A stack size of zero or less is passed on as 0.
    t->mpHandle = os::ThreadCreateSuspended(&Thread_Linux::EntryPoint, t, stack);
    if (!t->mpHandle) {
        EngineLog("Thread", "cannot create thread \"%s\"", params.mName.c_str());
        delete t;
        return nullptr;
    }
    if (!params.mName.empty()) SetThreadNameForDebugger(t->mpHandle, params.mName.c_str());
    os::ThreadResume(t->mpHandle);
    return t;
}

void Thread_Linux::EntryPoint(void* self) {
    auto* t = static_cast<Thread_Linux*>(self);
    // A stack overflow on this thread still leaves a dump.
    const bool crashReady = crash::PrepareThread();
    t->BindContextToCurrentThread();
    t->OnThreadStart();
    // The context is bound and filled before the entry function runs, so that function can use
    // ThreadLocal and the GetCurrent calls. A null entry is skipped.
    if (t->mParams.mpEntry) t->mParams.mpEntry(t->mParams.mpUserData);
    t->OnThreadExit();
    if (crashReady) crash::ReleaseThread();
    // The owner may delete the object as soon as the join returns.
    t->UnbindContextFromCurrentThread();
}

void Thread_Linux::Join() {
    if (mpHandle) os::ThreadJoin(mpHandle, -1);
}

// Closes the handle without joining. EntryPoint uses the object until its last statement, so a
// started thread must be joined before the object is deleted.
Thread_Linux::~Thread_Linux() {
    if (mpHandle) os::ThreadClose(mpHandle);
}

// ---------------------------------------------------------------------------
// Thread-local slots

ThreadLocal::ThreadLocal(Destructor destructor) {
    // The atomic add gives each constructor its own index, even when several threads register at
    // once.
    const uint32_t index = sBook.slotCount.fetch_add(1, std::memory_order_acq_rel);
    if (index >= uint32_t(ThreadContext::kSlotCount)) {
        // Puts the count back to the limit, so failed registrations do not keep raising it.
        sBook.slotCount.store(ThreadContext::kSlotCount, std::memory_order_release);
        EngineLog("ThreadLocal", "all %d slots are taken", ThreadContext::kSlotCount);
        mIndex = kInvalidIndex;
        return;
    }
    sBook.slotDestructors[index] = destructor;
    mIndex = index;
}

// Affects the values of all threads in this slot, as the table is shared; an index out of range is
// ignored.
void ThreadLocal::SetSlotDestructor(uint32_t index, Destructor destructor) {
    if (index < uint32_t(ThreadContext::kSlotCount)) sBook.slotDestructors[index] = destructor;
}

// Null can mean that no value was set, that the thread has no context, or that this object got no
// slot.
void* ThreadLocal::Get() const {
    ThreadContext* ctx = Thread::GetCurrentContext();
    return ctx && mIndex < uint32_t(ThreadContext::kSlotCount) ? ctx->mSlots[mIndex] : nullptr;
}

// Without a context or a valid slot the value is dropped silently, so the caller still owns it. A
// value already in the slot is overwritten without its destructor being run.
void ThreadLocal::Set(void* value) const {
    ThreadContext* ctx = Thread::GetCurrentContext();
    if (ctx && mIndex < uint32_t(ThreadContext::kSlotCount)) ctx->mSlots[mIndex] = value;
}

// ---------------------------------------------------------------------------
// Debugger names

void SetThreadNameForDebugger(os::ThreadHandle* thread, const char* name) {
    // A null name changes nothing, while a null thread means the calling one.
    if (!name) return;
    if (thread)
        os::ThreadSetName(thread, name);
    else
        os::SetCurrentThreadName(name);
}
