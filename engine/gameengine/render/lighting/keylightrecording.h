// What the key-light and deferred-shadow steps share while they record a
// frame: the scene's main view and camera, programs by name, full-screen
// draws with a parameter group, the BufferShadow block, caster culling
// against a shadow camera and the casters' draw lists.
#pragma once

#include <cstdint>
#include <cstring>

#include "gameengine/core/math/matrix4.h"
#include "gameengine/core/math/vector.h"
#include "gameengine/meta/records/k7stateblocks.h"

class Camera;
class EnvironmentLight;
class K7EffectCacheProgram;
class K7EffectParameterGroup;
class K7OcclusionQuerySet;
class LightScene;
class RenderFrame;
class RenderPass;
class RenderView;
struct KeyLightRecord;
struct ShadowCaster;
struct RenderPassParams;
class String;

namespace KeyLightShadows {

// Parameter ids these steps bind.
enum : uint32_t {
    eParam_DepthBounds = 38,
    eParam_CascadeBuffer = 43,
    eParam_CascadeDistances = 48,
    eParam_LightBounds = 49,
    eParam_CascadeDistancesOut = 56,
    eParam_HBAONoise = 69,
    eParam_LinearDepth = 78,
    eParam_GBuffer0 = 82,
    eParam_ShadowIndex = 103,
    eParam_StaticShadow = 104,
    eParam_DebugOverlay = 113,
    eParam_ShadowAtlasWrite = 133,
    eParam_PostOutput1 = 134,  // a conversion's row sums, written
    eParam_LinearDepthMax = 137,
    eParam_PostInput0 = 137,  // the map a conversion reads
    eParam_PostInput2 = 139,  // a conversion's row sums, read
};
constexpr uint32_t kBufferShadow = 9;
constexpr uint32_t kBufferHBAO = 26;
// Word offsets of the BufferShadow members written here.
enum : uint32_t {
    eShadow_Direction = 0,
    eShadow_Position = 4,
    eShadow_FilterRadius = 7,
    eShadow_Matrix0 = 16,  // four matrices of 16 words
    eShadow_ViewMatrix = 80,
    eShadow_Viewport = 96,         // a conversion's output block: first texel x, y and size
    eShadow_TextureMatrix1 = 120,  // a conversion's first input texel
    eShadow_SceneMin = 124,
    eShadow_SplitLambda = 127,
    eShadow_SceneMax = 128,
    eShadow_CascadeCount = 131,
    eShadow_MinDepth = 132,
    eShadow_MaxDepth = 133,
    eShadow_Softness = 134,
    eShadow_InvRadius = 135,
    eShadow_SinOuterAngle = 138,  // a spot light's cone: the sine of its half angle
    eShadow_MomentBias = 139,
    eShadow_SDSMTexelBias = 143,  // level 0: the light's depth bias in the cascades' map depth
    eShadow_CosOuterAngle = 147,
    eShadow_MapResolution = 148,
    eShadow_MapInvResolution = 149,
    eShadow_ArrayIndex = 152,
};

struct FrameContext {
    RenderFrame* mpFrame = nullptr;
    RenderView* mpMainView = nullptr;
    Camera* mpCamera = nullptr;
    bool mbReversed = false;
};
// The light scene's frame and its first view with a camera; false without one.
bool GetFrameContext(LightScene& ls, FrameContext& out);

K7EffectCacheProgram* GetProgram(RenderFrame* frame, const char* effect, const char* user);
// What a deferred-shadow mark or apply program is asked for beyond its
// type: the light's shadows are modulated ("SHADOW_APPLY_MODULATED"), its
// environment entry is a valid one ("SHADOW_APPLY_TILE"), a baked shadow is
// present ("STATIC_SHADOW_TEXTURE"). A type drops the features it does not
// take (FX_Null takes none), so the flags choose among the programs the
// type has.
enum ShadowProgramFlag : uint32_t {
    eShadowProgram_Modulated = 1u << 0,
    eShadowProgram_EntryValid = 1u << 1,
    eShadowProgram_Baked = 1u << 2,
};
K7EffectCacheProgram* GetShadowProgram(RenderFrame* frame, const char* effect, const char* user, uint32_t flags);
// The flags of a light's deferred-shadow programs.
uint32_t ShadowProgramFlags(bool modulated, int32_t entry, int32_t entryCount, bool baked);
// A group of the frame for the mask bits `ids` (count n), plus the
// BufferShadow block when `shadowBlock` is set (its words in `*block`).
K7EffectParameterGroup* MakeGroup(RenderFrame* frame, const uint32_t* ids, int32_t n, float** shadowBlock);
// One full-screen draw (its culling dropped); with no program nothing is
// recorded (false).
bool AddFullScreenDraw(RenderPass* pass, K7EffectCacheProgram* program, K7EffectParameterGroup* group,
                       const K7RenderStateBlock& state);
// A local light's volume: a sphere of 1.05 x its range round a point light
// (or a spot light too wide for a cone), else a cone with a spherical cap of
// that radius from the light along its direction (the double cylinder that
// the volume program shapes by the cone's angle); `mWorld` scales the unit
// volume by 1.05 x range, turns it onto the light and moves it there.
constexpr float kLightVolumeScale = 1.05f;
// A spot light whose half-angle cosine is at most this is drawn as a sphere.
constexpr float kConeVolumeMinCos = 0.1f;
struct LightVolume {
    bool mbCone = false;
    Matrix4 mWorld;
};
LightVolume LocalLightVolume(const EnvironmentLight& light);
// One draw of the light's volume; with no program nothing is recorded
// (false). The volume is not clipped by the far plane (its depth is clamped
// there), so that it still marks the pixels the scene drew in front of it.
bool AddLightVolumeDraw(RenderPass* pass, K7EffectCacheProgram* program, K7EffectParameterGroup* group,
                        const K7RenderStateBlock& state, const LightVolume& volume);
// A local light's BufferShadow words: its position, a spot's direction
// (its +z turned by the light, normalised) and the cosine and sine of its
// cone's half angle, the reciprocal of its range, the filter width (2 x its
// shadow filter value), the map's resolution and layer, and the inverse
// scene view times each of its `count` (up to 4) camera matrices.
void FillLocalShadowBlock(float* block, const EnvironmentLight& light, uint32_t size, uint32_t layer,
                          const Matrix4* matrices, int32_t count, const Matrix4& inverseView);
void WriteMatrix(float* words, const Matrix4& m);
// The map's band (an unsigned member of BufferShadow: its bits, not a float).
inline void PutArrayIndex(float* block, uint32_t layer) { std::memcpy(block + eShadow_ArrayIndex, &layer, 4); }

// A caster's world box is not wholly outside any of the camera's frustum planes.
bool BoxInsideCamera(Camera& camera, const Vector3& boxMin, const Vector3& boxMax);
// The culling set of a shadow view's camera, made with the visibility
// threshold in the frame's occlusion frame (where the main views' sets
// are) or, in a frame without one, in the light scene's own; the view
// takes it as its RenderViewParams::mpOcclusionSet. Null without a heap.
K7OcclusionQuerySet* ShadowCullingSet(LightScene& ls, Camera* camera, float threshold);
// A caster's bounds queried in a shadow view's set: false only when the
// query was made and found the caster hidden (no set: true).
bool QueryCasterBounds(K7OcclusionQuerySet* set, const ShadowCaster& caster);
// The view joins caster `index`'s list after its bounds' query in the
// view's culling set; false (not joined) when the caster is hidden there.
bool AddQueriedCasterView(LightScene& ls, int32_t index, RenderView* view);
// The light scene's casters that cast into a key-light map of `light`:
// coverage at least 1e-6, in one of its groups, of its entry when it has one.
bool CastsForKeyLight(const LightScene& ls, int32_t caster, const EnvironmentLight& light, int32_t entry);
// The view joins caster `index`'s draw list (where its render object finds it).
void AddCasterView(LightScene& ls, int32_t index, RenderView* view);
// The casters of the key light the camera sees (static ones unless
// `dynamicOnly`) and its culling set (when there is one) does not find
// hidden, into `out` (ls.casterCount entries); answers how many.
int32_t CullKeyLightCasters(LightScene& ls, const KeyLightRecord& record, Camera& camera, K7OcclusionQuerySet* set,
                            bool dynamicOnly, int32_t* out);
// A shadow view of the key light: its culling set made for its camera with
// the level's shadow visibility threshold (or none), the casters of `kept`
// joining its list.
void SetKeyLightShadowView(LightScene& ls, RenderView* view, K7OcclusionQuerySet* set, const int32_t* kept,
                           int32_t count);

// Modulated: level 3, a modulated light that is not static, or bit 1 of
// its quality entry's flags at the LOD index.
bool IsModulatedShadow(const LightScene& ls, const EnvironmentLight& light);
// The "Deferred Shadows" or "Deferred Modulated Shadows" view of the frame,
// made under the main view (with its pass of that name) by the shadow step
// whenever shadows are on, or by the first pass that goes there when that
// pass is recorded on its own; null without a main view.
RenderView* DeferredShadowView(LightScene& ls, bool modulated);
// A deferred-shadow pass's targets: 28 (29 modulated) with depth 6, or the
// quarter ones (30, 31 and 35) with "lowreslight"; modulated shadows on a
// tier-3 device the scene's own colour and depth; the first pass of the
// frame that writes a target clears it to 1 (SetDeferredShadowTargets).
void SetShadowPassTargets(LightScene& ls, RenderPassParams& p, bool modulated);
// The light's agent name (empty without an agent), for the names of its
// passes and views.
String LightName(const EnvironmentLight* light);
// The key light's pass that marks the pixels its cascades or slices may
// shadow ("Mark Deferred Shadow <light>": one full-screen draw of `mark`
// over linear depth and the G-buffer target `gbuffer`).
void AddKeyShadowMarkPass(LightScene& ls, RenderView* view, bool modulated, const String& lightName,
                          K7EffectCacheProgram* mark, const K7RenderStateBlock& state, int32_t gbuffer);
// The pass applying cascade or slice `index` ("Apply Deferred Shadow Cascade
// <light> <index>"), reading linear depth and `gbuffer`; null when the view
// takes no more passes.
RenderPass* AddKeyShadowApplyPass(LightScene& ls, RenderView* view, bool modulated, const String& lightName,
                                  int32_t index, int32_t gbuffer);
// The deferred-shadow blend of the light's channel (SetDeferredShadowWriteMask).
void SetShadowBlend(const LightScene& ls, K7RenderStateBlock& state, int32_t channel, bool modulated);
// The debug overlay target a key light's apply passes bind (113) for the
// view they shade: the overlay colour target, its quarter with the low
// resolution lighting, or -1 when that view shows no debug overlay.
int32_t ApplyDebugOverlayTarget(const LightScene& ls, const RenderView* view, bool lowRes);

}  // namespace KeyLightShadows
