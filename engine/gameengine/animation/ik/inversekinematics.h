// The inverse-kinematics agent modules: the IK value they publish
// (IKAnimatedValue), the per-target solver family (InverseKinematicsDerived),
// the target-animation module ("ik" resources, InverseKinematics), the
// attach-to-node module (InverseKinematicsAttach) and the module that hands
// the particle solver's joints to IK values (ParticleInverseKinematics),
// with their module property files. An agent that inherits
// "module_inversekinematicsattach.prop" gets the attach module on its
// skeleton instance at module set-up; an "ik" resource of a chore binds a
// copy of itself to the chore agent's instance under its track's controller.
// Each frame the instance runs the bound modules after mixing the animated
// pose: the chain is solved toward its target and the IK values carry the
// solved joints.
#pragma once

#include <cstdint>
#include <vector>

#include "gameengine/animation/skeleton/skeletoninstance.h"
#include "gameengine/core/text/symbol.h"
#include "gameengine/core/math/transform.h"
#include "gameengine/meta/system/animated/animationvalueinterface.h"
#include "gameengine/meta/system/handles/metahandle.h"

class ResourceConcreteLocation;

// The value of one joint a module solved: rotation and translation with a weight.
class IKAnimatedValue final : public AnimationValueInterfaceBase {
public:
    IKAnimatedValue() = default;
    IKAnimatedValue(const IKAnimatedValue& other);
    ~IKAnimatedValue() override;
    AnimationValueInterfaceBase* Clone() const override;
    MetaClassDescription* GetValueClass() const override;
    // The transform at the value's weight (times the given contribution).
    void ComputeValue(void* result, PlaybackController* controller, float time,
                      const float* contribution) override;

    InverseKinematicsBase* mpOwner = nullptr;
    Transform mTransform;
    float mWeight = 0.0f;
};

// A per-target solver an IK skeleton may make for a module (the particle
// skeleton makes none).
class IKTargetSolver {
public:
    virtual ~IKTargetSolver();
    // Moves the chain toward the target transform.
    virtual void Solve(const Transform& target) = 0;
    virtual void Reset() = 0;
};

// The per-target solver the chain modules fall back on when the IK skeleton
// offers none: cyclic coordinate descent over the chain's joint nodes, the
// last joint the one that reaches the target's position; with more than one
// joint the last takes the target's rotation too. Rotations only: the
// joints keep their local positions.
class IKChainSolver final : public IKTargetSolver {
public:
    static constexpr int32_t kIterations = 16;
    // Closer than this (in world units) the solve stops.
    static constexpr float kTolerance = 1e-4f;

    explicit IKChainSolver(std::vector<SklNodeData*> chain) : mChain(std::move(chain)) {}
    void Solve(const Transform& target) override;
    void Reset() override {}

    std::vector<SklNodeData*> mChain;
};

class InverseKinematicsDerived : public InverseKinematicsBase {
public:
    InverseKinematicsDerived() = default;
    // The solver is not shared: a copy has none.
    InverseKinematicsDerived(const InverseKinematicsDerived& other);
    // Clears the module's animation and deletes the solver.
    ~InverseKinematicsDerived() override;
    MetaClassDescription* GetOwnDescription() const override;
    void* GetMostDerivedObject() override { return this; }
    // The shared part of MetaOperation_AddToPlaybackController: the animation
    // is cleared and the solver deleted; nothing is attached.
    void ClearForPlayback();
    // Asks the instance's IK skeleton, when it has one, for a solver of the
    // targets; when it offers none, the chain solver over the chain's joints (none
    // while unbound or for an empty chain).
    void MakeSolver(void* targets, int32_t count, bool flag);

    // Binds the module to the instance under the controller with the
    // agent's property set: the key callbacks are registered (and called),
    // the targets prepared and the module added to the instance's list.
    // Specified with no engine user named.
    void Bind(SkeletonInstance* instance, PlaybackController* controller, PropertySet* props);
    // The joints from the start bone down, at most `count` long: each the
    // first joint whose skeleton parent is the one before.
    std::vector<SklNodeData*> FindChain(Symbol start, int32_t count) const;
    // One IK value (weight 0) per chain joint, named after it.
    void MakeValues();
    // The chain solved toward the world transform and each IK value the
    // joint's local pose blended from the animated pose by the controller's
    // contribution (weight 1); at contribution 0 every value's weight is 0.
    void SolveToward(const Transform& target);
    float GetContribution() const;
    void MarkControlledBones(SkeletonInstance* instance) override;
    // Every IK value's weight to 0 and the solver reset.
    void ResetTargets() override;

    IKTargetSolver* mpSolver = nullptr;
    float mLastControllerTime = 0.0f;
    std::vector<SklNodeData*> mChain;
};

// The module keys both chain modules share.
namespace IKModuleKeys {
inline constexpr Symbol kChainStart{uint64_t(0xEC166A3C8CDCD4E6ull)};
inline constexpr Symbol kJointCount{uint64_t(0x032CA08BEBB38E38ull)};
inline constexpr Symbol kSolverFlag{uint64_t(0xB0C17FC884E09A3Eull)};
inline constexpr Symbol kTargetAgent{uint64_t(0xA59DB03AA77656B0ull)};
inline constexpr Symbol kTargetNode{uint64_t(0xF9F37C1D7897E6DAull)};
// In the target agent key: the module's own agent; in the target node key:
// the agent's own node.
inline constexpr Symbol kSelf{uint64_t(0x4DA51CB93BE70BA1ull)};
// The particle module's file key.
inline constexpr const char* kAttachAgent = "Attach Agent";
}  // namespace IKModuleKeys

// The chain of joints from the start bone bent toward a target animation's pose.
class InverseKinematics final : public InverseKinematicsDerived {
public:
    static constexpr const char* kModuleFile = "module_inversekinematics.prop";

    // One joint of the chain: the target animation's value for the bone, the
    // joint record and the bone's rest pose from the skeleton resource.
    struct Target {
        AnimationValueInterfaceBase* mpValue = nullptr;
        SklNodeData* mpNode = nullptr;
        Quaternion mRestRotation;
        Vector3 mRestPosition;
    };

    InverseKinematics() = default;
    InverseKinematics(const InverseKinematics& other);
    ~InverseKinematics() override;
    // Empties the targets first.
    Ptr<PlaybackController> Detach() override;
    void MarkControlledBones(SkeletonInstance* instance) override;
    // Each target's value takes its weight from the target animation.
    void Update() override;
    // Targets: the chain from the start bone, the joint count long, each
    // joint with the target animation's value of its name.
    void PrepareTargets() override;
    // The chain keys of the property set follow into the module.
    // Specified with no engine user named.
    void RegisterCallbacks() override;
    MetaClassDescription* GetOwnDescription() const override;
    void* GetMostDerivedObject() override { return this; }

    // Specified with no engine user named.
    void SetChainStart(const Symbol& bone) { mChainStart = bone; }
    // Specified with no engine user named.
    void SetJointCount(const int32_t& count) { mJointCount = count; }
    // Specified with no engine user named.
    void SetSolverFlag(const bool& flag) { mbSolverFlag = flag; }

    // The module file with its default keys, merged into an existing one.
    static void WriteModuleFile(ResourceConcreteLocation* location);
    // The target animation's length when it is loaded, else 1.0.
    static int32_t MetaOperation_GetLength(void* object, MetaClassDescription* d, MetaMemberDescription* m,
                                           void* userData);
    static int32_t MetaOperation_AddToPlaybackController(void* object, MetaClassDescription* d,
                                                         MetaMemberDescription* m, void* userData);

    HandleLock<Animation> mhTargetAnimation;
    Symbol mChainStart{"root"};
    int32_t mJointCount = 1;
    bool mbSolverFlag = false;
    std::vector<Target> mTargets;
};

// The chain of joints from the start bone bent toward a node of an agent.
class InverseKinematicsAttach final : public InverseKinematicsDerived {
public:
    static constexpr const char* kModuleFile = "module_inversekinematicsattach.prop";

    InverseKinematicsAttach() = default;
    InverseKinematicsAttach(const InverseKinematicsAttach& other) = default;
    ~InverseKinematicsAttach() override;
    // The chain again when its keys changed, then solved toward the target.
    void Update() override;
    // The chain from the start bone, its IK values and its solver.
    void PrepareTargets() override;
    // Specified with no engine user named.
    void RegisterCallbacks() override;
    // The target node's world transform: the agent named by the target
    // agent key (kSelf: the module's own), its node named by the target node
    // key (kSelf: the agent's node; else a joint or attachment node of its
    // skeleton). False when either is missing.
    bool FindTarget(Transform& world) const;
    // The set-up of an agent whose properties inherit the module file: the
    // module on the agent's node, bound to the instance under a looping
    // controller of its own.
    // Specified with no engine user named.
    static void SetUpForInstance(SkeletonInstance& instance, const Handle<PropertySet>& agentProps);
    MetaClassDescription* GetOwnDescription() const override;
    void* GetMostDerivedObject() override { return this; }

    // Specified with no engine user named.
    void SetChainStart(const Symbol& bone) { mChainStart = bone; }
    // Specified with no engine user named.
    void SetJointCount(const int32_t& count) { mJointCount = count; }
    // Specified with no engine user named.
    void SetTargetAgent(const Symbol& agent) { mTargetAgent = agent; }
    // Specified with no engine user named.
    void SetTargetNode(const Symbol& node) { mTargetNode = node; }

    static void WriteModuleFile(ResourceConcreteLocation* location);
    // Always 1.0.
    static int32_t MetaOperation_GetLength(void* object, MetaClassDescription* d, MetaMemberDescription* m,
                                           void* userData);
    static int32_t MetaOperation_AddToPlaybackController(void* object, MetaClassDescription* d,
                                                         MetaMemberDescription* m, void* userData);

    // Empty until the keys set them.
    Symbol mChainStart;
    Symbol mTargetAgent;
    Symbol mTargetNode;
    int32_t mJointCount = 1;
    // The keys the chain was built from.
    Symbol mBuiltStart;
    int32_t mBuiltCount = -1;
};

// Hands the particle solver's joint transforms to the IK values of its
// animation, one per joint in joint order.
class ParticleInverseKinematics final : public InverseKinematicsBase {
public:
    static constexpr const char* kModuleFile = "module_particleinversekinematics.prop";

    ParticleInverseKinematics() = default;
    ParticleInverseKinematics(const ParticleInverseKinematics& other) = default;
    // Clears the animation's values first.
    ~ParticleInverseKinematics() override;
    // Each IK value takes its joint's solved world transform at weight 1,
    // the position brought back into the joint's pose space.
    // Specified with no engine user named.
    void PrepareTargets() override;
    // Every IK value's weight to 0.
    // Specified with no engine user named: the base's update cycle that resets the
    // targets is reached by no path of the engine.
    void ResetTargets() override;
    MetaClassDescription* GetOwnDescription() const override;
    void* GetMostDerivedObject() override { return this; }

    static int32_t MetaOperation_GetLength(void* object, MetaClassDescription* d, MetaMemberDescription* m,
                                           void* userData);
};

// Writes "module_particleinversekinematics.prop": "Attach Agent" = Symbol
// "default", merged into an existing file.
void CreateParticleIKPropFile(ResourceConcreteLocation* location);

namespace InverseKinematicsModules {
// The three module file writers in their slots.
void Install();
}  // namespace InverseKinematicsModules

// The two abstract module classes are never made through their
// descriptions; a module seen through either is cast to its own class.
template <class T>
struct InverseKinematicsAbstractTypeFunctions {
    static void Cast(void** object, MetaClassDescription** description) {
        auto* module = static_cast<InverseKinematicsBase*>(static_cast<T*>(*object));
        *description = module->GetOwnDescription();
        *object = module->GetMostDerivedObject();
    }
    static constexpr MetaTypeFunctions kTable{nullptr, &MetaAbstractTypeFunctions<T>::Delete, nullptr, nullptr,
                                              &MetaAbstractTypeFunctions<T>::Destroy, &Cast};
};

QV_META_TYPE_NAME(InverseKinematicsBase, "class InverseKinematicsBase");
QV_META_TYPE_NAME(InverseKinematicsDerived, "class InverseKinematicsDerived");
QV_META_TYPE_NAME(InverseKinematics, "class InverseKinematics");
QV_META_TYPE_NAME(InverseKinematicsAttach, "class InverseKinematicsAttach");
QV_META_TYPE_NAME(ParticleInverseKinematics, "class ParticleInverseKinematics");
QV_META_DECLARE_TYPE(InverseKinematicsBase);
QV_META_DECLARE_TYPE(InverseKinematicsDerived);
QV_META_DECLARE_TYPE(InverseKinematics);
QV_META_DECLARE_TYPE(InverseKinematicsAttach);
QV_META_DECLARE_TYPE(ParticleInverseKinematics);
