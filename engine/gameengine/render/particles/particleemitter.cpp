// The particle emitter module: its module files, its attachment to an agent
// and its key callbacks, visibility and switching.
#include "gameengine/render/particles/particleemitter.h"

#include <cmath>

#include "gameengine/core/handles/handleobjectinfo.h"
#include "gameengine/core/math/random.h"
#include "gameengine/meta/system/callbacks/delegate.h"
#include "gameengine/meta/properties/propertyset.h"
#include "gameengine/render/particles/particlebucket.h"
#include "gameengine/render/particles/particlemanager.h"
#include "gameengine/render/particles/vfxgroup.h"
#include "gameengine/render/gfx/renderconfig.h"
#include "gameengine/render/renderobjects/rendermesh.h"
#include "gameengine/scene/world/agents/agent.h"
#include "gameengine/script/runtime/objects/locationinfo.h"
#include "gameengine/scene/world/scenes/scene.h"
#include "gameengine/scene/world/settings/scenerender.h"

namespace {

// Shared by every emitter in the process. Nothing in this file multiplies by it;
// SetGlobalSpawnFactor and GetGlobalSpawnFactor are its access here.
float gGlobalSpawnFactor = 1.0f;
// Null means no override: ShaderDepthFeature then asks RenderConfig. An installed query is called
// afresh on each use, so its answer may change between two key changes.
bool (*gFeatureQuery)() = nullptr;

bool ShaderDepthFeature() { return gFeatureQuery ? gFeatureQuery() : RenderConfig::IsFeatureEnabled(4); }

// The seed of an emitter that names none: the performance counter's, or the
// sequence's while seeds are deterministic.
uint32_t CounterSeed() { return Random::NextCounterSeed(); }

// The material set's keys and the emitter keys they stand for.
struct MaterialKeyBinding {
    const char* mpMaterialKey;
    uint64_t mEmitterKey;
};
// The right-hand values must equal keys in ParticleEmitterKeys::kRows. A value without a row makes
// FindRow return -1, and AddRowCallback then skips that material key without any message.
constexpr MaterialKeyBinding kMaterialKeys[] = {
    {"Material - Blend Mode", 0x4F6CB1531E12A481ull},
    {"Material - Particle Geometry Type", 0x5C5C9AED3827FBA1ull},
    {"Material - Particle Geometry Orient By Rotation", 0xE375A5FE44D1DEA8ull},
    {"Material - Particle Face Direction", 0xAC1C4687EAC6F188ull},
    {"Material - Particle Agent 3D Rotation", 0xE18AB91ACBAB58AFull},
};

// The agent's hidden state and its run-time visibility key (which the
// agent's own set inherits, so its visibility callbacks run).
void HideAgent(Agent* agent, bool hidden) {
    // The two flags have opposite senses: hidden true writes the visibility key as false. The key
    // write can come back into this emitter through SetAgentVisible, which is registered on the
    // agent's own set, so callers store their own state before calling here.
    Agent::SetHidden(agent, hidden);
    if (PropertySet* runtime = agent->mhRuntimeProps.GetObject())
        runtime->SetKeyValue(Agent::kRuntimeVisibleKey, !hidden);
}

// Linear scan, used while callbacks are being registered and not per particle. The result indexes
// kRows; -1 means the key has no row.
int32_t FindRow(uint64_t key) {
    for (int32_t i = 0; i < ParticleEmitterKeys::kRowCount; ++i)
        if (ParticleEmitterKeys::kRows[i].mKey == key) return i;
    return -1;
}

// The row's member-function delegate (its OnKeyRow) follows the key.
void AddRowCallback(PropertySet* set, Symbol key, ParticleEmitter* emitter, int32_t row) {
    // The delegate is bound to this emitter, so every set passed here must get RemoveAllCallbacks
    // with the same emitter before the emitter goes away. Detach does this for the module and
    // material sets.
    if (set && row >= 0)
        if (FunctionBase* callback = ParticleEmitterKeys::kRows[row].mpMakeCallback(emitter))
            set->AddKeyCallback(key, callback);
}

}  // namespace

constexpr MetaTypeFunctions ParticleEmitter::kTypeFunctions{
    &MetaTypeFunctionsOf<ParticleEmitter>::New,       &MetaTypeFunctionsOf<ParticleEmitter>::Delete,
    &MetaTypeFunctionsOf<ParticleEmitter>::Construct, &MetaTypeFunctionsOf<ParticleEmitter>::CopyConstruct,
    &MetaTypeFunctionsOf<ParticleEmitter>::Destroy,   nullptr,
};

void PtrModifyRefCount(ParticleEmitterState* state, int32_t delta) {
    if (!state) return;
    // fetch_add returns the count before the change, so adding delta gives the new count: 1 with
    // delta -1 gives 0, and the state is deleted. The acquire-release order makes other threads'
    // writes to the state visible to the thread that deletes it.
    if (state->mRefCount.fetch_add(delta, std::memory_order_acq_rel) + delta == 0) delete state;
}

int32_t ParticleEmitterState::GetParticleCapacity(int32_t quality, int32_t n) const {
    // Quality is clamped to 0..2, the three LOD entries this expression can select.
    const ParticleLODKey& lod = mLODKeys[quality < 0 ? 0 : quality > 2 ? 2 : quality];
    // A negative n stands for the state's own mCount; 0 is taken literally and gives a capacity of
    // 0.
    const float count = float(n < 0 ? mCount : n);
    const float strides = std::floor(float(mStride) * lod.mStrideScale + 0.5f);
    const float particles = std::floor(count * lod.mCountScale * mfMaxParticlesScale * mfCountScale + 0.5f);
    return int32_t(strides * particles);
}

// ---- module ---------------------------------------------------------------------------

ParticleEmitter::ParticleEmitter() { mRandom.SetSeed(CounterSeed(), 0, 0, 0); }

// Copies member by member, so a new member must be added to this list or the copy silently misses
// it; mbRegistered, for one, is not taken from the source. The copy shares the source's mpState,
// whose mpEmitter still names the source, and Detach uses that difference to recognise a copy.
ParticleEmitter::ParticleEmitter(const ParticleEmitter& o)
    : NodeListener(o),
      ParticleEmitterLinks(o),
      mpManager(o.mpManager),
      mpBucket(o.mpBucket),
      mpState(o.mpState),
      mpScene(o.mpScene),
      mpAgent(o.mpAgent),
      mParentAgent(o.mParentAgent),
      mpParentNode(o.mpParentNode),
      mpModuleProps(o.mpModuleProps),
      mpMaterialProps(o.mpMaterialProps),
      mRandom(o.mRandom),
      mPrevPosition(o.mPrevPosition),
      mAxis(o.mAxis),
      mKey(o.mKey),
      mSpawnShape(o.mSpawnShape),
      mBoneSelection(o.mBoneSelection),
      mColorType(o.mColorType),
      mTriggerEnable(o.mTriggerEnable),
      mSpriteAnimationType(o.mSpriteAnimationType),
      mSpriteAnimationSelection(o.mSpriteAnimationSelection),
      mRotationAxisScale(o.mRotationAxisScale),
      mCameraFollowClamp(o.mCameraFollowClamp),
      mCameraFollowLerp(o.mCameraFollowLerp),
      mLocalOffset(o.mLocalOffset),
      mLocalRotation(o.mLocalRotation),
      mVolumeMin(o.mVolumeMin),
      mVolumeMax(o.mVolumeMax),
      mVolumeSize(o.mVolumeSize),
      mVolumeCenter(o.mVolumeCenter),
      mVolumeSweep(o.mVolumeSweep),
      mVolumeSweepOffset(o.mVolumeSweepOffset),
      mVolumeTaper(o.mVolumeTaper),
      mVolumeRandomWeight(o.mVolumeRandomWeight),
      mfSweep(o.mfSweep),
      mfSweepOffset(o.mfSweepOffset),
      mfVolumeFill(o.mfVolumeFill),
      mfBoneMinLength(o.mfBoneMinLength),
      mfBoneMaxLength(o.mfBoneMaxLength),
      mfSweepIndexRandom(o.mfSweepIndexRandom),
      mfRadialDirection(o.mfRadialDirection),
      mfConeScale(o.mfConeScale),
      mfAngleScale(o.mfAngleScale),
      mfAlphaScale(o.mfAlphaScale),
      mbSourceIsSelf(o.mbSourceIsSelf),
      mbTriggered(o.mbTriggered),
      mbForeignProps(o.mbForeignProps),
      mbPrivateBucket(o.mbPrivateBucket),
      mbRandomStartFraction(o.mbRandomStartFraction),
      mbInterpolateSpawn(o.mbInterpolateSpawn),
      mbTargetIsCamera(o.mbTargetIsCamera),
      mbApplyConnectsA(o.mbApplyConnectsA),
      mbApplyConnectsB(o.mbApplyConnectsB),
      mbDriverEnable(o.mbDriverEnable),
      mbBoneOption1(o.mbBoneOption1),
      mbBoneOption2(o.mbBoneOption2),
      mAngleAxisScale(o.mAngleAxisScale),
      mSpinAxisScale(o.mSpinAxisScale),
      mConeAngles(o.mConeAngles),
      mPropertyAnimations(o.mPropertyAnimations),
      mColors(o.mColors),
      mSpriteAnimations(o.mSpriteAnimations),
      mPropertyAnimIndices(o.mPropertyAnimIndices),
      mSpriteFrames(o.mSpriteFrames),
      mBones(o.mBones),
      mBoneNames(o.mBoneNames),
      mAttachedAgentNames(o.mAttachedAgentNames),
      mAttachedAgents(o.mAttachedAgents),
      mPropConnectsA(o.mPropConnectsA),
      mPropConnectsB(o.mPropConnectsB),
      mfSizeScaleX(o.mfSizeScaleX),
      mfSizeScaleY(o.mfSizeScaleY),
      mLightGroupName(o.mLightGroupName),
      mTint(o.mTint),
      mRandomSeed(o.mRandomSeed),
      mSourceEmitterIndex(o.mSourceEmitterIndex),
      mReservedCount(o.mReservedCount),
      mSpawnedCount(o.mSpawnedCount),
      mEmitIndex(o.mEmitIndex),
      mSpriteFrame(o.mSpriteFrame),
      mLoopCounter(o.mLoopCounter),
      mfEffectScale(o.mfEffectScale),
      mfEffectScale2(o.mfEffectScale2),
      mfParentSize(o.mfParentSize),
      mfSpeedScale(o.mfSpeedScale),
      mfTimeScale(o.mfTimeScale),
      mfTimeScale2(o.mfTimeScale2),
      mfRetriggerDelay(o.mfRetriggerDelay),
      mfRetriggerRandom(o.mfRetriggerRandom),
      mfCountdown(o.mfCountdown),
      mfRate(o.mfRate),
      mfRateRandomMin(o.mfRateRandomMin),
      mfRateRandomMax(o.mfRateRandomMax),
      mfStartDelay(o.mfStartDelay),
      mfSpawnDistance(o.mfSpawnDistance),
      mfDuration(o.mfDuration),
      mfSpeedMin(o.mfSpeedMin),
      mfSpeedMax(o.mfSpeedMax),
      mfLifeMin(o.mfLifeMin),
      mfLifeMax(o.mfLifeMax),
      mfLifeScale(o.mfLifeScale),
      mfSpriteRateScale(o.mfSpriteRateScale),
      mfSpriteCycles(o.mfSpriteCycles),
      mfSizeMin(o.mfSizeMin),
      mfSizeMax(o.mfSizeMax),
      mfSizeScale(o.mfSizeScale),
      mfSizeRandom(o.mfSizeRandom),
      mfAngleMin(o.mfAngleMin),
      mfAngleMax(o.mfAngleMax),
      mfSpinMin(o.mfSpinMin),
      mfSpinMax(o.mfSpinMax),
      mfSpinScale(o.mfSpinScale),
      mfIntensityMin(o.mfIntensityMin),
      mfIntensityMax(o.mfIntensityMax),
      mfIntensityScale(o.mfIntensityScale),
      mfKeyControl01(o.mfKeyControl01),
      mfKeyControl02(o.mfKeyControl02),
      mfKeyControl03(o.mfKeyControl03),
      mfKeyControl04(o.mfKeyControl04),
      mfAlphaMin(o.mfAlphaMin),
      mfAlphaMax(o.mfAlphaMax),
      mfAlphaRandom(o.mfAlphaRandom),
      mfBounceMin(o.mfBounceMin),
      mfBounceMax(o.mfBounceMax),
      mfWobbleMin(o.mfWobbleMin),
      mfWobbleMax(o.mfWobbleMax),
      mfWobbleFrequencyMin(o.mfWobbleFrequencyMin),
      mfWobbleFrequencyMax(o.mfWobbleFrequencyMax),
      mfStateScaleBase(o.mfStateScaleBase),
      mfRadiusScale(o.mfRadiusScale),
      mfStateScaleRandom(o.mfStateScaleRandom),
      mfDragSpeed(o.mfDragSpeed),
      mfVelocityInherit(o.mfVelocityInherit),
      mfSpawnOffsetInherit(o.mfSpawnOffsetInherit),
      mfParentSizeBlend(o.mfParentSizeBlend),
      mfTintBlend(o.mfTintBlend),
      mfEmitTime(o.mfEmitTime),
      mfBurstTime(o.mfBurstTime),
      mfBurstProgress(o.mfBurstProgress),
      mfConeCos(o.mfConeCos),
      mfSpeedTimeScale(o.mfSpeedTimeScale),
      mfEnableWeight(o.mfEnableWeight),
      mfConeRatioX(o.mfConeRatioX),
      mfConeRatioY(o.mfConeRatioY),
      mbEnabled(o.mbEnabled),
      mbFollowCamera(o.mbFollowCamera),
      mbFaceTarget(o.mbFaceTarget),
      mbAgentVisible(o.mbAgentVisible),
      mbParentVisible(o.mbParentVisible),
      mbHideWithAgent(o.mbHideWithAgent),
      mbFollowParentVisibility(o.mbFollowParentVisibility),
      mbKillOnDisable(o.mbKillOnDisable),
      mbAgent3DRotation(o.mbAgent3DRotation),
      mbPrewarm(o.mbPrewarm),
      mbRandomSpinSign(o.mbRandomSpinSign),
      mbStartWithEmitterRotation(o.mbStartWithEmitterRotation),
      mbLocalSpace(o.mbLocalSpace),
      mbUseMeshScale(o.mbUseMeshScale),
      mbUseAgentRotation(o.mbUseAgentRotation),
      mbTransformDirty(o.mbTransformDirty),
      mbLightGroupDirty(o.mbLightGroupDirty),
      mbEmitting(o.mbEmitting),
      mbTargetDirty(o.mbTargetDirty),
      mbAttachedAgentsDirty(o.mbAttachedAgentsDirty),
      mbSourceDirty(o.mbSourceDirty),
      mbCollisionAgentDirty(o.mbCollisionAgentDirty),
      mbKillAgentDirty(o.mbKillAgentDirty),
      mbDeathAgentDirty(o.mbDeathAgentDirty),
      mbBirthAgentDirty(o.mbBirthAgentDirty),
      mbAttachNodeDirty(o.mbAttachNodeDirty),
      mfScale(o.mfScale),
      mVolumeHalfExtents(o.mVolumeHalfExtents),
      mVolumeCenterScaled(o.mVolumeCenterScaled),
      mbTurbulenceFollowsAxis(o.mbTurbulenceFollowsAxis),
      mbWindFlag(o.mbWindFlag),
      mWindRotation(o.mWindRotation),
      mfWindStrength(o.mfWindStrength),
      mfWindForceScale(o.mfWindForceScale),
      mfWindStrengthRandom(o.mfWindStrengthRandom),
      mfWindFrequency(o.mfWindFrequency),
      mfWindSpeedScale(o.mfWindSpeedScale),
      mfWindAxisBias(o.mfWindAxisBias),
      mWindFrom(o.mWindFrom),
      mWindTo(o.mWindTo),
      mfWindMagnitude(o.mfWindMagnitude),
      mfWindRate(o.mfWindRate),
      mfWindPhase(o.mfWindPhase) {}

ParticleEmitter::~ParticleEmitter() {
    // The emitter's own Detach stops it and drops its property callbacks, but does not touch the
    // node. The base class call below ends the node listening that RegisterPropertyCallbacks set
    // up with AddListener.
    Detach();
    mpScene = nullptr;
    NodeListener::Detach();
}

// Each row's mFile picks the set its default goes to: 0 base, 1 module, 2 material. Rows with
// another file number are skipped, and so are rows whose set is null, so a caller may pass only
// the sets it wants filled.
void ParticleEmitter::BuildDefaultSets(PropertySet* base, PropertySet* module, PropertySet* material) {
    PropertySet* const sets[] = {base, module, material};
    constexpr int32_t kSets = static_cast<int32_t>(sizeof(sets) / sizeof(sets[0]));
    for (int32_t i = 0; i < ParticleEmitterKeys::kRowCount; ++i) {
        const ParticleEmitterKeys::Row& row = ParticleEmitterKeys::kRows[i];
        if (row.mFile < 0 || row.mFile >= kSets) continue;
        if (PropertySet* set = sets[row.mFile]) row.mpWriteDefault(*set);
    }
}

void ParticleEmitter::CreateDefaultProperties(ResourceConcreteLocation* location) {
    PropertySet sets[3];
    BuildDefaultSets(&sets[0], &sets[1], &sets[2]);
    // kFiles and sets run in parallel, so kFileCount must not exceed the three sets and the files
    // must keep the order base, module, material.
    for (int32_t i = 0; i < ParticleEmitterKeys::kFileCount; ++i) {
        const int32_t parent = ParticleEmitterKeys::kFiles[i].mParent;
        // The parent is referred to by its file name and not by sets[parent], which is a local
        // that is gone when this function returns.
        if (parent >= 0) sets[i].AddParent(Handle<PropertySet>(Symbol(ParticleEmitterKeys::kFiles[parent].mpName)));
        PropertySet::CreateOrMergePropFile(location, String(ParticleEmitterKeys::kFiles[i].mpName), sets[i]);
    }
}

// Decides from the agent's property parents whether it gets an emitter and of which kind. An agent
// without a property set or a node gets none.
void ParticleEmitter::SetupAgentModule(Agent* agent, const Handle<PropertySet>& moduleProps) {
    PropertySet* props = agent ? agent->mhAgentProps.GetObject() : nullptr;
    if (!props || !agent->GetNode()) return;
    const Handle<PropertySet> material{Symbol(kMaterialFile)};
    // The material file is tested first, so a set that descends from both files gets one material
    // emitter and not two emitters. Both calls pass an empty handle, which makes the agent's own
    // set the source of the keys.
    if (props->IsMyParent(material, true))
        Create(agent, Handle<PropertySet>(), true);
    else if (props->IsMyParent(moduleProps, true))
        Create(agent, Handle<PropertySet>(), false);
}

// Returns null when there is no agent, no node, or the node refuses the data.
ParticleEmitter* ParticleEmitter::Create(Agent* agent, const Handle<PropertySet>& moduleProps, bool material) {
    Node* node = agent ? agent->GetNode() : nullptr;
    if (!node) return nullptr;
    auto* emitter = new ParticleEmitter();
    // The emitter is attached before its callbacks are registered, so key handlers already run on
    // an emitter that FindOnAgent can look up. Only a failed attach leaves it to be deleted here.
    if (!node->AddObjData(emitter, Symbol())) {
        delete emitter;
        return nullptr;
    }
    emitter->RegisterPropertyCallbacks(agent, moduleProps, material);
    // The agent's visibility as it stands now that every key is read, and
    // the parent its attachment names (set before the emitter existed).
    emitter->SetAgentVisible(!agent->mbHidden);
    emitter->OnNodeAttachmentChanged();
    return emitter;
}

ParticleEmitter* ParticleEmitter::FindOnAgent(Agent* agent) {
    Node* node = agent ? agent->GetNode() : nullptr;
    if (!node) return nullptr;
    return static_cast<ParticleEmitter*>(node->FindObjDataOfType(GetMetaClassDescription<ParticleEmitter>()));
}

int32_t ParticleEmitter::GetParticleQualityLevel() {
    const int32_t level = RenderConfig::GetQualityLevel();
    // Folds the render quality into the three tiers that index the LOD keys: 0 and 1 stay as they
    // are, any other level, such as 3, becomes 2.
    return level == 0 ? 0 : level == 1 ? 1 : 2;
}

void ParticleEmitter::SetGlobalSpawnFactor(float factor) { gGlobalSpawnFactor = factor; }

float ParticleEmitter::GetGlobalSpawnFactor() { return gGlobalSpawnFactor; }

void ParticleEmitter::SetFeatureQuery(bool (*query)()) { gFeatureQuery = query; }

// Binds the emitter to its agent, scene, manager and property sets, then pulls in every current
// key value. The state has to exist before the final CallAllCallbacks, because many handlers write
// into it.
void ParticleEmitter::RegisterPropertyCallbacks(Agent* agent, const Handle<PropertySet>& moduleProps,
                                                bool material) {
    // Runs once per emitter. A second call would register every delegate again and add the emitter
    // to the manager twice.
    if (mbRegistered || !agent) return;
    mbRegistered = true;
    mpAgent = agent;
    mpScene = agent->GetScene();
    if (Scene* scene = agent->GetScene())
        if (auto* manager = scene->GetParticleManager()) {
            mpManager = manager;
            manager->AddEmitter(this);
        }
    if (Node* node = agent->GetNode()) node->AddListener(this);
    mpState = new ParticleEmitterState();
    // A plain back pointer, not a counted reference. It marks this emitter as the state's owner,
    // in contrast to copies, and Detach clears it.
    mpState->mpEmitter = this;
    mpState->mSeedC = mpState->mSeedA = CounterSeed();
    mKey.mQualityTier = GetParticleQualityLevel();
    PropertySet* own = agent->mhAgentProps.GetObject();
    PropertySet* given = moduleProps.GetObject();
    // Keys come from the given set if it resolves, otherwise from the agent's own set. Either way
    // the visibility callback goes on the agent's own set, so mbForeignProps records whether
    // Detach has two sets to clean up.
    mpModuleProps = given ? given : own;
    mbForeignProps = own != mpModuleProps;
    // Stored before any callback can run, so SetAgentVisible compares against the agent's real
    // state and does not see a false change on its first call.
    mbAgentVisible = !agent->mbHidden;
    if (own) own->AddKeyCallback(Agent::kRuntimeVisibleKey, MakeMethodDelegate(this, &ParticleEmitter::SetAgentVisible));
    for (int32_t i = 0; i < ParticleEmitterKeys::kRowCount; ++i) {
        const ParticleEmitterKeys::Row& row = ParticleEmitterKeys::kRows[i];
        // Base rows are always wanted; the others only when their file matches the kind of
        // emitter. With material false, a module row compares false == false and is taken, while a
        // material row compares true == false and is skipped.
        const bool wanted = row.mFile == ParticleEmitterKeys::kFileBase ||
                            (row.mFile == ParticleEmitterKeys::kFileMaterial) == material;
        if (wanted) AddRowCallback(mpModuleProps, Symbol(row.mKey), this, i);
    }
    // Feeds the present values through the same handlers that later edits use. Doing it after the
    // loop means all handlers are in place before the first one runs.
    if (mpModuleProps) mpModuleProps->CallAllCallbacks(this);
}

// Undoes RegisterPropertyCallbacks. Stopping and leaving the bucket come first, since they need
// mpState, the attached agents and mReservedCount, which the later steps let go.
void ParticleEmitter::Detach() {
    // A copy (the state names another emitter) only lets go of what it
    // shares: it is counted in neither its source's bucket nor its manager.
    if (mpState && mpState->mpEmitter != this) {
        mpState = nullptr;
        mpAgent = nullptr;
        mpModuleProps = mpMaterialProps = nullptr;
        mpBucket = nullptr;
        mpManager = nullptr;
        mReservedCount = 0;
        return;
    }
    // With a positive enable weight SetActive does not count this as a stop, so attached agents
    // are then not switched off.
    if (SetActive(false, GatedEnableWeight())) mbEnabled = false;
    LeaveBucket();
    if (Agent* agent = mpAgent.get()) {
        if (PropertySet* own = agent->mhAgentProps.GetObject()) own->RemoveAllCallbacks(this);
        // When the emitter reads the agent's own set, the line above has already removed these
        // callbacks.
        if (mpModuleProps && mbForeignProps) mpModuleProps->RemoveAllCallbacks(this);
        mpAgent = nullptr;
    }
    mpModuleProps = nullptr;
    if (mpMaterialProps) {
        mpMaterialProps->RemoveAllCallbacks(this);
        mpMaterialProps = nullptr;
    }
    if (mpManager) {
        mpManager->RemoveEmitter(this);
        mpManager = nullptr;
    }
    if (mpState) {
        // The state is reference counted and can outlive this emitter through copies or through
        // the key's mpPrivateOwner and mpLocalSpace. Its node, agent and owner links are therefore
        // cleared before the reference is dropped. A null mpEmitter still differs from any copy's
        // address, so copies keep taking the branch at the top.
        mpState->mpAttachNode = nullptr;
        mpState->mpTargetNode = nullptr;
        mpState->mTargetAgent = nullptr;
        mpState->mpEmitter = nullptr;
        mpState = nullptr;
    }
}

// Only marks the transform as stale, so a node that moves several times in a row costs one flag
// write each time.
void ParticleEmitter::OnNodeChanged(Node*) { mbTransformDirty = true; }

// Resolves the parent again from the agent's attachment key. The old links are cleared first, so
// each early return leaves the emitter with no parent and not with an outdated one.
void ParticleEmitter::OnNodeAttachmentChanged() {
    mbSourceDirty = true;
    mParentAgent = nullptr;
    mpParentNode = nullptr;
    Agent* agent = mpAgent.get();
    if (!agent) return;
    LocationInfo info;
    PropertySet* props = agent->mhAgentProps.GetObject();
    // Parent sets are searched too, so an attachment inherited from a prototype set counts as
    // well.
    if (!props || !props->GetKeyValue(Symbol(Agent::kAttachmentKey), info, PropertySet::eSearch_Parents)) return;
    Agent* parent = Agent::FindAgent(Symbol(info.mAttachmentAgent));
    mParentAgent = parent;
    if (!parent) return;
    mpParentNode = Agent::FindNode(parent, info.mAttachmentNode).get();
    const bool visible = !parent->mbHidden;
    // Acts only when the parent's visibility differs from the last one seen. If the parent has
    // become hidden, the agent is hidden and SetAgentVisible(false) follows; where HideAgent's key
    // write has already delivered that value, the second call finds nothing new to trigger.
    if (mbFollowParentVisibility && visible != mbParentVisible) {
        mbParentVisible = visible;
        HideAgent(agent, !visible);
        SetAgentVisible(visible);
    }
}

// ---- accessors ------------------------------------------------------------------------

void ParticleEmitter::SetWorldPosition(const Vector3& position) {
    if (mpState) mpState->mTransform.mTrans = position;
}

Quaternion ParticleEmitter::GetWindRotation() const {
    // With the flag set, the wind rotation is combined with the emitter's current world rotation,
    // so it turns along with the emitter. Without a state there is no transform, and the wind
    // rotation is returned alone.
    if (mbTurbulenceFollowsAxis && mpState) return mpState->mTransform.mRot * mWindRotation;
    return mWindRotation;
}

float ParticleEmitter::GetDistanceToCamera() const {
    // A length cannot be negative, so callers can tell this value from a real distance.
    if (!mpState) return -1.0f;
    return (mpState->mTransform.mTrans - mpState->mCameraTransform.mTrans).Length();
}

// Reads and resets in one step, so each spawned particle is reported to one caller only; a second
// call straight after returns 0.
int32_t ParticleEmitter::TakeSpawnedCount() {
    const int32_t count = mSpawnedCount;
    mSpawnedCount = 0;
    return count;
}

// Quads and strips need full rotation in every case, streaks only when the state orients them by
// rotation. Attached agents with 3D rotation need it for any geometry except sprites.
bool ParticleEmitter::NeedsRotation3D() const {
    const int32_t g = mKey.mGeometryType;
    if (!mAttachedAgentNames.IsEmpty() && mbAgent3DRotation && g != EnumParticleGeometryType::eParticleGeometry_Sprite)
        return true;
    if (g == EnumParticleGeometryType::eParticleGeometry_Quad || g == EnumParticleGeometryType::eParticleGeometry_Strip)
        return true;
    return g == EnumParticleGeometryType::eParticleGeometry_Streak && mpState && mpState->mbOrientByRotation;
}

// An emitter may share a bucket only if every test here passes. Local space, overlap kill, a
// constraint, either strip geometry, turbulence, target lerp or flicker each make it private. A
// missing state passes the state tests. Turbulence and target lerp must be exactly zero, while a
// negative flicker still counts as off.
bool ParticleEmitter::ComputePrivate() const {
    const ParticleEmitterState* s = mpState.get();
    const int32_t g = mKey.mGeometryType;
    const bool shared = !mbLocalSpace && !mbPrivateBucket && !(s && s->mbOverlapKill) &&
                        (!s || s->mConstraintType == EnumEmitterConstraintType::eEmitterConstraintType_None) &&
                        g != EnumParticleGeometryType::eParticleGeometry_Strip &&
                        g != EnumParticleGeometryType::eParticleGeometry_StripFacing &&
                        (!s || (s->mfTurbulence == 0.0f && s->mfTargetLerp == 0.0f && s->mfColorFlicker <= 0.0f &&
                                s->mfAlphaFlicker <= 0.0f));
    return !shared;
}

// Must run after any change to a value that NeedsRotation3D or ComputePrivate reads. It updates
// the key but does not leave the bucket; that is up to the caller.
void ParticleEmitter::RecomputeKeyFlags() {
    mKey.mbRotation3D = NeedsRotation3D();
    mKey.mbPrivate = ComputePrivate();
    // A private key carries the emitter's own state, which no independently created emitter has; a
    // shared key carries none.
    mKey.mpPrivateOwner = mKey.mbPrivate ? mpState : Ptr<ParticleEmitterState>();
}

// Takes this emitter's share out of the bucket's totals. Since mpBucket is cleared, a run of key
// changes subtracts the share once, however many of them ask to leave.
void ParticleEmitter::LeaveBucket() {
    if (!mpBucket) return;
    mpBucket->mExpectedParticleCount -= mReservedCount;
    mpBucket->mEmitterCount -= 1;
    mpBucket = nullptr;
}

void ParticleEmitter::UpdateLightGroupName() {
    // An unlit emitter gets the default symbol whatever its group is called, so renaming the light
    // group of an unlit emitter does not move it out of its bucket.
    const Symbol name = mKey.mbLit ? mLightGroupName : Symbol();
    if (name != mKey.mLightGroup) {
        mKey.mLightGroup = name;
        LeaveBucket();
    }
    mbLightGroupDirty = false;
}

// Turns the two cone angles into the cosine of half the wider angle plus each axis's share of that
// angle. Angles of 90 and 45 degrees at scale 1 give w = 90, mfConeCos = cos(45 degrees) = 0.707,
// and ratios 1 and 0.5.
void ParticleEmitter::UpdateCone() {
    const float x = mfConeScale * mConeAngles.x;
    const float y = mfConeScale * mConeAngles.y;
    // Two angles of practically zero describe a straight line. They are handled apart because the
    // ratios below would otherwise divide by zero.
    if (std::fabs(x) < 1e-6f && std::fabs(y) < 1e-6f) {
        mfConeCos = 1.0f;
        mfConeRatioX = mfConeRatioY = 0.0f;
        return;
    }
    const float w = y > x ? y : x;
    mfConeCos = std::cos(w * 0.008726646f);
    mfConeRatioX = x / w;
    mfConeRatioY = y / w;
}

void ParticleEmitter::SetBlendOverride(int32_t mode) {
    // Any nonzero mode forces a nonzero blend mode to 0. The key loses its earlier value here, but
    // the property set still holds it.
    if (mode != 0 && mKey.mBlendMode != 0) {
        mKey.mBlendMode = 0;
        LeaveBucket();
        return;
    }
    // Reached with mode 0, or with a nonzero mode when the blend is already 0. Mode 1 then has
    // nothing left to do; the others announce the stored blend key as changed, so that its handler
    // puts the set's own value back.
    if (mode == 1 || !mpModuleProps) return;
    PropertySet::KeyInfo* info = nullptr;
    PropertySet* owner = nullptr;
    mpModuleProps->GetKeyInfo(Symbol(kBlendModeKey), &info, &owner, PropertySet::eKey_SearchParents);
    // The change is announced on behalf of the set that really holds the key, which may be a
    // parent of the module set. A key found nowhere leaves the blend mode alone.
    if (info) mpModuleProps->NotifyChange(PropertySet::eRuntime_KeyChanged, owner ? owner : mpModuleProps, info);
}

void ParticleEmitter::ReloadSprite() {
    // A sprite that cannot be unloaded is left alone, and the emitter then keeps its bucket.
    if (!mKey.mhSprite.CanUnload()) return;
    if (HandleObjectInfo* info = mKey.mhSprite.GetObjectInfo()) info->Unload();
    LeaveBucket();
}

void ParticleEmitter::SetStateVisible(bool visible) {
    if (mpState) mpState->mbVisible = visible;
}

// ---- key callbacks --------------------------------------------------------------------

void ParticleEmitter::OnKeyChanged(int32_t change) {
    switch (change) {
        case ParticleEmitterKeys::kChange_leave:
        case ParticleEmitterKeys::kChange_always:
            LeaveBucket();
            break;
        case ParticleEmitterKeys::kChange_transform:
            mbTransformDirty = true;
            break;
        case ParticleEmitterKeys::kChange_light:
            mbLightGroupDirty = true;
            break;
        case ParticleEmitterKeys::kChange_flags:
            RecomputeKeyFlags();
            LeaveBucket();
            break;
        case ParticleEmitterKeys::kChange_private: {
            // Compared before and after, so a value that moves without changing the private flag,
            // such as turbulence going from 0.2 to 0.5, keeps the bucket.
            const bool was = mKey.mbPrivate;
            RecomputeKeyFlags();
            if (was != mKey.mbPrivate) LeaveBucket();
            break;
        }
        case ParticleEmitterKeys::kChange_randoms: {
            // One nonzero wobble value is enough to ask for the extra randoms. Raising mfWobbleMax
            // from 0 to 0.2 flips the flag and leaves the bucket; going on to 0.5 does not.
            const bool extra =
                mfWobbleMin != 0.0f || mfWobbleMax != 0.0f || mfWobbleFrequencyMin != 0.0f || mfWobbleFrequencyMax != 0.0f;
            if (extra != mKey.mbExtraRandoms) {
                mKey.mbExtraRandoms = extra;
                LeaveBucket();
            }
            break;
        }
        default:
            break;
    }
}

void ParticleEmitter::SetMaterialPropsKey(const Handle<PropertySet>& handle) {
    // The same handle is ignored only if its set was resolved or the handle is empty. A set that
    // could not be resolved earlier is tried again when the key arrives once more.
    if (handle == mKey.mhMaterialProps && (mpMaterialProps || handle.IsEmpty())) return;
    // The old set must be let go before it is replaced, or its edits would go on driving this
    // emitter.
    if (mpMaterialProps) mpMaterialProps->RemoveAllCallbacks(this);
    mKey.mhMaterialProps = handle;
    mpMaterialProps = handle.GetObject();
    if (mpMaterialProps) {
        // Ties the material's own key names to the emitter's rows, so both sources end in the same
        // handlers. FindRow translates from one to the other.
        for (const MaterialKeyBinding& b : kMaterialKeys)
            AddRowCallback(mpMaterialProps, Symbol(b.mpMaterialKey), this, FindRow(b.mEmitterKey));
        mpMaterialProps->CallAllCallbacks(this);
    }
    LeaveBucket();
}

void ParticleEmitter::SetSpriteKey(const Handle<ParticleSprite>& handle) {
    if (handle == mKey.mhSprite) return;
    mKey.mhSprite = handle;
    // These frames belonged to the previous sprite and are dropped together with it.
    mSpriteFrames.Clear();
    LeaveBucket();
}

void ParticleEmitter::SetSpriteAnimationsKey(const Set<Symbol>& names) {
    // The casts select std::set's own comparison by content. Equal names return early and keep the
    // frames already worked out.
    if (static_cast<const std::set<Symbol, std::less<Symbol>, StdAllocator<Symbol>>&>(names) ==
        static_cast<const std::set<Symbol, std::less<Symbol>, StdAllocator<Symbol>>&>(mSpriteAnimations))
        return;
    mSpriteAnimations = names;
    // Only the emitter's own data changes here and not its key, so unlike a change of sprite this
    // does not leave the bucket.
    mSpriteFrames.Clear();
}

void ParticleEmitter::SetPropertiesKey(const Handle<ParticleProperties>& handle) {
    if (handle == mKey.mhProperties) return;
    mKey.mhProperties = handle;
    // The indices refer to the previous properties object, so they cannot be kept for the new one.
    mPropertyAnimIndices.Clear();
    LeaveBucket();
}

// Works like the sprite animation names: the same names keep the indices, different ones clear
// them, and the bucket stays in both cases.
void ParticleEmitter::SetPropertyAnimationsKey(const Set<Symbol>& names) {
    if (static_cast<const std::set<Symbol, std::less<Symbol>, StdAllocator<Symbol>>&>(names) ==
        static_cast<const std::set<Symbol, std::less<Symbol>, StdAllocator<Symbol>>&>(mPropertyAnimations))
        return;
    mPropertyAnimations = names;
    mPropertyAnimIndices.Clear();
}

void ParticleEmitter::SetColorsKey(const Set<Color>& colors) {
    // The argument may be mColors itself, and clearing it then would destroy the colors about to
    // be copied. The bucket is left in either case, because the set may already have been changed
    // in place.
    if (&colors != &mColors) {
        mColors.clear();
        for (const Color& c : colors)
            mColors.insert(c);
    }
    LeaveBucket();
}

// The same names again change nothing: the resolved agents stay and the
// emitter keeps its bucket.
void ParticleEmitter::SetAttachedAgentNamesKey(const DCArray<Symbol>& names) {
    if (KeySame(mAttachedAgentNames, names)) return;
    // The agents resolved from the old names go first. The dirty flag asks for a new lookup only
    // if there are names and an agent; an empty list simply ends with no attached agents.
    mAttachedAgents.Clear();
    mAttachedAgentNames = names;
    if (!names.IsEmpty() && mpAgent) mbAttachedAgentsDirty = true;
    // Needed after the names are stored, because NeedsRotation3D looks at whether the list is
    // empty.
    RecomputeKeyFlags();
    LeaveBucket();
}

void ParticleEmitter::SetLocalSpaceKey(bool on) {
    if (on == mbLocalSpace) return;
    // Stored before RecomputeKeyFlags, since ComputePrivate reads it: an emitter in local space is
    // always private.
    mbLocalSpace = on;
    mKey.mpLocalSpace = on ? mpState : Ptr<ParticleEmitterState>();
    RecomputeKeyFlags();
    LeaveBucket();
}

void ParticleEmitter::SetBlendModeKey(int32_t mode) {
    // The comparison comes first: "Add" again while "Alpha Add" is stored
    // still stores and leaves.
    if (mode == mKey.mBlendMode) return;
    mKey.mBlendMode = mode == 5 ? 8 : mode;
    LeaveBucket();
}

void ParticleEmitter::SetShaderDepthTestKey(bool on) {
    // While the feature is off the new value is dropped and not remembered, so the key keeps the
    // flag it had.
    if (!ShaderDepthFeature()) return;
    StoreKey(mKey.mbShaderDepthTest, on, ParticleEmitterKeys::kChange_leave);
}

namespace {
// Picks a new value between base * (1 - random) and base. Base 2 with random 0.25 gives 1.5 to 2,
// and a draw of 0.5 gives 2 * (1 - 0.25 * 0.5) = 1.75.
void RefreshRandomizedValue(ParticleEmitter& e) {
    // Drawn even if there is no state to store the result in, so each call moves the emitter's
    // random sequence on by the same amount.
    const float u = RandomRangeSampleWith(0.0f, 1.0f, e.mRandom);
    if (ParticleEmitterState* s = e.GetState())
        s->mfRandomizedValue = e.mfStateScaleBase * (1.0f - e.mfStateScaleRandom * (1.0f - u));
}
}  // namespace

void ParticleEmitter::SetRandomizedBaseKey(float value) {
    // Zero and negative bases become 1 rather than the nearest positive number.
    mfStateScaleBase = value <= 0.0f ? 1.0f : value;
    RefreshRandomizedValue(*this);
}

void ParticleEmitter::SetRandomizedRandomKey(float value) {
    // The upper limit of 0.99 keeps the randomized value above zero: at least one hundredth of the
    // base remains.
    mfStateScaleRandom = value < 0.0f ? 0.0f : value > 0.99f ? 0.99f : value;
    RefreshRandomizedValue(*this);
}

void ParticleEmitter::SetConeAnglesKey(const Vector2& angles) {
    const float dx = angles.x - mConeAngles.x, dy = angles.y - mConeAngles.y;
    // Compares squared distance, so changes shorter than 0.001 are ignored. The comparison is with
    // the stored angles, so many small steps still take effect once they add up to that much.
    if (dx * dx + dy * dy < 1e-6f) return;
    mConeAngles = angles;
    UpdateCone();
}

void ParticleEmitter::SetWindFrequencyKey(float value) {
    // The floor keeps the frequency positive, and with it the rate derived below for any positive
    // speed scale.
    mfWindFrequency = value < 0.001f ? 0.001f : value;
    mfWindRate = mfWindFrequency * mfWindSpeedScale;
}

void ParticleEmitter::SetTimeScaleKey(float value) {
    mfTimeScale = value < 0.0f ? 0.0f : value;
    // The state has its own copy of the time scale, which must follow the clamped value and not
    // the raw key.
    if (mpState) mpState->mfTimeScale = mfTimeScale;
}

void ParticleEmitter::SetWindFlagKey(bool on) {
    mbWindFlag = on;
    if (mpState) mpState->mfWindShare = on ? 1.0f : 0.0f;
}

void ParticleEmitter::SetEnabledKey(bool on) { SetEmitterEnabled(on); }

namespace {
// Stores a fade range as a factor, so that using it takes a multiplication and not a division.
// Full at 5 and zero at 1 give 1 / 4 = 0.25. Ranges under 0.001, including reversed ones with a
// negative length, give 1000.
float FadeInverse(float full, float zero) {
    const float length = full - zero;
    return 1.0f / (length < 0.001f ? 0.001f : length);
}
}  // namespace

void ParticleEmitter::SetNearFadeFullKey(float value) {
    State().mfNearFadeFull = value;
    // Computed from both stored ends, so the two near fade keys may arrive in either order and the
    // last one leaves the right factor.
    State().mfNearFadeInv = FadeInverse(State().mfNearFadeFull, State().mfNearFadeZero);
}

void ParticleEmitter::SetNearFadeZeroKey(float value) {
    State().mfNearFadeZero = value;
    State().mfNearFadeInv = FadeInverse(State().mfNearFadeFull, State().mfNearFadeZero);
}

void ParticleEmitter::SetFarFadeZeroKey(float value) {
    State().mfFarFadeZero = value;
    // The far end goes in as the first argument, so a zero of 50 and an end of 100 give 1 / 50 =
    // 0.02.
    State().mfFarFadeInv = FadeInverse(State().mfFarFadeEnd, State().mfFarFadeZero);
}

void ParticleEmitter::SetFarFadeEndKey(float value) {
    State().mfFarFadeEnd = value;
    State().mfFarFadeInv = FadeInverse(State().mfFarFadeEnd, State().mfFarFadeZero);
}

// The key is in degrees and the state holds radians: 90 becomes about 1.571.
void ParticleEmitter::SetRotationOffsetKey(float degrees) { State().mfRotationOffset = degrees * 0.017453292f; }

void ParticleEmitter::SetRotationEnableKey(bool on) { State().mfRotationEnable = on ? 1.0f : 0.0f; }

// ---- visibility and switching ---------------------------------------------------------------

void ParticleEmitter::SetAgentVisible(bool visible) {
    // Set ahead of the early return, so a call with unchanged visibility still picks up a changed
    // mbHideWithAgent. With that flag off the state stays visible even while the agent is hidden.
    if (mpState) mpState->mbVisible = mbHideWithAgent ? visible : true;
    if (visible == mbAgentVisible) return;
    ApplyTriggerVisibility(visible);
    mbAgentVisible = visible;
}

void ParticleEmitter::ApplyTriggerVisibility(bool visible) {
    // Only the two visibility modes link the agent's visibility to the emitter's switch. In any
    // other trigger mode the emitter runs on regardless.
    if (mTriggerEnable == EnumEmitterTriggerEnable::eEmitterTriggerEnable_AgentVis)
        SetEmitterEnabled(visible);
    else if (mTriggerEnable == EnumEmitterTriggerEnable::eEmitterTriggerEnable_AgentVisInvert)
        SetEmitterEnabled(!visible);
}

void ParticleEmitter::ApplyParentVisibility(bool visible) {
    // The last parent visibility seen is remembered, so repeated notices with the same value do
    // not touch the agent again.
    if (!mbFollowParentVisibility || visible == mbParentVisible) return;
    mbParentVisible = visible;
    if (Agent* agent = mpAgent.get()) HideAgent(agent, !visible);
    SetAgentVisible(visible);
}

void ParticleEmitter::SetEmitterEnabled(bool on) {
    // The driver gates what runs, but mbEnabled keeps the plain request, so the wish to be on
    // survives while the driver is off. It is stored after SetActive, which has to see the state
    // before the change.
    if (SetActive(on && mbDriverEnable, GatedEnableWeight())) mbEnabled = on;
}

void ParticleEmitter::SetEnableWeight(float weight) {
    // As with the switch, a driver that is off makes the weight count as 0 for now, while the
    // requested weight is what gets stored.
    if (SetActive(mbEnabled && mbDriverEnable, mbDriverEnable ? weight : 0.0f)) mfEnableWeight = weight;
}

void ParticleEmitter::SetTriggerEnable(int32_t mode) {
    if (mode == mTriggerEnable) return;
    mTriggerEnable = mode;
    Agent* agent = mpAgent.get();
    if (!agent) return;
    if (mode == EnumEmitterTriggerEnable::eEmitterTriggerEnable_AgentVis) {
        // The new mode takes effect at once from the agent's present visibility, without waiting
        // for the next change.
        SetEmitterEnabled(!agent->mbHidden);
    } else if (mode == EnumEmitterTriggerEnable::eEmitterTriggerEnable_AgentVisInvert) {
        SetEmitterEnabled(agent->mbHidden);
    } else {
        // Leaving the visibility modes goes back to the stored enable key, looked up through
        // parent sets as well. Without such a key the emitter is on.
        bool enabled = true;
        if (mpModuleProps) mpModuleProps->GetKeyValue(Symbol(kEnabledKey), enabled, PropertySet::eSearch_Parents);
        SetEmitterEnabled(enabled);
    }
}

// The single place where the emitter starts and stops. It compares the wanted state with
// IsActive(), so callers must store their new switch or weight only afterwards. False means there
// is no state and nothing was done; true does not mean that anything changed.
bool ParticleEmitter::SetActive(bool on, float weight) {
    ParticleEmitterState* s = mpState.get();
    if (!s) return false;
    // Either the switch or a positive weight keeps the emitter going: off with weight 0.3 is not a
    // stop, off with weight 0 is.
    const bool stop = !on && weight <= 0.0f;
    const bool active = IsActive();
    if (active && stop)
        for (int32_t i = 0; i < mAttachedAgents.GetSize(); ++i)
            EnableAttachedAgent(i, false);
    if (!active && !stop) {
        // Reseeding happens only on a real start. A nonzero mRandomSeed therefore repeats the same
        // sequence at every start, whereas 0 takes a new counter seed. The draws below must keep
        // their order, or a fixed seed would give a different effect.
        mRandom.SetSeed(mRandomSeed != 0 ? uint32_t(mRandomSeed) : CounterSeed(), 0, 0, 0);
        mfEmitTime = mfBurstTime = mfBurstProgress = 0.0f;
        s->mfOwed = 0.0f;
        mbSourceDirty = true;
        // The factor maps the full 32-bit range onto 0 to 0.99, so the head start always stays
        // below one.
        if (mbRandomStartFraction) s->mfOwed += float(mRandom.NextUInt()) * 2.3050234e-10f;
        // The factor is 1 / 2^32, which gives a start time from 0 to 1.
        s->mfTime = float(mRandom.NextUInt()) * 2.3283064e-10f;
        if (const ParticleSprite* sprite = mKey.mhSprite.GetObject())
            if (sprite->GetFrameCount() > 0)
                mSpriteFrame = ~int32_t(mRandom.NextUInt() % uint32_t(sprite->GetFrameCount()));
        mLoopCounter = 0;
    }
    // Done on every call and not just on a start, so the distance moved up to now is not taken for
    // movement after the switch.
    s->mPrevWorld = s->mWorld;
    mEmitIndex = 0;
    s->mbExpire = stop && mbKillOnDisable;
    // An emitter inside an event keeps its particles even with mbKillOnDisable. TriggerEffectAgent
    // stops and starts it in one go, and the particles of the previous event would otherwise
    // vanish each time.
    if (s->mbExpire && !mbTriggered) {
        if (mpBucket) mpBucket->RemoveParticlesOf(s);
        mEmitIndex = 0;
        mReservedCount = 0;
    }
    return true;
}

void ParticleEmitter::Restart() {
    const bool wasActive = IsActive();
    // The stop has to come before the start below. Without it a running emitter would still be
    // active there, and SetActive would skip the reseeding and the reset of its timers.
    if (SetActive(false, GatedEnableWeight())) mbEnabled = false;
    // Removed here directly, because SetActive removes particles only with mbKillOnDisable set.
    if (mpBucket && mpState) mpBucket->RemoveParticlesOf(mpState.get());
    mEmitIndex = mReservedCount = 0;
    if (SetActive(mbDriverEnable, GatedEnableWeight())) mbEnabled = mbDriverEnable;
    // An emitter that was off before and has a negative duration is switched off again, so
    // restarting it clears its particles without leaving it switched on.
    if (!wasActive && mfDuration < 0.0f)
        if (SetActive(false, GatedEnableWeight())) mbEnabled = false;
}

void ParticleEmitter::Trigger(bool immediate) {
    // Stops and starts like Restart, but live particles stay unless mbKillOnDisable is set, so one
    // burst can overlap the next.
    if (SetActive(false, GatedEnableWeight())) mbEnabled = false;
    if (SetActive(mbDriverEnable, GatedEnableWeight())) mbEnabled = mbDriverEnable;
    // A step of zero time runs the update now and not at the next frame. It needs a bucket, so an
    // emitter that has none yet waits for its regular update.
    if (immediate && mpBucket && mpState) Update(0.0f);
}

void ParticleEmitter::RemoveAllParticles() {
    // Clears particles and counters only; the switch is not touched, so an active emitter goes on
    // emitting.
    if (mpBucket && mpState) mpBucket->RemoveParticlesOf(mpState.get());
    mReservedCount = mEmitIndex = 0;
}

// ---- particle events ----------------------------------------------------------------------

namespace {

Quaternion FacingOf(const Vector3& direction) {
    const float lsq = direction.LengthSquared();
    // A direction shorter than about 1e-10 is passed on unscaled, which avoids dividing by zero.
    const Vector3 d = direction * (1.0f / (lsq < 1e-20f ? 1.0f : std::sqrt(lsq)));
    Quaternion q;
    q.SetDirection(d);
    return q;
}

void PlaceNode(Agent* agent, const Vector3& position, const Quaternion& rotation) {
    Node* node = agent ? agent->GetNode() : nullptr;
    if (!node) return;
    node->SetWorldRotation(rotation, false);
    node->SetWorldPosition(position);
}

Color Times(const Color& a, const Color& b) { return Color{a.r * b.r, a.g * b.g, a.b * b.b, a.a * b.a}; }

}  // namespace

// Plays an agent's effect once at the place of an event. A group on the agent takes precedence
// over a single emitter. The agent is moved before the checks, so it moves even when its effect is
// already inside an event and is not triggered again.
void ParticleEmitter::TriggerEffectAgent(Agent* agent, const Vector3& position, const Vector3& direction,
                                         float speed, float size, const Color& color, const Color& effectColor,
                                         bool immediate) {
    if (!agent) return;
    PlaceNode(agent, position, FacingOf(direction));
    if (VfxGroup* group = VfxGroup::FindOnAgent(agent)) {
        // A group already inside an event is not triggered again (see below).
        if (group->mbTriggered) return;
        group->mbTriggered = true;
        // The scales and the color go in before the restart, so an immediate update already uses
        // them.
        group->SetSpawnScaleB(size);
        group->SetSpawnScaleC(speed);
        group->SetSpawnColor(Times(color, effectColor));
        group->RestartEmitters(immediate);
        group->mbTriggered = false;
        return;
    }
    ParticleEmitter* e = FindOnAgent(agent);
    // An emitter already inside an event (its own birth agent, or a ring of
    // them) is not triggered again: that would run its update inside itself.
    if (!e || e->mbTriggered) return;
    // Does two jobs: it blocks a nested trigger, and it tells SetActive to keep the particles of
    // earlier events. It must be cleared again at the end, or this emitter could not be triggered
    // any more.
    e->mbTriggered = true;
    e->mfParentSize = size;
    e->mfSpeedScale = speed;
    e->mTint = Times(color, effectColor);
    if (e->SetActive(false, e->GatedEnableWeight())) e->mbEnabled = false;
    if (e->SetActive(e->mbDriverEnable, e->GatedEnableWeight())) e->mbEnabled = e->mbDriverEnable;
    if (immediate && e->mpBucket && e->mpState) e->Update(0.0f);
    e->mbTriggered = false;
}

// Lets an attached agent follow its particle: position, rotation, scale, color and speed, the
// speed being the length of direction. Missing agents and indices out of range are ignored.
void ParticleEmitter::UpdateAttachedAgent(int32_t index, const Vector3& position, const Vector3& direction,
                                          const Quaternion& orientation, float scale, const Color& color) {
    if (index < 0 || index >= mAttachedAgents.GetSize()) return;
    Agent* agent = mAttachedAgents[index].Get();
    if (!agent) return;
    const float length = direction.Length();
    // Zero, infinite, NaN or extremely long directions fall back to the z axis, so the node never
    // gets a rotation built from an invalid vector.
    const Vector3 d = std::isfinite(length) && length < 1e30f && length > 0.0f ? direction * (1.0f / length)
                                                                               : Vector3{0.0f, 0.0f, 1.0f};
    Quaternion rotation = orientation;
    // With 3D rotation on, the given orientation is used as it is; otherwise the agent faces along
    // its movement.
    if (!mbAgent3DRotation) rotation.SetDirection(d);
    PlaceNode(agent, position, rotation);
    const Color c = Times(color, mpState ? mpState->mEffectColor : Color{1, 1, 1, 1});
    // Applies to any agent with a mesh, whether or not it also carries a group or an emitter.
    if (RenderObject_Mesh* mesh = RenderObject_Mesh::FindForAgent(agent)) mesh->SetObjectScale(scale);
    if (VfxGroup* group = VfxGroup::FindOnAgent(agent)) {
        if (group->mbTriggered) return;
        group->mbTriggered = true;
        // Switched on only if both its switch and its weight are off, so a group that is already
        // running is not enabled anew at each update.
        if (!group->mbEnabled && group->mEnableWeight <= 0.0f) group->SetEnabledKey(true);
        group->SetSpawnScaleA(scale);
        group->SetSpawnScaleC(std::isfinite(length) ? length : 0.0f);
        group->SetSpawnColor(c);
        group->mbTriggered = false;
    } else if (ParticleEmitter* e = FindOnAgent(agent)) {
        e->mbTriggered = true;
        // Started only when idle. Starting it at each update would do no reseeding, but would
        // reset its emit index every time.
        if (!e->IsActive() && e->SetActive(e->mbDriverEnable, e->GatedEnableWeight())) e->mbEnabled = e->mbDriverEnable;
        e->mfEffectScale2 = scale;
        e->mfSpeedScale = std::isfinite(length) ? length : 0.0f;
        e->mTint = c;
        e->mbTriggered = false;
    } else {
        // An agent without any effect, such as a plain mesh, is simply shown; EnableAttachedAgent
        // hides it again.
        HideAgent(agent, false);
    }
}

// Switches whatever the agent carries, in the same order of precedence as UpdateAttachedAgent:
// group, then emitter, then the agent's own visibility. SetActive calls it with false for every
// attached agent when the emitter stops.
void ParticleEmitter::EnableAttachedAgent(int32_t index, bool on) {
    if (index < 0 || index >= mAttachedAgents.GetSize()) return;
    Agent* agent = mAttachedAgents[index].Get();
    if (!agent) return;
    if (VfxGroup* group = VfxGroup::FindOnAgent(agent)) {
        group->SetEnabledKey(on);
    } else if (ParticleEmitter* e = FindOnAgent(agent)) {
        // Set around the switch so that turning the emitter off lets its live particles run out,
        // even with mbKillOnDisable.
        e->mbTriggered = true;
        e->SetEmitterEnabled(on);
        e->mbTriggered = false;
    } else {
        HideAgent(agent, !on);
    }
}

void ParticleEmitter::PlaceAgent(Agent* agent, const Vector3& position, const Vector3& direction) {
    // Only moves and turns the agent; no effect is triggered and its visibility stays as it is.
    if (agent) PlaceNode(agent, position, FacingOf(direction));
}
