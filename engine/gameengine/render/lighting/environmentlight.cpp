// EnvironmentLight: the creation rule, attaching and detaching, the key
// callbacks (compare, clamp, store, notify, invalidate), the world
// transform, tile tracking, the shadow state made on demand and the GI
// records by system index.
#include "gameengine/render/lighting/environmentlight.h"

#include <cmath>
#include <new>

#include "gameengine/core/base/string.h"
#include "gameengine/meta/system/callbacks/delegate.h"
#include "gameengine/meta/records/enumcatalogue.h"
#include "gameengine/meta/system/handles/metahandle.h"
#include "gameengine/meta/properties/propertyset.h"
#include "gameengine/render/lighting/environmentkeys.h"
#include "gameengine/render/lighting/lightmanager.h"
#include "gameengine/render/lighting/shadows/shadowatlas.h"
#include "gameengine/render/gfx/renderconfig.h"
#include "gameengine/render/pipeline/environmenttile.h"
#include "gameengine/scene/world/agents/agent.h"
#include "gameengine/scene/world/scenes/scene.h"

namespace {

using namespace EnvironmentKeys;
using L = EnvironmentLight;

// One query for the whole process, null until SetVisibilitySizeQuery is called. While it is null,
// GetEnlightenLightRecord takes the size as -1 and hands out no records.
EnvironmentLight::VisibilitySizeQuery gVisibilitySize = nullptr;
// Looked up in the properties of the tile, not of the light: OnNodeAttachmentChanged binds it to
// SetTileVisible.
const Symbol kRuntimeVisible("Runtime: Visible");
constexpr float kDegreesToRadians = 0.017453292f;

// Besides sorting the types, this decides which class mpShadowState points to:
// EnvLightShadowCacheEntry for local lights, EnvLightCascadeCacheEntry for the directional key
// light. The casts and deletes below rest on that answer.
bool IsLocal(int32_t type) { return type == eLightEnvType_Point || type == eLightEnvType_Spot; }

// A NaN fails both comparisons and comes back unchanged, so a caller that must keep NaN out has to
// test for it first.
float ClampTo(float v, float lo, float hi) { return v < lo ? lo : v > hi ? hi : v; }

// Each key's callback is a member delegate on the light (an optimized one:
// the functions are the light's own), taking the key's value type.
template <class T>
void Bind(PropertySet* props, L* light, int32_t key, void (L::*method)(T)) {
    // T is deduced from the method, so the callback's parameter fixes the value type expected
    // under the key. The light is passed as the owner, which is what lets Detach drop all its
    // bindings with one RemoveAllCallbacks(this).
    props->AddKeyCallback(kLightKeys[key], light, method, true);
}

// Binds each LightKey once, in enum order. A key that is added to the enum and the module file but
// not here would be stored in the properties and never reach the light.
void BindAll(PropertySet* p, L* l) {
    Bind(p, l, eLight_InternalData, &L::OnInternalData);
    Bind(p, l, eLight_Type, &L::OnType);
    Bind(p, l, eLight_Mobility, &L::OnMobility);
    Bind(p, l, eLight_Color, &L::OnColor);
    Bind(p, l, eLight_Intensity, &L::OnNotifyingFloat<&L::mIntensity>);
    Bind(p, l, eLight_IntensityDimmer, &L::OnNotifyingFloat<&L::mIntensityDimmer>);
    Bind(p, l, eLight_IntensityDiffuse, &L::OnNotifyingFloat<&L::mIntensityDiffuse>);
    Bind(p, l, eLight_IntensitySpecular, &L::OnNotifyingFloat<&L::mIntensitySpecular>);
    Bind(p, l, eLight_NPRBanding, &L::OnNotifyingFloat<&L::mNPRBanding>);
    Bind(p, l, eLight_NPRBandThresholds, &L::OnNPRBandThresholds);
    Bind(p, l, eLight_LocalPosition, &L::OnLocalPosition);
    Bind(p, l, eLight_LocalRotation, &L::OnLocalRotation);
    Bind(p, l, eLight_Radius, &L::OnNotifyingFloat<&L::mRadius, true>);
    Bind(p, l, eLight_Wrap, &L::OnNotifyingFloat<&L::mWrap>);
    Bind(p, l, eLight_Opacity, &L::OnNotifyingFloat<&L::mOpacity>);
    Bind(p, l, eLight_Priority, &L::OnPriority);
    Bind(p, l, eLight_DistanceFalloff, &L::OnDistanceFalloff);
    Bind(p, l, eLight_SpotAngleInner, &L::OnSpotAngleInner);
    Bind(p, l, eLight_SpotAngleOuter, &L::OnSpotAngleOuter);
    Bind(p, l, eLight_ShadowType, &L::OnShadowType);
    Bind(p, l, eLight_ShadowQuality, &L::OnShadowQuality);
    Bind(p, l, eLight_ShadowSoftness, &L::OnShadowSoftness);
    Bind(p, l, eLight_ShadowModulatedIntensity, &L::OnShadowModulatedIntensity);
    Bind(p, l, eLight_ShadowNearClip, &L::OnInvalidatingFloat<&L::mShadowNearClip>);
    Bind(p, l, eLight_ShadowDepthBias, &L::OnInvalidatingFloat<&L::mShadowDepthBias>);
    Bind(p, l, eLight_ShadowGobo, &L::OnShadowGobo);
    Bind(p, l, eLight_ShadowGoboScaleU, &L::OnPlainFloat<&L::mShadowGoboScaleU>);
    Bind(p, l, eLight_ShadowGoboScaleV, &L::OnPlainFloat<&L::mShadowGoboScaleV>);
    Bind(p, l, eLight_ShadowGoboTranslateU, &L::OnPlainFloat<&L::mShadowGoboTranslateU>);
    Bind(p, l, eLight_ShadowGoboTranslateV, &L::OnPlainFloat<&L::mShadowGoboTranslateV>);
    Bind(p, l, eLight_Groups, &L::OnGroups);
    Bind(p, l, eLight_Enabled, &L::OnStateBit<L::eFlag_Enabled>);
    Bind(p, l, eLight_EnabledGroup, &L::OnStateBit<L::eFlag_GroupEnabled>);
    Bind(p, l, eLight_LODActive, &L::OnLODActive);
    Bind(p, l, eLight_LODBehavior, &L::OnLODBehavior);
    Bind(p, l, eLight_HBAOParticipationType, &L::OnHBAOParticipationType);
    Bind(p, l, eLight_BakeAllowedOnStatic, &L::OnBakeOnStatic);
    Bind(p, l, eLight_VisibleThresholdScale, &L::OnVisibleThresholdScale);
    Bind(p, l, eLight_ShadowMapQualityDistanceScale, &L::OnPlainFloat<&L::mShadowMapQualityDistanceScale>);
    Bind(p, l, eLight_EnlightenIntensity, &L::OnNotifyingFloat<&L::mEnlightenIntensity>);
    Bind(p, l, eLight_EnlightenBakeBehavior, &L::OnEnlightenBakeBehavior);
}

// A runtime value read as the creation rule reads it: absent or of another type is 0.
template <class T>
int32_t ReadValue(PropertySet* props, int32_t key) {
    // value is read only when the lookup succeeded, so it needs no initial value. The parent
    // search matters because an agent that does not override a key still inherits the default from
    // the module's set.
    T value;
    return props && props->GetKeyValue(kLightKeys[key], value, PropertySet::eSearch_Parents) ? int32_t(value.mVal)
                                                                                              : 0;
}

}  // namespace

// ---- the key callbacks -------------------------------------------------------------

void EnvironmentLight::OnInternalData(K7LightEnvInternalData value) { mInternalData = value; }
// Type, mobility and shadow type go through their setters instead of being stored directly,
// because a change must also free or invalidate cached state and, for the first two, register the
// light with its manager again.
void EnvironmentLight::OnType(EnumK7LightEnvType value) { SetType(value.mVal); }
void EnvironmentLight::OnMobility(EnumK7LightEnvMobility value) { SetMobility(value.mVal); }
void EnvironmentLight::OnShadowType(EnumK7LightEnvShadowType value) { SetShadowType(value.mVal); }

// Compares exactly, so replaying the callbacks with an unchanged colour does not disturb the
// manager.
void EnvironmentLight::OnColor(Color value) {
    if (mColor.r == value.r && mColor.g == value.g && mColor.b == value.b && mColor.a == value.a) return;
    mColor = value;
    NotifyChanged();
}

void EnvironmentLight::OnNPRBandThresholds(Vector3 value) {
    // The limit is on the squared length, so moves shorter than 0.0001 are ignored: a step of
    // 0.00005 gives 2.5e-9. The comparison is with the stored value, so a series of tiny steps
    // still gets through once their sum is large enough.
    if ((value - mNPRBandThresholds).LengthSquared() < 1e-8f) return;
    mNPRBandThresholds = value;
    NotifyChanged();
}

void EnvironmentLight::OnLocalPosition(Vector3 value) { SetLocalPosition(value); }

void EnvironmentLight::OnLocalRotation(Quaternion value) {
    if (mLocalRotation == value) return;
    mLocalRotation = value;
    // The null cause marks the change as the light's own, which makes the invalidation a full one.
    OnNodeChanged(nullptr);
}

void EnvironmentLight::OnPriority(int32_t value) { mPriority = value; }
void EnvironmentLight::OnDistanceFalloff(float value) {
    // Clamped before it is handed on, so the stored falloff stays above zero: 0 becomes 0.00001
    // and 25 becomes 10.
    OnNotifyingFloat<&L::mDistanceFalloff>(ClampTo(value, 0.00001f, 10.0f));
}
void EnvironmentLight::OnSpotAngleInner(float degrees) {
    // The limits are degrees, so clamping must come before the conversion: 200 is cut to 179 and
    // stored as about 3.124 radians.
    OnNotifyingFloat<&L::mSpotAngleInner>(ClampTo(degrees, 0.1f, 179.0f) * kDegreesToRadians);
}
void EnvironmentLight::OnSpotAngleOuter(float degrees) {
    OnNotifyingFloat<&L::mSpotAngleOuter, true>(ClampTo(degrees, 0.1f, 179.0f) * kDegreesToRadians);
}

void EnvironmentLight::OnShadowQuality(EnumK7LightEnvShadowQuality value) { mShadowQuality = value.mVal; }

void EnvironmentLight::OnShadowSoftness(float value) {
    // True only for NaN, which ClampTo would let through. Once stored, a NaN would differ from
    // every later value, itself included.
    if (value != value) return;
    const float softness = ClampTo(value, 0.0f, 100.0f);
    // Compared after clamping: going from 100 to 150 yields 100 both times and asks for no redraw.
    if (softness == mShadowSoftness) return;
    mShadowSoftness = softness;
    // The map's blur follows the softness: drawn again, its casters unchanged.
    RequestShadowRefresh();
}

void EnvironmentLight::OnShadowModulatedIntensity(float value) {
    // NaN keeps the previous value, and zero or negative input becomes 0.000001, so the stored
    // intensity is always positive.
    if (value == value) mShadowModulatedIntensity = value > 0.000001f ? value : 0.000001f;
}

void EnvironmentLight::OnShadowGobo(Symbol value) { mShadowGobo = value; }

void EnvironmentLight::OnGroups(FlagsK7LightEnvGroupSet value) {
    if (mGroups == value) return;
    mGroups = value;
    // The cached shadow and GI data were made for the old groups, so they are dropped in full; the
    // manager is not notified here.
    InvalidateCache(true);
}

void EnvironmentLight::OnLODActive(K7LightEnvLOD value) {
    // The LOD bits share mFlags with the enabled, group and tile-visible bits. Only those under
    // eFlag_LODMask are replaced, and with no shift, so the eFlag_LOD values must sit at the same
    // positions as the bits in K7LightEnvLOD. IsSkippedOnAgent relies on the same layout.
    const uint32_t flags = (mFlags & ~uint32_t(eFlag_LODMask)) | (uint32_t(value.mFlags.mFlags) & eFlag_LODMask);
    if (flags == mFlags) return;
    mFlags = flags;
    NotifyChanged();
    InvalidateCache(true);
}

void EnvironmentLight::OnLODBehavior(EnumK7LightEnvLODBehavior value) { mLODBehavior = value.mVal; }
void EnvironmentLight::OnHBAOParticipationType(EnumHBAOParticipationType value) {
    mHBAOParticipationType = value.mVal;
}
void EnvironmentLight::OnBakeOnStatic(EnumK7LightEnvBakeOnStatic value) { mBakeOnStatic = value.mVal; }
void EnvironmentLight::OnVisibleThresholdScale(float value) {
    // NaN is ignored and a negative scale becomes 0.
    if (value == value) mVisibleThresholdScale = value > 0.0f ? value : 0.0f;
}
void EnvironmentLight::OnEnlightenBakeBehavior(EnumK7LightEnvEnlightenBakeBehavior value) {
    mEnlightenBakeBehavior = value.mVal;
}

// ---- GI records ---------------------------------------------------------------------

void EnlightenLightRecord::Release() {
    // fetch_sub returns the count before the decrement, so 1 means this was the last reference.
    // Exactly one thread can see that value, and it alone deletes the data and the record. A
    // caller must not touch the record after its own Release.
    if (mRefCount.fetch_sub(1) != 1) return;
    delete[] mpData;
    delete this;
}

void EnvironmentLight::SetVisibilitySizeQuery(VisibilitySizeQuery query) { gVisibilitySize = query; }

// ---- lifetime -----------------------------------------------------------------------

EnvironmentLight::EnvironmentLight() { mEnlightenRecords.max_load_factor(1.0f); }

// Copies the settings but none of the ties. The bases are built fresh and mpAgent, mpLightManager,
// mpTile, mhTileProps, mpShadowState and the GI records are left out, so the copy is not
// registered anywhere until it is attached itself. Sharing mpShadowState would have both lights
// delete it. A new setting must be added to this list by hand, or copies silently get its default.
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
    // Needed even for a light that was never handed to a node: CreateForAgent deletes an attached
    // light when the node refuses it, and the bindings to it must go before its memory does.
    Detach();
    mpScene = nullptr;
}

void EnvironmentLight::CreateDefaultPropFile(ResourceConcreteLocation* location) { WriteLightFile(location); }

// Decides before a light exists, reading the agent's runtime properties. Types that are not local
// are never skipped, static local lights always are, and the others are skipped when their LOD
// value has the bit of the current quality level set.
bool EnvironmentLight::IsSkippedOnAgent(Agent* agent) {
    PropertySet* props = agent ? agent->mhRuntimeProps.GetObject() : nullptr;
    const int32_t type = ReadValue<EnumK7LightEnvType>(props, eLight_Type);
    if (!IsLocal(type)) return false;
    if (ReadValue<EnumK7LightEnvMobility>(props, eLight_Mobility) == eLightEnvMobility_Static) return true;
    K7LightEnvLOD lod;
    // A failed lookup puts lod back to its default value, so the test below does not depend on
    // what the call may have left in it.
    if (!props || !props->GetKeyValue(kLightKeys[eLight_LODActive], lod, PropertySet::eSearch_Parents)) lod = {};
    const int32_t level = RenderConfig::GetQualityLevel();
    // Level 0 tests the high bit and 1 the medium bit; any other level falls to the low bit.
    const uint32_t bit = level == 0 ? eFlag_LODHigh : level == 1 ? eFlag_LODMedium : eFlag_LODLow;
    return (uint32_t(lod.mFlags.mFlags) & bit) != 0;
}

// Makes a light only for an agent whose properties have the module's set among their parents,
// which is how an agent shows that it uses this module. The cheap checks come first, so nothing is
// allocated for an agent that does not qualify.
void EnvironmentLight::CreateForAgent(Agent* agent, const Handle<PropertySet>& moduleProps) {
    PropertySet* props = agent ? agent->mhAgentProps.GetObject() : nullptr;
    Node* node = agent ? agent->GetNode() : nullptr;
    if (!props || !node || moduleProps.IsEmpty() || !props->IsMyParent(moduleProps, true)) return;
    if (IsSkippedOnAgent(agent)) return;
    auto* light = new EnvironmentLight();
    light->Attach(agent);
    // The node takes the light over when the call succeeds. On failure it is still ours, and its
    // destructor undoes the Attach above.
    if (!node->AddObjData(light, Symbol())) delete light;
}

EnvironmentLight* EnvironmentLight::FindForAgent(Agent* agent) {
    Node* node = agent ? agent->GetNode() : nullptr;
    // Uses the same default Symbol that CreateForAgent stores the light under; the two must change
    // together.
    return node ? node->GetObjData<EnvironmentLight>(Symbol(), false) : nullptr;
}

void EnvironmentLight::Attach(Agent* agent) {
    // A light serves one agent at a time: attaching again without Detach does nothing, so
    // listeners and callbacks are not added twice.
    if (!agent || mpAgent) return;
    mpScene = agent->GetScene();
    mpLightManager = LightManager::Get(mpScene);
    mpAgent = agent;
    Node* node = agent->GetNode();
    mpTile = node ? EnvironmentTile::FindForNode(node->GetParent()) : nullptr;
    // Works through mpAgent, so it must follow that assignment, and it comes before the manager is
    // told, so the light is not registered with a stale position.
    UpdateWorldTransform();
    if (node) node->AddListener(this);
    if (mpLightManager) mpLightManager->AddEnvironmentLight(this);
    // Lights that cannot move lock their transform. Detach releases the lock by the same test on
    // mMobility, and SetMobility keeps the two in step.
    if (mMobility != eLightEnvMobility_Moveable) SetLocksTransform(true);
    PropertySet* props = agent->mhAgentProps.GetObject();
    if (!props) return;
    BindAll(props, this);
    // Binding alone only covers later changes; this call pushes the current property values
    // through the callbacks. As the light is already registered, a type or mobility that differs
    // from the defaults moves it to its proper place through SetType and SetMobility.
    props->CallAllCallbacks(this);
}

// Undoes Attach and frees what the light gathered since. The agent and manager pointers are
// cleared as they are dealt with, so a second call, such as the destructor's after an explicit
// Detach, passes over those blocks.
void EnvironmentLight::Detach() {
    FreeShadowState();
    StopFollowingTile();
    if (mMobility != eLightEnvMobility_Moveable) SetLocksTransform(false);
    if (mpAgent) {
        // Must run while mpAgent is still set, as the property set is reached through it. A
        // callback left behind would call into a deleted light.
        if (PropertySet* props = mpAgent->mhAgentProps.GetObject()) props->RemoveAllCallbacks(this);
        // The qualified name is required: a plain Detach() would call this function again.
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
    // Gives up only the references held by the map. A record that someone else has also referenced
    // lives on until that holder releases it.
    for (auto& entry : mEnlightenRecords)
        if (entry.second) entry.second->Release();
    mEnlightenRecords.clear();
}

// ---- names and transform -------------------------------------------------------------------

String EnvironmentLight::GetName() const { return mpAgent ? mpAgent->GetName() : String(); }
Symbol EnvironmentLight::GetNameSymbol() const { return mpAgent ? mpAgent->GetNameSymbol() : Symbol(); }

void EnvironmentLight::UpdateWorldTransform() {
    Node* node = mpAgent ? mpAgent->GetNode() : nullptr;
    // Without an agent or node the last world transform is kept.
    if (!node) return;
    const Transform& global = node->GetGlobalTransform();
    mWorldTransform.mRot = global.mRot * mLocalRotation;
    // The local offset is turned by the node's rotation before it is added. With a node at (10, 0,
    // 0) and no rotation, an offset of (0, 2, 0) puts the light at (10, 2, 0); the node's scale is
    // not applied here.
    mWorldTransform.mTrans = global.mTrans + mLocalPosition * global.mRot;
}

// Reached from the node when it moves and from the light's own setters with a null cause. The
// transform is updated first, so a manager that reads the light during the notification sees the
// new one. Only a null cause asks for a full invalidation.
void EnvironmentLight::OnNodeChanged(Node* cause) {
    UpdateWorldTransform();
    NotifyChanged();
    InvalidateCache(cause == nullptr);
}

void EnvironmentLight::OnNodeAttachmentChanged() {
    Node* node = mpAgent ? mpAgent->GetNode() : nullptr;
    EnvironmentTile* tile = node ? EnvironmentTile::FindForNode(node->GetParent()) : nullptr;
    // Moving to another parent within the same tile needs no rebinding.
    if (tile == mpTile) return;
    // Must come before mpTile is set, since it clears that pointer, and before mhTileProps is
    // replaced, since the old set is where the callback has to be removed.
    StopFollowingTile();
    mpTile = tile;
    // The set is held by its handle: the tile may go before the light does.
    mhTileProps = tile ? tile->GetAgentProperties() : Handle<PropertySet>();
    if (PropertySet* props = mhTileProps.GetObject()) {
        props->AddKeyCallback(kRuntimeVisible, this, &EnvironmentLight::SetTileVisible, true);
        // Fetches the tile's present visibility at once instead of waiting for its next change.
        props->CallAllCallbacks(this);
    } else {
        // With no tile properties to follow, nothing would call SetTileVisible, so a light taken
        // out of a hidden tile would otherwise stay hidden.
        mFlags |= eFlag_TileVisible;
    }
    InvalidateCache(true);
}

void EnvironmentLight::StopFollowingTile() {
    // The handle yields null when the tile's set is already gone, and then there is nothing to
    // unbind.
    if (PropertySet* props = mhTileProps.GetObject()) props->RemoveAllCallbacks(this);
    mhTileProps = Handle<PropertySet>();
    mpTile = nullptr;
}

void EnvironmentLight::SetLocalPosition(const Vector3& position) {
    // Same 0.0001 distance limit as for the band thresholds; it spares the caches when an
    // animation writes the same position again.
    if ((position - mLocalPosition).LengthSquared() < 1e-8f) return;
    mLocalPosition = position;
    OnNodeChanged(nullptr);
}

// Changes only the bit in mFlags. Neither the manager nor the caches are told.
void EnvironmentLight::SetTileVisible(bool visible) {
    if (visible)
        mFlags |= eFlag_TileVisible;
    else
        mFlags &= ~uint32_t(eFlag_TileVisible);
}

// ---- type, mobility, shadows ----------------------------------------------------------------

void EnvironmentLight::SetType(int32_t type) {
    if (type == mType) return;
    // Must run while mType still holds the old type, since that picks the class to delete. The new
    // state is made by the getters when it is first asked for.
    FreeShadowState();
    // Removed under the old type and added under the new one, so a manager that sorts lights by
    // type finds the right value in mType both times.
    if (mpLightManager) mpLightManager->RemoveEnvironmentLight(this);
    mType = type;
    if (mpLightManager) mpLightManager->AddEnvironmentLight(this);
}

void EnvironmentLight::SetMobility(int32_t mobility) {
    if (mobility == mMobility) return;
    // Invalidating is enough here: the class of the shadow state does not depend on mobility, so
    // the object itself can stay.
    InvalidateCache(true);
    if (mpLightManager) mpLightManager->RemoveEnvironmentLight(this);
    mMobility = mobility;
    if (mpLightManager) mpLightManager->AddEnvironmentLight(this);
    SetLocksTransform(mobility != eLightEnvMobility_Moveable);
}

void EnvironmentLight::SetShadowType(int32_t type) {
    if (type == mShadowType) return;
    // FreeShadowState does nothing but clear the pointer once the type is None, so the old state
    // has to go before mShadowType changes, or switching shadows off would leak it.
    FreeShadowState();
    mShadowType = type;
    NotifyChanged();
}

// The pointer does not carry the concrete class, so the delete must cast back to what the getters
// created. This holds as long as mType and mShadowType are not changed while a state exists
// without calling this first.
void EnvironmentLight::FreeShadowState() {
    if (mpShadowState && mShadowType != eLightEnvShadowType_None) {
        if (IsLocal(mType))
            delete static_cast<EnvLightShadowCacheEntry*>(mpShadowState);
        else if (mType == eLightEnvType_DirectionalKey)
            delete static_cast<EnvLightCascadeCacheEntry*>(mpShadowState);
    }
    mpShadowState = nullptr;
}

// Creates the entry on first use and returns null for lights that are not local or cast no shadow.
// The light keeps ownership: a change of type or shadow type, or Detach, deletes the entry, so
// callers should fetch it again and not store the pointer.
EnvLightShadowCacheEntry* EnvironmentLight::GetLocalShadowState() {
    if (!IsLocal(mType) || mShadowType == eLightEnvShadowType_None) return nullptr;
    if (!mpShadowState) mpShadowState = new EnvLightShadowCacheEntry();
    return static_cast<EnvLightShadowCacheEntry*>(mpShadowState);
}

// The counterpart for the directional key light. Since the two getters accept different types,
// mpShadowState is never read as the wrong class.
EnvLightCascadeCacheEntry* EnvironmentLight::GetDirectionalShadowState() {
    if (mType != eLightEnvType_DirectionalKey || mShadowType == eLightEnvShadowType_None) return nullptr;
    if (!mpShadowState) mpShadowState = new EnvLightCascadeCacheEntry();
    return static_cast<EnvLightCascadeCacheEntry*>(mpShadowState);
}

// Lighter than InvalidateCache: it only raises a flag in an existing local entry and leaves the GI
// records alone. If no entry exists yet there is no map to redraw, so the request can be dropped.
void EnvironmentLight::RequestShadowRefresh() {
    if (mpShadowState && mShadowType != eLightEnvShadowType_None && IsLocal(mType))
        static_cast<EnvLightShadowCacheEntry*>(mpShadowState)->mbRefreshRequested = true;
}

// Passes the full flag to whichever shadow entry exists, without creating one.
void EnvironmentLight::InvalidateCache(bool full) {
    if (mpShadowState && mShadowType != eLightEnvShadowType_None) {
        if (IsLocal(mType))
            static_cast<EnvLightShadowCacheEntry*>(mpShadowState)->Invalidate(full);
        else if (mType == eLightEnvType_DirectionalKey)
            static_cast<EnvLightCascadeCacheEntry*>(mpShadowState)->Invalidate(full);
    }
    // Runs for lights without shadows too, since bounced light depends on the light itself and not
    // on its shadow type.
    for (auto& entry : mEnlightenRecords)
        if (entry.second) entry.second->mbNeedsUpdate = 1;
}

void EnvironmentLight::NotifyChanged() {
    // The manager is null before Attach and after Detach, so the setters can be used on a light
    // that is not attached.
    if (mpLightManager) mpLightManager->OnEnvironmentLightChanged(this);
}

// Returns the record for one GI system, replacing it when the size the query reports has changed:
// a record of 64 is kept while the answer is 64 and replaced when it becomes 128.
EnlightenLightRecord* EnvironmentLight::GetEnlightenLightRecord(void* giScene, int32_t index) {
    const int32_t size = gVisibilitySize ? gVisibilitySize(giScene, index, mType) : -1;
    // Tested before the map is touched, because operator[] would insert an empty slot for an index
    // that has no data.
    if (size < 0) return nullptr;
    EnlightenLightRecord*& slot = mEnlightenRecords[index];
    if (slot && slot->mDataSize == size) return slot;
    auto* record = new EnlightenLightRecord();
    record->mDataSize = size;
    // This reference belongs to the map slot. A caller that keeps the pointer beyond the next
    // change of size or Detach must add its own.
    record->AddRef();
    EnlightenLightRecord* previous = slot;
    slot = record;
    // Released only after the slot points to the new record, so the map never holds a pointer to a
    // deleted one.
    if (previous) previous->Release();
    return record;
}

// ---- write-back of the baked record ------------------------------------------------------------

void EnvironmentLight::WriteBackInternalData() {
    // Written to the scene's properties for this agent, not to mhAgentProps. Without an agent the
    // change stays in mInternalData only.
    Handle<PropertySet> scene = mpAgent ? Agent::GetSceneProperties(mpAgent) : Handle<PropertySet>();
    if (PropertySet* props = scene.GetObject()) props->SetKeyValue(kLightKeys[eLight_InternalData], mInternalData);
}

void EnvironmentLight::SetShadowLayer(int32_t quality, uint32_t layer) {
    // There is one entry for each quality from 0 to 3; anything else is ignored, which keeps the
    // index inside the array.
    if (quality < 0 || quality > 3) return;
    uint32_t& stored = mInternalData.mEntryForQuality[quality].mShadowLayer;
    if (stored == layer) return;
    stored = layer;
    // The stored value is updated first, because the whole mInternalData record is written back,
    // not just this field.
    WriteBackInternalData();
    NotifyChanged();
}

// Writes back like SetShadowLayer but does not notify the manager, so a manager that assigns these
// indices is not called back for it.
void EnvironmentLight::SetStationaryLightIndex(int32_t index) {
    if (mInternalData.mStationaryLightIndex == index) return;
    mInternalData.mStationaryLightIndex = index;
    WriteBackInternalData();
}

void EnvironmentLight::SetQualityEntryFlag(uint32_t mask, int32_t quality, bool on) {
    if (quality < 0 || quality > 3) return;
    auto& flags = mInternalData.mEntryForQuality[quality].mFlags.mFlags;
    // With several bits in the mask, the flag counts as on only when all of them are set. Flags
    // 0x1 and mask 0x3 are therefore not yet on, and turning it on gives 0x3; asking again changes
    // nothing and skips the write to the scene.
    if (((uint32_t(flags) & mask) == mask) == on) return;
    flags = on ? (flags | mask) : (flags & ~mask);
    WriteBackInternalData();
}

// A snapshot by value that does not follow later changes. Position and rotation are the world ones
// computed by UpdateWorldTransform, and the spot angles are in radians, unlike the properties they
// came from.
EnvLightDesc EnvironmentLight::GetDesc() const {
    EnvLightDesc d;
    d.mType = mType;
    d.mMobility = mMobility;
    d.mPosition = mWorldTransform.mTrans;
    d.mColor = mColor;
    d.mIntensity = mIntensity;
    d.mIntensityDimmer = mIntensityDimmer;
    d.mRadius = mRadius;
    // Only the lowest three bits of mFlags go out: 0x1D gives 5. Moving a flag across that border
    // in the enum changes what readers of the description see.
    d.mStateFlags = mFlags & 7u;
    d.mRotation = mWorldTransform.mRot;
    d.mSpotAngleInner = mSpotAngleInner;
    d.mSpotAngleOuter = mSpotAngleOuter;
    return d;
}
