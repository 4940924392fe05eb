// The particle affector module (its keys, attachment and per-frame update)
// and the affector groups' rebuild into the simulation's parameter arrays.
#include "gameengine/render/particles/particleaffector.h"

#include <algorithm>
#include <cmath>

#include "gameengine/animation/skeleton/skeletoninstance.h"
#include "gameengine/meta/properties/propertyset.h"
#include "gameengine/render/particles/particlemanager.h"
#include "gameengine/render/renderobjects/rendermesh.h"
#include "gameengine/scene/world/agents/agent.h"
#include "gameengine/scene/world/scenes/scene.h"
#include "gameengine/scene/world/settings/scenerender.h"
#include "gameengine/script/runtime/objects/locationinfo.h"

namespace {

// Turns the affector properties of agents into the parameter arrays that the particle simulation
// reads. Attach hooks the setters to the property set; they store a value and raise a dirty flag,
// and a change of the node raises one too. Update then resolves the followed node, works out the
// world placement and marks the named groups dirty, and a group's Rebuild refills its arrays from
// its enabled members. Rebuild reads the placement that Update left in each affector, so it has to
// run after Update to pick up the frame's changes.
bool AffectorVectorDiffers(const Vector3& a, const Vector3& b) { return (a - b).LengthSquared() >= 1e-8f; }

// Looks for the object data of type T on the agent's node; a null agent or one without a node
// gives null, so callers need no check of their own.
template <class T>
T* AffectorObjectOf(Agent* agent) {
    Node* node = agent ? agent->GetNode() : nullptr;
    return node ? static_cast<T*>(node->FindObjDataOfType(GetMetaClassDescription<T>())) : nullptr;
}

// The agent's mesh, or the mesh of the agent its location attaches it to.
RenderObject_Mesh* AffectorMeshOf(Agent* agent) {
    if (RenderObject_Mesh* mesh = AffectorObjectOf<RenderObject_Mesh>(agent)) return mesh;
    PropertySet* props = agent ? agent->mhAgentProps.GetObject() : nullptr;
    LocationInfo info;
    if (!props || !props->GetKeyValue(Symbol(Agent::kAttachmentKey), info, PropertySet::eSearch_Parents))
        return nullptr;
    if (info.mAttachmentAgent.empty()) return nullptr;
    // The search goes one attachment up and no further: when the parent has no mesh either, the
    // result is null and Update keeps the scale at one.
    Agent* parent = Agent::FindAgent(Symbol(info.mAttachmentAgent));
    return parent && parent->GetNode() ? AffectorObjectOf<RenderObject_Mesh>(parent) : nullptr;
}

}  // namespace

// ---- module -------------------------------------------------------------------------

ParticleAffector::ParticleAffector(const ParticleAffector& o)
    : NodeListener(o),
      ListNode<ParticleAffector, 0>(),
      mpScene(o.mpScene),
      mpManager(o.mpManager),
      mpAgent(o.mpAgent),
      mpAttachNode(o.mpAttachNode),
      mAffectorType(o.mAffectorType),
      mAttachNodeName(o.mAttachNodeName),
      mbEnabled(o.mbEnabled),
      mbUseAgentScale(o.mbUseAgentScale),
      mGroupNames(o.mGroupNames),
      mLocalPosition(o.mLocalPosition),
      mLocalRotation(o.mLocalRotation),
      mForceStrength(o.mForceStrength),
      mAttractorRadius(o.mAttractorRadius),
      mAttractorStrength(o.mAttractorStrength),
      mAttractorLifeDrain(o.mAttractorLifeDrain),
      mKillBoxHalfExtents(o.mKillBoxHalfExtents),
      mbKillInside(o.mbKillInside),
      mCollisionBounce(o.mCollisionBounce),
      mCollisionLifeLoss(o.mCollisionLifeLoss),
      mShapeSize(o.mShapeSize),
      mAgentScale(o.mAgentScale),
      mWorldMatrix(o.mWorldMatrix),
      mReferencePoint(o.mReferencePoint),
      mDirection(o.mDirection),
      mScaledSize(o.mScaledSize),
      mbTransformDirty(o.mbTransformDirty),
      mbParamsDirty(o.mbParamsDirty),
      mbNodeDirty(o.mbNodeDirty) {}

ParticleAffector::ParticleAffector() = default;

ParticleAffector::~ParticleAffector() {
    // The affector's own Detach leaves the properties, groups and manager but not the node. The
    // qualified call after it reaches the base class's method of the same name, which the first
    // one hides.
    Detach();
    NodeListener::Detach();
}

// Just a flag: however often the node moves within a frame, the matrix is worked out once, in the
// next Update.
void ParticleAffector::OnNodeChanged(Node*) { mbTransformDirty = true; }

// The defaults describe an attractor that follows the agent's own node. The set of group names is
// empty, so it adds to no group until one is named. The half extents of 0.5 make a kill box one
// unit wide on each axis.
void ParticleAffector::BuildDefaultSet(PropertySet& set) {
    set.SetKeyValue(Symbol(kTypeKey), EnumParticleAffectorType(EnumParticleAffectorType::eParticleAffector_Attractor));
    set.SetKeyValue(Symbol(kAttachNodeKey), Symbol());
    set.SetKeyValue(Symbol(kEnabledKey), true);
    set.SetKeyValue(Symbol(kUseAgentScaleKey), false);
    set.SetKeyValue(Symbol(kGroupNamesKey), Set<Symbol>());
    set.SetKeyValue(Symbol(kLocalPositionKey), Vector3());
    set.SetKeyValue(Symbol(kLocalRotationKey), Quaternion());
    set.SetKeyValue(Symbol(kForceStrengthKey), 1.0f);
    set.SetKeyValue(Symbol(kAttractorRadiusKey), 10.0f);
    set.SetKeyValue(Symbol(kAttractorStrengthKey), 1.0f);
    set.SetKeyValue(Symbol(kAttractorLifeDrainKey), 0.0f);
    set.SetKeyValue(Symbol(kKillBoxHalfExtentsKey), Vector3{0.5f, 0.5f, 0.5f});
    set.SetKeyValue(Symbol(kKillInsideKey), true);
    set.SetKeyValue(Symbol(kCollisionBounceKey), 1.0f);
    set.SetKeyValue(Symbol(kCollisionLifeLossKey), 0.0f);
    set.SetKeyValue(Symbol(kShapeSizeKey), Vector3{1.0f, 1.0f, 1.0f});
}

void ParticleAffector::CreateDefaultProperties(ResourceConcreteLocation* location) {
    PropertySet set;
    BuildDefaultSet(set);
    PropertySet::CreateOrMergePropFile(location, String(kModuleFile), set);
}

void ParticleAffector::SetupAgentModule(Agent* agent, const Handle<PropertySet>& moduleProps) {
    PropertySet* props = agent ? agent->mhAgentProps.GetObject() : nullptr;
    Node* node = agent ? agent->GetNode() : nullptr;
    // An agent gets an affector when its properties have the module's set among their parents;
    // other agents are left alone.
    if (!props || !node || !props->IsMyParent(moduleProps, true)) return;
    auto* affector = new ParticleAffector();
    affector->Attach(agent, agent->mhAgentProps);
    // When the node does not take the object it is deleted here, and the destructor undoes what
    // Attach has just registered.
    if (!node->AddObjData(affector, Symbol())) delete affector;
}

ParticleAffector* ParticleAffector::FindOnAgent(Agent* agent) { return AffectorObjectOf<ParticleAffector>(agent); }

void ParticleAffector::Attach(Agent* agent, const Handle<PropertySet>& props) {
    // A second Attach without a Detach between them is ignored, which keeps the callbacks and the
    // manager's entry from being registered twice.
    if (mbAttached || !agent) return;
    mbAttached = true;
    mpAgent = agent;
    mpScene = agent->GetScene();
    if (Scene* scene = agent->GetScene())
        if (auto* manager = scene->GetParticleManager()) {
            // Has to be set before the callbacks run at the end: SetGroupNames joins groups
            // through the manager and joins none without it.
            mpManager = manager;
            manager->AddAffector(this);
        }
    if (Node* node = agent->GetNode()) node->AddListener(this);
    // The set passed in is preferred; the agent's own properties serve when the handle is empty or
    // has no object. The chosen set is remembered because Detach must remove the callbacks from
    // that same one.
    PropertySet* set = props.IsEmpty() ? nullptr : props.GetObject();
    mpProps = set ? set : agent->mhAgentProps.GetObject();
    PropertySet* p = mpProps;
    if (!p) return;
    p->AddKeyCallback(Symbol(kGroupNamesKey), MakeMethodDelegate(this, &ParticleAffector::SetGroupNames));
    p->AddKeyCallback(Symbol(kEnabledKey), MakeMethodDelegate(this, &ParticleAffector::SetEnabled));
    p->AddKeyCallback(Symbol(kUseAgentScaleKey), MakeMethodDelegate(this, &ParticleAffector::SetUseAgentScale));
    p->AddKeyCallback(Symbol(kForceStrengthKey), MakeMethodDelegate(this, &ParticleAffector::SetForceStrength));
    p->AddKeyCallback(Symbol(kAttractorStrengthKey),
                      MakeMethodDelegate(this, &ParticleAffector::SetAttractorStrength));
    p->AddKeyCallback(Symbol(kAttractorLifeDrainKey),
                      MakeMethodDelegate(this, &ParticleAffector::SetAttractorLifeDrain));
    p->AddKeyCallback(Symbol(kAttractorRadiusKey), MakeMethodDelegate(this, &ParticleAffector::SetAttractorRadius));
    p->AddKeyCallback(Symbol(kTypeKey), MakeMethodDelegate(this, &ParticleAffector::SetAffectorType));
    p->AddKeyCallback(Symbol(kAttachNodeKey), MakeMethodDelegate(this, &ParticleAffector::SetAttachNodeName));
    p->AddKeyCallback(Symbol(kLocalPositionKey), MakeMethodDelegate(this, &ParticleAffector::SetLocalPosition));
    p->AddKeyCallback(Symbol(kLocalRotationKey), MakeMethodDelegate(this, &ParticleAffector::SetLocalRotation));
    p->AddKeyCallback(Symbol(kKillBoxHalfExtentsKey),
                      MakeMethodDelegate(this, &ParticleAffector::SetKillBoxHalfExtents));
    p->AddKeyCallback(Symbol(kKillInsideKey), MakeMethodDelegate(this, &ParticleAffector::SetKillInside));
    p->AddKeyCallback(Symbol(kCollisionBounceKey), MakeMethodDelegate(this, &ParticleAffector::SetCollisionBounce));
    p->AddKeyCallback(Symbol(kCollisionLifeLossKey),
                      MakeMethodDelegate(this, &ParticleAffector::SetCollisionLifeLoss));
    p->AddKeyCallback(Symbol(kShapeSizeKey), MakeMethodDelegate(this, &ParticleAffector::SetShapeSize));
    // Sends the set's present values through the setters just registered, so the first values take
    // the same path as later edits, clamping and dirty flags included.
    p->CallAllCallbacks(this);
}

void ParticleAffector::LeaveGroups() {
    if (!mpManager) return;
    // Looked up without creating, so that leaving never brings a group into being. The names
    // themselves stay in mGroupNames; replacing them is left to SetGroupNames.
    for (const Symbol& name : mGroupNames)
        if (ParticleAffectorGroup* group = mpManager->FindOrCreateAffectorGroup(name, false))
            group->RemoveAffector(this);
}

void ParticleAffector::Detach() {
    if (!mbAttached) return;
    mbAttached = false;
    if (mpProps) mpProps->RemoveAllCallbacks(this);
    mpProps = nullptr;
    mpAgent = nullptr;
    // Must come before the manager pointer is cleared, since the groups are found through it.
    // Otherwise they would keep listing this affector.
    LeaveGroups();
    if (mpManager) {
        mpManager->RemoveAffector(this);
        mpManager = nullptr;
    }
}

// ---- key callbacks ------------------------------------------------------------------

void ParticleAffector::SetGroupNames(const Set<Symbol>& names) {
    // The old groups are left while mGroupNames still holds their names. AddAffector does not look
    // for duplicates, so this also keeps a group named before and after from listing the affector
    // twice: going from {a, b} to {b, c} leaves a and b, then joins b and c.
    LeaveGroups();
    if (mpManager)
        for (const Symbol& name : names)
            if (ParticleAffectorGroup* group = mpManager->FindOrCreateAffectorGroup(name, true))
                group->AddAffector(this);
    mGroupNames = names;
    mbParamsDirty = true;
}

void ParticleAffector::SetEnabled(bool enabled) {
    // The pattern of most setters below: the flag is raised when the value differs, so setting the
    // same value again costs no group rebuild.
    if (enabled != mbEnabled) mbParamsDirty = true;
    mbEnabled = enabled;
}

void ParticleAffector::SetUseAgentScale(bool use) {
    if (use != mbUseAgentScale) mbParamsDirty = true;
    mbUseAgentScale = use;
}

void ParticleAffector::SetForceStrength(float value) {
    if (value != mForceStrength) mbParamsDirty = true;
    mForceStrength = value;
}

void ParticleAffector::SetAttractorStrength(float value) {
    if (value != mAttractorStrength) mbParamsDirty = true;
    mAttractorStrength = value;
}

void ParticleAffector::SetAttractorLifeDrain(float value) {
    // Clamped before the comparison, so -2 set over a stored 0 counts as no change.
    value = std::max(value, 0.0f);
    if (value != mAttractorLifeDrain) mbParamsDirty = true;
    mAttractorLifeDrain = value;
}

void ParticleAffector::SetAttractorRadius(float value) {
    // Stored as given, zero and negative values included; the lower bound is applied in Rebuild,
    // where the radius is divided by.
    if (value != mAttractorRadius) mbParamsDirty = true;
    mAttractorRadius = value;
}

void ParticleAffector::SetAffectorType(const EnumParticleAffectorType& type) {
    if (type.mVal != mAffectorType) mbParamsDirty = true;
    mAffectorType = type.mVal;
}

void ParticleAffector::SetAttachNodeName(const Symbol& name) {
    // The node is not looked up here but in the next Update, which asks the agent's skeleton for
    // it.
    if (name != mAttachNodeName) mbNodeDirty = true;
    mAttachNodeName = name;
}

void ParticleAffector::SetLocalPosition(const Vector3& position) {
    // Differences shorter than 0.0001 (1e-8 squared) do not count: a step from 0 to 0.00005 gives
    // 2.5e-9 and stores the position without marking the transform.
    if (AffectorVectorDiffers(position, mLocalPosition)) mbTransformDirty = true;
    mLocalPosition = position;
}

void ParticleAffector::SetLocalRotation(const Quaternion& r) {
    const Quaternion& q = mLocalRotation;
    // Compared exactly, component by component. A quaternion and its negation are the same
    // rotation but count as different, which costs one extra update and nothing else.
    if (r.x != q.x || r.y != q.y || r.z != q.z || r.w != q.w) mbTransformDirty = true;
    mLocalRotation = r;
}

void ParticleAffector::SetKillBoxHalfExtents(const Vector3& extents) {
    if (AffectorVectorDiffers(extents, mKillBoxHalfExtents)) mbParamsDirty = true;
    mKillBoxHalfExtents = extents;
}

void ParticleAffector::SetKillInside(bool inside) {
    if (inside != mbKillInside) mbParamsDirty = true;
    mbKillInside = inside;
}

void ParticleAffector::SetCollisionBounce(float value) {
    if (value != mCollisionBounce) mbParamsDirty = true;
    mCollisionBounce = value;
}

void ParticleAffector::SetCollisionLifeLoss(float value) {
    value = std::max(value, 0.0f);
    if (value != mCollisionLifeLoss) mbParamsDirty = true;
    mCollisionLifeLoss = value;
}

void ParticleAffector::SetShapeSize(const Vector3& size) {
    // Raises the parameter flag rather than the transform flag: the size is no part of the world
    // matrix and reaches the groups through mScaledSize.
    if (AffectorVectorDiffers(size, mShapeSize)) mbParamsDirty = true;
    mShapeSize = size;
}

// ---- per frame ----------------------------------------------------------------------

void ParticleAffector::Update() {
    Agent* agent = mpAgent.get();
    if (mbNodeDirty) {
        mbNodeDirty = false;
        // Cleared first, so an empty name, an agent without a skeleton or an unknown node all fall
        // back to following the agent's own node.
        mpAttachNode = nullptr;
        if (!mAttachNodeName.IsEmpty())
            if (SkeletonInstance* skeleton = AffectorObjectOf<SkeletonInstance>(agent))
                mpAttachNode = skeleton->FindNode(mAttachNodeName);
        // A different node means a different placement, even though neither node has moved.
        mbTransformDirty = true;
    }
    // Starts from one in each Update, so switching the agent scale off or losing the mesh leaves
    // no old scale behind.
    mAgentScale = Vector3{1.0f, 1.0f, 1.0f};
    if (mbUseAgentScale)
        if (RenderObject_Mesh* mesh = AffectorMeshOf(agent)) {
            // The three mesh scales multiply per axis: an object scale of 2, an axis scale of 1.5
            // and an offset scale of 1 give 3.
            const Vector3 scale{mesh->mObjectScale * mesh->mAxisScale.x * mesh->mOffsetScale.x,
                                mesh->mObjectScale * mesh->mAxisScale.y * mesh->mOffsetScale.y,
                                mesh->mObjectScale * mesh->mAxisScale.z * mesh->mOffsetScale.z};
            // The previous scale is not kept for comparison. An affector with a scale other than
            // one is therefore marked in each Update, and its groups are rebuilt each time.
            if (AffectorVectorDiffers(scale, Vector3{1.0f, 1.0f, 1.0f})) {
                mAgentScale = scale;
                mbTransformDirty = true;
                mbParamsDirty = true;
            }
        }
    if (mbTransformDirty) {
        Node* followed = mpAttachNode ? mpAttachNode : (agent ? agent->GetNode() : nullptr);
        Transform T;
        if (followed) T = followed->GetGlobalTransform();
        // The scale stretches the local offset before the node's rotation turns it. With an
        // unrotated node at (5, 0, 0), a local position of (0, 1, 0) and a scale of 2, the
        // affector stands at (5, 2, 0).
        const Vector3 S{mLocalPosition.x * mAgentScale.x, mLocalPosition.y * mAgentScale.y,
                        mLocalPosition.z * mAgentScale.z};
        const Vector3 position = T.mTrans + S * T.mRot;
        const Quaternion rotation = T.mRot * mLocalRotation;
        MatrixRotationTranslation(mWorldMatrix, rotation, position);
        mReferencePoint = position;
        // The affector points along its local z axis. Rebuild takes this as the direction of a
        // force and, negated, as the normal of a plane.
        mDirection = Vector3{0.0f, 0.0f, 1.0f} * rotation;
        mbTransformDirty = false;
        // The groups hold copies of the placement, so a new transform makes their parameters stale
        // as well.
        mbParamsDirty = true;
    } else if (!mbParamsDirty) {
        // Neither placement nor parameters have changed: the groups keep their arrays.
        return;
    }
    mScaledSize = Vector3{mShapeSize.x * mAgentScale.x, mShapeSize.y * mAgentScale.y, mShapeSize.z * mAgentScale.z};
    // Marks the groups and leaves the refill to Rebuild, so a group with several changed members
    // is rebuilt once. A name without a group is skipped, not created.
    if (mpManager)
        for (const Symbol& name : mGroupNames)
            if (ParticleAffectorGroup* group = mpManager->FindOrCreateAffectorGroup(name, false))
                group->mbDirty = true;
    mbParamsDirty = false;
}

// ---- groups -------------------------------------------------------------------------

void ParticleAffectorGroup::AddAffector(ParticleAffector* affector) {
    if (!affector) return;
    // No check for an affector already listed: a second call would make it count twice in Rebuild,
    // for instance with double force. SetGroupNames prevents this by leaving its groups first.
    mAffectors.push_back(Ptr<ParticleAffector>(affector));
    mbDirty = true;
}

void ParticleAffectorGroup::RemoveAffector(ParticleAffector* affector) {
    // Takes out each entry of the affector; calling this for one that is not a member changes
    // nothing but the dirty flag.
    mAffectors.remove_if([affector](const Ptr<ParticleAffector>& member) { return member.get() == affector; });
    mbDirty = true;
}

namespace {

// A full array grows by max(capacity, minimum); when the memory cannot be
// had the value is left out.
template <class T, class V>
void AffectorGroupAppend(DCArray<T>& array, const V& value, int32_t minimum) {
    // With a minimum of 4 the capacity goes 0, 4, 8, 16: the first growth takes the minimum, later
    // ones double.
    if (array.GetSize() == array.GetCapacity() && !array.Resize(std::max(array.GetCapacity(), minimum))) return;
    array.PushBack(T(value));
}

// Packs a plane so that Dot(normal, p) + distance is zero for a point p on it and positive on the
// side the normal points to. The counter index refers to an entry of the group's mKillCounters.
ParticleKillPlaneParams AffectorPlane(const Vector3& normal, float distance, int32_t counter) {
    ParticleKillPlaneParams p;
    p.mPlane[0] = normal.x;
    p.mPlane[1] = normal.y;
    p.mPlane[2] = normal.z;
    p.mPlane[3] = distance;
    p.mCounterIndex = counter;
    return p;
}

}  // namespace

void ParticleAffectorGroup::AddKillBox(const ParticleAffector& a) {
    const Matrix4& M = a.mWorldMatrix;
    // The first three rows are the box's axes in the world and the fourth its centre. The matrix
    // holds rotation and translation only, so the half extents are not stretched by the agent's
    // scale.
    const Vector3 R0 = M.GetRow3(0), R1 = M.GetRow3(1), R2 = M.GetRow3(2), T = M.GetRow3(3);
    const Vector3& h = a.mKillBoxHalfExtents;
    static constexpr float kSigns[8][3] = {{-1, -1, -1}, {-1, -1, 1}, {-1, 1, 1}, {-1, 1, -1},
                                           {1, -1, -1},  {1, -1, 1},  {1, 1, 1},  {1, 1, -1}};
    // Corner indices in an order that makes the cross product below point out of the box. Face {7,
    // 3, 2, 6} lies at +y: its edges run along -x and +z, whose cross product is +y. Reordering
    // the indices of a face can flip its normal.
    static constexpr int32_t kFaces[6][4] = {{7, 3, 2, 6}, {4, 5, 1, 0}, {0, 1, 2, 3},
                                             {4, 7, 6, 5}, {0, 3, 7, 4}, {1, 5, 6, 2}};
    Vector3 corners[8];
    for (int32_t i = 0; i < 8; ++i)
        corners[i] = T + R0 * (kSigns[i][0] * h.x) + R1 * (kSigns[i][1] * h.y) + R2 * (kSigns[i][2] * h.z);
    // Killing inside turns the six normals inward, so a point within the box is on the positive
    // side of all of them; otherwise they point outward and a point outside is on the positive
    // side of at least one.
    const float s = a.mbKillInside ? -1.0f : 1.0f;
    // The index that the counter appended after the loop will get. The six planes of an inside box
    // refer to it before it exists, so no other counter may be added in between.
    const int32_t shared = mKillCounters.GetSize();
    for (const auto& face : kFaces) {
        const Vector3& p0 = corners[face[0]];
        Vector3 n = Cross(corners[face[1]] - p0, corners[face[3]] - p0);
        const float lsq = n.LengthSquared();
        // A box flat along one axis has four faces without area. Their length is taken as 1, which
        // leaves a zero normal instead of dividing by zero.
        n = n / (lsq < 1e-20f ? 1.0f : std::sqrt(lsq)) * s;
        // Puts the face's corner on the plane. For a box at the origin with half extents of 0.5,
        // the +y face has normal (0, -1, 0) and distance 0.5 when killing inside: the centre gives
        // 0.5, a point at y = 2 gives -1.5.
        const float d = -Dot(n, p0);
        if (a.mbKillInside) {
            AffectorGroupAppend(mKillPlanes, AffectorPlane(n, d, shared), 4);
        } else {
            // Here each face has a counter of its own. The plane goes in first because the
            // counter's index is the array's size before the append.
            AffectorGroupAppend(mKillPlanes, AffectorPlane(n, d, mKillCounters.GetSize()), 4);
            AffectorGroupAppend(mKillCounters, 0u, 10);
        }
    }
    // One counter for all six planes, starting at 5, where the separate planes start theirs at 0.
    if (a.mbKillInside) AffectorGroupAppend(mKillCounters, 5u, 10);
}

void ParticleAffectorGroup::Rebuild() {
    if (!mbDirty) return;
    // Each rebuild starts from nothing, since the entries do not record which affector they came
    // from and could not be updated singly.
    mForce = Vector3();
    mAttractors.Clear();
    mKillPlanes.Clear();
    mCollisionPlanes.Clear();
    mBoxes.Clear();
    mSpheres.Clear();
    mEllipsoids.Clear();
    mCylinders.Clear();
    mKillCounters.Clear();
    for (const Ptr<ParticleAffector>& member : mAffectors) {
        const ParticleAffector* a = member.get();
        // A disabled affector stays a member and merely adds nothing, so enabling it again takes
        // no more than another rebuild.
        if (!a->mbEnabled) continue;
        const Vector3 planeNormal = -a->mDirection;
        // The normal is the negated direction, so this distance puts the reference point on the
        // plane. Pointing along +z at z = 3 gives normal (0, 0, -1) and distance 3: a point at z =
        // 1 gives 2, one at z = 5 gives -2.
        const float planeDistance = Dot(a->mDirection, a->mReferencePoint);
        // Filled for each enabled member whatever its type; the sphere, box and cylinder cases
        // below are the ones that use it.
        ParticleCollisionShapeParams shape;
        shape.mMatrix = a->mWorldMatrix;
        shape.mPosition = a->mReferencePoint;
        shape.mExtents = a->mScaledSize;
        // The setter lets a negative bounce through, so it is raised to zero here; the life loss
        // was clamped when it was set.
        shape.mRestitution = std::max(a->mCollisionBounce, 0.0f);
        shape.mLifeLoss = a->mCollisionLifeLoss;
        switch (a->mAffectorType) {
        case EnumParticleAffectorType::eParticleAffector_Force:
            // Forces add up to a single vector for the group, so two of equal strength and
            // opposite direction cancel out.
            mForce += a->mDirection * a->mForceStrength;
            break;
        case EnumParticleAffectorType::eParticleAffector_Attractor: {
            ParticleAttractorParams p;
            p.mPosition = a->mReferencePoint;
            // A radius of 10 becomes 0.1. Zero and negative radii count as 1e-6, which gives a
            // large finite value instead of a division by zero.
            p.mInvRadius = 1.0f / std::max(a->mAttractorRadius, 1e-6f);
            p.mStrength = a->mAttractorStrength;
            p.mLifeDrain = a->mAttractorLifeDrain;
            AffectorGroupAppend(mAttractors, p, 4);
            break;
        }
        case EnumParticleAffectorType::eParticleAffector_KillPlane:
            // Takes the counter's index before the counter is appended. A kill plane followed by a
            // box that kills inside gives counters {0, 5}: the plane refers to index 0, the six
            // box planes to index 1.
            AffectorGroupAppend(mKillPlanes, AffectorPlane(planeNormal, planeDistance, mKillCounters.GetSize()),
                                4);
            AffectorGroupAppend(mKillCounters, 0u, 10);
            break;
        case EnumParticleAffectorType::eParticleAffector_KillBox:
            AddKillBox(*a);
            break;
        case EnumParticleAffectorType::eParticleAffector_CollisionPlane: {
            ParticleCollisionPlaneParams p;
            p.mPlane[0] = planeNormal.x;
            p.mPlane[1] = planeNormal.y;
            p.mPlane[2] = planeNormal.z;
            p.mPlane[3] = planeDistance;
            p.mRestitution = std::max(a->mCollisionBounce, 0.0f);
            p.mLifeLoss = a->mCollisionLifeLoss;
            AffectorGroupAppend(mCollisionPlanes, p, 4);
            break;
        }
        case EnumParticleAffectorType::eParticleAffector_CollisionSphere: {
            const Vector3& e = a->mScaledSize;
            // Equal extents go to the spheres, others to the ellipsoids. The comparison is exact
            // and made after scaling: a size of (1, 1, 1) under an agent scale of (1, 2, 1) is an
            // ellipsoid.
            AffectorGroupAppend(e.x == e.y && e.y == e.z ? mSpheres : mEllipsoids, shape, 4);
            break;
        }
        case EnumParticleAffectorType::eParticleAffector_CollisionBox:
            AffectorGroupAppend(mBoxes, shape, 4);
            break;
        case EnumParticleAffectorType::eParticleAffector_CollisionCylinder:
            AffectorGroupAppend(mCylinders, shape, 4);
            break;
        // A type without a case adds nothing to the group.
        default:
            break;
        }
    }
    mbDirty = false;
}
