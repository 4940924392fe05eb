// The idle manager in the booted demo: made by the engine's start-up, with
// the dialog graph's idle hooks and the script runtime's slot-defaults type
// in place and the project's "project_idle.prop" reaching the preferences;
// a restart destroys it with its groups and makes it again. Every shutdown
// of a cycle also forgets whether the movie player's media library was
// found, so the next cycle asks again.
#include <gtest/gtest.h>

#include "demoboot.h"
#include "gameengine/animation/chore/chore.h"
#include "gameengine/animation/acting/idlemanager.h"
#include "gameengine/app/shell/gameengine.h"
#include "gameengine/app/graphics/hlsplayer.h"
#include "gameengine/dialog/graph/dlgseams.h"
#include "gameengine/script/base/scripthooks.h"

namespace demobootidle_test {
namespace {

// The same name is used on both sides of the restart: the first cycle makes the group, the second
// only looks it up.
const Symbol kGroup("boot idle group");

class DemoBootIdles : public demoboot::DemoBootTest {};

TEST_F(DemoBootIdles, StartUpMakesTheManagerWithItsHooksAndARestartMakesItAgain) {
    demoboot::DemoBoot boot("demo_empty.lua");
    boot.OnTheFixedStep();
    IdleManager* first = nullptr;
    IdleManager* second = nullptr;
    // Each flag starts at the value its expectation rejects, so a run that ends before the second
    // cycle's checks fails rather than passing unnoticed.
    bool hooks = false, type = false, groupAfterRestart = true;
    int32_t priority = 0, slots = 0, secondCycleFrame = 0;
    const int code = boot.Run([&](int32_t frame) {
        if (GameEngine::GetCycleCount() == 1) {
            if (frame < 3) return false;
            first = IdleManager::Get();
            const DlgGraphHooks& h = DlgGraphServices::GetHooks();
            hooks = h.mpSetIdle == &IdleManager::SetIdle && h.mpStopIdleGroup == &IdleManager::StopGroup;
            type = ScriptHooks::IsType(ScriptHooks::eType_IdleSlotDefaults, GetMetaClassDescription<IdleSlotDefaults>());
            // Both ends are included, and a slot counts only if it has defaults, so the 11
            // expected below is the number of filled slots, not the width of the range.
            for (int32_t slot = IdleSlotKeys::kFirstSlot; slot <= IdleSlotKeys::kLastSlot; ++slot)
                if (GetIdleSlotDefaults(slot)) ++slots;
            if (const IdleSlotDefaults* d = GetIdleSlotDefaults(2)) priority = d->mBasePriority;
            // Gives the old manager a group with an instance in it; without this, finding no group
            // after the restart would prove nothing.
            if (first) first->GetGroup(kGroup, true)->GetInstance(2);
            GameEngine::SetResetFlags(GameEngine::eReset_Engine, true);
            GameEngine::RequestRestart();
            // False keeps the run going, so the same callback is called again in the second cycle
            // and takes the path below.
            return false;
        }
        // Counted apart from frame, so the wait holds whatever number frame has after the restart:
        // calls one and two return here, the third does the checks.
        if (++secondCycleFrame < 3) return false;
        second = IdleManager::Get();
        groupAfterRestart = second && second->FindGroup(kGroup);
        return true;
    });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(GameEngine::GetCycleCount(), 2);
    // Both pointers are only compared with null. The first manager is gone by now, so it must not
    // be dereferenced, and a new one could even have the same address.
    EXPECT_NE(first, nullptr);
    EXPECT_TRUE(hooks) << "the dialog graph's idle hooks are the manager's";
    EXPECT_TRUE(type);
    EXPECT_EQ(slots, 11) << "the project's idle slot defaults";
    EXPECT_EQ(priority, -998);
    EXPECT_NE(second, nullptr) << "made again on the restart";
    EXPECT_FALSE(groupAfterRestart) << "the groups went with the old manager";
    EXPECT_EQ(IdleManager::Get(), nullptr) << "gone after the final shutdown";
}

class DemoBootMovieLibrary : public demoboot::DemoBootTest {};

TEST_F(DemoBootMovieLibrary, EachShutdownForgetsTheLibrarysAnswer) {
    demoboot::DemoBoot boot("demo_empty.lua");
    boot.OnTheFixedStep();
    bool checkedInFirst = false, checkedAtSecondStart = true, checkedInSecond = false;
    int32_t secondCycleFrame = 0;
    const int code = boot.Run([&](int32_t frame) {
        if (GameEngine::GetCycleCount() == 1) {
            if (frame < 2) return false;
            // Called for its side effect, the check of the library; the answer is dropped because
            // it may differ between machines.
            HLSPlayer_MediaEngine::IsSupported();
            checkedInFirst = HLSPlayer_MediaEngine::IsLibraryChecked();
            GameEngine::SetResetFlags(GameEngine::eReset_Engine, true);
            GameEngine::RequestRestart();
            return false;
        }
        if (++secondCycleFrame == 1) {
            // Must be read before IsSupported is called again, which would set the flag and hide
            // what the shutdown did.
            checkedAtSecondStart = HLSPlayer_MediaEngine::IsLibraryChecked();
            HLSPlayer_MediaEngine::IsSupported();
            checkedInSecond = HLSPlayer_MediaEngine::IsLibraryChecked();
        }
        return secondCycleFrame >= 2;
    });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(GameEngine::GetCycleCount(), 2);
    EXPECT_TRUE(checkedInFirst);
    EXPECT_FALSE(checkedAtSecondStart) << "the restart's shutdown unloaded the library";
    EXPECT_TRUE(checkedInSecond);
    // The second cycle left the flag set, as checkedInSecond shows, so only the shutdown that ends
    // Run can have cleared it.
    EXPECT_FALSE(HLSPlayer_MediaEngine::IsLibraryChecked()) << "and so did the final shutdown";
}

}  // namespace
}  // namespace demobootidle_test
