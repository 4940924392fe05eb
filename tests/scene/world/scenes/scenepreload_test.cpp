// The scenes' preload packages: an exclusive open keeps what the package
// names and the cache already holds, and preloads the rest after it; an add
// of a scene no open has prepared preloads nothing.
#include <gtest/gtest.h>

#include "core/jobtest.h"
#include "gameengine/core/handles/handleobjectinfo.h"
#include "gameengine/resource/loading/asyncloadmanager.h"
#include "gameengine/resource/loading/preloadpackage.h"
#include "gameengine/scene/world/scenes/scene.h"
#include "gameengine/scene/world/scenes/scenepreload.h"
#include "scene/scenetest.h"

namespace scenepreload_test {

using PreloadPackage::RuntimeDataScene;

class ScenePreloadTest : public SceneTest {
protected:
    // The asynchronous load manager lives only as long as one test, so a request or completed
    // count from an earlier test can't reach the next.
    void SetUp() override {
        SceneTest::SetUp();
        ScenePreload::Install();
        gGameTime = 0.0f;
        ASSERT_TRUE(AsyncLoadManager::Create());
    }
    void TearDown() override {
        AsyncLoadManager::Destroy();
        ScenePreload::Clear();
        SceneTest::TearDown();
    }

    // Writes each named set as a file of its own holding a single integer, then a package listing
    // them all. The sets are stored but not loaded, so a test decides by GetObject which of them
    // the cache holds.
    void StorePackage(const char* name, const std::vector<const char*>& sets) {
        RuntimeDataScene package;
        for (const char* set : sets) {
            PropertySet stored;
            stored.SetKeyValue<int32_t>(Symbol("value"), 1);
            StoreSet(set, stored);
            PreloadPackage::ResourceKey key;
            key.mResourceName = Symbol(set);
            // A package entry names its resource's type by the CRC of the type symbol, so it has
            // to be taken from the type the file was stored with.
            key.mMetaClassDescriptionCrc =
                GetMetaClassDescription<PropertySet>()->GetCleanTypeSymbol().GetCRC();
            key.mVisible = true;
            package.mResources.PushBack(key);
        }
        WriteFile(name, scenetest::FileOfObject(&package, GetMetaClassDescription<RuntimeDataScene>()));
    }
    static Handle<PropertySet> Set(const char* name) {
        return Handle<PropertySet>(ResourceAddress(Symbol(name)), GetMetaClassDescription<PropertySet>());
    }
};

TEST_F(ScenePreloadTest, AnExclusiveOpenKeepsWhatIsCachedAndPreloadsTheRest) {
    StorePackage("lamp.preloadpackagerts", {"kept.prop", "later.prop"});
    StoreScene("lamp", {});
    Handle<PropertySet> kept = Set("kept.prop");
    // GetObject brings this set into the cache before the open; "later.prop" is left alone, which
    // makes the two entries take different paths.
    ASSERT_NE(kept.GetObject(), nullptr);
    // The batch counter is global, so the checks are relative to its value here: from 7, the set
    // must be kept until at least 8.
    const int32_t batch = gPreloadBatch.load();

    ASSERT_NE(OpenNow("lamp"), nullptr);
    // Kept through the open's flush, and not asked for again.
    EXPECT_GE(kept.GetObjectInfo()->mKeepUntil, batch + 1);
    EXPECT_GT(gPreloadBatch.load(), batch);
    EXPECT_EQ(kept.GetObjectInfo()->mpAsyncRequest.load(), nullptr);
    // Update runs once, so the load has to be complete before it.
    ASSERT_TRUE(jobtest::WaitUntil([] { return AsyncLoadManager::GetCompletedCount() >= 1; }));
    AsyncLoadManager::Update();
    EXPECT_TRUE(Set("later.prop").IsLoaded());
}

TEST_F(ScenePreloadTest, AnAddOfASceneNoOpenPreparedPreloadsNothing) {
    StorePackage("shed.preloadpackagerts", {"tool.prop"});
    std::unique_ptr<Scene> scene = MakeScene("shed", {});
    // Called directly, with no PreloadBeforeOpen for this scene first.
    ScenePreload::PreloadOnAdd(scene.get());
    EXPECT_EQ(AsyncLoadManager::GetOutstanding(), 0u);
    EXPECT_FALSE(Set("tool.prop").IsLoaded());
}

TEST_F(ScenePreloadTest, WhatAnOpenKeptGoesWithTheScene) {
    StorePackage("barn.preloadpackagerts", {"hay.prop"});
    std::unique_ptr<Scene> scene = MakeScene("barn", {});
    ScenePreload::PreloadBeforeOpen(scene.get());
    EXPECT_EQ(ScenePreload::CountScenes(), 1);
    // Nothing but the scene's destruction happens between the two counts, so that alone must drop
    // what the open kept.
    scene.reset();
    EXPECT_EQ(ScenePreload::CountScenes(), 0);
}

}  // namespace scenepreload_test
