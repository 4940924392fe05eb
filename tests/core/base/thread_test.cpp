// Threads and thread identity: contexts, the context pool, thread-local
// slots, engine threads, events, semaphores, the timer and the geo region.
#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "gameengine/core/shared/georegion.h"
#include "gameengine/core/base/thread.h"
#include "gameengine/core/base/threadscratch.h"
#include "gameengine/core/jobs/threadsync.h"
#include "gameengine/core/diag/timer.h"
#include "platform/os/system.h"

namespace {

// What a thread answers about itself.
struct Identity {
    std::string name;
    int32_t role = 0;
    bool mainData = false;
    // True only for a thread that has a context whose flags are zero. A thread without a context
    // also has no flags, yet answers false.
    bool unflagged = false;
    bool isMain = false;
};

// EXPECT_EQ compares whole identities through this operator, so a new field must be added here and
// in PrintTo as well.
bool operator==(const Identity& a, const Identity& b) {
    return a.name == b.name && a.role == b.role && a.mainData == b.mainData && a.unflagged == b.unflagged &&
           a.isMain == b.isMain;
}

// GoogleTest finds this function by its name and argument type, and uses it to print both
// identities when a comparison fails.
void PrintTo(const Identity& id, std::ostream* os) {
    *os << "{\"" << id.name << "\", role " << id.role << ", mainData " << id.mainData << ", unflagged "
        << id.unflagged << ", isMain " << id.isMain << "}";
}

// The queries concern the calling thread, so this has to run on the thread under test.
Identity Ask() {
    return Identity{Thread::GetCurrentName(), Thread::GetCurrentRole(),
                    Thread::HasCurrentFlags(kThreadFlag_MainThreadData), Thread::IsCurrentUnflagged(),
                    Thread::IsMainThread()};
}

template <class Fn>
void OnForeignThread(Fn fn) {
    // A plain std::thread starts without an engine context. Joining before the return lets callers
    // capture locals by reference and read the results without a lock.
    std::thread t(fn);
    t.join();
}

// The context pool lives as long as the process and ended foreign threads
// keep what they borrowed: a test that borrows starts from fresh bookkeeping,
// so that it does not depend on what ran before it.
void FreshThreading() {
    // The old bookkeeping must go first; InitMainThread then registers the calling thread as the
    // main one again.
    Thread::ShutdownThreading();
    Thread::InitMainThread();
}

TEST(ThreadIdentity, MainThreadAnswers) {
    EXPECT_EQ(Ask(), (Identity{"MainThread", eThreadRole_Main, true, false, true}));
    EXPECT_EQ(Thread::GetCurrentContext(), Thread::GetMainContext());
}

TEST(ThreadIdentity, ShutdownRunsMainSlotDestructorsAndASecondQuerySetsUpAgain) {
    // The slot destructor is a lambda without captures, so it can reach only static variables.
    static int destroyed = 0;
    static int value = 0;
    destroyed = 0;  // a repeated run starts afresh
    ThreadLocal slot([](void*) { ++destroyed; });
    slot.Set(&value);
    Thread::ShutdownThreading();
    EXPECT_EQ(destroyed, 1);
    // The next query builds the bookkeeping again on this thread.
    EXPECT_EQ(Thread::GetCurrentRole(), eThreadRole_Main);
    EXPECT_STREQ(Thread::GetCurrentName(), "MainThread");
    // The slot keeps its registration, but the value went with the earlier bookkeeping, so the
    // rebuilt context reads null.
    EXPECT_EQ(slot.Get(), nullptr);
}

TEST(ThreadIdentityThreads, ForeignThreadAnswersUntilItBorrowsAContext) {
    FreshThreading();
    OnForeignThread([] {
        EXPECT_EQ(Ask(), (Identity{"ExternalThread", eThreadRole_None, false, false, false}));
        EXPECT_EQ(Thread::GetCurrentContext(), nullptr);

        ASSERT_TRUE(Thread::AttachContext());
        // A pooled context is zero apart from what its thread writes.
        EXPECT_EQ(Ask(), (Identity{"", 0, false, true, false}));
        // A thread can hold one context at a time, so a second call reports false and leaves the
        // first in place.
        EXPECT_FALSE(Thread::AttachContext());

        // Giving the context back leaves this thread without one.
        Thread::FreeContext(Thread::GetCurrentContext());
        // With the context gone the thread falls back to the answers it gave before borrowing,
        // including the name "ExternalThread".
        EXPECT_EQ(Thread::GetCurrentContext(), nullptr);
        EXPECT_STREQ(Thread::GetCurrentName(), "ExternalThread");
    });
}

TEST(ThreadIdentityThreads, TheThirtyThirdForeignThreadGetsNoContext) {
    FreshThreading();
    std::vector<ThreadContext*> contexts;
    // Each thread has ended before the next begins. That the pool of 32 still runs out shows that
    // a thread's end does not give its context back.
    for (int i = 0; i < 33; ++i) {
        OnForeignThread([&] {
            // The result is true even on the last thread, which gets no context. Only
            // GetCurrentContext tells whether one was borrowed.
            EXPECT_TRUE(Thread::AttachContext());
            contexts.push_back(Thread::GetCurrentContext());
            if (i == 32) {
                EXPECT_EQ(Thread::GetCurrentRole(), eThreadRole_None);
                EXPECT_STREQ(Thread::GetCurrentName(), "ExternalThread");
            }
        });
    }
    for (int i = 0; i < 32; ++i)
        EXPECT_NE(contexts[size_t(i)], nullptr) << i;
    EXPECT_EQ(contexts[32], nullptr);
    // A context given back serves the next foreign thread.
    Thread::FreeContext(contexts[5]);
    // All other contexts are still taken, so the one just released, number 5, is the only one this
    // thread can receive.
    OnForeignThread([&] {
        EXPECT_TRUE(Thread::AttachContext());
        EXPECT_EQ(Thread::GetCurrentContext(), contexts[5]);
    });
}

TEST(ThreadIdentityThreads, FreeContextRunsSlotDestructorsAndIgnoresStrangers) {
    static std::atomic<int> destroyed{0};
    destroyed = 0;
    static int value = 0;
    ThreadLocal slot([](void*) { destroyed.fetch_add(1); });
    FreshThreading();
    ThreadContext* borrowed = nullptr;
    OnForeignThread([&] {
        Thread::AttachContext();
        borrowed = Thread::GetCurrentContext();
        // The value is stored in the borrowed context and stays there after the thread has ended,
        // ready for the release below.
        slot.Set(&value);
    });
    ASSERT_NE(borrowed, nullptr);
    // Neither the main context nor an address outside the pool is a pooled context.
    Thread::FreeContext(Thread::GetMainContext());
    // This context lies on the test's stack. FreeContext has to recognise by its address that it
    // does not belong to the pool.
    ThreadContext stranger{};
    Thread::FreeContext(&stranger);
    EXPECT_EQ(destroyed.load(), 0);
    // The borrowing thread has already ended, so the slot destructor runs here, on the thread that
    // calls FreeContext.
    Thread::FreeContext(borrowed);
    EXPECT_EQ(destroyed.load(), 1);
    EXPECT_EQ(borrowed->mSlots[slot.GetIndex()], nullptr);
    // A second release of the same context is ignored.
    Thread::FreeContext(borrowed);
    EXPECT_EQ(destroyed.load(), 1);
}

TEST(ThreadLocalSlots, DestructorsSkipNullAndClearWhatTheyRan) {
    static std::vector<int> ran;
    ran.clear();
    // Distinct values show in ran which destructor saw which slot; -1 would mean that one ran for
    // a null value.
    static int a = 1, b = 2, c = 3;
    ThreadLocal withDtor([](void* v) { ran.push_back(*static_cast<int*>(v)); });
    ThreadLocal nullValue([](void*) { ran.push_back(-1); });
    ThreadLocal noDtor;
    ThreadLocal later([](void* v) { ran.push_back(*static_cast<int*>(v)); });
    withDtor.Set(&a);
    noDtor.Set(&b);
    later.Set(&c);
    ThreadContext* ctx = Thread::GetCurrentContext();
    // Called directly, this runs the destructors while the thread goes on living, so the slots can
    // be inspected afterwards.
    ctx->RunSlotDestructors();
    EXPECT_EQ(ran, (std::vector<int>{1, 3}));  // index order; the null slot is skipped
    EXPECT_EQ(withDtor.Get(), nullptr);
    EXPECT_EQ(later.Get(), nullptr);
    EXPECT_EQ(noDtor.Get(), &b);  // no destructor: the value stays
    EXPECT_EQ(nullValue.Get(), nullptr);

    // A destructor can be attached after the value was stored. The slot still holds &b from
    // before, so the next run calls it once and clears the slot.
    ThreadLocal::SetSlotDestructor(noDtor.GetIndex(), [](void*) { ran.push_back(99); });
    ctx->RunSlotDestructors();
    EXPECT_EQ(ran.back(), 99);
    EXPECT_EQ(noDtor.Get(), nullptr);
}

TEST(ThreadLocalSlotsThreads, ForeignThreadReadsNullAndItsSetIsIgnored) {
    ThreadLocal slot;
    static int value = 0;
    slot.Set(&value);
    // Slot values live in a thread's context. Without one there is nowhere to store a value, so
    // Set has no effect and Get returns null.
    OnForeignThread([&] {
        EXPECT_EQ(slot.Get(), nullptr);
        slot.Set(&value);
        EXPECT_EQ(slot.Get(), nullptr);
    });
    EXPECT_EQ(slot.Get(), &value);
}

// Slots are never given back, so the slots run out in a child process and
// the other tests keep theirs.
TEST(ThreadLocalSlotsDeathTest, RegistrationsPastTheLastSlotAreRefused) {
    // The block runs in a child process, so its result comes back as the exit code and the message
    // is matched against its error output. Registering one more than kSlotCount guarantees a
    // refusal, however many slots were taken before.
    EXPECT_EXIT(
        {
            std::vector<ThreadLocal> slots;
            slots.reserve(ThreadContext::kSlotCount + 1);
            for (int i = 0; i < ThreadContext::kSlotCount + 1; ++i)
                slots.emplace_back();
            static int value = 0;
            slots.back().Set(&value);
            const bool refused = slots.back().GetIndex() == ThreadLocal::kInvalidIndex;
            std::exit(refused && slots.back().Get() == nullptr ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "all 512 slots are taken");
}

// ---------------------------------------------------------------------------
// Engine threads

struct Observed {
    std::string contextName;
    std::string kernelName;
    int32_t role = 0;
    int32_t flags = 0;
    uint64_t scratch = 0;
    void* user = nullptr;
    ThreadLocal* slot = nullptr;
    // Only the address matters: it is a non-null slot value, so the destructor has a reason to
    // run. It must stay alive until the thread has ended.
    int slotValue = 5;
};

// Runs as the entry of an engine thread and records what that thread sees. The fields need no
// lock, because the tests read them only after Join.
void Observe(void* user) {
    auto* o = static_cast<Observed*>(user);
    o->user = user;
    o->contextName = Thread::GetCurrentName();
    o->role = Thread::GetCurrentRole();
    o->flags = Thread::GetCurrentContext()->mFlags;
    o->scratch = ThreadScratch::GetCapacity();
    // Linux limits a thread name to 16 bytes with its terminator, so this buffer has room to
    // spare.
    char name[32] = {};
    pthread_getname_np(pthread_self(), name, sizeof(name));
    o->kernelName = name;
    if (o->slot) o->slot->Set(&o->slotValue);
}

TEST(ThreadCreateThreads, ContextTakesParamsAndALongNameIsCut) {
    static std::atomic<int> slotDestroyed{0};
    slotDestroyed = 0;
    ThreadLocal slot([](void*) { slotDestroyed.fetch_add(1); });
    Observed seen;
    seen.slot = &slot;
    ThreadParams params;
    params.mName = "A-thread-name-of-forty-characters-123456";
    // The cuts checked below mean something only if the name is longer than both limits.
    ASSERT_EQ(params.mName.size(), 40u);
    params.mpEntry = &Observe;
    params.mpUserData = &seen;
    params.mRole = eThreadRole_Render;
    params.mFlags = 4;
    params.mScratchSize = 0x20000;
    Thread* t = Thread::Create(params);
    ASSERT_NE(t, nullptr);
    t->Join();
    EXPECT_EQ(seen.user, &seen);
    // The context keeps 31 characters of the 40 and the kernel 15, each leaving room for a
    // terminator.
    EXPECT_EQ(seen.contextName, std::string(params.mName.c_str(), 31));
    EXPECT_EQ(seen.kernelName, std::string(params.mName.c_str(), 15));
    EXPECT_EQ(seen.role, eThreadRole_Render);
    EXPECT_EQ(seen.flags, 4);
    EXPECT_EQ(seen.scratch, 0x20000u);
    // The thread's end ran its slot destructors and released its scratch.
    EXPECT_EQ(slotDestroyed.load(), 1);
    // The Thread object and its context outlive the thread, so they can be examined after Join and
    // are deleted only at the end.
    EXPECT_EQ(t->GetContext().mpScratch, nullptr);
    EXPECT_EQ(t->GetContext().mScratchCapacity, 0u);
    delete t;
}

TEST(ThreadCreateThreads, TinyStackAndNoScratchStillRun) {
    Observed seen;
    ThreadParams params;
    params.mpEntry = &Observe;
    params.mpUserData = &seen;
    params.mStackSize = 1;  // below the system floor: raised to it
    params.mScratchSize = 0;
    Thread* t = Thread::Create(params);
    ASSERT_NE(t, nullptr);
    t->Join();
    // Neither role nor name was set, so this checks the defaults: a worker with an empty name.
    EXPECT_EQ(seen.role, eThreadRole_Worker);
    EXPECT_EQ(seen.contextName, "");
    EXPECT_EQ(seen.scratch, 0u);
    delete t;
}

TEST(ThreadCreateThreads, JoinWaitsForTheEntryToReturn) {
    std::atomic<bool> done{false};
    ThreadParams params;
    params.mName = "Sleeper";
    // The entry is a plain function pointer and cannot capture, so the flag travels through
    // mpUserData.
    params.mpEntry = [](void* user) {
        // The delay makes it likely that Join is called while the entry is still running. A Join
        // that returned early would then find the flag false.
        Thread::Sleep(30);
        static_cast<std::atomic<bool>*>(user)->store(true);
    };
    params.mpUserData = &done;
    Thread* t = Thread::Create(params);
    ASSERT_NE(t, nullptr);
    t->Join();
    EXPECT_TRUE(done.load());
    delete t;
}

// ---------------------------------------------------------------------------
// Events, semaphores, timer, region

TEST(SyncEventThreads, ManualResetEvent) {
    // The event is constructed already set, so both checks succeed without a call to Set.
    SyncEvent ev(true);
    EXPECT_TRUE(ev.IsSet());
    EXPECT_TRUE(ev.IsSet());  // a manual-reset event stays set
    ev.Reset();
    EXPECT_FALSE(ev.IsSet());
    EXPECT_FALSE(ev.WaitTimeout(5));
    // Set comes after a short delay, so Wait normally has to block first and be woken.
    std::thread setter([&] {
        Thread::Sleep(10);
        ev.Set();
    });
    ev.Wait();
    setter.join();
    // A timeout of zero only polls. It still succeeds after Wait has returned, because waiting
    // does not consume a manual-reset event.
    EXPECT_TRUE(ev.WaitTimeout(0));
}

TEST(SemaphoreThreads, CountsPostsAndWaits) {
    Semaphore sem(0);
    EXPECT_FALSE(sem.TryWait());
    EXPECT_FALSE(sem.WaitTimeout(5));
    // Two units are posted. TryWait takes one, the zero timeout takes the other, and the third
    // attempt finds none.
    EXPECT_TRUE(sem.Post(2));
    EXPECT_TRUE(sem.TryWait());
    EXPECT_TRUE(sem.WaitTimeout(0));
    EXPECT_FALSE(sem.TryWait());
    EXPECT_FALSE(sem.WaitWithMessages(5));

    // The two posts are spaced apart, so each of the waits below normally blocks and is released
    // by its own unit.
    std::thread poster([&] {
        Thread::Sleep(10);
        sem.Post(1);
        Thread::Sleep(10);
        sem.Post(1);
    });
    sem.Wait();
    // The 5000 is only an upper limit; the second post ends the wait much sooner.
    EXPECT_TRUE(sem.WaitWithMessages(5000));
    poster.join();

    Semaphore full(Semaphore::kMaxCount);
    // At the maximum count a further post is refused and reported as false, so the count cannot
    // pass kMaxCount.
    EXPECT_FALSE(full.Post(1));
}

TEST(Timer, FrequencyAndSecondsPerCount) {
    // Initialize comes before the queries, since the test expects a positive frequency and its
    // reciprocal from them.
    Timer::Initialize();
    const int64_t f = Timer::GetFrequency();
    EXPECT_GT(f, 0);
    EXPECT_DOUBLE_EQ(Timer::GetSecondsPerCount(), 1.0 / double(f));
}

TEST(GeoRegion, NorthAmericaFromTheTerritory) {
    // The territory decides, not the language: fr_CA and es_MX are "NA", while en_GB is "OTHER".
    // "C" names no territory and also gives "OTHER".
    const struct {
        const char* locale;
        const char* region;
    } cases[] = {
        {"en_US.UTF-8", "NA"}, {"fr_CA", "NA"}, {"es_MX.UTF-8", "NA"},
        {"de_DE", "OTHER"},    {"C", "OTHER"},  {"en_GB.UTF-8", "OTHER"},
    };
    for (const auto& c : cases) {
        // LC_ALL takes precedence over the other locale variables, so the machine's own settings
        // do not matter. The region must be worked out again on each call, or the later cases
        // would repeat the first answer.
        os::SetEnv("LC_ALL", c.locale);
        EXPECT_EQ(GetUserGeoRegion(), c.region) << c.locale;
    }
}

}  // namespace
