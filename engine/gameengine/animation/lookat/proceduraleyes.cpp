// ProceduralEyes: the eye rotation and the three eye values.
#include "gameengine/animation/lookat/proceduraleyes.h"

#include <cmath>

#include "gameengine/animation/chore/choreinst.h"
#include "gameengine/animation/lookat/procedurallookat.h"
#include "gameengine/animation/skeleton/skeletoninstance.h"
#include "gameengine/meta/system/description/metaoperations.h"
#include "gameengine/meta/hosted/node.h"
#include "gameengine/scene/world/agents/agent.h"
#include "gameengine/scene/world/cameras/camera.h"
#include "gameengine/scene/world/cameras/cameralayer.h"
#include "gameengine/scene/world/scenes/scene.h"

// Produces the eye rotations of an animation: three values share one owner, and each asks it for
// the turn towards the camera when it is evaluated. The constructor creates the values and hands
// them to the base animation, so mpValues only points at them. The playback operation has to run
// first, since it binds the agent and copies the third weight. From then on ComputeValue calls
// ComputeEyeRotation through mpOwner and adds only the weighting.
ProceduralEyes::ProceduralEyes() {
    mLength = 1.0f;
    for (int32_t i = 0; i < 3; ++i) {
        auto* value = new Procedural_Eyes_Value(this, i < 2);
        mpValues[i] = value;
        AnimationValueInterfaceBase* owned = value;
        AddValue(&owned);
    }
}

ProceduralEyes::ProceduralEyes(ProceduralEyes&& other) noexcept
    : Animation(std::move(other)),
      mpAgent(other.mpAgent),
      mThirdWeight(other.mThirdWeight),
      mYawLimit(other.mYawLimit),
      mPitchUpLimit(other.mPitchUpLimit),
      mPitchDownLimit(other.mPitchDownLimit) {
    // The values call back through mpOwner, so each is pointed at the new object; otherwise they
    // would still ask the source, which may be destroyed first.
    for (int32_t i = 0; i < 3; ++i) {
        mpValues[i] = other.mpValues[i];
        other.mpValues[i] = nullptr;
        if (mpValues[i]) mpValues[i]->mpOwner = this;
    }
}

ProceduralEyes::~ProceduralEyes() {
    for (Procedural_Eyes_Value*& value : mpValues)
        value = nullptr;
}

MetaClassDescription* ProceduralEyes::GetMetaClassDescription() const {
    return ::GetMetaClassDescription<ProceduralEyes>();
}

Quaternion ProceduralEyes::ComputeEyeRotation() {
    Agent* agent = mpAgent.Get();
    if (!agent) return Quaternion::Identity;
    Vector3 point(0.0f, 0.0f, 0.0f);
    // Without a bottom scene the target stays at the world origin; a bottom scene lacking a camera
    // node gives the identity instead.
    if (Scene* bottom = Scene::GetBottomScene()) {
        Camera* camera = SceneCameras::GetActiveCamera(bottom);
        Agent* cameraAgent = camera ? camera->GetAgent() : nullptr;
        if (!cameraAgent || !cameraAgent->GetNode()) return Quaternion::Identity;
        point = cameraAgent->GetNode()->GetGlobalPosition();
    }
    SkeletonInstance* skeleton = SkeletonInstance::FindForAgent(agent);
    SklNodeData* record = skeleton && mpValues[1] ? skeleton->FindNodeData(mpValues[1]->mName) : nullptr;
    if (!record) return Quaternion::Identity;
    Ptr<Node> node(&record->mNode);
    const Quaternion saved = node->mLocalXform.mRot;
    const bool editable = node->IsTransformEditable(nullptr);
    // The node's own rotation is taken out while measuring, so that the result does not depend on
    // the turn the node already has. A node that is not editable is measured as it stands.
    if (editable) {
        node->mLocalXform.mRot = Quaternion::Identity;
        node->Invalidate(nullptr, false);
    }
    const Transform& global = node->GetGlobalTransform();
    // Worked out before the restore, because global is only a reference and the restore can change
    // what it refers to.
    const Vector3 t = (point - global.mTrans) * global.mRot.Conjugate();
    if (editable) {
        node->mLocalXform.mRot = saved;
        node->Invalidate(nullptr, false);
    }
    const float xz = t.x * t.x + t.z * t.z;
    const float c = t.z / (xz < 1e-20f ? 1.0f : std::sqrt(xz));
    float yaw = 0.0f;
    // With the default limit, t = (1, 0, 1) gives c = 0.707 and a yaw of 0.785, cut to 0.698; x =
    // -1 gives -0.698. A c of 1 or more leaves yaw 0 and keeps acos within its domain.
    if (c < 1.0f) {
        yaw = std::acos(c < -1.0f ? -1.0f : c);
        if (yaw > mYawLimit) yaw = mYawLimit;
        if (t.x < 0.0f) yaw = -yaw;
    }
    float length = t.Length();
    if (length < std::sqrt(1e-20f)) length = 1.0f;
    float sine = t.y / length;
    sine = sine < -1.0f ? -1.0f : (sine > 1.0f ? 1.0f : sine);
    float pitch = std::asin(sine);
    // The limits differ by direction: with the defaults, t = (0, 1, 1) gives 0.785, cut to 0.611,
    // while t = (0, -1, 1) is cut to -0.349.
    if (pitch < -mPitchDownLimit) pitch = -mPitchDownLimit;
    if (pitch > mPitchUpLimit) pitch = mPitchUpLimit;
    Quaternion out;
    out.SetEuler(-pitch, yaw, 0.0f);
    return out;
}

int32_t ProceduralEyes::MetaOperation_AddToPlaybackController(void* object, MetaClassDescription* d,
                                                              MetaMemberDescription* m, void* userData) {
    auto* self = static_cast<ProceduralEyes*>(object);
    const auto* context = static_cast<const ChoreResourceContext*>(userData);
    if (!self || !context || !context->mpAgentInst) return eMetaOp_Invalid;
    self->mpAgent = context->mpAgentInst->GetAgent();
    // The third value starts with a fixed weight of 0, so it would contribute nothing without this
    // copy, made before the base operation runs.
    if (self->mpValues[2]) self->mpValues[2]->mFixedWeight = self->mThirdWeight;
    return Animation::MetaOperation_AddToPlaybackController(object, d, m, userData);
}

MetaClassDescription* Procedural_Eyes_Value::GetOwnDescription() const {
    return GetMetaClassDescription<Procedural_LookAt_Value>();
}

void Procedural_Eyes_Value::ComputeValue(void* result, PlaybackController*, float, const float* contribution) {
    if (!result) return;
    auto* r = static_cast<AnimatedValueResult<Transform>*>(result);
    r->mValue.mRot = mpOwner ? mpOwner->ComputeEyeRotation() : Quaternion::Identity;
    const float c = contribution ? contribution[0] : 1.0f;
    float w = mFixedWeight;
    // With the ramp, c = 0.05 gives w = 0.5 and a contribution of 0.025; from c = 0.1 upwards w
    // stays 1 and the contribution equals c.
    if (mbRamp) w = c * 10.0f < 1.0f ? c * 10.0f : 1.0f;
    r->mRotationContribution = w * c;
    // The translation in mValue is not written here, so it must carry no weight.
    r->mContribution = 0.0f;
}
