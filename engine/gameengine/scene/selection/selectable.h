// Selectable: the agent module that gives an agent a selection box in its
// own frame; the engine-wide list of selectables (game-selectable blockers
// first, then the other game-selectable ones, the rest last), picking under a
// pixel or a logical screen position, the box's screen hull and occlusion.
#pragma once

#include <cstdint>
#include <map>

#include "gameengine/core/math/geometrytypes.h"
#include "gameengine/core/handles/handle.h"
#include "gameengine/core/containers/linkedlist.h"
#include "gameengine/core/base/objectpool.h"
#include "gameengine/core/handles/ptr.h"
#include "gameengine/core/text/symbol.h"
#include "gameengine/core/math/vector.h"
#include "gameengine/core/handles/weakpointer.h"
#include "gameengine/meta/system/types/metaintrinsics.h"
#include "gameengine/meta/system/description/objowner.h"

class Agent;
class PropertySet;
class ResourceConcreteLocation;
class Scene;
class Selectable;

// One hit of a pick: the selectable (or, collecting, its agent) and where
// along the ray or segment it was hit.
struct SelectableHit {
    WeakPtr<Selectable> mpSelectable;
    Ptr<Agent> mpAgent;
    float mT = 0.0f;
};
// Ordered by t; one hit per t value (the first found keeps it).
using SelectableHitSet = std::map<float, SelectableHit>;

// Main thread only. A selectable made for an agent is the agent node's
// object data (empty name) and dies with it.
class Selectable : public WeakPointerID, public ListNode<Selectable, 0> {
public:
    using SelectableList = LinkedList<Selectable, 0>;

    static constexpr const char* kModuleFile = "module_selectable.prop";
    static constexpr Symbol kSelectionMinKey = Symbol("Selection Min");
    static constexpr Symbol kSelectionMaxKey = Symbol("Selection Max");
    static constexpr Symbol kSelectionColorKey = Symbol("Selection Color");
    static constexpr Symbol kGameSelectableKey = Symbol("Game Selectable");
    static constexpr Symbol kSelectionHighlightKey = Symbol("Selection Highlight");
    static constexpr int32_t kMaxHullVertices = 12;

    static constexpr uint32_t kDelete_Free = 1;         // give the block back to the pool
    static constexpr uint32_t kDelete_NotOwnBlock = 4;  // with kDelete_Free: the memory is not ours

    // In the list at once. A copy takes the box, the order, the switch, the
    // agent and the screen hull, and starts unlinked: a weak identity of its
    // own, in no list (so never picked twice for one agent), no key
    // callbacks bound.
    Selectable();
    Selectable(const Selectable& other);
    Selectable& operator=(const Selectable&) = delete;
    virtual ~Selectable();
    // The deleting destructor with its flag word: with kDelete_Free alone the
    // block goes back to the "Selectable" pool; without it, or with
    // kDelete_NotOwnBlock as well, only the destructor runs.
    // Specified with no engine user named.
    void Delete(uint32_t flags);
    // Test double's entry: the engine never calls this; tests read the list's state through it.
    bool IsInList() const;

    static void WriteDefaultFile(ResourceConcreteLocation* location);
    static void SetupAgent(Agent* agent, const Handle<PropertySet>& moduleProps);
    // The set-up routine, the default file and picking for input.
    static void Install();
    static SelectableList& GetSelectableList();
    // The selectable on the agent's node; null without one.
    static Selectable* FindForAgent(Agent* agent);

    // Binds the box and game-selectable keys, then widens each axis to at
    // least 0.001 (only here).
    void SetAgent(Agent* agent);
    Agent* GetAgent() const { return mpAgent.get(); }
    void SetMin(const Vector3& min) { mBoundingBox.mMin = min; }
    void SetMax(const Vector3& max) { mBoundingBox.mMax = max; }
    void SetGameSelectable(bool selectable);
    // Test double's entry: the engine never calls this; tests read the flag through it.
    bool IsGameSelectable() const { return mbGameSelectable; }

    // ---- picking ------------------------------------------------------------------

    // Client pixels; with `clearOnHigherPriority` only the hits of the
    // highest-priority scene that has any stay. A null scene filter means
    // every scene.
    static void PickAtScreenPos(SelectableHitSet& hits, int32_t x, int32_t y, bool gameSelectableOnly,
                                Scene* sceneFilter, bool clearOnHigherPriority);
    static Selectable* GetNearestAtScreenPos(int32_t x, int32_t y, bool gameSelectableOnly,
                                             Scene* sceneFilter);
    // Specified with no engine user named.
    static Selectable* GetNearestGameSelectableAtScreenPos(int32_t x, int32_t y);
    // Logical positions: 0..1 across the game viewport.
    static Selectable* GetNearestAtLogicalScreenPos(float x, float y, bool gameSelectableOnly,
                                                    Scene* sceneFilter);
    static void CollectAtLogicalScreenPos(SelectableHitSet& hits, float x, float y, bool gameSelectableOnly,
                                          Scene* sceneFilter);
    bool IsUnderScreenPos(int32_t x, int32_t y);
    bool IsAtLogicalScreenPos(float x, float y);

    // ---- screen hull and occlusion -------------------------------------------------

    // At most once per engine frame.
    void UpdateScreenHull();
    // Specified with no engine user named.
    bool IsOnScreen();
    // Copies the vertices (x, y as viewport fractions, z the view depth);
    // answers their count.
    int32_t GetScreenHull(Vector3 out[kMaxHullVertices], float& minDepth, float& maxDepth);
    // Whether another game-selectable box in front covers the agent's.
    static bool IsSelectionOccluded(Agent* agent);

    BoundingBox mBoundingBox;
    int32_t mSelectionOrder = 0;
    bool mbGameSelectable = true;

    QV_POOLED_ALLOCATION();

private:
    void InsertInList();

    Ptr<Agent> mpAgent;
    uint32_t mHullFrame = 0;
    Vector3 mHull[kMaxHullVertices];
    int32_t mHullCount = 0;
    bool mbInView = false;
    bool mbHullValid = false;
};

// A Ptr<Selectable> is a plain pointer: the agent's node owns its selectable.
inline void PtrModifyRefCount(Selectable*, int) {}
QV_META_TYPE_NAME(Selectable, "class Selectable");
QV_META_DECLARE_TYPE(Selectable);

// A selectable is linked in front of its agent node's objects, so the one
// attached last is found first.
template <>
inline Selectable* ObjOwner::AddObjData<Selectable>(Selectable* selectable, Symbol name) {
    return AddObjDataEntryAtFront(selectable, GetMetaClassDescription<Selectable>(), name) ? selectable
                                                                                           : nullptr;
}
