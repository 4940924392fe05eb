// The particle affector module: a force, an attractor, a kill plane or kill
// box, or a collision plane, sphere, box or cylinder that acts on the
// particles of the emitters whose bucket key names one of its groups. It
// follows its agent (or one of the agent's bones), keeps its settings in the
// agent's property set and feeds the groups' parameter arrays, which the
// manager rebuilds each frame in world space.
#pragma once

#include <cstdint>

#include "gameengine/core/handles/handle.h"
#include "gameengine/core/containers/linkedlist.h"
#include "gameengine/core/math/matrix4.h"
#include "gameengine/core/handles/ptr.h"
#include "gameengine/core/math/quaternion.h"
#include "gameengine/core/text/symbol.h"
#include "gameengine/core/math/vector.h"
#include "gameengine/meta/system/description/metatype.h"
#include "gameengine/meta/hosted/node.h"
#include "gameengine/meta/system/containers/set.h"
#include "gameengine/render/particles/particletypes.h"

class Agent;
class ParticleManager;
class PropertySet;
class ResourceConcreteLocation;
class Scene;
struct ParticleAffectorGroup;

class ParticleAffector : public NodeListener, public ListNode<ParticleAffector, 0> {
public:
    static constexpr const char* kModuleFile = "module_particleaffector.prop";

    // The settings' keys, in the order the callbacks are registered.
    static constexpr uint64_t kGroupNamesKey = 0x08B950BF8506BC41ull;
    static constexpr uint64_t kEnabledKey = 0x42A0AB11C745740Cull;
    static constexpr uint64_t kUseAgentScaleKey = 0xB1BD081700C56FD6ull;
    static constexpr uint64_t kForceStrengthKey = 0xA4F03C88BD4FDE93ull;
    static constexpr uint64_t kAttractorStrengthKey = 0xC8A101E5386FBF42ull;
    static constexpr uint64_t kAttractorLifeDrainKey = 0x7286CE0C814AEE89ull;
    static constexpr uint64_t kAttractorRadiusKey = 0xE23BF7DE0F64EAC7ull;
    static constexpr uint64_t kTypeKey = 0x3476A53625014431ull;
    static constexpr uint64_t kAttachNodeKey = 0x2B4B2C0CDE388861ull;
    static constexpr uint64_t kLocalPositionKey = 0xF33DC6582439EDDDull;
    static constexpr uint64_t kLocalRotationKey = 0x193DC98E63156492ull;
    static constexpr uint64_t kKillBoxHalfExtentsKey = 0x44C459AD785BACF2ull;
    static constexpr uint64_t kKillInsideKey = 0x9DE737438FFD09B1ull;
    static constexpr uint64_t kCollisionBounceKey = 0x3F6915C1A981DCD0ull;
    static constexpr uint64_t kCollisionLifeLossKey = 0x38C243C7F9E34A9Bull;
    static constexpr uint64_t kShapeSizeKey = 0x81BA6EC3ECB11F32ull;

    ParticleAffector();
    // A copy takes every setting and run-time value but no membership: it
    // is in no manager list, no group and no listener list, so releasing it
    // leaves its source's links alone.
    ParticleAffector(const ParticleAffector& other);
    ParticleAffector& operator=(const ParticleAffector&) = delete;
    ~ParticleAffector() override;

    void OnNodeChanged(Node* token) override;

    // The 16 keys with their defaults, written or merged into the module file.
    static void BuildDefaultSet(PropertySet& set);
    static void CreateDefaultProperties(ResourceConcreteLocation* location);
    // For an agent inheriting the module file: makes the affector and adds
    // it to the agent's node.
    static void SetupAgentModule(Agent* agent, const Handle<PropertySet>& moduleProps);
    // Test double's entry: the engine never calls this; tests find the agent's module through it.
    static ParticleAffector* FindOnAgent(Agent* agent);

    // Joins the scene's manager and the agent's node, registers the key
    // callbacks on `props` (the agent's own set when it is empty or cannot
    // load) and runs them once.
    void Attach(Agent* agent, const Handle<PropertySet>& props);
    // Removes the callbacks, leaves every group and the manager; a second
    // call does nothing.
    void Detach();

    // The frame's update, before the groups are rebuilt.
    void Update();

    // ---- key callbacks ----------------------------------------------------------

    void SetGroupNames(const Set<Symbol>& names);
    void SetEnabled(bool enabled);
    void SetUseAgentScale(bool use);
    void SetForceStrength(float value);
    void SetAttractorStrength(float value);
    void SetAttractorLifeDrain(float value);
    void SetAttractorRadius(float value);
    void SetAffectorType(const EnumParticleAffectorType& type);
    void SetAttachNodeName(const Symbol& name);
    void SetLocalPosition(const Vector3& position);
    void SetLocalRotation(const Quaternion& rotation);
    void SetKillBoxHalfExtents(const Vector3& extents);
    void SetKillInside(bool inside);
    void SetCollisionBounce(float value);
    void SetCollisionLifeLoss(float value);
    void SetShapeSize(const Vector3& size);

    Ptr<Scene> mpScene;
    ParticleManager* mpManager = nullptr;
    Ptr<Agent> mpAgent;
    PropertySet* mpProps = nullptr;
    Node* mpAttachNode = nullptr;

    int32_t mAffectorType = EnumParticleAffectorType::eParticleAffector_Attractor;
    Symbol mAttachNodeName;
    bool mbEnabled = true;
    bool mbUseAgentScale = false;
    Set<Symbol> mGroupNames;
    Vector3 mLocalPosition;
    Quaternion mLocalRotation;
    float mForceStrength = 1.0f;
    float mAttractorRadius = 10.0f;
    float mAttractorStrength = 1.0f;
    float mAttractorLifeDrain = 0.0f;
    Vector3 mKillBoxHalfExtents{0.5f, 0.5f, 0.5f};
    bool mbKillInside = true;
    float mCollisionBounce = 1.0f;
    float mCollisionLifeLoss = 0.0f;
    Vector3 mShapeSize{1.0f, 1.0f, 1.0f};

    Vector3 mAgentScale{1.0f, 1.0f, 1.0f};
    Matrix4 mWorldMatrix;
    Vector3 mReferencePoint;
    Vector3 mDirection{0.0f, 0.0f, 1.0f};
    Vector3 mScaledSize{1.0f, 1.0f, 1.0f};
    bool mbTransformDirty = true;
    bool mbParamsDirty = true;
    bool mbNodeDirty = false;

private:
    void LeaveGroups();
    bool mbAttached = false;
};

// Lists of counted affector pointers keep no count: the affector's agent owns it.
inline void PtrModifyRefCount(ParticleAffector*, int) {}

QV_META_TYPE_NAME(ParticleAffector, "class ParticleAffector");
QV_META_DECLARE_TYPE(ParticleAffector);
