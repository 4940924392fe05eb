// The scene preload script functions: a deferred preload that waits for the
// scene and its package and then preloads the visible entries into the
// script's callback batch, an immediate one that waits, and the video-memory
// measurement of one package or several (each resource once), batch by
// batch with at most one batch loaded.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/jobtest.h"
#include "gameengine/core/log/debuglog.h"
#include "gameengine/core/jobs/jobscheduler.h"
#include "gameengine/core/handles/mtqueuedaction.h"
#include "gameengine/meta/system/types/metaintrinsics.h"
#include "gameengine/resource/loading/asyncloadmanager.h"
#include "gameengine/resource/loading/preloadpackage.h"
#include "gameengine/scene/scriptapi/luascenepreload.h"
#include "scene/scenetest.h"

namespace luascenepreload_test {

// A render resource of a given size on the device; the live count shows how
// many are loaded at once.
struct VramBlock {
    // Each way of constructing a block counts it and the destructor takes it off, so gLive is the
    // number of blocks in existence. Assignment creates no object and leaves the count alone.
    VramBlock() { Count(); }
    // A defaulted copy constructor would skip Count(), and the copy's destructor would then pull
    // gLive below the true number.
    VramBlock(const VramBlock& other) : mBytes(other.mBytes) { Count(); }
    VramBlock& operator=(const VramBlock&) = default;
    ~VramBlock() { --gLive; }
    static void Count() { gPeak = std::max(gPeak.load(), ++gLive); }

    // The size a block claims, not memory it holds, so a test can use blocks of 2,000,000,000
    // bytes without allocating them.
    int32_t mBytes = 0;
    static inline std::atomic<int32_t> gLive{0};
    static inline std::atomic<int32_t> gPeak{0};
};

// The answer goes out through userData, which must point to a uint32_t; the return value only says
// that the operation was handled.
int32_t VramBlockSize(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
    *static_cast<uint32_t*>(userData) = uint32_t(static_cast<VramBlock*>(object)->mBytes);
    return eMetaOp_Succeed;
}

}  // namespace luascenepreload_test

using luascenepreload_test::VramBlock;
QV_META_TYPE_NAME(VramBlock, "class VramBlock");
template <>
struct MetaType<VramBlock> {
    // Both tables are static because the description receives their addresses and is used long
    // after this function returns.
    static void RegisterMetaClass(MetaClassDescription* d) {
        static MetaMemberDescription members[1];
        static MetaOperationDescription ops[] = {
            {MetaOperation_GetSize, &luascenepreload_test::VramBlockSize}};
        // StorePackage finds the type through this extension, so it has to match the names the
        // tests give their blocks.
        d->mExtension = "vramblock";
        d->mTypeFunctions = &MetaTypeFunctionsOf<VramBlock>::kTable;
        d->AddMember(&members[0], "mBytes", 0, 0, GetMetaClassDescription<int32_t>());
        d->AddFlags(MetaFlag_Bit200000);
        // This operation is where the measurement gets a block's claimed size from.
        d->InstallOperations(ops);
    }
};

namespace luascenepreload_test {

using PreloadPackage::ResourceKey;
using PreloadPackage::RuntimeDataScene;

std::atomic<int32_t> gHandOvers{0};
// The tests that depend on a level set it themselves; SetUp puts it back to -1.
int32_t gQuality = -1;
void CountHandOver() { ++gHandOvers; }
int32_t Quality() { return gQuality; }
// The manager is given a pointer to this object, so it has to live as long as the manager uses it.
// Services not assigned here keep their defaults.
constexpr AsyncLoadServices kServices = [] {
    AsyncLoadServices s;
    s.mpFlushRenderThread = &CountHandOver;
    s.mpGetRenderQuality = &Quality;
    return s;
}();

// A bit in qualities stands for the level of that number: 1u << 3 limits the entry to level 3.
struct Entry {
    std::string name;
    bool visible = true;
    uint32_t qualities = 0;  // 0: every level
};

std::vector<std::string> gDebugLines;
// Appends each line as it arrives, newline included, so the checks must spell out the "\n" too.
void KeepDebugLine(int32_t, const char* text, void*) { gDebugLines.push_back(text); }

class ScenePreloadFunctions : public SceneTest {
protected:
    void SetUp() override {
        SceneTest::SetUp();
        // The engine's four workers a group: two may block in load jobs (the
        // bound of limited jobs) while the others run the reads they wait for.
        scheduler.reset();
        // The old scheduler is already destroyed at this point; assigning without the reset would
        // build the new one while the old still existed.
        scheduler = std::make_unique<jobtest::ScopedScheduler>(2);
        ASSERT_TRUE(scheduler->ok);
        gGameTime = 0.0f;
        // These counters are globals and outlive a test, so values left by an earlier one would
        // spoil the exact counts checked later.
        gHandOvers = 0;
        gQuality = -1;
        VramBlock::gLive = 0;
        VramBlock::gPeak = 0;
        ASSERT_TRUE(AsyncLoadManager::Create());
        AsyncLoadManager::SetServices(&kServices);
    }
    // Clears the log sink even when a test stopped early at an ASSERT. The queued actions and the
    // services go before the manager is destroyed, and the scene fixture is taken down last.
    void TearDown() override {
        SetDebugLogSink(nullptr, nullptr);
        MTQueuedActionQueue::ClearQueues();
        AsyncLoadManager::SetServices(nullptr);
        AsyncLoadManager::Destroy();
        SceneTest::TearDown();
    }

    // The local block counts as live until the function returns, so storing alone already raises
    // gPeak to at least 1.
    void StoreBlock(const std::string& name, int32_t bytes) {
        VramBlock block;
        block.mBytes = bytes;
        WriteFile(name, scenetest::FileOfObject(&block, GetMetaClassDescription<VramBlock>()));
    }
    // An empty set can be loaded, but it is no render resource and adds nothing to a measured
    // total.
    void StorePlainSet(const std::string& name) {
        PropertySet set;
        StoreSet(name, set);
    }
    // The scene's package, its entries typed by their extensions.
    void StorePackage(const std::string& scene, const std::vector<Entry>& entries) {
        RuntimeDataScene package;
        for (const Entry& e : entries) {
            ResourceKey key;
            key.mResourceName = Symbol(e.name.c_str());
            const String extension = String(e.name.c_str()).Extension();
            // The type must be registered before its extension can be looked up. StoreBlock asks
            // for the VramBlock description, so blocks are stored before the package listing them.
            key.mMetaClassDescriptionCrc =
                MetaClassDescription::FindByExtension(extension.c_str())->GetCleanTypeSymbol().GetCRC();
            key.mVisible = e.visible;
            // Only the first word of the mask is filled in, which covers levels 0 to 31.
            key.mRenderQualities[0] = e.qualities;
            package.mResources.PushBack(key);
        }
        // The name is the scene's full name plus the extension, as in
        // lamp.scene.preloadpackagerts; the preload and the measurement find the package by it.
        WriteFile(scene + ".preloadpackagerts",
                  scenetest::FileOfObject(&package, GetMetaClassDescription<RuntimeDataScene>()));
    }
    // Looks in the cache only, so asking does not itself start a load. A name not found there
    // counts as not loaded.
    static bool Loaded(const char* name) {
        HandleBase handle;
        ObjCacheMgr::FindCachedObject(handle, ResourceAddress(Symbol(name)));
        return handle.IsLoaded();
    }
    // The engine's frame steps the preloads go through, until the condition holds.
    template <class Condition>
    bool PumpUntil(Condition condition) {
        // Finished loads are taken in first, then waiting actions are tried, and only then is the
        // condition tested. Callers assert the result, since the wait can end without the
        // condition holding.
        return jobtest::WaitUntil([&] {
            AsyncLoadManager::Update();
            MTQueuedActionQueue::ProcessConditionalQueue(MTQueuedActionQueue::kUnlimited);
            return condition();
        });
    }
};

TEST_F(ScenePreloadFunctions, TheDeferredPreloadWaitsForTheSceneAndItsPackage) {
    GetMetaClassDescription<VramBlock>();
    StorePlainSet("seen.prop");
    StorePlainSet("unseen.prop");
    StoreScene("lamp.scene", {});
    StorePackage("lamp.scene", {{"seen.prop", true}, {"unseen.prop", false}});
    Run("calls = 0 function Preloaded() calls = calls + 1 end ScenePreload('lamp', 0.5, 1, false, "
        "'Preloaded')");
    // The scene and package load first; nothing of the package is asked for yet.
    EXPECT_TRUE(scenetest::SceneHandle("lamp.scene").GetObjectInfo()->HasAsyncRequest());
    // Nothing has been pumped yet: the one waiting action is the preload itself, and its script
    // batch is already open although no entry has been requested.
    EXPECT_EQ(MTQueuedActionQueue::GetConditionalQueue().GetPendingCount(), 1);
    EXPECT_FALSE(Loaded("seen.prop"));
    EXPECT_EQ(AsyncLoadManager::GetScriptBatchCount(), 1u);
    ASSERT_TRUE(PumpUntil([&] { return Run1("return calls") == "1"; }));
    EXPECT_TRUE(Loaded("seen.prop"));
    // The pumping ended only when the callback had run, so the batch was complete without the
    // entry marked not visible.
    EXPECT_FALSE(Loaded("unseen.prop"));
    EXPECT_TRUE(scenetest::SceneHandle("lamp.scene").IsLoaded());
    EXPECT_EQ(AsyncLoadManager::GetScriptBatchCount(), 0u);
    // Called once only.
    for (int i = 0; i < 5; ++i)
        AsyncLoadManager::Update();
    // Five further updates after the batch closed must not run the callback again.
    EXPECT_EQ(Run1("return calls"), "1");
}

// With the fourth argument true, the scene and its visible entries are loaded by the time the call
// returns, which is why they are checked before any pumping. The callback still needs the frame
// steps.
TEST_F(ScenePreloadFunctions, TheImmediatePreloadLoadsTheSceneAndWaits) {
    StorePlainSet("seen.prop");
    StorePlainSet("unseen.prop");
    StoreScene("shed.scene", {});
    StorePackage("shed.scene", {{"seen.prop", true}, {"unseen.prop", false}});
    // The callback may be a function value as well as the name of a global function.
    Run("calls = 0 ScenePreload('shed', 0, 1, true, function() calls = calls + 1 end)");
    EXPECT_TRUE(scenetest::SceneHandle("shed.scene").IsLoaded());
    EXPECT_TRUE(Loaded("seen.prop"));
    EXPECT_FALSE(Loaded("unseen.prop"));
    ASSERT_TRUE(PumpUntil([&] { return Run1("return calls") == "1"; }));

    // No scene, no package: nothing happens, and nothing is pushed.
    StoreScene("bare.scene", {});
    // The calls cover an unknown scene, a scene without a package both immediate and deferred, and
    // arguments that name no scene. Each must return no value.
    for (const char* call : {"ScenePreload('nowhere', 0, 1, true)", "ScenePreload('bare', 0, 1, true)",
                             "ScenePreload('bare', 0)", "ScenePreload(5, 0)", "ScenePreload()",
                             "SceneSetSkipRenderResroucesDuringPreload(true)"})
        EXPECT_EQ(Run(std::string("return select('#', ") + call + ")"), std::vector<std::string>{"0"})
            << call;
    // The deferred call for 'bare' must leave the queue as well, rather than wait for ever for a
    // package that does not exist.
    ASSERT_TRUE(PumpUntil([] { return MTQueuedActionQueue::GetConditionalQueue().GetPendingCount() == 0; }));
}

TEST_F(ScenePreloadFunctions, VideoMemoryCountsRenderResourcesOfTheQualityOnceAcrossScenes) {
    StoreBlock("shared.vramblock", 1000);
    StoreBlock("own_a.vramblock", 100);
    StoreBlock("own_b.vramblock", 10);
    StoreBlock("high_only.vramblock", 5000);
    StorePlainSet("notes.prop");
    // At level 1, high_only (level 3 only) is left out and own_b (level 1 only) is counted.
    gQuality = 1;
    StorePackage("a.scene", {{"shared.vramblock", false},
                             {"own_a.vramblock"},
                             {"notes.prop"},
                             {"high_only.vramblock", true, 1u << 3}});
    StorePackage("b.scene", {{"shared.vramblock"}, {"own_b.vramblock", true, 1u << 1}});
    // a.scene gives 1000 + 100 = 1100, with shared counted although not visible there, and b.scene
    // 1000 + 10 = 1010. Together they give 1110, not 2110, because shared counts once. The order
    // of the scenes does not matter, and an unknown scene adds nothing.
    const struct {
        const char* call;
        const char* bytes;
    } rows[] = {
        {"SceneGetPreloadVram('a.scene')", "1100"},
        {"SceneGetPreloadVram('b.scene', 1)", "1010"},
        {"SceneGetPreloadVramCombo({'a.scene', 'b.scene'})", "1110"},
        {"SceneGetPreloadVramCombo({'b.scene', 'a.scene', 'nowhere.scene'}, 0, true)", "1110"},
        {"SceneGetPreloadVram('a.scene', 0, true)", "0"},
        {"SceneGetPreloadVram('nowhere.scene')", "0"},
        {"SceneGetPreloadVramCombo({})", "0"},
        {"SceneGetPreloadVramCombo('a.scene')", "0"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(Run1(std::string("return ") + row.call), row.bytes) << row.call;
    // The package itself is not kept once measured: the flush after its
    // batch unloads it and, as nothing else holds it, drops its record.
    EXPECT_FALSE(HandleBase::NameExists(Symbol("a.scene.preloadpackagerts")));
}

TEST_F(ScenePreloadFunctions, ALargePackageIsMeasuredInBatchesHeldOneAtATime) {
    std::vector<Entry> entries;
    for (int i = 0; i < 1001; ++i) {
        const std::string name = "block" + std::to_string(i) + ".vramblock";
        StoreBlock(name, 7);
        // Every other entry is not visible, so the full total also shows that visibility does not
        // limit what is measured.
        entries.push_back({name, i % 2 == 0});
    }
    StorePackage("big.scene", entries);
    // 1001 blocks of 7 bytes give 7007; a lost last batch of one would give 7000.
    EXPECT_EQ(Run1("return SceneGetPreloadVram('big.scene')"), "7007");
    // Three batches (500, 500, 1), each handing the device over 60 times.
    EXPECT_EQ(gHandOvers.load(), 3 * LuaScenePreload::kDeviceHandOvers);
    // Holding a batch while the next one loads would take the peak past the batch size.
    EXPECT_LE(VramBlock::gPeak.load(), LuaScenePreload::kMeasureBatch);
    // Storing the files keeps one block alive at a time, so a peak above 1 must come from the
    // measurement.
    EXPECT_GT(VramBlock::gPeak.load(), 1);
    EXPECT_EQ(VramBlock::gLive.load(), 0);
}

// Three resources of 2,000,000,000 bytes: the 32-bit total stops at its
// largest value instead of wrapping round to 1,705,032,704.
TEST_F(ScenePreloadFunctions, ATotalPastThirtyTwoBitsStaysAtTheLargestValue) {
    // Two blocks make 4,000,000,000, which still fits below 4,294,967,295; the third takes the sum
    // to 6,000,000,000. One block alone cannot pass the limit, since mBytes is a signed 32-bit
    // number.
    for (const char* name : {"huge1.vramblock", "huge2.vramblock", "huge3.vramblock"})
        StoreBlock(name, 2000000000);
    StorePackage("huge.scene", {{"huge1.vramblock"}, {"huge2.vramblock"}, {"huge3.vramblock"}});
    Handle<RuntimeDataScene> package;
    // The package is loaded here because the function called below takes its entries directly
    // instead of a scene name.
    PreloadPackage::MakePreloadPackageHandle(package, ResourceAddress(Symbol("huge.scene.preloadpackagerts")));
    ASSERT_NE(package.GetObject(), nullptr);
    EXPECT_EQ(LuaScenePreload::ComputePreloadVram(package.GetObject()->mResources, String("huge"), 0),
              UINT32_MAX);
}

TEST_F(ScenePreloadFunctions, TheReportGivesTotalsByTypeAndResource) {
    StoreBlock("wall.vramblock", 3 * 1048576);
    StoreBlock("door.vramblock", 1048576);
    StorePlainSet("notes.prop");
    StorePackage("room.scene", {{"wall.vramblock", true}, {"door.vramblock", false}, {"notes.prop"}});
    SetDebugLogSink(&KeepDebugLine, nullptr);
    // 3 MB + 1 MB = 4 * 1048576 = 4194304. The returned number includes the door, which is not
    // visible.
    EXPECT_EQ(Run1("return SceneGetPreloadVram('room.scene', 2)"), "4194304");
    SetDebugLogSink(nullptr, nullptr);
    const auto has = [](const std::string& line) {
        return std::find(gDebugLines.begin(), gDebugLines.end(), line) != gDebugLines.end();
    };
    // The skipped one is notes.prop, which is no render resource.
    EXPECT_TRUE(has("Skipped 1 Handles\n"));
    EXPECT_TRUE(has("Total VRAM Usage: room.scene.preloadpackagerts - 4 MB\n"));
    // The start figure takes visible entries only: the wall's 3 MB without the door's 1 MB.
    EXPECT_TRUE(has("Start VRAM Usage: room.scene.preloadpackagerts - 3 MB\n"));
    EXPECT_TRUE(has("\tVramBlock - 4MB (100.00%)\n"));
    // The share is of the whole total, 3 of 4 MB; the number in brackets is the CRC of the
    // resource's name.
    EXPECT_TRUE(has("\t\t \"wall.vramblock\" (" + std::to_string(Symbol("wall.vramblock").GetCRC()) +
                    ") - 3MB (75.00%)\n"));

    // The rows sit on both sides of the first separator (999 and 1,000) and include a value with
    // two separators; zero must give one digit, not an empty text.
    const struct {
        uint64_t value;
        const char* text;
    } numbers[] = {{0, "0"}, {999, "999"}, {1000, "1,000"}, {1234567, "1,234,567"}, {100000, "100,000"}};
    for (const auto& n : numbers)
        EXPECT_STREQ(LuaScenePreload::FormatWithThousandsSeparators(n.value).c_str(), n.text);
}

}  // namespace luascenepreload_test
