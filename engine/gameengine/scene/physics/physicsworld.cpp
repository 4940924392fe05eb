// The scene physics world: Bullet's two worlds per scene, kept in a side
// table by scene, the import of baked physics data, ray tests, and contact
// reports collected from the manifolds and delivered after the walk.
#include "gameengine/scene/physics/physicsworld.h"

#include <btBulletCollisionCommon.h>
#include <btBulletDynamicsCommon.h>
#include <lua.h>

#include <BulletWorldImporter/btBulletWorldImporter.h>
#include <LinearMath/btAlignedAllocator.h>
#include <atomic>
#include <cstring>
#include <mutex>

#include "gameengine/core/base/memory.h"
#include "gameengine/core/handles/weakpointer.h"
#include "gameengine/meta/records/recordcatalogue.h"
#include "gameengine/scene/world/agents/agent.h"
#include "gameengine/scene/world/scenes/luascene.h"
#include "gameengine/scene/physics/physicsobject.h"
#include "gameengine/scene/world/scenes/scene.h"
#include "gameengine/scene/world/scenes/scenelog.h"
#include "gameengine/script/runtime/scriptmanager.h"

namespace {

// Bullet's file header: "BULLET", the precision and pointer marks, the version.
constexpr int32_t kBulletHeaderBytes = 12;

// Counts the blocks Bullet holds now. It is only a statistic and orders no other memory, so
// relaxed atomics are enough.
std::atomic<int64_t> gLiveBlocks{0};

void* BulletAlloc(size_t size) {
    // Bullet's vector types may use SIMD instructions that need 16-byte alignment.
    void* block = Memory::Alloc(size, 16);
    // A failed allocation is not counted, because no free will follow to balance it.
    if (block) gLiveBlocks.fetch_add(1, std::memory_order_relaxed);
    return block;
}

void* BulletAllocAligned(size_t size, int alignment) {
    // Alignments below 16 are raised to it: 8 becomes 16, while 32 stays 32.
    void* block = Memory::Alloc(size, alignment > 16 ? size_t(alignment) : 16);
    if (block) gLiveBlocks.fetch_add(1, std::memory_order_relaxed);
    return block;
}

void BulletFree(void* block) {
    // Freeing null returns before the count is touched, as no allocation was counted for it.
    if (!block) return;
    gLiveBlocks.fetch_sub(1, std::memory_order_relaxed);
    Memory::Free(block);
}

std::unordered_map<Scene*, PhysicsWorld*>& Worlds() {
    // The table owns its worlds through raw pointers; PhysicsWorld::Delete is where one is removed
    // and freed.
    static std::unordered_map<Scene*, PhysicsWorld*> worlds;
    return worlds;
}

btDefaultCollisionConfiguration* MakeConfiguration(int manifoldPool, int algorithmPool) {
    btDefaultCollisionConstructionInfo info;
    // With null pools Bullet makes its own at the sizes given below, and the configuration frees
    // them when it is deleted. Nothing using those pools may outlive it.
    info.m_persistentManifoldPool = nullptr;
    info.m_collisionAlgorithmPool = nullptr;
    info.m_defaultMaxPersistentManifoldPoolSize = manifoldPool;
    info.m_defaultMaxCollisionAlgorithmPoolSize = algorithmPool;
    info.m_customCollisionAlgorithmMaxElementSize = 0;
    info.m_useEpaPenetrationAlgorithm = 1;
    return new btDefaultCollisionConfiguration(info);
}

Vector3 FromBullet(const btVector3& v) { return Vector3(float(v.x()), float(v.y()), float(v.z())); }

// One side of a contact, as the walk found it.
struct ContactReport {
    // Raw addresses, used only for lookup and comparison until DeliverContacts has found the
    // registration still in place. The agents are held weakly, so one that dies before delivery
    // reads as null.
    PhysicsObject* mpObject;
    const btCollisionObject* mpBody;
    const btCollisionObject* mpOtherBody;
    WeakPtr<Agent> mAgent;
    WeakPtr<Agent> mOther;
    Vector3 mPosition;
    Vector3 mNormal;
};

void CallScriptFunction(const String& name, Agent* self, const Vector3& position, Agent* other) {
    lua_State* L = ScriptManager::GetState();
    if (!L) return;
    // The stack height is restored at the end on both paths, whether or not a function of that
    // name was found.
    const int top = lua_gettop(L);
    int function = 0;
    if (ScriptManager::GetGlobalFunction(name, &function)) {
        // The script function gets three arguments: its own agent, the contact position and the
        // other agent. The contact normal goes only to the native callback.
        LuaScene::PushAgentTable(L, self);
        ScriptManager::PushVector3(L, position);
        LuaScene::PushAgentTable(L, other);
        ScriptManager::PCallDiscardError(L, 3, 0);
    }
    lua_settop(L, top);
}

PhysicsWorld* GetWorldSlot(Scene* scene, bool create) { return PhysicsWorld::Get(scene, create); }

bool LoadDataSlot(Scene* scene, const PhysicsData& data) {
    // Loading creates the world if the scene has none, whereas StepSlot leaves a scene without
    // physics alone.
    PhysicsWorld* world = PhysicsWorld::Get(scene, true);
    return world && world->LoadPhysicsData(data);
}

void StepSlot(Scene* scene, float dt) {
    if (PhysicsWorld* world = PhysicsWorld::Get(scene, false)) world->Update(dt);
}

}  // namespace

// ---- per scene ------------------------------------------------------------------------

PhysicsWorld* PhysicsWorld::Get(Scene* scene, bool create) {
    if (!scene) return nullptr;
    auto& worlds = Worlds();
    auto found = worlds.find(scene);
    if (found != worlds.end()) return found->second;
    if (!create) return nullptr;
    auto* world = new PhysicsWorld();
    // Later calls for the same scene return this world until Delete removes it.
    worlds.emplace(scene, world);
    return world;
}

void PhysicsWorld::Delete(Scene* scene) {
    auto& worlds = Worlds();
    auto found = worlds.find(scene);
    if (found == worlds.end()) return;
    PhysicsWorld* world = found->second;
    // Erased before it is deleted, so that a lookup made while the destructor runs does not return
    // a dying world.
    worlds.erase(found);
    delete world;
}

void PhysicsWorld::Install() {
    // At engine start, before Bullet has handed out any block.
    InstallAllocator();
    // The present services are read, changed and written back, which keeps the slots that belong
    // to others.
    Scene::Services services = Scene::GetServices();
    services.mpGetPhysicsWorld = &GetWorldSlot;
    services.mpDeletePhysicsWorld = &PhysicsWorld::Delete;
    services.mpLoadPhysicsData = &LoadDataSlot;
    services.mpStepPhysics = &StepSlot;
    Scene::SetServices(services);
}

void PhysicsWorld::InstallAllocator() {
    static std::once_flag once;
    // Reached from Install and from each world's constructor, but applied once: blocks must go
    // back through the free function that matches their allocator.
    std::call_once(once, [] {
        btAlignedAllocSetCustom(&BulletAlloc, &BulletFree);
        btAlignedAllocSetCustomAligned(&BulletAllocAligned, &BulletFree);
    });
}

int64_t PhysicsWorld::GetLiveAllocationCount() { return gLiveBlocks.load(std::memory_order_relaxed); }

// ---- the world ------------------------------------------------------------------------

PhysicsWorld::PhysicsWorld() {
    InstallAllocator();
    // Two separate sets of Bullet parts are built. The dynamics world holds imported bodies and
    // objects of the raycast type; the collision world holds inter-agent objects. As each has its
    // own dispatcher, DeliverContacts walks only inter-agent pairs.
    mpCollisionConfiguration = MakeConfiguration(64, 1024);
    mpDispatcher = new btCollisionDispatcher(mpCollisionConfiguration);
    mpBroadphase = new btDbvtBroadphase();
    mpSolver = new btSequentialImpulseConstraintSolver();
    mpDynamicsWorld =
        new btDiscreteDynamicsWorld(mpDispatcher, mpBroadphase, mpSolver, mpCollisionConfiguration);
    mpCollisionWorldConfiguration = MakeConfiguration(512, 1024);
    mpCollisionDispatcher = new btCollisionDispatcher(mpCollisionWorldConfiguration);
    mpCollisionBroadphase = new btDbvtBroadphase();
    mpCollisionWorld =
        new btCollisionWorld(mpCollisionDispatcher, mpCollisionBroadphase, mpCollisionWorldConfiguration);
}

PhysicsWorld::~PhysicsWorld() {
    // Set when the world is deleted from inside one of its own contact callbacks; DeliverContacts
    // then returns without touching a member again.
    if (mpAliveFlag) *mpAliveFlag = false;
    // The imported bodies, shapes and names go with the importer, while the
    // dynamics world they were added to still exists.
    if (mpImporter) {
        mpImporter->deleteAllData();
        delete mpImporter;
        mpImporter = nullptr;
    }
    // Objects still here belong to their agents, which delete them later:
    // they only leave Bullet and this world.
    while (!mObjects.empty()) {
        PhysicsObject* object = mObjects.back();
        mObjects.pop_back();
        // This also clears the object's in-world flag, so a world made later for the scene can
        // take the body in afresh.
        TakeOutOfWorld(object);
    }
    mAgentObjects.clear();
    mCollisionObjects.clear();
    // Each world goes before the dispatcher and broadphase that its destructor still uses, and the
    // configurations go last because their pools serve the dispatchers.
    delete mpCollisionWorld;
    delete mpCollisionDispatcher;
    delete mpCollisionBroadphase;
    delete mpCollisionWorldConfiguration;
    delete mpDynamicsWorld;
    delete mpSolver;
    delete mpDispatcher;
    delete mpBroadphase;
    delete mpCollisionConfiguration;
}

bool PhysicsWorld::LoadPhysicsData(const PhysicsData& data) {
    return LoadPhysicsData(data.mDataBuffer.mpData, data.mDataBuffer.mDataSize);
}

bool PhysicsWorld::LoadPhysicsData(const void* bytes, int32_t count) {
    // The length is checked first, so memcmp never reads past a short buffer; a negative count
    // fails the same test and is logged as 0.
    if (!bytes || count < kBulletHeaderBytes || std::memcmp(bytes, "BULLET", 6) != 0) {
        SceneLog("physics data of %d bytes is not a Bullet file", int(count < 0 ? 0 : count));
        return false;
    }
    if (mpImporter)
        mpImporter->deleteAllData();
    else
        mpImporter = new btBulletWorldImporter(mpDynamicsWorld);
    // Bullet's loader may rewrite the buffer while it reads: it gets a copy.
    std::vector<char> copy(static_cast<const char*>(bytes), static_cast<const char*>(bytes) + count);
    const bool loaded = mpImporter->loadFileFromMemory(copy.data(), count);
    if (!loaded) SceneLog("Bullet could not read physics data of %d bytes", int(count));
    return loaded;
}

void PhysicsWorld::Update(float dt) {
    // At most one fixed step of 1/60 s is simulated per call. A dt of 0.01 may run none and is
    // carried over; from an empty remainder, a dt of 0.055 holds three whole steps, of which one
    // is simulated, two are dropped and about 0.005 is carried over.
    mpDynamicsWorld->stepSimulation(dt, 1, 1.0f / 60.0f);
    if (!mpCollisionWorld) return;
    // Refreshes the manifolds that DeliverContacts reads.
    mpCollisionWorld->performDiscreteCollisionDetection();
    // Must stay last: a callback may delete this world, after which no member can be used.
    DeliverContacts();
}

void PhysicsWorld::DeliverContacts() {
    // Callbacks may delete bodies, agents or this world: collect first, then
    // deliver only what is still registered and alive.
    std::vector<ContactReport> reports;
    const int manifolds = mpCollisionDispatcher->getNumManifolds();
    for (int i = 0; i < manifolds; ++i) {
        btPersistentManifold* manifold = mpCollisionDispatcher->getManifoldByIndexInternal(i);
        // Bullet keeps a manifold while two bounding volumes overlap, even when the shapes do not
        // touch, so an empty one is no contact.
        if (!manifold || manifold->getNumContacts() < 1) continue;
        const btCollisionObject* a = manifold->getBody0();
        const btCollisionObject* b = manifold->getBody1();
        auto foundA = mCollisionObjects.find(a);
        auto foundB = mCollisionObjects.find(b);
        // Both sides must be registered: a registered agent touching an unregistered one gets no
        // report.
        if (foundA == mCollisionObjects.end() || foundB == mCollisionObjects.end()) continue;
        PhysicsObject* objectA = foundA->second;
        PhysicsObject* objectB = foundB->second;
        Agent* agentA = objectA->GetAgent();
        Agent* agentB = objectB->GetAgent();
        if (!agentA || !agentB) continue;
        // Only the first point is used, so a pair resting on four points still gives one report
        // per side for that manifold.
        const btManifoldPoint& point = manifold->getContactPoint(0);
        const Vector3 normal = FromBullet(point.m_normalWorldOnB);
        // Bullet's normal points from B towards A. It is negated for A, so each side receives the
        // direction from itself towards the other: with A at x = 0 and B at x = 1, A gets (1, 0,
        // 0) and B gets (-1, 0, 0).
        reports.push_back({objectA, a, b, WeakPtr<Agent>(agentA), WeakPtr<Agent>(agentB),
                           FromBullet(point.getPositionWorldOnA()), -normal});
        reports.push_back({objectB, b, a, WeakPtr<Agent>(agentB), WeakPtr<Agent>(agentA),
                           FromBullet(point.getPositionWorldOnB()), normal});
    }
    bool alive = true;
    // Lends the destructor a flag on this stack frame, which outlives the world if a callback
    // deletes it.
    mpAliveFlag = &alive;
    for (const ContactReport& report : reports) {
        auto self = mCollisionObjects.find(report.mpBody);
        // The body's address alone is not enough, since a new body may reuse it; the object must
        // match as well. Only after this test is mpObject used.
        if (self == mCollisionObjects.end() || self->second != report.mpObject) continue;
        if (mCollisionObjects.find(report.mpOtherBody) == mCollisionObjects.end()) continue;
        Agent* agent = report.mAgent.Get();
        Agent* other = report.mOther.Get();
        if (!agent || !other) continue;
        PhysicsObject* object = report.mpObject;
        if (CollisionCallback callback = object->GetCollisionCallback()) {
            callback(agent, &report.mPosition, &report.mNormal, other);
            // The world is gone, and with it mCollisionObjects and mpAliveFlag, so the remaining
            // reports are dropped.
            if (!alive) return;
        }
        // Looked up again: the callback may have let the object go.
        self = mCollisionObjects.find(report.mpBody);
        if (self == mCollisionObjects.end() || self->second != object || !report.mAgent.Get() ||
            !report.mOther.Get())
            continue;
        if (const String* name = object->GetCollisionFunctionName()) {
            // Copied because the script may clear or change the registered name, and so free or
            // rewrite the string, while the call is running.
            const String function = *name;
            CallScriptFunction(function, agent, report.mPosition, other);
            if (!alive) return;
        }
    }
    // The flag is about to go out of scope; a later destructor must not write through it.
    mpAliveFlag = nullptr;
}

bool PhysicsWorld::RayTest(const Vector3& from, const Vector3& offset, float& fraction) const {
    const btVector3 start(from.x, from.y, from.z);
    // The second argument is an offset, not an end point. From (0, 4, 0) with offset (0, -8, 0), a
    // surface at y = 0 gives a fraction of 0.5.
    const btVector3 end(from.x + offset.x, from.y + offset.y, from.z + offset.z);
    btCollisionWorld::ClosestRayResultCallback result(start, end);
    // Only the dynamics world is searched, so bodies of the inter-agent type are not hit.
    mpDynamicsWorld->rayTest(start, end, result);
    fraction = result.hasHit() ? float(result.m_closestHitFraction) : 1.0f;
    return result.hasHit();
}

// ---- objects --------------------------------------------------------------------------

void PhysicsWorld::AddObject(PhysicsObject* object, bool enabled) {
    if (!object) return;
    // The newest object for an agent takes the entry, which is why RemoveObject checks whose entry
    // it is before erasing.
    mAgentObjects[object->GetAgent()] = object;
    mObjects.push_back(object);
    SetObjectInWorld(object, enabled);
}

void PhysicsWorld::RemoveObject(PhysicsObject* object) {
    if (!object) return;
    // Done first, while the object still has its body and the flag naming its Bullet world.
    TakeOutOfWorld(object);
    auto found = mAgentObjects.find(object->GetAgent());
    if (found != mAgentObjects.end() && found->second == object) mAgentObjects.erase(found);
    for (auto it = mObjects.begin(); it != mObjects.end(); ++it)
        if (*it == object) {
            mObjects.erase(it);
            break;
        }
}

void PhysicsWorld::SetObjectInWorld(PhysicsObject* object, bool in) {
    btCollisionObject* body = object ? object->GetCollisionObject() : nullptr;
    if (!body) return;
    // A body without a shape stays out: Bullet cannot test it.
    if (in && !body->getCollisionShape()) in = false;
    // The flag must not change while the body is inside, or the removal would go to the wrong
    // world; SetCollisionType takes the body out before it flips the flag.
    btCollisionWorld* world = object->IsInterAgentWorld() ? mpCollisionWorld : mpDynamicsWorld;
    // The object's own flag makes repeated calls harmless: a body is added once and removed only
    // if it was added.
    if (in && !object->IsInWorld()) {
        // Group 1 with every mask bit set, so these bodies are not filtered from one another.
        world->addCollisionObject(body, 1, -1);
        object->SetInWorld(true);
    } else if (!in && object->IsInWorld()) {
        world->removeCollisionObject(body);
        object->SetInWorld(false);
    }
}

void PhysicsWorld::TakeOutOfWorld(PhysicsObject* object) { SetObjectInWorld(object, false); }

bool PhysicsWorld::RegisterCollision(Agent* agent, CollisionCallback callback, const char* functionName) {
    if (!agent) return false;
    if (functionName) {
        // A name that is no global function refuses the whole registration, even when a callback
        // came with it.
        if (!ScriptManager::IsGlobalFunction(String(functionName))) return false;
    } else if (!callback) {
        return false;
    }
    PhysicsObject* object = FindObject(agent);
    // The agent needs a body by now, because contacts are matched through the body's address.
    if (!object || !object->GetCollisionObject()) return false;
    // Registering again keeps the one entry. Only what is passed is replaced, so a callback set
    // earlier and a function name added later are both called, the callback first.
    mCollisionObjects.emplace(object->GetCollisionObject(), object);
    if (callback) object->SetCollisionCallback(callback);
    if (functionName) object->SetCollisionFunctionName(String(functionName));
    return true;
}

bool PhysicsWorld::UnregisterCollision(Agent* agent) {
    PhysicsObject* object = FindObject(agent);
    if (!object) return false;
    // Only the contact registration goes: the agent keeps its object here.
    EraseCollisionRegistration(object);
    object->SetCollisionCallback(nullptr);
    object->ClearCollisionFunctionName();
    return true;
}

bool PhysicsWorld::EnableCollision(Agent* agent, bool enable) {
    PhysicsObject* object = FindObject(agent);
    if (!object) return false;
    // Takes the same path as a change of the agent's key, but the key itself is not written here.
    object->SetCollisionsEnabled(enable);
    return true;
}

void PhysicsWorld::EraseCollisionRegistration(PhysicsObject* object) {
    // The map is keyed by body, so the entries are searched by object; erase returns the next
    // iterator, which keeps the walk valid.
    for (auto it = mCollisionObjects.begin(); it != mCollisionObjects.end();) {
        if (it->second == object)
            it = mCollisionObjects.erase(it);
        else
            ++it;
    }
}

PhysicsObject* PhysicsWorld::FindObject(Agent* agent) const {
    if (!agent) return nullptr;
    auto found = mAgentObjects.find(agent);
    return found == mAgentObjects.end() ? nullptr : found->second;
}

bool PhysicsWorld::IsRegisteredForCollision(const PhysicsObject* object) const {
    // Walks all registrations, as the map cannot be looked up by object, so the cost grows with
    // their number.
    for (const auto& [body, registered] : mCollisionObjects)
        if (registered == object) return true;
    return false;
}
