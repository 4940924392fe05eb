// Foot planting: a two-joint leg solve per planted foot, on the height of
// the agent's walk boxes under the foot.
#include "gameengine/animation/ik/footplant.h"

#include <algorithm>
#include <cmath>

#include "gameengine/animation/ik/animationconstraint.h"
#include "gameengine/animation/skeleton/skeletoninstance.h"
#include "gameengine/animation/walk/walkanimator.h"
#include "gameengine/animation/walk/walkanimatornames.h"
#include "gameengine/meta/properties/propertyset.h"
#include "gameengine/core/handles/handleobjectinfo.h"
#include "gameengine/scene/world/agents/agent.h"
#include "gameengine/scene/world/walk/walkboxes.h"

namespace FootPlant {
namespace {

constexpr Symbol kJointNames[2][3] = {{"leg_L", "knee_L", "ankle_L"}, {"leg_R", "knee_R", "ankle_R"}};

// Closer than this the foot is on its target: the pose is left alone.
constexpr float kTolerance = 1e-4f;

Node& NodeAt(SkeletonInstance& instance, int32_t index) { return instance.mNodes[index].mNode; }

Vector3 Normalized(const Vector3& v) {
    const float l = Length(v);
    return l > 1e-12f ? v * (1.0f / l) : Vector3();
}

// Where the walker stands: its agent's place, or, for an instance without
// agent, the place of the node its joints hang from.
Transform StandingPlace(SkeletonInstance& instance) {
    if (instance.mpAgent) return Agent::GetGlobalTransform(instance.mpAgent);
    if (instance.mpRootNode) return instance.mpRootNode->GetGlobalTransform();
    return Transform();
}

// The agent's up axis in the world.
Vector3 AgentUp(SkeletonInstance& instance) { return Vector3::Up * StandingPlace(instance).mRot; }

}  // namespace

bool FindLegs(SkeletonInstance& instance, Leg legs[2]) {
    bool any = false;
    for (int32_t side = 0; side < 2; ++side) {
        legs[side].mHip = instance.FindNodeIndex(kJointNames[side][0]);
        legs[side].mKnee = instance.FindNodeIndex(kJointNames[side][1]);
        legs[side].mFoot = instance.FindNodeIndex(kJointNames[side][2]);
        any = any || legs[side].IsComplete();
    }
    return any;
}

float SolveLeg(SkeletonInstance& instance, const Leg& leg, const Vector3& target) {
    if (!leg.IsComplete()) return 0.0f;
    Node& hip = NodeAt(instance, leg.mHip);
    Node& knee = NodeAt(instance, leg.mKnee);
    Node& foot = NodeAt(instance, leg.mFoot);
    const Vector3 h = hip.GetGlobalPosition();
    const Vector3 k = knee.GetGlobalPosition();
    const Vector3 a = foot.GetGlobalPosition();
    if (Length(a - target) < kTolerance) return Length(a - target);
    if (!hip.IsTransformEditable(nullptr) || !knee.IsTransformEditable(nullptr) ||
        !foot.IsTransformEditable(nullptr))
        return Length(a - target);
    const Quaternion footWorld = foot.GetGlobalRotation();
    const float upper = Length(k - h), lower = Length(a - k);
    if (upper < 1e-6f || lower < 1e-6f) return Length(a - target);

    // The reachable distance from the hip, and the knee's place on the
    // circle of the two bones' lengths, on the side the knee bends now.
    Vector3 toTarget = target - h;
    const Vector3 dir = Normalized(toTarget);
    if (Length(dir) < 0.5f) return Length(a - target);
    const float reach = std::clamp(Length(toTarget), std::fabs(upper - lower) + 1e-4f, upper + lower - 1e-5f);
    Vector3 pole = (k - h) - dir * Dot(k - h, dir);
    if (Length(pole) < 1e-6f) {
        // A straight leg bends its knee forward, the agent's way.
        const Vector3 forward = instance.mpAgent
                                    ? Vector3::Forward * Agent::GetGlobalTransform(instance.mpAgent).mRot
                                    : Vector3::Forward;
        pole = forward - dir * Dot(forward, dir);
    }
    pole = Normalized(pole);
    const float along = (upper * upper - lower * lower + reach * reach) / (2.0f * reach);
    const float out = std::sqrt(std::max(0.0f, upper * upper - along * along));
    const Vector3 kneeGoal = h + dir * along + pole * out;

    // The hip turns the knee onto its place, then the knee the foot onto the target.
    hip.SetWorldRotation(ShortestArcRotation(k - h, kneeGoal - h) * hip.GetGlobalRotation(), false);
    const Vector3 k2 = knee.GetGlobalPosition();
    const Vector3 a2 = foot.GetGlobalPosition();
    knee.SetWorldRotation(ShortestArcRotation(a2 - k2, (h + dir * reach) - k2) * knee.GetGlobalRotation(), false);
    foot.SetWorldRotation(footWorld, false);
    return Length(foot.GetGlobalPosition() - target);
}

float FootLift(SkeletonInstance& instance, int32_t foot) {
    if (foot < 0 || foot >= instance.mNodes.GetSize()) return 0.0f;
    const Vector3 origin = StandingPlace(instance).mTrans;
    const float height = Dot(NodeAt(instance, foot).GetGlobalPosition() - origin, AgentUp(instance));
    // The rest transform is the joint's in the model: its height there is
    // the foot joint's own height above the sole.
    return height - Dot(instance.mNodes[foot].mRestXform.mTrans, Vector3::Up);
}

// The up axis of the boxes' triangle at `on` (a point of them), else none.
bool BoxNormal(const WalkBoxes& ground, const Vector3& on, Vector3* normal) {
    const int32_t t = ground.FindTriangle(on);
    if (t < 0) return false;
    const int32_t n = ground.mTris[t].mNormal;
    if (n < 0 || n >= ground.mNormals.GetSize()) return false;
    const Vector3 up = ground.mNormals[n].y < 0.0f ? ground.mNormals[n] * -1.0f : ground.mNormals[n];
    if (Length(up) < 0.5f) return false;
    *normal = Normalized(up);
    return true;
}

float GroundHeight(SkeletonInstance& instance, const WalkBoxes& ground, const Vector3& at, Vector3* normal) {
    if (normal) *normal = AgentUp(instance);
    Vector3 on = at;
    if (ground.GetPosOnWalkBoxes(at, 0.0f, &on, false)) {
        if (normal) BoxNormal(ground, on, normal);
        return on.y;
    }
    // Off the boxes the answer is their nearest point. A walker at a box's
    // edge puts a foot past it, on the ground that goes on at the edge's
    // height; farther off the boxes say nothing of the ground, and the
    // walker's own level is the best known. (Boxes with no usable triangle
    // answer the point itself.)
    const float dx = on.x - at.x, dz = on.z - at.z;
    const bool none = on.x == at.x && on.y == at.y && on.z == at.z;
    if (!none && dx * dx + dz * dz <= kEdgeReach * kEdgeReach) {
        if (normal) BoxNormal(ground, on, normal);
        return on.y;
    }
    return StandingPlace(instance).mTrans.y;
}

void LevelFoot(SkeletonInstance& instance, const Leg& leg, const Vector3& normal) {
    if (!leg.IsComplete()) return;
    Node& foot = NodeAt(instance, leg.mFoot);
    if (!foot.IsTransformEditable(nullptr)) return;
    // The foot's up axis at rest is the agent's: its own axis that the rest
    // turn (in the model) sets along the model's up.
    const Quaternion rest = instance.mNodes[leg.mFoot].mRestXform.mRot;
    const Quaternion world = foot.GetGlobalRotation();
    const Vector3 up = (Vector3::Up * rest.Conjugate()) * world;
    if (Length(up) < 0.5f || Length(normal) < 0.5f) return;
    Quaternion level = ShortestArcRotation(up, normal) * world;
    level.Normalize();
    foot.SetWorldRotation(level, false);
}

int32_t PlantFeet(SkeletonInstance& instance, const WalkBoxes& ground) {
    Leg legs[2];
    if (!FindLegs(instance, legs)) return 0;
    int32_t planted = 0;
    for (const Leg& leg : legs) {
        if (!leg.IsComplete() || FootLift(instance, leg.mFoot) >= kDownHeight) continue;
        const Vector3 at = NodeAt(instance, leg.mFoot).GetGlobalPosition();
        Vector3 target = at, normal;
        target.y = GroundHeight(instance, ground, at, &normal) +
                   Dot(instance.mNodes[leg.mFoot].mRestXform.mTrans, Vector3::Up);
        SolveLeg(instance, leg, target);
        LevelFoot(instance, leg, normal);
        ++planted;
    }
    return planted;
}

int32_t Update(SkeletonInstance& instance) {
    Leg legs[2];
    if (!instance.mpAgent || !FindLegs(instance, legs)) return 0;
    // The agent's walk boxes: its walk animator's, else the key the walk
    // animator and the path mover read. Skeletons are posed on the job
    // threads too, where a load would wait on the main thread: only walk
    // boxes loaded already are read (the walk's path request loads them).
    WalkAnimator* walker = WalkAnimator::FindForAgent(instance.mpAgent);
    HandleObjectInfo* info = walker ? walker->mhWalkBoxes.GetObjectInfo() : nullptr;
    if (!info || !info->GetLoadedObject())
        if (PropertySet* props = instance.mpAgent->mhAgentProps.GetObject()) {
            Handle<WalkBoxes> boxes;
            if (props->GetKeyValue<Handle<WalkBoxes>>(WalkAnimatorKeys::kWalkBoxes, boxes,
                                                      PropertySet::eSearch_Parents))
                info = boxes.GetObjectInfo();
        }
    const auto* ground = info ? static_cast<const WalkBoxes*>(info->GetLoadedObject()) : nullptr;
    return ground ? PlantFeet(instance, *ground) : 0;
}

}  // namespace FootPlant
