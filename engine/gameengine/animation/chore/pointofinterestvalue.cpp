// Look-at blocking values: key resolution, the location track's
// evaluation and the two compute-value operations.
#include "gameengine/animation/chore/pointofinterestvalue.h"

#include "gameengine/animation/values/locationinfo.h"
#include "gameengine/animation/skeleton/skeletoninstance.h"
#include "gameengine/core/math/geometrytypes.h"
#include "gameengine/meta/hosted/node.h"
#include "gameengine/scene/world/agents/agent.h"
#include "gameengine/scene/world/scenes/scene.h"

namespace {

// Turns a keyed point of interest into a Transform result, either a rotation that faces the point
// or the point itself as a translation. Both ComputeValue methods find the agent by name on each
// call, then add the scaled offset to the location track's value. That value comes from
// EvaluateLocation, which resolves keys to world positions, blends them and is then moved into the
// space of the agent node's parent. The evaluator pointer here is shared by all values of both
// classes, and while it is null EvaluateBuiltIn runs.
PointOfInterestBlockingValue::LocationEvaluator gEvaluator = nullptr;

// The contribution record the blocking values evaluate their child tracks
// with: a track's own value comes out whole, an additive track's part is
// scaled by the record's contribution, 0.
constexpr float kChildContribution[2] = {0.0f, 0.0078125f};

// The value plus the additive part of a track at t.
template <class T>
T TrackValue(KeyframedValue<T>* track, float t, const T& missing) {
    // A missing track is a normal case: the caller picks the neutral value, zero for the offset
    // and 1 for the scale.
    if (!track) return missing;
    AnimatedValueResult<T> r;
    // Both parts start at T() because they are summed below, whichever of them the track fills in.
    r.mValue = T();
    r.mAdditiveValue = T();
    track->ComputeValue(&r, nullptr, t, kChildContribution);
    return r.mValue + r.mAdditiveValue;
}

Vector3 PositionOf(Node* node) { return node ? node->GetGlobalPosition() : Vector3(); }

}  // namespace

void PointOfInterestBlockingValue::SetLocationEvaluator(LocationEvaluator evaluator) {
    gEvaluator = evaluator;
}

PointOfInterestBlockingValue::PointOfInterestBlockingValue(const String& agentName,
                                                           KeyframedValue<LocationInfo>* location,
                                                           KeyframedValue<Vector3>* offset,
                                                           KeyframedValue<float>* scale)
    : mAgentName(agentName), mpLocation(location), mpOffset(offset), mpScale(scale) {}

// Reads the nodes' current positions, so the same key gives a new point when the agent moves. The
// offset is added along world axes and is not turned by the node. When the named node or either
// eye is not found, control falls through to the agent's own node at the end.
Vector3 PointOfInterestBlockingValue::ResolveKey(const LocationInfo& key) {
    const Vector3& offset = key.mInitialLocalTransform.mTrans;
    if (key.mAttachmentAgent.empty()) return offset;
    Agent* agent = Agent::FindAgent(Symbol(key.mAttachmentAgent));
    if (!agent) return offset;
    if (SkeletonInstance* skeleton = SkeletonInstance::FindForAgent(agent)) {
        if (!key.mAttachmentNode.IsEmpty()) {
            if (Node* node = skeleton->FindNode(key.mAttachmentNode)) return PositionOf(node) + offset;
        } else {
            // A key on the agent itself looks at its eyes: the point midway between them.
            static const Symbol kLeftEye("eye_L");
            static const Symbol kRightEye("eye_R");
            Node* left = skeleton->FindNode(kLeftEye);
            Node* right = skeleton->FindNode(kRightEye);
            if (left && right) {
                const Vector3 r = PositionOf(right);
                return (PositionOf(left) - r) * 0.5f + r + offset;
            }
        }
    }
    return PositionOf(agent->GetNode()) + offset;
}

// Blends resolved world positions rather than key data, so two keys attached to different agents
// still give a path between them.
Vector3 PointOfInterestBlockingValue::EvaluateBuiltIn(const KeyframedValue<LocationInfo>* track, float t,
                                                      const Vector3& fallback) {
    const int32_t count = track ? track->mSamples.GetSize() : 0;
    if (count == 0) return fallback;
    const auto& s = track->mSamples;
    // The negated comparison also sends a NaN time to the first key, which keeps it out of the
    // segment search.
    if (count == 1 || !(t >= s[0].mTime)) return ResolveKey(s[0].mValue);
    if (t >= s[count - 1].mTime) return ResolveKey(s[count - 1].mValue);
    // At this point there are at least two keys and t lies from the first key up to, but not
    // including, the last, so lo + 1 is a valid index.
    const int32_t lo = keyframed_detail::FindSegment(&s[0], count, t);
    const int32_t hi = lo + 1;
    const auto& a = s[lo];
    const auto& b = s[hi];
    // With keys at times 2 and 4 the stored reciprocal is 0.5, so t = 3 gives u = 0.5.
    const float u = (t - a.mTime) * a.mRecipTimeToNextSample;
    const Vector3 p1 = ResolveKey(a.mValue);
    // A held key returns before the next key is resolved, which saves that agent and node lookup.
    if (a.mTangentMode == eTangentStepped) return p1;
    const Vector3 p2 = ResolveKey(b.mValue);
    if (a.mTangentMode == eTangentKnot &&
        (b.mTangentMode == eTangentStepped || b.mTangentMode == eTangentKnot))
        return p1 + (p2 - p1) * u;
    // p0 and p3 are the outer control points, and they set the end slopes (p2 - p0) / 2 and (p3 -
    // p1) / 2. A flat key makes its slope zero, a smooth one uses the real neighbour or repeats
    // the end key, and the remaining modes mirror the far point, which gives the straight slope p2
    // - p1.
    Vector3 p0, p3;
    if (a.mTangentMode == eTangentFlat)
        p0 = p2;
    else if (a.mTangentMode == eTangentSmooth)
        p0 = lo > 0 ? ResolveKey(s[lo - 1].mValue) : p1;
    else
        p0 = p1 * 2.0f - p2;
    if (b.mTangentMode == eTangentFlat)
        p3 = p1;
    else if (b.mTangentMode == eTangentSmooth)
        p3 = hi + 1 < count ? ResolveKey(s[hi + 1].mValue) : p2;
    else
        p3 = p2 * 2.0f - p1;
    // The coefficients run from the cubic term down to the constant, and the curve meets p1 at u =
    // 0 and p2 at u = 1. For 0, 0, 1, 1 they are -1, 1.5, 0.5 and 0, which gives 0.5 at u = 0.5.
    CubicSegment cubic;
    cubic.mA = p1 * 1.5f - p0 * 0.5f - p2 * 1.5f + p3 * 0.5f;
    cubic.mB = p0 - p1 * 2.5f + p2 * 2.0f - p3 * 0.5f;
    cubic.mC = (p2 - p0) * 0.5f;
    cubic.mD = p1;
    return cubic.Evaluate(u);
}

Vector3 PointOfInterestBlockingValue::EvaluateLocation(const Vector3& fallback, float t) const {
    return (gEvaluator ? gEvaluator : &EvaluateBuiltIn)(mpLocation, t, fallback);
}

Vector3 PointOfInterestBlockingValue::GetLocationInParentSpace(Agent* agent, const Vector3& fallback,
                                                               float t) const {
    Vector3 p = EvaluateLocation(fallback, t);
    Node* node = agent ? agent->GetNode() : nullptr;
    if (Node* parent = node ? node->GetParent() : nullptr) {
        const Transform& world = parent->GetGlobalTransform();
        // Undoes the parent's translation first and its rotation second; the conjugate is the
        // inverse of a unit rotation. With an unrotated parent at (10, 0, 0), the point (12, 0, 0)
        // becomes (2, 0, 0).
        p = (p - world.mTrans) * world.mRot.Conjugate();
    }
    return p;
}

Agent* PointOfInterestBlockingValue::FindOwnAgent() const {
    return Agent::FindAgentInScene(Symbol(mAgentName), Scene::GetBottomScene(), false);
}

Vector3 PointOfInterestBlockingValue::ScaledOffset(float t) const {
    return TrackValue(mpOffset, t, Vector3()) * TrackValue(mpScale, t, 1.0f);
}

void PointOfInterestBlockingValue::ComputeValue(void* result, PlaybackController*, float t,
                                                const float* contribution) {
    auto* out = static_cast<AnimatedValueResult<Transform>*>(result);
    Agent* agent = FindOwnAgent();
    Node* node = agent ? agent->GetNode() : nullptr;
    if (!out || !node) return;
    const Transform world = node->GetGlobalTransform();
    // One unit along the node's own +Z, used as the location when the track has no keys.
    const Vector3 ahead = world.mTrans + Vector3(0.0f, 0.0f, 1.0f) * world.mRot;
    Vector3 direction = ScaledOffset(t) + GetLocationInParentSpace(agent, ahead, t) - world.mTrans;
    direction.Normalize();
    out->mValue.mRot = Quaternion(direction);
    out->mContribution = 0.0f;
    out->mRotationContribution = contribution ? *contribution : 1.0f;
}

void LookAtBlockingValue::ComputeValue(void* result, PlaybackController*, float t,
                                       const float* contribution) {
    auto* out = static_cast<AnimatedValueResult<Transform>*>(result);
    if (!out) return;
    Agent* agent = FindOwnAgent();
    // The incoming translation is read here as the fallback, so this must come before the next
    // statement overwrites it.
    const Vector3 location = agent ? GetLocationInParentSpace(agent, out->mValue.mTrans, t) : Vector3();
    out->mValue.mTrans = ScaledOffset(t) + location;
    out->mValue.mRot.Normalize();
    // A null contribution counts as full weight.
    const float c = contribution ? *contribution : 1.0f;
    out->mContribution = c;
    out->mRotationContribution = c;
}

MetaClassDescription* PointOfInterestBlockingValue::GetOwnDescription() const {
    return GetMetaClassDescription<PointOfInterestBlockingValue>();
}

MetaClassDescription* LookAtBlockingValue::GetOwnDescription() const {
    return GetMetaClassDescription<LookAtBlockingValue>();
}
