// The physics object module: its default file and set-up, the binding to the
// agent's keys, the body's shape from the selection box, its place in the
// scene's Bullet worlds and its transform from the agent's node.
#include "gameengine/scene/physics/physicsobject.h"

#include <btBulletCollisionCommon.h>

#include <cmath>

#include "gameengine/app/tools/defaultmodulefiles.h"
#include "gameengine/meta/system/callbacks/delegate.h"
#include "gameengine/meta/properties/propertyset.h"
#include "gameengine/scene/world/agents/agentmodules.h"
#include "gameengine/scene/world/scenes/scene.h"

namespace {

// Null until SetSelectionBoxQuery is called; SelectionBox then answers false, which makes
// CreateShape fail and Create return null.
PhysicsObject::SelectionBoxQuery gSelectionBoxQuery = nullptr;

const Symbol kCollisionsEnabledKey("Collisions Enabled");
const Symbol kBoundingVolumeTypeKey("Bounding Volume Type");
const Symbol kCollisionTypeKey("Collision Type");
const Symbol kScalingFactorKey("Bounding Volume Scaling Factor");

template <class T>
void BindKey(PropertySet* set, Symbol key, PhysicsObject* object, void (PhysicsObject::*method)(T)) {
    // The property set now calls back into the object, so ~PhysicsObject has to remove the
    // callbacks by the same object pointer. T is deduced from the reaction's parameter, which lets
    // bool, float and const enum reference reactions share this helper.
    set->AddKeyCallback(key, MakeMethodDelegate(object, method));
}

bool SelectionBox(Agent* agent, BoundingBox& box) {
    return agent && gSelectionBoxQuery && gSelectionBoxQuery(agent, box);
}

}  // namespace

void PhysicsObject::SetSelectionBoxQuery(SelectionBoxQuery query) { gSelectionBoxQuery = query; }

PhysicsObject::~PhysicsObject() {
    // The teardown order matters: the agent pointer leads to the scene's world and is the key that
    // RemoveObject looks up, so it is cleared only after both uses. The body has to leave Bullet
    // before its shape and then the body itself are deleted.
    Agent* agent = mpAgent.get();
    if (agent && agent->mhAgentProps.IsLoaded())
        if (PropertySet* props = agent->mhAgentProps.GetObject()) props->RemoveAllCallbacks(this);
    mpCollisionCallback = nullptr;
    ClearCollisionFunctionName();
    // Without creating: if the scene's world has already gone, its destructor took the body out of
    // Bullet and there is nothing left to undo.
    if (PhysicsWorld* world = GetWorld(false)) {
        // Contact registrations point at this object; DeliverContacts looks them up again before
        // each delivery, so erasing them here also drops reports still waiting for it.
        world->EraseCollisionRegistration(this);
        world->RemoveObject(this);
    }
    DeleteShape();
    delete mpCollisionObject;
    mpCollisionObject = nullptr;
    mpAgent = nullptr;
    Detach();
}

// ---- module ---------------------------------------------------------------------------

void PhysicsObject::RegisterModule(ResourceConcreteLocation* location) {
    PropertySet d;
    // With collisions off by default an object is created and listed in its world, but its body
    // stays out of Bullet until the key is turned on. The two enum defaults below match the
    // fallbacks in Bind.
    d.SetKeyValue(kCollisionsEnabledKey, false);
    d.SetKeyValue(kBoundingVolumeTypeKey, EnumePhysicsBoundingVolumeType(eVolume_Cylinder));
    d.SetKeyValue(kCollisionTypeKey, EnumePhysicsCollisionType(eCollision_InterAgent));
    d.SetKeyValue(kScalingFactorKey, 1.0f);
    PropertySet::CreateOrMergePropFile(location, String(kModuleFile), d);
}

void PhysicsObject::SetupAgentModule(Agent* agent, const Handle<PropertySet>& moduleProps) {
    PropertySet* props = agent ? agent->mhAgentProps.GetObject() : nullptr;
    // Only agents whose properties have the module's set among their parents get a body.
    if (!props || !agent->GetNode() || !props->IsMyParent(moduleProps, true)) return;
    Create(agent);
}

void PhysicsObject::Install() {
    AgentModules::SetSetupRoutine("PhysicsObject", &PhysicsObject::SetupAgentModule);
    DefaultModuleFiles::SetWriter("physicsobject", &PhysicsObject::RegisterModule);
    PhysicsWorld::Install();
}

PhysicsObject* PhysicsObject::Create(Agent* agent) {
    Node* node = agent ? agent->GetNode() : nullptr;
    PhysicsWorld* world = agent ? PhysicsWorld::Get(agent->GetScene(), true) : nullptr;
    if (!node || !world) return nullptr;
    auto* object = new PhysicsObject();
    // Bind comes before CreateShape, which reads the volume type and scaling factor that Bind
    // loads from the agent's keys.
    object->Bind(agent);
    if (!object->CreateShape() || !node->AddObjData(object, Symbol())) {
        // The node has not taken the object, so it is deleted here; its destructor also undoes the
        // callbacks and the node listener set up by Bind. RemoveObject finds nothing to remove,
        // since the object has not been added to the world yet.
        delete object;
        return nullptr;
    }
    // Added even when it takes no part, so that FindObject can answer for the agent and a later
    // key change can bring the body in.
    world->AddObject(object, object->TakesPart());
    return object;
}

void PhysicsObject::Bind(Agent* agent) {
    mpAgent = agent;
    if (!agent) return;
    // Node changes arrive in OnNodeChanged, which keeps the body at the node's place.
    if (Node* node = agent->GetNode()) node->AddListener(this);
    PropertySet* props = agent->mhAgentProps.GetObject();
    if (!props) return;
    props->GetKeyValue(Agent::kRuntimeVisibleKey, mbVisible, PropertySet::eSearch_Parents);
    props->GetKeyValue(kCollisionsEnabledKey, mbEnabledPropertyOn, PropertySet::eSearch_Parents);
    if (!props->GetKeyValue(kCollisionTypeKey, mCollisionType, PropertySet::eSearch_Parents))
        mCollisionType = EnumePhysicsCollisionType(eCollision_InterAgent);
    // This flag, not mCollisionType, decides which Bullet world the body belongs to. Inter-agent
    // bodies go to the collision world, whose contacts are reported; others go to the dynamics
    // world, which RayTest searches.
    mbInterAgentWorld = mCollisionType.mVal == eCollision_InterAgent;
    // The fallback is needed because the member starts at -1, a value for which CreateShape builds
    // no shape.
    if (!props->GetKeyValue(kBoundingVolumeTypeKey, mBoundingVolumeType, PropertySet::eSearch_Parents))
        mBoundingVolumeType = EnumePhysicsBoundingVolumeType(eVolume_Cylinder);
    props->GetKeyValue(kScalingFactorKey, mfBoundingVolumeScalingFactor, PropertySet::eSearch_Parents);
    BindKey(props, Agent::kRuntimeVisibleKey, this, &PhysicsObject::SetVisible);
    BindKey(props, kCollisionsEnabledKey, this, &PhysicsObject::SetCollisionsEnabled);
    BindKey(props, kCollisionTypeKey, this, &PhysicsObject::SetCollisionType);
    BindKey(props, kBoundingVolumeTypeKey, this, &PhysicsObject::SetBoundingVolumeType);
    BindKey(props, kScalingFactorKey, this, &PhysicsObject::SetBoundingVolumeScalingFactor);
}

PhysicsWorld* PhysicsObject::GetWorld(bool create) {
    Agent* agent = mpAgent.get();
    PhysicsWorld* world = agent ? PhysicsWorld::Get(agent->GetScene(), create) : nullptr;
    // A world made after the scene's first one went knows none of the
    // objects that outlived it.
    if (world && create && world->FindObject(agent) != this) world->AddObject(this, false);
    return world;
}

// ---- the body -------------------------------------------------------------------------

void PhysicsObject::DeleteShape() {
    if (!mpCollisionObject) return;
    // Bullet does not own a collision object's shape, so it is freed here. The body must already
    // be out of its world, as Rebuild and the destructor ensure.
    btCollisionShape* shape = mpCollisionObject->getCollisionShape();
    mpCollisionObject->setCollisionShape(nullptr);
    delete shape;
}

bool PhysicsObject::CreateShape() {
    BoundingBox box;
    // Fails before anything is changed, so a body from an earlier call keeps its old shape.
    if (!SelectionBox(mpAgent.get(), box)) return false;
    const float s = mfBoundingVolumeScalingFactor;
    const float w = (box.mMax.x - box.mMin.x) * s;
    const float d = (box.mMax.z - box.mMin.z) * s;
    // The one extent already halved here; w and d are full widths and are halved where they are
    // used.
    const float h = (box.mMax.y - box.mMin.y) * s * 0.5f;
    mBoxMinY = box.mMin.y;
    mBoxMaxY = box.mMax.y;
    if (mpCollisionObject)
        DeleteShape();
    else
        mpCollisionObject = new btCollisionObject();
    btCollisionShape* shape = nullptr;
    switch (mBoundingVolumeType.mVal) {
        case eVolume_Cylinder:
            // Half the diagonal of the box's footprint, so at scale 1 the cylinder encloses its
            // corners. A footprint of 6 by 8 gives sqrt((36 + 64) / 4) = 5; a scale of 2 gives 10.
            mRadius = std::sqrt((w * w + d * d) / 4.0f);
            // The height is the box's own, unscaled; taken from the box so
            // that a scale of 0 gives no NaN.
            shape = new btCylinderShape(btVector3(mRadius, (box.mMax.y - box.mMin.y) * 0.5f, mRadius));
            break;
        case eVolume_Box:
            // Bullet takes half extents. A box 2 wide, 4 high and 6 deep at scale 1 gives (1, 2,
            // 3).
            shape = new btBoxShape(btVector3(w / 2.0f, h, d / 2.0f));
            mRadius = std::sqrt((w * w + d * d) / 4.0f);
            break;
        case eVolume_Sphere: {
            Sphere sphere;
            // The sphere comes from the box's own bounds; the scaling factor plays no part in it.
            box.GetBoundingSphere(sphere);
            mRadius = sphere.mRadius;
            shape = new btSphereShape(mRadius);
            break;
        }
        default:
            break;
    }
    // For an unknown volume type the shape is null, and SetObjectInWorld then keeps the body out.
    mpCollisionObject->setCollisionShape(shape);
    // Zero clears the static mark that a new btCollisionObject starts with.
    mpCollisionObject->setCollisionFlags(mbInterAgentWorld ? 0 : btCollisionObject::CF_STATIC_OBJECT);
    SyncTransform();
    return true;
}

void PhysicsObject::SyncTransform() {
    Agent* agent = mpAgent.get();
    Node* node = agent ? agent->GetNode() : nullptr;
    if (!mpCollisionObject || !node) return;
    BoundingBox box;
    // When no box is available now, the bounds kept from the last one are used. Only the height
    // offset is refreshed here; the shape's size changes only through CreateShape.
    if (SelectionBox(agent, box)) {
        mBoxMinY = box.mMin.y;
        mBoxMaxY = box.mMax.y;
    }
    const Transform& global = node->GetGlobalTransform();
    btTransform xf;
    xf.setRotation(btQuaternion(global.mRot.x, global.mRot.y, global.mRot.z, global.mRot.w));
    // Bullet's shapes are centred on their origin, so the body is raised to the middle of the box.
    // With the node at y = 0 and a box from 0 to 1.8, the origin lies at 0.9.
    xf.setOrigin(btVector3(global.mTrans.x, global.mTrans.y + (mBoxMinY + mBoxMaxY) * 0.5f, global.mTrans.z));
    mpCollisionObject->setWorldTransform(xf);
}

void PhysicsObject::OnNodeChanged(Node*) { SyncTransform(); }

void PhysicsObject::Rebuild() {
    PhysicsWorld* world = GetWorld(false);
    // The body leaves Bullet before its shape is replaced, since the world would otherwise still
    // hold a body whose shape has been deleted.
    if (world) world->TakeOutOfWorld(this);
    if (!CreateShape()) return;
    if (TakesPart()) {
        // The world is made only when the body is about to enter it.
        if (!world) world = GetWorld(true);
        if (world) world->SetObjectInWorld(this, true);
    }
}

// ---- key reactions --------------------------------------------------------------------

void PhysicsObject::SetVisible(bool visible) {
    if (mbVisible == visible) return;
    mbVisible = visible;
    // Visibility and the enabled key act together: showing an agent whose collisions are off still
    // leaves its body out.
    if (PhysicsWorld* world = GetWorld(true)) world->SetObjectInWorld(this, TakesPart());
}

void PhysicsObject::SetCollisionsEnabled(bool enabled) {
    if (mbEnabledPropertyOn == enabled) return;
    mbEnabledPropertyOn = enabled;
    if (PhysicsWorld* world = GetWorld(true)) world->SetObjectInWorld(this, TakesPart());
}

void PhysicsObject::SetCollisionType(const EnumePhysicsCollisionType& type) {
    const bool interAgent = type.mVal == eCollision_InterAgent;
    if (interAgent == mbInterAgentWorld) return;
    // An object that takes no part is in neither Bullet world, so only the flag needs to change.
    PhysicsWorld* world = TakesPart() ? GetWorld(true) : nullptr;
    // Must run before the flag flips, because SetObjectInWorld picks the Bullet world by that flag
    // and would otherwise remove the body from the one it is not in.
    if (world) world->TakeOutOfWorld(this);
    // mCollisionType stays as bound: only serialization reads it.
    mbInterAgentWorld = interAgent;
    if (world) world->SetObjectInWorld(this, true);
}

void PhysicsObject::SetBoundingVolumeType(const EnumePhysicsBoundingVolumeType& type) {
    // An unchanged value returns early and spares the body a trip out of and back into its world.
    if (mBoundingVolumeType.mVal == type.mVal) return;
    mBoundingVolumeType = type;
    Rebuild();
}

void PhysicsObject::SetBoundingVolumeScalingFactor(float factor) {
    if (mfBoundingVolumeScalingFactor == factor) return;
    mfBoundingVolumeScalingFactor = factor;
    Rebuild();
}

void PhysicsObject::SetCollisionFunctionName(const String& name) {
    // The object owns the string and reuses it when renamed, so a pointer from
    // GetCollisionFunctionName is good only until the name is cleared.
    if (mpCollisionFunctionName)
        *mpCollisionFunctionName = name;
    else
        mpCollisionFunctionName = new String(name);
}

void PhysicsObject::ClearCollisionFunctionName() {
    delete mpCollisionFunctionName;
    mpCollisionFunctionName = nullptr;
}
