// EnvironmentTile: the agent module of "module_env_tile.prop", a piece of a
// scene with lighting data of its own. The tile agent's node is the root of
// the tile: environment lights, meshes, decals and light probes below it
// find the nearest tile above them, take its probe data and matrices and
// follow its agent's "Runtime: Visible". The tile carries flag 0x2 on its
// node (also the node's forward-token bit: children of a tile node are
// invalidated with the tile node as their cause) and sits in the scene light
// manager's tile list. The search for the tile above a node is installed
// (SetFinder) by the light manager; until then no node lies in a tile.
#pragma once

#include <cstdint>

#include "gameengine/core/handles/handle.h"
#include "gameengine/core/containers/linkedlist.h"
#include "gameengine/core/math/matrix4.h"
#include "gameengine/core/text/symbol.h"
#include "gameengine/core/math/transform.h"
#include "gameengine/meta/system/types/metaintrinsics.h"
#include "gameengine/meta/base/metatypename.h"
#include "gameengine/meta/hosted/node.h"

class Agent;
class K7Texture;
class LightManager;
class LightProbeData;
class PropertySet;
class ResourceConcreteLocation;
class Scene;

// The links are those of the scene light manager's tile list.
class EnvironmentTile : public NodeListener, public ListNode<EnvironmentTile, 0> {
public:
    static constexpr const char* kModuleFile = "module_env_tile.prop";
    // The node flag of a node that carries a tile.
    static constexpr uint16_t kNodeFlag = 0x2;

    EnvironmentTile();
    // A copy starts detached: its values are the source's, but it is in no
    // list, follows no node and has no agent, manager or callbacks.
    EnvironmentTile(const EnvironmentTile& other);
    EnvironmentTile& operator=(const EnvironmentTile&) = delete;
    ~EnvironmentTile() override;

    // The property set of the tile's agent, which carries "Runtime: Visible";
    // empty without an agent.
    virtual Handle<PropertySet> GetAgentProperties();
    // The scene's light manager goes away.
    virtual void DetachFromLightManager() { Detach(); }
    // The tile's light-probe data (null when it has none) and the transform
    // it is placed with.
    virtual LightProbeData* GetLightProbeData(Transform* transform);

    // Counted by the render objects that hold the tile; the tile's owner (its
    // agent's node) destroys it, never the count.
    void ModifyRefCount(int32_t delta) { mRefCount += delta; }
    // Test double's entry: the engine never asks; tests read the count.
    int32_t GetRefCount() const { return mRefCount; }

    // The writer "env_tile" (the three keys of the module file).
    static void CreateDefaultPropFile(ResourceConcreteLocation* location);
    // The set-up routine "EnvironmentTile": a tile for an agent whose set
    // inherits the module file, appended to its node's objects.
    static void CreateForAgent(Agent* agent, const Handle<PropertySet>& moduleProps);
    // The nearest tile at the node or above it: the first tile among the
    // objects of the first flagged node that holds one, walking up.
    static EnvironmentTile* FindForNode(Node* node);

    // Takes the agent's scene, its light manager and the agent, marks and
    // follows the node, registers and binds the three keys (values delivered).
    void Attach(Agent* agent);
    // Releases the node's children at their world transforms, clears the
    // mark, stops following the node, drops the callbacks and the agent, then
    // leaves the manager's list.
    void Detach();
    void OnNodeChanged(Node* cause) override;
    void UpdateTransform(const Transform& global);

    Symbol GetName() const;
    Agent* GetAgent() const { return mpAgent; }
    // The agent's property set (loaded on demand); null without an agent.
    // The render objects below the tile add and remove their "Runtime:
    // Visible" callbacks on it.
    PropertySet* GetProperties();
    // Test double's entry: the engine reads mpLightManager; tests read it.
    LightManager* GetLightManager() const { return mpLightManager; }

    // The key callbacks.
    void SetLightProbeData(const Handle<LightProbeData>& data);
    void SetReflectionTexture(const Handle<K7Texture>& texture);
    void SetReflectionLocalEnable(bool enable);

    using Finder = EnvironmentTile* (*)(Node* node);
    static void SetFinder(Finder finder);

    Scene* mpScene = nullptr;
    Agent* mpAgent = nullptr;
    LightManager* mpLightManager = nullptr;
    Handle<LightProbeData> mhLightProbeData;
    Handle<K7Texture> mhReflectionTexture;
    Transform mTransform;
    Matrix4 mWorldMatrix;
    Matrix4 mInverseWorldMatrix;
    bool mbReflectionLocalEnable = false;

private:
    int32_t mRefCount = 0;
};

inline void PtrModifyRefCount(EnvironmentTile* tile, int delta) { tile->ModifyRefCount(delta); }

// Through the installed finder; null without one or for a null node.
EnvironmentTile* FindEnvironmentTileAbove(Node* node);

QV_META_TYPE_NAME(EnvironmentTile, "class EnvironmentTile");
QV_META_DECLARE_TYPE(EnvironmentTile);
