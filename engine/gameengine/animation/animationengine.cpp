// AnimationEngine: the animation area's frame step and installation.
#include "gameengine/animation/animationengine.h"

#include "gameengine/animation/animationmixertyped.h"
#include "gameengine/animation/playbackcontroller.h"
#include "gameengine/animation/skeletoninstance.h"
#include "gameengine/app/enginesteps.h"
#include "gameengine/app/gameengine.h"

namespace AnimationEngine {

void UpdateControllers() {
    // The game delta is the clamped, scaled frame time (0 while paused).
    PlaybackController::UpdateAll(GameEngine::GetFrameTime(), GameEngine::GetRawFrameTime());
}

void Install() {
    EngineSteps::SetSlot(ePhase_Frame, "5", &UpdateControllers);
    PlaybackController::InstallScriptHooks();
    AnimationMixers::Install();
    SkeletonInstance::Install();
}

}  // namespace AnimationEngine
