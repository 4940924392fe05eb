// The animation area as the engine's start-up installs it for the demo's
// end-to-end runs, its frame steps in the game loop's order under a fixed
// clock, and what the installation registered taken back again.
#pragma once

#include "gameengine/animation/engine/animationengine.h"
#include "gameengine/animation/chore/animationmanager.h"
#include "gameengine/animation/chore/choreinst.h"
#include "gameengine/animation/walk/compressedpathblockingvalue.h"
#include "gameengine/animation/walk/mover.h"
#include "gameengine/animation/walk/pathmover.h"
#include "gameengine/animation/mixer/playbackcontroller.h"
#include "gameengine/animation/walk/walkanimator.h"
#include "gameengine/app/tools/defaultmodulefiles.h"
#include "gameengine/app/services/enginesteps.h"
#include "gameengine/core/shared/periodic.h"
#include "gameengine/meta/properties/propertyset.h"
#include "gameengine/scene/world/agents/agentmodules.h"
#include "gameengine/scene/scriptapi/luacamera.h"
#include "gameengine/scene/world/walk/pathrequest.h"
#include "gameengine/script/base/scripthooks.h"
#include "gameengine/script/runtime/scriptmanager.h"

namespace demoanimationframe {

// The installation, with the movers reading `frame` (seconds a frame). The
// engine binds the script functions before it makes the script state: the
// caller makes its state again afterwards.
inline void Install(float (*frame)()) {
    AnimationEngine::Install();
    MoverClock::Source clock;
    clock.mpDelta = frame;
    clock.mpFrameTime = frame;
    MoverClock::Set(clock);
}

// One engine frame after the scene steps and the scripts: the controllers,
// the animation, the navigation cameras, the walk animators and player
// movement, the physics and triggers where installed, the periodic objects.
inline void Frame(float seconds) {
    PlaybackController::UpdateAll(seconds, seconds);
    PropertySet::FlushPendingCallbacks();
    for (const char* slot : {"6.13", "6.15", "6.16", "6.17", "6.18"}) {
        if (EngineStepFunction step = EngineSteps::GetSlot(ePhase_Frame, slot)) step();
        PropertySet::FlushPendingCallbacks();
    }
    Periodic::UpdateAll();
    PropertySet::FlushPendingCallbacks();
}

// Undoes Install (and the frame slots and module-file writers of the
// scene area's installs) once the scenes are closed.
inline void Uninstall() {
    PlaybackController::KillAll();
    PlaybackController::DeleteUnreferenced();
    MoverClock::Set(MoverClock::Source());
    EngineSteps::ClearSlots();
    DefaultModuleFiles::ClearWriters();
    CompressedPathBlockingValue::SetEvaluator(nullptr);
    ChoreInst::SetServices(ChoreInst::Services());
    AnimationManager::SetConsumers(AnimationManager::Consumers());
    AnimationEngine::SetSyncValueUpdate(nullptr);
    LuaCamera::SetNavCamServices(LuaCamera::NavCamServices());
    WalkAnimator::SetTestDoubles(WalkAnimator::TestDoubles());
    PathAgentServices::Set(PathAgentServices());
    ScriptHooks::SetAnimOrChoreServices({});
    ScriptHooks::RegisterType(ScriptHooks::eType_AnimOrChore, nullptr);
    for (const char* routine :
         {"LipSync", "LipSync2", "NavCam", "PathTo", "SkeletonInstance", "WalkAnimator"})
        AgentModules::SetSetupRoutine(routine, nullptr);
}

}  // namespace demoanimationframe
