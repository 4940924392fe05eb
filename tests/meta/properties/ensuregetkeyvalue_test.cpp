// Property-set reads from other threads: the read runs on the main thread
// and its result comes back with the very action the caller holds, however
// many other actions complete before the caller looks at it.
#include <atomic>
#include <thread>

#include "gameengine/core/handles/mtqueuedaction.h"
#include "gameengine/meta/properties/ensuregetkeyvalue.h"
#include "meta/propertysetfixture.h"

namespace ensuregetkeyvalue_test {
namespace {

class Nothing final : public MTQueuedAction {
public:
    int32_t Execute() override { return 0; }
};

std::atomic<bool> gQueued{false};
std::atomic<bool> gFlooded{false};

// On the reading thread, right after its action was queued: the main thread
// runs it and then 70 more before the reader goes on.
void HoldTheReader() {
    if (Thread::IsMainThread()) return;
    gQueued = true;
    while (!gFlooded) std::this_thread::yield();
}

class EnsureGetKeyValueThreads : public propset_test::PropertySetTest {
protected:
    void SetUp() override {
        PropertySetTest::SetUp();
        Thread::InitMainThread();
        MTQueuedActionQueue::ClearQueues();
        set.SetKeyValue<int32_t>("Volume", -5);
        set.SetKeyValue<String>("Name", String("tester"));
    }
    void TearDown() override {
        MTQueuedActionQueue::SetQueuedHook(nullptr);
        MTQueuedActionQueue::ClearQueues();
        PropertySetTest::TearDown();
    }

    // Runs `read` on a thread while this (main) thread serves the queue.
    template <class Read>
    void OnWorker(Read read) {
        std::atomic<bool> done{false};
        std::thread worker([&] {
            read();
            done = true;
        });
        while (!done) MTQueuedActionQueue::ProcessMainQueue(6);
        worker.join();
    }

    PropertySet set;
};

TEST_F(EnsureGetKeyValueThreads, AWorkerGetsTheValueOrLearnsTheKeyIsMissing) {
    int32_t volume = 0, missing = 42;
    String name;
    bool foundVolume = false, foundMissing = true, foundName = false;
    OnWorker([&] {
        foundVolume = MTEnsureGetKeyValue<int32_t>(&set, "Volume", &volume);
        foundMissing = MTEnsureGetKeyValue<int32_t>(&set, "Nothing", &missing);
        foundName = MTEnsureGetKeyValue<String>(&set, "Name", &name);
    });
    EXPECT_TRUE(foundVolume);
    EXPECT_EQ(volume, -5);
    EXPECT_FALSE(foundMissing);
    EXPECT_EQ(missing, 42) << "left untouched";
    EXPECT_TRUE(foundName);
    EXPECT_EQ(name, String("tester"));

    float asFloat = 1.5f;
    EXPECT_FALSE(MTEnsureGetKeyValue<float>(&set, "Volume", &asFloat)) << "another type counts as absent";
    EXPECT_EQ(asFloat, 1.5f);
}

TEST_F(EnsureGetKeyValueThreads, TheValueSurvivesSixtyFourLaterCompletions) {
    gQueued = false;
    gFlooded = false;
    MTQueuedActionQueue::SetQueuedHook(&HoldTheReader);
    int32_t volume = 0;
    bool found = false;
    std::thread reader([&] { found = MTEnsureGetKeyValue<int32_t>(&set, "Volume", &volume); });
    while (!gQueued) std::this_thread::yield();
    MTQueuedActionQueue::ProcessMainQueue(MTQueuedActionQueue::kUnlimited);  // the read itself
    MTQueuedActionQueue& queue = MTQueuedActionQueue::GetMainQueue();
    for (int i = 0; i < MTQueuedActionQueue::kCompletedKept + 6; ++i) queue.Enqueue(Ptr<MTQueuedAction>(new Nothing));
    MTQueuedActionQueue::ProcessMainQueue(MTQueuedActionQueue::kUnlimited);
    gFlooded = true;
    reader.join();
    EXPECT_TRUE(found);
    EXPECT_EQ(volume, -5);
}

}  // namespace
}  // namespace ensuregetkeyvalue_test
