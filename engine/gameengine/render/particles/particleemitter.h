// The particle emitter agent module: its shared state record, its bucket key,
// the spawn record it hands to its bucket, its property keys (the table in
// tools/metagen/tables/render/particleemitterkeys.table makes the module
// files and the key callbacks), and the emitter itself.
#pragma once

#include <atomic>
#include <concepts>
#include <cstdint>
#include <type_traits>
#include <vector>

#include "gameengine/core/math/color.h"
#include "gameengine/core/handles/handle.h"
#include "gameengine/core/containers/linkedlist.h"
#include "gameengine/core/math/matrix4.h"
#include "gameengine/core/handles/ptr.h"
#include "gameengine/core/math/quaternion.h"
#include "gameengine/core/math/random.h"
#include "gameengine/core/text/symbol.h"
#include "gameengine/core/math/transform.h"
#include "gameengine/core/math/vector.h"
#include "gameengine/core/handles/weakpointer.h"
#include "gameengine/meta/system/containers/dcarray.h"
#include "gameengine/meta/hosted/node.h"
#include "gameengine/meta/system/types/metamath.h"
#include "gameengine/meta/system/containers/set.h"
#include "gameengine/render/mesh/d3dmesh.h"
#include "gameengine/render/gfx/k7renderstateblock.h"
#include "gameengine/render/particles/particleproperties.h"
#include "gameengine/render/particles/particlesprite.h"
#include "gameengine/render/particles/particletypes.h"
#include "gameengine/render/pipeline/rendermasktypes.h"

class Agent;
class ParticleBucket;
class ParticleEmitter;
class ParticleManager;
class PropertySet;
class ResourceConcreteLocation;
class Scene;


// Shared by an emitter, every particle it spawned and every spawn record:
// particles outlive their emitter through it. The count changes atomically.
struct ParticleEmitterState {
    ParticleEmitterState() = default;
    ParticleEmitterState(const ParticleEmitterState&) = delete;
    ParticleEmitterState& operator=(const ParticleEmitterState&) = delete;
    // The weak references go last declared first; the emitter is forgotten.
    ~ParticleEmitterState() { mpEmitter = nullptr; }

    std::atomic<int32_t> mRefCount{0};
    ParticleEmitter* mpEmitter = nullptr;
    Matrix4 mWorld;
    Matrix4 mWorldInverse;
    Matrix4 mPrevWorld;
    Transform mTransform;
    Transform mCameraTransform;
    Vector3 mDisplacement;
    Vector3 mVelocity;
    Vector3 mWind;
    Vector3 mAcceleration;
    int32_t mConstraintType = EnumEmitterConstraintType::eEmitterConstraintType_None;
    int32_t mCountType = EnumEmitterParticleCountType::eEmitterParticleCountType_Count;
    // Target, source, collision, kill, death, birth agent; attach node; target node.
    Symbol mNames[8];
    WeakPtr<Agent> mTargetAgent;
    WeakPtr<Agent> mSourceAgent;
    WeakPtr<Agent> mCollisionAgent;
    WeakPtr<Agent> mKillAgent;
    WeakPtr<Agent> mDeathAgent;
    WeakPtr<Agent> mBirthAgent;
    Node* mpAttachNode = nullptr;
    Node* mpTargetNode = nullptr;
    uint32_t mSeedC = 0;
    uint32_t mSeedA = 0;
    // The configured particle count: the emitter's count key sets it; an
    // emitter whose set lacks that key keeps the key's default, 1.
    int32_t mCount = 1;
    int32_t mStride = 1;
    int32_t mLiveCount = 0;
    int32_t mStripSubdivisions = 0;
    // The summed length of the bone segments the bone spawn shapes walk.
    float mfBoneLength = 0.0f;
    float mfAccelerationScale = 1.0f;
    float mfMaxParticlesScale = 1.0f;
    float mfCountScale = 1.0f;
    float mfDirectionScale = 0.0f;
    float mfBoundsMargin = 0.0f;
    float mfOwed = 0.0f;
    float mfRateRandom = 1.0f;
    float mfTargetLerp = 0.0f;
    float mfTargetRenderLerp = 1.0f;
    float mfRandomizedValue = 1.0f;
    float mfConstraintLength = 1.0f;
    float mfStripTexScale = -1.0f;
    float mfStripTexScroll = 0.0f;
    float mfSpriteFrameRate = 10.0f;
    float mfSpriteRate = 1.0f;
    float mfTime = 0.0f;
    float mfWindShare = 0.0f;
    float mfTimeScale = 1.0f;
    float mfOpacity = 1.0f;
    float mfGlobalAlpha = 1.0f;
    float mfBrightness = 1.0f;
    float mfAxisFade = 0.0f;
    float mfAxisFadeWidth = 1.0f;
    float mfPositionW = 0.0f;
    float mfRotationEnable = 0.0f;
    float mfNearFadeFull = 1.0f;
    float mfNearFadeZero = 0.5f;
    float mfNearFadeInv = 1.0f;
    float mfFarFadeZero = 299.0f;
    float mfFarFadeEnd = 300.0f;
    float mfFarFadeInv = 1.0f;
    ParticleLODKey mLODKeys[3];
    float mfRotationOffset = 0.0f;
    float mfColorFlicker = 0.0f;
    float mfAlphaFlicker = 0.0f;
    float mfFlickerPeriod = 0.01f;
    float mfFlickerTimer = 0.0f;
    float mfDrawSizeScale = 1.0f;
    float mfGeometryScale = 1.0f;
    float mfCameraOffset = 0.0f;
    float mfTurbulence = 0.0f;
    float mfGeometryTurbulence = 1.0f;
    float mfTurbulencePeriod = 0.01f;
    float mfTurbulenceTimer = 0.0f;
    float mfForceScale = 1.0f;
    float mfDrag = 0.0f;
    float mfQuadraticDrag = 0.0f;
    float mfAttractorScale = 1.0f;
    float mfBounceScale = 1.0f;
    float mfAgeRate = 1.0f;
    float mfGravityScale = 1.0f;
    Color mEffectColor{1.0f, 1.0f, 1.0f, 1.0f};
    float mfLightBlend = 1.0f;
    bool mbStripFromEmitter = true;
    bool mbVisible = true;
    bool mbExpire = false;
    bool mbOrientByRotation = false;
    // Particles of a bucket kept in an emitter's space turn with that
    // emitter: their drawn orientation is followed by the space's rotation.
    bool mbOrientWithEmitter = false;
    bool mbVertexOption = false;
    bool mbOverlapKill = false;

    // The particles the state may hold at render quality q (0 to 2, others
    // clamped) for a requested count n (negative: the configured count):
    // the stride product and the count product are each rounded half up
    // before they are multiplied.
    int32_t GetParticleCapacity(int32_t quality, int32_t n) const;
};

// The count hook of Ptr<ParticleEmitterState>: the last release deletes it.
void PtrModifyRefCount(ParticleEmitterState* state, int32_t delta);

// The record a bucket is created from: an emitter's draw settings, of which
// the emitter holds one and its bucket keeps a copy; emitters with matching
// records share a bucket (ParticleManager::KeysMatch). Copying is member by
// member in field order; the destructor lets go in reverse (the material
// lock first, then the handles, then the two state references).
struct ParticleBucketParams {
    Ptr<ParticleEmitterState> mpLocalSpace;
    Ptr<ParticleEmitterState> mpPrivateOwner;
    int32_t mQualityTier = 0;
    int32_t mSortMode = EnumParticleSortMode::eParticleSortMode_ByDistance;
    int32_t mGeometryType = EnumParticleGeometryType::eParticleGeometry_Sprite;
    float mPivot[2] = {0.0f, 0.0f};
    int32_t mRenderLayer = 0;
    int32_t mRenderLayerBias = 0;
    float mAlphaRef = 0.0f;
    int32_t mBlendMode = -1;
    Handle<ParticleProperties> mhProperties;
    Handle<ParticleSprite> mhSprite;
    // Locked while the key refers to it: the material properties stay
    // loaded as long as an emitter or a bucket uses them.
    HandleLock<PropertySet> mhMaterialProps;
    int32_t mLightEnvGroup = 0;
    int32_t mRenderMaskTest = EnumRenderMaskTest::eRenderMaskTest_None;
    Symbol mLightGroup;
    Symbol mAffectorGroup;
    bool mbPrivate = false;
    bool mbFacing = false;
    bool mbMatchFlag = true;
    bool mbSmoothAnimation = false;
    bool mbShaderDepthTest = false;
    bool mbSoftDepth = false;
    bool mbLinearDepth = false;
    Vector2 mLinearDepthAlphaScaleBias{1.0f, 0.0f};
    bool mbDepthTest = true;
    bool mbExtraRandoms = false;
    bool mbRotation3D = false;
    bool mbLit = false;
    // Quad geometry whose corners are placed in bucket space on the CPU.
    bool mbWorldAlignedQuads = false;
};
// The name the particle code knows the record by.
using ParticleBucketKey = ParticleBucketParams;

// One new particle, handed from an emitter to its bucket; the records of a
// frame lie back to back in thread scratch memory.
struct ParticleSpawnRecord {
    ParticleEmitterState* mpState = nullptr;
    float mColor[4] = {};
    Vector3 mPosition;
    Vector3 mVelocity;
    float mfRadiusScale = 1.0f;
    float mfRotationSpeed = 0.0f;
    float mfRotation = 0.0f;
    Quaternion mOrientation;
    Vector3 mAngularVelocity;
    Quaternion mOrientationExtra;
    float mSize[2] = {};
    float mfLifetime = 0.0f;
    float mfAnimSpeed = 0.0f;
    float mfBounce = 0.0f;
    float mfWobble = 0.0f;
    float mfWobbleFrequency = 0.0f;
    float mfDirectionScale = 0.0f;
    float mfAge = 0.0f;
    int32_t mTextureRow = 0;
    int32_t mAnimIndex = 0;
    int32_t mId = 0;
};

class FunctionBase;
class ParticleEmitter;
// The argument of key row R's callback (ParticleEmitter::OnKeyRow<R>): the
// key's value type by const reference, a ParticleLODKey by value.
template <int32_t R>
struct ParticleEmitterKeysArg;

// The emitter's property keys: per key its file, value type, callback and
// default. The rows are generated from the key table.
struct ParticleEmitterKeys {
    // What a stored change does beyond the store (ParticleEmitter::StoreKey).
    enum : int32_t {
        kChange_leave = 1,      // leaves the bucket
        kChange_transform = 2,  // dirties the transform
        kChange_light = 3,      // re-evaluates the light-group name
        kChange_flags = 4,      // recomputes the rotation and private flags, leaves the bucket
        kChange_private = 5,    // recomputes the private flag, leaves when it changed
        kChange_randoms = 6,    // recomputes the extra-randoms flag, leaves when it changed
        kChange_always = 7,     // leaves the bucket on every call, changed or not
    };
    struct File {
        const char* mpName;
        int32_t mParent;  // index of the parent file, -1 for none
    };
    struct Row {
        uint64_t mKey;
        int32_t mFile;
        MetaClassDescription* (*mpType)();
        void (*mpApply)(ParticleEmitter& emitter, const void* value);
        void (*mpWriteDefault)(PropertySet& set);
        // The key's callback: a member-function delegate to the emitter's OnKeyRow<row>.
        FunctionBase* (*mpMakeCallback)(ParticleEmitter* emitter);
    };
    enum : int32_t { kFileBase = 0, kFileModule = 1, kFileMaterial = 2 };
    static const File kFiles[];
    static const int32_t kFileCount;
    static const Row kRows[];
    static const int32_t kRowCount;
};

// The value a key callback stores: enumerations as their number.
template <class T>
const T& KeyValueOf(const T& value) {
    return value;
}
template <class T>
    requires requires(const T& v) {
        { v.mVal } -> std::convertible_to<int32_t>;
    }
int32_t KeyValueOf(const T& value) {
    return value.mVal;
}

// The links of the manager's emitter list: a copied emitter starts in no list.
struct ParticleEmitterLinks : ListNode<ParticleEmitter, 0> {
    ParticleEmitterLinks() = default;
    ParticleEmitterLinks(const ParticleEmitterLinks&) : ListNode<ParticleEmitter, 0>() {}
    ParticleEmitterLinks& operator=(const ParticleEmitterLinks&) = delete;
};

class ParticleEmitter : public NodeListener, public ParticleEmitterLinks {
public:
    static constexpr const char* kBaseFile = "module_base_particleemitter.prop";
    static constexpr const char* kModuleFile = "module_particleemitter.prop";
    static constexpr const char* kMaterialFile = "module_material_particleemitter.prop";
    static constexpr uint64_t kMaterialPropsKey = 0x98EC6B89C15BA7B0ull;
    static constexpr uint64_t kEnabledKey = 0x0991F38122BEFDE5ull;
    static constexpr uint64_t kBlendModeKey = 0x4F6CB1531E12A481ull;
    // An emitter's live particles are at most this many times its
    // reservation (its count, or its rate times its longest life).
    static constexpr int32_t kLiveLimitFactor = 2;

    static const struct MetaTypeFunctions kTypeFunctions;

    ParticleEmitter();
    // A copy takes every setting and run-time value (the random generator's
    // state and the reservation included), one more reference to the shared
    // state, and its source's manager and bucket pointers, but no
    // membership: it is in no manager list, node listener list or bucket
    // count and has no callbacks, so releasing it leaves its source alone.
    ParticleEmitter(const ParticleEmitter& other);
    ParticleEmitter& operator=(const ParticleEmitter&) = delete;
    ~ParticleEmitter() override;

    void OnNodeChanged(Node* token) override;
    void OnNodeAttachmentChanged() override;

    // ---- module ---------------------------------------------------------------------

    // The three module files with every key and default, merged into files
    // that exist.
    static void CreateDefaultProperties(ResourceConcreteLocation* location);
    // The three sets in memory (the module and material sets name the base
    // file as their parent).
    static void BuildDefaultSets(PropertySet* base, PropertySet* module, PropertySet* material);
    // For an agent inheriting the module or material file: makes the
    // emitter and attaches it to the agent's node.
    static void SetupAgentModule(Agent* agent, const Handle<PropertySet>& moduleProps);
    static ParticleEmitter* Create(Agent* agent, const Handle<PropertySet>& moduleProps, bool material);
    // The agent's own emitter module, or null.
    static ParticleEmitter* FindOnAgent(Agent* agent);
    // Quality index 0, 1 or 2 from the render quality level.
    static int32_t GetParticleQualityLevel();
    // The process-wide factor of every emitter's owed particles (1 by default).
    // Specified with no engine user named (the process-wide spawn factor).
    static void SetGlobalSpawnFactor(float factor);
    static float GetGlobalSpawnFactor();
    // Whether render feature 4 is available (the feature-gated key flag).
    // Test double's entry: the engine never calls this; tests inject the render feature's answer.
    static void SetFeatureQuery(bool (*query)());

    // Registers the key callbacks on the module set (and the agent's
    // visibility) and runs them once; leaves no trace when called twice.
    void RegisterPropertyCallbacks(Agent* agent, const Handle<PropertySet>& moduleProps, bool material);
    // Stops, leaves the bucket, removes the callbacks and unlinks from the
    // manager; a second call does nothing.
    void Detach();

    // ---- per frame ------------------------------------------------------------------

    void Update(float dt);
    // Before the frame gathers its objects: an active emitter with its
    // resources loaded that is about to spawn and has no bucket takes it
    // now. Made by its first update, later in the frame, the bucket would
    // miss the frame's objects and the first particles show a frame late.
    void TakeBucketAhead();

    // The spawn-shape sampler: position in emitter space, start direction,
    // velocity offset and size factor; false when a particle shape's sample
    // of its source bucket fails.
    bool SampleSpawn(Vector3& position, Vector3& direction, Vector3& velocityOffset, Vector2& sizeFactor,
                     const Vector3& targetOffset, int32_t particleCount);
    // The colour of the colour type at index fraction t.
    Color SampleColor(float t);
    // Resets the driver targets and applies the lists whose flags are set.
    void UpdatePropConnects();
    void ApplyPropConnects(const DCArray<ParticlePropConnect>& connects);
    // The source agent's own emitter, or with a source index the emitter at
    // that index of the source agent's VFX group.
    ParticleEmitter* GetSourceEmitter();
    // The source agent's skeleton nodes the bone shapes spawn along, and
    // their summed length; empty without a skeleton or a mesh module.
    void BuildBoneList();

    // ---- accessors ------------------------------------------------------------------

    // Specified with no engine user named.
    const Matrix4& GetWorldMatrix() const { return mpState->mWorld; }
    // Specified with no engine user named.
    const Transform& GetWorldTransform() const { return mpState->mTransform; }
    // Specified with no engine user named.
    void SetWorldPosition(const Vector3& position);
    // Specified with no engine user named.
    Quaternion GetWindRotation() const;
    // Specified with no engine user named.
    float GetDistanceToCamera() const;
    int32_t GetLiveCount() const { return mpState ? mpState->mLiveCount : 0; }
    int32_t TakeSpawnedCount();
    bool IsActive() const { return (mbEnabled || mfEnableWeight > 0.0f) && mbDriverEnable; }
    // The enable weight the switches pass on: none while the driver gate is
    // shut, so that switching a gated emitter is a stop request.
    float GatedEnableWeight() const { return mbDriverEnable ? mfEnableWeight : 0.0f; }
    // Specified with no engine user named.
    int32_t GetBlendMode() const { return mKey.mBlendMode; }
    bool NeedsRotation3D() const;
    void LeaveBucket();
    // Specified with no engine user named.
    void MarkLightGroupDirty() { mbLightGroupDirty = true; }
    void UpdateLightGroupName();
    void UpdateCone();
    // Specified with no engine user named.
    void SetStateVisible(bool visible);
    // What a VFX group hands down: effect scale, parent size, speed scale and tint.
    void SetSpawnScaleA(float value) { mfEffectScale2 = value; }
    void SetSpawnScaleB(float value) { mfParentSize = value; }
    void SetSpawnScaleC(float value) { mfSpeedScale = value; }
    void SetSpawnColor(const Color& color) { mTint = color; }
    // A forced blend mode: any mode but 0 turns a blend mode other than
    // "Normal" to "Normal" (leaving the bucket); otherwise, unless the mode
    // is 1, the blend-mode key is marked changed so that its callback brings
    // back the property's value.
    // Specified with no engine user named.
    void SetBlendOverride(int32_t mode);
    // Unloads the sprite when it can be and leaves the bucket.
    // Specified with no engine user named.
    void ReloadSprite();
    ParticleEmitterState* GetState() const { return mpState.get(); }
    ParticleBucket* GetBucket() const { return mpBucket; }
    // Specified with no engine user named.
    const ParticleBucketKey& GetKey() const { return mKey; }
    // Test double's entry: the engine never calls this; tests read the manager the emitter joined.
    ParticleManager* GetManager() const { return mpManager; }

    // ---- switching ------------------------------------------------------------------

    void SetAgentVisible(bool visible);
    // The trigger-enable rule: AgentVis enables the emitter with the
    // visibility, AgentVisInvert with its opposite; other modes do nothing.
    void ApplyTriggerVisibility(bool visible);
    void ApplyParentVisibility(bool visible);
    void SetEmitterEnabled(bool on);
    void SetEnableWeight(float weight);
    void SetTriggerEnable(int32_t mode);
    // Starts or stops; false when nothing changed (the caller then keeps
    // its flag as it was).
    bool SetActive(bool on, float weight);
    // Specified with no engine user named.
    void Restart();
    void Trigger(bool immediate);
    // Specified with no engine user named.
    void RemoveAllParticles();

    // ---- particle events (main thread) ----------------------------------------------

    // Moves and turns the agent to the event; an agent with an emitter module
    // is restarted with the event's size, speed and colour (run at once when
    // immediate); one with neither is only placed. An agent with a VFX group
    // hands the values to the group, which restarts its emitters.
    static void TriggerEffectAgent(Agent* agent, const Vector3& position, const Vector3& direction, float speed,
                                   float size, const Color& color, const Color& effectColor, bool immediate);
    // Attached agent i follows its particle: orientation, position, mesh
    // scale; an emitter module on it is switched on and takes the values;
    // an agent with neither is shown.
    void UpdateAttachedAgent(int32_t index, const Vector3& position, const Vector3& direction,
                             const Quaternion& orientation, float scale, const Color& color);
    void EnableAttachedAgent(int32_t index, bool on);
    // Specified with no engine user named.
    static void PlaceAgent(Agent* agent, const Vector3& position, const Vector3& direction);

    // ---- key callbacks ----------------------------------------------------------------

    // Key row R's callback: takes the key's new value (its row's store,
    // clamp and change handling).
    template <int32_t R>
    void OnKeyRow(typename ParticleEmitterKeysArg<R>::Type value);

    // Stores a changed value and applies the change kind.
    template <class T, class V>
    void StoreKey(T& slot, const V& value, int32_t change) {
        const bool changed = !KeySame(slot, value);
        if (changed) slot = T(value);
        if (changed || change == ParticleEmitterKeys::kChange_always) OnKeyChanged(change);
    }
    template <class T, class V>
    void StoreKeyFlag(T& slot, const V& value, bool& flag) {
        if (KeySame(slot, value)) return;
        slot = T(value);
        flag = true;
    }
    void OnKeyChanged(int32_t change);
    // The state the callbacks write (the emitter always has one while they
    // are registered).
    ParticleEmitterState& State() { return *mpState; }

    void SetMaterialPropsKey(const Handle<PropertySet>& handle);
    void SetSpriteKey(const Handle<ParticleSprite>& handle);
    void SetSpriteAnimationsKey(const Set<Symbol>& names);
    void SetPropertiesKey(const Handle<ParticleProperties>& handle);
    void SetPropertyAnimationsKey(const Set<Symbol>& names);
    void SetColorsKey(const Set<Color>& colors);
    void SetAttachedAgentNamesKey(const DCArray<Symbol>& names);
    void SetLocalSpaceKey(bool on);
    void SetBlendModeKey(int32_t mode);
    void SetShaderDepthTestKey(bool on);
    void SetRandomizedBaseKey(float value);
    void SetRandomizedRandomKey(float value);
    void SetConeAnglesKey(const Vector2& angles);
    void SetWindFrequencyKey(float value);
    void SetTimeScaleKey(float value);
    void SetWindFlagKey(bool on);
    void SetEnabledKey(bool on);
    void SetNearFadeFullKey(float value);
    void SetNearFadeZeroKey(float value);
    void SetFarFadeZeroKey(float value);
    void SetFarFadeEndKey(float value);
    void SetRotationOffsetKey(float degrees);
    void SetRotationEnableKey(bool on);

    // The computed key flags (rotation, private, extra randoms).
    void RecomputeKeyFlags();
    bool ComputePrivate() const;

    // ---- members ----------------------------------------------------------------------

    ParticleManager* mpManager = nullptr;
    ParticleBucket* mpBucket = nullptr;
    Ptr<ParticleEmitterState> mpState;
    Ptr<Scene> mpScene;
    Ptr<Agent> mpAgent;
    WeakPtr<Agent> mParentAgent;
    Node* mpParentNode = nullptr;
    PropertySet* mpModuleProps = nullptr;
    PropertySet* mpMaterialProps = nullptr;
    Random mRandom;
    Vector3 mPrevPosition;
    Vector3 mAxis;
    ParticleBucketKey mKey;
    int32_t mSpawnShape = EnumEmitterSpawnShape::eEmitterSpawn_Box;
    int32_t mBoneSelection = EnumEmitterBoneSelection::eEmitterBoneSelection_All;
    int32_t mColorType = EnumEmitterColorType::eEmitterColorType_Constant;
    int32_t mTriggerEnable = EnumEmitterTriggerEnable::eEmitterTriggerEnable_None;
    int32_t mSpriteAnimationType = EnumEmitterSpriteAnimationType::eEmitterSpriteAnimationType_Linear;
    int32_t mSpriteAnimationSelection = EnumEmitterSpriteAnimationSelection::eEmitterSpriteAnimationSelection_Random;
    Vector3 mRotationAxisScale{1.0f, 1.0f, 1.0f};
    Vector3 mCameraFollowClamp{-1.0f, -1.0f, -1.0f};
    Vector3 mCameraFollowLerp{1.0f, 1.0f, 1.0f};
    Vector3 mLocalOffset;
    Quaternion mLocalRotation;
    Vector3 mVolumeMin, mVolumeMax, mVolumeSize, mVolumeCenter;
    Vector3 mVolumeSweep{1.0f, 1.0f, 1.0f};
    Vector3 mVolumeSweepOffset, mVolumeTaper;
    Vector3 mVolumeRandomWeight{1.0f, 1.0f, 1.0f};
    float mfSweep = 1.0f;
    float mfSweepOffset = 1.0f;
    float mfVolumeFill = 1.0f, mfBoneMinLength = 0.0f, mfBoneMaxLength = 999999.0f, mfSweepIndexRandom = 0.0f,
          mfRadialDirection = 0.0f;
    float mfConeScale = 1.0f;
    float mfAngleScale = 1.0f;
    float mfAlphaScale = 1.0f;
    bool mbSourceIsSelf = false;
    bool mbTriggered = false;
    bool mbForeignProps = false;
    bool mbPrivateBucket = false, mbRandomStartFraction = true, mbInterpolateSpawn = true, mbTargetIsCamera = false,
         mbApplyConnectsA = true, mbApplyConnectsB = false;
    bool mbDriverEnable = true;
    bool mbBoneOption1 = false, mbBoneOption2 = false;
    Vector3 mAngleAxisScale{1.0f, 1.0f, 1.0f};
    Vector3 mSpinAxisScale{1.0f, 1.0f, 1.0f};
    Vector2 mConeAngles;
    Set<Symbol> mPropertyAnimations;
    Set<Color> mColors;
    Set<Symbol> mSpriteAnimations;
    DCArray<int32_t> mPropertyAnimIndices;
    DCArray<int32_t> mSpriteFrames;
    DCArray<int32_t> mBones;
    DCArray<Symbol> mBoneNames;
    DCArray<Symbol> mAttachedAgentNames;
    DCArray<WeakPtr<Agent>> mAttachedAgents;
    DCArray<ParticlePropConnect> mPropConnectsA;
    DCArray<ParticlePropConnect> mPropConnectsB;
    float mfSizeScaleX = 1.0f, mfSizeScaleY = 1.0f;
    Symbol mLightGroupName;
    Color mTint{1.0f, 1.0f, 1.0f, 1.0f};
    int32_t mRandomSeed = 0;
    int32_t mSourceEmitterIndex = -1;
    int32_t mReservedCount = 0;
    int32_t mSpawnedCount = 0;
    int32_t mEmitIndex = 0;
    int32_t mSpriteFrame = 0;
    int32_t mLoopCounter = 0;
    float mfEffectScale = 1.0f;
    float mfEffectScale2 = 1.0f;
    float mfParentSize = 1.0f;
    float mfSpeedScale = 1.0f;
    float mfTimeScale = 1.0f;
    float mfTimeScale2 = 1.0f;
    float mfRetriggerDelay = -1.0f, mfRetriggerRandom = 0.0f;
    float mfCountdown = -1.0f;
    float mfRate = -1.0f, mfRateRandomMin = 1.0f, mfRateRandomMax = 1.0f, mfStartDelay = 0.0f, mfSpawnDistance = 0.0f,
          mfDuration = -1.0f, mfSpeedMin = 0.0f, mfSpeedMax = 0.0f, mfLifeMin = 1.0f, mfLifeMax = 1.0f;
    float mfLifeScale = 1.0f;
    float mfSpriteRateScale = 1.0f;
    float mfSpriteCycles = 1.0f;
    float mfSizeMin = 1.0f, mfSizeMax = 1.0f;
    float mfSizeScale = 1.0f;
    float mfSizeRandom = 1.0f, mfAngleMin = 0.0f, mfAngleMax = 0.0f, mfSpinMin = 0.0f, mfSpinMax = 0.0f;
    float mfSpinScale = 1.0f;
    float mfIntensityMin = 1.0f, mfIntensityMax = 1.0f;
    float mfIntensityScale = 1.0f;
    float mfKeyControl01 = 1.0f, mfKeyControl02 = 1.0f, mfKeyControl03 = 1.0f, mfKeyControl04 = 1.0f;
    float mfAlphaMin = 1.0f, mfAlphaMax = 1.0f, mfAlphaRandom = 1.0f, mfBounceMin = 1.0f, mfBounceMax = 1.0f,
          mfWobbleMin = 0.0f, mfWobbleMax = 0.0f, mfWobbleFrequencyMin = 0.0f, mfWobbleFrequencyMax = 0.0f,
          mfStateScaleBase = 10.0f, mfRadiusScale = 1.0f, mfStateScaleRandom = 0.0f, mfDragSpeed = -1.0f,
          mfVelocityInherit = 0.0f, mfSpawnOffsetInherit = 0.0f, mfParentSizeBlend = 0.0f, mfTintBlend = 0.0f;
    float mfEmitTime = 0.0f;
    float mfBurstTime = 0.0f;
    float mfBurstProgress = 0.0f;
    float mfConeCos = 1.0f;
    float mfSpeedTimeScale = 0.0f, mfEnableWeight = 0.0f;
    float mfConeRatioX = 0.0f, mfConeRatioY = 0.0f;
    // Off until the enabled key first switches the emitter on (which starts its run).
    bool mbEnabled = false, mbFollowCamera = false, mbFaceTarget = false;
    bool mbAgentVisible = true;
    bool mbParentVisible = false;
    bool mbHideWithAgent = true, mbFollowParentVisibility = false, mbKillOnDisable = false, mbAgent3DRotation = true,
         mbPrewarm = false, mbRandomSpinSign = true, mbStartWithEmitterRotation = false, mbLocalSpace = false,
         mbUseMeshScale = false, mbUseAgentRotation = true;
    bool mbTransformDirty = true;
    bool mbLightGroupDirty = true;
    bool mbEmitting = false;
    bool mbTargetDirty = false, mbAttachedAgentsDirty = false, mbSourceDirty = false, mbCollisionAgentDirty = false,
         mbKillAgentDirty = false, mbDeathAgentDirty = false, mbBirthAgentDirty = false, mbAttachNodeDirty = false;
    float mfScale = 1.0f;
    Vector3 mVolumeHalfExtents, mVolumeCenterScaled;
    bool mbTurbulenceFollowsAxis = true, mbWindFlag = false;
    Quaternion mWindRotation;
    float mfWindStrength = 0.0f;
    float mfWindForceScale = 1.0f;
    float mfWindStrengthRandom = 0.5f, mfWindFrequency = 1.0f;
    float mfWindSpeedScale = 1.0f;
    float mfWindAxisBias = 0.4f;
    Vector3 mWindFrom{0.0f, 1.0f, 0.0f}, mWindTo{0.0f, 1.0f, 0.0f};
    float mfWindMagnitude = 0.0f;
    float mfWindRate = 0.0f;
    float mfWindPhase = 1.1f;

private:
    void UpdateWind(float dt);
    void Emit(float dt, int32_t P, float M, const ParticleLODKey& lod, const ParticleProperties& properties,
              const ParticleSprite* sprite);

    template <class T, class V>
    static bool KeySame(const T& slot, const V& value) {
        if constexpr (std::is_same_v<T, Vector3>) {
            return (slot - value).LengthSquared() < 1e-8f;
        } else if constexpr (requires { slot.GetSize(); }) {
            if (slot.GetSize() != value.GetSize()) return false;
            for (int32_t i = 0; i < slot.GetSize(); ++i)
                if (!(slot[i] == value[i])) return false;
            return true;
        } else
            return slot == T(value);
    }
    bool mbRegistered = false;
};

QV_META_TYPE_NAME(ParticleEmitter, "class ParticleEmitter");
QV_META_DECLARE_TYPE(ParticleEmitter);
// The emitter lists of VFX groups: the pointee is never stored through them.
QV_META_DECLARE_TYPE(ParticleEmitter*);
QV_DECLARE_CONTAINER(DCArray<ParticleEmitter*>);
