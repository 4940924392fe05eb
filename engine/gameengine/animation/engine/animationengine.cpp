// AnimationEngine: the animation area's frame step and installation.
#include "gameengine/animation/engine/animationengine.h"

#include "gameengine/animation/acting/actingpreferences.h"
#include "gameengine/animation/acting/actormapping.h"
#include "gameengine/animation/ik/animationconstraintparameters.h"
#include "gameengine/animation/chore/animationmanager.h"
#include "gameengine/animation/mixer/animationmixertyped.h"
#include "gameengine/animation/chore/animorchore.h"
#include "gameengine/animation/engine/animationmixers.h"
#include "gameengine/animation/blend/blendgraphmanagerinst.h"
#include "gameengine/animation/chore/choreinst.h"
#include "gameengine/animation/acting/idlemanager.h"
#include "gameengine/animation/ik/inversekinematics.h"
#include "gameengine/animation/walk/compressedpathblockingvalue.h"
#include "gameengine/animation/lipsync/lipsync.h"
#include "gameengine/animation/lipsync/lipsync2.h"
#include "gameengine/animation/scriptapi/luaacting.h"
#include "gameengine/animation/scriptapi/luachore.h"
#include "gameengine/animation/scriptapi/luacontroller.h"
#include "gameengine/animation/scriptapi/luapathagent.h"
#include "gameengine/animation/walk/mover.h"
#include "gameengine/animation/walk/navcam.h"
#include "gameengine/animation/acting/paletteclassstatus.h"
#include "gameengine/animation/walk/pathmover.h"
#include "gameengine/animation/mixer/playbackcontroller.h"
#include "gameengine/animation/lookat/procedurallookat.h"
#include "gameengine/animation/ik/particleikskeleton.h"
#include "gameengine/animation/skeleton/skeletoninstance.h"
#include "gameengine/animation/acting/style.h"
#include "gameengine/animation/acting/styleidletransitions.h"
#include "gameengine/animation/walk/walkanimator.h"
#include "gameengine/app/services/enginesteps.h"
#include "gameengine/app/shell/gameengine.h"
#include "gameengine/scene/world/scenes/scene.h"

namespace AnimationEngine {

namespace {
// Install turns the chores' sync values on; a test double's update replaces
// them, and a null one turns them off.
bool gChoreSyncValues = false;
SyncValueUpdate gSyncValueUpdate = nullptr;

// Shutdown slot "12", after input: every playback controller is stopped.
EngineStepFunction gPreviousInputShutdown = nullptr;
void StopAllControllers() {
    if (gPreviousInputShutdown) gPreviousInputShutdown();
    PlaybackController::KillAll();
}
}  // namespace

void SetSyncValueUpdate(SyncValueUpdate update) {
    gSyncValueUpdate = update;
    gChoreSyncValues = false;
}

void UpdateAgents() {
    if (gSyncValueUpdate)
        gSyncValueUpdate();
    else if (gChoreSyncValues)
        ChoreInst::UpdateAllSyncValues();
    AnimationManager::UpdateAll(AnimationManager::eFrameUpdate);
}

void UpdateControllers() {
    // The game delta is the clamped, scaled frame time (0 while paused).
    PlaybackController::UpdateAll(GameEngine::GetFrameTime(), GameEngine::GetMeasuredFrameTime());
}

void FlagSceneControllers(Scene* scene) {
    for (PlaybackController* c = PlaybackController::GetFirst(); c;
         c = LinkedList<PlaybackController, 0>::Next(c))
        if (c->GetScene() == scene) c->SetFlags(PlaybackController::eTimeSetDirectly);
}

void Install() {
    EngineSteps::SetSlot(ePhase_Frame, "5", &UpdateControllers);
    EngineSteps::SetSlot(ePhase_Frame, "6.13", &UpdateAgents);
    gSyncValueUpdate = nullptr;
    gChoreSyncValues = true;
    Scene::Services services = Scene::GetServices();
    services.mpTimeScaleChanged = &FlagSceneControllers;
    Scene::SetServices(services);
    PlaybackController::InstallScriptHooks();
    LuaController::BindScriptFunctions();
    AnimOrChore::InstallScriptHooks();
    // Registered, so that the chores' control animations naming them find them.
    GetMetaClassDescription<KeyframedValue<AnimOrChore>>();
    AnimationMixers::Install();
    SkeletonInstance::Install();
    ParticleIKSkeleton::Install();
    // The animation-constraints set-up (phase 1, after the skeleton's) and
    // the three IK module files.
    AnimationConstraintsModule::Install();
    InverseKinematicsModules::Install();
    // The mover's player movement goes into slot "6.16" before the walk
    // animator takes the slot and runs its pass ahead of it.
    Mover::Install();
    PathMover::Install();
    NavCam::Install();
    CompressedPathBlockingValue::InstallWalkingBehaviour();
    WalkAnimator::Install();
    // After the walk animator's: both chain start-up slot "46".
    ActingPreferences::Install();
    ActorMapping::Install();
    // The lip-sync module's two routines and files; the settings bind in
    // slot "46" after the project preferences and the acting settings.
    LipSync::Install();
    LipSync2::Install();
    // After the acting preferences: its preference binding chains slot "46".
    Style::Install();
    // The older path's statuses, their monitor and their teardown.
    Acting::InstallPaletteClassStatuses();
    StyleIdleTransitionsRes::Install();
    LuaChore::BindScriptFunctions();
    LuaPathAgent::BindScriptFunctions();
    LuaActing::BindScriptFunctions();
    // The global idle manager: made in start-up slot "46", gone in shutdown slot "12".
    IdleManager::Install();
    // After the idle manager's: its teardown kills its own controllers first.
    EngineSteps::ChainSlot(ePhase_Shutdown, "12", &StopAllControllers, &gPreviousInputShutdown);
    // The look-at's module file writer and the look-at blocking values.
    Procedural_LookAt::Install();
}

}  // namespace AnimationEngine
