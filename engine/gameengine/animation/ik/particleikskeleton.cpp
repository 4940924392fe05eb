// The particle IK skeleton: the joint classification and key tables, the
// solver's node tree with its lazily derived world transforms, the binding
// to a skeleton instance (nodes, chain-end entries, role table) and the
// joint-key callbacks that keep each node on its key's current value.
#include "gameengine/animation/ik/particleikskeleton.h"

#include "gameengine/animation/ik/footplant.h"

#include <algorithm>
#include <functional>

#include "gameengine/animation/ik/animationconstraint.h"
#include "gameengine/animation/values/nodekey.h"
#include "gameengine/meta/properties/propertyset.h"
#include "gameengine/scene/world/agents/agent.h"

// Gives each joint record of a skeleton instance a solver node, classified by joint name, and
// derives world transforms from local ones on demand. Bind drives the setup: it lets go of a
// former instance, then builds nodes, chain entries and role table in that order, each step
// reading what the earlier ones made. Setters write the local transform and mark the subtree
// stale; CalcGlobalTransform later recomputes from the nearest valid ancestor down. Records, tree
// links and key callbacks hold plain pointers into mNodes, so that array must not be resized while
// an instance is bound.
const char* const kIKJointRoleNames[eIKRole_Count] = {
    "world",     "root",      "spine1",    "spine2",     "spine3",     "spine4",     "shoulder_L",
    "arm_L",     "elbow_L",   "wrist_L",   "middleF1_L", "middleF2_L", "middleF3_L", "indexF1_L",
    "indexF2_L", "indexF3_L", "thumb1_L",  "thumb2_L",   "thumb3_L",   "ringF1_L",   "ringF2_L",
    "ringF3_L",  "pinkyF1_L", "pinkyF2_L", "pinkyF3_L",  "shoulder_R", "arm_R",      "elbow_R",
    "wrist_R",   "pinkyF1_R", "pinkyF2_R", "pinkyF3_R",  "middleF1_R", "middleF2_R", "middleF3_R",
    "indexF1_R", "indexF2_R", "indexF3_R", "thumb1_R",   "thumb2_R",   "thumb3_R",   "ringF1_R",
    "ringF2_R",  "ringF3_R",  "neck",      "neck2",      "head",       "eye_L",      "eye_R",
    "pelvis",    "leg_L",     "knee_L",    "ankle_L",    "leg_R",      "knee_R",     "ankle_R"};

namespace {

// In the named rows the class joins a kind bit with a side bit, 1 for _L and 2 for _R: wrist_L is
// 0x4000 | 1. Several joints may share a key, as each wrist does with its companion row.
struct ClassRow {
    Symbol mName;
    uint32_t mClass;
    Symbol mKey;
};

// Wraps a ready Symbol value; no text is hashed.
constexpr Symbol Crc(uint64_t v) { return Symbol(v); }

// Joints by name: class bits and the key of their joint key. Names fold
// case through their Symbols.
const ClassRow kClassRows[] = {
    {"root", 0x200, "root"},
    {"spine1", 0x100, Crc(0x18A69B377E86ACD2ull)},
    {"spine2", 0x100, Crc(0xDFB7B90B84B8F767ull)},
    {"spine3", 0x100, Crc(0x9D4758E02D52C1F4ull)},
    {"spine4", 0x80, Crc(0x13651C99D92E769Eull)},
    {"neck", 0x40, "neck"},
    {"neck2", 0x20, Crc(0xC9E24E355DA9D26Dull)},
    {"head", 0x10, "head"},
    {"pelvis", 0x400, "pelvis"},
    {"shoulder_L", 0x801, Crc(0xD74AA096C68F217Aull)},
    {"shoulder_R", 0x802, Crc(0xEFC3B171177DFCD2ull)},
    {"arm_L", 0x1001, Crc(0x84FF29C3F28DE588ull)},
    {"arm_R", 0x1002, Crc(0xBC763824237F3820ull)},
    {"elbow_L", 0x2001, Crc(0x156EDAE533775862ull)},
    {"elbow_R", 0x2002, Crc(0x2DE7CB02E28585CAull)},
    {"wrist_L", 0x4001, Crc(0xC65431CA3F34F038ull)},
    {"wrist_R", 0x4002, Crc(0xFEDD202DEEC62D90ull)},
    {kIKWristCompanionLeft, 0x8001, Crc(0xC65431CA3F34F038ull)},
    {kIKWristCompanionRight, 0x8002, Crc(0xFEDD202DEEC62D90ull)},
    {"leg_L", 0x10001, Crc(0x32705564D2BDC77Bull)},
    {"leg_R", 0x10002, Crc(0x0AF94483034F1AD3ull)},
    {"knee_L", 0x20001, Crc(0x6343FC707C46113Bull)},
    {"knee_R", 0x20002, Crc(0x5BCAED97ADB4CC93ull)},
    {"ankle_L", 0x40001, Crc(0xFF62BB7C3204792Full)},
    {"ankle_R", 0x40002, Crc(0xC7EBAA9BE3F6A487ull)},
    {"eye_L", 0x400001, Crc(0x89352048D92A1D6Cull)},
    {"eye_R", 0x400002, Crc(0xB1BC31AF08D8C0C4ull)},
    {"middleF1_L", 0x100001, Crc(0xB1A241800BB1705Cull)},
    {"middleF2_L", 0x100001, Crc(0xD591592144C85915ull)},
    {"middleF3_L", 0x100001, Crc(0xF67FAEBE7E1F41D2ull)},
    {"indexF1_L", 0x100001, Crc(0xB8B9A87EE8F960A8ull)},
    {"indexF2_L", 0x100001, Crc(0xDC8AB0DFA78049E1ull)},
    {"indexF3_L", 0x100001, Crc(0xFF6447409D575126ull)},
    {"ringF1_L", 0x100001, Crc(0x227B9265DB7A79A5ull)},
    {"ringF2_L", 0x100001, Crc(0x46488AC4940350ECull)},
    {"ringF3_L", 0x100001, Crc(0x65A67D5BAED4482Bull)},
    {"pinkyF1_L", 0x100001, Crc(0xF79898ECF7799CF2ull)},
    {"pinkyF2_L", 0x100001, Crc(0x93AB804DB800B5BBull)},
    {"pinkyF3_L", 0x100001, Crc(0xB04577D282D7AD7Cull)},
    {"middleF1_R", 0x100002, Crc(0x892B5067DA43ADF4ull)},
    {"middleF2_R", 0x100002, Crc(0xED1848C6953A84BDull)},
    {"middleF3_R", 0x100002, Crc(0xCEF6BF59AFED9C7Aull)},
    {"indexF1_R", 0x100002, Crc(0x8030B999390BBD00ull)},
    {"indexF2_R", 0x100002, Crc(0xE403A13876729449ull)},
    {"indexF3_R", 0x100002, Crc(0xC7ED56A74CA58C8Eull)},
    {"ringF1_R", 0x100002, Crc(0x1AF283820A88A40Dull)},
    {"ringF2_R", 0x100002, Crc(0x7EC19B2345F18D44ull)},
    {"ringF3_R", 0x100002, Crc(0x5D2F6CBC7F269583ull)},
    {"pinkyF1_R", 0x100002, Crc(0xCF11890B268B415Aull)},
    {"pinkyF2_R", 0x100002, Crc(0xAB2291AA69F26813ull)},
    {"pinkyF3_R", 0x100002, Crc(0x88CC6635532570D4ull)},
    {"thumb1_L", 0x200001, Crc(0x5EF193775C8D3844ull)},
    {"thumb2_L", 0x200001, Crc(0x3AC28BD613F4110Dull)},
    {"thumb3_L", 0x200001, Crc(0x192C7C49292309CAull)},
    {"thumb1_R", 0x200002, Crc(0x667882908D7FE5ECull)},
    {"thumb2_R", 0x200002, Crc(0x024B9A31C206CCA5ull)},
    {"thumb3_R", 0x200002, Crc(0x21A56DAEF8D1D462ull)},
    {Crc(0x7EE3EEF90FBEF803ull), 0x800000, kIKDefaultJointKey},
    {Crc(0xD670B32BCE921B9Dull), 0x800000, kIKDefaultJointKey},
    {Crc(0x7AFAD1027970FC5Dull), 0x800001, kIKDefaultJointKey},
    {Crc(0x4273C0E5A88221F5ull), 0x800002, kIKDefaultJointKey},
    {Crc(0x5DA17E06EC7CA7B4ull), 0x1000001, kIKDefaultJointKey},
    {Crc(0x6EB71FCAAA29B36Dull), 0x1000001, kIKDefaultJointKey},
    {Crc(0x33B22528663AB1D6ull), 0x1000001, kIKDefaultJointKey},
    {Crc(0x65286FE13D8E7A1Cull), 0x1000002, kIKDefaultJointKey},
    {Crc(0x563E0E2D7BDB6EC5ull), 0x1000002, kIKDefaultJointKey},
    {Crc(0x0B3B34CFB7C86C7Eull), 0x1000002, kIKDefaultJointKey},
};

// Null for a null agent, which SetKeyNode treats like a set without the key.
PropertySet* AgentKeys(const Agent* agent) { return agent ? agent->mhAgentProps.GetObject() : nullptr; }

}  // namespace

IKJointClassInfo ClassifyIKJoint(Symbol jointName) {
    // The first matching row wins. A joint that no row names still gets a class and a key, so
    // callers need no failure path.
    for (const ClassRow& row : kClassRows)
        if (row.mName == jointName) return {row.mClass, row.mKey};
    return {eIKClass_Other, kIKDefaultJointKey};
}

// The neck-dependent bit overrules the classified ones: a joint carrying both does not count.
bool IsClassifiedIKChild(uint32_t jointClass) {
    return (jointClass & eIKClass_Classified) != 0 && !(jointClass & eIKClass_NeckDependent);
}

// ---------------------------------------------------------------------------
// Nodes

void ParticleIKState::CalcGlobalTransform() {
    if (mState & eState_GlobalValid) return;
    // Iterative up the stale chain: deep skeletons need no deep recursion.
    ParticleIKState* stale[64];
    int32_t count = 0;
    ParticleIKState* node = this;
    // Climbs until a valid ancestor or the top of the tree, collecting the nodes to recompute.
    while (node && !(node->mState & eState_GlobalValid)) {
        if (count == 64) {
            // A chain longer than the buffer recurses once per 64 nodes: with 150 stale nodes the
            // first call keeps 64, the second 64 of the remaining 86, and the third the last 22.
            // Afterwards this node is valid, so the topmost collected node can build on it.
            node->CalcGlobalTransform();
            break;
        }
        stale[count++] = node;
        node = node->Parent();
    }
    // Unwinds from the topmost node down to this one, so each parent's world transform is ready
    // before its child multiplies by it.
    while (count > 0) {
        ParticleIKState* n = stale[--count];
        ParticleIKState* parent = n->Parent();
        n->mGlobal = parent ? parent->mGlobal * n->mLocal : n->mLocal;
        n->mState |= eState_GlobalValid;
    }
}

void ParticleIKState::Invalidate() {
    // Stopping at a stale node is enough because nothing below it can be valid:
    // CalcGlobalTransform validates parents before children, and every change of a transform marks
    // the whole subtree. Code that sets the valid flag elsewhere would have to keep this rule.
    if (!(mState & eState_GlobalValid)) return;
    mState &= ~eState_GlobalValid;
    InvalidateChildren();
}

void ParticleIKState::InvalidateChildren() {
    for (ParticleIKState* child = FirstChild(); child; child = child->NextSibling())
        child->Invalidate();
}

void ParticleIKState::SetWorldRotation(const Quaternion& q) {
    ParticleIKState* parent = Parent();
    // Inverse of the composition in CalcGlobalTransform: parent * local = q gives local =
    // conjugate(parent) * q. The local translation is untouched, so the joint turns in place while
    // its descendants swing with it.
    Quaternion r = parent ? parent->GetGlobalRotation().Conjugate() * q : q;
    // Keeps rounding errors from building up when rotations are written again and again.
    r.Normalize();
    mLocal.mRot = r;
    mState &= ~eState_GlobalValid;
    InvalidateChildren();
}

void ParticleIKState::SetWorldPosition(const Vector3& p) {
    ParticleIKState* parent = Parent();
    if (parent) {
        const Transform& g = parent->GetGlobalTransform();
        // The world offset from the parent is turned back into the parent's frame. With an
        // unrotated parent at x = 10 and a target at x = 13, the local x is 3.
        mLocal.mTrans = (p - g.mTrans) * g.mRot.Conjugate();
    } else {
        mLocal.mTrans = p;
    }
    mState &= ~eState_GlobalValid;
    InvalidateChildren();
}

void ParticleIKState::SetWorldTransform(const Transform& t) {
    ParticleIKState* parent = Parent();
    mLocal = parent ? t.RelativeTo(parent->GetGlobalTransform()) : t;
    // Only the rotation is renormalized; the translation stays as derived.
    mLocal.mRot.Normalize();
    mState &= ~eState_GlobalValid;
    InvalidateChildren();
}

void ParticleIKState::SetLocalTransform(const Transform& t) {
    // Stored exactly as given, without normalizing, so the caller has to supply a unit rotation.
    mLocal = t;
    mState &= ~eState_GlobalValid;
    InvalidateChildren();
}

// A node is not its own descendant, which is why AttachTo tests for itself separately.
bool ParticleIKState::IsDescendantOf(const ParticleIKState* node) const {
    for (const IKJointNode* p = mpParent; p; p = p->mpParent)
        if (p == node) return true;
    return false;
}

bool ParticleIKState::AttachTo(ParticleIKState* parent) {
    // Refuses a null parent and links that would close a loop, which would keep the upward walks
    // from ending. The test precedes Detach, so a refused call leaves the old links intact.
    if (!parent || parent == this || parent->IsDescendantOf(this)) return false;
    Detach();
    mpParent = parent;
    mpPrevSibling = nullptr;
    // New children go to the front: attaching A, B and C in turn lists them as C, B, A.
    mpNextSibling = parent->mpFirstChild;
    if (parent->mpFirstChild) parent->mpFirstChild->mpPrevSibling = this;
    parent->mpFirstChild = this;
    // The local transform is kept across the move, so the world transform changes with the new
    // parent and must be derived again.
    mState &= ~eState_GlobalValid;
    InvalidateChildren();
    return true;
}

void ParticleIKState::Detach() {
    if (!mpParent) return;
    // A child without a previous sibling is the head of the list, so the parent's own link has to
    // move on instead.
    if (mpPrevSibling)
        mpPrevSibling->mpNextSibling = mpNextSibling;
    else
        mpParent->mpFirstChild = mpNextSibling;
    if (mpNextSibling) mpNextSibling->mpPrevSibling = mpPrevSibling;
    mpParent = mpPrevSibling = mpNextSibling = nullptr;
}

// Searches direct children only, starting with the one attached last.
ParticleIKState* ParticleIKState::FirstClassifiedChild() const {
    for (ParticleIKState* child = FirstChild(); child; child = child->NextSibling())
        if (IsClassifiedIKChild(child->mJointClass)) return child;
    return nullptr;
}

void ParticleIKState::SetKeyNode(PropertySet* keys, Symbol nodeName) {
    const Symbol key = ClassifyIKJoint(nodeName).mKey;
    // Remembered even when the lookup fails, because RefreshNodeKeys searches by this name later.
    mKeyName = key;
    PropertySet::KeyInfo* info = nullptr;
    if (keys) keys->GetKeyInfo(key, &info, nullptr, PropertySet::eKey_SearchParents);
    // Also taken with a null set. No callback is added on this path, so a key that appears later
    // is picked up only by RefreshNodeKeys or another SetKeyNode.
    if (!info) {
        mpKey = UnknownKey::Get();
        return;
    }
    // A value that is no joint key counts as none until a key replaces it.
    NodeKey* value = NodeKeyOfValue(info->GetValue(), info->GetType());
    // mpKey gets the shared unknown key rather than null, so readers can call it without a test.
    mpKey = value ? value : UnknownKey::Get();
    ParticleIKNodeKeyCallback probe(this, info->GetType());
    // The probe on the stack is compared through IsEqual, so setting the same key twice adds no
    // second callback. The type takes part in the comparison: a callback for another type counts
    // as different.
    if (!keys->HasKeyCallback(key, &probe)) keys->AddKeyCallback(key, new ParticleIKNodeKeyCallback(this, info->GetType()));
}

void ParticleIKState::SetKeyNode(Agent* agent, const SklNodeData& node) {
    SetKeyNode(AgentKeys(agent), node.mNode.mName);
}

// ---------------------------------------------------------------------------
// The key callback

ParticleIKNodeKeyCallback::~ParticleIKNodeKeyCallback() { mpTarget = nullptr; }

// A callback of another class fails the cast and compares unequal.
bool ParticleIKNodeKeyCallback::IsEqual(const FunctionBase* other) const {
    const auto* o = dynamic_cast<const ParticleIKNodeKeyCallback*>(other);
    return o && o->mpTarget == mpTarget && o->mpType == mpType;
}

// Keeps the node on the key's new value; a value that is no joint key falls back to the unknown
// key, as in SetKeyNode.
void ParticleIKNodeKeyCallback::Invoke1(void* value, MetaClassDescription* type) {
    if (!mpTarget) return;
    NodeKey* key = NodeKeyOfValue(value, type);
    mpTarget->mpKey = key ? key : UnknownKey::Get();
}

// ---------------------------------------------------------------------------
// The skeleton

IKSkeleton* ParticleIKSkeleton::Create(SkeletonInstance*) { return new ParticleIKSkeleton(); }

// Creates the skeleton on first use but does not bind it; its nodes appear only after Bind.
// Returns null when the instance already holds an IK skeleton of another class.
ParticleIKSkeleton* ParticleIKSkeleton::ForInstance(SkeletonInstance* instance) {
    if (!instance) return nullptr;
    if (!instance->mpIKSkeleton) instance->mpIKSkeleton = new ParticleIKSkeleton();
    return dynamic_cast<ParticleIKSkeleton*>(instance->mpIKSkeleton);
}

// Hooks this solver and the foot planting into SkeletonInstance. ForInstance allocates directly
// and does not depend on this call.
void ParticleIKSkeleton::Install() {
    SkeletonInstance::SetIKSkeletonFactory(&Create);
    SkeletonInstance::SetFootPlanting(&FootPlant::Update);
}

ParticleIKSkeleton::~ParticleIKSkeleton() {
    // Last declared first: the per-node lists, the entries, the constraint
    // lists (which own the constraints), then the states and the instance.
    mNodeConstraints.clear();
    for (IKNodeEntry& entry : mEntries)
        entry.mCorrections.clear();
    DestroyConstraints();
    Release();
}

void ParticleIKSkeleton::DestroyConstraints() {
    // Every constraint is in exactly one priority list.
    for (auto& list : mConstraintLists) {
        for (AnimationConstraint* c : list)
            delete c;
        list.clear();
    }
    // These lists hold the same pointers without owning them, so they must be emptied along with
    // the deletions.
    mNodeConstraints.clear();
}

void ParticleIKSkeleton::Release() {
    if (mpSkeletonInstance) {
        // The records keep no pointer at nodes about to go.
        const ParticleIKState* first = mNodes.data();
        const ParticleIKState* end = first + mNodes.size();
        for (int32_t i = 0; i < mpSkeletonInstance->mNodes.GetSize(); ++i) {
            SklNodeData& d = mpSkeletonInstance->mNodes[i];
            const auto* joint = static_cast<const ParticleIKState*>(d.mpIKJoint);
            // Clears only pointers that lie inside this array, leaving a record alone if it points
            // at another skeleton's node. std::less gives a defined order even for pointers from
            // different arrays. With no nodes the range is empty and nothing matches. This has to
            // run before mNodes is cleared.
            if (!std::less<>()(joint, first) && std::less<>()(joint, end)) d.mpIKJoint = nullptr;
        }
    }
    for (IKNodeEntry& entry : mEntries)
        entry.mCorrections.clear();
    // Entries point at instance records, so they go before the instance is let go.
    mEntries.clear();
    for (ParticleIKState& node : mNodes) {
        node.mpParent = node.mpFirstChild = node.mpPrevSibling = node.mpNextSibling = nullptr;
    }
    mNodes.clear();
    mpSkeletonInstance = nullptr;
    mpKeySet = nullptr;
}

void ParticleIKSkeleton::SetSkeletonInstance(SkeletonInstance* instance) {
    Bind(instance, instance ? AgentKeys(instance->mpAgent) : nullptr, gIKEnabled);
}

void ParticleIKSkeleton::Bind(SkeletonInstance* instance, PropertySet* keys, bool ikEnabled) {
    // A null instance, disabled IK or the instance already bound leaves the current binding as it
    // is; passing other keys for the same instance does not rebuild it.
    if (!ikEnabled || !instance || instance == mpSkeletonInstance) return;
    if (mpSkeletonInstance) {
        // Must come before Release, which empties the node array and clears the key set that this
        // call needs.
        UnregisterCallbacks(mpSkeletonInstance);
        DestroyConstraints();
        Release();
    }
    mpSkeletonInstance = instance;
    // The entries search by the classes set on the nodes, and the role table walks the node array,
    // so the nodes come first.
    BuildNodes(keys);
    BuildEntries();
    BuildJointRoleTable();
}

void ParticleIKSkeleton::UnregisterCallbacks(SkeletonInstance*) {
    // The callbacks went to the set the nodes were built with.
    if (!mpKeySet) return;
    // Callbacks are found by node address, so the nodes must still be where they were when
    // registered.
    for (ParticleIKState& node : mNodes)
        mpKeySet->RemoveAllCallbacks(&node);
}

void* ParticleIKSkeleton::CreateTargetSolver(void*, int32_t, bool) { return nullptr; }

void ParticleIKSkeleton::BuildNodes(PropertySet* keys) {
    if (!mpSkeletonInstance) return;
    // Kept so that UnregisterCallbacks and RefreshNodeKeys work on the same set as the nodes.
    mpKeySet = keys;
    const int32_t count = mpSkeletonInstance->mNodes.GetSize();
    // Sized once: the tree links point into the array.
    mNodes.assign(size_t(count), ParticleIKState());
    const Skeleton* skeleton = mpSkeletonInstance->GetSkeleton();
    for (int32_t i = 0; i < count; ++i) {
        ParticleIKState& node = mNodes[size_t(i)];
        SklNodeData& record = mpSkeletonInstance->mNodes[i];
        record.mpIKJoint = &node;
        node.mIndex = i;
        const Symbol name = record.mNode.mName;
        node.SetKeyNode(mpKeySet, name);
        node.mJointClass |= ClassifyIKJoint(name).mClass;
        // Without a skeleton every node stays a root.
        const int32_t parent = skeleton ? skeleton->GetParentIndex(i) : -1;
        // All nodes exist already, so a parent may come after its child in the array. AttachTo
        // refuses a joint named as its own parent, which then stays a root.
        if (parent >= 0 && parent < count) node.AttachTo(&mNodes[size_t(parent)]);
    }
}

// Looks every key up again by its remembered name and falls back to the unknown key. It adds no
// callbacks.
void ParticleIKSkeleton::RefreshNodeKeys() {
    if (!mpSkeletonInstance || !mpKeySet) return;
    for (ParticleIKState& node : mNodes) {
        PropertySet::KeyInfo* info = nullptr;
        mpKeySet->GetKeyInfo(node.mKeyName, &info, nullptr, PropertySet::eKey_SearchParents);
        NodeKey* value = info ? NodeKeyOfValue(info->GetValue(), info->GetType()) : nullptr;
        node.mpKey = value ? value : UnknownKey::Get();
    }
}

IKNodeEntry* ParticleIKSkeleton::AppendEntry(ParticleIKState* node, IKNodeEntry* parent) {
    // The room was reserved: earlier entries never move.
    if (mEntries.size() >= size_t(gIKEntryCount)) return nullptr;
    IKNodeEntry& entry = mEntries.emplace_back();
    entry.mpNode = RecordOf(node);
    entry.mpParent = parent;
    if (parent) {
        // Walking the links rather than the entries treats an empty list and a filled one alike.
        // The new entry lands at the end, so siblings keep the order in which they were added,
        // unlike the node tree.
        IKNodeEntry** link = &parent->mpFirstChild;
        while (*link)
            link = &(*link)->mpNextSibling;
        *link = &entry;
    }
    return &entry;
}

void ParticleIKSkeleton::BuildEntries() {
    // One empty list per node; AddConstraint checks node indices against this size.
    mNodeConstraints.assign(mNodes.size(), {});
    mEntries.clear();
    // Entries link to each other by address, so the room is taken up front and AppendEntry refuses
    // to go beyond it.
    mEntries.reserve(size_t(gIKEntryCount));
    ParticleIKState* chest = FindChestNode();
    ParticleIKState* pelvis = FindPelvisNode();
    ParticleIKState* wa = FindWristNode(true);
    ParticleIKState* wb = FindWristNode(false);
    ParticleIKState* aa = FindAnkleNode(true);
    ParticleIKState* ab = FindAnkleNode(false);
    if (mNodes.empty()) return;
    // The first node becomes the root entry whatever its class.
    IKNodeEntry* root = AppendEntry(&mNodes[0], nullptr);
    // Wrists hang below the chest and ankles below the pelvis: if either parent is not found, its
    // limbs get no entries.
    IKNodeEntry* c = chest ? AppendEntry(chest, root) : nullptr;
    IKNodeEntry* p = pelvis ? AppendEntry(pelvis, root) : nullptr;
    if (c) {
        if (wa) AppendEntry(wa, c);
        if (wb) AppendEntry(wb, c);
    }
    if (p) {
        if (aa) AppendEntry(aa, p);
        if (ab) AppendEntry(ab, p);
    }
    // Starts at 1 because the root entry has no parent to form a chain with.
    for (size_t i = 1; i < mEntries.size(); ++i) {
        IKNodeEntry& entry = mEntries[i];
        const SklNodeData* top = entry.mpParent ? entry.mpParent->mpNode : nullptr;
        // Up the skeleton parents, a step per joint at most.
        SklNodeData* joint = entry.mpNode;
        // Finds the joint directly below the parent entry's joint. On a skeleton running spine4,
        // shoulder, arm, elbow, wrist, the wrist entry's chain starts at the shoulder. The step
        // limit ends the walk even if the parent links form a loop; if the parent's joint is never
        // met, mpChainStart stays unset.
        for (size_t steps = 0; joint && steps <= mNodes.size(); ++steps) {
            if (joint->mpParentData == top && top) {
                entry.mpChainStart = joint;
                break;
            }
            joint = joint->mpParentData;
        }
    }
}

void ParticleIKSkeleton::BuildJointRoleTable() {
    // The two tables mark an unfound role differently: the joint table reads 0, the first node,
    // while the lock-target table reads -1. Only the lock-target table can therefore tell that a
    // role has no joint.
    std::fill(std::begin(mJointRoleNodes), std::end(mJointRoleNodes), 0);
    std::fill(std::begin(mLockTargetNodes), std::end(mLockTargetNodes), -1);
    mJointRoleNodes[eIKRole_World] = -1;
    if (!mpSkeletonInstance) return;
    // Built once and shared by all skeletons, so the names are not turned into Symbols at each
    // binding.
    static const std::vector<Symbol> sRoleNames = [] {
        std::vector<Symbol> names;
        for (const char* name : kIKJointRoleNames)
            names.emplace_back(name);
        return names;
    }();
    for (int32_t i = 0; i < int32_t(mNodes.size()); ++i) {
        const Symbol name = mpSkeletonInstance->mNodes[i].mNode.mName;
        // The position in the name list is the role number, so that list and the role enumeration
        // must keep the same order. Role 0, the world, is skipped and stays -1. If two joints
        // share a name, the later index wins.
        for (int32_t role = 1; role < eIKRole_Count; ++role)
            if (name == sRoleNames[size_t(role)]) {
                mJointRoleNodes[role] = i;
                mLockTargetNodes[role] = i;
            }
    }
}

// Returns -1 for the world or a role outside the table, but 0 for a valid role whose joint was not
// found.
int32_t ParticleIKSkeleton::GetJointRoleNode(int32_t role) const {
    return role >= 0 && role < eIKRole_Count ? mJointRoleNodes[role] : -1;
}

int32_t ParticleIKSkeleton::GetLockTargetNode(int32_t role) const {
    return role > 0 && role < eIKRole_Count ? mLockTargetNodes[role] : -1;
}

// The class alone is not enough: the count must be exactly 3, and the first such node in index
// order is taken. Otherwise the result is null and BuildEntries leaves the chest out.
ParticleIKState* ParticleIKSkeleton::FindChestNode() {
    for (ParticleIKState& node : mNodes)
        if ((node.mJointClass & eIKClass_Spine4) && SkeletonInstance::CountIKJoints(RecordOf(&node)) == 3)
            return &node;
    return nullptr;
}

// Works like the chest search, with a required count of 2.
ParticleIKState* ParticleIKSkeleton::FindPelvisNode() {
    for (ParticleIKState& node : mNodes)
        if ((node.mJointClass & eIKClass_Pelvis) && SkeletonInstance::CountIKJoints(RecordOf(&node)) == 2)
            return &node;
    return nullptr;
}

namespace {

// The side comes from the sign of the rest translation's x, not from the joint's name or side
// bits. An x of -0.3 matches when positiveX is false; an x of exactly 0 matches neither side. The
// first match in index order wins.
ParticleIKState* FindBySide(std::vector<ParticleIKState>& nodes, SkeletonInstance* instance, uint32_t bit,
                           bool positiveX) {
    if (!instance) return nullptr;
    for (ParticleIKState& node : nodes) {
        if (!(node.mJointClass & bit)) continue;
        const float x = instance->mNodes[node.mIndex].mRestXform.mTrans.x;
        if (positiveX ? x > 0.0f : x < 0.0f) return &node;
    }
    return nullptr;
}

}  // namespace

ParticleIKState* ParticleIKSkeleton::FindWristNode(bool positiveX) {
    return FindBySide(mNodes, mpSkeletonInstance, eIKClass_Wrist, positiveX);
}

ParticleIKState* ParticleIKSkeleton::FindAnkleNode(bool positiveX) {
    return FindBySide(mNodes, mpSkeletonInstance, eIKClass_Ankle, positiveX);
}

ParticleIKState* ParticleIKSkeleton::GetNode(int32_t index) {
    return index >= 0 && size_t(index) < mNodes.size() ? &mNodes[size_t(index)] : nullptr;
}

ParticleIKState* ParticleIKSkeleton::GetParentNode(int32_t index) {
    const Skeleton* skeleton = mpSkeletonInstance ? mpSkeletonInstance->GetSkeleton() : nullptr;
    // A root's parent index lies outside the array, and GetNode turns that into null.
    return skeleton ? GetNode(skeleton->GetParentIndex(index)) : nullptr;
}

// A record can point at a node of another skeleton, so the pointer is returned only if it lies
// inside this array; otherwise the result is null.
ParticleIKState* ParticleIKSkeleton::NodeOf(const SklNodeData* record) {
    if (!record || mNodes.empty()) return nullptr;
    auto* joint = static_cast<ParticleIKState*>(record->mpIKJoint);
    const bool ours =
        !std::less<>()(joint, mNodes.data()) && std::less<>()(joint, mNodes.data() + mNodes.size());
    return ours ? joint : nullptr;
}

// The way back from node to record goes through the index, which is the same in both arrays. An
// index outside the instance's records gives null.
SklNodeData* ParticleIKSkeleton::RecordOf(const ParticleIKState* node) {
    if (!node || !mpSkeletonInstance || node->mIndex < 0 ||
        node->mIndex >= mpSkeletonInstance->mNodes.GetSize())
        return nullptr;
    return &mpSkeletonInstance->mNodes[node->mIndex];
}

// Takes ownership of the constraint: with a list number out of range it is deleted at once, so the
// caller must not use the pointer afterwards. Call it after Bind, which sizes the per-node lists
// and destroys the constraints of a former instance.
void ParticleIKSkeleton::AddConstraint(AnimationConstraint* constraint, int32_t list, int32_t node) {
    if (!constraint) return;
    if (list < 0 || list >= gIKConstraintListCount) {
        delete constraint;
        return;
    }
    mConstraintLists[list].push_back(constraint);
    // A node index out of range only skips the per-node list; the constraint still joins its
    // priority list, which is the one that deletes it.
    if (node >= 0 && size_t(node) < mNodeConstraints.size())
        mNodeConstraints[size_t(node)].push_back(constraint);
}
