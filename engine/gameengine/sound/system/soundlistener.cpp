// The listener update, the studio-mode reverb snapshot and the scene queries
// the sound area answers from the listener and reverb interfaces' keys.
#include "gameengine/sound/system/soundlistener.h"

#include <cmath>

#include "gameengine/animation/values/soundeventname.h"
#include "gameengine/meta/hosted/node.h"
#include "gameengine/meta/properties/propertyset.h"
#include "gameengine/scene/world/agents/agent.h"
#include "gameengine/scene/world/cameras/camera.h"
#include "gameengine/scene/world/cameras/cameralayer.h"
#include "gameengine/scene/world/scenes/scene.h"
#include "gameengine/sound/audiothread/audiomessages.h"
#include "gameengine/sound/system/soundinterfaces.h"
#include "gameengine/sound/system/soundsystemimpl.h"
#include "platform/os/time.h"

namespace SoundSystemInternal::MainThread {

namespace {

// The same values as kSmoothDistanceKey and kSnapshotLevelKey in the interface classes. They are
// repeated here for reading the agent's properties directly, so each pair has to stay equal.
constexpr Symbol kJumpDistanceKey = Symbol(uint64_t(0xD2CE4D7BC971E3F2ull));
constexpr Symbol kReverbSnapshotLevelKey = Symbol(uint64_t(0x30D9EAC9DE332413ull));

// Compares component by component; a difference of at most 0.001 in all four counts as no turn.
bool Apart(const Quaternion& a, const Quaternion& b) {
    return std::fabs(a.x - b.x) > 0.001f || std::fabs(a.y - b.y) > 0.001f || std::fabs(a.z - b.z) > 0.001f ||
           std::fabs(a.w - b.w) > 0.001f;
}

// k = 0 gives a and k = 1 gives b; k is not clamped, so the caller keeps it in range.
Vector3 Lerp(const Vector3& a, const Vector3& b, float k) { return a + (b - a) * k; }

PropertySet* PropsOf(Agent* agent) { return agent ? agent->mhAgentProps.GetObject() : nullptr; }

// The agent the scene names for the subject: the one whose module set up
// last (its destructor empties the name again); none while the name is empty.
Agent* NamedCarrier(Scene* scene, Scene::SoundAgent subject) {
    // A missing scene is treated like an empty slot, so callers need no scene test of their own.
    const Symbol named = scene ? scene->mSoundAgentNames[subject] : Symbol();
    return named.IsEmpty() ? nullptr : Agent::FindAgent(named);
}

Symbol InterfaceAgentName(Scene* scene, bool playerOrigin) {
    const SoundListenerInterface* module = SoundSceneInterfaceModule::FindForScene<SoundListenerInterface>(scene);
    // Points into the module's own string, so it is used at once and not kept. No module and an
    // empty name both end as an empty symbol.
    const String* name = module ? &(playerOrigin ? module->mPlayerOriginAgentName : module->mListenerAgentName)
                                : nullptr;
    return name && !name->empty() ? Symbol(name->c_str()) : Symbol();
}

// The reverb's event name: the active camera's override when it has one
// (the camera agent's key, whose name type the scenes do not know), else the
// reverb interface's, else none.
void ReverbDefinition(Scene* scene, SoundEventNameBase& out) {
    const SoundEventName<1>* name = nullptr;
    if (Camera* camera = SceneCameras::GetActiveCamera(scene))
        if (PropertySet* own = PropsOf(camera->GetAgent()))
            name = own->GetKeyValue<SoundEventName<1>>(Camera::kAudioReverbEventSnapshotOverrideKey);
    // An override that exists but has an empty GUID counts as no override, so the scene's reverb
    // interface still applies. Both output fields are written on every path, which clears whatever
    // the caller passed in.
    if (!name || name->mEventGuid.IsEmpty()) {
        const SoundReverbInterface* module = SoundSceneInterfaceModule::FindForScene<SoundReverbInterface>(scene);
        name = module ? &module->mReverbSnapshot : nullptr;
    }
    out.mEventGuid = name ? name->mEventGuid : Symbol();
    out.mEventDisplayName = name ? name->mEventDisplayName : Symbol();
}

}  // namespace

// Takes in one frame's input. mTarget is where the listener should be, mOutput what is sent, and
// mFrom where a blend starts. Sets changed when something moved or switched and leaves it alone
// otherwise; returns true when a move is long enough to be blended instead of taken at once.
bool ListenerState::Follow(const ListenerInput& in, bool& changed) {
    bool glide = false;
    // Squared so that it compares with LengthSquared without a square root.
    const float jump2 = in.mfJumpDistance * in.mfJumpDistance;
    if (in.mpOrigin != mpOrigin) {
        mpOrigin = in.mpOrigin;
        changed = true;
    }
    const bool originEnabled = in.mpOrigin != nullptr;
    if (originEnabled != mTarget.mbOriginEnabled) {
        // The flag goes to the target and the output together, since an on/off state cannot be
        // blended.
        mTarget.mbOriginEnabled = mOutput.mbOriginEnabled = originEnabled;
        changed = true;
    }
    if (in.mbOriginHasNode) {
        // Measured from the last accepted target, not the last input, so slow drift adds up until
        // it passes 0.01 units (0.0001 squared) and is then taken.
        const float q2 = (in.mOrigin - mTarget.mOrigin).LengthSquared();
        if (q2 > 0.0001f) {
            mTarget.mOrigin = in.mOrigin;
            changed = true;
            // With a jump distance of 2, a move of 3 glides (9 > 4) and a move of 1 is taken at
            // once (1 < 4). A distance of 0 turns gliding off.
            if (in.mfJumpDistance > 0.0f && jump2 < q2)
                glide = true;
            else
                mFrom.mOrigin = mOutput.mOrigin = in.mOrigin;
        }
    }
    if (in.mbListenerHasNode) {
        const float q2 = (in.mPosition - mTarget.mPosition).LengthSquared();
        // A turn in place also counts as a change, but its q2 is 0, so it is taken at once and not
        // blended.
        if (q2 > 0.0001f || Apart(in.mOrientation, mTarget.mOrientation)) {
            mTarget.mPosition = in.mPosition;
            mTarget.mOrientation = in.mOrientation;
            changed = true;
            if (in.mfJumpDistance > 0.0f && jump2 < q2) {
                glide = true;
            } else {
                // mFrom is set along with mOutput so that a blend still running for the origin
                // leaves this part still: start and target are then equal.
                mFrom.mPosition = mOutput.mPosition = in.mPosition;
                mFrom.mOrientation = mOutput.mOrientation = in.mOrientation;
            }
        }
    }
    return glide;
}

void ListenerState::Blend(float dt) {
    // Clamped at 0 so that k ends at exactly 1 and the output lands on the target.
    mfBlendLeft = mfBlendLeft - dt > 0.0f ? mfBlendLeft - dt : 0.0f;
    // A blend lasts a quarter of a second: 0.25 left gives k = 0, 0.125 gives 0.5, and 0 gives 1.
    // More than 0.25 left would make k negative.
    const float k = 1.0f - 4.0f * mfBlendLeft;
    mOutput.mPosition = Lerp(mFrom.mPosition, mTarget.mPosition, k);
    mOutput.mOrigin = Lerp(mFrom.mOrigin, mTarget.mOrigin, k);
    Quaternion::SlerpShortestPath(mOutput.mOrientation, mFrom.mOrientation, mTarget.mOrientation, k);
}

Agent* FindListenerInterfaceAgent(Scene* scene) { return NamedCarrier(scene, Scene::eSoundAgent_Listener); }

Agent* FindReverbInterfaceAgent(Scene* scene) { return NamedCarrier(scene, Scene::eSoundAgent_Reverb); }

Agent* GetAudioListener(Scene* scene) { return scene ? SceneCameras::GetListenerAgent(scene) : nullptr; }

Agent* GetAudioPlayerOrigin(Scene* scene) {
    return scene ? SceneCameras::GetPlayerOriginAgent(scene) : nullptr;
}

// Falls back to 0, which means no gliding, when the scene, the agent, its properties or the key is
// missing.
float GetListenerJumpDistance(Scene* scene) {
    PropertySet* props = PropsOf(FindListenerInterfaceAgent(scene));
    const float* d = props ? props->GetKeyValue<float>(kJumpDistanceKey) : nullptr;
    return d ? *d : 0.0f;
}

// Falls back to 1, full level, when any link in the chain is missing.
float GetReverbSnapshotLevel(Scene* scene) {
    PropertySet* props = PropsOf(FindReverbInterfaceAgent(scene));
    const float* v = props ? props->GetKeyValue<float>(kReverbSnapshotLevelKey) : nullptr;
    return v ? *v : 1.0f;
}

// The scene code reaches the two file-local lookups through these hooks. RemoveSceneQueries must
// undo both, or the scenes would go on calling them after the sound system has gone.
void InstallSceneQueries() {
    SceneCameras::SetAudioInterfaceLookup(&InterfaceAgentName);
    Scene::SetReverbDefinitionQuery(&ReverbDefinition);
}

void RemoveSceneQueries() {
    SceneCameras::SetAudioInterfaceLookup(nullptr);
    Scene::SetReverbDefinitionQuery(nullptr);
}

}  // namespace SoundSystemInternal::MainThread

using Impl = SoundSystem::Implementation;

void Impl::UpdateListener(AudioMessageBuffer* buffer, Scene* scene) {
    using namespace SoundSystemInternal::MainThread;
    // Without a scene the input keeps its defaults, and Advance is still called so that the state
    // sees the scene is gone. An agent without a node leaves its position out, so the last
    // accepted one remains.
    ListenerInput in;
    if (scene) {
        in.mbScene = true;
        in.mfJumpDistance = GetListenerJumpDistance(scene);
        Agent* origin = GetAudioPlayerOrigin(scene);
        in.mpOrigin = origin;
        if (origin && origin->GetNode()) {
            in.mbOriginHasNode = true;
            in.mOrigin = Agent::GetGlobalPosition(origin);
        }
        Agent* listener = GetAudioListener(scene);
        if (listener && listener->GetNode()) {
            in.mbListenerHasNode = true;
            in.mPosition = Agent::GetGlobalPosition(listener);
            in.mOrientation = Agent::GetGlobalRotation(listener);
        }
    }
    // The time step is passed as a function because reading it has a side effect: each call
    // restarts the measurement. The counter difference is taken in integers and divided as double,
    // which keeps short steps exact before narrowing to float.
    const bool send = mListener.Advance(in, [this] {
        const int64_t now = os::QueryPerformanceCounter();
        const float dt = float(double(now - mLastListenerSyncTime) / double(os::QueryPerformanceFrequency()));
        mLastListenerSyncTime = now;
        return dt;
    });
    // The room is tested before the message is built: with a capacity of 1024, 960 used still
    // passes and 961 does not.
    if (!send || buffer->used + 64 > buffer->capacity) return;
    SoundSystemInternal::SetListenerAttributesMsg msg;
    msg.mPosition = mListener.mOutput.mPosition;
    msg.mOrientation = mListener.mOutput.mOrientation;
    msg.mbPlayerOrigin = mListener.mOutput.mbOriginEnabled ? 1 : 0;
    msg.mPlayerOrigin = mListener.mOutput.mOrigin;
    SoundSystemInternal::PushMessage(buffer, SoundSystemInternal::AudioMessageKey::kSetListenerAttributes,
                                     msg);
}

void Impl::UpdateReverbSnapshot(Scene* scene) {
    using namespace SoundSystemInternal::MainThread;
    float level = 1.0f;
    SoundEventNameBase name;
    if (scene) {
        if (FindReverbInterfaceAgent(scene)) level = GetReverbSnapshotLevel(scene);
        scene->GetReverbDefinition(name);
    }
    // Found again by id on each update, because the scheduler can end between updates. One without
    // an instance counts as not playing, so a snapshot that is still wanted is started again.
    PlaybackScheduler* current = FindScheduler(mReverbSnapshotId);
    if (current && !current->mpInstance) current = nullptr;
    // Only the GUID decides, so a changed display name does not restart the snapshot. With nothing
    // playing, an empty name already matches and nothing is done.
    const bool same = current ? current->mpInstance->mRequest.mAsset.mEventName.mEventGuid == name.mEventGuid
                              : name.mEventGuid.IsEmpty();
    if (!same) {
        // The old snapshot is detached before the new one is created, and the id is reset first so
        // that an empty name leaves none behind.
        if (current) current->Detach();
        current = nullptr;
        mReverbSnapshotId = -1;
        if (!name.mEventGuid.IsEmpty()) {
            ExtendedRequest request;
            request.mRequest.mAsset.mKind = HandleAndSoundEventName::eNamedEvent;
            request.mRequest.mAsset.mEventName = name;
            request.mRequest.mfBaseVolume = level;
            request.mRequest.mbNoChannelHolder = true;
            request.mRequest.mbDirectMode = true;
            request.mbStartAtOnce = true;
            mReverbSnapshotId = CreateScheduler(request);
            current = FindScheduler(mReverbSnapshotId);
        }
    }
    // Written on every update, not just at the start, so a level change reaches the playing
    // snapshot without restarting it.
    if (current && current->mpInstance) current->mpInstance->mRequest.mfBaseVolume = level;
}
