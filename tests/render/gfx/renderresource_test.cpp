// Render resources: destruction on the main thread, the render thread and a
// worker with and without a render thread, the no-GPU-wait flag, the deferred
// release by frames, and the broadcasts with resources made meanwhile.
#include "gameengine/render/gfx/k7renderresource.h"

#include <gtest/gtest.h>

#include <vector>

#include "gameengine/core/base/thread.h"
#include "gameengine/render/renderobjects/rendermesh.h"
#include "gameengine/render/gfx/renderthread.h"

namespace renderresource_test {

// What happened to a probe, kept outside it so that it outlives the probe.
struct Trace {
    int requested = 0, deferred = 0, broadcast1 = 0, broadcast2 = 0;
    bool deleted = false;
};

// Each hook and the destructor write through mpTrace, so the Trace has to be declared before the
// probe and the probe has to be gone before the Trace leaves scope.
class Probe : public K7RenderResource {
public:
    explicit Probe(Trace* t, bool noWaitOnRequest = false) : mpTrace(t), mbNoWait(noWaitOnRequest) {}
    ~Probe() override { mpTrace->deleted = true; }
    void OnDestroyRequested() override {
        ++mpTrace->requested;
        // The flag is set only here, inside the request hook, so Destroy has to read the flags
        // after calling the hook for the deletion without a wait to work.
        if (mbNoWait) SetFlags(eFlag_NoGpuWait);
    }
    void OnDeferredDelete() override { ++mpTrace->deferred; }
    void OnBroadcast1() override {
        ++mpTrace->broadcast1;
        // This runs while the manager is walking its list. With mpMakeDuring still set, a second
        // Broadcast1 would make another probe and overwrite mpMade, losing the first.
        if (mpMakeDuring) mpMade = new Probe(mpMakeDuring);
    }
    void OnBroadcast2() override { ++mpTrace->broadcast2; }

    Trace* mpTrace;
    bool mbNoWait;
    Trace* mpMakeDuring = nullptr;
    Probe* mpMade = nullptr;
};

bool gRenderThreadExists = false;
// The lambda captures nothing and reads the global, so a test can change the answer halfway
// without installing the hooks again.
const RenderThread::Hooks kHooks{[] { return gRenderThreadExists; }, nullptr, nullptr, nullptr};

// Joins before returning, so the caller can check the trace and the list counts without further
// synchronisation. The ASSERT leaves only this helper: after a failed Create the test body goes
// on.
void RunOnThread(int32_t role, void (*entry)(void*), void* user) {
    ThreadParams p;
    p.mpEntry = entry;
    p.mpUserData = user;
    p.mRole = role;
    Thread* t = Thread::Create(p);
    ASSERT_NE(t, nullptr);
    t->Join();
    delete t;
}

// The pointer must have been passed in as a Probe*, because the cast from void* is only valid back
// to the type it came from.
void DestroyProbe(void* probe) { K7RenderResource::Destroy(static_cast<Probe*>(probe)); }

class RenderResources : public ::testing::Test {
protected:
    // The Shutdown before Create drops a manager left from earlier, so that each test counts from
    // empty lists.
    void SetUp() override {
        Thread::InitMainThread();
        K7RenderResourceManager::Shutdown();
        K7RenderResourceManager::Create();
        RenderThread::SetHooks(&kHooks);
        gRenderThreadExists = true;
    }
    void TearDown() override {
        gRenderThreadExists = false;
        RenderThread::SetHooks(nullptr);
        K7RenderResourceManager::Shutdown();
    }
    int32_t Count(int32_t list) { return K7RenderResourceManager::Get()->GetCount(list); }
};

using RenderResourceThreads = RenderResources;

TEST_F(RenderResources, MainThreadDestroysWaitForFramesAndTheGpu) {
    Trace t;
    Probe* p = new Probe(&t);
    EXPECT_EQ(p->GetListIndex(), K7RenderResourceManager::eList_Live);
    EXPECT_EQ(Count(K7RenderResourceManager::eList_Live), 1);
    K7RenderResource::MarkUsedInFrame(p, 10);
    K7RenderResource::MarkUsedInFrame(p, 7);  // never lowered
    EXPECT_EQ(p->GetLastUsedFrame(), 10u);
    // The GPU frame is a second, separate mark: the resource now waits for frame 10 on the CPU
    // side and for frame 5 on the GPU side.
    K7RenderResource::SetGpuFrame(p, 5);
    K7RenderResource::Destroy(p);
    EXPECT_EQ(t.requested, 1);
    EXPECT_FALSE(t.deleted);
    EXPECT_TRUE(p->GetFlags() & K7RenderResource::eFlag_DestroyRequested);
    EXPECT_EQ(Count(K7RenderResourceManager::eList_DestroyPending), 1);
    EXPECT_EQ(Count(K7RenderResourceManager::eList_Live), 0);

    // Each of these two calls meets one condition and misses the other: 9 is below 10 although 100
    // covers 5, then 100 covers 10 although 4 is below 5. Both have to hold.
    K7RenderResourceManager::ProcessDeferredDestroys(9, 100);  // a frame may still use it
    K7RenderResourceManager::ProcessDeferredDestroys(100, 4);  // the GPU may still use it
    EXPECT_FALSE(t.deleted);
    EXPECT_EQ(p->GetListIndex(), K7RenderResourceManager::eList_DestroyPending);
    // Both limits are inclusive: 10 and 5 equal the marks exactly, and that is enough.
    K7RenderResourceManager::ProcessDeferredDestroys(10, 5);
    EXPECT_TRUE(t.deleted);
    EXPECT_EQ(t.deferred, 1);
    EXPECT_EQ(Count(K7RenderResourceManager::eList_DestroyPending), 0);
}

TEST_F(RenderResources, NoGpuWaitDeletesAtOnce) {
    Trace t;
    K7RenderResource::Destroy(new Probe(&t, true));
    EXPECT_EQ(t.requested, 1);
    EXPECT_TRUE(t.deleted);
    EXPECT_EQ(Count(K7RenderResourceManager::eList_DestroyPending), 0);
}

// A mesh's parameter stores that recorded frames point into outlive the
// mesh: they wait with the deferred destroys (the bytes stay readable, which
// the sanitized build checks) and are freed once those run.
TEST_F(RenderResources, RetiredParameterStoresWaitForTheDeferredDestroys) {
    std::vector<ByteBuffer> stores(2);
    ASSERT_TRUE(stores[0].Allocate(256, nullptr, 16));
    ASSERT_TRUE(stores[1].Allocate(64, nullptr, 16));
    uint8_t* kept = stores[0].GetData();
    RenderObject_Mesh::RetireParameterStores(stores);
    EXPECT_TRUE(stores.empty());
    // Two stores were handed over but the count is 1: they share a single pending destroy.
    EXPECT_EQ(Count(K7RenderResourceManager::eList_DestroyPending), 1);
    kept[255] = 7;  // still owned by the pending destroy
    EXPECT_EQ(kept[255], 7);
    // Frames 0 and 0 are enough because the pending destroy carries no later mark.
    K7RenderResourceManager::ProcessDeferredDestroys(0, 0);
    EXPECT_EQ(Count(K7RenderResourceManager::eList_DestroyPending), 0);
    RenderObject_Mesh::RetireParameterStores(stores);  // nothing to retire: no destroy
    EXPECT_EQ(Count(K7RenderResourceManager::eList_DestroyPending), 0);
}

TEST_F(RenderResources, WithoutARenderThreadOrManagerDeletionIsImmediate) {
    gRenderThreadExists = false;
    Trace a;
    K7RenderResource::Destroy(new Probe(&a));
    EXPECT_TRUE(a.deleted);
    // An immediate deletion skips the request hook, so cleanup placed only in OnDestroyRequested
    // would not run on this path.
    EXPECT_EQ(a.requested, 0);
    gRenderThreadExists = true;
    K7RenderResourceManager::Shutdown();
    Trace b;
    Probe* p = new Probe(&b);
    // With no manager a new resource joins no list and reports -1, and destroying it must not
    // depend on list membership.
    EXPECT_EQ(p->GetListIndex(), -1);
    K7RenderResource::DestroyAndClear(p);
    EXPECT_EQ(p, nullptr);
    EXPECT_TRUE(b.deleted);
    K7RenderResource::Destroy(nullptr);
}

// A resource made while a broadcast walks the live list is parked in eList_BornInBroadcast and
// moved to the live list when the walk ends, so the walk never meets an entry added under it.
TEST_F(RenderResources, BroadcastsReachLiveResourcesAndAdoptNewOnes) {
    Trace a, b, made;
    Probe* pa = new Probe(&a);
    Probe* pb = new Probe(&b);
    pb->mpMakeDuring = &made;
    K7RenderResourceManager::Broadcast1();
    EXPECT_EQ(a.broadcast1, 1);
    EXPECT_EQ(b.broadcast1, 1);
    ASSERT_NE(pb->mpMade, nullptr);
    EXPECT_EQ(made.broadcast1, 0);  // made during the walk: not part of it
    EXPECT_EQ(pb->mpMade->GetListIndex(), K7RenderResourceManager::eList_Live);
    EXPECT_EQ(Count(K7RenderResourceManager::eList_BornInBroadcast), 0);
    // The three are pa, pb and the probe that pb made.
    EXPECT_EQ(Count(K7RenderResourceManager::eList_Live), 3);
    pb->mpMakeDuring = nullptr;
    K7RenderResourceManager::Broadcast2();
    EXPECT_EQ(made.broadcast2, 1);
    EXPECT_EQ(a.broadcast2, 1);
    // Plain delete also takes a resource off its list, as the final count of 0 shows. The made
    // probe goes first because it is reached through pb.
    delete pb->mpMade;
    delete pa;
    delete pb;
    EXPECT_EQ(Count(K7RenderResourceManager::eList_Live), 0);
}

TEST_F(RenderResourceThreads, TheRenderThreadDeletesAtOnce) {
    Trace t;
    Probe* p = new Probe(&t);
    // On the render thread the destroy neither waits for frames nor calls the request hook.
    RunOnThread(eThreadRole_Render, &DestroyProbe, p);
    EXPECT_TRUE(t.deleted);
    EXPECT_EQ(t.requested, 0);
}

TEST_F(RenderResourceThreads, WorkerDestroysWaitForTheMainThread) {
    Trace waits, quick;
    Probe* p = new Probe(&waits);
    Probe* q = new Probe(&quick, true);
    RunOnThread(eThreadRole_Worker, &DestroyProbe, p);
    RunOnThread(eThreadRole_Worker, &DestroyProbe, q);
    EXPECT_EQ(waits.requested, 0);
    // Both are parked, even the one that needs no wait: its flag is set by the request hook, which
    // has not run on the worker.
    EXPECT_EQ(Count(K7RenderResourceManager::eList_WorkerDestroyed), 2);
    // Run on the main thread, this calls the delayed hooks. The quick probe sets its flag and is
    // deleted here, while the other moves on to the pending list and needs ProcessDeferredDestroys
    // as well.
    K7RenderResourceManager::ProcessWorkerDestroys();
    EXPECT_EQ(waits.requested, 1);
    EXPECT_EQ(quick.requested, 1);
    EXPECT_TRUE(quick.deleted);
    EXPECT_FALSE(waits.deleted);
    EXPECT_EQ(Count(K7RenderResourceManager::eList_WorkerDestroyed), 0);
    EXPECT_EQ(Count(K7RenderResourceManager::eList_DestroyPending), 1);
    K7RenderResourceManager::ProcessDeferredDestroys(0, 0);
    EXPECT_TRUE(waits.deleted);

    // Without a render thread a worker deletes at once as well.
    gRenderThreadExists = false;
    Trace direct;
    RunOnThread(eThreadRole_Worker, &DestroyProbe, new Probe(&direct));
    EXPECT_TRUE(direct.deleted);
}

}  // namespace renderresource_test
