// Threads and thread identity: the per-thread context, thread-local slots,
// the pool of contexts for foreign threads, and engine threads themselves.
#pragma once

#include <cstdint>

#include "gameengine/core/base/string.h"

namespace os {
struct ThreadHandle;
}

// The per-thread record every engine thread carries, reached through one TLS
// index. Only its own thread touches it, except at threading shutdown.
struct ThreadContext {
    static constexpr int kSlotCount = 512;
    static constexpr int kNameBytes = 32;
    static constexpr int kTextRingBytes = 64;

    int32_t mRole;
    int32_t mFlags;  // bit 0: may change main-thread-only data
    void* mSlots[kSlotCount];
    char mName[kNameBytes];

    // Scratch buffer state (see threadscratch.h).
    char* mpScratch;
    uint64_t mScratchCapacity;
    uint64_t mScratchUsed;
    bool mbScratchInUse;

    // Bytes of failed memory and graphics-buffer requests (see Memory).
    int64_t mFailedAllocBytes;
    int64_t mFailedGpuAllocBytes;

    // Ring of symbol texts (see Symbol::AsDebugString).
    uint64_t mTextRingOffset;
    char mTextRing[kTextRingBytes];

    // Runs the registered destructor of every non-null slot in index order
    // and clears those slots; values without a destructor stay.
    void RunSlotDestructors();
    void ClearScratchState();
    void ClearSlots();
};

enum ThreadRole : int32_t {
    eThreadRole_Main = 0,
    eThreadRole_Render = 1,
    eThreadRole_Worker = -1,
    eThreadRole_Audio = -2,
    eThreadRole_None = -3,  // answered for a thread without a context
};

// Context flag bits.
constexpr int32_t kThreadFlag_MainThreadData = 1;

using ThreadEntryFn = void (*)(void* user);

// The request to start a thread; copied into the thread object.
struct ThreadParams {
    String mName;  // empty: the thread is not named for the debugger
    ThreadEntryFn mpEntry = nullptr;
    void* mpUserData = nullptr;
    int32_t mRole = eThreadRole_Worker;
    int32_t mFlags = 0;
    int32_t mSetting1 = 0;  // carried, not read on this platform
    int32_t mStackSize = 8192;
    int32_t mScratchSize = 8192;  // 0 or less: no scratch buffer
    int32_t mSetting2 = -1;       // carried, not read on this platform
    bool mbSetting3 = true;       // carried, not read on this platform
};

// An engine thread. Created suspended, named, then resumed; the owner joins
// it and deletes the object afterwards. Deleting the object does not stop
// the thread, and the thread's context lives in the object, so it must not
// be deleted while the thread still runs.
class Thread {
public:
    virtual ~Thread();
    virtual void Join() = 0;

    // A started thread, or null when the system cannot create one.
    static Thread* Create(const ThreadParams& params);

    // Identity of the calling thread. Every query first sets the bookkeeping
    // up; the thread that asks first becomes the main thread.
    static void InitMainThread();
    static ThreadContext* GetCurrentContext();
    static ThreadContext* GetMainContext();
    static bool IsMainThread();
    static uint32_t GetCurrentThreadId();
    static int32_t GetCurrentRole();
    // Specified with no engine user named.
    static bool HasCurrentFlags(int32_t mask);
    // Specified with no engine user named.
    static bool IsCurrentUnflagged();
    // Specified with no engine user named.
    static const char* GetCurrentName();
    // Specified with no engine user named.
    static void SetCurrentThreadName(const String& name);

    // Lends a pooled context to a thread the engine did not start. True when
    // the thread had none (even if the pool was empty and it still has none).
    static bool AttachContext();
    // Returns a pooled context; anything else is ignored.
    static void FreeContext(ThreadContext* ctx);
    static void ShutdownThreading();

    static void Sleep(int32_t ms);

    // Test double's entry: the engine never calls this; tests read a started thread's context.
    ThreadContext& GetContext() { return mContext; }

protected:
    explicit Thread(const ThreadParams& params);
    // Run on the new thread around its entry function.
    void OnThreadStart();
    void OnThreadExit();
    // Binds the calling thread to this object's context.
    void BindContextToCurrentThread();
    void UnbindContextFromCurrentThread();

    ThreadContext mContext;
    ThreadParams mParams;
};

// The Linux thread: an OS-layer thread handle.
class Thread_Linux final : public Thread {
public:
    ~Thread_Linux() override;
    void Join() override;
    static Thread_Linux* Create(const ThreadParams& params);

private:
    explicit Thread_Linux(const ThreadParams& params) : Thread(params) {}
    static void EntryPoint(void* self);

    os::ThreadHandle* mpHandle = nullptr;
};

// A thread-local slot: an index into every context's slot array, with a
// destructor run on a thread's value when the thread ends.
class ThreadLocal {
public:
    using Destructor = void (*)(void* value);
    static constexpr uint32_t kInvalidIndex = 0xFFFFFFFFu;

    // Takes the next free index (kInvalidIndex once all 512 are taken).
    explicit ThreadLocal(Destructor destructor = nullptr);
    // Test double's entry: the engine never calls this; tests inject
    // a slot's destructor after its creation (the engine gives it to the constructor).
    static void SetSlotDestructor(uint32_t index, Destructor destructor);

    // The calling thread's value; null without a context.
    void* Get() const;
    // Ignored without a context.
    void Set(void* value) const;
    // Test double's entry: the engine never calls this; tests read a slot's index.
    uint32_t GetIndex() const { return mIndex; }

private:
    uint32_t mIndex;
};

// Names a thread for debuggers and tools; a null thread names the caller.
void SetThreadNameForDebugger(os::ThreadHandle* thread, const char* name);

inline ThreadContext* GetThreadContext() { return Thread::GetCurrentContext(); }
