// EnvironmentLight: the creation rule, attaching and detaching, the key
// callbacks (compare, clamp, store, notify, invalidate), the world
// transform, tile tracking, the shadow state made on demand and the GI
// records by system index.
#include "gameengine/render/lighting/environmentlight.h"

#include <cmath>
#include <new>

#include "gameengine/app/globalprefsobject.h"
#include "gameengine/core/string.h"
#include "gameengine/meta/enumcatalogue.h"
#include "gameengine/meta/metahandle.h"
#include "gameengine/meta/propertyset.h"
#include "gameengine/render/lighting/environmentkeys.h"
#include "gameengine/render/lighting/lightmanager.h"
#include "gameengine/render/lighting/shadows/shadowatlas.h"
#include "gameengine/render/gfx/renderconfig.h"
#include "gameengine/render/pipeline/environmenttile.h"
#include "gameengine/scene/agent.h"
#include "gameengine/scene/scene.h"

namespace {

using namespace EnvironmentKeys;
using L = EnvironmentLight;

EnvironmentLight::VisibilitySizeQuery gVisibilitySize = nullptr;
const Symbol kRuntimeVisible("Runtime: Visible");
constexpr float kDegreesToRadians = 0.017453292f;

L* Light(void* object) { return static_cast<L*>(object); }

bool IsLocal(int32_t type) { return type == eLightEnvType_Point || type == eLightEnvType_Spot; }

// A NaN never counts as different.
bool Differs(float stored, float value) { return value == value && stored != value; }

float Clamp(float v, float lo, float hi) { return v < lo ? lo : v > hi ? hi : v; }

// ---- the callbacks ----------------------------------------------------------------

void OnInternalData(void* o, const K7LightEnvInternalData* v) { Light(o)->mInternalData = *v; }
void OnType(void* o, const EnumK7LightEnvType* v) { Light(o)->SetType(v->mVal); }
void OnMobility(void* o, const EnumK7LightEnvMobility* v) { Light(o)->SetMobility(v->mVal); }
void OnShadowType(void* o, const EnumK7LightEnvShadowType* v) { Light(o)->SetShadowType(v->mVal); }

void OnColor(void* o, const Color* v) {
    L* l = Light(o);
    const Color& c = l->mColor;
    if (c.r == v->r && c.g == v->g && c.b == v->b && c.a == v->a) return;
    l->mColor = *v;
    l->NotifyChanged();
}

// Stored when different, then told (and the cache reset when kInvalidate).
template <float L::*Field, bool kInvalidate = false>
void NotifyingFloat(void* o, const float* v) {
    L* l = Light(o);
    if (!Differs(l->*Field, *v)) return;
    l->*Field = *v;
    l->NotifyChanged();
    if (kInvalidate) l->InvalidateCache(true);
}

// The cache is reset first, then the value stored.
template <float L::*Field>
void InvalidatingFloat(void* o, const float* v) {
    L* l = Light(o);
    if (!Differs(l->*Field, *v)) return;
    l->InvalidateCache(true);
    l->*Field = *v;
}

template <float L::*Field>
void PlainFloat(void* o, const float* v) {
    Light(o)->*Field = *v;
}

void OnNPRBandThresholds(void* o, const Vector3* v) {
    L* l = Light(o);
    if ((*v - l->mNPRBandThresholds).LengthSquared() < 1e-8f) return;
    l->mNPRBandThresholds = *v;
    l->NotifyChanged();
}

void OnLocalPosition(void* o, const Vector3* v) { Light(o)->SetLocalPosition(*v); }

void OnLocalRotation(void* o, const Quaternion* v) {
    L* l = Light(o);
    if (l->mLocalRotation == *v) return;
    l->mLocalRotation = *v;
    l->OnNodeChanged(nullptr);
}

void OnPriority(void* o, const int32_t* v) { Light(o)->mPriority = *v; }

void OnDistanceFalloff(void* o, const float* v) {
    const float c = Clamp(*v, 0.00001f, 10.0f);
    NotifyingFloat<&L::mDistanceFalloff>(o, &c);
}

void OnSpotInner(void* o, const float* v) {
    const float r = Clamp(*v, 0.1f, 179.0f) * kDegreesToRadians;
    NotifyingFloat<&L::mSpotAngleInner>(o, &r);
}

void OnSpotOuter(void* o, const float* v) {
    const float r = Clamp(*v, 0.1f, 179.0f) * kDegreesToRadians;
    NotifyingFloat<&L::mSpotAngleOuter, true>(o, &r);
}

void OnShadowQuality(void* o, const EnumK7LightEnvShadowQuality* v) { Light(o)->mShadowQuality = v->mVal; }
void OnShadowSoftness(void* o, const float* v) {
    if (*v != *v) return;
    L* l = Light(o);
    const float softness = Clamp(*v, 0.0f, 100.0f);
    if (softness == l->mShadowSoftness) return;
    l->mShadowSoftness = softness;
    // The map's blur follows the softness: drawn again, its casters unchanged.
    l->RequestShadowRefresh();
}
void OnModulatedIntensity(void* o, const float* v) {
    if (*v == *v) Light(o)->mShadowModulatedIntensity = *v > 0.000001f ? *v : 0.000001f;
}
void OnShadowGobo(void* o, const Symbol* v) { Light(o)->mShadowGobo = *v; }

void OnGroups(void* o, const FlagsK7LightEnvGroupSet* v) {
    L* l = Light(o);
    if (l->mGroups == *v) return;
    l->mGroups = *v;
    l->InvalidateCache(true);
}

template <uint32_t kBit>
void OnStateBit(void* o, const bool* v) {
    L* l = Light(o);
    if (bool(l->mFlags & kBit) == *v) return;
    if (*v)
        l->mFlags |= kBit;
    else
        l->mFlags &= ~kBit;
    l->NotifyChanged();
    l->InvalidateCache(true);
}

void OnLODActive(void* o, const K7LightEnvLOD* v) {
    L* l = Light(o);
    const uint32_t flags = (l->mFlags & ~uint32_t(L::eFlag_LODMask)) | (uint32_t(v->mFlags.mFlags) & L::eFlag_LODMask);
    if (flags == l->mFlags) return;
    l->mFlags = flags;
    l->NotifyChanged();
    l->InvalidateCache(true);
}

void OnLODBehavior(void* o, const EnumK7LightEnvLODBehavior* v) { Light(o)->mLODBehavior = v->mVal; }
void OnHBAO(void* o, const EnumHBAOParticipationType* v) { Light(o)->mHBAOParticipationType = v->mVal; }
void OnBakeOnStatic(void* o, const EnumK7LightEnvBakeOnStatic* v) { Light(o)->mBakeOnStatic = v->mVal; }
void OnVisibleThresholdScale(void* o, const float* v) {
    if (*v == *v) Light(o)->mVisibleThresholdScale = *v > 0.0f ? *v : 0.0f;
}
void OnEnlightenBake(void* o, const EnumK7LightEnvEnlightenBakeBehavior* v) {
    Light(o)->mEnlightenBakeBehavior = v->mVal;
}

void OnTileVisible(void* o, const bool* v) { Light(o)->SetTileVisible(*v); }

template <class T>
void Bind(PropertySet* props, L* light, int32_t key, void (*call)(void*, const T*)) {
    props->AddKeyCallback(kLightKeys[key], new PrefsKeyCallback<T>(light, call), true);
}

void BindAll(PropertySet* p, L* l) {
    Bind<K7LightEnvInternalData>(p, l, eLight_InternalData, &OnInternalData);
    Bind<EnumK7LightEnvType>(p, l, eLight_Type, &OnType);
    Bind<EnumK7LightEnvMobility>(p, l, eLight_Mobility, &OnMobility);
    Bind<Color>(p, l, eLight_Color, &OnColor);
    Bind<float>(p, l, eLight_Intensity, &NotifyingFloat<&L::mIntensity>);
    Bind<float>(p, l, eLight_IntensityDimmer, &NotifyingFloat<&L::mIntensityDimmer>);
    Bind<float>(p, l, eLight_IntensityDiffuse, &NotifyingFloat<&L::mIntensityDiffuse>);
    Bind<float>(p, l, eLight_IntensitySpecular, &NotifyingFloat<&L::mIntensitySpecular>);
    Bind<float>(p, l, eLight_NPRBanding, &NotifyingFloat<&L::mNPRBanding>);
    Bind<Vector3>(p, l, eLight_NPRBandThresholds, &OnNPRBandThresholds);
    Bind<Vector3>(p, l, eLight_LocalPosition, &OnLocalPosition);
    Bind<Quaternion>(p, l, eLight_LocalRotation, &OnLocalRotation);
    Bind<float>(p, l, eLight_Radius, &NotifyingFloat<&L::mRadius, true>);
    Bind<float>(p, l, eLight_Wrap, &NotifyingFloat<&L::mWrap>);
    Bind<float>(p, l, eLight_Opacity, &NotifyingFloat<&L::mOpacity>);
    Bind<int32_t>(p, l, eLight_Priority, &OnPriority);
    Bind<float>(p, l, eLight_DistanceFalloff, &OnDistanceFalloff);
    Bind<float>(p, l, eLight_SpotAngleInner, &OnSpotInner);
    Bind<float>(p, l, eLight_SpotAngleOuter, &OnSpotOuter);
    Bind<EnumK7LightEnvShadowType>(p, l, eLight_ShadowType, &OnShadowType);
    Bind<EnumK7LightEnvShadowQuality>(p, l, eLight_ShadowQuality, &OnShadowQuality);
    Bind<float>(p, l, eLight_ShadowSoftness, &OnShadowSoftness);
    Bind<float>(p, l, eLight_ShadowModulatedIntensity, &OnModulatedIntensity);
    Bind<float>(p, l, eLight_ShadowNearClip, &InvalidatingFloat<&L::mShadowNearClip>);
    Bind<float>(p, l, eLight_ShadowDepthBias, &InvalidatingFloat<&L::mShadowDepthBias>);
    Bind<Symbol>(p, l, eLight_ShadowGobo, &OnShadowGobo);
    Bind<float>(p, l, eLight_ShadowGoboScaleU, &PlainFloat<&L::mShadowGoboScaleU>);
    Bind<float>(p, l, eLight_ShadowGoboScaleV, &PlainFloat<&L::mShadowGoboScaleV>);
    Bind<float>(p, l, eLight_ShadowGoboTranslateU, &PlainFloat<&L::mShadowGoboTranslateU>);
    Bind<float>(p, l, eLight_ShadowGoboTranslateV, &PlainFloat<&L::mShadowGoboTranslateV>);
    Bind<FlagsK7LightEnvGroupSet>(p, l, eLight_Groups, &OnGroups);
    Bind<bool>(p, l, eLight_Enabled, &OnStateBit<L::eFlag_Enabled>);
    Bind<bool>(p, l, eLight_EnabledGroup, &OnStateBit<L::eFlag_GroupEnabled>);
    Bind<K7LightEnvLOD>(p, l, eLight_LODActive, &OnLODActive);
    Bind<EnumK7LightEnvLODBehavior>(p, l, eLight_LODBehavior, &OnLODBehavior);
    Bind<EnumHBAOParticipationType>(p, l, eLight_HBAOParticipationType, &OnHBAO);
    Bind<EnumK7LightEnvBakeOnStatic>(p, l, eLight_BakeAllowedOnStatic, &OnBakeOnStatic);
    Bind<float>(p, l, eLight_VisibleThresholdScale, &OnVisibleThresholdScale);
    Bind<float>(p, l, eLight_ShadowMapQualityDistanceScale, &PlainFloat<&L::mShadowMapQualityDistanceScale>);
    Bind<float>(p, l, eLight_EnlightenIntensity, &NotifyingFloat<&L::mEnlightenIntensity>);
    Bind<EnumK7LightEnvEnlightenBakeBehavior>(p, l, eLight_EnlightenBakeBehavior, &OnEnlightenBake);
}

// A runtime value read as the creation rule reads it: absent or of another type is 0.
template <class T>
int32_t ReadValue(PropertySet* props, int32_t key) {
    T value;
    return props && props->GetKeyValue(kLightKeys[key], value, PropertySet::eSearch_Parents) ? int32_t(value.mVal)
                                                                                              : 0;
}

}  // namespace

// ---- GI records ---------------------------------------------------------------------

void EnlightenLightRecord::Release() {
    if (mRefCount.fetch_sub(1) != 1) return;
    delete[] mpData;
    delete this;
}

void EnvironmentLight::SetVisibilitySizeQuery(VisibilitySizeQuery query) { gVisibilitySize = query; }

// ---- lifetime -----------------------------------------------------------------------

EnvironmentLight::EnvironmentLight() { mEnlightenRecords.max_load_factor(1.0f); }

EnvironmentLight::EnvironmentLight(const EnvironmentLight& o)
    : NodeListener(),
      LightManagerModule(),
      ListNode<EnvironmentLight, 0>(),
      mpScene(o.mpScene),
      mType(o.mType),
      mMobility(o.mMobility),
      mShadowType(o.mShadowType),
      mShadowQuality(o.mShadowQuality),
      mLODBehavior(o.mLODBehavior),
      mBakeOnStatic(o.mBakeOnStatic),
      mWorldTransform(o.mWorldTransform),
      mShadowGobo(o.mShadowGobo),
      mColor(o.mColor),
      mIntensity(o.mIntensity),
      mIntensityDimmer(o.mIntensityDimmer),
      mIntensityDiffuse(o.mIntensityDiffuse),
      mIntensitySpecular(o.mIntensitySpecular),
      mNPRBanding(o.mNPRBanding),
      mNPRBandThresholds(o.mNPRBandThresholds),
      mWrap(o.mWrap),
      mRadius(o.mRadius),
      mOpacity(o.mOpacity),
      mDistanceFalloff(o.mDistanceFalloff),
      mSpotAngleInner(o.mSpotAngleInner),
      mSpotAngleOuter(o.mSpotAngleOuter),
      mShadowSoftness(o.mShadowSoftness),
      mEVSMBlur(o.mEVSMBlur),
      mShadowModulatedIntensity(o.mShadowModulatedIntensity),
      mShadowNearClip(o.mShadowNearClip),
      mShadowDepthBias(o.mShadowDepthBias),
      mShadowGoboScaleU(o.mShadowGoboScaleU),
      mShadowGoboScaleV(o.mShadowGoboScaleV),
      mShadowGoboTranslateU(o.mShadowGoboTranslateU),
      mShadowGoboTranslateV(o.mShadowGoboTranslateV),
      mVisibleThresholdScale(o.mVisibleThresholdScale),
      mPriority(o.mPriority),
      mGroups(o.mGroups),
      mFlags(o.mFlags),
      mHBAOParticipationType(o.mHBAOParticipationType),
      mShadowMapQualityDistanceScale(o.mShadowMapQualityDistanceScale),
      mEnlightenBakeBehavior(o.mEnlightenBakeBehavior),
      mEnlightenIntensity(o.mEnlightenIntensity),
      mLocalPosition(o.mLocalPosition),
      mLocalRotation(o.mLocalRotation),
      mInternalData(o.mInternalData) {
    mEnlightenRecords.max_load_factor(1.0f);
}

EnvironmentLight::~EnvironmentLight() {
    Detach();
    mpScene = nullptr;
}

void EnvironmentLight::CreateDefaultPropFile(ResourceConcreteLocation* location) { WriteLightFile(location); }

bool EnvironmentLight::IsSkippedOnAgent(Agent* agent) {
    PropertySet* props = agent ? agent->mhRuntimeProps.GetObject() : nullptr;
    const int32_t type = ReadValue<EnumK7LightEnvType>(props, eLight_Type);
    if (!IsLocal(type)) return false;
    if (ReadValue<EnumK7LightEnvMobility>(props, eLight_Mobility) == eLightEnvMobility_Static) return true;
    K7LightEnvLOD lod;
    if (!props || !props->GetKeyValue(kLightKeys[eLight_LODActive], lod, PropertySet::eSearch_Parents)) lod = {};
    const int32_t level = RenderConfig::GetQualityLevel();
    const uint32_t bit = level == 0 ? eFlag_LODHigh : level == 1 ? eFlag_LODMedium : eFlag_LODLow;
    return (uint32_t(lod.mFlags.mFlags) & bit) != 0;
}

void EnvironmentLight::CreateForAgent(Agent* agent, const Handle<PropertySet>& moduleProps) {
    PropertySet* props = agent ? agent->mhAgentProps.GetObject() : nullptr;
    Node* node = agent ? agent->GetNode() : nullptr;
    if (!props || !node || moduleProps.IsEmpty() || !props->IsMyParent(moduleProps, true)) return;
    if (IsSkippedOnAgent(agent)) return;
    auto* light = new EnvironmentLight();
    light->Attach(agent);
    if (!node->AddObjData(light, Symbol())) delete light;
}

EnvironmentLight* EnvironmentLight::FindForAgent(Agent* agent) {
    Node* node = agent ? agent->GetNode() : nullptr;
    return node ? node->GetObjData<EnvironmentLight>(Symbol(), false) : nullptr;
}

void EnvironmentLight::Attach(Agent* agent) {
    if (!agent || mpAgent) return;
    mpScene = agent->GetScene();
    mpLightManager = LightManager::Get(mpScene);
    mpAgent = agent;
    Node* node = agent->GetNode();
    mpTile = node ? EnvironmentTile::FindForNode(node->GetParent()) : nullptr;
    UpdateWorldTransform();
    if (node) node->AddListener(this);
    if (mpLightManager) mpLightManager->AddEnvironmentLight(this);
    if (mMobility != eLightEnvMobility_Moveable) SetLocksTransform(true);
    PropertySet* props = agent->mhAgentProps.GetObject();
    if (!props) return;
    BindAll(props, this);
    props->CallAllCallbacks(this);
}

void EnvironmentLight::Detach() {
    FreeShadowState();
    StopFollowingTile();
    if (mMobility != eLightEnvMobility_Moveable) SetLocksTransform(false);
    if (mpAgent) {
        if (PropertySet* props = mpAgent->mhAgentProps.GetObject()) props->RemoveAllCallbacks(this);
        NodeListener::Detach();
        mpAgent = nullptr;
    }
    if (mpLightManager) {
        mpLightManager->RemoveEnvironmentLight(this);
        mpLightManager = nullptr;
    }
    ReleaseEnlightenRecords();
}

void EnvironmentLight::ReleaseEnlightenRecords() {
    for (auto& entry : mEnlightenRecords)
        if (entry.second) entry.second->Release();
    mEnlightenRecords.clear();
}

// ---- names and transform -------------------------------------------------------------------

String EnvironmentLight::GetName() const { return mpAgent ? mpAgent->GetName() : String(); }
Symbol EnvironmentLight::GetNameSymbol() const { return mpAgent ? mpAgent->GetNameSymbol() : Symbol(); }

void EnvironmentLight::UpdateWorldTransform() {
    Node* node = mpAgent ? mpAgent->GetNode() : nullptr;
    if (!node) return;
    const Transform& global = node->GetGlobalTransform();
    mWorldTransform.mRot = global.mRot * mLocalRotation;
    mWorldTransform.mTrans = global.mTrans + mLocalPosition * global.mRot;
}

void EnvironmentLight::OnNodeChanged(Node* cause) {
    UpdateWorldTransform();
    NotifyChanged();
    InvalidateCache(cause == nullptr);
}

void EnvironmentLight::OnNodeAttachmentChanged() {
    Node* node = mpAgent ? mpAgent->GetNode() : nullptr;
    EnvironmentTile* tile = node ? EnvironmentTile::FindForNode(node->GetParent()) : nullptr;
    if (tile == mpTile) return;
    StopFollowingTile();
    mpTile = tile;
    // The set is held by its handle: the tile may go before the light does.
    mhTileProps = tile ? tile->GetAgentProperties() : Handle<PropertySet>();
    if (PropertySet* props = mhTileProps.GetObject()) {
        props->AddKeyCallback(kRuntimeVisible, new PrefsKeyCallback<bool>(this, &OnTileVisible), true);
        props->CallAllCallbacks(this);
    } else {
        mFlags |= eFlag_TileVisible;
    }
    InvalidateCache(true);
}

void EnvironmentLight::StopFollowingTile() {
    if (PropertySet* props = mhTileProps.GetObject()) props->RemoveAllCallbacks(this);
    mhTileProps = Handle<PropertySet>();
    mpTile = nullptr;
}

void EnvironmentLight::SetLocalPosition(const Vector3& position) {
    if ((position - mLocalPosition).LengthSquared() < 1e-8f) return;
    mLocalPosition = position;
    OnNodeChanged(nullptr);
}

void EnvironmentLight::SetTileVisible(bool visible) {
    if (visible)
        mFlags |= eFlag_TileVisible;
    else
        mFlags &= ~uint32_t(eFlag_TileVisible);
}

// ---- type, mobility, shadows ----------------------------------------------------------------

void EnvironmentLight::SetType(int32_t type) {
    if (type == mType) return;
    FreeShadowState();
    if (mpLightManager) mpLightManager->RemoveEnvironmentLight(this);
    mType = type;
    if (mpLightManager) mpLightManager->AddEnvironmentLight(this);
}

void EnvironmentLight::SetMobility(int32_t mobility) {
    if (mobility == mMobility) return;
    InvalidateCache(true);
    if (mpLightManager) mpLightManager->RemoveEnvironmentLight(this);
    mMobility = mobility;
    if (mpLightManager) mpLightManager->AddEnvironmentLight(this);
    SetLocksTransform(mobility != eLightEnvMobility_Moveable);
}

void EnvironmentLight::SetShadowType(int32_t type) {
    if (type == mShadowType) return;
    FreeShadowState();
    mShadowType = type;
    NotifyChanged();
}

void EnvironmentLight::FreeShadowState() {
    if (mpShadowState && mShadowType != eLightEnvShadowType_None) {
        if (IsLocal(mType))
            delete static_cast<EnvLightShadowCacheEntry*>(mpShadowState);
        else if (mType == eLightEnvType_DirectionalKey)
            delete static_cast<EnvLightCascadeCacheEntry*>(mpShadowState);
    }
    mpShadowState = nullptr;
}

EnvLightShadowCacheEntry* EnvironmentLight::GetLocalShadowState() {
    if (!IsLocal(mType) || mShadowType == eLightEnvShadowType_None) return nullptr;
    if (!mpShadowState) mpShadowState = new EnvLightShadowCacheEntry();
    return static_cast<EnvLightShadowCacheEntry*>(mpShadowState);
}

EnvLightCascadeCacheEntry* EnvironmentLight::GetDirectionalShadowState() {
    if (mType != eLightEnvType_DirectionalKey || mShadowType == eLightEnvShadowType_None) return nullptr;
    if (!mpShadowState) mpShadowState = new EnvLightCascadeCacheEntry();
    return static_cast<EnvLightCascadeCacheEntry*>(mpShadowState);
}

void EnvironmentLight::RequestShadowRefresh() {
    if (mpShadowState && mShadowType != eLightEnvShadowType_None && IsLocal(mType))
        static_cast<EnvLightShadowCacheEntry*>(mpShadowState)->mbRefreshRequested = true;
}

void EnvironmentLight::InvalidateCache(bool full) {
    if (mpShadowState && mShadowType != eLightEnvShadowType_None) {
        if (IsLocal(mType))
            static_cast<EnvLightShadowCacheEntry*>(mpShadowState)->Invalidate(full);
        else if (mType == eLightEnvType_DirectionalKey)
            static_cast<EnvLightCascadeCacheEntry*>(mpShadowState)->Invalidate(full);
    }
    for (auto& entry : mEnlightenRecords)
        if (entry.second) entry.second->mbNeedsUpdate = 1;
}

void EnvironmentLight::NotifyChanged() {
    if (mpLightManager) mpLightManager->OnEnvironmentLightChanged(this);
}

EnlightenLightRecord* EnvironmentLight::GetEnlightenLightRecord(void* giScene, int32_t index) {
    const int32_t size = gVisibilitySize ? gVisibilitySize(giScene, index, mType) : -1;
    if (size < 0) return nullptr;
    EnlightenLightRecord*& slot = mEnlightenRecords[index];
    if (slot && slot->mDataSize == size) return slot;
    auto* record = new EnlightenLightRecord();
    record->mDataSize = size;
    record->AddRef();
    EnlightenLightRecord* previous = slot;
    slot = record;
    if (previous) previous->Release();
    return record;
}

// ---- write-back of the baked record ------------------------------------------------------------

void EnvironmentLight::WriteBackInternalData() {
    Handle<PropertySet> scene = mpAgent ? Agent::GetSceneProperties(mpAgent) : Handle<PropertySet>();
    if (PropertySet* props = scene.GetObject()) props->SetKeyValue(kLightKeys[eLight_InternalData], mInternalData);
}

void EnvironmentLight::SetShadowLayer(int32_t quality, uint32_t layer) {
    if (quality < 0 || quality > 3) return;
    uint32_t& stored = mInternalData.mEntryForQuality[quality].mShadowLayer;
    if (stored == layer) return;
    stored = layer;
    WriteBackInternalData();
    NotifyChanged();
}

void EnvironmentLight::SetStationaryLightIndex(int32_t index) {
    if (mInternalData.mStationaryLightIndex == index) return;
    mInternalData.mStationaryLightIndex = index;
    WriteBackInternalData();
}

void EnvironmentLight::SetQualityEntryFlag(uint32_t mask, int32_t quality, bool on) {
    if (quality < 0 || quality > 3) return;
    auto& flags = mInternalData.mEntryForQuality[quality].mFlags.mFlags;
    if (((uint32_t(flags) & mask) == mask) == on) return;
    flags = on ? (flags | mask) : (flags & ~mask);
    WriteBackInternalData();
}

EnvLightDesc EnvironmentLight::GetDesc() const {
    EnvLightDesc d;
    d.mType = mType;
    d.mMobility = mMobility;
    d.mPosition = mWorldTransform.mTrans;
    d.mColor = mColor;
    d.mIntensity = mIntensity;
    d.mIntensityDimmer = mIntensityDimmer;
    d.mRadius = mRadius;
    d.mStateFlags = mFlags & 7u;
    d.mRotation = mWorldTransform.mRot;
    d.mSpotAngleInner = mSpotAngleInner;
    d.mSpotAngleOuter = mSpotAngleOuter;
    return d;
}
