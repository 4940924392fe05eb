// PhysicsWorld: a scene's two Bullet worlds (ray tests against baked physics
// data and "Raycast" bodies; contacts between "InterAgent" bodies, reported
// to the callbacks and script functions registered for them), the import of
// the scene's physics data, and Bullet's allocation through the engine heap.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "gameengine/core/math/vector.h"

class Agent;
class PhysicsData;
class PhysicsObject;
class Scene;
class btBulletWorldImporter;
class btCollisionDispatcher;
class btCollisionObject;
class btCollisionWorld;
class btDbvtBroadphase;
class btDefaultCollisionConfiguration;
class btDiscreteDynamicsWorld;
class btSequentialImpulseConstraintSolver;

// Main thread only; Bullet runs single-threaded inside these calls.
class PhysicsWorld {
public:
    // An engine contact callback: (self, its contact point, its normal, the other agent).
    using CollisionCallback = void (*)(Agent* self, const Vector3* position, const Vector3* normal,
                                       Agent* other);

    PhysicsWorld();
    PhysicsWorld(const PhysicsWorld&) = delete;
    PhysicsWorld& operator=(const PhysicsWorld&) = delete;
    ~PhysicsWorld();

    // ---- per scene ----------------------------------------------------------------

    // The scene's world; made when missing and `create` is set.
    static PhysicsWorld* Get(Scene* scene, bool create);
    // Deletes the scene's world (with the scene's other managers).
    static void Delete(Scene* scene);
    // Fills the physics slots of the scene services.
    static void Install();
    // MathRaySceneIntersect, PhysicsEnableCollision, PhysicsRegisterCollision (once).
    static void BindScriptFunctions();

    // Bullet's allocation functions over the engine heap, for the whole
    // process: installed once, before the first world, so that no block
    // changes allocator while it is alive. Every world's construction calls it.
    static void InstallAllocator();
    // Blocks Bullet holds from the engine heap now.
    // Test double's entry: the engine never calls this; tests read the world's state through it.
    static int64_t GetLiveAllocationCount();

    // ---- the world ----------------------------------------------------------------

    // Imports a serialized Bullet world into the dynamics world, replacing an
    // earlier import. False (logged) for a buffer that is not Bullet's file.
    bool LoadPhysicsData(const PhysicsData& data);
    bool LoadPhysicsData(const void* bytes, int32_t count);
    // Steps the dynamics world, then reports the contacts of the contact world.
    void Update(float dt);
    // Closest hit along from .. from + offset in the dynamics world; the hit
    // fraction (1 without a hit).
    bool RayTest(const Vector3& from, const Vector3& offset, float& fraction) const;

    // ---- objects ------------------------------------------------------------------

    void AddObject(PhysicsObject* object, bool enabled);
    void RemoveObject(PhysicsObject* object);
    void SetObjectInWorld(PhysicsObject* object, bool in);
    // Takes the object's body out of its Bullet world when it is in.
    void TakeOutOfWorld(PhysicsObject* object);
    // Contact reports: a callback, a global script function's name, or both.
    bool RegisterCollision(Agent* agent, CollisionCallback callback, const char* functionName);
    // Specified with no engine user named.
    bool UnregisterCollision(Agent* agent);
    bool EnableCollision(Agent* agent, bool enable);
    // Forgets the object's contact registration (its destruction).
    void EraseCollisionRegistration(PhysicsObject* object);
    PhysicsObject* FindObject(Agent* agent) const;
    // Test double's entry: the engine never calls this; tests read the world's state through it.
    bool IsRegisteredForCollision(const PhysicsObject* object) const;
    // Test double's entry: the engine never calls this; tests read the world's state through it.
    int32_t GetObjectCount() const { return int32_t(mObjects.size()); }
    // The Bullet worlds, for tests and tools.
    // Test double's entry: the engine never calls this; tests read the world's state through it.
    btDiscreteDynamicsWorld* GetDynamicsWorld() const { return mpDynamicsWorld; }
    // Test double's entry: the engine never calls this; tests read the world's state through it.
    btCollisionWorld* GetCollisionWorld() const { return mpCollisionWorld; }

private:
    void DeliverContacts();

    std::vector<PhysicsObject*> mObjects;
    std::unordered_map<Agent*, PhysicsObject*> mAgentObjects;
    std::unordered_map<const btCollisionObject*, PhysicsObject*> mCollisionObjects;
    btBulletWorldImporter* mpImporter = nullptr;
    btDbvtBroadphase* mpBroadphase = nullptr;
    btCollisionDispatcher* mpDispatcher = nullptr;
    btSequentialImpulseConstraintSolver* mpSolver = nullptr;
    btDefaultCollisionConfiguration* mpCollisionConfiguration = nullptr;
    btDiscreteDynamicsWorld* mpDynamicsWorld = nullptr;
    btCollisionWorld* mpCollisionWorld = nullptr;
    btDbvtBroadphase* mpCollisionBroadphase = nullptr;
    btCollisionDispatcher* mpCollisionDispatcher = nullptr;
    btDefaultCollisionConfiguration* mpCollisionWorldConfiguration = nullptr;
    // Cleared by the destructor when a contact callback deletes the world.
    bool* mpAliveFlag = nullptr;
};
