// Node and NodeListener: the scene graph's tree, its lazy world transforms
// and their invalidation; the description of Node; boxes extended by nodes.
#include "gameengine/meta/hosted/node.h"

#include "gameengine/meta/system/types/metamath.h"
#include "gameengine/meta/base/metamemberoffset.h"

QV_DEFINE_CLASS_POOL(Node, "Node")

namespace {

// Holds the address of the setting, not its value, so a change takes effect at the next check. The
// setting must outlive its binding; null means locks are not suppressed.
const bool* gLockSuppression = nullptr;

}  // namespace

// ---- NodeListener -------------------------------------------------------------

NodeListener::~NodeListener() { Detach(); }

void NodeListener::OnNodeChanged(Node*) {}

void NodeListener::OnNodeAttachmentChanged() {}

void NodeListener::Detach() {
    if (mpNode) mpNode->RemoveListener(this);
    mpNode = nullptr;
}

void NodeListener::SetLocksTransform(bool lock) {
    // Leaving early when the flag already has this state keeps each listener's share of the node's
    // lock count at one at most. Under suppression, both locking and unlocking requests are
    // ignored.
    if (bool(mListenerFlags & eLocksTransform) == lock || IsLockSuppressed()) return;
    if (lock)
        mListenerFlags |= eLocksTransform;
    else
        mListenerFlags &= ~eLocksTransform;
    // Without a node only the flag is kept; AddListener counts it when the listener is attached.
    if (mpNode) mpNode->AdjustLockCount(lock);
}

void NodeListener::BindLockSuppression(const bool* setting) { gLockSuppression = setting; }

bool NodeListener::IsLockSuppressed() { return gLockSuppression && *gLockSuppression; }

// ---- Node -----------------------------------------------------------------------

void PtrModifyRefCount(Node* node, int delta) {
    node->mRefCount += delta;
    // Only a decrease that lands exactly on zero deletes: a count of 1 with delta -1 destroys the
    // node, while a node never counted is left alone.
    if (delta < 0 && node->mRefCount == 0) delete node;
}

Node::Node() = default;

// Copy construction takes nothing from the source, not even the name; assignment is what copies
// values.
Node::Node(const Node&) : ObjOwner() {}

Node& Node::operator=(const Node& other) {
    if (this != &other) {
        // Tree links, listeners, lock count and agent stay as they are, because the intrusive
        // links describe this node's own place. The cached world transform travels together with
        // the valid bit in mFlags.
        mName = other.mName;
        mFlags = other.mFlags;
        mLocalXform = other.mLocalXform;
        mGlobalXform = other.mGlobalXform;
    }
    return *this;
}

Node::~Node() {
    if (mpParent) {
        UnlinkFromParent();
        Invalidate(nullptr, false);
        NotifyAttachmentChanged();
    }
    ReleaseChildren(false);
    while (NodeListener* listener = mpFirstListener) {
        mpFirstListener = listener->mpNextListener;
        if ((listener->mListenerFlags & NodeListener::eLocksTransform) && mLockCount > 0) --mLockCount;
        // Clearing the back pointer keeps the listener's own destructor, which may run later, from
        // reaching into the freed node.
        listener->mpNode = nullptr;
        listener->mpNextListener = nullptr;
    }
    mpAgent = nullptr;
}

namespace {

// The node's position in the reference's frame, into the box: the step
// ExtendWithNode takes for the node and for each neighbour.
// Specified with no engine user named.
void ExtendByNodePosition(BoundingBox& box, Node& reference, Node& node) {
    const Transform& frame = reference.GetGlobalTransform();
    const Vector3 d = node.GetGlobalPosition() - frame.mTrans;
    // Subtracting the origin and turning by the conjugate undoes the reference's transform. With
    // an unrotated reference at (10,0,0), a node at (12,0,0) adds the point (2,0,0).
    box.Extend(d * frame.mRot.Conjugate());
}

}  // namespace

template <>
void BoundingBox::ExtendWithNode<Node>(Ptr<Node> reference, Ptr<Node> node, bool withNeighbours) {
    if (!reference || !node) return;
    ExtendByNodePosition(*this, *reference, *node);
    if (!withNeighbours) return;
    // Only the next sibling and the first child are added, not the whole lists.
    if (Node* sibling = node->GetNextSibling()) ExtendByNodePosition(*this, *reference, *sibling);
    if (Node* child = node->GetFirstChild()) ExtendByNodePosition(*this, *reference, *child);
}

void Node::CalcGlobalTransform() {
    if (mpParent)
        mGlobalXform = mpParent->GetGlobalTransform() * mLocalXform;
    else
        mGlobalXform = mLocalXform;
    // Setting this bit also arms Invalidate again, which does nothing on a node whose bit is
    // clear.
    mFlags |= eGlobalValid;
}

void Node::Invalidate(const void* token, bool force) {
    // Further moves before the world transform is recomputed stop here, so listeners hear only the
    // first of them. The bit is cleared before the callbacks, which also ends a nested call from a
    // listener.
    if (!(mFlags & eGlobalValid)) return;
    mFlags &= ~eGlobalValid;
    for (NodeListener* l = mpFirstListener; l;) {
        // The next link is read before the callback because a listener that detaches itself clears
        // it.
        NodeListener* next = l->mpNextListener;
        l->OnNodeChanged(static_cast<Node*>(const_cast<void*>(token)));
        l = next;
    }
    // With eForwardToken set, this node takes the token's place for its children. A child that is
    // not editable under that token is skipped with its whole subtree and keeps its cached
    // transform, unless force is set.
    const void* childToken = (mFlags & eForwardToken) ? this : token;
    for (Node* child = mpFirstChild; child; child = child->mpNextSibling)
        if (force || child->IsTransformEditable(childToken)) child->Invalidate(childToken, force);
}

bool Node::SetWorldTransform(const Transform& world, bool force) {
    // With an unrotated parent at (10,0,0), a world position of (15,0,0) is stored as local
    // (5,0,0).
    const Transform local = mpParent ? world.RelativeTo(mpParent->GetGlobalTransform()) : world;
    if (!force && mLockCount != 0) return false;
    mLocalXform = local;
    Invalidate(nullptr, force);
    return true;
}

bool Node::SetWorldRotation(const Quaternion& world, bool force) {
    // World rotation is parent times local, so the parent's conjugate goes on the left: about one
    // axis, a parent at 90 degrees and a wanted 120 leave 30.
    const Quaternion local = mpParent ? mpParent->GetGlobalTransform().mRot.Conjugate() * world : world;
    if (!force && mLockCount != 0) return false;
    mLocalXform.mRot = local;
    Invalidate(nullptr, force);
    return true;
}

// Unlike the world setters, this one does not look at the lock count.
void Node::SetLocalTransform(const Transform& local) {
    mLocalXform = local;
    Invalidate(nullptr, false);
}

bool Node::SetWorldPosition(const Vector3& world, bool force) {
    // This asks IsTransformEditable, whereas the transform and rotation setters test the lock
    // count alone.
    if (!force && !IsTransformEditable(nullptr)) return false;
    Vector3 local = world;
    if (mpParent) {
        const Transform& parent = mpParent->GetGlobalTransform();
        local = (world - parent.mTrans) * parent.mRot.Conjugate();
    }
    mLocalXform.mTrans = local;
    Invalidate(nullptr, force);
    return true;
}

Quaternion Node::FacePosition(const Vector3& worldPoint) {
    Vector3 point = worldPoint;
    if (mpParent) {
        const Transform& parent = mpParent->GetGlobalTransform();
        // The point is brought into the parent's space, where mLocalXform.mTrans lives, so the two
        // can be subtracted.
        point = (worldPoint - parent.mTrans) * parent.mRot.Conjugate();
    }
    Vector3 direction = point - mLocalXform.mTrans;
    // A point almost at the node gives a direction too short to divide by its length; it is then
    // passed on unnormalized.
    if (direction.LengthSquared() >= kNormalizeMinLengthSquared) direction.Normalize();
    Quaternion rotation;
    rotation.SetDirection(direction);
    // A locked node still answers the rotation it would take, but does not store it.
    if (mLockCount != 0) return rotation;
    mLocalXform.mRot = rotation;
    Invalidate(nullptr, false);
    return rotation;
}

// Puts the node at the head of the parent's child list. It must already be unlinked and the parent
// must not be null; cycle checks, invalidation and notification are left to the caller.
void Node::LinkUnder(Node* parent) {
    mpParent = parent;
    mpPrevSibling = nullptr;
    mpNextSibling = parent->mpFirstChild;
    if (mpNextSibling) mpNextSibling->mpPrevSibling = this;
    parent->mpFirstChild = this;
}

void Node::UnlinkFromParent() {
    if (mpPrevSibling)
        mpPrevSibling->mpNextSibling = mpNextSibling;
    else if (mpParent)
        mpParent->mpFirstChild = mpNextSibling;
    if (mpNextSibling) mpNextSibling->mpPrevSibling = mpPrevSibling;
    mpPrevSibling = mpNextSibling = nullptr;
    mpParent = nullptr;
}

bool Node::InParentChain(const Node* target) const {
    // The walk starts at the node itself, so a node counts as part of its own chain.
    for (const Node* n = this; n; n = n->mpParent)
        if (n == target) return true;
    return false;
}

void Node::AttachToParent(Node* newParent, bool keepWorld, bool force) {
    if (newParent == mpParent || (!force && mLockCount != 0)) return;
    // The old parent is left before the new one is checked, so passing null, the node itself or
    // one of its descendants ends with the node as a root.
    if (mpParent) Detach(keepWorld, true);
    if (!newParent || newParent == this || newParent->InParentChain(this)) return;
    Transform world;
    // The world transform must be read before linking, since afterwards it would be computed under
    // the new parent.
    if (keepWorld) world = GetGlobalTransform();
    LinkUnder(newParent);
    Invalidate(nullptr, keepWorld || force);
    if (keepWorld) SetWorldTransform(world, true);
    NotifyAttachmentChanged();
}

void Node::Detach(bool keepWorld, bool force) {
    if (!mpParent || (!force && mLockCount != 0)) return;
    Transform world;
    if (keepWorld) world = GetGlobalTransform();
    UnlinkFromParent();
    if (keepWorld) {
        mGlobalXform = world;
        Invalidate(nullptr, true);
        // A root's local and world transforms are the same, so the saved world becomes the local
        // one: local (5,0,0) under an unrotated parent at (10,0,0) becomes (15,0,0).
        mLocalXform = world;
    } else {
        Invalidate(nullptr, force);
    }
    NotifyAttachmentChanged();
}

// Ignores locks and keeps the local transform, so the node's world transform follows the new
// parent.
void Node::SetParentForced(Node* newParent) {
    if (newParent == mpParent) return;
    if (mpParent) {
        UnlinkFromParent();
        Invalidate(nullptr, true);
        NotifyAttachmentChanged();
    }
    if (!newParent || newParent == this || newParent->InParentChain(this)) return;
    LinkUnder(newParent);
    Invalidate(nullptr, true);
    NotifyAttachmentChanged();
}

void Node::ReleaseChildren(bool reparentForeign) {
    Node* grandparent = reparentForeign ? mpParent : nullptr;
    while (Node* child = mpFirstChild) {
        // The forced detach removes the head of the list every time, which is what ends this loop.
        child->Detach(true, true);
        // Only a child of a different agent moves up to the grandparent; the others stay roots.
        // The chain test prevents a cycle.
        if (!grandparent || child->mpAgent == mpAgent || grandparent == child ||
            grandparent->InParentChain(child))
            continue;
        // Detaching left the child's world transform as its local one.
        const Transform world = child->mLocalXform;
        child->LinkUnder(grandparent);
        child->Invalidate(nullptr, true);
        // With unrotated nodes, a child at world (15,0,0) under a grandparent at (4,0,0) gets
        // local (11,0,0) and so stays where it was.
        child->mLocalXform = world.RelativeTo(grandparent->GetGlobalTransform());
        child->NotifyAttachmentChanged();
    }
}

void Node::InsertParent(Node* inserted) {
    if (!inserted || inserted == this) return;
    for (Node* child = mpFirstChild; child;) {
        // Relinking overwrites the sibling link, so the next child is fetched first.
        Node* next = child->mpNextSibling;
        // Locked children stay, as does a child that has the inserted node below it, which would
        // close a loop. Those that move keep their local transforms and so follow the inserted
        // node.
        if (child != inserted && child->mLockCount == 0 && child->mpParent != inserted &&
            !inserted->InParentChain(child)) {
            child->UnlinkFromParent();
            child->LinkUnder(inserted);
            child->Invalidate(nullptr, false);
            child->NotifyAttachmentChanged();
        }
        child = next;
    }
    if (inserted->mpParent == this || InParentChain(inserted)) return;
    if (inserted->mpParent) inserted->UnlinkFromParent();
    inserted->LinkUnder(this);
    inserted->Invalidate(nullptr, false);
    inserted->NotifyAttachmentChanged();
}

// Searches depth first through start, its descendants and also its later siblings. To search only
// below a node, pass its first child.
Node* Node::FindInSubtree(Node* start, Symbol name) {
    for (Node* n = start; n; n = n->mpNextSibling) {
        if (n->mName == name) return n;
        if (Node* found = FindInSubtree(n->mpFirstChild, name)) return found;
    }
    return nullptr;
}

bool Node::SubtreeContains(Node* start, const Node* target) {
    for (Node* n = start; n; n = n->mpNextSibling) {
        if (n == target) return true;
        if (SubtreeContains(n->mpFirstChild, target)) return true;
    }
    return false;
}

void Node::AddListener(NodeListener* listener) {
    if (!listener) return;
    // A listener has a single next link and so can be in one list only. Detaching first also takes
    // back its lock, so adding it to the same node twice does not count it twice.
    listener->Detach();
    listener->mpNextListener = mpFirstListener;
    mpFirstListener = listener;
    listener->mpNode = this;
    if (listener->mListenerFlags & NodeListener::eLocksTransform) ++mLockCount;
}

void Node::RemoveListener(NodeListener* listener) {
    // Walking the links rather than the listeners lets the head be removed like any other entry. A
    // listener not in the list changes nothing.
    for (NodeListener** link = &mpFirstListener; *link; link = &(*link)->mpNextListener) {
        if (*link != listener) continue;
        *link = listener->mpNextListener;
        if ((listener->mListenerFlags & NodeListener::eLocksTransform) && mLockCount > 0) --mLockCount;
        listener->mpNode = nullptr;
        listener->mpNextListener = nullptr;
        return;
    }
}

void Node::AdjustLockCount(bool increase) {
    if (increase)
        ++mLockCount;
    else if (mLockCount > 0)
        --mLockCount;
}

void Node::NotifyAttachmentChanged() {
    for (NodeListener* l = mpFirstListener; l;) {
        NodeListener* next = l->mpNextListener;
        l->OnNodeAttachmentChanged();
        l = next;
    }
    // The whole subtree is told, locked or not, because the chain of ancestors changed for every
    // descendant.
    for (Node* child = mpFirstChild; child; child = child->mpNextSibling)
        child->NotifyAttachmentChanged();
}

// ---- description ------------------------------------------------------------------

namespace {

// These do-nothing entries keep generic code from constructing, copying or destroying a node
// through its description.
void Nothing(void*) {}
void CopyNothing(void*, const void*) {}

// New answers null: a node is never made through its description.
constexpr MetaTypeFunctions kNodeFunctions{nullptr, &Nothing, &Nothing, &CopyNothing, &Nothing, nullptr};

}  // namespace

void MetaType<Node>::RegisterMetaClass(MetaClassDescription* d) {
    static MetaMemberDescription sName, sFlags, sLocal, sGlobal;
    // The probe has no parent, children or listeners, so its destructor touches no other node.
    const Node probe;
    d->mTypeFunctions = &kNodeFunctions;
    d->AddMember(&sName, "mName", Meta::MemberOffset(probe, &probe.mName), 0,
                 GetMetaClassDescription<Symbol>());
    d->AddMember(&sFlags, "mFlags", Meta::MemberOffset(probe, &probe.mFlags), 0,
                 GetMetaClassDescription<uint16_t>());
    d->AddMember(&sLocal, "mLocalXform", Meta::MemberOffset(probe, &probe.mLocalXform), 0,
                 GetMetaClassDescription<Transform>());
    d->AddMember(&sGlobal, "mGlobalXform", Meta::MemberOffset(probe, &probe.mGlobalXform), 0,
                 GetMetaClassDescription<Transform>());
}
