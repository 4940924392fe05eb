// PhysicsObject: the agent module that gives an agent a cylinder, box or
// sphere collision body sized from its selection box, following its node in
// the scene's physics world ("module_physicsobject.prop").
#pragma once

#include <cstdint>

#include "gameengine/core/math/geometrytypes.h"
#include "gameengine/core/handles/ptr.h"
#include "gameengine/core/base/string.h"
#include "gameengine/meta/records/enumcatalogue.h"
#include "gameengine/meta/hosted/node.h"
#include "gameengine/scene/world/agents/agent.h"
#include "gameengine/scene/physics/physicsworld.h"

class ResourceConcreteLocation;
class btCollisionObject;

// Main thread only. Owned by its agent's node (object data, empty name).
class PhysicsObject : public NodeListener {
public:
    using EnumePhysicsCollisionType = PhysicsObjectEnums::EnumePhysicsCollisionType;
    using EnumePhysicsBoundingVolumeType = PhysicsObjectEnums::EnumePhysicsBoundingVolumeType;

    static constexpr const char* kModuleFile = "module_physicsobject.prop";
    enum : int32_t { eCollision_InterAgent = 0, eCollision_Raycast = 1 };
    enum : int32_t { eVolume_Cylinder = 0, eVolume_Box = 1, eVolume_Sphere = 2 };

    // The agent's selection box (its Selectable), answered by the selection
    // module; without one no agent gets a body.
    using SelectionBoxQuery = bool (*)(Agent* agent, BoundingBox& box);
    static void SetSelectionBoxQuery(SelectionBoxQuery query);

    PhysicsObject() = default;
    PhysicsObject(const PhysicsObject&) = delete;
    PhysicsObject& operator=(const PhysicsObject&) = delete;
    ~PhysicsObject() override;

    // ---- module -------------------------------------------------------------------

    static void RegisterModule(ResourceConcreteLocation* location);
    static void SetupAgentModule(Agent* agent, const Handle<PropertySet>& moduleProps);
    // Fills the module's set-up routine and default-file writer.
    static void Install();
    static PhysicsObject* Create(Agent* agent);

    void Bind(Agent* agent);
    bool CreateShape();
    void SyncTransform();
    void Rebuild();
    void OnNodeChanged(Node* token) override;

    // ---- key reactions ------------------------------------------------------------

    void SetVisible(bool visible);
    void SetCollisionsEnabled(bool enabled);
    void SetCollisionType(const EnumePhysicsCollisionType& type);
    void SetBoundingVolumeType(const EnumePhysicsBoundingVolumeType& type);
    void SetBoundingVolumeScalingFactor(float factor);

    // ---- state --------------------------------------------------------------------

    Agent* GetAgent() const { return mpAgent.get(); }
    float GetRadius() const { return mRadius; }
    bool IsInterAgentWorld() const { return mbInterAgentWorld; }
    bool IsInWorld() const { return mbInWorld; }
    void SetInWorld(bool in) { mbInWorld = in; }
    bool TakesPart() const { return mbVisible && mbEnabledPropertyOn; }
    btCollisionObject* GetCollisionObject() const { return mpCollisionObject; }
    PhysicsWorld::CollisionCallback GetCollisionCallback() const { return mpCollisionCallback; }
    void SetCollisionCallback(PhysicsWorld::CollisionCallback callback) { mpCollisionCallback = callback; }
    const String* GetCollisionFunctionName() const { return mpCollisionFunctionName; }
    void SetCollisionFunctionName(const String& name);
    void ClearCollisionFunctionName();

    // The stored members are mbEnabledPropertyOn, mCollisionType,
    // mBoundingVolumeType and mfBoundingVolumeScalingFactor.
    Ptr<Agent> mpAgent;
    bool mbInterAgentWorld = true;
    bool mbInWorld = false;
    bool mbVisible = true;
    bool mbEnabledPropertyOn = false;
    float mfBoundingVolumeScalingFactor = 1.0f;
    EnumePhysicsBoundingVolumeType mBoundingVolumeType{-1};
    EnumePhysicsCollisionType mCollisionType{0};
    float mRadius = 0.0f;
    btCollisionObject* mpCollisionObject = nullptr;
    PhysicsWorld::CollisionCallback mpCollisionCallback = nullptr;
    String* mpCollisionFunctionName = nullptr;

private:
    PhysicsWorld* GetWorld(bool create);
    void DeleteShape();
    // The selection box's vertical bounds, from the last shape built.
    float mBoxMinY = 0.0f;
    float mBoxMaxY = 0.0f;
};

QV_META_TYPE_NAME(PhysicsObject, "class PhysicsObject");
QV_META_DECLARE_TYPE(PhysicsObject);
