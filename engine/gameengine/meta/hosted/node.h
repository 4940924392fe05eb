// Node: the scene graph's element that carries an agent's (or a bone's)
// transform, its children and the listeners that follow it; NodeListener,
// the base of the modules that follow a node.
#pragma once

#include <cstdint>

#include "gameengine/core/math/geometrytypes.h"
#include "gameengine/core/base/objectpool.h"
#include "gameengine/core/text/symbol.h"
#include "gameengine/core/math/transform.h"
#include "gameengine/meta/system/types/metaintrinsics.h"
#include "gameengine/meta/system/description/objowner.h"

class Agent;
class Node;

// A module that follows a node: told when the node's world transform goes
// stale and when its place in the tree changes. Bit 0 of its flags makes
// the node's lock count count it.
class NodeListener {
public:
    enum : uint32_t { eLocksTransform = 0x1 };

    NodeListener() = default;
    NodeListener(const NodeListener&) : NodeListener() {}
    // Specified with no engine user named.
    NodeListener& operator=(const NodeListener&) { return *this; }
    // Unlinks itself from its node.
    virtual ~NodeListener();
    virtual void OnNodeChanged(Node* token);
    virtual void OnNodeAttachmentChanged();

    void Detach();
    void SetLocksTransform(bool lock);
    // While the bound setting is on, listeners never change their lock state.
    // The application shell binds its tunable (off by default); unbound, locks
    // are never suppressed.
    static void BindLockSuppression(const bool* setting);
    static bool IsLockSuppressed();

    Node* mpNode = nullptr;
    NodeListener* mpNextListener = nullptr;
    uint32_t mListenerFlags = 0;
};

// Nodes form a tree: a parent, children linked front first (a child attached
// last is the first), and listeners linked front first. The local transform
// is relative to the parent; the global one is cached and recomputed lazily
// (flag bit 0 says it is valid). A node whose lock count is not 0 ignores
// edits and keeps its cached world transform while an ancestor moves, unless
// the change is forced. The modules of an agent are the node's attached
// objects. Counted through Ptr<Node>; main thread only.
class Node : public ObjOwner {
public:
    enum : uint16_t {
        eGlobalValid = 0x1,
        // Children are invalidated with this node as their token, so that
        // locked ones follow as well.
        eForwardToken = 0x2,
    };

    Node();
    // A copy is a fresh node: nothing of the source is taken.
    Node(const Node& other);
    // Assignment takes the stored part (name, flags, transforms) and keeps
    // the node's place in the tree, its listeners, agent and objects: arrays
    // of bone nodes move their elements so.
    Node& operator=(const Node& other);
    ~Node() override;

    // ---- transforms -----------------------------------------------------

    void CalcGlobalTransform();
    const Transform& GetGlobalTransform() {
        if (!(mFlags & eGlobalValid)) CalcGlobalTransform();
        return mGlobalXform;
    }
    const Vector3& GetGlobalPosition() { return GetGlobalTransform().mTrans; }
    const Quaternion& GetGlobalRotation() { return GetGlobalTransform().mRot; }
    // True when a token is given or nothing locks the node.
    bool IsTransformEditable(const void* token) const { return token || mLockCount == 0; }
    // Marks the global transform stale, tells the listeners, and passes the
    // change to the children that may follow it (all of them when forced).
    void Invalidate(const void* token, bool force);
    // The local transform that gives this world transform; refused (false)
    // when not forced and locked, leaving the node valid and unchanged.
    bool SetWorldTransform(const Transform& world, bool force);
    // The same for the rotation alone; the local position stays.
    bool SetWorldRotation(const Quaternion& world, bool force);
    // Moves the local position so that the node lands on the world point,
    // its rotation kept; a locked node stays (false) unless forced.
    bool SetWorldPosition(const Vector3& world, bool force = false);
    // Sets the local transform and invalidates (the caller has asked
    // IsTransformEditable).
    void SetLocalTransform(const Transform& local);
    // Turns the local rotation towards a world point: the rotation it
    // computed, which a locked node does not take.
    Quaternion FacePosition(const Vector3& worldPoint);

    // ---- the tree --------------------------------------------------------

    // An attachment that would make a cycle leaves the node detached.
    void AttachToParent(Node* newParent, bool keepWorld, bool force);
    void AttachTo(Node* newParent, bool keepWorld) { AttachToParent(newParent, keepWorld, false); }
    void Detach(bool keepWorld, bool force);
    void DetachFromParent(bool keepWorld) { Detach(keepWorld, false); }
    void DetachKeepWorld() { Detach(true, true); }
    // The attachment of a key applied at set-up: lock counts are ignored.
    void SetParentForced(Node* newParent);
    // Empties the child list: with reparentForeign, children of other agents
    // move to this node's parent at their world transform; every other child
    // becomes a root at its world transform.
    void ReleaseChildren(bool reparentForeign);
    // Moves the unlocked children (but those under `inserted`) below it,
    // then attaches it here.
    // Specified with no engine user named.
    void InsertParent(Node* inserted);

    // Depth first from `start`: start, its first child's subtree, then its
    // next siblings and theirs.
    static Node* FindInSubtree(Node* start, Symbol name);
    static bool SubtreeContains(Node* start, const Node* target);
    // The target is this node or one of its ancestors.
    bool InParentChain(const Node* target) const;
    // Specified with no engine user named.
    bool NotInParentChain(const Node* target) const { return !InParentChain(target); }

    // ---- listeners -------------------------------------------------------

    void AddListener(NodeListener* listener);
    void RemoveListener(NodeListener* listener);
    void AdjustLockCount(bool increase);
    // Listeners front to back, then each child's subtree, first child first.
    void NotifyAttachmentChanged();

    void SetAgent(Agent* agent) { mpAgent = agent; }
    Agent* GetAgent() const { return mpAgent; }
    Node* GetParent() const { return mpParent; }
    Node* GetFirstChild() const { return mpFirstChild; }
    Node* GetNextSibling() const { return mpNextSibling; }
    uint16_t GetLockCount() const { return mLockCount; }
    // Test double's entry: the engine never calls this; tests read the count through it.
    int32_t GetRefCount() const { return mRefCount; }

    Symbol mName;
    uint16_t mFlags = 0;
    uint16_t mLockCount = 0;
    int32_t mRefCount = 0;
    Transform mLocalXform;
    Transform mGlobalXform;

    QV_POOLED_ALLOCATION();

private:
    friend void PtrModifyRefCount(Node* node, int delta);

    void LinkUnder(Node* parent);
    void UnlinkFromParent();

    // The agent whose node this is (its reference hook does nothing, so a
    // plain pointer stands for the counted one).
    Agent* mpAgent = nullptr;
    Node* mpParent = nullptr;
    Node* mpFirstChild = nullptr;
    Node* mpPrevSibling = nullptr;
    Node* mpNextSibling = nullptr;
    NodeListener* mpFirstListener = nullptr;
};

// Plain (main-thread) count; the node is deleted when it reaches 0.
void PtrModifyRefCount(Node* node, int delta);

// Specified with no engine user named.
template <>
void BoundingBox::ExtendWithNode<Node>(Ptr<Node> reference, Ptr<Node> node, bool withNeighbours);

QV_META_TYPE_NAME(Node, "class Node");
// Nodes belong to their scenes: the description neither makes nor copies one.
QV_META_DECLARE_TYPE(Node);
