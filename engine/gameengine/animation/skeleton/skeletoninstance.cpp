// Skeleton instances: creation on an agent's node, the joints' translation
// spaces and blending, the mixers, the updates with their skin matrices, the
// shared pose source, corrective joints and inverse-kinematics registration.
#include "gameengine/animation/skeleton/skeletoninstance.h"
#include "gameengine/core/handles/handleobjectinfo.h"

#include <algorithm>
#include <cmath>
#include <set>

#include "gameengine/animation/mixer/animationmixertyped.h"
#include "gameengine/animation/skeleton/posemixer.h"
#include "gameengine/core/log/log.h"
#include "gameengine/core/base/memory.h"
#include "gameengine/meta/system/callbacks/delegate.h"
#include "gameengine/meta/resources/handlecollector.h"
#include "gameengine/meta/system/description/metaoperations.h"
#include "gameengine/meta/properties/propertyset.h"
#include "gameengine/scene/world/agents/agent.h"
#include "gameengine/scene/world/agents/agentmodules.h"
#include "gameengine/script/base/scripthooks.h"

// Builds a posed set of joint nodes for an agent from a skeleton resource and turns it into skin
// matrices. Create makes one SklNodeData per skeleton entry, links the nodes into a tree and hangs
// the instance on the agent's node, where FindForAgent finds it. AddValue then routes each playing
// value to a mixer, and UpdateInMode either copies another instance's joints or runs the mixers,
// inverse kinematics and matrix computation itself, in that order. The held pose and flags in each
// record are the state these steps share. The corrective-joint and chain-walking helpers further
// down serve the skinning and the IK solver.
IKSkeleton::~IKSkeleton() = default;
void IKSkeleton::UnregisterCallbacks(SkeletonInstance*) {}
bool IKSkeleton::ResolveTarget(void*) { return false; }
bool IKSkeleton::IsTrackingSuspension() const { return false; }

// Vectors multiply quaternions from the left, so a point maps to p * mRot + mTrans. Undoing this
// means subtracting mTrans and then rotating back, hence the translation is turned by the
// conjugate too. The conjugate is the inverse only for a unit quaternion.
Transform InverseTransform(const Transform& t) {
    const Quaternion inv = t.mRot.Conjugate();
    return Transform(inv, -(t.mTrans * inv));
}

Transform MultiplyTransforms(const Transform& a, const Transform& b) { return a * b; }

namespace {

// A mixer for a node's transforms, asked of the Transform description; a
// plain one when no mixer maker is installed.
AnimationMixerBase* NewTransformMixer() {
    // The maker registered with the Transform description goes first, so an installed specialised
    // mixer wins over the plain one.
    if (AnimationMixerBase* mixer = MetaClassDescription::CreateAnimMixer(GetMetaClassDescription<Transform>()))
        return mixer;
    return new AnimationMixer<Transform>();
}

SkeletonInstance::IKSkeletonFactory gIKSkeletonFactory = nullptr;
SkeletonInstance::FootPlanting gFootPlanting = nullptr;

Vector3 DivideBy(const Vector3& v, const Vector3& s) {
    // A zero scale axis keeps the held translation finite.
    auto div = [](float a, float b) { return b != 0.0f ? a / b : 0.0f; };
    return Vector3(div(v.x, s.x), div(v.y, s.y), div(v.z, s.z));
}

Vector3 Scaled(const Vector3& v, const Vector3& s) { return Vector3(v.x * s.x, v.y * s.y, v.z * s.z); }

// A vector too short to normalise comes back unchanged, which avoids dividing by a length near
// zero. Callers therefore can't count on a unit result.
Vector3 NormalizedOrSame(const Vector3& v) {
    const float lsq = v.LengthSquared();
    return lsq < kNormalizeMinLengthSquared ? v : v * (1.0f / std::sqrt(lsq));
}

}  // namespace

// ---------------------------------------------------------------------------
// Joint records

void SklNodeData::SetHomogenousSpace(const Skeleton::Entry& entry) {
    // Held translations are kept in units of the bone's length and in its rest-corrected frame, so
    // a pose can carry over between bones of different length. A bone of practically no length
    // would make that division blow up, so it gets the neutral space of scale 1 and no rotation.
    if (entry.mBoneLength > 1e-6f) {
        mTransScale = Vector3(entry.mBoneLength, entry.mBoneLength, entry.mBoneLength);
        mTransRot = entry.mRestCorrection;
    } else {
        mTransScale = Vector3(1.0f, 1.0f, 1.0f);
        mTransRot = Quaternion();
    }
}

void SklNodeData::InitFromSkeletonEntry(const Skeleton::Entry& entry, DCArray<SklNodeData>& nodes,
                                        Ptr<Node> rootNode) {
    // Every record of the array must exist before this runs, because the parent may stand later in
    // it than the child. The array must not reallocate afterwards, since mpParentData and the node
    // links point into it.
    mNode.mName = entry.mJointName;
    if (mNode.IsTransformEditable(nullptr))
        mNode.SetLocalTransform(Transform(entry.mLocalQuat, entry.mLocalPos));
    mRestXform = entry.mRestXform;
    SetHomogenousSpace(entry);
    mPoseRot = entry.mLocalQuat;
    // This is the inverse of what Write does. With a bone length of 2 and no rest correction, a
    // local translation of (0, 1, 0) is held as (0, 0.5, 0), and Write scales it back to (0, 1,
    // 0).
    mPoseTrans = DivideBy(entry.mLocalPos, mTransScale) * mTransRot.Conjugate();
    // A parent index naming no other record of the array counts as a root.
    const int32_t p = entry.mParentIndex;
    // The self check keeps an entry that names itself as its parent from being attached below its
    // own node.
    SklNodeData* parentData = p >= 0 && p < nodes.GetSize() && &nodes[p] != this ? &nodes[p] : nullptr;
    mpParentData = parentData;
    if (parentData)
        mNode.AttachTo(&parentData->mNode, false);
    else if (rootNode)
        mNode.AttachTo(rootNode.get(), false);
}

// The first caller fixes whether the joint's translations are homogenous; later callers get true
// only when they ask for the same mode. A joint captured as homogenous thus refuses a
// non-homogenous value until ResetHomogenousInfo replaces its flags.
bool SklNodeData::CaptureInMode(bool homogenous, const Vector3& scale) {
    if (mFlags & (eHomogenous | eNonHomogenous))
        return (mFlags & (homogenous ? eHomogenous : eNonHomogenous)) != 0;
    const Transform local = mNode.mLocalXform;
    if (homogenous) {
        mFlags |= eHomogenous;
    } else {
        mFlags |= eNonHomogenous;
        // Non-homogenous translations take the caller's scale per axis and no rotation. The
        // homogenous branch leaves the space that SetHomogenousSpace has set.
        mTransScale = scale;
        mTransRot = Quaternion();
    }
    // The held pose starts from where the node stands now, converted into the chosen space, so a
    // first blend at partial weight moves away from the current position without a jump. This has
    // to follow the choice of scale and rotation above.
    mPoseRot = local.mRot;
    mPoseTrans = DivideBy(local.mTrans * mTransRot.Conjugate(), mTransScale);
    return true;
}

// Takes a translation in the joint's held space and brings it to node units by scaling first and
// rotating second. A node whose transform may not be edited is left as it is, although the held
// pose in the record may already have moved on.
void SklNodeData::Write(const Quaternion& rotation, const Vector3& translation) {
    if (!mNode.IsTransformEditable(nullptr)) return;
    mNode.mLocalXform = Transform(rotation, Scaled(translation, mTransScale) * mTransRot);
    // The local transform is assigned directly, so a global transform still marked valid has to be
    // invalidated by hand. Without this, readers would go on getting the old global position.
    if (mNode.mFlags & Node::eGlobalValid) mNode.Invalidate(nullptr, false);
}

namespace {

void Blend(SklNodeData& d, const Transform& pose, float t, float r, bool ikPass, Quaternion& rot,
           Vector3& trans) {
    // Translation moves from the held value toward the pose by t: held 2, pose 6 and t = 0.25 give
    // 3. At t = 0 the held translation stays.
    trans = d.mPoseTrans + (pose.mTrans - d.mPoseTrans) * t;
    // At practically full weight the pose's rotation is taken as it is, which spares the
    // interpolation and its rounding.
    if (r > 0.999999f) {
        rot = pose.mRot;
    } else {
        // Unlike the translation, the rotation blends from the held value only when eBlendFromHeld
        // is set; otherwise it starts from the identity.
        const Quaternion start = (d.mFlags & SklNodeData::eBlendFromHeld) ? d.mPoseRot : Quaternion();
        Quaternion::LerpShortestPath(rot, start, pose.mRot, r);
    }
    // On an IK-controlled joint the ordinary pass still yields a result for the node but leaves
    // the held pose alone. The IK pass that follows therefore blends from its own last result and
    // not from this frame's animation.
    if (!(d.mFlags & SklNodeData::eIKControlled) || ikPass) {
        d.mPoseRot = rot;
        d.mPoseTrans = trans;
    }
}

}  // namespace

// The IK pass touches only joints that a module has marked as controlled. For the others the
// result of the ordinary pass stands.
void SklNodeData::Apply(const Transform& pose, float t, float r, bool ikPass) {
    if (ikPass && !(mFlags & eIKControlled)) return;
    Quaternion rot;
    Vector3 trans;
    Blend(*this, pose, t, r, ikPass, rot, trans);
    Write(rot, trans);
}

void SklNodeData::ApplyAdditive(const Transform& pose, const Transform& additive, float t, float r,
                                bool ikPass) {
    if (ikPass && !(mFlags & eIKControlled)) return;
    Quaternion rot;
    Vector3 trans;
    Blend(*this, pose, t, r, ikPass, rot, trans);
    // The additive part is composed after Blend has stored the held pose, so it reaches the node
    // but not the record. If it were stored as well, it would pile up from one update to the next.
    // Its translation is turned by the blended rotation, so this line must come before rot
    // changes.
    trans = trans + additive.mTrans * rot;
    rot = rot * additive.mRot;
    Write(rot, trans);
}

// ---------------------------------------------------------------------------
// Creation and destruction

SkeletonInstance* SkeletonInstance::Create(Skeleton* skeleton, Agent* agent, Node* parent,
                                           const HandleBase& handle) {
    // Null comes back for a missing skeleton, for joints that can't be allocated, and when the
    // agent's node doesn't take the instance. Without an agent, or with an agent that has no node,
    // the instance is still made but FindForAgent won't find it.
    if (!skeleton) return nullptr;
    if (skeleton->mResourceGroupTable.empty()) skeleton->BuildResourceGroupTable();
    auto* instance = new SkeletonInstance();
    instance->mpAgent = agent;
    instance->mhSkeleton = HandleLock<Skeleton>(handle);
    PropertySet* props = agent ? agent->mhAgentProps.GetObject() : nullptr;
    if (props) {
        // These delegates are bound to this instance, so the destructor removes them from the
        // property set again. A key added here needs no extra cleanup as long as the instance
        // remains the delegate's target.
        props->AddKeyCallback(Symbol(kCorrectiveJointsKey),
                              MakeMethodDelegate(instance, &SkeletonInstance::SetFlagSetting));
        props->AddKeyCallback(Symbol(kElbowCorrectiveScaleKey),
                              MakeMethodDelegate(instance, &SkeletonInstance::SetFloatSetting1));
        props->AddKeyCallback(Symbol(kKneeCorrectiveScaleKey),
                              MakeMethodDelegate(instance, &SkeletonInstance::SetFloatSetting2));
        props->AddKeyCallback(Symbol(kSkeletonSourceAgentKey),
                              MakeMethodDelegate(instance, &SkeletonInstance::SetSymbolSetting));
        props->CallAllCallbacks(instance);
    }
    instance->mpRootNode = new Node();
    Node* root = instance->mpRootNode.get();
    if (root) {
        root->mName = Symbol(kRootNodeName);
        root->SetAgent(parent ? parent->GetAgent() : agent);
        if (parent) root->AttachTo(parent, false);
        // Marks this instance as the one that hung the root node, which tells the destructor to
        // detach it. The copy constructor shares mpRootNode but doesn't carry this mark over.
        instance->mbPlacesRootNode = true;
    }
    const int32_t count = skeleton->mEntries.GetSize();
    // Joint nodes never move once made: the tree links point at them.
    if (count > 0 && !instance->mNodes.Resize(count)) {
        EngineLog("animation", "skeleton instance of %d joints: no memory for the joints", count);
        delete instance;
        return nullptr;
    }
    // Two passes are needed: all records are made first, so that the second pass can link a joint
    // to a parent with a higher index.
    for (int32_t i = 0; i < count; ++i) {
        SklNodeData* d = instance->mNodes.AddDefault();
        // The record holds its node: counted pointers handed out for it
        // (bone lookups) never take the last reference.
        d->mNode.mRefCount = 1;
        d->mNode.SetAgent(root ? root->GetAgent() : agent);
    }
    for (int32_t i = 0; i < count; ++i) {
        instance->mNodes[i].InitFromSkeletonEntry(skeleton->mEntries[i], instance->mNodes, instance->mpRootNode);
    }
    // Registering comes last, when the joints are complete, so a lookup through the node can't
    // meet a half-built instance.
    if (agent && agent->GetNode() && !agent->GetNode()->AddObjData(instance, Symbol())) {
        delete instance;
        return nullptr;
    }
    return instance;
}

// The members with sole ownership are left out: mixers, added nodes, the IK skeleton and the
// matrix buffer. The destructor deletes these, so sharing the pointers would free them twice.
// WeakPointerID is default-constructed, which gives the copy an identity of its own. A new member
// must be added to this list by hand.
SkeletonInstance::SkeletonInstance(const SkeletonInstance& other)
    : WeakPointerID(),
      mpAgent(other.mpAgent),
      mpRootNode(other.mpRootNode),
      mhSkeleton(other.mhSkeleton),
      mNodes(other.mNodes),
      mUpdateFrame(other.mUpdateFrame),
      mbLastUpdateFull(other.mbLastUpdateFull),
      mbCorrectiveJoints(other.mbCorrectiveJoints),
      mElbowCorrectiveScale(other.mElbowCorrectiveScale),
      mKneeCorrectiveScale(other.mKneeCorrectiveScale),
      mSkeletonSourceAgent(other.mSkeletonSourceAgent),
      mIKParameters(other.mIKParameters),
      mIKValueFlag(other.mIKValueFlag),
      mpSkinSource(other.mpSkinSource) {
    // As in Create, each record holds one reference to the node embedded in it, since that node's
    // memory belongs to the array.
    for (int32_t i = 0; i < mNodes.GetSize(); ++i)
        mNodes[i].mNode.mRefCount = 1;
}

SkeletonInstance::~SkeletonInstance() {
    Memory::Free(mpSkinMatrices);
    mpSkinMatrices = nullptr;
    for (auto& added : mAddedNodes) {
        // The mixer is a raw pointer owned by the added node's record, so it must be deleted
        // before clear destroys the records.
        delete added->mpMixer;
        added->mpMixer = nullptr;
    }
    mAddedNodes.clear();
    delete mpPoseMixer;
    delete mpRootMixer;
    mpPoseMixer = mpRootMixer = nullptr;
    // Removing by target covers all settings callbacks at once, including those for keys added
    // later.
    if (mpAgent)
        if (PropertySet* props = mpAgent->mhAgentProps.GetObject()) props->RemoveAllCallbacks(this);
    // A module's controller may outlive the instance: its stop callback
    // must not call back into a freed instance.
    for (InverseKinematicsBase* ik : mIKValues) {
        if (ik->mpController) ik->mpController->GetStopCallbacks().RemoveByTarget(this);
        ik->Detach();
    }
    mIKValues.clear();
    if (mpIKSkeleton) {
        mpIKSkeleton->UnregisterCallbacks(this);
        delete mpIKSkeleton;
        mpIKSkeleton = nullptr;
    }
    // Children first, so no joint is left pointing at a freed parent.
    while (mNodes.GetSize() > 0)
        mNodes.PopBack();
    // The root goes after the joints, which were attached below it. Dropping the reference then
    // frees it unless someone else still holds one.
    if (mpRootNode && mbPlacesRootNode) mpRootNode->DetachFromParent(false);
    mpRootNode = nullptr;
}

void SkeletonInstance::SetUpModule(Agent* agent, const Handle<PropertySet>& moduleProps) {
    PropertySet* props = agent ? agent->mhAgentProps.GetObject() : nullptr;
    Node* node = agent ? agent->GetNode() : nullptr;
    // Modules run for agents whose properties inherit from the module's property set; an agent
    // without that parent gets no skeleton instance.
    if (!props || !node || !props->IsMyParent(moduleProps, true)) return;
    Handle<Skeleton>* handle = props->GetKeyValue<Handle<Skeleton>>(Symbol(kSkeletonKey), true);
    Skeleton* skeleton = handle ? handle->GetObject() : nullptr;
    if (!skeleton) return;
    // This must precede Create, because the joint records copy rest transforms, bone lengths and
    // corrections out of the entries.
    skeleton->ComputeRestData();
    Create(skeleton, agent, node, *handle);
}

SkeletonInstance* SkeletonInstance::FindForAgent(Agent* agent) {
    Node* node = agent ? agent->GetNode() : nullptr;
    return node ? static_cast<SkeletonInstance*>(
                      node->FindObjData(GetMetaClassDescription<SkeletonInstance>(), Symbol()))
                : nullptr;
}

SkeletonInstance* SkeletonInstance::FindForAgent(Symbol agentName) {
    if (agentName.IsEmpty()) return nullptr;
    return FindForAgent(Agent::FindAgent(agentName));
}

namespace {

// The match mode sets how wide the search is. eAnyNode also finds added nodes, eListedBone demands
// that the skeleton lists the name, and the remaining case accepts any joint record. No mode
// creates a node.
Node* BoneNodeOf(Agent* agent, Symbol bone, Agent::BoneMatch match) {
    SkeletonInstance* instance = SkeletonInstance::FindForAgent(agent);
    if (!instance) return nullptr;
    if (match == Agent::BoneMatch::eAnyNode) return instance->FindNode(bone);
    if (match == Agent::BoneMatch::eListedBone) {
        const Skeleton* skeleton = instance->GetSkeleton();
        // An instance without a skeleton of its own is checked against the one it shares.
        if (!skeleton && instance->GetSharedSource()) skeleton = instance->GetSharedSource()->GetSkeleton();
        if (!skeleton || skeleton->FindEntryIndex(bone) < 0) return nullptr;
    }
    SklNodeData* data = instance->FindNodeData(bone);
    return data ? &data->mNode : nullptr;
}

// The bone "root" of the agent's skeleton and its stored local transform.
bool RootBoneOf(Agent* agent, Node*& boneNode, Transform& storedLocal) {
    // Both outputs have meaning only when true is returned. boneNode may have been set to null on
    // a failure, while storedLocal is written on success alone.
    SkeletonInstance* instance = SkeletonInstance::FindForAgent(agent);
    const Skeleton* skeleton = instance ? instance->GetSkeleton() : nullptr;
    if (!skeleton) return false;
    const Symbol root("root");
    for (int32_t i = 0; i < skeleton->mEntries.GetSize(); ++i) {
        const Skeleton::Entry& entry = skeleton->mEntries[i];
        if (entry.mJointName != root) continue;
        boneNode = instance->FindNode(root);
        if (!boneNode) return false;
        storedLocal = Transform(entry.mLocalQuat, entry.mLocalPos);
        return true;
    }
    return false;
}

}  // namespace

void SkeletonInstance::Install() {
    AgentModules::SetSetupRoutine("SkeletonInstance", &SkeletonInstance::SetUpModule);
    Agent::SetBoneNodeLookup(&BoneNodeOf);
    Agent::SetRootBoneLookup(&RootBoneOf);
}

int32_t SkeletonInstance::MetaOperation_CollectHandles(void* object, MetaClassDescription*,
                                                       MetaMemberDescription*, void* userData) {
    // An instance whose handle names nothing still succeeds, because there is simply nothing to
    // collect. Only a missing object or collector fails.
    auto* self = static_cast<SkeletonInstance*>(object);
    auto* collector = static_cast<HandleCollector*>(userData);
    if (!self || !collector) return eMetaOp_Fail;
    if (self->mhSkeleton.GetObjectInfo()) collector->AddResourceEntry(self->mhSkeleton);
    return eMetaOp_Succeed;
}

void SkeletonInstance::SetSymbolSetting(const String& name) {
    // GetSharedSource reads the empty symbol as no source, so clearing the property returns the
    // instance to its own animation.
    mSkeletonSourceAgent = name.empty() ? Symbol() : Symbol(name.c_str());
}

// ---------------------------------------------------------------------------
// Lookups

const Skeleton* SkeletonInstance::GetSkeleton() const { return mhSkeleton.GetObject(); }

HandleBase SkeletonInstance::GetSkeletonHandle() const {
    // While sharing, callers get the skeleton at the end of the source chain, which may differ
    // from the one this instance was built from.
    if (SkeletonInstance* source = GetSharedSource()) return source->mhSkeleton;
    return mhSkeleton;
}

SklNodeData* SkeletonInstance::GetNodeData(int32_t index) {
    // Index -1 asks for the start of the whole record array. Any other index outside 0 to count -
    // 1 gives null.
    if (index == -1) return mNodes.GetData();
    const HandleBase skeleton = GetSkeletonHandle();
    // GetObject stamps the frame and loads a named skeleton on demand.
    if (!skeleton.IsEmpty()) skeleton.GetObjectInfo()->GetObject();
    if (index < 0 || index >= mNodes.GetSize()) return nullptr;
    return mNodes.GetData() + index;
}

SklNodeData* SkeletonInstance::FindNodeData(Symbol name) {
    const int32_t i = FindNodeIndex(name);
    return i >= 0 ? &mNodes[i] : nullptr;
}

// A linear search in entry order; if two joints bear the same name, the first one is found.
int32_t SkeletonInstance::FindNodeIndex(Symbol name) const {
    for (int32_t i = 0; i < mNodes.GetSize(); ++i)
        if (mNodes[i].mNode.mName == name) return i;
    return -1;
}

Node* SkeletonInstance::FindNode(Symbol name) {
    // Joints come before added nodes, so an added node can't hide a joint of the same name.
    if (SklNodeData* d = FindNodeData(name)) return &d->mNode;
    if (SklAddedNode* added = FindAddedNode(name, false)) return &added->mData.mNode;
    return nullptr;
}

Node* SkeletonInstance::GetNode(Symbol name) {
    // Unlike FindNode this doesn't return null: an unknown name gets a new added node, which stays
    // in mAddedNodes until the instance goes. Use FindNode to test whether a bone exists.
    if (Node* node = FindNode(name)) return node;
    SklAddedNode* added = FindAddedNode(name, true);
    // The new node hangs below the instance's root, or below the agent's node when there is no
    // root. With neither it stays unattached.
    Node* parent = mpRootNode ? mpRootNode.get() : (mpAgent ? mpAgent->GetNode() : nullptr);
    if (parent) added->mData.mNode.AttachTo(parent, false);
    return &added->mData.mNode;
}

SklAddedNode* SkeletonInstance::FindAddedNode(Symbol name, bool create) {
    for (auto& added : mAddedNodes)
        if (added->mData.mNode.mName == name) return added.get();
    if (!create) return nullptr;
    // Each added node has its own allocation, so pointers to it and to its mixer stay good when
    // the vector grows or is sorted.
    auto added = std::make_unique<SklAddedNode>();
    added->mData.mNode.mName = name;
    added->mData.mNode.mRefCount = 1;
    added->mData.mNode.SetAgent(mpAgent);
    mAddedNodes.push_back(std::move(added));
    return mAddedNodes.back().get();
}

void SkeletonInstance::SortAddedNodes() {
    // An added node goes after every added node that is its ancestor.
    for (size_t guard = 0, i = 0;
         i < mAddedNodes.size() && guard < mAddedNodes.size() * mAddedNodes.size() + 1; ++guard) {
        bool moved = false;
        for (size_t j = i + 1; j < mAddedNodes.size(); ++j) {
            if (Node::SubtreeContains(&mAddedNodes[j]->mData.mNode, &mAddedNodes[i]->mData.mNode)) {
                std::unique_ptr<SklAddedNode> later = std::move(mAddedNodes[j]);
                mAddedNodes.erase(mAddedNodes.begin() + std::ptrdiff_t(j));
                mAddedNodes.insert(mAddedNodes.begin(), std::move(later));
                moved = true;
                break;
            }
        }
        if (moved)
            i = 0;
        else
            ++i;
    }
}

void SkeletonInstance::ResetHomogenousInfo(Skeleton* skeleton) {
    if (!skeleton) skeleton = mhSkeleton.GetObject();
    if (!skeleton) return;
    skeleton->ComputeRestData();
    for (const Skeleton::Entry& entry : skeleton->mEntries) {
        // Records are matched by name and not by index, so a skeleton with other or reordered
        // entries may be passed in. Joints it doesn't list keep their values.
        SklNodeData* d = FindNodeData(entry.mJointName);
        if (!d) continue;
        d->mRestXform = entry.mRestXform;
        // All flags are replaced, including the captured mode and the IK mark. Unless the entry's
        // own flags set a mode, the next CaptureInMode chooses afresh and converts the held pose
        // into the new space.
        d->mFlags = int32_t(entry.mFlags.mFlags);
        d->SetHomogenousSpace(entry);
    }
}

// ---------------------------------------------------------------------------
// Values

void SkeletonInstance::Refuse(AnimationValueInterfaceBase** value) {
    // The caller's pointer is cleared in either case, so it can't be used after a release. A value
    // without the owner flag is merely let go, since somebody else deletes it.
    AnimationValueInterfaceBase* v = *value;
    *value = nullptr;
    if (v && (v->mFlags & eAnimValue_OwnedByHolder)) AnimationMixerBase::ReleaseOwnedValue(&v);
}

bool SkeletonInstance::AddValue(PlaybackController* controller, AnimationValueInterfaceBase** value,
                                const HandleBase& transitionMap) {
    // Whenever `value` itself isn't null, *value is null on return, whether the value was accepted
    // or refused. The caller must not touch the value afterwards.
    if (!value || !*value) return false;
    AnimationValueInterfaceBase* v = *value;
    const Skeleton* skeleton = mhSkeleton.GetObject();
    const int32_t type = v->GetType();
    MetaClassDescription* valueClass = v->GetValueClass();
    AnimationMixerBase** mixer = nullptr;
    if ((type == 3 || type == 9) && valueClass == GetMetaClassDescription<Transform>()) {
        // A skeleton joint takes precedence over an added node of the same name. Added nodes are
        // looked up without creating one, so a value for an unknown name is refused.
        const int32_t joint = skeleton ? skeleton->FindEntryIndex(v->mName) : -1;
        SklNodeData* target = nullptr;
        Vector3 scale(1.0f, 1.0f, 1.0f);
        SklAddedNode* added = nullptr;
        if (joint >= 0 && joint < mNodes.GetSize()) {
            target = &mNodes[joint];
            scale = skeleton->mEntries[joint].mAnimTranslationScale;
        } else if ((added = FindAddedNode(v->mName, false))) {
            target = &added->mData;
        }
        // The value's mode must agree with what the joint captured earlier; mixing homogenous and
        // non-homogenous translations would blend numbers of different units.
        if (!target || !target->CaptureInMode((v->mFlags & eAnimValue_NotPrepared) != 0, scale)) {
            Refuse(value);
            return false;
        }
        if (added) {
            // Each added node has a mixer of its own, made with its first value. Nodes that are
            // never animated cost no mixer and are skipped in the updates.
            if (!added->mpMixer) {
                added->mpMixer = NewTransformMixer();
                if (added->mpMixer) added->mpMixer->mName = v->mName;
            }
            mixer = &added->mpMixer;
        } else if (type == 9) {
            // RootOnlyUpdate applies this mixer to joint 0, which lets an agent keep moving
            // without its full pose being mixed.
            if (!mpRootMixer) {
                mpRootMixer = NewTransformMixer();
                if (mpRootMixer) mpRootMixer->mName = Symbol("RootNodeSkeletonPose");
            }
            mixer = &mpRootMixer;
        } else {
            mixer = &mpPoseMixer;
        }
    } else if (type == 8 && valueClass == GetMetaClassDescription<SkeletonPose>() && skeleton) {
        // Prepare fills in the names of the joints whose translations are non-homogenous. The
        // joints not in the set are captured as homogenous, so Prepare has to run before the loop.
        Set<Symbol> nonHomogenous;
        v->Prepare(&nonHomogenous);
        const int32_t joints = std::min(mNodes.GetSize(), skeleton->mEntries.GetSize());
        for (int32_t i = 0; i < joints; ++i)
            if (!mNodes[i].CaptureInMode(!nonHomogenous.count(mNodes[i].mNode.mName),
                                         skeleton->mEntries[i].mAnimTranslationScale)) {
                Refuse(value);
                return false;
            }
        mixer = &mpPoseMixer;
    } else {
        Refuse(value);
        return false;
    }
    // Both the per-joint tracks and the whole poses meet in this one mixer, so it is made here for
    // either branch.
    if (mixer == &mpPoseMixer && !mpPoseMixer) {
        mpPoseMixer = SkeletonPoseMixers::Make();
        if (mpPoseMixer) mpPoseMixer->mName = Symbol("SkeletonPose");
    }
    if (!*mixer) {
        Refuse(value);
        return false;
    }
    (*mixer)->AddValue(controller, value, transitionMap, GetFullWeightTable(), 1);
    // A value that the mixer hasn't taken is released here. The result is still true, since it
    // tells that a mixer was found and not that the value is playing.
    if (*value) Refuse(value);
    return true;
}

void SkeletonInstance::RemoveController(PlaybackController* controller) {
    // Every mixer is asked, because one controller may have values in several of them. IK values
    // are not handled here: they leave through OnIKControllerStopped.
    if (mpPoseMixer) mpPoseMixer->RemoveController(controller);
    if (mpRootMixer) mpRootMixer->RemoveController(controller);
    for (auto& added : mAddedNodes)
        if (added->mpMixer) added->mpMixer->RemoveController(controller);
}

// ---------------------------------------------------------------------------
// Updates

void SkeletonInstance::UpdateInMode(bool rootOnly, bool force) {
    const int32_t frame = int32_t(ScriptHooks::GetFrameNumber());
    // Limits the work to one update per frame unless forced. A full update asked for after a
    // root-only one in the same frame still runs, because the joints are not yet posed; a
    // root-only request after either kind is skipped.
    if (mUpdateFrame == frame && !force && (rootOnly || mbLastUpdateFull)) return;
    if (SkeletonInstance* source = GetSharedSource()) {
        CopyFromSource(source, rootOnly);
    } else {
        // Dropping the link makes GetSkinMatrices return this instance's own buffer again, also
        // after an earlier TakePoseFrom.
        mpSkinSource = nullptr;
        rootOnly ? RootOnlyUpdate() : FullUpdate();
    }
    mUpdateFrame = frame;
}

void SkeletonInstance::UpdateParentAgent() {
    Node* node = mpAgent ? mpAgent->GetNode() : nullptr;
    Node* parent = node ? node->GetParent() : nullptr;
    // When this agent hangs on a node of another agent, that agent's skeleton must be posed first,
    // or this agent's world transform would lag behind it. The other instance is updated in the
    // mode it last used, and the frame check keeps several attached agents from repeating the
    // work.
    Agent* parentAgent = parent ? parent->GetAgent() : nullptr;
    if (!parentAgent || parentAgent == mpAgent) return;
    if (SkeletonInstance* other = FindForAgent(parentAgent))
        if (other != this) other->UpdateInMode(!other->mbLastUpdateFull, false);
}

void SkeletonInstance::CopyFromSource(SkeletonInstance* source, bool rootOnly) {
    auto copy = [](SklNodeData& to, SklNodeData& from) {
        if (!to.mNode.IsTransformEditable(nullptr)) return;
        to.mNode.mLocalXform = from.mNode.mLocalXform;
        to.mNode.Invalidate(nullptr, false);
    };
    if (rootOnly) {
        // The root-only copy pairs joint 0 with joint 0 without comparing names.
        if (mNodes.GetSize() > 0 && source->mNodes.GetSize() > 0) copy(mNodes[0], source->mNodes[0]);
    } else {
        const Skeleton* own = GetSkeleton();
        const Skeleton* theirs = source->GetSkeleton();
        const bool same = own && own == theirs;
        for (int32_t i = 0; i < mNodes.GetSize(); ++i) {
            // With one shared skeleton the indices agree and no search is needed. With different
            // skeletons joints are paired by name, and those unknown to the source keep their
            // transforms.
            int32_t j = same ? i : (theirs ? theirs->FindEntryIndex(mNodes[i].mNode.mName) : -1);
            if (j >= 0 && j < source->mNodes.GetSize()) copy(mNodes[i], source->mNodes[j]);
        }
    }
    // The source's matrices serve: an own buffer is not kept beside them.
    if (mpSkinMatrices) {
        Memory::Free(mpSkinMatrices);
        mpSkinMatrices = nullptr;
        mSkinMatrixCount = 0;
    }
    // The link is set after the own buffer has gone, so from here on the skin matrices are read
    // from the source.
    mpSkinSource = source;
}

bool SkeletonInstance::EnsureSkinMatrices() {
    const int32_t count = mNodes.GetSize();
    // True means the buffer is new and its old contents are lost, so the caller has to fill all of
    // it. It is also returned when there are no joints or the allocation failed, hence callers
    // must test mpSkinMatrices as well.
    if (mpSkinMatrices && mSkinMatrixCount == count) return false;
    Memory::Free(mpSkinMatrices);
    mpSkinMatrices =
        count > 0 ? static_cast<Matrix4*>(Memory::Alloc(size_t(count) * sizeof(Matrix4), 16)) : nullptr;
    mSkinMatrixCount = mpSkinMatrices ? count : 0;
    // The allocation is raw memory, so each matrix is constructed in place before use.
    for (int32_t i = 0; i < mSkinMatrixCount; ++i)
        new (&mpSkinMatrices[i]) Matrix4();
    return true;
}

void SkeletonInstance::ComputeSkinMatrix(int32_t joint, const Transform& agentWorld) {
    SklNodeData& d = mNodes[joint];
    Transform m;
    // The inverse rest transform takes a vertex from its rest place into joint space, and the
    // joint's transform relative to the agent takes it to the posed place. A joint that stands
    // exactly at its rest transform gets the identity. Corrective joints replace this formula when
    // theirs can be computed.
    if (!mbCorrectiveJoints || !ComputeCorrectiveJointTransform(joint, agentWorld, m))
        m = MultiplyTransforms(d.mNode.GetGlobalTransform().RelativeTo(agentWorld),
                               InverseTransform(d.mRestXform));
    MatrixRotationTranslation(mpSkinMatrices[joint], m.mRot, m.mTrans);
}

void SkeletonInstance::FullUpdate() {
    // Set before the early returns, so UpdateInMode and attached agents see the requested mode
    // even when no skeleton is loaded.
    mbLastUpdateFull = true;
    UpdateParentAgent();
    const Skeleton* skeleton = mhSkeleton.GetObject();
    if (!skeleton) return;
    // Each step works on the joints left by the one before: mixed animation, then IK modules, then
    // the solver, then foot planting. The matrices must come last, since a joint moved after them
    // would not show in the skin.
    ApplyPoseMixers(skeleton);
    ApplyIKModules();
    // A solver tracking a walk suspension runs at weight 0 too: the end of the
    // suspension brings the saved weights back.
    if (mpIKSkeleton &&
        (mIKParameters.mUseAnimationConstraints > 0.0f || mpIKSkeleton->IsTrackingSuspension()))
        mpIKSkeleton->Update();
    // A walker's planted feet are set on its walk boxes' ground.
    if (gFootPlanting) gFootPlanting(*this);
    EnsureSkinMatrices();
    if (!mpSkinMatrices) return;
    const Transform agentWorld = mpAgent ? Agent::GetGlobalTransform(mpAgent) : Transform();
    for (int32_t i = 0; i < mSkinMatrixCount; ++i)
        ComputeSkinMatrix(i, agentWorld);
}

void SkeletonInstance::RootOnlyUpdate() {
    mbLastUpdateFull = false;
    UpdateParentAgent();
    if (!mhSkeleton.GetObject()) return;
    // Kept because a new buffer must be filled completely further down, while an existing one
    // keeps the matrices of the last update for all joints but the root.
    const bool fresh = EnsureSkinMatrices();
    if (!mpSkinMatrices) return;
    const Transform agentWorld = mpAgent ? Agent::GetGlobalTransform(mpAgent) : Transform();
    int32_t first = 0;
    if (mpRootMixer && mNodes.GetSize() > 0) {
        AnimatedValueResult<Transform> r;
        r.mValue = Transform(Quaternion(0, 0, 0, 0), Vector3());
        const float one = 1.0f;
        mpRootMixer->ComputeValue(&r, nullptr, 0.0f, &one);
        mNodes[0].ApplyAdditive(r.mValue, r.mAdditiveValue, r.mContribution, r.mRotationContribution, false);
        ComputeSkinMatrix(0, agentWorld);
        first = 1;
    }
    // With 40 joints and a root mixer, joint 0 is done above and a new buffer gets joints 1 to 39
    // here. Without a root mixer the loop starts at 0.
    if (fresh)
        for (int32_t i = first; i < mSkinMatrixCount; ++i)
            ComputeSkinMatrix(i, agentWorld);
    ApplyAddedNodeMixers();
}

void SkeletonInstance::ApplyPoseMixers(const Skeleton* skeleton) {
    if (mpPoseMixer) {
        // Declared before the result so that it outlives the buffers taken from it.
        PoseMemory memory;
        SkeletonPoseResult result;
        // The result is sized by the skeleton but written to the joints. The smaller count keeps
        // both sides in range if the skeleton was changed after the instance was made.
        const int32_t joints = std::min(mNodes.GetSize(), skeleton->mEntries.GetSize());
        if (result.Allocate(memory, skeleton, skeleton->mEntries.GetSize())) {
            const float* weights = FullBoneWeights(memory, result.mBoneCount);
            if (weights) {
                mpPoseMixer->ComputeValue(&result, nullptr, 0.0f, weights);
                // A pending refresh is handled before the additive bit is read below.
                if (mpPoseMixer->mFlags & eAnimValue_NeedsRefresh) mpPoseMixer->Update();
                const bool additive = (mpPoseMixer->mFlags & eAnimValue_Additive) != 0;
                for (int32_t i = 0; i < joints; ++i) {
                    // A bone's contribution serves as both translation and rotation weight. A bone
                    // that nothing animates has none, so its held translation remains.
                    const float w = result.mpContributions[i];
                    const Transform pose = SkeletonPoseResult::GetBone(result.mpTransforms, i);
                    if (additive)
                        mNodes[i].ApplyAdditive(
                            pose, SkeletonPoseResult::GetBone(result.mpAdditiveTransforms, i), w, w, false);
                    else
                        mNodes[i].Apply(pose, w, w, false);
                }
            }
        }
    }
    ApplyAddedNodeMixers();
}

void SkeletonInstance::ApplyIKModules() {
    if (mIKValues.empty()) return;
    // A module's update may stop its controller, which takes it off the
    // list: walk a copy and skip those gone.
    const std::vector<InverseKinematicsBase*> modules = mIKValues;
    for (InverseKinematicsBase* ik : modules) {
        if (std::find(mIKValues.begin(), mIKValues.end(), ik) == mIKValues.end()) continue;
        ik->Update();
        PlaybackController* controller = ik->mpController.get();
        const float time = controller ? controller->GetTime() : 0.0f;
        const float one = 1.0f;
        for (int32_t i = 0; i < ik->mAnimation.GetValueCount(); ++i) {
            AnimationValueInterfaceBase* value = ik->mAnimation.GetValue(i);
            // The lookup covers skeleton joints; values named after added nodes or unknown bones
            // are passed over.
            SklNodeData* joint = value ? FindNodeData(value->mName) : nullptr;
            if (!joint) continue;
            AnimatedValueResult<Transform> r;
            // Cleared before each evaluation, so that a mark left by one value can't suppress the
            // next. If it is non-zero afterwards, the result is dropped and the joint keeps its
            // pose.
            mIKValueFlag = 0;
            value->ComputeValue(&r, controller, time, &one);
            if (mIKValueFlag) continue;
            joint->Apply(r.mValue, r.mContribution, r.mRotationContribution, true);
        }
    }
    mIKValueFlag = 0;
}

void SkeletonInstance::ApplyAddedNodeMixers() {
    for (auto& added : mAddedNodes) {
        // An added node without a mixer keeps the local transform it was given.
        if (!added->mpMixer) continue;
        AnimatedValueResult<Transform> r;
        r.mValue = Transform(Quaternion(0, 0, 0, 0), Vector3());
        const float one = 1.0f;
        added->mpMixer->ComputeValue(&r, nullptr, 0.0f, &one);
        added->mData.ApplyAdditive(r.mValue, r.mAdditiveValue, r.mContribution, r.mRotationContribution,
                                   false);
    }
}

const Matrix4* SkeletonInstance::GetSkinMatrices() const {
    // The source is held weakly, so it may have gone, and it may have no buffer at the moment. In
    // both cases the own buffer is returned, which can be null.
    if (SkeletonInstance* source = mpSkinSource.Get())
        if (source->mpSkinMatrices) return source->mpSkinMatrices;
    return mpSkinMatrices;
}

void SkeletonInstance::ReleasePoseBuffer() {
    Memory::Free(mpSkinMatrices);
    mpSkinMatrices = nullptr;
    // The count is reset with the pointer, so that the next EnsureSkinMatrices allocates again.
    mSkinMatrixCount = 0;
    mpSkinSource = nullptr;
}

void SkeletonInstance::TakePoseFrom(SkeletonInstance* other) {
    if (!other || other == this) return;
    Node* node = mpRootNode.get();
    const Node* from = other->mpRootNode.get();
    // Only the placement of the root node is copied, and not while the node is locked. The joint
    // nodes keep their transforms; the shared pose shows through the skin matrices.
    if (node && from && node->GetLockCount() == 0) {
        node->mLocalXform = from->mLocalXform;
        node->Invalidate(nullptr, false);
    }
    // If the link already exists, nothing more is needed; the root placement above is still
    // refreshed on each call.
    if (mpSkinSource.Get() == other) return;
    ReleasePoseBuffer();
    // Weakly: the other may free or replace its buffer, or go, at any time.
    mpSkinSource = other;
}

SkeletonInstance* SkeletonInstance::GetSharedSource() const {
    // Follows the chain of sources to its end: if A names B and B names C, A gets C. A link whose
    // agent has no skeleton ends the chain at the last instance found. A chain that leads back to
    // this instance or into another loop gives null, so the caller animates itself.
    if (mSkeletonSourceAgent.IsEmpty()) return nullptr;
    SkeletonInstance* candidate = FindForAgent(mSkeletonSourceAgent);
    if (!candidate || candidate == this) return nullptr;
    // A second walker moves every other step; meeting it means a cycle.
    const SkeletonInstance* slow = candidate;
    for (int32_t step = 0;; ++step) {
        if (candidate->mSkeletonSourceAgent.IsEmpty()) return candidate;
        SkeletonInstance* nextInstance = FindForAgent(candidate->mSkeletonSourceAgent);
        if (!nextInstance) return candidate;
        candidate = nextInstance;
        if (candidate == this) return nullptr;
        // Take a chain that runs B, C, B and so on. The candidate goes to C, then B, then C, while
        // the slow walker goes from B to C on the second step; they meet on the third and the
        // search stops. The slow walker follows links the candidate has already passed.
        if (step & 1) slow = FindForAgent(slow->mSkeletonSourceAgent);
        if (candidate == slow) return nullptr;
    }
}

// ---------------------------------------------------------------------------
// Corrective joints

namespace {

// One row ties a helper joint, named by its symbol hash, to the limb joint whose bend moves it. In
// the sign rules, s is the offset and c is cTest in ComputeCorrectiveJointTransform.
struct CorrectiveJoint {
    uint64_t mName;
    const char* mJoint;
    // Selects the elbow scale when true and the knee scale when false.
    bool mbElbow;
    // 0: -s when c < 0; 1: -s when c >= 0; 2: -s when c > 0; 3: -s when c <= 0;
    // 4: always s; 5: always -s.
    int32_t mSignRule;
    // Adds a half turn about the Y axis to the rotation taken from the parent.
    bool mbHalfTurn;
};

// The two rows of each limb joint have opposite sign rules, so the helpers go to opposite sides.
// At c = 0 the first elbow_R row gives s and the second -s. Changing one rule of a pair without
// the other would put both helpers on one side.
constexpr CorrectiveJoint kCorrectiveJoints[] = {
    {0x01D45E11F35E594Eull, "elbow_R", true, 0, false}, {0x5704259F877493AEull, "elbow_R", true, 1, false},
    {0x395D4FF622AC84E6ull, "elbow_L", true, 2, false}, {0x6F8D347856864E06ull, "elbow_L", true, 3, false},
    {0x074266FA67C502D6ull, "knee_L", false, 4, false}, {0x255695DDF374DB46ull, "knee_L", false, 5, true},
    {0x1DDF843A228606EEull, "knee_R", false, 5, true},  {0x3FCB771DB637DF7Eull, "knee_R", false, 4, false},
};

}  // namespace

bool SkeletonInstance::ComputeCorrectiveJointTransform(int32_t joint, const Transform& agentWorld,
                                                       Transform& out) {
    // Works from the global transforms of the limb, so it has to run after all joints are posed.
    // It changes the skin matrix alone; the helper's node stays where it is.
    SklNodeData& d = mNodes[joint];
    const CorrectiveJoint* rule = nullptr;
    for (const CorrectiveJoint& c : kCorrectiveJoints)
        if (d.mNode.mName == Symbol(c.mName)) rule = &c;
    if (!rule) return false;
    Node* p = d.mNode.GetParent();
    // The limb joint is searched for below the helper's own parent, so the helper must be parented
    // to the bone above the elbow or knee.
    Node* j = p ? Node::FindInSubtree(p, Symbol(rule->mJoint)) : nullptr;
    Node* c = j ? j->GetFirstChild() : nullptr;
    // Without its parent, joint or joint's child the plain formula serves.
    if (!p || !j || !c) return false;
    const Transform& pg = p->GetGlobalTransform();
    const Transform& jg = j->GetGlobalTransform();
    const Transform& cg = c->GetGlobalTransform();
    const Vector3 d1 = NormalizedOrSame(jg.mTrans - pg.mTrans);
    const Vector3 d2 = NormalizedOrSame(cg.mTrans - jg.mTrans);
    // Rounding can push the dot product of two unit vectors slightly past 1, where acos gives no
    // number; the clamp prevents that.
    const float angle = std::acos(std::clamp(Dot(d1, d2), -1.0f, 1.0f));
    const float scale = rule->mbElbow ? mElbowCorrectiveScale : mKneeCorrectiveScale;
    // The offset grows with the bend. A straight limb has angle 0 and s = 0, so the helper sits on
    // the joint. At 90 degrees tan(45 degrees) is 1 and s is half the scale.
    const float s = std::tan(angle / 2.0f) * scale * 0.5f;
    // Compares the axis of the bend with the joint's own Y axis. The sign tells which way the limb
    // bends, and the elbow rules use it to choose the side.
    const float cTest = Dot(Vector3(0, 1, 0) * jg.mRot, Cross(d1, d2));
    bool negate = false;
    switch (rule->mSignRule) {
        case 0:
            negate = cTest < 0;
            break;
        case 1:
            negate = cTest >= 0;
            break;
        case 2:
            negate = cTest > 0;
            break;
        case 3:
            negate = cTest <= 0;
            break;
        case 5:
            negate = true;
            break;
        default:
            break;
    }
    Quaternion rot = pg.mRot;
    if (rule->mbHalfTurn) rot = rot * Quaternion(0.0f, 1.0f, 0.0f, std::cos(float(M_PI) / 2.0f));
    // The helper slides from the joint along the direction of the upper bone and takes the
    // parent's rotation, so it doesn't turn with the lower bone.
    const Transform t(rot, jg.mTrans + d1 * (negate ? -s : s));
    out = MultiplyTransforms(t.RelativeTo(agentWorld), InverseTransform(d.mRestXform));
    return true;
}

// ---------------------------------------------------------------------------
// Inverse kinematics

void SkeletonInstance::SetIKSkeletonFactory(IKSkeletonFactory factory) { gIKSkeletonFactory = factory; }


void SkeletonInstance::SetFootPlanting(FootPlanting planting) { gFootPlanting = planting; }

IKSkeleton* SkeletonInstance::GetIKSkeleton() {
    // The solver is made at the first request and belongs to this instance, which deletes it. With
    // no factory installed the result is null, and a later call tries again. FullUpdate doesn't
    // request it, so an instance that nobody asked for a solver runs without one.
    if (!mpIKSkeleton && gIKSkeletonFactory) mpIKSkeleton = gIKSkeletonFactory(this);
    return mpIKSkeleton;
}

namespace {

const IKJointNode* IKNodeOf(const SklNodeData* record) {
    return record ? static_cast<const IKJointNode*>(record->mpIKJoint) : nullptr;
}

// A missing node counts as having no flags, which lets callers test a flag first and dereference
// the node only when it is set.
uint32_t IKFlagsOf(const IKJointNode* node) { return node ? node->mJointClass : 0u; }

}  // namespace

SklNodeData* SkeletonInstance::RecordOfIKNode(const IKJointNode* node) {
    // Indices run through the skeleton joints and then on through the added nodes. With 40 joints,
    // index 39 is the last joint and index 42 is mAddedNodes[2].
    if (!node || node->mIndex < 0) return nullptr;
    if (node->mIndex < mNodes.GetSize()) return &mNodes[node->mIndex];
    const size_t added = size_t(node->mIndex - mNodes.GetSize());
    return added < mAddedNodes.size() ? &mAddedNodes[added]->mData : nullptr;
}

SklNodeData* SkeletonInstance::RecordOfNode(const Node* node) {
    if (!node) return nullptr;
    for (int32_t i = 0; i < mNodes.GetSize(); ++i)
        if (&mNodes[i].mNode == node) return &mNodes[i];
    for (auto& added : mAddedNodes)
        if (&added->mData.mNode == node) return &added->mData;
    return nullptr;
}

SklNodeData* SkeletonInstance::GetLinkedNodeData(const SklNodeData* other, const SklNodeData* r) {
    if (!other) return nullptr;
    // The parent record is preferred. A record without one looks among its children instead,
    // skipping `r` and the nodes of other agents attached to it, so a root still yields a
    // neighbour.
    if (other->mpParentData) return other->mpParentData;
    for (Node* child = other->mNode.GetFirstChild(); child; child = child->GetNextSibling()) {
        if ((r && child == &r->mNode) || child->GetAgent() != other->mNode.GetAgent()) continue;
        if (SklNodeData* record = RecordOfNode(child)) return record;
    }
    return nullptr;
}

// Searches breadth first below the start, so a chain joint on a nearer level is found before one
// deeper down.
SklNodeData* SkeletonInstance::FindNearestIKNode(const SklNodeData* start) {
    const IKJointNode* first = IKNodeOf(start);
    if (!first) return nullptr;
    // A ring of one place per record; a graph that is no tree could name
    // more, and what does not fit is not visited.
    const size_t capacity = size_t(mNodes.GetSize()) + mAddedNodes.size();
    if (capacity == 0) return nullptr;
    std::vector<const IKJointNode*> ring(capacity);
    size_t head = 0, count = 0;
    ring[0] = first;
    count = 1;
    // A tree holds at most one node per record: so many visits at most.
    for (size_t visits = 0; count > 0 && visits < capacity; ++visits) {
        const IKJointNode* node = ring[head];
        head = (head + 1) % capacity;
        --count;
        SklNodeData* record = RecordOfIKNode(node);
        // The start itself is excluded by node and by record, since it may be a chain joint too.
        if (node != first && record != start && (node->mJointClass & IKJointNode::eChainJoints))
            return record;
        for (const IKJointNode* child = node->mpFirstChild; child; child = child->mpNextSibling) {
            if (count == capacity) break;
            // Places wrap around the ring: with a capacity of 4, head 3 and one entry waiting, the
            // next child goes to place 0.
            ring[(head + count) % capacity] = child;
            ++count;
        }
    }
    return nullptr;
}

SklNodeData* SkeletonInstance::GetIKSuccessor(const SklNodeData* r, const IKChainEnd& a,
                                              const IKChainEnd& b) {
    // Gives the next record on the way from one chain end to the other. Null marks the end, either
    // at the start of `b` or where no further joint is found.
    if (!r || r == b.mpStart) return nullptr;
    const IKJointNode* node = IKNodeOf(r);
    const uint32_t flags = IKFlagsOf(node);
    // When `a` links to `b` the walk climbs through the parents. A joint paired with its previous
    // sibling steps sideways first, provided both carry the matching flags.
    if (a.mpLink == &b) {
        if ((flags & IKJointNode::eSiblingNext) && node->mpPrevSibling &&
            (node->mpPrevSibling->mJointClass & IKJointNode::eSiblingPrevious))
            return RecordOfIKNode(node->mpPrevSibling);
        return r->mpParentData;
    }
    // Otherwise the walk begins at the start of `a`, crosses to the record following in `b`, and
    // from there descends through the first child that is a chain joint.
    if (r == a.mpStart) return b.mpFollowing;
    if ((flags & IKJointNode::eSiblingPrevious) && node->mpNextSibling &&
        (node->mpNextSibling->mJointClass & IKJointNode::eSiblingNext))
        return RecordOfIKNode(node->mpNextSibling);
    for (const IKJointNode* child = node ? node->mpFirstChild : nullptr; child; child = child->mpNextSibling)
        if (child->mJointClass & IKJointNode::eChainJoints) return RecordOfIKNode(child);
    return nullptr;
}

int32_t SkeletonInstance::CountIKJoints(const SklNodeData* record) {
    // Counts direct children only, and a record without an IK node counts as having none.
    const IKJointNode* node = IKNodeOf(record);
    int32_t count = 0;
    for (const IKJointNode* child = node ? node->mpFirstChild : nullptr; child; child = child->mpNextSibling)
        if ((child->mJointClass & IKJointNode::eChainJoints) &&
            !(child->mJointClass & IKJointNode::eNotCounted))
            ++count;
    return count;
}

void SkeletonInstance::AddIKValue(InverseKinematicsBase* value) {
    if (!value) return;
    // The list doesn't own the value: it is detached on removal and not deleted here.
    mIKValues.push_back(value);
    value->MarkControlledBones(this);
    // When the controller stops, this callback takes the value off the list. ApplyIKModules would
    // otherwise go on applying a finished module.
    if (value->mpController)
        value->mpController->GetStopCallbacks().Add(
            MakeMethodDelegate(this, &SkeletonInstance::OnIKControllerStopped));
}

void SkeletonInstance::OnIKControllerStopped(PlaybackController* controller) {
    bool removed = false;
    // One controller may drive several values, so the loop goes through the whole list. The index
    // stays put after an erase because the next value has moved into that place.
    for (size_t i = 0; i < mIKValues.size();) {
        InverseKinematicsBase* ik = mIKValues[i];
        if (ik->mpController.get() != controller) {
            ++i;
            continue;
        }
        if (controller)
            controller->GetStopCallbacks().RemoveMethod(this, &SkeletonInstance::OnIKControllerStopped);
        mIKValues.erase(mIKValues.begin() + std::ptrdiff_t(i));
        // The value is off the list before it is detached, so nothing that walks mIKValues during
        // the call can meet it.
        ik->Detach();
        removed = true;
    }
    if (!removed) return;
    // The marks don't record which value set them, so all are cleared and the remaining values
    // mark their bones again. If two modules controlled one joint and one has stopped, the joint
    // stays controlled.
    for (int32_t i = 0; i < mNodes.GetSize(); ++i)
        mNodes[i].mFlags &= ~SklNodeData::eIKControlled;
    for (InverseKinematicsBase* ik : mIKValues)
        ik->MarkControlledBones(this);
}

