// Where a walking agent may go: the transition target's pull, the walk-box
// projection with the wall record that stops a walk pushing along a wall,
// the snap onto the boxes; the velocities the path mover and the scripts ask
// for; the shadow agent's lookup.
#include <cmath>

#include "gameengine/animation/walk/walkanimator.h"
#include "gameengine/animation/walk/walkanimatornames.h"
#include "gameengine/meta/system/animated/animationvalueinterface.h"
#include "gameengine/meta/hosted/node.h"
#include "gameengine/meta/properties/propertyset.h"
#include "gameengine/scene/world/agents/agent.h"
#include "gameengine/scene/world/scenes/scene.h"

namespace K = WalkAnimatorKeys;

namespace {

constexpr uint32_t kTransitionPlaying = 0x1;
constexpr uint32_t kTargetSet = 0x4;
constexpr uint32_t kTransitionDeferred = 0x8;
// Searched from this far above the point, down as far below it.
constexpr float kWalkBoxHeightOffset = 1.0f;

// (x, 0, z) normalised, the length taken as 1 when it is below 1e-10; the
// plane length in `length`.
Vector3 PlaneDirection(float x, float z, float* length) {
    const float squared = x * x + z * z;
    const float l = squared < 1e-20f ? 1.0f : std::sqrt(squared);
    if (length) *length = std::sqrt(squared);
    return Vector3(x / l, 0.0f, z / l);
}

}  // namespace

WalkBoxes* WalkAnimator::GetAgentWalkBoxes() const {
    Agent* agent = mpAgent.get();
    if (!agent) return nullptr;
    if (PropertySet* props = agent->mhAgentProps.GetObject()) {
        Handle<WalkBoxes> boxes;
        if (props->GetKeyValue<Handle<WalkBoxes>>(K::kWalkBoxes, boxes, PropertySet::eSearch_Parents))
            if (WalkBoxes* loaded = boxes.GetObject()) return loaded;
    }
    Scene* scene = agent->GetScene();
    return scene ? static_cast<WalkBoxes*>(scene->mSettings.mhWalkBoxes.GetObject()) : nullptr;
}

void WalkAnimator::ConstrainPosition(Vector3& out, const Vector3& proposed, float dt) {
    out = proposed;
    if ((mFlags & (kTransitionPlaying | kTargetSet)) && !(mFlags & kTransitionDeferred)) {
        ApplyTransitionTarget(out, proposed, dt);
        return;
    }
    for (int32_t mode : {int32_t(eMode_Pathing), int32_t(eMode_Freewalk), int32_t(eMode_Strafe)}) {
        if (IsModeEngaged(mode)) {
            ClampToWalkBoxes(out, proposed, mode);
            return;
        }
    }
}

void WalkAnimator::ClampToWalkBoxes(Vector3& out, const Vector3& proposed, int32_t mode) {
    out = proposed;
    WalkModePlayer* player = ModePlayer(mode);
    if (!player || player->GetWalkState() == WalkModePlayer::eInactive) return;
    WalkBoxes* boxes = GetAgentWalkBoxes();
    if (!boxes) return;
    // Without a triangle within the height window the proposed point stands.
    if (boxes->GetPosOnWalkBoxes(proposed, 0.0f, &out, false, kWalkBoxHeightOffset)) {
        mbOffWalkBoxes = false;
        return;
    }
    mbOffWalkBoxes = true;
    if (!mbClampToWalkBoxes || player->GetWalkState() < WalkModePlayer::eLooping) return;
    const Vector3 at = Agent::GetGlobalTransform(mpAgent.get()).mTrans;
    float reach = 0.0f;
    const Vector3 u = PlaneDirection(proposed.x - at.x, proposed.z - at.z, &reach);
    const std::set<int32_t> verts = boxes->PickEdgeVerts(at, u * reach);
    // No edge along the motion: no wall to record.
    if (verts.size() < 2) return;
    auto it = verts.begin();
    const Vector3& first = boxes->mVerts[*it].mPos;
    const Vector3& second = boxes->mVerts[*++it].mPos;
    const Vector3 e = PlaneDirection(first.x - second.x, first.z - second.z, nullptr);
    if (std::fabs(u.x * e.x + u.z * e.z) > std::fabs(std::cos(mfWallSlideAngle))) {
        player->PlayStop();
        mfWallHeading = std::atan2(e.x, e.z);
    }
}

void WalkAnimator::SnapToWalkBoxes() {
    WalkBoxes* boxes = GetAgentWalkBoxes();
    Agent* agent = mpAgent.get();
    Node* node = agent ? agent->GetNode() : nullptr;
    if (!boxes || !node) return;
    const Vector3 from = node->GetGlobalPosition();
    Vector3 to = from;
    // Off the boxes beyond the height window the agent stays where it is.
    boxes->GetPosOnWalkBoxes(from, 0.0f, &to, false, kWalkBoxHeightOffset);
    if (to.x != from.x || to.y != from.y || to.z != from.z) {
        Transform world = node->GetGlobalTransform();
        world.mTrans = to;
        node->SetWorldTransform(world, true);
    }
}

Vector3 WalkAnimator::GetForwardAnimVelocity() {
    PlaybackController* forward = mpForwardController.get();
    if (AnimationValueInterfaceBase* root = mpForwardRootValue; root && forward) {
        const ForwardSample saved = BeginForwardSampling();
        AnimatedValueResult<Transform> travel;
        const float one = 1.0f;
        root->ComputeValue(&travel, forward, forward->GetTime(), &one);
        EndForwardSampling(saved);
        return travel.mValue.mTrans * mfPathSpeedScale;
    }
    return mbUseRunSpeed ? GetRunVelocity() : GetWalkVelocity();
}

void WalkAnimator::FindShadowAgent(Ptr<Agent>& out) const {
    out = nullptr;
    Agent* agent = mpAgent.get();
    if (!agent) return;
    const String name = agent->GetName() + String(K::kShadowSuffix);
    out = Agent::FindAgentInScene(Symbol(name), agent->GetScene(), false);
}
