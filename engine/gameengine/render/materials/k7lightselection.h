// Light selection and shadow atlas helpers of the materials and effects
// area: an object's lights parameter buffer, the walk over one light list of
// the light scene, a light's volume corners, the active test of an
// environment light, the least-recently-used list of the shadow map atlas,
// and the cone, segment, triangle and sphere tests of the lighting code.
//
// The light records here are the fields the lighting code hands over; the
// lighting subsystem's own sphere-against-light and spot-corner answers come
// through LightSelectionServices (a seam: without them, no light other than a
// point light reaches a sphere and a spot light has no corners).
#pragma once

#include <cstdint>

#include "gameengine/core/math/color.h"
#include "gameengine/core/containers/linkedlist.h"
#include "gameengine/core/math/matrix4.h"
#include "gameengine/core/math/quaternion.h"
#include "gameengine/core/math/vector.h"

class K7EffectParameterBuffer;

// "EnvLight - Type" (the values of the meta enum EnumK7LightEnvType).
enum K7LightEnvType : int32_t {
    eLightEnvType_Point = 0,
    eLightEnvType_Spot = 1,
    eLightEnvType_DirectionalKey = 2,
    eLightEnvType_Ambient = 3,
    eLightEnvType_DirectionalAmbient = 4,
};

// "EnvLight - Mobility" (the values of EnumK7LightEnvMobility).
enum K7LightEnvMobility : int32_t {
    eLightEnvMobility_Static = 0,
    eLightEnvMobility_Stationary = 1,
    eLightEnvMobility_Moveable = 2,
};

// The light scene's copy of an environment light's description.
struct EnvLightDesc {
    enum : uint32_t {
        eState_Enabled = 1,       // "EnvLight - Enabled"
        eState_Visible = 2,       // the agent's "Runtime: Visible"
        eState_GroupEnabled = 4,  // "EnvLight - Enabled Group"
    };
    int32_t mType = eLightEnvType_Point;
    int32_t mMobility = eLightEnvMobility_Static;
    Vector3 mPosition;
    Color mColor{1.0f, 1.0f, 1.0f, 1.0f};
    float mIntensity = 1.0f;
    float mIntensityDimmer = 1.0f;
    float mRadius = 0.0f;
    uint32_t mStateFlags = 0;
    // Read by the lighting subsystem's spot tests only.
    Quaternion mRotation;
    float mSpotAngleInner = 0.0f;  // radians
    float mSpotAngleOuter = 0.0f;
};

// The lighting subsystem's answers for light kinds this area does not
// measure itself. Null members answer false and 0.
struct LightSelectionServices {
    bool (*mpTestSphereAgainstLight)(const Vector3& centre, float radius, const EnvLightDesc& light) = nullptr;
    uint32_t (*mpGetSpotLightCorners)(Vector3* out, const EnvLightDesc& light, const Matrix4& matrix) = nullptr;
};
// Installs the table (kept by the caller in static storage); null removes it.
void SetLightSelectionServices(const LightSelectionServices* services);

// ---- the lights parameter buffer ---------------------------------------------

class K7EffectParameterGroup;
class LightManager;
class RenderFrame;
struct LightSceneEntry;
struct LightSceneLights;
struct ObjectLightInfo;

// An object's choice of at most four environment lights for one view slot
// (the lighting area's objectlightselection.cpp makes the choice), with its
// counted reference to the buffer of its BufferLightEnvData_Low block.
struct ObjectLightSelection {
    static constexpr uint32_t kMaxLights = 4;
    enum : uint32_t {
        eShader_OneLight = 0x08,
        eShader_KeyLight = 0x20,
        eShader_KeyLightShadows = 0x40,
        eShader_TwoLights = 0x80,
        eShader_ThreeLights = 0x100,
    };
    struct Entry {
        const LightSceneEntry* mpLight = nullptr;
        const void* mpSource = nullptr;  // the light the entry came from (its module), for change notices
        float mWeight = 1.0f;
        int32_t mStationaryChannel = -1;
    };

    K7EffectParameterBuffer* mpLightsBuffer = nullptr;
    const ObjectLightInfo* mpInfo = nullptr;
    uint32_t mShaderFlags = 0;
    int32_t mViewSlot = -2;  // -2: detached
    Entry mEntries[kMaxLights];
    uint32_t mCount = 0;
    uint32_t mDirty = 0;  // bit 0: choose again and rewrite the buffer

    // Leaves the selection holding a buffer of the block's size (96 words),
    // dynamic; a buffer of another size is replaced and loses the
    // selection's reference.
    static void EnsureParameterBuffer(ObjectLightSelection& selection);
    // Drops the selection's reference.
    static void ReleaseParameterBuffer(ObjectLightSelection& selection);

    void Attach(LightManager* manager, const ObjectLightInfo* info, int32_t viewSlot);
    void Detach(LightManager* manager);
    void Invalidate();
    // Type 2, 3 or 4 (directional, ambient): always; point and spot: only a light it holds.
    void OnLightChanged(int32_t lightType, const void* light);
    // The block written this frame; null when the choice and weights held
    // (or there is no frame to write into).
    float* Update(const LightSceneLights& scene, RenderFrame* frame, const ObjectLightInfo* info);
    void BindParameters(K7EffectParameterGroup* group);
    // Specified with no engine user named.
    static void UnbindParameters(K7EffectParameterGroup* group);
};

// ---- the light scene's light lists ---------------------------------------------

constexpr uint32_t kLightEnvGroupCount = 8;  // eLightEnvGroup_Group0 .. Group7

// 128 bytes an entry, so that the walk's next entry is a shift of its index
// away (the walk's step is one dependent load after another).
struct alignas(128) LightSceneEntry {
    EnvLightDesc mDesc;
    uint32_t mLightGroup = 0;  // at or above the scene's light group count: no particular group
    uint32_t mSceneState = 0;  // bit 1: marked
    uint32_t mImportance = 0;  // larger = more important
    int32_t mNext[kLightEnvGroupCount] = {-1, -1, -1, -1, -1, -1, -1, -1};
};

struct LightSceneGroupLists {
    int32_t mFirst[3] = {-1, -1, -1};  // by mobility: 1 stationary, 2 moveable
    uint32_t mTotal = 0;               // the lights listed over all lists
};

// The light table and per-group list heads of a light scene.
struct LightSceneLights {
    LightSceneEntry* mpEntries = nullptr;
    uint32_t mEntryCount = 0;
    LightSceneGroupLists mGroups[kLightEnvGroupCount];
    uint32_t mLightGroupCount = 0;
    // Per entry, when given: its fade (1 without), its stationary channel
    // (-1 without) and the light it was made from (null without).
    const float* mpFades = nullptr;
    const int32_t* mpStationaryChannels = nullptr;
    const void* const* mpSources = nullptr;
    // Per list slot: bit g, light group g has a key light there; bit 8 + g,
    // that key light casts shadows.
    uint16_t mKeyLights[kLightEnvGroupCount] = {};
    int32_t mShadowKind = 0;
};

struct CollectedLight {
    uint32_t mIndex;
    uint32_t mPoint;  // 1 for a point light
    uint32_t mImportance;
};

// Appends at out[count] the lights of list `list` of group `group` that
// belong to light group `lightGroup` (or to none), are not marked when
// `skipMarked`, and reach the sphere. `out` has room for the group's total
// of listed lights: the walk writes the slot at the count for every light it
// visits and keeps the record only when the light passes. An index outside
// the table, or more steps than the table has lights, ends the walk with a
// log line. The per-object light selection gathers its lights with it.
void CollectGroupLights(CollectedLight* out, uint32_t& count, const LightSceneLights& scene, uint32_t group,
                        uint32_t list, const Vector3& centre, float radius, bool skipMarked, uint32_t lightGroup);

// ---- light volumes and activity --------------------------------------------------

// 8 corners for a point light (the axis-aligned cube of its radius around
// its transformed position), the lighting subsystem's count for a spot light,
// 0 for the directional kinds. The light clustering projects them.
uint32_t GetLightVolumeCorners(Vector3 out[8], const EnvLightDesc& light, const Matrix4& matrix);
bool IsEnvLightActive(const EnvLightDesc& light, bool force);

// ---- the shadow atlas -----------------------------------------------------------

struct ShadowAtlasEntry : ListNode<ShadowAtlasEntry, 0> {
    uint32_t mLastUsedFrame = 0;  // 0: not in the list
    uint16_t mCellMask = 0;
    uint8_t mLayer = 255;  // 255: no tile
    uint8_t mLevel = 0;    // 0 whole layer, 1 quarter, 2 one cell
    uint8_t mX = 0, mY = 0, mSize = 0;  // in cells (a quarter of the page side each)

    uint32_t GetArea() const { return mLayer == 255 ? 0u : 1u << (2 * (2 - mLevel)); }
};

// Layers of 4 x 4 cells; cell bit = row x 4 + column.
struct ShadowAtlas {
    static constexpr uint32_t kLayerCount = 32;

    LinkedList<ShadowAtlasEntry, 0> mList;  // least recently used at the head
    uint16_t mLayerMasks[kLayerCount] = {};
    uint32_t mFrame = 0;
    uint32_t mTilesPerLevel[3] = {};
    int32_t mUsedArea = 0;

    static void Touch(ShadowAtlas& atlas, ShadowAtlasEntry& entry);
    static void ReleaseAll(ShadowAtlas& atlas);
    // Frees the oldest tiles not used this frame until `target` cells are
    // free; when fewer than `minimum` can be, changes nothing and answers 0.
    static uint32_t EvictOldest(ShadowAtlas& atlas, uint32_t minimum, uint32_t target);
    // Gives the entry's cells back and resets it; no-op without a tile.
    static void FreeTile(ShadowAtlas& atlas, ShadowAtlasEntry& entry);
};

// ---- intersection tests (cones given by apex, unit axis, squared cosine) ------

bool PointInCone(const Vector3& p, const Vector3& apex, const Vector3& axis, float c2);
bool SegmentIntersectsCone(const Vector3& p0, const Vector3& p1, const Vector3& apex, const Vector3& axis,
                           float c2);
bool TriangleTouchesCone(const Vector3& p0, const Vector3& p1, const Vector3& p2, const Vector3& apex,
                            const Vector3& axis, float c2);
// Specified with no engine user named.
bool SphereIntersectsTriangle(const Vector3& p0, const Vector3& p1, const Vector3& p2, const Vector3& centre,
                              float radius);
