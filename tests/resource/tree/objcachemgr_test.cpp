// The object cache manager: memory checks and reclaiming with injected
// memory figures, the unload order, the background queues, the explicit
// operations; and loads handed from workers to the main thread while it
// manages memory.
#include "gameengine/resource/tree/objcachemgr.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/jobtest.h"
#include "gameengine/core/handles/clockregistry.h"
#include "gameengine/core/log/debuglog.h"
#include "gameengine/core/jobs/jobscheduler.h"
#include "gameengine/core/handles/mtqueuedaction.h"
#include "gameengine/core/diag/rendermemory.h"
#include "gameengine/stream/cachepageallocator.h"
#include "resource/handletest.h"
#include "stream/resourcetest.h"

using namespace handletest;

namespace objcachemgr_test {
// A test type under the dialog's stored name, which the flush treats apart.
struct TestDlg : TestObject {};
}  // namespace objcachemgr_test

QV_META_TYPE_NAME(objcachemgr_test::TestDlg, "class Dlg");
template <>
struct MetaType<objcachemgr_test::TestDlg> {
    static void RegisterMetaClass(MetaClassDescription* d) {
        handletest::InstallTestOperations<objcachemgr_test::TestDlg>(d);
    }
};

namespace {

class ObjCacheMgrTest : public HandleTest {
protected:
    // Loads the names of `location` as records of `type`, each last used at
    // the frame given.
    template <class T>
    Handle<T> Loaded(const std::string& name, MetaClassDescription* type, int32_t lastUsed) {
        Handle<T> h(ResourceAddress(Symbol(name.c_str())), type);
        EXPECT_NE(h.GetObject(), nullptr) << name;
        h.GetObjectInfo()->mLastUsedFrame = lastUsed;
        return h;
    }
    std::vector<std::string> Deleted() {
        std::lock_guard<std::mutex> l(gCounters.logLock);
        return gCounters.deleted;
    }
};

TEST_F(ObjCacheMgrTest, ReclaimHeapUnloadsInItsOrderAndNeverScenes) {
    AddLocation("<A>/", {"a_1000", "b_2000", "c_1000", "d_3000", "scene_5000", "recent_4000"});
    gCurrentFrame = 1000;
    auto a = Loaded<TestRes>("a_1000", ResType(), 900);
    auto b = Loaded<TestRes>("b_2000", ResType(), 950);
    auto c = Loaded<TestRes>("c_1000", ResType(), 950);
    auto d = Loaded<TestRes>("d_3000", ResType(), 800);
    auto scene = Loaded<TestScene>("scene_5000", SceneType(), 990);
    auto recent = Loaded<TestRes>("recent_4000", ResType(), 1000);
    gRenderStamp.fetch_add(1);
    env.base = 10000;
    const int64_t used = cache->GetHeapAllocated();
    EXPECT_EQ(used, 10000 + 16000);

    // Most recently used first, equal frames smaller first, until the target.
    EXPECT_TRUE(cache->ReclaimHeap(3500, false));
    EXPECT_EQ(Deleted(), (std::vector<std::string>{"c_1000", "b_2000", "a_1000"}));
    EXPECT_GT(env.trims, 0);
    // The recent list goes only when asked for; the scene never.
    EXPECT_FALSE(cache->ReclaimHeap(1000000, false));
    EXPECT_EQ(Deleted().size(), 4u);
    EXPECT_FALSE(cache->ReclaimHeap(1000000, true));
    EXPECT_EQ(Deleted(), (std::vector<std::string>{"c_1000", "b_2000", "a_1000", "d_3000", "recent_4000"}));
    EXPECT_TRUE(scene.IsLoaded());
}

TEST_F(ObjCacheMgrTest, ManageMemoryDoesNothingWhileMemoryIsPlentiful) {
    AddLocation("<A>/", {"x_1000", "y_1000"});
    auto x = Loaded<TestRes>("x_1000", ResType(), 1);
    auto y = Loaded<TestRes>("y_1000", ResType(), 1);
    gRenderStamp.fetch_add(1);
    env.budget = 1000000;
    cache->ManageMemory(0);
    cache->Update();
    EXPECT_EQ(gCounters.deletes, 0);
    EXPECT_EQ(env.trims, 0);
}

TEST_F(ObjCacheMgrTest, ManageMemoryInsideALoadKeepsWhatThisFrameFetched) {
    AddLocation("<A>/", {"old_1000", "fresh_1000", "stage_1000"});
    gCurrentFrame = 500;
    auto old = Loaded<TestRes>("old_1000", ResType(), 100);
    auto fresh = Loaded<TestRes>("fresh_1000", ResType(), 500);
    auto stage = Loaded<TestScene>("stage_1000", SceneType(), 100);
    gRenderStamp.fetch_add(1);
    env.budget = 100000;
    env.base = 99000;
    env.warnings = 2;
    env.pressure = 20;  // forceful: recent objects would go too
    cache->ManageMemory(0, true);
    EXPECT_FALSE(old.IsLoaded());
    EXPECT_TRUE(fresh.IsLoaded());
    EXPECT_TRUE(stage.IsLoaded());
    cache->ManageMemory(0);
    EXPECT_FALSE(fresh.IsLoaded());
    EXPECT_TRUE(stage.IsLoaded());
}

// The low-memory report is a debug line, once per frame with warnings.
std::vector<std::string>* gObjCacheMgrTestDebugLines = nullptr;

void ObjCacheMgrTestKeepDebugLine(int32_t level, const char* text, void*) {
    if (gObjCacheMgrTestDebugLines && level == eDebugLog_Debug) gObjCacheMgrTestDebugLines->push_back(text);
}

TEST_F(ObjCacheMgrTest, LowMemoryWarningsAreReportedOnTheDebugLogOncePerFrame) {
    std::vector<std::string> lines;
    gObjCacheMgrTestDebugLines = &lines;
    SetDebugLogSink(&ObjCacheMgrTestKeepDebugLine, nullptr);
    env.budget = 1000000;
    gCurrentFrame = 40;
    cache->ManageMemory(0);  // no warnings: nothing to report
    env.warnings = 3;
    env.pressure = 2;
    cache->ManageMemory(1);
    cache->ManageMemory(0);  // the same frame
    gCurrentFrame = 41;
    cache->ManageMemory(0);
    SetDebugLogSink(nullptr, nullptr);
    gObjCacheMgrTestDebugLines = nullptr;
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "Received 3 low memory warnings this frame, current memory pressure is 3\n",
                         "Received 3 low memory warnings this frame, current memory pressure is 2\n"}));
}

// A record's load asks the running cache to make room before it reads.
TEST_F(ObjCacheMgrTest, ALoadMakesRoomFirstAndKeepsWhatThisFrameFetched) {
    AddLocation("<A>/", {"old_1000", "fresh_1000", "next_1000"});
    gCurrentFrame = 500;
    auto old = Loaded<TestRes>("old_1000", ResType(), 100);
    auto fresh = Loaded<TestRes>("fresh_1000", ResType(), 500);
    gRenderStamp.fetch_add(1);
    env.budget = 100000;
    env.base = 99000;
    env.warnings = 2;
    env.pressure = 20;
    auto next = Loaded<TestRes>("next_1000", ResType(), 500);
    EXPECT_FALSE(old.IsLoaded());
    EXPECT_TRUE(fresh.IsLoaded());
    EXPECT_TRUE(next.IsLoaded());
}

TEST_F(ObjCacheMgrTest, TheUnloadQueueUnloadsOnlyFromAnExpiredHead) {
    AddLocation("<A>/", {"q1_1000", "q2_1000", "q3_1000"});
    gCurrentFrame = 1000;
    std::vector<Handle<TestRes>> handles;
    for (const char* n : {"q1_1000", "q2_1000", "q3_1000"})
        handles.push_back(Loaded<TestRes>(n, ResType(), 900));
    gRenderStamp.fetch_add(1);
    cache->ProcessQueue(cache->GetMainQueue());
    UnloadQueueStatistics s = cache->GetQueueStatistics(false);
    EXPECT_EQ(s.mTotal, 3);
    EXPECT_EQ(s.mOld, 3);
    EXPECT_EQ(s.mExpired, 0);
    EXPECT_EQ(gCounters.deletes, 0);
    for (auto& h : handles)
        EXPECT_TRUE(h.GetObjectInfo()->HasFlags(HandleObjectInfo::eInUnloadQueue));

    // Keep-alive run out: the head unloads.
    gPreloadBatch = 5;
    for (auto& h : handles)
        h.GetObjectInfo()->mKeepUntil = 1;
    cache->ProcessQueue(cache->GetMainQueue());
    EXPECT_EQ(gCounters.deletes, 3);
    EXPECT_EQ(cache->GetQueueStatistics(false).mTotal, 0);
    for (auto& h : handles) {
        EXPECT_FALSE(h.GetObjectInfo()->HasFlags(HandleObjectInfo::eInUnloadQueue));
        EXPECT_EQ(h.GetObjectInfo()->GetRefCount(), 2);
    }
}

TEST_F(ObjCacheMgrTest, FlushAndUnloadWalks) {
    EXPECT_EQ(cache->FlushAll(), 0);
    AddLocation("<A>/", {"f1_1000", "f2_1000", "s1_1000"});
    {
        auto f1 = Loaded<TestRes>("f1_1000", ResType(), 1);
        auto f2 = Loaded<TestRes>("f2_1000", ResType(), 1);
        auto s1 = Loaded<TestScene>("s1_1000", SceneType(), 1);
        gRenderStamp.fetch_add(1);
        f2.GetObjectInfo()->SetPersistent(true);
        EXPECT_EQ(cache->UnloadUnusedObjectsOfType(ResType()), 1);
        EXPECT_TRUE(f2.IsLoaded());
        EXPECT_EQ(HandleObjectTable::Count(), 3);
        cache->ClearPersistent();
    }
    // The unload walks drop the records they empty; nothing is left over.
    EXPECT_EQ(cache->FlushAll(), 0);
    EXPECT_EQ(HandleObjectTable::Count(), 0);
    EXPECT_EQ(gCounters.deletes, 3);
}

// A record can pass the walk's check and still refuse the unload itself (a
// loaded object whose record also says it needs loading): such an unload is
// not counted, and the object stays.
TEST_F(ObjCacheMgrTest, UnloadsThatFailAreNotCounted) {
    AddLocation("<A>/", {"f1_1000", "f2_1000"});
    auto f1 = Loaded<TestRes>("f1_1000", ResType(), 1);
    auto f2 = Loaded<TestRes>("f2_1000", ResType(), 1);
    gRenderStamp.fetch_add(1);
    for (uint32_t refusing :
         {uint32_t(HandleObjectInfo::eNeedsLoad), uint32_t(HandleObjectInfo::eLoadFailed)}) {
        f1.GetObjectInfo()->SetFlags(refusing);
        ASSERT_TRUE(f1.GetObjectInfo()->CanUnload());
        const int32_t others = f2.IsLoaded() ? 1 : 0;
        EXPECT_EQ(cache->UnloadUnusedObjectsOfType(ResType()), others);
        EXPECT_FALSE(f2.IsLoaded());
        EXPECT_NE(f1.GetObjectInfo()->GetLoadedObject(), nullptr);
        f1.GetObjectInfo()->ClearFlags(refusing);
    }
    EXPECT_EQ(cache->UnloadUnusedObjectsOfType(ResType()), 1);
    EXPECT_EQ(f1.GetObjectInfo()->GetLoadedObject(), nullptr);
}

// The walk over a location counts every record it tries, also one whose
// unload then refuses; records of other locations are left alone.
TEST_F(ObjCacheMgrTest, TheLocationWalkCountsEveryRecordItTries) {
    AddLocation("<A>/", {"l1_1000", "l2_1000"});
    AddLocation("<B>/", {"other_1000"});
    auto l1 = Loaded<TestRes>("l1_1000", ResType(), 1);
    auto l2 = Loaded<TestRes>("l2_1000", ResType(), 1);
    auto other = Loaded<TestRes>("other_1000", ResType(), 1);
    gRenderStamp.fetch_add(1);
    const ResourceAddress place = l1.GetObjectInfo()->GetLocationAddress();
    ASSERT_EQ(l2.GetObjectInfo()->GetLocationAddress(), place);
    ASSERT_FALSE(other.GetObjectInfo()->GetLocationAddress() == place);
    l1.GetObjectInfo()->SetFlags(HandleObjectInfo::eNeedsLoad);  // its unload refuses
    EXPECT_EQ(cache->UnloadAtLocation(place), 2);
    EXPECT_NE(l1.GetObjectInfo()->GetLoadedObject(), nullptr);
    EXPECT_FALSE(l2.IsLoaded());
    EXPECT_TRUE(other.IsLoaded());
    l1.GetObjectInfo()->ClearFlags(HandleObjectInfo::eNeedsLoad);
}

// After the resource sets change, a record still held looks its name up
// again: it follows the name to the location that holds it now, rather than
// keeping one that no longer does. Records nothing holds leave the table.
TEST_F(ObjCacheMgrTest, RefreshedRecordsFollowTheirNameToItsLocationNow) {
    FakeLocation* before = AddLocation("<A>/", {"moved.res", "dropped.res"});
    Handle<TestRes> held(ResourceAddress(Name("moved.res")), ResType());
    {
        Handle<TestRes> dropped(ResourceAddress(Name("dropped.res")), ResType());
    }
    ASSERT_EQ(held.GetObjectInfo()->GetLocationAddress(), before->GetAddress());
    ASSERT_EQ(HandleObjectTable::Count(), 2);
    before->DeleteResource(Name("moved.res"));
    FakeLocation* now = AddLocation("<B>/", {"moved.res"});
    ObjCacheMgr::RefreshLocations();
    EXPECT_EQ(held.GetObjectInfo()->GetLocationAddress(), now->GetAddress());
    EXPECT_EQ(HandleObjectTable::Count(), 1);
}

TEST_F(ObjCacheMgrTest, RetryFailedLoadsMarksThemForLoading) {
    AddLocation("<A>/", {"retry.res"});
    Handle<TestRes> h(ResourceAddress(Name("retry.res")), ResType());
    gCounters.failLoads = true;
    EXPECT_EQ(h.GetObject(), nullptr);
    gCounters.failLoads = false;
    cache->RetryFailedLoads();
    EXPECT_NE(h.GetObject(), nullptr);
}

// What the flush of unused objects unloads: old enough, unlocked, not drawn
// in the frame being rendered, past its keep-until stamp when that is asked
// for, and not a resident record unless it is a dialog.
TEST_F(ObjCacheMgrTest, TheFlushUnloadsOnlyWhatNothingKeeps) {
    AddLocation("<A>/", {"old_10", "recent_10", "drawn_10", "locked_10", "kept_10", "resident_10", "dlg_10"});
    const struct {
        const char* mName;
        bool mDialog;
        bool mUnloaded;
        void (*mpPrepare)(HandleObjectInfo* info);
    } kCases[] = {
        {"old_10", false, true, [](HandleObjectInfo*) {}},
        {"recent_10", false, false, [](HandleObjectInfo* info) { info->mLastUsedFrame = 995; }},
        {"drawn_10", false, false, [](HandleObjectInfo* info) { info->StampRender(); }},
        {"locked_10", false, false, [](HandleObjectInfo* info) { info->AdjustLockCount(1); }},
        {"kept_10", false, false, [](HandleObjectInfo* info) { info->mKeepUntil = 4; }},
        {"resident_10", false, false, [](HandleObjectInfo* info) { info->SetResident(true); }},
        {"dlg_10", true, true, [](HandleObjectInfo* info) { info->SetResident(true); }},
    };
    std::vector<HandleBase> handles;
    for (const auto& c : kCases)
        handles.push_back(c.mDialog ? HandleBase(Loaded<objcachemgr_test::TestDlg>(
                                          c.mName, GetMetaClassDescription<objcachemgr_test::TestDlg>(), 900))
                                    : HandleBase(Loaded<TestRes>(c.mName, ResType(), 900)));
    // Loading stamps the frame being rendered and keeps the record for the
    // batch; the next frame and batch begin.
    gRenderStamp.fetch_add(1);
    gPreloadBatch = 4;
    for (size_t i = 0; i < handles.size(); ++i)
        kCases[i].mpPrepare(handles[i].GetObjectInfo());
    cache->FlushUnusedObjects(10, true);
    for (size_t i = 0; i < handles.size(); ++i)
        EXPECT_EQ(handles[i].IsLoaded(), !kCases[i].mUnloaded) << kCases[i].mName;
    handles[3].GetObjectInfo()->AdjustLockCount(-1);
    // Without the keep-until test the kept record goes too.
    cache->FlushUnusedObjects(10, false);
    EXPECT_FALSE(handles[4].IsLoaded());
    EXPECT_TRUE(handles[1].IsLoaded());
}

// A record only the table refers to and that holds no object leaves the
// table on the visit; one somebody still holds stays.
TEST_F(ObjCacheMgrTest, TheFlushDropsRecordsNobodyHolds) {
    AddLocation("<A>/", {"a_10", "b_10"});
    { Handle<TestRes> dropped(ResourceAddress(Name("a_10")), ResType()); }
    Handle<TestRes> held(ResourceAddress(Name("b_10")), ResType());
    EXPECT_EQ(HandleObjectTable::Count(), 2);
    cache->FlushUnusedObjects(0, false);
    EXPECT_EQ(HandleObjectTable::Count(), 1);
    EXPECT_FALSE(HandleBase::NameExists(Symbol("a_10")));
    EXPECT_TRUE(held.IsInTable());
}

// A loaded record that only the table refers to is unloaded by the flush and
// leaves the table in the same flush; one still held is unloaded and stays.
TEST_F(ObjCacheMgrTest, TheFlushDropsTheRecordsItUnloadsThatNobodyHolds) {
    AddLocation("<A>/", {"alone_10", "held_10"});
    { Handle<TestRes> alone = Loaded<TestRes>("alone_10", ResType(), 900); }
    Handle<TestRes> held = Loaded<TestRes>("held_10", ResType(), 900);
    gRenderStamp.fetch_add(1);
    ASSERT_TRUE(HandleBase::NameExists(Symbol("alone_10")));
    const int32_t records = HandleObjectTable::Count();
    cache->FlushUnusedObjects(10, false);
    EXPECT_FALSE(held.IsLoaded());
    EXPECT_TRUE(held.IsInTable());
    EXPECT_FALSE(HandleBase::NameExists(Symbol("alone_10")));
    EXPECT_EQ(HandleObjectTable::Count(), records - 1);
}

// The visitor of the flush, one record at a time: every visit counts, a
// chosen record is counted and kept for its unload, and a record only the
// table holds that is neither loaded nor persistent is removed.
TEST_F(ObjCacheMgrTest, TheFlushVisitorCountsItsVisitsAndUnloads) {
    AddLocation("<A>/", {"ripe_10", "locked_10", "bare_10"});
    Handle<TestRes> ripe = Loaded<TestRes>("ripe_10", ResType(), 900);
    Handle<TestRes> locked = Loaded<TestRes>("locked_10", ResType(), 900);
    gRenderStamp.fetch_add(1);
    locked.GetObjectInfo()->AdjustLockCount(1);
    HandleObjectInfo* bare = nullptr;
    {
        Handle<TestRes> h(ResourceAddress(Name("bare_10")), ResType());
        bare = h.GetObjectInfo();
    }
    ObjCacheMgr::FlushContext context;
    context.mMinAgeFrames = 10;
    EXPECT_EQ(ObjCacheMgr::FlushVisitor(ripe.GetObjectInfo(), &context), HandleObjectTable::eVisit_Next);
    EXPECT_EQ(ObjCacheMgr::FlushVisitor(locked.GetObjectInfo(), &context), HandleObjectTable::eVisit_Next);
    EXPECT_EQ(ObjCacheMgr::FlushVisitor(bare, &context), HandleObjectTable::eVisit_Remove);
    EXPECT_EQ(context.mVisited, 3);
    EXPECT_EQ(context.mUnloaded, 1);
    ASSERT_EQ(context.mUnloads.size(), 1u);
    EXPECT_EQ(context.mUnloads[0].GetObjectInfo(), ripe.GetObjectInfo());
    // An age the record has not reached spares it.
    ObjCacheMgr::FlushContext young;
    young.mMinAgeFrames = 100000;
    ObjCacheMgr::FlushVisitor(ripe.GetObjectInfo(), &young);
    EXPECT_EQ(young.mUnloaded, 0);
    locked.GetObjectInfo()->AdjustLockCount(-1);
}

// The not operator: true for the empty handle; a loaded record stamped with
// the frame; an unloaded one loaded again; one with nothing to load from
// answers true without trying.
TEST_F(ObjCacheMgrTest, TheNotOperatorLoadsWhatCanBeLoaded) {
    EXPECT_TRUE(!HandleBase());
    AddLocation("<A>/", {"here_10", "failed_10"});
    Handle<TestRes> here = Loaded<TestRes>("here_10", ResType(), 900);
    EXPECT_FALSE(!here);
    EXPECT_EQ(here.GetObjectInfo()->mLastUsedFrame.load(), 1000);
    gRenderStamp.fetch_add(1);
    ASSERT_TRUE(here.GetObjectInfo()->Unload());
    const int loads = gCounters.loads;
    EXPECT_FALSE(!here);
    EXPECT_EQ(gCounters.loads, loads + 1);
    EXPECT_TRUE(here.IsLoaded());

    Handle<TestRes> failed(ResourceAddress(Name("failed_10")), ResType());
    gCounters.failLoads = true;
    EXPECT_EQ(failed.GetObject(), nullptr);
    gCounters.failLoads = false;
    const int tried = gCounters.loads;
    EXPECT_TRUE(!failed);
    EXPECT_EQ(gCounters.loads, tried);
}

TEST_F(ObjCacheMgrTest, EmbeddedObjectsArePersistentAndLocked) {
    TestRes object;
    HandleBase h;
    HandleObjectTable::RegisterEmbeddedObject(h, Symbol("\"1:mMember\" Embedded Resource"), &object,
                                              ResType());
    HandleObjectInfo* info = h.GetObjectInfo();
    ASSERT_TRUE(info);
    EXPECT_TRUE(h.IsLoaded());
    EXPECT_TRUE(info->HasFlags(HandleObjectInfo::ePersistent | HandleObjectInfo::eFixedLocation));
    EXPECT_EQ(info->GetLockCount(), 1);
    EXPECT_EQ(h.GetObject(), &object);
    HandleObjectTable::ReleaseEmbeddedObject(Symbol("\"1:mMember\" Embedded Resource"));
    EXPECT_EQ(info->GetLockCount(), 0);
    EXPECT_FALSE(h.IsLoaded());
    EXPECT_EQ(info->GetLoadedObject(), nullptr);
}

// The cache's own entry points for embedded objects: each registration
// locks the record once more, each release lowers the lock and detaches the
// object; a name nobody registered is left alone.
TEST_F(ObjCacheMgrTest, TheCacheRegistersAndReleasesEmbeddedObjects) {
    TestRes object;
    const Symbol name("\"2:mMember\" Embedded Resource");
    HandleBase first;
    ObjCacheMgr::RegisterEmbeddedObject(first, name, &object, ResType());
    HandleObjectInfo* info = first.GetObjectInfo();
    ASSERT_TRUE(info && info != HandleObjectInfo::GetEmptyInfo());
    EXPECT_TRUE(info->HasFlags(HandleObjectInfo::ePersistent));
    EXPECT_TRUE(info->HasFlags(HandleObjectInfo::eLoaded));
    EXPECT_EQ(info->GetLockCount(), 1);
    EXPECT_EQ(info->GetLoadedObject(), &object);

    HandleBase second;
    ObjCacheMgr::RegisterEmbeddedObject(second, name, &object, ResType());
    EXPECT_EQ(second.GetObjectInfo(), info);
    EXPECT_EQ(info->GetLockCount(), 2);

    ObjCacheMgr::ReleaseEmbeddedObject(Symbol("never registered"));
    ObjCacheMgr::ReleaseEmbeddedObject(static_cast<HandleObjectInfo*>(nullptr));
    EXPECT_EQ(info->GetLockCount(), 2);

    ObjCacheMgr::ReleaseEmbeddedObject(info);
    EXPECT_EQ(info->GetLockCount(), 1);
    EXPECT_FALSE(info->HasFlags(HandleObjectInfo::ePersistent));
    EXPECT_EQ(info->GetLoadedObject(), nullptr);
    ObjCacheMgr::ReleaseEmbeddedObject(name);
    EXPECT_EQ(info->GetLockCount(), 0);
    EXPECT_TRUE(info->HasFlags(HandleObjectInfo::eNeedsLoad));
    EXPECT_TRUE(info->HasFlags(HandleObjectInfo::eUnloaded));
    EXPECT_FALSE(info->HasFlags(HandleObjectInfo::eLoaded));
}

TEST_F(ObjCacheMgrTest, DeleteObjectRemovesTheStoredResourceAndTheRecord) {
    FakeLocation* location = AddLocation("<A>/", {"gone.res"});
    Handle<TestRes> h(ResourceAddress(Name("gone.res")), ResType());
    ASSERT_NE(h.GetObject(), nullptr);
    gRenderStamp.fetch_add(1);
    EXPECT_TRUE(cache->DeleteObject(h));
    EXPECT_TRUE(h.IsEmpty());
    EXPECT_FALSE(location->HasResource(Symbol("gone.res")));
    EXPECT_EQ(HandleObjectTable::Count(), 0);
    EXPECT_EQ(gCounters.deletes, 1);
}

class FakeDevice : public RenderMemoryProvider {
public:
    RenderMemoryFigures GetMemoryStats() override { return {budget, used}; }
    uint64_t ReleasePooledMemory(uint64_t) override { return 0; }
    void FinishPendingDeletions() override {}
    uint64_t budget = 1000, used = 0;
};

TEST_F(ObjCacheMgrTest, VramIsLowBelowTheLowThreshold) {
    EXPECT_FALSE(cache->IsVramLow());
    FakeDevice device;
    RenderMemory::SetProvider(&device);
    device.used = 980;
    EXPECT_TRUE(cache->IsVramLow());
    device.used = 500;
    EXPECT_FALSE(cache->IsVramLow());
    device.budget = 0;
    EXPECT_FALSE(cache->IsVramLow());
    RenderMemory::SetProvider(nullptr);
}

TEST_F(ObjCacheMgrTest, ReclaimVramUnloadsDeviceResources) {
    FakeDevice device;
    RenderMemory::SetProvider(&device);
    AddLocation("<A>/", {"tex_600", "res_600"});
    auto tex = Loaded<TestTexture>("tex_600", TextureType(), 10);
    auto res = Loaded<TestRes>("res_600", ResType(), 10);
    gRenderStamp.fetch_add(1);
    device.used = 800;
    struct Unhook {
        ~Unhook() { RenderMemory::SetProvider(nullptr); }
    } unhook;
    // The device's figure does not move here, so the target is not reached.
    EXPECT_FALSE(cache->ReclaimVram(400, false));
    EXPECT_FALSE(tex.IsLoaded());
    EXPECT_TRUE(res.IsLoaded());
}

// The ordering passes on two queue entries: the earlier record Y at the
// front, the later X behind it; each case says whether X goes first.
TEST_F(ObjCacheMgrTest, TheOrderingPassesPutTheRecordThatGoesFirstAtTheFront) {
    AddLocation("<O>/", {"oy_1000", "ox_1000"});
    gCurrentFrame = 1000;
    gGameTime = 0.0f;
    std::atomic<float> clock{10.0f}, other{10.0f};
    const int32_t clockId = ClockRegistry::Register(&clock);
    const int32_t otherId = ClockRegistry::Register(&other);
    using Setup = std::function<void(HandleObjectInfo&)>;
    auto age = [](int32_t frames) { return [frames](HandleObjectInfo& r) { r.mLastUsedFrame = 1000 - frames; }; };
    auto kept = [](int32_t until) { return [until](HandleObjectInfo& r) { r.mKeepUntil = until; }; };
    auto stamp = [](int32_t id, float deadline) {
        return [id, deadline](HandleObjectInfo& r) {
            r.mLoadClockId = id;
            r.mLoadDeadline = deadline;
        };
    };
    auto needed = [](float at) { return [at](HandleObjectInfo& r) { r.mLoadStartTime = at; }; };
    auto both = [](Setup a, Setup b) { return [a, b](HandleObjectInfo& r) { a(r), b(r); }; };
    struct Case {
        const char* mWhat;
        int32_t mStampCounter;
        Setup mY, mX;
        bool mbXFirst;
    };
    const Case cases[] = {
        {"only Y's keep-until stamp has passed", 5, both(kept(1), age(5)), both(kept(9), age(5)), true},
        {"only X's keep-until stamp has passed", 5, both(kept(9), age(50)), both(kept(1), age(5)), false},
        {"below a stamp counter of 3 nothing is expired", 2, both(kept(1), age(5)), both(kept(9), age(5)), false},
        {"two urgent records: the larger remaining first", 0, stamp(clockId, 11), stamp(clockId, 13), true},
        {"two urgent records already in that order", 0, stamp(clockId, 13), stamp(clockId, 11), false},
        {"Y urgent, X without a stamp source", 0, stamp(clockId, 11), age(5), true},
        {"a float stamp of 0 is never urgent", 0, both(stamp(clockId, 0), age(10)), age(5), false},
        {"an unregistered stamp source is never urgent", 0, both(stamp(999999, 11), age(10)), age(5), false},
        {"used within 119 frames: the one used longer ago first", 0, age(10), age(50), true},
        {"used within 119 frames, already in that order", 0, age(50), age(10), false},
        {"Y stale, X younger", 0, age(200), age(5), true},
        {"Y stale, X stale and older", 0, age(200), age(300), false},
        {"a last use ahead of the frame is stale but its age compares signed", 0, age(-10), age(5), false},
        {"X stale, Y young", 0, age(5), age(200), false},
        {"Y needed later than X", 0, needed(20), needed(10), true},
        {"Y needed in the future, X not", 0, needed(20), age(5), true},
        {"X needed in the future, Y not", 0, age(5), needed(20), false},
    };
    Handle<TestRes> y = Loaded<TestRes>("oy_1000", ResType(), 1000);
    Handle<TestRes> x = Loaded<TestRes>("ox_1000", ResType(), 1000);
    UnloadQueue& queue = cache->GetMainQueue();
    for (const Case& c : cases) {
        gPreloadBatch = c.mStampCounter;
        for (HandleObjectInfo* r : {y.GetObjectInfo(), x.GetObjectInfo()}) {
            r->mKeepUntil = 0;
            r->mLoadStartTime = r->mLoadDeadline = 0.0f;
            r->mLoadClockId = 0;
            r->mLastUsedFrame = 1000;
        }
        c.mY(*y.GetObjectInfo());
        c.mX(*x.GetObjectInfo());
        queue.At(0) = y.GetObjectInfo();
        queue.At(1) = x.GetObjectInfo();
        queue.mCount = 2;
        ClockRegistry::Lock();
        cache->SortUnloadQueueWindow(queue, 1, 1);
        EXPECT_EQ(queue.At(0), y.GetObjectInfo()) << c.mWhat << ": an empty window changes nothing";
        cache->SortUnloadQueueWindow(queue, 0, 2);
        ClockRegistry::Unlock();
        EXPECT_EQ(queue.At(0), c.mbXFirst ? x.GetObjectInfo() : y.GetObjectInfo()) << c.mWhat;
    }
    // Records 64 apart meet in the strided pass, neighbours do not.
    queue.At(0) = y.GetObjectInfo();
    queue.At(1) = x.GetObjectInfo();
    queue.At(64) = x.GetObjectInfo();
    queue.mCount = 65;
    gPreloadBatch = 0;
    x.GetObjectInfo()->mLoadStartTime = 0.0f;
    y.GetObjectInfo()->mLastUsedFrame = 990;
    x.GetObjectInfo()->mLastUsedFrame = 950;
    ClockRegistry::Lock();
    cache->SortUnloadQueueStrided(queue, 0, 128);
    ClockRegistry::Unlock();
    EXPECT_EQ(queue.At(0), x.GetObjectInfo());
    EXPECT_EQ(queue.At(1), x.GetObjectInfo());
    EXPECT_EQ(queue.At(64), y.GetObjectInfo());
    // Unregistering one stamp source leaves the other's records urgent.
    ClockRegistry::Unregister(clockId);
    float left = 0.0f;
    EXPECT_FALSE(ClockRegistry::Read(clockId, &left));
    EXPECT_TRUE(ClockRegistry::Read(otherId, &left));
    ClockRegistry::Unregister(otherId);
    for (int64_t i = 0; i < queue.mCount; ++i)
        queue.At(i) = nullptr;
    queue.mCount = 0;
    gPreloadBatch = 0;
}

// Each service moves the ordering cursors on, whatever the queue holds: the
// strided pass's offset by one, the window by 32 while it covers a record
// and back to the front once it covers none.
TEST_F(ObjCacheMgrTest, EveryServiceMovesTheOrderingCursorsOnAlsoForAQueueOfOneOrNone) {
    AddLocation("<C>/", {"c1_1000"});
    gCurrentFrame = 1000;
    Handle<TestRes> held = Loaded<TestRes>("c1_1000", ResType(), 1000);
    UnloadQueue& queue = cache->GetMainQueue();
    struct Case {
        const char* mWhat;
        int32_t mCount;
        int64_t mStride, mWindow;
        int64_t mStrideAfter, mWindowAfter;
    };
    const Case cases[] = {
        {"empty queue, window past the end", 0, 5, 32, 6, 0},
        {"empty queue, stride offset wraps", 0, 63, 0, 0, 0},
        {"one record, window on it", 1, 7, 0, 8, 32},
        {"one record, window past it", 1, 7, 32, 8, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mWhat);
        queue.mCount = c.mCount;
        if (c.mCount == 1) queue.At(0) = held.GetObjectInfo();
        queue.mStrideCursor = c.mStride;
        queue.mWindowCursor = c.mWindow;
        cache->ProcessQueue(queue);
        EXPECT_EQ(queue.mStrideCursor, c.mStrideAfter);
        EXPECT_EQ(queue.mWindowCursor, c.mWindowAfter);
        queue.At(0) = nullptr;
        queue.mCount = 0;
    }
}

// The engine's per-frame step serves the unload queues, which moves the
// cache's own clock on by the frame's scaled time.
TEST_F(ObjCacheMgrTest, TheFrameUpdateServesTheUnloadQueues) {
    EXPECT_EQ(cache->GetClock(), 0.0f);
    cache->Update();
    cache->Update();
    EXPECT_FLOAT_EQ(cache->GetClock(), 2.0f / 30.0f);
}

TEST_F(ObjCacheMgrTest, TheIncrementalSharesStartAtATenthEach) {
    const ObjCacheMgr::Settings fresh;
    EXPECT_EQ(std::vector<float>(std::begin(fresh.mUnused), std::end(fresh.mUnused)),
              std::vector<float>({0.1f, 0.1f, 0.1f}));
}

TEST_F(ObjCacheMgrTest, SettingsTakeTheirFallbackForZero) {
    ObjCacheMgr::Settings saved = ObjCacheMgr::GetSettings();
    ObjCacheMgr::SetReclaimParams(0, 0.07f, 0, 0);
    EXPECT_FLOAT_EQ(ObjCacheMgr::GetSettings().mHeapLowFraction, 0.1f);
    EXPECT_FLOAT_EQ(ObjCacheMgr::GetSettings().mDeviceLowFraction, 0.07f);
    EXPECT_FLOAT_EQ(ObjCacheMgr::GetSettings().mHeapHighFraction, 0.2f);
    EXPECT_FLOAT_EQ(ObjCacheMgr::GetSettings().mDeviceHighFraction, 0.3f);
    ObjCacheMgr::SetIncrementalParams(0, 0, 64, 0, 0, 0);
    EXPECT_FLOAT_EQ(ObjCacheMgr::GetSettings().mHeadUnloadSeconds, 0.001f);
    EXPECT_EQ(ObjCacheMgr::GetSettings().mQueueTrimCount, 128);
    EXPECT_EQ(ObjCacheMgr::GetSettings().mScanBudget, 64);
    // The three shares start at a tenth; an argument of 0 gives 0.12, 0.12
    // and 0.16, any other number (a negative one too) is kept.
    const ObjCacheMgr::Settings& set = ObjCacheMgr::GetSettings();
    EXPECT_EQ(std::vector<float>(std::begin(set.mUnused), std::end(set.mUnused)),
              std::vector<float>({0.12f, 0.12f, 0.16f}));
    ObjCacheMgr::SetIncrementalParams(0.002f, 0, 0, -0.5f, 0.3f, 0);
    EXPECT_FLOAT_EQ(set.mHeadUnloadSeconds, 0.002f);
    EXPECT_EQ(std::vector<float>(std::begin(set.mUnused), std::end(set.mUnused)),
              std::vector<float>({-0.5f, 0.3f, 0.16f}));
    ObjCacheMgr::GetSettings() = saved;
}

// Workers that need an object hand its load to the main thread and wait,
// while the main thread also reclaims memory (which pauses job queue 1).
class ObjCacheLoadThreads : public HandleTest, public ::testing::WithParamInterface<int> {};

struct WorkerLoad {
    std::string name;
    std::atomic<int>* loaded;
    std::atomic<int>* done;
};

void LoadOnWorker(void* user) {
    auto* w = static_cast<WorkerLoad*>(user);
    Handle<TestRes> h(ResourceAddress(Symbol(w->name.c_str())), ResType());
    if (h.GetObject()) w->loaded->fetch_add(1);
    w->done->fetch_add(1);
}

TEST_P(ObjCacheLoadThreads, WorkerLoadsCompleteWhileTheMainThreadManagesMemory) {
    const int workers = GetParam();
    std::vector<std::string> names;
    for (int i = 0; i < workers; ++i)
        names.push_back("worker" + std::to_string(i) + "_1000");
    AddLocation("<A>/", names);
    jobtest::ScopedScheduler scheduler(1);
    ASSERT_TRUE(scheduler.ok);
    env.budget = 100000;
    env.base = 99000;  // always short of memory
    env.warnings = 1;

    std::atomic<int> loaded{0}, done{0};
    std::vector<WorkerLoad> loads;
    for (const std::string& n : names)
        loads.push_back({n, &loaded, &done});
    std::vector<JobHandleBase> jobs;
    for (WorkerLoad& w : loads)
        jobs.push_back(
            JobScheduler::CreateGenericJob(&LoadOnWorker, &w, eJobQueue_Default, JobPriority::Now(), 0));

    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (done.load() < workers && std::chrono::steady_clock::now() < limit) {
        cache->ManageMemory(1);
        MTQueuedActionQueue::Service();
        gCurrentFrame.fetch_add(1);
    }
    ASSERT_EQ(done.load(), workers) << "a worker's load was never served";
    for (JobHandleBase& j : jobs)
        JobScheduler::Wait(j);
    EXPECT_EQ(loaded.load(), workers);
    EXPECT_EQ(gCounters.loads.load(), workers);
}

INSTANTIATE_TEST_SUITE_P(Workers, ObjCacheLoadThreads, ::testing::Values(1, 8));

// The cache's default environment frees cached disk pages through the page
// allocator.
class ObjCacheDiskPages : public ::testing::Test {
protected:
    void SetUp() override {
        restest::InitializeMemory();
        CachePageAllocator::Initialize();
        mpPages = CachePageAllocator::Get();
        ASSERT_NE(mpPages, nullptr);
    }
    void TearDown() override { CachePageAllocator::Shutdown(); }

    static constexpr uint64_t kPage = CachePageAllocator::kPageSize;
    CachePageAllocator* mpPages = nullptr;
};

TEST_F(ObjCacheDiskPages, MemoryPressureTrimsThroughTheObjectCache) {
    void* pages[2] = {mpPages->Alloc(kPage, 32), mpPages->Alloc(kPage, 32)};
    for (void* p : pages)
        mpPages->Free(p);
    ObjCacheEnvironment environment;
    EXPECT_EQ(environment.ReleaseDiskCachePages(1), kPage);
    EXPECT_EQ(mpPages->GetFreeCount(), 1u);
}

}  // namespace
