// OverlayShowLoadingScreen: shows the loading screen with a fade, or ends
// it four rendered frames later; nothing without a loading screen.
#include <gtest/gtest.h>

#include "gameengine/app/tunables.h"
#include "gameengine/render/k7overlaydata.h"
#include "gameengine/render/luaoverlay.h"
#include "gameengine/render/overlayinstance.h"
#include "gameengine/render/overlaysystem.h"
#include "gameengine/resource/objcachemgr.h"
#include "scene/scenetest.h"

namespace luaoverlay_test {

// Runs the script function through the fixture's script state and reads the result from the
// overlay system's entries. A show queues one command on the loading screen's entry, while an end
// just arms a countdown there and leaves that command in place. The script functions must be bound
// before SceneTest::SetUp, and the overlay system lives inside that span, shut down before the
// scene goes. The loading screen itself is named by a global tunable, which TearDown restores so
// that later tests start without one.
class LuaOverlay : public SceneTest {
protected:
    void SetUp() override {
        // Before the fixture's script state is made, which takes it.
        ::LuaOverlay::BindScriptFunctions();
        SceneTest::SetUp();
        OverlaySystem::Initialize();
    }
    void TearDown() override {
        OverlaySystem::Shutdown();
        Tunables::gLoadingScreenOverlay.RestoreDefault();
        SceneTest::TearDown();
    }
};

TEST_F(LuaOverlay, TheLoadingScreenIsShownWithAFadeOrEndedFourRenderedFramesLater) {
    Run("OverlayShowLoadingScreen(true)");
    EXPECT_EQ(OverlaySystem::Get()->GetEntries().GetCount(), 0) << "no loading screen named";

    HandleBase h;
    ObjCacheMgr::AddCachedObject(h, ResourceAddress("loading.overlay"), new K7OverlayData(),
                                 GetMetaClassDescription<K7OverlayData>());
    Tunables::gLoadingScreenOverlay.mValue = Handle<K7OverlayData>(h);
    Run("OverlayShowLoadingScreen(true)");
    OverlaySystem::Entry* entry =
        OverlaySystem::Get()->FindOrCreateEntry(OverlaySystem::GetLoadingScreen(), false);
    ASSERT_NE(entry, nullptr);
    EXPECT_TRUE(OverlaySystem::IsShowing(OverlaySystem::GetLoadingScreen()));
    ASSERT_EQ(OverlaySystem::Get()->GetCommandCount(entry), 1);
    EXPECT_EQ(entry->mpFirstCommand->mMode, OverlaySystem::eMode_ShowWithFade);

    for (const char* call : {"OverlayShowLoadingScreen()", "OverlayShowLoadingScreen(false)"}) {
        SCOPED_TRACE(call);
        // Zeroed so that the value read below must come from this call and not from the previous
        // pass of the loop.
        entry->mHideCountdown = 0;
        Run(call);
        EXPECT_EQ(entry->mHideCountdown, OverlaySystem::kHideDeferredFrames);
    }
    EXPECT_EQ(OverlaySystem::Get()->GetCommandCount(entry), 1) << "the end is deferred";
}

}  // namespace luaoverlay_test
