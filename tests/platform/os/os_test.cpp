// OS layer: threads, slots, locks, events, semaphores, clock and system queries.
#include <gtest/gtest.h>
#include <malloc.h>
#include <pthread.h>
#include <sys/single_threaded.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/os/heap.h"
#include "platform/os/sync.h"
#include "platform/os/system.h"
#include "platform/os/thread.h"
#include "platform/os/time.h"
#include "platform/sanitizers.h"

// Defined only where the sanitizer's runtime is linked in.
extern "C" void __asan_init() __attribute__((weak));
extern "C" void __tsan_init() __attribute__((weak));

namespace {

std::string KernelThreadName(uint32_t tid) {
    std::ifstream f("/proc/self/task/" + std::to_string(tid) + "/comm");
    std::string name;
    std::getline(f, name);
    return name;
}

struct Probe {
    std::atomic<bool> ran{false};
    std::atomic<uint32_t> tid{0};
    os::Event done{true, false};
};

TEST(OsThreads, SuspendedUntilResumed) {
    Probe probe;
    os::ThreadHandle* t = os::ThreadCreateSuspended(
        [](void* user) {
            auto* p = static_cast<Probe*>(user);
            p->tid = os::GetCurrentThreadId();
            p->ran = true;
            p->done.Set();
        },
        &probe, 8192);  // below the floor: raised, not refused
    ASSERT_NE(t, nullptr);
    EXPECT_NE(os::ThreadGetId(t), 0u);
    EXPECT_FALSE(probe.done.Wait(50));
    EXPECT_FALSE(probe.ran);
    os::ThreadSetName(t, "JobSched0a-with-a-long-tail");
    EXPECT_EQ(KernelThreadName(os::ThreadGetId(t)), "JobSched0a-with");
    os::ThreadResume(t);
    EXPECT_TRUE(os::ThreadJoin(t));
    EXPECT_TRUE(probe.ran);
    EXPECT_EQ(probe.tid, os::ThreadGetId(t));
    EXPECT_NE(probe.tid, os::GetCurrentThreadId());
    os::ThreadClose(t);
}

TEST(OsThreads, JoinTimesOutWhileRunning) {
    os::Event release(true, false);
    os::ThreadHandle* t =
        os::ThreadCreateSuspended([](void* user) { static_cast<os::Event*>(user)->Wait(); }, &release, 0);
    ASSERT_NE(t, nullptr);
    os::ThreadResume(t);
    EXPECT_FALSE(os::ThreadJoin(t, 20));
    release.Set();
    EXPECT_TRUE(os::ThreadJoin(t, -1));
    os::ThreadClose(t);
}

TEST(OsThreads, LargeStackIsUsable) {
    os::ThreadHandle* t = os::ThreadCreateSuspended(
        [](void*) {
            volatile char big[128 * 1024];
            for (size_t i = 0; i < sizeof(big); i += 4096)
                big[i] = char(i);
            (void)big[100];
        },
        nullptr, 0x40000);
    ASSERT_NE(t, nullptr);
    os::ThreadResume(t);
    EXPECT_TRUE(os::ThreadJoin(t));
    os::ThreadClose(t);
}

// Both compilers' sanitizer builds are told apart from a plain build: GCC
// names them in macros, clang only through __has_feature.
TEST(OsSanitizers, TheBuildKnowsTheSanitizerItRunsUnder) {
    EXPECT_EQ(QV_ADDRESS_SANITIZER != 0, &__asan_init != nullptr);
    EXPECT_EQ(QV_THREAD_SANITIZER != 0, &__tsan_init != nullptr);
}

// A sanitizer grows every frame and keeps its per-thread state on the
// thread's stack, so under one a thread gets four times the stack asked for
// and a megabyte more.
TEST(OsThreads, StackIsTheFloorAtLeastAndLargerUnderASanitizer) {
    struct Seen {
        size_t stackBytes = 0;
    } seen;
    os::ThreadHandle* t = os::ThreadCreateSuspended(
        [](void* user) {
            pthread_attr_t attr;
            void* base = nullptr;
            size_t bytes = 0;
            if (pthread_getattr_np(pthread_self(), &attr) == 0) {
                pthread_attr_getstack(&attr, &base, &bytes);
                pthread_attr_destroy(&attr);
            }
            static_cast<Seen*>(user)->stackBytes = bytes;
        },
        &seen, 8192);
    ASSERT_NE(t, nullptr);
    os::ThreadResume(t);
    EXPECT_TRUE(os::ThreadJoin(t));
    os::ThreadClose(t);
    size_t least = os::kMinThreadStackBytes;
    if (QV_ADDRESS_SANITIZER || QV_THREAD_SANITIZER) least = least * 4 + (size_t(1) << 20);
    EXPECT_GE(seen.stackBytes, least);
}

TEST(OsThreads, ProcessorCountAndOverride) {
    const int real = os::GetProcessorCount();
    EXPECT_GE(real, 1);
    os::SetProcessorCountOverride(1);
    EXPECT_EQ(os::GetProcessorCount(), 1);
    os::SetProcessorCountOverride(0);
    EXPECT_EQ(os::GetProcessorCount(), real);
}

TEST(OsThreads, ThreadLocalSlots) {
    os::TlsIndex slot = os::TlsAlloc();
    ASSERT_NE(slot, os::kTlsInvalid);
    int mine = 1;
    EXPECT_EQ(os::TlsGetValue(slot), nullptr);
    EXPECT_TRUE(os::TlsSetValue(slot, &mine));
    void* seenByOther = &mine;
    std::thread([&] { seenByOther = os::TlsGetValue(slot); }).join();
    EXPECT_EQ(seenByOther, nullptr);
    EXPECT_EQ(os::TlsGetValue(slot), &mine);
    os::TlsFree(slot);
    EXPECT_EQ(os::TlsGetValue(os::kTlsInvalid), nullptr);
    EXPECT_FALSE(os::TlsSetValue(os::kTlsInvalid, &mine));
}

// Entered three times, the section is free for another thread only after the
// third Leave: the other thread, waiting from before the first, sees all three.
TEST(OsSync, CriticalSectionIsRecursive) {
    os::CriticalSection cs(4000);
    cs.Enter();
    cs.Enter();
    cs.Enter();
    std::atomic<int> left{0};
    std::atomic<bool> waiting{false};
    int seen = -1;
    std::thread other([&] {
        waiting = true;
        cs.Enter();
        seen = left.load();
        cs.Leave();
    });
    while (!waiting)
        std::this_thread::yield();
    for (int i = 0; i < 3; ++i) {
        left.fetch_add(1);
        cs.Leave();
    }
    other.join();
    EXPECT_EQ(seen, 3);
}

// A lock taken while the process has one thread is taken without a locked
// instruction; a thread started while it is held waits for it and is woken
// by its release. Run in a fresh process (the death-test child re-runs only
// this test), which has one thread until the test starts the second.
TEST(OsSync, CriticalSectionTakenWithOneThreadStillExcludesAThreadStartedUnderIt) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            os::CriticalSection cs(0);
            const bool alone = __libc_single_threaded != 0;
            cs.Enter();
            std::atomic<bool> started{false};
            int shared = 0;
            std::thread other([&] {
                started.store(true);
                os::ScopedLock lock(cs);  // sleeps until the first holder lets go
                shared += 1;
            });
            while (!started.load())
                std::this_thread::yield();
            // Likely asleep by now; either way it must get the lock after this.
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            shared += 10;
            cs.Leave();
            other.join();
            // The thread sanitizer's runtime has a thread of its own.
            std::exit(shared == 11 && (alone || QV_THREAD_SANITIZER) ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

struct LockCase {
    uint32_t spin;
    os::CriticalSection::SpinMode mode;
};

TEST(OsSyncThreads, CriticalSectionExcludes) {
    const LockCase cases[] = {{0u, os::CriticalSection::kFixedSpin},
                              {4000u, os::CriticalSection::kFixedSpin},
                              {4000u, os::CriticalSection::kAdaptiveSpin}};
    for (const LockCase& c : cases) {
        os::CriticalSection cs(c.spin, c.mode);
        int64_t counter = 0;
        std::vector<std::thread> threads;
        for (int t = 0; t < 8; ++t) {
            threads.emplace_back([&, t] {
                for (int i = 0; i < 20000; ++i) {
                    os::ScopedLock lock(cs);
                    os::ScopedLock again(cs);  // re-entry from the owner
                    ++counter;
                    // Now and then a long hold, so that waiters of the
                    // adaptive lock go to sleep and come back.
                    if (t == 0 && i % 2000 == 0) std::this_thread::sleep_for(std::chrono::microseconds(500));
                }
            });
        }
        for (auto& th : threads)
            th.join();
        EXPECT_EQ(counter, 8 * 20000) << c.spin << " " << int(c.mode);
    }
}

TEST(OsSync, EventsManualAndAuto) {
    os::Event manual(true, false);
    EXPECT_FALSE(manual.Wait(0));
    manual.Set();
    EXPECT_TRUE(manual.Wait(0));
    EXPECT_TRUE(manual.Wait(0));  // stays set
    manual.Reset();
    EXPECT_FALSE(manual.Wait(10));

    os::Event autoReset(false, true);
    EXPECT_TRUE(autoReset.Wait(0));
    EXPECT_FALSE(autoReset.Wait(0));  // one waiter per set
}

TEST(OsSyncThreads, EventWakesWaiters) {
    os::Event go(true, false);
    std::atomic<int> woke{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i)
        threads.emplace_back([&] {
            if (go.Wait(5000)) ++woke;
        });
    os::SleepMs(10);
    go.Set();
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(woke, 4);
}

TEST(OsSync, SemaphoreCountsAndLimits) {
    os::Semaphore sem(2);
    EXPECT_TRUE(sem.Wait(0));
    EXPECT_TRUE(sem.Wait(0));
    EXPECT_FALSE(sem.Wait(0));
    EXPECT_FALSE(sem.Wait(15));
    EXPECT_TRUE(sem.Post(3));
    EXPECT_TRUE(sem.Wait(0));
    EXPECT_TRUE(sem.Wait(0));
    EXPECT_TRUE(sem.WaitWithMessages(0));
    EXPECT_FALSE(sem.Wait(0));  // the three counts are spent
    EXPECT_FALSE(sem.Post(0));

    os::Semaphore nearFull(os::Semaphore::kMaxCount - 1);
    EXPECT_TRUE(nearFull.Post(1));
    EXPECT_FALSE(nearFull.Post(1));  // would pass 0x7FFFFFFF
    EXPECT_TRUE(nearFull.Wait(0));
    EXPECT_TRUE(nearFull.Post(1));  // one below the cap again: the refused post added nothing
}

TEST(OsSyncThreads, SemaphoreHandsOffCounts) {
    os::Semaphore items(0);
    std::atomic<int> taken{0};
    std::vector<std::thread> consumers;
    for (int i = 0; i < 4; ++i)
        consumers.emplace_back([&] {
            while (taken.load() < 1000)
                if (items.Wait(50)) ++taken;
        });
    for (int i = 0; i < 1000; ++i)
        items.Post(1);
    for (auto& th : consumers)
        th.join();
    EXPECT_EQ(taken, 1000);
}

std::atomic<int64_t> gFakeNs{0};

TEST(OsTime, CounterAndInjectedClock) {
    EXPECT_EQ(os::QueryPerformanceFrequency(), 1000000000);
    const int64_t a = os::QueryPerformanceCounter();
    os::SleepMs(2);
    EXPECT_GT(os::QueryPerformanceCounter(), a);

    gFakeNs = 5000000000ll;
    os::SetClockOverride([] { return gFakeNs.load(); });
    EXPECT_EQ(os::QueryPerformanceCounter(), 5000000000ll);
    EXPECT_EQ(os::GetMilliseconds(), 5000u);
    gFakeNs += 1500000;
    EXPECT_EQ(os::GetMilliseconds(), 5001u);
    os::SetClockOverride(nullptr);
    EXPECT_GE(os::QueryPerformanceCounter(), a);
}

TEST(OsSystem, TerritoryFromLocale) {
    const struct {
        const char* locale;
        const char* territory;
    } rows[] = {
        {"en_US.UTF-8", "US"},
        {"de_DE", "DE"},
        {"fr_ca.utf8@euro", "CA"},
        {"es_MX.ISO-8859-1", "MX"},
        {"C", ""},
        {"POSIX", ""},
        {"en", ""},
        {"en_.UTF-8", ""},
        {"ja_JP", "JP"},
        {"", ""},
    };
    for (const auto& r : rows)
        EXPECT_EQ(os::TerritoryFromLocale(r.locale), r.territory) << r.locale;
}

TEST(OsSystem, LanguageFromLocale) {
    const struct {
        const char* locale;
        const char* language;
    } rows[] = {
        {"ko_KR.UTF-8", "ko"}, {"zh_TW", "zh"}, {"PT_br.utf8@euro", "pt"}, {"fil_PH", "fil"},
        {"de", "de"},          {"C", ""},       {"C.UTF-8", ""},           {"POSIX", ""},
        {"e1_US", ""},         {"", ""},
    };
    for (const auto& r : rows)
        EXPECT_EQ(os::LanguageFromLocale(r.locale), r.language) << r.locale;
    EXPECT_EQ(os::LanguageFromLocale(nullptr), "");
}

TEST(OsSystem, UserTerritoryFollowsTheLocaleVariables) {
    const std::string saved[3] = {os::GetEnv("LC_ALL") ? os::GetEnv("LC_ALL") : "",
                                  os::GetEnv("LC_MESSAGES") ? os::GetEnv("LC_MESSAGES") : "",
                                  os::GetEnv("LANG") ? os::GetEnv("LANG") : ""};
    os::UnsetEnv("LC_ALL");
    os::UnsetEnv("LC_MESSAGES");
    os::UnsetEnv("LANG");
    EXPECT_EQ(os::GetUserTerritory(), "OTHER");
    os::SetEnv("LANG", "en_GB.UTF-8");
    EXPECT_EQ(os::GetUserTerritory(), "GB");
    os::SetEnv("LC_MESSAGES", "ko_KR.UTF-8");
    EXPECT_EQ(os::GetUserTerritory(), "KR");
    EXPECT_EQ(os::GetUserLanguage(), "ko");
    os::SetEnv("LC_ALL", "C");
    EXPECT_EQ(os::GetUserTerritory(), "OTHER");
    EXPECT_EQ(os::GetUserLanguage(), "");
    const char* names[3] = {"LC_ALL", "LC_MESSAGES", "LANG"};
    for (int i = 0; i < 3; ++i) {
        if (saved[i].empty())
            os::UnsetEnv(names[i]);
        else
            os::SetEnv(names[i], saved[i].c_str());
    }
}

TEST(OsSystem, Environment) {
    EXPECT_EQ(os::GetEnv("QV_OS_TEST_UNSET_VARIABLE"), nullptr);
    EXPECT_TRUE(os::SetEnv("QV_OS_TEST_VARIABLE", "1yes"));
    EXPECT_STREQ(os::GetEnv("QV_OS_TEST_VARIABLE"), "1yes");
    EXPECT_TRUE(os::UnsetEnv("QV_OS_TEST_VARIABLE"));
    EXPECT_EQ(os::GetEnv("QV_OS_TEST_VARIABLE"), nullptr);
    EXPECT_EQ(os::GetEnv(nullptr), nullptr);
}

std::string gBoxTitle, gBoxText;
os::MessageBoxIcon gBoxIcon = os::MessageBoxIcon::eError;

TEST(OsSystem, MessageBoxGoesToStderrOrHandler) {
    testing::internal::CaptureStderr();
    os::ShowMessageBox("Command Line Error", "bad command");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[Command Line Error] bad command\n");
    os::SetMessageBoxHandler([](const char* t, const char* x, os::MessageBoxIcon icon) {
        gBoxTitle = t;
        gBoxText = x;
        gBoxIcon = icon;
    });
    os::ShowMessageBox("Title", "Text");
    EXPECT_EQ(gBoxTitle, "Title");
    EXPECT_EQ(gBoxText, "Text");
    EXPECT_EQ(gBoxIcon, os::MessageBoxIcon::eInformation) << "the plain box";
    os::ShowMessageBox("Title", "Careful", os::MessageBoxIcon::eWarning);
    os::SetMessageBoxHandler(nullptr);
    EXPECT_EQ(gBoxIcon, os::MessageBoxIcon::eWarning);
}

TEST(OsHeap, FiguresAndRawBlocks) {
    os::MemoryFigures real = os::QueryMemoryFigures();
    EXPECT_TRUE(real.ok);
    EXPECT_GT(real.totalPhysical, 0u);
    EXPECT_GT(real.totalVirtual, 0u);
    os::MemoryFigures fake{true, 123, 456};
    os::SetMemoryFiguresOverride(&fake);
    EXPECT_EQ(os::QueryMemoryFigures().totalPhysical, 123u);
    os::SetMemoryFiguresOverride(nullptr);
    EXPECT_EQ(os::QueryMemoryFigures().totalPhysical, real.totalPhysical);

    os::PrivateHeap* heap = os::HeapCreate();
    ASSERT_NE(heap, nullptr);
    os::HeapLock(heap);
    void* p = os::HeapAlloc(heap, 40);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u);
    p = os::HeapReAlloc(heap, p, 4000);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u);
    os::HeapFree(heap, p);
    os::HeapUnlock(heap);
    os::HeapDestroy(heap);
}

// The C library's heap figures (mallinfo2) describe its own allocator: under
// a sanitizer, whose allocator stands in for it, the block is still handed
// out, written and taken back, but the figures are not read.
TEST(OsHeap, MiddleSizedBlocksStayInTheHeapAndItsFreedTopIsKept) {
    constexpr bool kSanitizerAllocator = QV_ADDRESS_SANITIZER || QV_THREAD_SANITIZER;
    os::PrivateHeap* heap = os::HeapCreate();
    ASSERT_NE(heap, nullptr);
    const size_t kBlock = 8u << 20;
    const struct mallinfo2 before = mallinfo2();
    void* p = os::HeapAlloc(heap, kBlock);
    ASSERT_NE(p, nullptr);
    std::memset(p, 1, kBlock);
    // Not a mapping of its own...
    if (!kSanitizerAllocator) EXPECT_EQ(mallinfo2().hblkhd, before.hblkhd);
    os::HeapFree(heap, p);
    // ...and once freed, the heap keeps the memory instead of shrinking.
    if (!kSanitizerAllocator) EXPECT_GE(mallinfo2().keepcost, kBlock);
    os::HeapDestroy(heap);
    if (kSanitizerAllocator) GTEST_SKIP() << "the sanitizer's allocator stands in for the C library's heap";
}

}  // namespace
