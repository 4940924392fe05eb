// The overlay script functions: OverlayShowLoadingScreen shows the loading
// screen with a fade, or ends it four rendered frames later (a call
// meanwhile starts the count again); OverlayShow hides without making
// anything for an overlay never shown; the bumps make and show it;
// OverlaySetText changes one text object of the loaded resource by its
// 0-based index; the questions are false without the overlay system.
#include <gtest/gtest.h>

#include "gameengine/app/tunables/tunables.h"
#include "gameengine/render/overlay/k7overlaydata.h"
#include "gameengine/render/scriptapi/luaoverlay.h"
#include "gameengine/render/overlay/overlayinstance.h"
#include "gameengine/render/overlay/overlaysystem.h"
#include "gameengine/resource/tree/objcachemgr.h"
#include "scene/scenetest.h"

namespace luaoverlay_test {

// An overlay of two text objects in the cache, under the name.
Handle<K7OverlayData> AddFixtureOverlay(const char* name) {
    auto* data = new K7OverlayData();
    // The order of the names fixes the script indices: "first" is 0 and "second" is 1.
    for (const char* text : {"first", "second"}) {
        K7OverlayObjectData_Text object;
        object.mName = Symbol(text);
        object.mParams.mText = String(text);
        data->mTextObjects.PushBack(object);
    }
    HandleBase h;
    ObjCacheMgr::AddCachedObject(h, ResourceAddress(name), data, GetMetaClassDescription<K7OverlayData>());
    return Handle<K7OverlayData>(h);
}

// Reads the texts through the handle at each call, so the result shows what a script has changed
// in the cached resource itself.
std::vector<std::string> Texts(const Handle<K7OverlayData>& overlay) {
    std::vector<std::string> out;
    for (const K7OverlayObjectData_Text& text : overlay.GetObject()->mTextObjects)
        out.push_back(text.mParams.mText.c_str());
    return out;
}

// The fixture has the same name as the script family, so the family is written with a leading ::
// inside this namespace.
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
        // The tunable is shared by the whole process; a loading screen left in it would carry over
        // into later tests.
        Tunables::gLoadingScreenOverlay.RestoreDefault();
        SceneTest::TearDown();
    }
};

TEST_F(LuaOverlay, TheLoadingScreenIsShownWithAFadeOrEndedFourRenderedFramesLater) {
    // The tunable names no overlay yet, so even a request to show makes no entry.
    Run("OverlayShowLoadingScreen(true)");
    EXPECT_EQ(OverlaySystem::Get()->GetEntries().GetCount(), 0) << "no loading screen named";

    HandleBase h;
    ObjCacheMgr::AddCachedObject(h, ResourceAddress("loading.overlay"), new K7OverlayData(),
                                 GetMetaClassDescription<K7OverlayData>());
    Tunables::gLoadingScreenOverlay.mValue = Handle<K7OverlayData>(h);
    Run("OverlayShowLoadingScreen(true)");
    // With false the call looks an entry up without making one, so the null check below proves
    // that the script call made it.
    OverlaySystem::Entry* entry =
        OverlaySystem::Get()->FindOrCreateInstance(OverlaySystem::GetLoadingScreen(), false);
    ASSERT_NE(entry, nullptr);
    EXPECT_TRUE(OverlaySystem::IsShowing(OverlaySystem::GetLoadingScreen()));
    ASSERT_EQ(OverlaySystem::Get()->GetCommandCount(entry), 1);
    EXPECT_EQ(entry->mpFirstCommand->mMode, OverlaySystem::eMode_ShowWithFade);

    // A missing argument counts as false, so both spellings end the loading screen.
    for (const char* call : {"OverlayShowLoadingScreen()", "OverlayShowLoadingScreen(false)"}) {
        SCOPED_TRACE(call);
        // Cleared before each call, so the second pass can't succeed on the countdown the first
        // one set.
        entry->mHideCountdown = 0;
        Run(call);
        EXPECT_EQ(entry->mHideCountdown, OverlaySystem::kHideDeferredFrames);
    }
    EXPECT_EQ(OverlaySystem::Get()->GetCommandCount(entry), 1) << "the end is deferred";
}

TEST_F(LuaOverlay, HidingMakesNothingForAnOverlayNeverShownAndBumpsMakeItShow) {
    const Handle<K7OverlayData> overlay = AddFixtureOverlay("fixture.overlay");
    OverlaySystem* system = OverlaySystem::Get();
    // Each row leaves the entry list empty for its own reason: two hide an overlay that has no
    // entry, two name one that isn't cached, and the last gives an extension that doesn't match.
    // The bare name 'fixture' does find fixture.overlay, as the bumps below show.
    for (const char* call :
         {"OverlayShow('fixture')", "OverlayShow('fixture', false)", "OverlayShow('missing', true)",
          "OverlayBump('missing', 1)", "OverlayShow('fixture.prop', true)"}) {
        SCOPED_TRACE(call);
        EXPECT_TRUE(Run(call).empty());
        EXPECT_EQ(system->GetEntries().GetCount(), 0);
    }
    // Asking with no name at all answers false instead of raising an error.
    EXPECT_EQ(Run("return OverlayIsShowing('fixture'), OverlayIsShowing('missing'), OverlayIsShowing()"),
              (std::vector<std::string>{"false", "false", "false"}));

    const struct {
        const char* call;
        int32_t type;
        float seconds;
    } kBumps[] = {
        {"OverlayBump('fixture', 1.5)", RenderOverlayCommand::eType_Bump, 1.5f},
        {"OverlayBumpOnHitch('fixture.overlay', 0.25)", RenderOverlayCommand::eType_BumpOnHitch, 0.25f},
    };
    // Counts the commands over both loops. No update runs in this test to use them up, so the
    // queue grows by one with each call, from 1 to 4.
    int32_t queued = 0;
    for (const auto& bump : kBumps) {
        SCOPED_TRACE(bump.call);
        OverlaySystem::Entry* entry = system->FindOrCreateInstance(overlay, false);
        // The first pass finds no entry, as nothing has shown the overlay yet. The second pass
        // finds the one made by the first and gives it a pending hide, which the bump must cancel
        // by setting the countdown back to 0.
        if (entry) entry->mHideCountdown = 3;
        EXPECT_TRUE(Run(bump.call).empty());
        entry = system->FindOrCreateInstance(overlay, false);
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->mHideCountdown, 0);
        // The macro evaluates its arguments once, so queued rises by exactly one per pass.
        ASSERT_EQ(system->GetCommandCount(entry), ++queued);
        EXPECT_EQ(entry->mpLastCommand->mType, bump.type);
        EXPECT_FLOAT_EQ(entry->mpLastCommand->mSeconds, bump.seconds);
        EXPECT_EQ(Run1("return OverlayIsShowing('fixture')"), "true");
    }
    // The bare name and the full name reach the same entry.
    EXPECT_EQ(system->GetEntries().GetCount(), 1);

    // Shown with a fade, then hidden: each a display command.
    for (const auto& [call, mode] :
         {std::pair{"OverlayShow('fixture', true)", OverlaySystem::eMode_ShowWithFade},
          std::pair{"OverlayShow('fixture')", OverlaySystem::eMode_Hide}}) {
        SCOPED_TRACE(call);
        EXPECT_TRUE(Run(call).empty());
        OverlaySystem::Entry* entry = system->FindOrCreateInstance(overlay, false);
        ASSERT_EQ(system->GetCommandCount(entry), ++queued);
        // Hiding through OverlayShow queues its command at once, unlike the loading screen, whose
        // end waits for the countdown.
        EXPECT_EQ(entry->mpLastCommand->mType, RenderOverlayCommand::eType_Display);
        EXPECT_EQ(entry->mpLastCommand->mMode, mode);
    }
}

TEST_F(LuaOverlay, SetTextChangesTheTextObjectAtItsIndexInTheLoadedResource) {
    const Handle<K7OverlayData> overlay = AddFixtureOverlay("fixture.overlay");
    // The rows build on each other: texts is the state of the one resource after the calls so far.
    // Indices 2 and -1 lie outside the two objects and change nothing, 0.9 is cut to index 0, and
    // a missing text argument empties the string.
    const struct {
        const char* call;
        std::vector<std::string> texts;
    } kCases[] = {
        {"OverlaySetText('fixture', 2, 'third')", {"first", "second"}},
        {"OverlaySetText('fixture', -1, 'before')", {"first", "second"}},
        {"OverlaySetText('missing', 0, 'lost')", {"first", "second"}},
        {"OverlaySetText('fixture', 1, 'changed')", {"first", "changed"}},
        {"OverlaySetText('fixture.overlay', 0.9, 'zero')", {"zero", "changed"}},
        {"OverlaySetText('fixture', 1)", {"zero", ""}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.call);
        EXPECT_TRUE(Run(c.call).empty());
        EXPECT_EQ(Texts(overlay), c.texts);
    }
}

TEST_F(LuaOverlay, TheLoadingScreenEndsFourCountingUpdatesAfterTheLastCall) {
    Tunables::gLoadingScreenOverlay.mValue = AddFixtureOverlay("loading.overlay");
    EXPECT_EQ(Run1("return OverlayIsLoadingScreenShowing()"), "false");
    Run("OverlayShowLoadingScreen(true)");
    EXPECT_EQ(Run1("return OverlayIsLoadingScreenShowing()"), "true");
    OverlaySystem* system = OverlaySystem::Get();
    OverlaySystem::Entry* entry = system->FindOrCreateInstance(OverlaySystem::GetLoadingScreen(), false);
    ASSERT_NE(entry, nullptr);
    // Walks the entry's queue and counts the display commands that hide. The show command queued
    // earlier is a display command as well, so the mode has to be compared too.
    const auto hides = [&] {
        int32_t count = 0;
        for (RenderOverlayCommand* c = entry->mpFirstCommand; c; c = c->mpNext)
            count += c->mType == RenderOverlayCommand::eType_Display && c->mMode == OverlaySystem::eMode_Hide;
        return count;
    };

    // Arms the countdown at 4. Two counted updates bring it to 2, and the update without a
    // rendered frame leaves it there.
    Run("OverlayShowLoadingScreen()");
    for (int32_t update = 1; update <= 2; ++update)
        OverlaySystem::Update(true);
    // An update of a frame that was not rendered does not count.
    OverlaySystem::Update(false);
    EXPECT_EQ(entry->mHideCountdown, 2);
    // Called again in between: the count starts again at four.
    Run("OverlayShowLoadingScreen()");
    // From 4 again, three updates leave 1 and no hide is queued. Had the second call not started
    // the count again, the hide would have come at the second of these updates.
    for (int32_t update = 1; update <= 3; ++update) {
        OverlaySystem::Update(true);
        EXPECT_EQ(hides(), 0) << "update " << update;
    }
    // The fourth counted update takes the countdown from 1 to 0 and queues the single hide.
    OverlaySystem::Update(true);
    EXPECT_EQ(hides(), 1);
    EXPECT_EQ(entry->mHideCountdown, 0);
}

TEST_F(LuaOverlay, TheQuestionsAreFalseWithoutTheOverlaySystem) {
    Tunables::gLoadingScreenOverlay.mValue = AddFixtureOverlay("loading.overlay");
    AddFixtureOverlay("fixture.overlay");
    Run("OverlayBump('fixture', 1) OverlayShowLoadingScreen(true)");
    // Both must be true first, so that the false answers below come from the shutdown and not from
    // overlays that never showed.
    ASSERT_EQ(Run("return OverlayIsShowing('fixture'), OverlayIsLoadingScreenShowing()"),
              (std::vector<std::string>{"true", "true"}));
    // TearDown shuts the system down once more after this test.
    OverlaySystem::Shutdown();
    EXPECT_EQ(Run("return OverlayIsShowing('fixture'), OverlayIsLoadingScreenShowing()"),
              (std::vector<std::string>{"false", "false"}));
    // Nothing to show on either.
    EXPECT_TRUE(
        Run("OverlayShow('fixture', true) OverlayBump('fixture', 1) OverlayShowLoadingScreen()").empty());
    // The show and bump calls did not bring the system back into being.
    EXPECT_EQ(OverlaySystem::Get(), nullptr);
}

}  // namespace luaoverlay_test
