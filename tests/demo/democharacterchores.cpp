// The chore side of the character test (see democharacterchores.h).
#include "demo/democharacterchores.h"

#include "gameengine/animation/engine/animationengine.h"
#include "gameengine/animation/chore/chore.h"
#include "gameengine/animation/chore/choreinst.h"
#include "gameengine/animation/mixer/playbackcontroller.h"
#include "gameengine/animation/skeleton/skeletoninstance.h"
#include "gameengine/core/handles/resourceaddress.h"

namespace democharacterchores {

void InstallChorePlayback() { AnimationEngine::SetSyncValueUpdate(&ChoreInst::UpdateAllSyncValues); }

// Ends controllers a failed test may have left running, and deletes them before the update hook
// goes. The chore services are reset here too, although InstallChorePlayback does not set them.
void RemoveChorePlayback() {
    PlaybackController::KillAll();
    PlaybackController::DeleteUnreferenced();
    AnimationEngine::SetSyncValueUpdate(nullptr);
    ChoreInst::SetServices(ChoreInst::Services());
}

// Returns early with what is known so far, so a caller must check mbLoaded and the list sizes
// first. Times must not fall.
Played PlayAndSample(Scene* scene, Agent* agent, const char* file, const std::vector<float>& times,
                     const std::function<void()>& posed) {
    Played out;
    SkeletonInstance* skeleton = SkeletonInstance::FindForAgent(agent);
    const Handle<Chore> handle(ResourceAddress(Symbol(file)), GetMetaClassDescription<Chore>());
    Chore* chore = handle.GetObject();
    if (!chore || !skeleton) return out;
    out.mbLoaded = true;
    out.mLength = chore->mLength;
    const int32_t body = skeleton->FindNodeIndex(Symbol("body")), head = skeleton->FindNodeIndex(Symbol("head"));
    if (body < 0 || head < 0) return out;
    const int32_t mouth = skeleton->FindNodeIndex(Symbol("mouth"));
    Ptr<PlaybackController> controller(new PlaybackController());
    ChoreInst* instance = chore->CreateInstance(scene, 0, nullptr, controller.get(), false);
    // The name is fixed: the agent passed in supplies only the skeleton.
    out.mbBound = instance && instance->FindAgentInst(Symbol("Hero"));
    if (!instance) return out;
    controller->Play();
    // Frames up to the time: the frame the chore starts in leaves its clock
    // where it is, the next one moves it.
    const auto step = [&](float time) {
        // For a first sample at 0.5 s, frame one leaves the clock at 0 and frame two adds 0.5. The
        // bound of two also ends the loop when the clock cannot reach the time.
        for (int frame = 0; frame < 2 && controller->GetTime() < time; ++frame) {
            const float seconds = time - controller->GetTime();
            PlaybackController::UpdateAll(seconds, seconds);
            AnimationEngine::UpdateAgents();
        }
        skeleton->UpdateInMode(false, true);  // every sample is a frame of its own
    };
    for (const float time : times) {
        step(time);
        out.mTimes.push_back(controller->GetTime());
        // Local transforms, relative to the parent bone.
        out.mBody.push_back(skeleton->mNodes[body].mNode.mLocalXform);
        out.mHead.push_back(skeleton->mNodes[head].mNode.mLocalXform);
        if (mouth >= 0) out.mMouth.push_back(skeleton->mNodes[mouth].mNode.mLocalXform);
    }
    // Called while the last sample's pose still stands, before the controller stops.
    if (posed) posed();
    controller->Stop();
    // A frame of no length lets the stop take effect without moving any clock.
    PlaybackController::UpdateAll(0.0f, 0.0f);
    AnimationEngine::UpdateAgents();
    return out;
}

}  // namespace democharacterchores
