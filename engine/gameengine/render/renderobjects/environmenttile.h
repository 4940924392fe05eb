// EnvironmentTile: the part of a lighting environment tile that render
// objects see. A tile is an agent module; while its agent's "Runtime:
// Visible" is false the render objects inside the tile are hidden. The
// lighting area derives the real tile from this class and installs the
// search for the tile above a node; until it does, no node lies in a tile.
#pragma once

#include <cstdint>

#include "gameengine/core/handle.h"
#include "gameengine/core/linkedlist.h"

class LightProbeData;
class Node;
struct Transform;
class PropertySet;

// The links are those of the scene light manager's tile list.
class EnvironmentTile : public ListNode<EnvironmentTile, 0> {
public:
    EnvironmentTile() = default;
    EnvironmentTile(const EnvironmentTile&) = delete;
    EnvironmentTile& operator=(const EnvironmentTile&) = delete;
    virtual ~EnvironmentTile() = default;

    // The property set of the tile's agent, which carries "Runtime: Visible".
    virtual Handle<PropertySet> GetAgentProperties() = 0;
    // The scene's light manager goes away: the tile leaves its list.
    virtual void DetachFromLightManager() {}
    // The tile's light-probe data and the transform it is placed with; null
    // until the tile module gives it.
    virtual LightProbeData* GetLightProbeData(Transform* transform) {
        (void)transform;
        return nullptr;
    }

    // Counted by the render objects that hold the tile; the tile's owner (its
    // agent) destroys it, never the count.
    void ModifyRefCount(int32_t delta) { mRefCount += delta; }
    int32_t GetRefCount() const { return mRefCount; }

    // The first tile attached to a node carrying tile-owner flag 2, walking up
    // from the node through its parents; null when there is none.
    using Finder = EnvironmentTile* (*)(Node* node);
    static void SetFinder(Finder finder);

private:
    int32_t mRefCount = 0;
};

inline void PtrModifyRefCount(EnvironmentTile* tile, int delta) { tile->ModifyRefCount(delta); }

// Through the installed finder; null without one or for a null node.
EnvironmentTile* FindEnvironmentTileAbove(Node* node);
