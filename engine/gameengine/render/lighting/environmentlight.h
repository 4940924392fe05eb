// EnvironmentLight: the agent module of "module_env_light.prop". A point,
// spot, directional key, ambient or directional ambient light of the
// scene's light environment: the change-filtered copy of its agent's keys,
// its world transform kept in step with the agent's node, its place in the
// scene light manager's lists, the tile above it (whose "Runtime: Visible"
// it follows after a re-parenting), its shadow cache entry made on demand
// and one indirect-lighting record per GI system.
#pragma once

#include <atomic>
#include <cstdint>

#include <boost/unordered_map.hpp>

#include "gameengine/core/math/color.h"
#include "gameengine/core/handles/handle.h"
#include "gameengine/core/containers/linkedlist.h"
#include "gameengine/core/math/quaternion.h"
#include "gameengine/core/text/symbol.h"
#include "gameengine/core/math/transform.h"
#include "gameengine/core/math/vector.h"
#include "gameengine/meta/records/enumcatalogue.h"
#include "gameengine/meta/system/types/metaintrinsics.h"
#include "gameengine/meta/base/metatypename.h"
#include "gameengine/meta/hosted/node.h"
#include "gameengine/meta/records/recordcatalogue.h"
#include "gameengine/render/lighting/lightmanagermodule.h"
#include "gameengine/render/materials/k7lightselection.h"
#include "gameengine/render/renderobjects/rendermesh.h"

class Agent;
class EnvironmentTile;
class EnvLightCascadeCacheEntry;
class EnvLightShadowCacheEntry;
class K7GFXResource;
class LightManager;
class PropertySet;
class ResourceConcreteLocation;
class Scene;
class String;

// "EnvLight - Shadow Type" values (EnumK7LightEnvShadowType).
enum K7LightEnvShadowType : int32_t {
    eLightEnvShadowType_None = 0,
    eLightEnvShadowType_PerLight = 2,
    eLightEnvShadowType_Modulated = 3,
};

// "EnvLight - LOD Behavior" values (EnumK7LightEnvLODBehavior).
enum K7LightEnvLODBehavior : int32_t {
    eLightEnvLODBehavior_Disable = 0,
    eLightEnvLODBehavior_BakeOnly = 1,
};

// The indirect-lighting runtime's data of one light in one GI system;
// counted, freed (with its buffer and resources) by whoever drops the last
// reference.
struct EnlightenLightRecord {
    std::atomic<int32_t> mRefCount{0};
    K7GFXResource* mpResource = nullptr;
    K7GFXResource* mpResources[3] = {nullptr, nullptr, nullptr};
    uint8_t* mpData = nullptr;  // new[]-allocated by the runtime
    void* mpRuntimeWord = nullptr;
    int32_t mRuntimeValue = 0;
    int32_t mDataSize = 0;
    int32_t mRuntimeValues[2] = {0, 0};
    uint8_t mbNeedsUpdate = 1;

    void AddRef() { mRefCount.fetch_add(1); }
    void Release();
};

class EnvironmentLight : public NodeListener, public LightManagerModule, public ListNode<EnvironmentLight, 0> {
public:
    enum : uint32_t {
        eFlag_Enabled = 0x1,
        eFlag_TileVisible = 0x2,
        eFlag_GroupEnabled = 0x4,
        eFlag_LODHigh = 0x10000,
        eFlag_LODMedium = 0x20000,
        eFlag_LODLow = 0x40000,
        eFlag_LODMask = 0x70000,
    };
    // Bit 1 of a quality entry's flags: the light's shadow is applied
    // modulated at that quality (the gather of the visible lights and the
    // deferred shadows read the same bit).
    static constexpr uint32_t kQualityEntryModulated = 0x2;

    // The GI runtime's answer for a GI scene and system index: the byte size
    // of a light type's visibility data, or -1 when the index holds no
    // system. A seam: the indirect-lighting runtime installs it; without it
    // every light answers no record.
    using VisibilitySizeQuery = int32_t (*)(void* giScene, int32_t systemIndex, int32_t lightType);
    static void SetVisibilitySizeQuery(VisibilitySizeQuery query);

    EnvironmentLight();
    // A copy keeps the source's settings and scene but starts detached: no
    // agent, manager, tile, links, listener, lock, GI records or shadow state.
    EnvironmentLight(const EnvironmentLight& other);
    EnvironmentLight& operator=(const EnvironmentLight&) = delete;
    ~EnvironmentLight() override;

    // The writer "env_light".
    static void CreateDefaultPropFile(ResourceConcreteLocation* location);
    // The set-up routine "EnvironmentLight".
    static void CreateForAgent(Agent* agent, const Handle<PropertySet>& moduleProps);
    static bool IsSkippedOnAgent(Agent* agent);
    // Test double's entry: the engine never calls this; tests find the agent's module through it.
    static EnvironmentLight* FindForAgent(Agent* agent);

    void Attach(Agent* agent);
    void Detach();
    void DetachFromLightManager() override { Detach(); }

    void OnNodeChanged(Node* cause) override;
    void OnNodeAttachmentChanged() override;

    // Specified with no engine user named.
    Agent* GetAgent() const { return mpAgent; }
    // Test double's entry: the engine never calls this; tests read the light manager the module registered with.
    LightManager* GetLightManager() const { return mpLightManager; }
    EnvironmentTile* GetTile() const { return mpTile; }
    String GetName() const;
    Symbol GetNameSymbol() const;
    EnvLightShadowCacheEntry* GetLocalShadowState();
    EnvLightCascadeCacheEntry* GetDirectionalShadowState();
    bool HasShadowState() const { return mpShadowState != nullptr; }
    EnlightenLightRecord* GetEnlightenLightRecord(void* giScene, int32_t index);
    void InvalidateCache(bool full);
    // Asks for the light's shadow map to be drawn again at its next update
    // (a point or spot light with shadow data; nothing otherwise).
    void RequestShadowRefresh();
    void NotifyChanged();

    // Specified with no engine user named.
    void SetShadowLayer(int32_t quality, uint32_t layer);
    // Specified with no engine user named.
    void SetStationaryLightIndex(int32_t index);
    // Specified with no engine user named.
    void SetQualityEntryFlag(uint32_t mask, int32_t quality, bool on);
    // Specified with no engine user named.
    void SetQualityEntryBit1(int32_t quality, bool on) { SetQualityEntryFlag(1, quality, on); }
    // Specified with no engine user named.
    void SetQualityEntryBit2(int32_t quality, bool on) { SetQualityEntryFlag(2, quality, on); }

    // The light as the light scene copies it (type, position, colour,
    // radius, state bits, rotation and cone).
    EnvLightDesc GetDesc() const;

    // The key callbacks' work (public for the callbacks' table).
    void SetType(int32_t type);
    void SetMobility(int32_t mobility);
    void SetShadowType(int32_t type);
    void SetTileVisible(bool visible);
    // "EnvLight - Local Position": changes below a squared distance of 1e-8 do nothing.
    void SetLocalPosition(const Vector3& position);
    void FreeShadowState();
    void UpdateWorldTransform();
    void StopFollowingTile();

    // The key callbacks, each bound as a member delegate taking the key's
    // value type; "Runtime: Visible" of a followed tile calls SetTileVisible.
    // Floats compare before storing, and a NaN never counts as different.
    void OnInternalData(K7LightEnvInternalData value);
    void OnType(EnumK7LightEnvType value);
    void OnMobility(EnumK7LightEnvMobility value);
    void OnColor(Color value);
    void OnNPRBandThresholds(Vector3 value);
    void OnLocalPosition(Vector3 value);
    void OnLocalRotation(Quaternion value);
    void OnPriority(int32_t value);
    void OnDistanceFalloff(float value);
    void OnSpotAngleInner(float degrees);
    void OnSpotAngleOuter(float degrees);
    void OnShadowType(EnumK7LightEnvShadowType value);
    void OnShadowQuality(EnumK7LightEnvShadowQuality value);
    void OnShadowSoftness(float value);
    void OnShadowModulatedIntensity(float value);
    void OnShadowGobo(Symbol value);
    void OnGroups(FlagsK7LightEnvGroupSet value);
    void OnLODActive(K7LightEnvLOD value);
    void OnLODBehavior(EnumK7LightEnvLODBehavior value);
    void OnHBAOParticipationType(EnumHBAOParticipationType value);
    void OnBakeOnStatic(EnumK7LightEnvBakeOnStatic value);
    void OnVisibleThresholdScale(float value);
    void OnEnlightenBakeBehavior(EnumK7LightEnvEnlightenBakeBehavior value);
    // Stored when different, then the manager told (and the cache reset
    // when kInvalidate).
    template <float EnvironmentLight::*Field, bool kInvalidate = false>
    void OnNotifyingFloat(float value) {
        if (value != value || this->*Field == value) return;
        this->*Field = value;
        NotifyChanged();
        if (kInvalidate) InvalidateCache(true);
    }
    // The cache reset first, then the value stored.
    template <float EnvironmentLight::*Field>
    void OnInvalidatingFloat(float value) {
        if (value != value || this->*Field == value) return;
        InvalidateCache(true);
        this->*Field = value;
    }
    template <float EnvironmentLight::*Field>
    void OnPlainFloat(float value) {
        this->*Field = value;
    }
    // "EnvLight - Enabled" and "EnvLight - Enabled Group": when the bit
    // changes, the manager is told and the cache reset.
    template <uint32_t kBit>
    void OnStateBit(bool on) {
        if (bool(mFlags & kBit) == on) return;
        mFlags = on ? (mFlags | kBit) : (mFlags & ~kBit);
        NotifyChanged();
        InvalidateCache(true);
    }

    Scene* mpScene = nullptr;
    Agent* mpAgent = nullptr;
    EnvironmentTile* mpTile = nullptr;
    LightManager* mpLightManager = nullptr;
    int32_t mType = 0;
    int32_t mMobility = 0;
    int32_t mShadowType = 0;
    int32_t mShadowQuality = 0;
    int32_t mLODBehavior = 0;
    int32_t mBakeOnStatic = 0;
    Transform mWorldTransform;
    Symbol mShadowGobo;
    Color mColor{0.0f, 0.0f, 0.0f, 1.0f};
    float mIntensity = 0.0f;
    float mIntensityDimmer = 0.0f;
    float mIntensityDiffuse = 0.0f;
    float mIntensitySpecular = 0.0f;
    float mNPRBanding = 0.0f;
    Vector3 mNPRBandThresholds;
    float mWrap = 0.0f;
    float mRadius = 0.0f;
    float mOpacity = 0.0f;
    float mDistanceFalloff = 1.0f;
    float mSpotAngleInner = 0.0f;
    float mSpotAngleOuter = 0.0f;
    float mShadowSoftness = 0.0f;
    // The blur of the key light's converted cascade moments, apart from the
    // shadow's filter softness above: above 0.001 the cascades are blurred
    // over 3, 1.5 and 0 texels, else converted as they are. No property key
    // sets it, so a light keeps 0: sharp moments, the same edges the depth
    // maps give.
    float mEVSMBlur = 0.0f;
    float mShadowModulatedIntensity = 0.0f;
    float mShadowNearClip = 0.0f;
    float mShadowDepthBias = 0.0f;
    float mShadowGoboScaleU = 0.0f;
    float mShadowGoboScaleV = 0.0f;
    float mShadowGoboTranslateU = 0.0f;
    float mShadowGoboTranslateV = 0.0f;
    float mVisibleThresholdScale = 0.0f;
    int32_t mPriority = 0;
    FlagsK7LightEnvGroupSet mGroups;
    uint32_t mFlags = eFlag_TileVisible;
    int32_t mHBAOParticipationType = 0;
    float mShadowMapQualityDistanceScale = 10.0f;
    int32_t mEnlightenBakeBehavior = 0;
    float mEnlightenIntensity = 1.0f;
    Vector3 mLocalPosition;
    Quaternion mLocalRotation;
    K7LightEnvInternalData mInternalData;
    boost::unordered_map<int32_t, EnlightenLightRecord*> mEnlightenRecords{17};
    void* mpShadowState = nullptr;  // EnvLightShadowCacheEntry or EnvLightCascadeCacheEntry by mType

    // The property set of the tile followed since a re-parenting (empty: none).
    Handle<PropertySet> mhTileProps;

    // The list the manager put the light in (-1: none); kept so that a
    // light whose type or mobility changed leaves the list it is in.
    int32_t mListedIn = -1;

private:
    // Specified with no engine user named (the write-back the baked-record setters share).
    void WriteBackInternalData();
    void ReleaseEnlightenRecords();
};

QV_META_TYPE_NAME(EnvironmentLight, "class EnvironmentLight");
QV_META_DECLARE_TYPE(EnvironmentLight);
