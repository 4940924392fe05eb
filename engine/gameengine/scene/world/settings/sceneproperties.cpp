// Scene properties: the key table of the scene agent's set, the callback
// that carries each key into the scene's settings, the engine-wide audio
// scales and the derived render queries.
#include <array>
#include <cmath>
#include <cstring>
#include <iterator>
#include <memory>
#include <type_traits>
#include <utility>

#include "gameengine/app/tunables/renderenums.h"
#include "gameengine/core/handles/handleobjectinfo.h"
#include "gameengine/meta/system/callbacks/delegate.h"
#include "gameengine/meta/system/types/metaintrinsics.h"
#include "gameengine/meta/system/types/metamath.h"
#include "gameengine/meta/properties/propertyset.h"
#include "gameengine/meta/records/recordcatalogue.h"
#include "gameengine/scene/world/cameras/cameralayer.h"
#include "gameengine/scene/world/scenes/scene.h"
#include "gameengine/scene/world/scenes/scenelog.h"
#include "gameengine/scene/world/settings/scenerender.h"
#include "gameengine/scene/world/settings/scenesettings.h"
#include "gameengine/scene/world/walk/walkboxes.h"

// The value types of keys whose classes live in higher areas: the scene
// names them and finds their descriptions by their registered names.
class LightProbeData;
// Declared but not defined here: the table and the callbacks handle these types through handles,
// references and names, which need no complete class.
class SoundReverbDefinition;
class SoundEventBankDummy;
namespace SoundBusSnapshot {
class SnapshotSuite;
}
template <class T>
class FileName;

// These specialisations must stand ahead of the delegates below, because C++ requires an explicit
// specialisation to be declared before a use that would instantiate the general template.
template <>
MetaClassDescription* GetDelegateArgDescription<Handle<LightProbeData>>() {
    return MetaClassDescription::FindByTypeSymbol(Symbol("Handle<LightProbeData>"));
}
template <>
MetaClassDescription* GetDelegateArgDescription<Handle<SoundReverbDefinition>>() {
    return MetaClassDescription::FindByTypeSymbol(Symbol("Handle<SoundReverbDefinition>"));
}
template <>
MetaClassDescription* GetDelegateArgDescription<Handle<SoundBusSnapshot::SnapshotSuite>>() {
    return MetaClassDescription::FindByTypeSymbol(Symbol("Handle<SoundBusSnapshot::SnapshotSuite>"));
}
template <>
MetaClassDescription* GetDelegateArgDescription<DCArray<FileName<SoundEventBankDummy>>>() {
    // The space in "> >" is part of the name looked up. ArgumentType spells it the same way, and
    // the two have to stay equal or one of the lookups finds nothing.
    return MetaClassDescription::FindByTypeSymbol(Symbol("DCArray<FileName<SoundEventBankDummy> >"));
}

namespace {

// How a key's value is read.
enum class Kind : uint8_t { Bool, Int, Float, Color, Vector3, String, Handle, Enum, ReverbPreset, Any };

// What the callback does with it.
enum class Effect : uint8_t {
    // Copies without comparing, so a row with this effect would set its render flags again on an
    // equal value. In the table the rows that have flags use OnChange.
    Store,
    // An equal value ends Store early: no copy, no light manager, no render flags.
    OnChange,
    Positive,          // the value when above 0, else 0
    PositiveOnChange,  // as Positive, then on change
    WhiteOnChange,     // at least 0.000001, then on change
    AboveTiny,         // the value when above 0.000001, else 0.000001
    Sign,              // a flag: true unless the value is 0 or greater
    Components,        // each component when 0 or greater, else 0
    Signs,             // three flags, each true when its component is below 0
    NonNegative,       // stored only when 0 or greater (engine-wide values)
    Custom,
};

// Bits that may be combined in Row::mFlags. Bind reads the audio bit; Store reads the light
// manager bit, and does so in its OnChange case alone, so the bit has no effect on a row with
// another effect.
enum : uint8_t {
    kAudio = 0x1,         // bound only when the key exists at binding
    kLightManager = 0x2,  // the light manager is made before the value is stored
};

struct Row;
using FieldOf = void* (*)(Scene& scene);
using CustomApply = void (*)(Scene& scene, const Row& row, const void* value, MetaClassDescription* type);

// One line of the key table. A row's index is also the template argument of its callback,
// Scene::OnPropertyKey, so inserting or moving a row renumbers the callbacks and the index taken
// by GetKeyName and MakeKeyCallback. The type must stay usable in constant expressions, since
// ArgOf picks callback types from it while compiling.
struct Row {
    // Hashed into a Symbol for binding, and compared as text in ArgOf, where a few names select a
    // special argument type.
    const char* mName;
    Kind mKind;
    Effect mEffect;
    // Render flag bits handed to SceneRender::SetRenderFlags once the value is stored; 0 skips the
    // call. Bits add up, so 40 is 32 and 8 together. Custom rows return from Store before this is
    // read.
    uint32_t mDirty = 0;
    uint8_t mFlags = 0;
    // Gives the address of the field as an untyped pointer. Store calls it unchecked for a row
    // that is not Custom, so it may be null just for Custom rows whose function does not use it.
    FieldOf mpField = nullptr;
    // Required for Custom rows, as Store calls it without a null check, and unused by the rest.
    CustomApply mpCustom = nullptr;
    // For handle keys: the stored name of the handle type.
    const char* mpHandleType = nullptr;
};

// The function pointers in here may be null; the code below tests a pointer before calling through
// it and falls back to doing nothing, false or 0.
SceneProperties::Services gServices;
// One set for the whole engine, not one per scene: when two scenes hold the same audio key, the
// value applied last stands for both.
SceneAudioScales gAudio;

// ---- the custom reactions -----------------------------------------------------------

void ApplyActiveCamera(Scene& scene, const Row&, const void* value, MetaClassDescription*) {
    // Passed on without a comparison, so setting the same camera name again still reaches
    // SceneCameras.
    SceneCameras::OnActiveCameraProperty(&scene, *static_cast<const String*>(value));
}

// The walk boxes stay locked while the scene holds them.
void ApplyWalkBoxes(Scene& scene, const Row& row, const void* value, MetaClassDescription*) {
    // Both walk box keys share this function; the row's field getter decides which of the two
    // handles is replaced.
    auto& field = *static_cast<HandleBase*>(row.mpField(scene));
    const auto& incoming = *static_cast<const HandleBase*>(value);
    // The old object's lock is dropped before the assignment, while the field still names it.
    // Setting the same handle again goes down by one and up by one, so its count ends where it
    // started.
    if (HandleObjectInfo* old = field.GetObjectInfo()) old->AdjustLockCount(-1);
    field = incoming;
    if (HandleObjectInfo* info = field.GetObjectInfo()) {
        // This lock belongs to the field. It is given back either by the next value of the key or
        // by the SceneSettings destructor, so a field with object info holds exactly one.
        info->AdjustLockCount(1);
        // Asked for its effect, not its result: the object is fetched now, while the property is
        // applied, rather than at the first walk query.
        field.GetObject();
    }
}

void ApplyPriority(Scene& scene, const Row&, const void* value, MetaClassDescription*) {
    scene.SetPriority(*static_cast<const int32_t*>(value));
}

void ApplyExclude(Scene& scene, const Row&, const void* value, MetaClassDescription*) {
    scene.SetExcludeFromSaveGames(*static_cast<const bool*>(value));
}

void ApplyTimeScale(Scene& scene, const Row&, const void* value, MetaClassDescription*) {
    scene.SetTimeScale(*static_cast<const float*>(value));
}

void ApplyListener(Scene& scene, const Row&, const void* value, MetaClassDescription*) {
    scene.mSettings.mListenerName = Symbol(static_cast<const String*>(value)->c_str());
    // The agent pointer is reset along with the name, so an agent found under the old name is not
    // left paired with the new one.
    scene.mSettings.mListenerAgent = WeakPtr<Agent>();
}

void ApplyPlayerOrigin(Scene& scene, const Row&, const void* value, MetaClassDescription*) {
    scene.mSettings.mPlayerOriginName = Symbol(static_cast<const String*>(value)->c_str());
    // Reset for the same reason as the listener's agent above.
    scene.mSettings.mPlayerOriginAgent = WeakPtr<Agent>();
}

void ApplyEventBanks(Scene& scene, const Row&, const void* value, MetaClassDescription* type) {
    // The array's element type is not defined in this area, so the value goes on untyped with its
    // description. Without a registered loader the key has no effect.
    if (gServices.mpLoadEventBanks) gServices.mpLoadEventBanks(&scene, value, type);
}

void ApplyPhysicsData(Scene& scene, const Row&, const void* value, MetaClassDescription*) {
    // The typed handle is a local copy that lasts until the loader returns. The scene's settings
    // keep no reference to the data here.
    Handle<PhysicsData> data(*static_cast<const HandleBase*>(value));
    // An empty handle is turned away before GetObject is tried. An empty or unloadable value
    // therefore leaves the physics data loaded earlier in place.
    if (data.IsEmpty() || !data.GetObject()) return;
    if (Scene::GetServices().mpLoadPhysicsData) Scene::GetServices().mpLoadPhysicsData(&scene, *data.GetObject());
}

// A lambda without captures converts to a plain function pointer, which lets the table be
// constexpr. The member's type is lost in the void pointer, so the Kind written in the same row
// must match the member: a Float row on a bool member would compile and overwrite its neighbours.
#define QV_SETTING(member) [](Scene& s) -> void* { return &s.mSettings.member; }
#define QV_SCENE(member) [](Scene& s) -> void* { return &s.member; }
// Ignores the scene and yields the engine-wide scales, so these rows write the same memory
// whichever scene they are bound for.
#define QV_AUDIO(member) [](Scene&) -> void* { return &gAudio.member; }

// Compared character by character with a description's stored type name, so the "class" words and
// the spacing matter.
constexpr const char* kTextureHandle = "class Handle<class K7Texture>";

// The keys in the order they are bound.
constexpr Row kRows[] = {
    {"Ambient Color", Kind::Color, Effect::OnChange, 8, 0, QV_SCENE(mAmbientColor)},
    {"Shadow Color", Kind::Color, Effect::OnChange, 0, 0, QV_SCENE(mShadowColor)},
    {"Active Camera", Kind::String, Effect::Custom, 0, 0, nullptr, &ApplyActiveCamera},
    {"Walk Boxes", Kind::Handle, Effect::Custom, 0, 0, QV_SETTING(mhWalkBoxes), &ApplyWalkBoxes,
     "class Handle<class WalkBoxes>"},
    {"Footstep Walk Boxes", Kind::Handle, Effect::Custom, 0, 0, QV_SETTING(mhFootstepWalkBoxes),
     &ApplyWalkBoxes, "class Handle<class WalkBoxes>"},
    {"Scene Render Priority", Kind::Int, Effect::Custom, 0, 0, nullptr, &ApplyPriority},
    {"Scene Render Layer", Kind::Int, Effect::Store, 0, 0, QV_SCENE(mRenderLayer)},
    {"Exclude From Save Games", Kind::Bool, Effect::Custom, 0, 0, nullptr, &ApplyExclude},
    {"Scene Time Scale", Kind::Float, Effect::Custom, 0, 0, nullptr, &ApplyTimeScale},
    {"Scene Input Enabled", Kind::Bool, Effect::Store, 0, 0, QV_SCENE(mbInputEnabled)},
    {"Scene Audio: Listener", Kind::String, Effect::Custom, 0, kAudio, nullptr, &ApplyListener},
    {"Scene Audio: Player Origin", Kind::String, Effect::Custom, 0, kAudio, nullptr, &ApplyPlayerOrigin},
    {"Scene Audio: Master", Kind::Float, Effect::NonNegative, 0, kAudio, QV_AUDIO(mMaster)},
    {"Scene Audio: Voice", Kind::Float, Effect::NonNegative, 0, kAudio, QV_AUDIO(mVoice)},
    {"Scene Audio: SFX", Kind::Float, Effect::NonNegative, 0, kAudio, QV_AUDIO(mSFX)},
    {"Scene Audio: Music", Kind::Float, Effect::NonNegative, 0, kAudio, QV_AUDIO(mMusic)},
    {"Scene Audio: Ambient", Kind::Float, Effect::NonNegative, 0, kAudio, QV_AUDIO(mAmbient)},
    {"Scene Audio: Snapshot Suite", Kind::Handle, Effect::Store, 0, kAudio, QV_SETTING(mhSnapshotSuite),
     nullptr, "class Handle<class SoundBusSnapshot::SnapshotSuite>"},
    {"Scene Audio: Reverb Definition", Kind::Handle, Effect::Store, 0, kAudio, QV_SETTING(mhReverbDefinition),
     nullptr, "class Handle<class SoundReverbDefinition>"},
    {"Scene Audio Reverb", Kind::ReverbPreset, Effect::NonNegative, 0, kAudio, QV_AUDIO(mReverbPreset)},
    {"Scene Audio Event Banks", Kind::Any, Effect::Custom, 0, 0, nullptr, &ApplyEventBanks},
    {"Scene Preloadable", Kind::Bool, Effect::OnChange, 0, 0, QV_SCENE(mbPreloadable)},
    {"Scene Preload Shaders", Kind::Bool, Effect::OnChange, 0, 0, QV_SCENE(mbPreloadShaders)},
    {"After Effects Enabled", Kind::Bool, Effect::Store, 0, 0, QV_SETTING(mbAfterEffectsEnabled)},
    {"Generate NPR Lines", Kind::Bool, Effect::Store, 0, 0, QV_SETTING(mbGenerateNPRLines)},
    {"NPR Lines Falloff", Kind::Float, Effect::Store, 0, 0, QV_SETTING(mNPRLinesFalloff)},
    {"NPR Lines Bias", Kind::Float, Effect::Store, 0, 0, QV_SETTING(mNPRLinesBias)},
    {"NPR Lines Alpha Falloff", Kind::Float, Effect::Store, 0, 0, QV_SETTING(mNPRLinesAlphaFalloff)},
    {"NPR Lines Alpha Bias", Kind::Float, Effect::Store, 0, 0, QV_SETTING(mNPRLinesAlphaBias)},
    {"Glow Clear Color", Kind::Color, Effect::Store, 0, 0, QV_SETTING(mGlowClearColor)},
    {"Glow Sigma Scale", Kind::Float, Effect::Store, 0, 0, QV_SETTING(mGlowSigmaScale)},
    {"FX anti-aliasing", Kind::Bool, Effect::Store, 0, 0, QV_SETTING(mbFXAntiAliasing)},
    {"FX TAA Weight", Kind::Float, Effect::Store, 0, 0, QV_SETTING(mFXTAAWeight)},
    {"FX Noise Scale", Kind::Float, Effect::Store, 0, 0, QV_SETTING(mFXNoiseScale)},
    {"FX Color Enabled", Kind::Bool, Effect::OnChange, 0, 0, QV_SETTING(mbFXColorEnabled)},
    {"FX Color Tint", Kind::Color, Effect::OnChange, 0, 0, QV_SETTING(mFXColorTint)},
    {"FX Color Opacity", Kind::Float, Effect::OnChange, 0, 0, QV_SETTING(mFXColorOpacity)},
    {"FX Sharp Shadows Enabled", Kind::Bool, Effect::Store, 0, 0, QV_SETTING(mbFXSharpShadowsEnabled)},
    {"FX Levels Enabled", Kind::Bool, Effect::Store, 0, 0, QV_SETTING(mbFXLevelsEnabled)},
    {"FX Levels Black Point", Kind::Float, Effect::Store, 0, 0, QV_SETTING(mFXLevelsBlackPoint)},
    {"FX Levels White Point", Kind::Float, Effect::Store, 0, 0, QV_SETTING(mFXLevelsWhitePoint)},
    {"FX Levels Intensity", Kind::Float, Effect::Store, 0, 0, QV_SETTING(mFXLevelsIntensity)},
    {"FX Levels Black Point HDR", Kind::Float, Effect::Store, 0, 0, QV_SETTING(mFXLevelsBlackPointHDR)},
    {"FX Levels White Point HDR", Kind::Float, Effect::Store, 0, 0, QV_SETTING(mFXLevelsWhitePointHDR)},
    {"FX Levels Intensity HDR", Kind::Float, Effect::Store, 0, 0, QV_SETTING(mFXLevelsIntensityHDR)},
    {"FX Tonemap Type", Kind::Enum, Effect::Store, 0, 0, QV_SETTING(mFXTonemapType)},
    {"FX Tonemap Enabled", Kind::Bool, Effect::Store, 0, 0, QV_SETTING(mbFXTonemapEnabled)},
    {"FX Tonemap DOF Enabled", Kind::Bool, Effect::Store, 0, 0, QV_SETTING(mbFXTonemapDOFEnabled)},
    {"FX Tonemap Intensity", Kind::Float, Effect::Positive, 0, 0, QV_SETTING(mFXTonemapIntensity)},
    {"FX Tonemap White Point", Kind::Float, Effect::WhiteOnChange, 0, 0, QV_SETTING(mFXTonemapWhitePoint)},
    {"FX Tonemap Black Point", Kind::Float, Effect::PositiveOnChange, 0, 0, QV_SETTING(mFXTonemapBlackPoint)},
    {"FX Tonemap Filmic Pivot", Kind::Float, Effect::Positive, 0, 0, QV_SETTING(mFXTonemapFilmicPivot)},
    {"FX Tonemap Filmic Shoulder Intensity", Kind::Float, Effect::Positive, 0, 0,
     QV_SETTING(mFXTonemapFilmicShoulderIntensity)},
    {"FX Tonemap Filmic Toe Intensity", Kind::Float, Effect::Positive, 0, 0,
     QV_SETTING(mFXTonemapFilmicToeIntensity)},
    {"FX Tonemap Filmic Sign", Kind::Float, Effect::Sign, 0, 0, QV_SETTING(mbFXTonemapFilmicSign)},
    {"FX Tonemap Far White Point", Kind::Float, Effect::AboveTiny, 0, 0, QV_SETTING(mFXTonemapFarWhitePoint)},
    {"FX Tonemap Far Black Point", Kind::Float, Effect::Positive, 0, 0, QV_SETTING(mFXTonemapFarBlackPoint)},
    {"FX Tonemap Far Filmic Pivot", Kind::Float, Effect::Positive, 0, 0,
     QV_SETTING(mFXTonemapFarFilmicPivot)},
    {"FX Tonemap Far Filmic Shoulder Intensity", Kind::Float, Effect::Positive, 0, 0,
     QV_SETTING(mFXTonemapFarFilmicShoulderIntensity)},
    {"FX Tonemap Far Filmic Toe Intensity", Kind::Float, Effect::Positive, 0, 0,
     QV_SETTING(mFXTonemapFarFilmicToeIntensity)},
    {"FX Tonemap Far Filmic Sign", Kind::Float, Effect::Sign, 0, 0, QV_SETTING(mbFXTonemapFarFilmicSign)},
    {"FX Tonemap RGB Enabled", Kind::Bool, Effect::Store, 0, 0, QV_SETTING(mbFXTonemapRGBEnabled)},
    {"FX Tonemap RGB DOF Enabled", Kind::Bool, Effect::Store, 0, 0, QV_SETTING(mbFXTonemapRGBDOFEnabled)},
    {"FX Tonemap RGB Black Points", Kind::Vector3, Effect::Components, 0, 0,
     QV_SETTING(mFXTonemapRGBBlackPoints)},
    {"FX Tonemap RGB White Points", Kind::Vector3, Effect::Components, 0, 0,
     QV_SETTING(mFXTonemapRGBWhitePoints)},
    {"FX Tonemap RGB Pivots", Kind::Vector3, Effect::Components, 0, 0, QV_SETTING(mFXTonemapRGBPivots)},
    {"FX Tonemap RGB Shoulder Intensities", Kind::Vector3, Effect::Components, 0, 0,
     QV_SETTING(mFXTonemapRGBShoulderIntensities)},
    {"FX Tonemap RGB Toe Intensities", Kind::Vector3, Effect::Components, 0, 0,
     QV_SETTING(mFXTonemapRGBToeIntensities)},
    {"FX Tonemap RGB Signs", Kind::Vector3, Effect::Signs, 0, 0, QV_SETTING(mbFXTonemapRGBSigns)},
    {"FX Tonemap RGB Far Black Points", Kind::Vector3, Effect::Components, 0, 0,
     QV_SETTING(mFXTonemapRGBFarBlackPoints)},
    {"FX Tonemap RGB Far White Points", Kind::Vector3, Effect::Components, 0, 0,
     QV_SETTING(mFXTonemapRGBFarWhitePoints)},
    {"FX Tonemap RGB Far Pivots", Kind::Vector3, Effect::Components, 0, 0,
     QV_SETTING(mFXTonemapRGBFarPivots)},
    {"FX Tonemap RGB Far Shoulder Intensities", Kind::Vector3, Effect::Components, 0, 0,
     QV_SETTING(mFXTonemapRGBFarShoulderIntensities)},
    {"FX Tonemap RGB Far Toe Intensities", Kind::Vector3, Effect::Components, 0, 0,
     QV_SETTING(mFXTonemapRGBFarToeIntensities)},
    {"FX Tonemap RGB Far Signs", Kind::Vector3, Effect::Signs, 0, 0, QV_SETTING(mbFXTonemapRGBFarSigns)},
    {"FX Bloom Threshold", Kind::Float, Effect::Store, 0, 0, QV_SETTING(mFXBloomThreshold)},
    {"FX Bloom Intensity", Kind::Float, Effect::Store, 0, 0, QV_SETTING(mFXBloomIntensity)},
    {"FX Ambient Occlusion Enabled", Kind::Bool, Effect::OnChange, 8, 0,
     QV_SETTING(mbFXAmbientOcclusionEnabled)},
    {"FX Ambient Occlusion Intensity", Kind::Float, Effect::OnChange, 0, 0,
     QV_SETTING(mFXAmbientOcclusionIntensity)},
    {"FX Ambient Occlusion Falloff", Kind::Float, Effect::OnChange, 0, 0,
     QV_SETTING(mFXAmbientOcclusionFalloff)},
    {"FX Ambient Occlusion Radius", Kind::Float, Effect::OnChange, 0, 0,
     QV_SETTING(mFXAmbientOcclusionRadius)},
    {"FX Ambient Occlusion Lightmap", Kind::Float, Effect::OnChange, 0, 0,
     QV_SETTING(mFXAmbientOcclusionLightmap)},
    {"FX DOF Enabled", Kind::Bool, Effect::OnChange, 32, 0, QV_SETTING(mbFXDOFEnabled)},
    {"FX DOF FOV Adjust Enabled", Kind::Bool, Effect::Store, 0, 0, QV_SETTING(mbFXDOFFOVAdjustEnabled)},
    {"FX DOF Auto Focus Enabled", Kind::Bool, Effect::Store, 0, 0, QV_SETTING(mbFXDOFAutoFocusEnabled)},
    {"FX DOF Near", Kind::Float, Effect::Store, 0, 0, QV_SETTING(mFXDOFNear)},
    {"FX DOF Far", Kind::Float, Effect::Store, 0, 0, QV_SETTING(mFXDOFFar)},
    {"FX DOF Near Falloff", Kind::Float, Effect::Store, 0, 0, QV_SETTING(mFXDOFNearFalloff)},
    {"FX DOF Far Falloff", Kind::Float, Effect::Store, 0, 0, QV_SETTING(mFXDOFFarFalloff)},
    {"FX DOF Near Max", Kind::Float, Effect::Store, 0, 0, QV_SETTING(mFXDOFNearMax)},
    {"FX DOF Far Max", Kind::Float, Effect::Store, 0, 0, QV_SETTING(mFXDOFFarMax)},
    {"FX DOF Vignette Max", Kind::Float, Effect::Store, 0, 0, QV_SETTING(mFXDOFVignetteMax)},
    {"FX Force Linear Depth Offset", Kind::Float, Effect::Store, 0, 0, QV_SETTING(mFXForceLinearDepthOffset)},
    {"FX DOF Debug", Kind::Float, Effect::Store, 0, 0, QV_SETTING(mFXDOFDebug)},
    {"FX DOF Coverage Boost", Kind::Float, Effect::Store, 0, 0, QV_SETTING(mFXDOFCoverageBoost)},
    {"FX Vignette Tint Enabled", Kind::Bool, Effect::Store, 0, 0, QV_SETTING(mbFXVignetteTintEnabled)},
    {"FX Vignette DOF Enabled", Kind::Bool, Effect::Store, 0, 0, QV_SETTING(mbFXVignetteDOFEnabled)},
    {"FX Vignette Tint", Kind::Color, Effect::Store, 0, 0, QV_SETTING(mFXVignetteTint)},
    {"FX Vignette Falloff", Kind::Float, Effect::Store, 0, 0, QV_SETTING(mFXVignetteFalloff)},
    {"FX Vignette Center", Kind::Float, Effect::Store, 0, 0, QV_SETTING(mFXVignetteCenter)},
    {"FX Vignette Corners", Kind::Float, Effect::Store, 0, 0, QV_SETTING(mFXVignetteCorners)},
    {"HBAO Enabled", Kind::Bool, Effect::Store, 0, 0, QV_SETTING(mbHBAOEnabled)},
    {"HBAO Debug", Kind::Bool, Effect::Store, 0, 0, QV_SETTING(mbHBAODebug)},
    {"HBAO Radius", Kind::Float, Effect::Store, 0, 0, QV_SETTING(mHBAORadius)},
    {"HBAO Max Radius Percent", Kind::Float, Effect::Store, 0, 0, QV_SETTING(mHBAOMaxRadiusPercent)},
    {"HBAO Hemisphere Bias", Kind::Float, Effect::Store, 0, 0, QV_SETTING(mHBAOHemisphereBias)},
    {"HBAO Intensity", Kind::Float, Effect::Store, 0, 0, QV_SETTING(mHBAOIntensity)},
    {"HBAO Occlusion Scale", Kind::Float, Effect::Store, 0, 0, QV_SETTING(mHBAOOcclusionScale)},
    {"HBAO Luminance Scale", Kind::Float, Effect::Store, 0, 0, QV_SETTING(mHBAOLuminanceScale)},
    {"HBAO Max Distance", Kind::Float, Effect::Store, 0, 0, QV_SETTING(mHBAOMaxDistance)},
    {"HBAO Distance Falloff", Kind::Float, Effect::Store, 0, 0, QV_SETTING(mHBAODistanceFalloff)},
    {"HBAO Blur Sharpness", Kind::Float, Effect::Store, 0, 0, QV_SETTING(mHBAOBlurSharpness)},
    {"Screen Space Lines - Enabled", Kind::Bool, Effect::Store, 0, 0, QV_SETTING(mbSSLinesEnabled)},
    {"Screen Space Lines - Color", Kind::Color, Effect::Store, 0, 0, QV_SETTING(mSSLinesColor)},
    {"Screen Space Lines - Thickness", Kind::Float, Effect::Store, 0, 0, QV_SETTING(mSSLinesThickness)},
    {"Screen Space Lines - Depth Fade Near", Kind::Float, Effect::Store, 0, 0,
     QV_SETTING(mSSLinesDepthFadeNear)},
    {"Screen Space Lines - Depth Fade Far", Kind::Float, Effect::Store, 0, 0,
     QV_SETTING(mSSLinesDepthFadeFar)},
    {"Screen Space Lines - Depth Magnitude", Kind::Float, Effect::Store, 0, 0,
     QV_SETTING(mSSLinesDepthMagnitude)},
    {"Screen Space Lines - Depth Exponent", Kind::Float, Effect::Store, 0, 0,
     QV_SETTING(mSSLinesDepthExponent)},
    {"Screen Space Lines - Light Direction", Kind::Vector3, Effect::Store, 0, 0,
     QV_SETTING(mSSLinesLightDirection)},
    {"Screen Space Lines - Light Magnitude", Kind::Float, Effect::Store, 0, 0,
     QV_SETTING(mSSLinesLightMagnitude)},
    {"Screen Space Lines - Light Exponent", Kind::Float, Effect::Store, 0, 0,
     QV_SETTING(mSSLinesLightExponent)},
    {"Screen Space Lines - Debug", Kind::Int, Effect::Store, 0, 0, QV_SETTING(mSSLinesDebug)},
    {"Fog Enabled", Kind::Bool, Effect::OnChange, 0, 0, QV_SETTING(mbFogEnabled)},
    {"Fog Color", Kind::Color, Effect::OnChange, 0, 0, QV_SETTING(mFogColor)},
    {"Fog Alpha", Kind::Float, Effect::Store, 0, 0, QV_SETTING(mFogAlpha)},
    {"Fog Near Plane", Kind::Float, Effect::OnChange, 0, 0, QV_SETTING(mFogNearPlane)},
    {"Fog Far Plane", Kind::Float, Effect::OnChange, 0, 0, QV_SETTING(mFogFarPlane)},
    {"HDR - Paper White Nits", Kind::Float, Effect::Store, 0, 0, QV_SETTING(mHDRPaperWhiteNits)},
    {"Graphic Black Threshold", Kind::Float, Effect::Store, 0, 0, QV_SETTING(mGraphicBlackThreshold)},
    {"Graphic Black Softness", Kind::Float, Effect::Store, 0, 0, QV_SETTING(mGraphicBlackSoftness)},
    {"Graphic Black Alpha", Kind::Float, Effect::Store, 0, 0, QV_SETTING(mGraphicBlackAlpha)},
    {"Graphic Black Near", Kind::Float, Effect::Store, 0, 0, QV_SETTING(mGraphicBlackNear)},
    {"Graphic Black Far", Kind::Float, Effect::Store, 0, 0, QV_SETTING(mGraphicBlackFar)},
    {"Wind Direction", Kind::Vector3, Effect::Store, 0, 0, QV_SETTING(mWindDirection)},
    {"Wind Speed", Kind::Float, Effect::Store, 0, 0, QV_SETTING(mWindSpeed)},
    {"Wind Idle Strength", Kind::Float, Effect::Store, 0, 0, QV_SETTING(mWindIdleStrength)},
    {"Wind Idle Spacial Frequency", Kind::Float, Effect::Store, 0, 0, QV_SETTING(mWindIdleSpacialFrequency)},
    {"Wind Gust Speed", Kind::Float, Effect::Store, 0, 0, QV_SETTING(mWindGustSpeed)},
    {"Wind Gust Strength", Kind::Float, Effect::Store, 0, 0, QV_SETTING(mWindGustStrength)},
    {"Wind Gust Spacial Frequency", Kind::Float, Effect::Store, 0, 0, QV_SETTING(mWindGustSpacialFrequency)},
    {"Wind Gust Idle Strength Multiplier", Kind::Float, Effect::Store, 0, 0,
     QV_SETTING(mWindGustIdleStrengthMultiplier)},
    {"Wind Gust Separation Exponent", Kind::Float, Effect::Store, 0, 0,
     QV_SETTING(mWindGustSeparationExponent)},
    {"LightEnv Reflection Enabled", Kind::Bool, Effect::OnChange, 40, kLightManager,
     QV_SETTING(mbLightEnvReflectionEnabled)},
    {"LightEnv Bake Enabled", Kind::Bool, Effect::OnChange, 40, 0, QV_SETTING(mbLightEnvBakeEnabled)},
    {"LightEnv Reflection Texture", Kind::Handle, Effect::OnChange, 33, 0,
     QV_SETTING(mhLightEnvReflectionTexture), nullptr, kTextureHandle},
    {"LightEnv Reflection Intensity", Kind::Float, Effect::OnChange, 1, 0,
     QV_SETTING(mLightEnvReflectionIntensity)},
    {"LightEnv Reflection Tint", Kind::Color, Effect::OnChange, 1, 0, QV_SETTING(mLightEnvReflectionTint)},
    {"LightEnv Enabled", Kind::Bool, Effect::OnChange, 136, kLightManager, QV_SETTING(mbLightEnvEnabled)},
    {"LightEnv Probe Data", Kind::Handle, Effect::OnChange, 136, kLightManager,
     QV_SETTING(mhLightEnvProbeData), nullptr, "class Handle<class LightProbeData>"},
    {"LightEnv Intensity", Kind::Float, Effect::OnChange, 136, 0, QV_SETTING(mLightEnvIntensity)},
    {"LightEnv Saturation", Kind::Float, Effect::OnChange, 136, 0, QV_SETTING(mLightEnvSaturation)},
    {"LightEnv Reflection Intensity Shadow", Kind::Float, Effect::OnChange, 1, 0,
     QV_SETTING(mLightEnvReflectionIntensityShadow)},
    {"LightEnv Tint", Kind::Color, Effect::OnChange, 136, 0, QV_SETTING(mLightEnvTint)},
    {"LightEnv Background Color", Kind::Color, Effect::Store, 0, 0, QV_SETTING(mLightEnvBackgroundColor)},
    {"LightEnv Probe Resolution XZ", Kind::Float, Effect::Store, 0, 0,
     QV_SETTING(mLightEnvProbeResolutionXZ)},
    {"LightEnv Probe Resolution Y", Kind::Float, Effect::Store, 0, 0, QV_SETTING(mLightEnvProbeResolutionY)},
    {"LightEnv Shadow Moment Bias", Kind::Float, Effect::Store, 0, 0, QV_SETTING(mLightEnvShadowMomentBias)},
    {"LightEnv Shadow Depth Bias", Kind::Float, Effect::Store, 0, 0, QV_SETTING(mLightEnvShadowDepthBias)},
    {"LightEnv Shadow Position Offset Bias", Kind::Float, Effect::Store, 0, 0,
     QV_SETTING(mLightEnvShadowPositionOffsetBias)},
    {"LightEnv Shadow Light Bleed Reduction", Kind::Float, Effect::Store, 0, 0,
     QV_SETTING(mLightEnvShadowLightBleedReduction)},
    {"LightEnv Shadow Min Distance", Kind::Float, Effect::Store, 0, 0,
     QV_SETTING(mLightEnvShadowMinDistance)},
    {"LightEnv Shadow Max Distance", Kind::Float, Effect::Store, 0, 0,
     QV_SETTING(mLightEnvShadowMaxDistance)},
    {"LightEnv Dynamic Shadow Max Distance", Kind::Float, Effect::Store, 0, 0,
     QV_SETTING(mLightEnvDynamicShadowMaxDistance)},
    {"LightEnv Shadow Cascade Split Bias", Kind::Float, Effect::Store, 0, 0,
     QV_SETTING(mLightEnvShadowCascadeSplitBias)},
    {"LightEnv Shadow Auto Depth Bounds", Kind::Bool, Effect::Store, 0, 0,
     QV_SETTING(mbLightEnvShadowAutoDepthBounds)},
    {"LightEnv Shadow Max Updates", Kind::Int, Effect::Store, 0, 0, QV_SETTING(mLightEnvShadowMaxUpdates)},
    {"Light Shadow Trace Max Distance", Kind::Float, Effect::Store, 0, 0,
     QV_SETTING(mLightShadowTraceMaxDistance)},
    {"Light Static Shadow Bounds Min", Kind::Vector3, Effect::Store, 0, 0,
     QV_SETTING(mLightStaticShadowBoundsMin)},
    {"Light Static Shadow Bounds Max", Kind::Vector3, Effect::Store, 0, 0,
     QV_SETTING(mLightStaticShadowBoundsMax)},
    {"EnvLight Shadow Gobo Texture", Kind::Handle, Effect::Store, 0, 0,
     QV_SETTING(mhEnvLightShadowGoboTexture), nullptr, kTextureHandle},
    {"FX Brush DOF Enable", Kind::Bool, Effect::OnChange, 32, 0, QV_SETTING(mbFXBrushDOFEnable)},
    {"FX Brush Outline Enable", Kind::Bool, Effect::OnChange, 32, 0, QV_SETTING(mbFXBrushOutlineEnable)},
    {"FX Brush Outline Filter Enable", Kind::Bool, Effect::Store, 0, 0,
     QV_SETTING(mbFXBrushOutlineFilterEnable)},
    {"FX Brush Outline Size", Kind::Float, Effect::Store, 0, 0, QV_SETTING(mFXBrushOutlineSize)},
    {"FX Brush Outline Threshold", Kind::Float, Effect::Store, 0, 0, QV_SETTING(mFXBrushOutlineThreshold)},
    {"FX Brush Outline Color Threshold", Kind::Float, Effect::Store, 0, 0,
     QV_SETTING(mFXBrushOutlineColorThreshold)},
    {"FX Brush Outline Falloff", Kind::Float, Effect::Store, 0, 0, QV_SETTING(mFXBrushOutlineFalloff)},
    {"FX Brush Near Outline Scale", Kind::Float, Effect::Store, 0, 0, QV_SETTING(mFXBrushNearOutlineScale)},
    {"FX Brush Near Texture", Kind::Handle, Effect::Store, 0, 0, QV_SETTING(mhFXBrushNearTexture), nullptr,
     kTextureHandle},
    {"FX Brush Far Texture", Kind::Handle, Effect::Store, 0, 0, QV_SETTING(mhFXBrushFarTexture), nullptr,
     kTextureHandle},
    {"FX Brush Near Scale", Kind::Float, Effect::Store, 0, 0, QV_SETTING(mFXBrushNearScale)},
    {"FX Brush Near Detail", Kind::Float, Effect::Store, 0, 0, QV_SETTING(mFXBrushNearDetail)},
    {"FX Brush Far Scale", Kind::Float, Effect::Store, 0, 0, QV_SETTING(mFXBrushFarScale)},
    {"FX Brush Far Detail", Kind::Float, Effect::Store, 0, 0, QV_SETTING(mFXBrushFarDetail)},
    {"FX Brush Far Scale Boost", Kind::Float, Effect::Store, 0, 0, QV_SETTING(mFXBrushFarScaleBoost)},
    {"FX Brush Far Plane", Kind::Float, Effect::Store, 0, 0, QV_SETTING(mFXBrushFarPlane)},
    {"FX Brush Far Plane Falloff", Kind::Float, Effect::Store, 0, 0, QV_SETTING(mFXBrushFarPlaneFalloff)},
    {"FX Brush Far Plane Max Scale", Kind::Float, Effect::Store, 0, 0, QV_SETTING(mFXBrushFarPlaneMaxScale)},
    {"Frame Buffer Scale Override", Kind::Bool, Effect::Store, 0, 0, QV_SETTING(mbFrameBufferScaleOverride)},
    {"Frame Buffer Scale Factor", Kind::Float, Effect::Store, 0, 0, QV_SETTING(mFrameBufferScaleFactor)},
    {"Specular Multiplier Enabled", Kind::Bool, Effect::OnChange, 8, 0,
     QV_SETTING(mbSpecularMultiplierEnabled)},
    {"Specular Color Multiplier", Kind::Float, Effect::OnChange, 8, 0, QV_SETTING(mSpecularColorMultiplier)},
    {"Specular Intensity Multiplier", Kind::Float, Effect::OnChange, 8, 0,
     QV_SETTING(mSpecularIntensityMultiplier)},
    {"Specular Exponent Multiplier", Kind::Float, Effect::OnChange, 0, 0,
     QV_SETTING(mSpecularExponentMultiplier)},
    {"HDR lightmaps Enabled", Kind::Bool, Effect::OnChange, 8, 0, QV_SETTING(mbHDRLightmapsEnabled)},
    {"HDR lightmaps Intensity", Kind::Float, Effect::OnChange, 8, 0, QV_SETTING(mHDRLightmapsIntensity)},
    {"Camera Cut Position Threshold", Kind::Float, Effect::Store, 0, 0,
     QV_SETTING(mCameraCutPositionThreshold)},
    {"Camera Cut Rotation Threshold", Kind::Float, Effect::Store, 0, 0,
     QV_SETTING(mCameraCutRotationThreshold)},
    {"Viewport Scissor Left", Kind::Float, Effect::Store, 0, 0, QV_SETTING(mViewportScissorLeft)},
    {"Viewport Scissor Top", Kind::Float, Effect::Store, 0, 0, QV_SETTING(mViewportScissorTop)},
    {"Viewport Scissor Right", Kind::Float, Effect::Store, 0, 0, QV_SETTING(mViewportScissorRight)},
    {"Viewport Scissor Bottom", Kind::Float, Effect::Store, 0, 0, QV_SETTING(mViewportScissorBottom)},
    {"Scene Physics Data", Kind::Handle, Effect::Custom, 0, 0, nullptr, &ApplyPhysicsData,
     "class Handle<class PhysicsData>"},
};

#undef QV_SETTING
#undef QV_SCENE
#undef QV_AUDIO

// Signed, to match the int32_t template arguments and the public index, which may arrive negative.
constexpr int32_t kRowCount = int32_t(std::size(kRows));

// ---- reading and applying a value ------------------------------------------------------

MetaClassDescription* ExpectedType(Kind kind) {
    // Kinds with a type known here are answered directly. The rest give null, which tells
    // ArgumentType to search by name.
    switch (kind) {
        case Kind::Bool:
            return GetMetaClassDescription<bool>();
        case Kind::Int:
            return GetMetaClassDescription<int32_t>();
        case Kind::Float:
            return GetMetaClassDescription<float>();
        case Kind::Color:
            return GetMetaClassDescription<Color>();
        case Kind::Vector3:
            return GetMetaClassDescription<Vector3>();
        case Kind::String:
            return GetMetaClassDescription<String>();
        case Kind::ReverbPreset:
            return GetMetaClassDescription<SoundReverbPreset>();
        default:
            return nullptr;
    }
}

// The type a key's callback declares for its argument. Handle, enumeration
// and event-bank keys name types of higher areas: their descriptions are
// found by their registered names (null before they are registered).
MetaClassDescription* ArgumentType(const Row& row) {
    // Direct answer for bool, numbers, colours, vectors, strings and the reverb preset; handle,
    // enumeration and event bank rows go on to the name lookup.
    if (MetaClassDescription* type = ExpectedType(row.mKind)) return type;
    String name;
    if (row.mKind == Kind::Handle && row.mpHandleType) {
        name = row.mpHandleType;
        // The row keeps the stored spelling, such as "class Handle<class LightProbeData>", for
        // comparison in Accepts. The lookup needs the registered spelling, so a copy is cleaned
        // and the row's own text stays as it is.
        Meta::CleanTypeName(name);
    } else if (row.mKind == Kind::Enum) {
        name = "EnumTonemapType";
    } else if (row.mKind == Kind::Any) {
        name = "DCArray<FileName<SoundEventBankDummy> >";
    } else {
        // Reached by a handle row that names no handle type. There is nothing to search for, so no
        // type is declared.
        return nullptr;
    }
    return MetaClassDescription::FindByTypeSymbol(Symbol(name.c_str()));
}

bool IsFourByteEnum(const MetaClassDescription* type) {
    // The size is checked because Differs and Copy read enumerations as int32_t; an enumeration of
    // 1 or 8 bytes would be read with the wrong width.
    return type->HasFlags(MetaFlag_EnumWrapper) && type->mSize == 4;
}

// Only a value of the key's own type is read: anything else would be read
// as the wrong layout.
bool Accepts(const Row& row, MetaClassDescription* type) {
    if (!type) return false;
    switch (row.mKind) {
        case Kind::Handle:
            // The handle flag alone would admit a handle to any resource. The stored name narrows
            // it to the row's own type, so a texture handle is refused for "Walk Boxes". A row
            // without a type name would take any handle.
            return type->HasFlags(MetaFlag_Handle) &&
                   (!row.mpHandleType ||
                    (type->mTypeName && std::strcmp(type->mTypeName, row.mpHandleType) == 0));
        case Kind::Enum:
            // A plain int or any four-byte enumeration will do, since the value is read as int32_t
            // either way; the enumeration's own type is not compared.
            return type == GetMetaClassDescription<int32_t>() || IsFourByteEnum(type);
        case Kind::ReverbPreset:
            // Like Enum, with the preset's own description accepted as well.
            return type == ExpectedType(row.mKind) || type == GetMetaClassDescription<int32_t>() ||
                   IsFourByteEnum(type);
        case Kind::Any:
            // Before the array type is registered ArgumentType gives null, which cannot equal the
            // non-null type checked above, so the value is refused.
            return type == ArgumentType(row);
        default:
            // Descriptions are compared by address, with no conversion: an int given to a Float
            // key is refused, not turned into a float.
            return type == ExpectedType(row.mKind);
    }
}

template <class T>
bool StoreIfChanged(void* field, const T& value) {
    T& stored = *static_cast<T*>(field);
    // Reports false for an equal value so that Store can leave the render flags alone.
    if (stored == value) return false;
    stored = value;
    return true;
}

// Written with "greater than" so that NaN also gives 0, since comparisons with NaN are false. So
// 0.5 stays 0.5, while -2 and NaN become 0.
float PositiveOrZero(float v) { return v > 0.0f ? v : 0.0f; }

template <class T>
bool DiffersAs(const void* field, const void* value) {
    // Negates == instead of using !=, so the type needs one operator. A NaN float never equals
    // itself and so counts as different each time.
    return !(*static_cast<const T*>(field) == *static_cast<const T*>(value));
}

// Uses the type's own assignment, not a byte copy. Handles depend on this, as HandleBase must see
// the old value replaced by the new one.
template <class T>
void CopyAs(void* field, const void* value) {
    *static_cast<T*>(field) = *static_cast<const T*>(value);
}

// All components compared; handles as HandleBase compares them.
bool Differs(Kind kind, const void* field, const void* value) {
    // The kind selects the type both pointers are cast to, so the field and the value must each
    // really have that layout.
    switch (kind) {
        case Kind::Bool:
            return DiffersAs<bool>(field, value);
        // Three kinds share the int32_t comparison; their fields have to be four bytes wide.
        case Kind::Int:
        case Kind::Enum:
        case Kind::ReverbPreset:
            return DiffersAs<int32_t>(field, value);
        case Kind::Float:
            return DiffersAs<float>(field, value);
        case Kind::Color:
            return DiffersAs<Color>(field, value);
        case Kind::Vector3:
            return DiffersAs<Vector3>(field, value);
        case Kind::Handle:
            return DiffersAs<HandleBase>(field, value);
        default:
            // String and Any have no comparison and count as different. Their rows are all Custom,
            // so Store does not bring them here.
            return true;
    }
}

void Copy(Kind kind, void* field, const void* value) {
    // Must cover the same kinds as Differs with the same types. A kind added to one and not the
    // other would be compared as one layout and copied as another, or not copied.
    switch (kind) {
        case Kind::Bool:
            return CopyAs<bool>(field, value);
        case Kind::Int:
        case Kind::Enum:
        case Kind::ReverbPreset:
            return CopyAs<int32_t>(field, value);
        case Kind::Float:
            return CopyAs<float>(field, value);
        case Kind::Color:
            return CopyAs<Color>(field, value);
        case Kind::Vector3:
            return CopyAs<Vector3>(field, value);
        case Kind::Handle:
            return CopyAs<HandleBase>(field, value);
        default:
            // Nothing is copied for String and Any, whose values are handled by the row's own
            // function.
            return;
    }
}

// Carries a value of the key's own type into the scene.
void Store(Scene& scene, const Row& row, void* value, MetaClassDescription* type) {
    // Tested before the field is looked up, because most Custom rows have no field getter.
    // Returning here also means that a Custom row sets no render flags through this function.
    if (row.mEffect == Effect::Custom) {
        row.mpCustom(scene, row, value, type);
        return;
    }
    void* field = row.mpField(scene);
    // Starts true so that effects which store without comparing count as a change. Two effects
    // overwrite it with the result of StoreIfChanged, and OnChange returns instead of clearing it.
    bool changed = true;
    switch (row.mEffect) {
        case Effect::Store:
            Copy(row.mKind, field, value);
            break;
        case Effect::OnChange:
            // Leaving here keeps an unchanged value cheap. Setting "LightEnv Enabled" to the state
            // it already has neither asks for a light manager nor marks anything for the renderer.
            if (!Differs(row.mKind, field, value)) return;
            // Called for its side effect and placed ahead of the copy, so the manager is there
            // before the scene shows the new value.
            if (row.mFlags & kLightManager) SceneRender::GetLightManager(&scene);
            Copy(row.mKind, field, value);
            break;
        case Effect::Positive:
            *static_cast<float*>(field) = PositiveOrZero(*static_cast<const float*>(value));
            break;
        case Effect::PositiveOnChange:
            // The clamped value is what gets compared: with 0 stored, a new value of -3 becomes 0
            // and counts as no change.
            changed = StoreIfChanged(field, PositiveOrZero(*static_cast<const float*>(value)));
            break;
        case Effect::WhiteOnChange: {
            const float v = *static_cast<const float*>(value);
            // Keeps the white point strictly above zero. 0, negative values and NaN all become
            // 0.000001, so setting 0 and then -1 changes the field once at most.
            changed = StoreIfChanged(field, v > 0.000001f ? v : 0.000001f);
            break;
        }
        // The same lower limit as WhiteOnChange, but stored without a comparison.
        case Effect::AboveTiny: {
            const float v = *static_cast<const float*>(value);
            *static_cast<float*>(field) = v > 0.000001f ? v : 0.000001f;
            break;
        }
        // -1.5 gives true, while 0 and 2 give false. The negated test also makes NaN true, which a
        // plain "less than 0" would not.
        case Effect::Sign:
            *static_cast<bool*>(field) = !(*static_cast<const float*>(value) >= 0.0f);
            break;
        // Each component is limited by itself: (-1, 0.5, 2) is stored as (0, 0.5, 2). A NaN
        // component fails the comparison and becomes 0.
        case Effect::Components: {
            const Vector3& v = *static_cast<const Vector3*>(value);
            *static_cast<Vector3*>(field) = {v.x >= 0.0f ? v.x : 0.0f, v.y >= 0.0f ? v.y : 0.0f,
                                             v.z >= 0.0f ? v.z : 0.0f};
            break;
        }
        case Effect::Signs: {
            const Vector3& v = *static_cast<const Vector3*>(value);
            // The getter returns the address of the whole member, which is written here as three
            // bools in a row for x, y and z. (-1, 0, 3) gives true, false, false; a NaN component
            // gives false, unlike the single Sign flag.
            bool* flags = static_cast<bool*>(field);
            flags[0] = v.x < 0.0f;
            flags[1] = v.y < 0.0f;
            flags[2] = v.z < 0.0f;
            break;
        }
        case Effect::NonNegative:
            // The audio scales are floats; the other row with this effect is the reverb preset, an
            // integer.
            if (row.mKind == Kind::Float) {
                const float v = *static_cast<const float*>(value);
                // A negative scale is dropped, not clamped: with 0.8 stored, -1 leaves 0.8, and 0
                // is accepted. This lets a scene hold a key without overriding the engine-wide
                // value.
                if (v >= 0.0f) *static_cast<float*>(field) = v;
            } else {
                const int32_t v = *static_cast<const int32_t*>(value);
                // The same rule for the preset: a negative number leaves the current one in force.
                if (v >= 0) *static_cast<int32_t*>(field) = v;
            }
            break;
        // Already dealt with at the top; listed so that the switch names all the effects.
        case Effect::Custom:
            break;
    }
    // Runs after the store, so whatever reacts to the flags finds the new value in the settings.
    if (changed && row.mDirty) SceneRender::SetRenderFlags(&scene, row.mDirty, 2);
}

// ---- the key callbacks ------------------------------------------------------------------

// The argument each key's callback declares, as the scene's member function
// for the key takes it.
enum class Arg : uint8_t {
    Int,
    Float,
    // Float and FloatRef accept the same values and differ only in the callback's C++ signature.
    // Each entry stands for one distinct argument type, and with it one set of delegate classes
    // further down.
    FloatRef,
    Bool,
    ColorRef,
    ColorValue,
    ColorMutableRef,
    StringRef,
    Vector3Ref,
    Vector3Value,
    WalkBoxes,
    SnapshotSuite,
    ReverbDefinition,
    TextureRef,
    ProbeDataRef,
    PhysicsDataRef,
    EventBanksRef,
    TonemapType,
    ReverbPreset,
    // Has no entry in ArgTypeOf, so a table row that leads here stops the build instead of binding
    // a callback with a wrong type.
    None,
};

// A comparison that can run during compilation, which std::strcmp cannot in standard C++. ArgOf
// uses it to choose types from the table's text.
constexpr bool SameText(const char* a, const char* b) {
    while (*a && *a == *b) {
        ++a;
        ++b;
    }
    // True only when both texts end together. "Fog" against "Fog Color" stops at the end of the
    // first, where the terminator meets a space, and gives false.
    return *a == *b;
}

constexpr Arg ArgOf(const Row& row) {
    // The kind settles the argument type except where a key is singled out by its name. Those
    // names are repeated from the table: renaming such a key in kRows alone still compiles, but
    // its callback silently falls back to the usual type of its kind.
    switch (row.mKind) {
        case Kind::Bool:
            return Arg::Bool;
        case Kind::Int:
            return Arg::Int;
        case Kind::Float:
            // One float key takes its value by reference; the others take it by value.
            return SameText(row.mName, "Glow Sigma Scale") ? Arg::FloatRef : Arg::Float;
        case Kind::Color:
            // Two colour keys depart from the const reference used by the rest: one takes a copy,
            // the other a reference that is not const.
            if (SameText(row.mName, "Screen Space Lines - Color")) return Arg::ColorValue;
            if (SameText(row.mName, "Fog Color")) return Arg::ColorMutableRef;
            return Arg::ColorRef;
        case Kind::Vector3:
            return SameText(row.mName, "Screen Space Lines - Light Direction") ? Arg::Vector3Value
                                                                                : Arg::Vector3Ref;
        case Kind::String:
            return Arg::StringRef;
        case Kind::Handle:
            // A handle's argument type comes from the stored handle name, so a row with a new
            // handle type also needs a line here, an Arg entry and an ArgTypeOf entry. Until then
            // it ends in None and does not compile.
            if (!row.mpHandleType) return Arg::None;
            if (SameText(row.mpHandleType, "class Handle<class WalkBoxes>")) return Arg::WalkBoxes;
            if (SameText(row.mpHandleType, "class Handle<class SoundBusSnapshot::SnapshotSuite>"))
                return Arg::SnapshotSuite;
            if (SameText(row.mpHandleType, "class Handle<class SoundReverbDefinition>"))
                return Arg::ReverbDefinition;
            if (SameText(row.mpHandleType, kTextureHandle)) return Arg::TextureRef;
            if (SameText(row.mpHandleType, "class Handle<class LightProbeData>")) return Arg::ProbeDataRef;
            if (SameText(row.mpHandleType, "class Handle<class PhysicsData>")) return Arg::PhysicsDataRef;
            return Arg::None;
        case Kind::Enum:
            return Arg::TonemapType;
        case Kind::ReverbPreset:
            return Arg::ReverbPreset;
        case Kind::Any:
            return Arg::EventBanksRef;
    }
    // The cases above return for all the kinds; this covers a value outside the enumeration, so
    // the function has a result on each path.
    return Arg::None;
}

// Left without a definition on purpose of the lookup: KeyArg fails to compile for an Arg that has
// no specialisation below.
template <Arg>
struct ArgTypeOf;
// clang-format off
template <> struct ArgTypeOf<Arg::Int> { using Type = int; };
template <> struct ArgTypeOf<Arg::Float> { using Type = float; };
// Reference and const are part of the type, so this is a different match for PatternOf than plain
// float.
template <> struct ArgTypeOf<Arg::FloatRef> { using Type = const float&; };
template <> struct ArgTypeOf<Arg::Bool> { using Type = bool; };
template <> struct ArgTypeOf<Arg::ColorRef> { using Type = const Color&; };
template <> struct ArgTypeOf<Arg::ColorValue> { using Type = Color; };
// The one reference that is not const. OnPropertyKey strips const and references from its argument
// type, so the body is the same for this key.
template <> struct ArgTypeOf<Arg::ColorMutableRef> { using Type = Color&; };
template <> struct ArgTypeOf<Arg::StringRef> { using Type = const String&; };
template <> struct ArgTypeOf<Arg::Vector3Ref> { using Type = const Vector3&; };
template <> struct ArgTypeOf<Arg::Vector3Value> { using Type = Vector3; };
template <> struct ArgTypeOf<Arg::WalkBoxes> { using Type = Handle<WalkBoxes>; };
template <> struct ArgTypeOf<Arg::SnapshotSuite> { using Type = Handle<SoundBusSnapshot::SnapshotSuite>; };
template <> struct ArgTypeOf<Arg::ReverbDefinition> { using Type = Handle<SoundReverbDefinition>; };
template <> struct ArgTypeOf<Arg::TextureRef> { using Type = const Handle<K7Texture>&; };
template <> struct ArgTypeOf<Arg::ProbeDataRef> { using Type = const Handle<LightProbeData>&; };
template <> struct ArgTypeOf<Arg::PhysicsDataRef> { using Type = const Handle<PhysicsData>&; };
// A reference to the array can be named although its element type is only declared in this file.
template <> struct ArgTypeOf<Arg::EventBanksRef> { using Type = const DCArray<FileName<SoundEventBankDummy>>&; };
template <> struct ArgTypeOf<Arg::TonemapType> { using Type = EnumTonemapType; };
template <> struct ArgTypeOf<Arg::ReverbPreset> { using Type = SoundReverbPreset; };
// clang-format on

template <int32_t I>
using KeyArg = typename ArgTypeOf<ArgOf(kRows[I])>::Type;

// What a value handed to a callback taking A must be: the rules of the
// first key whose callback takes A.
template <class A, int32_t I = 0>
constexpr const Row& PatternOf() {
    // Walks the table from row 0 while compiling. For float it passes rows 0 to 7 and stops at
    // "Scene Time Scale", row 8. The branch not taken is not instantiated, which ends the
    // recursion at the match; a type no row uses would run past the table and fail to compile.
    // Rows sharing an argument type must therefore accept the same values, since the first one
    // speaks for all.
    if constexpr (std::is_same_v<KeyArg<I>, A>)
        return kRows[I];
    else
        return PatternOf<A, I + 1>();
}

// Declared early because AdmitKeyValue needs it, while its body needs the callbacks of all the
// rows, which are set up further down.
const char* KeyNameOf(uintptr_t method);

// The description a callback taking A declares: that of the first key
// whose callback takes A.
template <class A>
// Specified with no engine user named.
MetaClassDescription* ArgDescriptionOf() {
    // Looked up on each call and not stored, so a type registered later is found from then on.
    // Until then handle, enumeration and event bank arguments give null.
    return ArgumentType(PatternOf<A>());
}

template <class A>
bool AdmitKeyValue(const FunctionBase* callback, uintptr_t method, void* value, MetaClassDescription* type) {
    // A missing value is refused like one of the wrong type, before anything is read through the
    // pointer.
    if (value && Accepts(PatternOf<A>(), type)) return true;
    // GetObject is virtual and yields the scene in both delegate forms below, so the message can
    // name it whichever form was made.
    const auto* scene = static_cast<const Scene*>(callback->GetObject());
    // The callback knows no key name of its own; KeyNameOf finds it from the method's address.
    // After the message the scene keeps the value it had.
    SceneLog("%s: the scene key \"%s\" holds a value of another type; it is ignored",
             scene ? scene->GetName().c_str() : "", KeyNameOf(method));
    return false;
}

}  // namespace

// What both forms of a scene key callback share: the member delegate of its
// argument type, which passes the key's value on only when the value has
// that type's layout (anything else would be read as the wrong layout).
template <class A>
class SceneKeyMethodImpl : public MethodImplBase<void(A)> {
public:
    SceneKeyMethodImpl(void* object, uintptr_t method) : MethodImplBase<void(A)>(object, method) {}

    // Specified with no engine user named.
    MetaClassDescription* GetArgClassDescription() const override { return ArgDescriptionOf<A>(); }

    // Specified with no engine user named.
    void Invoke4(void* v1, MetaClassDescription* t1, void*, MetaClassDescription*, void*,
                 MetaClassDescription*, void*, MetaClassDescription*) override {
        // A scene key callback has one argument. Callers that supply more have the extra values
        // ignored, so all four Invoke forms come down to Pass with the first pair.
        Pass(v1, t1);
    }
    // Specified with no engine user named.
    void Invoke3(void* v1, MetaClassDescription* t1, void*, MetaClassDescription*, void*,
                 MetaClassDescription*) override {
        Pass(v1, t1);
    }
    // Specified with no engine user named.
    void Invoke2(void* v1, MetaClassDescription* t1, void*, MetaClassDescription*) override { Pass(v1, t1); }
    void Invoke1(void* v1, MetaClassDescription* t1) override { Pass(v1, t1); }

private:
    void Pass(void* value, MetaClassDescription* type) {
        // The one gate before the member function is called. CallWith reads the value as A, so a
        // call that went around this test could read a wrong layout.
        if (AdmitKeyValue<A>(this, this->mMethod, value, type)) this->CallWith(value, type);
    }
};

// These two partial specialisations replace the general delegate classes for any one-argument
// Scene method. They have to be declared before the first such delegate is made, or the general
// form, without the type test, would be instantiated.
template <class A>
class MethodOptimizedImpl<Scene, void(A)> final : public SceneKeyMethodImpl<A> {
public:
    MethodOptimizedImpl(void* object, uintptr_t method) : SceneKeyMethodImpl<A>(object, method) {}
    void* GetObject() const override { return this->mpObject; }

    // Being noexcept, it may report failure with null, and the new expression then yields null
    // without running the constructor. Blocks must return through FreeOptimized, the partner of
    // this allocator.
    static void* operator new(size_t size) noexcept { return delegate_support::AllocOptimized(size); }
    static void operator delete(void* block) noexcept { delegate_support::FreeOptimized(block); }
};

template <class A>
class MethodComplexImpl<Scene, void(A)> final : public SceneKeyMethodImpl<A> {
public:
    // Takes the owner as well as the object, because in this form the address used for the call is
    // kept apart from the Scene pointer.
    MethodComplexImpl(Scene* owner, void* object, uintptr_t method)
        : SceneKeyMethodImpl<A>(object, method), mpOwner(owner) {}
    // Returns the owner and not the base's object pointer, so AdmitKeyValue can cast the result to
    // a Scene.
    void* GetObject() const override { return static_cast<void*>(mpOwner); }

    // Uses its own allocator pair; a block from here must not go to the optimised form's delete.
    static void* operator new(size_t size) noexcept { return delegate_support::AllocComplex(size); }
    static void operator delete(void* block) noexcept { delegate_support::FreeComplex(block); }

    Scene* mpOwner;
};

namespace {

// Binds key I to the scene's member function for it (check flag set).
template <int32_t I>
void BindKey(Scene* scene, PropertySet* props) {
    // Each key gets its own instance of OnPropertyKey, with the row index built into the function.
    // The callback therefore needs no key argument and does not search the table when it runs.
    props->AddKeyCallback(Symbol(kRows[I].mName), scene, &Scene::OnPropertyKey<I, KeyArg<I>>, true);
}

template <int32_t I>
FunctionBase* MakeKey(Scene* scene) {
    // The same method as in BindKey, but made as a loose delegate that no property set holds yet.
    return MakeMethodDelegate(scene, &Scene::OnPropertyKey<I, KeyArg<I>>);
}

template <int32_t I>
uintptr_t KeyMethodCode() {
    // Takes the code address out of the member function pointer. It is the number a delegate keeps
    // as its method, which is what lets KeyNameOf compare the two.
    return delegate_detail::Decompose(&Scene::OnPropertyKey<I, KeyArg<I>>).function;
}

using KeyBinder = void (*)(Scene* scene, PropertySet* props);

template <int32_t... I>
constexpr std::array<KeyBinder, sizeof...(I)> MakeKeyBinders(std::integer_sequence<int32_t, I...>) {
    // Expands to one entry per row, so entry 5 is BindKey<5>. This is how an index known only at
    // run time reaches a function whose index is a template argument.
    return {&BindKey<I>...};
}

using KeyMaker = FunctionBase* (*)(Scene* scene);

template <int32_t... I>
constexpr std::array<KeyMaker, sizeof...(I)> MakeKeyMakers(std::integer_sequence<int32_t, I...>) {
    // Same expansion as for the binders, so both arrays line up with kRows.
    return {&MakeKey<I>...};
}

// Not constexpr, unlike the two above: the addresses come from Decompose and are gathered when the
// program runs.
template <int32_t... I>
std::array<uintptr_t, sizeof...(I)> MakeKeyMethodCodes(std::integer_sequence<int32_t, I...>) {
    return {KeyMethodCode<I>()...};
}

// Sized by kRowCount, so a new row in the table gets its binder without a change here.
constexpr std::array<KeyBinder, kRowCount> kKeyBinders =
    MakeKeyBinders(std::make_integer_sequence<int32_t, kRowCount>());
constexpr std::array<KeyMaker, kRowCount> kKeyMakers =
    MakeKeyMakers(std::make_integer_sequence<int32_t, kRowCount>());

const char* KeyNameOf(uintptr_t method) {
    // Filled on the first call and kept. That call comes from a refused value, so a run in which
    // all values fit does not build the list.
    static const std::array<uintptr_t, kRowCount> codes =
        MakeKeyMethodCodes(std::make_integer_sequence<int32_t, kRowCount>());
    // A plain search is enough, since it serves the log message and not the normal path of a
    // value.
    for (int32_t i = 0; i < kRowCount; ++i)
        if (codes[size_t(i)] == method) return kRows[i].mName;
    // For a method that is none of the table's callbacks; the log line still gets printable text.
    return "(unknown)";
}

void BindSceneProperties(Scene* scene, Agent* agent) { SceneProperties::Bind(scene, agent); }

void UnbindSceneProperties(Scene* scene, Agent* agent) { SceneProperties::Unbind(scene, agent); }

bool Feature(const char* name) {
    // With no query registered every feature counts as off, so IsNPRLinesActive and IsBrushActive
    // are false whatever the scene asks for.
    return gServices.mpIsRenderFeatureEnabled && gServices.mpIsRenderFeatureEnabled(name);
}

// Falls back to 0, the level IsNPRLinesActive requires and one outside the 2 to 4 range of
// UsesBakedLighting.
int32_t Quality() { return gServices.mpGetRenderQuality ? gServices.mpGetRenderQuality() : 0; }

}  // namespace

namespace SceneProperties {

// Replaces the whole set. To change one entry, start from GetServices, or the others are lost.
void SetServices(const Services& services) { gServices = services; }

const Services& GetServices() { return gServices; }

// Hands out the shared object itself, so writes through the reference take effect for all scenes
// and skip the non-negative test of the keys.
SceneAudioScales& GetAudioScales() { return gAudio; }

// Puts back the default member values. Scenes already bound do not apply their audio keys again
// because of this.
void ResetAudioScales() { gAudio = SceneAudioScales(); }

int32_t GetKeyCount() { return kRowCount; }

const char* GetKeyName(int32_t index) {
    // The index is checked on both sides; null marks the end for a caller that counts upwards.
    return index >= 0 && index < kRowCount ? kRows[index].mName : nullptr;
}

MetaClassDescription* GetKeyArgumentType(int32_t index) {
    // Null has two meanings here: an index outside the table, or a type that has not been
    // registered yet.
    return index >= 0 && index < kRowCount ? ArgumentType(kRows[index]) : nullptr;
}

FunctionBase* MakeKeyCallback(Scene* scene, int32_t index) {
    // The index is tested while still signed, ahead of the cast to size_t, which would turn -1
    // into a huge number.
    if (!scene || index < 0 || index >= kRowCount) return nullptr;
    return kKeyMakers[size_t(index)](scene);
}

void Bind(Scene* scene, Agent* sceneAgent) {
    if (!scene || !sceneAgent) return;
    // The scene's keys live in the property set of its agent; without a loaded set there is
    // nothing to bind, and the scene keeps its present settings.
    PropertySet* props = sceneAgent->mhAgentProps.GetObject();
    if (!props) return;
    // Runs in table order, which fixes the order in which callbacks are added to the set.
    for (int32_t i = 0; i < kRowCount; ++i) {
        const Symbol key(kRows[i].mName);
        // An audio key missing now gets no callback, so adding it to the set later has no effect
        // until Bind runs again. Other keys are bound whether they exist or not and react when
        // they appear.
        if ((kRows[i].mFlags & kAudio) && !props->ExistKey(key, true)) continue;
        kKeyBinders[size_t(i)](scene, props);
    }
    // Carries the values already in the set into the scene. It has to follow the loop, since a
    // callback bound afterwards would miss this pass and wait for the next change of its key.
    props->CallAllCallbacks(scene);
}

void Unbind(Scene* scene, Agent* sceneAgent) {
    // Tolerates a null scene or agent, as Bind does, so the two can be paired without checks by
    // the caller.
    if (!scene || !sceneAgent) return;
    // The set is stamped as used this frame and loaded when it needs it.
    if (PropertySet* props = sceneAgent->mhAgentProps.GetObject()) props->RemoveAllCallbacks(scene);
}

bool IsNPRLinesActive(const Scene& scene) {
    // Needs the scene's switch, quality 0 and the feature together. The scene's own flag is tested
    // first, so the services are not called for scenes without the lines.
    return scene.mSettings.mbGenerateNPRLines && Quality() == 0 && Feature("nprlines");
}

bool UsesBakedLighting(const Scene& scene) {
    const int32_t quality = Quality();
    // Quality 2, 3 and 4 use baked lighting whatever the scene says. At other levels the scene's
    // switch and the feature must both be on: quality 3 with the switch off gives true, quality 1
    // with the feature off gives false.
    return (quality >= 2 && quality <= 4) || (scene.mSettings.mbLightEnvBakeEnabled && Feature("bakelit"));
}

bool IsBrushActive(const Scene& scene) {
    // Either brush effect is enough, the outline or the depth of field, as long as the feature is
    // available.
    return Feature("brush") && (scene.mSettings.mbFXBrushOutlineEnable || scene.mSettings.mbFXBrushDOFEnable);
}

bool IsFXColorActive(const Scene& scene) {
    // An override switches the effect on even for a scene whose own "FX Color Enabled" is off.
    return scene.mSettings.mbFXColorEnabled || scene.mSettings.mbFXColorOverrideEnabled;
}

Color GetEffectiveFXColor(const Scene& scene) {
    // Chosen by the same flag as the opacity below, so colour and opacity come from the same
    // source and are not mixed.
    return scene.mSettings.mbFXColorOverrideEnabled ? scene.mSettings.mFXColorOverride
                                                    : scene.mSettings.mFXColorTint;
}

float GetEffectiveFXColorOpacity(const Scene& scene) {
    // While the override is on, changes to "FX Color Opacity" are still stored in the settings but
    // do not show in this result.
    return scene.mSettings.mbFXColorOverrideEnabled ? scene.mSettings.mFXColorOverrideOpacity
                                                    : scene.mSettings.mFXColorOpacity;
}

// The parameters run top, left, right, bottom. All four are float pointers, so a swapped pair
// compiles unnoticed. Pass null for an edge that is not wanted.
void GetViewportScissor(const Scene& scene, float* top, float* left, float* right, float* bottom) {
    if (top) *top = scene.mSettings.mViewportScissorTop;
    if (left) *left = scene.mSettings.mViewportScissorLeft;
    if (right) *right = scene.mSettings.mViewportScissorRight;
    if (bottom) *bottom = scene.mSettings.mViewportScissorBottom;
}

void SetFXColorOverrideEnabled(Scene* scene, bool enabled) {
    // Only the flag changes. The scene's own tint and opacity are separate fields, so they apply
    // again as soon as the override is turned off.
    if (scene) scene->mSettings.mbFXColorOverrideEnabled = enabled;
}

void SetFXColorOverrideColor(Scene* scene, const Color& color) {
    // Does not turn the override on, so the colour and opacity can be set first and enabled
    // together.
    if (scene) scene->mSettings.mFXColorOverride = color;
}

void SetFXColorOverrideOpacity(Scene* scene, float opacity) {
    if (scene) scene->mSettings.mFXColorOverrideOpacity = opacity;
}

void Install() {
    // Copies the current services and replaces two slots, so it can run before or after other code
    // that fills its own slots the same way.
    Scene::Services services = Scene::GetServices();
    services.mpBindSceneProperties = &BindSceneProperties;
    services.mpUnbindSceneProperties = &UnbindSceneProperties;
    Scene::SetServices(services);
}

}  // namespace SceneProperties

// The body behind all the key callbacks, with Key as the row. It is defined after its uses above,
// which is allowed for a template in the same translation unit.
template <int32_t Key, class A>
void Scene::OnPropertyKey(A value) {
    using Value = std::remove_cvref_t<A>;
    // Fixed by the template argument, so the row and the bound key name cannot drift apart.
    const Row& row = kRows[Key];
    // Store takes an untyped pointer, so const is cast away, but the value is only read there. The
    // type passed is the one the row declares, not that of the incoming value; Pass has tested the
    // latter before this function is called through a delegate.
    Store(*this, row, const_cast<Value*>(std::addressof(value)), ArgumentType(row));
}

SceneSettings::~SceneSettings() {
    // Gives back the one lock ApplyWalkBoxes took for each field. Without it the walk boxes would
    // stay locked after the scene's settings are gone. An empty handle has no info and took no
    // lock, so it is skipped.
    for (HandleBase* walkBoxes : {&mhWalkBoxes, &mhFootstepWalkBoxes})
        if (HandleObjectInfo* info = walkBoxes->GetObjectInfo()) info->AdjustLockCount(-1);
}
