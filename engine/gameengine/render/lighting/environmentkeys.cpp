// The environment modules' keys and the writers of their module files.
#include "gameengine/render/lighting/environmentkeys.h"

#include "gameengine/core/math/color.h"
#include "gameengine/core/math/quaternion.h"
#include "gameengine/core/math/vector.h"
#include "gameengine/meta/records/enumcatalogue.h"
#include "gameengine/meta/system/handles/metahandle.h"
#include "gameengine/meta/properties/propertyset.h"
#include "gameengine/meta/records/recordcatalogue.h"
#include "gameengine/render/gfx/k7texture.h"
#include "gameengine/render/lighting/lightprobedata.h"
#include "gameengine/render/renderobjects/meshkeys.h"

namespace EnvironmentKeys {

// One list feeds two arrays: QV_NAME turns it into kLightKeyNames and QV_SYMBOL into kLightKeys,
// so a name and its Symbol cannot drift apart. The order is tied to the LightKey enum only by
// hand: the entry at position n must be the key whose enumerator is n, so "EnvLight - Type", the
// second entry, is found at eLight_Type = 1. An entry too many fails to compile against
// eLight_KeyCount, but two swapped entries compile and bind values to the wrong key.
#define QV_ENV_LIGHT_KEYS(X)                                                                                \
    X("__K7LightEnvInternalData__")                                                                         \
    X("EnvLight - Type")                                                                                    \
    X("EnvLight - Mobility")                                                                                \
    X("EnvLight - Color") X("EnvLight - Intensity") X("EnvLight - Intensity Dimmer")                        \
        X("EnvLight - Intensity Diffuse") X("EnvLight - Intensity Specular") X("EnvLight - NPR Banding") X( \
            "EnvLight - NPR Band Thresholds") X("EnvLight - Local Position") X("EnvLight - Local Rotation") \
            X("EnvLight - Radius") X("EnvLight - Wrap") X("EnvLight - Opacity") X("EnvLight - Priority") X( \
                "EnvLight - Distance Falloff") X("EnvLight - Spot Angle Inner")                             \
                X("EnvLight - Spot Angle Outer") X("EnvLight - Shadow Type") X("EnvLight - Shadow Quality") \
                    X("EnvLight - Shadow Softness") X("EnvLight - Shadow Modulated Intensity")              \
                        X("EnvLight - Shadow Near Clip") X("EnvLight - Shadow Depth Bias")                  \
                            X("EnvLight - Shadow Gobo") X("EnvLight - Shadow Gobo Scale U")                 \
                                X("EnvLight - Shadow Gobo Scale V") X("EnvLight - Shadow Gobo Translate U") \
                                    X("EnvLight - Shadow Gobo Translate V") X("EnvLight - Groups")          \
                                        X("EnvLight - Enabled") X("EnvLight - Enabled Group")               \
                                            X("EnvLight - LOD Active") X("EnvLight - LOD Behavior")         \
                                                X("EnvLight - HBAO Participation Type")                     \
                                                    X("EnvLight - Bake Allowed on Static")                  \
                                                        X("EnvLight - Visible Threshold Scale") X(          \
                                                            "EnvLight - Shadow Map Quality Distance Scale") \
                                                            X("EnvLight - Enlighten Intensity")             \
                                                                X("EnvLight - Enlighten Bake Behavior")
// Follows LightGroupKey in the same way: four entries for indices 0 to 3, with
// eLightGroup_KeyCount as the array size.
#define QV_ENV_LIGHTGROUP_KEYS(X) \
    X("EnvLightGroup - Enabled")  \
    X("EnvLightGroup - Priority") X("EnvLightGroup - Enlighten Intensity") X("EnvLightGroup - Groups")
// Follows EnvironmentKey, from eEnv_Enabled at 0 to eEnv_Groups at 12. A new key goes into the
// enum and into this list at the same position.
#define QV_ENV_KEYS(X)                                                                                      \
    X("Env - Enabled")                                                                                      \
    X("Env - Enabled on High")                                                                              \
    X("Env - Enabled on Medium") X("Env - Enabled on Low") X("Env - Priority") X("Env - Fog Enabled")       \
        X("Env - Fog Color") X("Env - Fog Max Opacity") X("Env - Fog Start Distance") X("Env - Fog Height") \
            X("Env - Fog Height Falloff") X("Env - Fog Density") X("Env - Groups")
// Follows TileKey. A list that falls short of its enum still compiles and leaves a null pointer at
// the end of the name array.
#define QV_ENV_TILE_KEYS(X) \
    X("EnvTile - Light Probe Data") X("EnvTile - Reflection Texture") X("EnvTile - Reflection Local Enable")
// The comma belongs to the expansion because the lists have no separators of their own; the one
// left after the last entry is allowed in a braced initialiser.
#define QV_NAME(text) text,
#define QV_SYMBOL(text) Symbol(text),

// Namespace-scope constants have internal linkage by default. The extern declarations in the
// header, seen first, are what make these arrays visible to other source files.
const char* const kLightKeyNames[eLight_KeyCount] = {QV_ENV_LIGHT_KEYS(QV_NAME)};
const char* const kLightGroupKeyNames[eLightGroup_KeyCount] = {QV_ENV_LIGHTGROUP_KEYS(QV_NAME)};
const char* const kEnvironmentKeyNames[eEnv_KeyCount] = {QV_ENV_KEYS(QV_NAME)};
const char* const kTileKeyNames[eTile_KeyCount] = {QV_ENV_TILE_KEYS(QV_NAME)};
// Constant-initialised: ready before any code of the engine runs.
constexpr Symbol kLightKeys[eLight_KeyCount] = {QV_ENV_LIGHT_KEYS(QV_SYMBOL)};
// constexpr makes the compiler reject the array if a Symbol cannot be built at compile time, so
// these keys cannot slip back to start-up initialisation, where another file's static objects
// might read them too early.
constexpr Symbol kLightGroupKeys[eLightGroup_KeyCount] = {QV_ENV_LIGHTGROUP_KEYS(QV_SYMBOL)};
constexpr Symbol kEnvironmentKeys[eEnv_KeyCount] = {QV_ENV_KEYS(QV_SYMBOL)};
constexpr Symbol kTileKeys[eTile_KeyCount] = {QV_ENV_TILE_KEYS(QV_SYMBOL)};

#undef QV_NAME
#undef QV_SYMBOL

namespace {

// The default for the Groups key of lights, light groups and environments alike: a set with only
// the lowest bit on. As the three writers share it, freshly made objects of these kinds start out
// with the same group set.
FlagsK7LightEnvGroupSet Group0() {
    FlagsK7LightEnvGroupSet groups;
    groups.mFlags.mFlags = 0x1;
    return groups;
}

}  // namespace

// Gives every LightKey one default in a local set and writes that set out at the end. The C++ type
// of each value matters as much as the number: the light's key callbacks take exactly these types,
// so a default changed from 1.0f to 1, say, would no longer match a float callback.
void WriteLightFile(ResourceConcreteLocation* location) {
    const Symbol* k = kLightKeys;
    PropertySet d;
    K7LightEnvInternalData internal;
    // Iterates by reference so that the writes land in internal. SetShadowLayer on the light
    // ignores a layer equal to the stored one; starting with all bits set lets a first assignment
    // of layer 0 count as a change and be written back.
    for (K7LightEnvInternalData::QualityEntry& entry : internal.mEntryForQuality)
        entry.mShadowLayer = 0xFFFFFFFFu;
    // Same reasoning for SetStationaryLightIndex: from -1, a first index of 0 is a change.
    internal.mStationaryLightIndex = -1;
    d.SetKeyValue(k[eLight_InternalData], internal);
    d.SetKeyValue(k[eLight_Type], EnumK7LightEnvType(0));
    d.SetKeyValue(k[eLight_Mobility], EnumK7LightEnvMobility(1));
    d.SetKeyValue(k[eLight_Color], Color{1, 1, 1, 1});
    d.SetKeyValue(k[eLight_Intensity], 1.0f);
    d.SetKeyValue(k[eLight_IntensityDimmer], 1.0f);
    d.SetKeyValue(k[eLight_IntensityDiffuse], 1.0f);
    d.SetKeyValue(k[eLight_IntensitySpecular], 1.0f);
    d.SetKeyValue(k[eLight_NPRBanding], 1.0f);
    d.SetKeyValue(k[eLight_NPRBandThresholds], Vector3(0.1f, 0.3f, 0.6f));
    d.SetKeyValue(k[eLight_LocalPosition], Vector3(0, 0, 0));
    d.SetKeyValue(k[eLight_LocalRotation], Quaternion());
    d.SetKeyValue(k[eLight_Radius], 5.0f);
    d.SetKeyValue(k[eLight_Wrap], 0.0f);
    d.SetKeyValue(k[eLight_Opacity], 1.0f);
    // The cast spells out the width, since OnPriority on the light takes an int32_t.
    d.SetKeyValue(k[eLight_Priority], int32_t(0));
    d.SetKeyValue(k[eLight_DistanceFalloff], 2.0f);
    // Both spot angles are stored in degrees. The light's callbacks convert them to radians, so 45
    // here becomes about 0.785 there.
    d.SetKeyValue(k[eLight_SpotAngleInner], 5.0f);
    d.SetKeyValue(k[eLight_SpotAngleOuter], 45.0f);
    d.SetKeyValue(k[eLight_ShadowType], EnumK7LightEnvShadowType(0));
    d.SetKeyValue(k[eLight_ShadowQuality], EnumK7LightEnvShadowQuality(0));
    d.SetKeyValue(k[eLight_ShadowSoftness], 0.3f);
    d.SetKeyValue(k[eLight_ShadowModulatedIntensity], 1.0f);
    d.SetKeyValue(k[eLight_ShadowNearClip], 0.2f);
    d.SetKeyValue(k[eLight_ShadowDepthBias], 0.2f);
    d.SetKeyValue(k[eLight_ShadowGobo], Symbol());
    d.SetKeyValue(k[eLight_ShadowGoboScaleU], 1.0f);
    d.SetKeyValue(k[eLight_ShadowGoboScaleV], 1.0f);
    d.SetKeyValue(k[eLight_ShadowGoboTranslateU], 0.0f);
    d.SetKeyValue(k[eLight_ShadowGoboTranslateV], 0.0f);
    d.SetKeyValue(k[eLight_Groups], Group0());
    d.SetKeyValue(k[eLight_Enabled], true);
    d.SetKeyValue(k[eLight_EnabledGroup], true);
    d.SetKeyValue(k[eLight_LODActive], K7LightEnvLOD());
    d.SetKeyValue(k[eLight_LODBehavior], EnumK7LightEnvLODBehavior(0));
    d.SetKeyValue(k[eLight_HBAOParticipationType], EnumHBAOParticipationType(0));
    d.SetKeyValue(k[eLight_BakeAllowedOnStatic], EnumK7LightEnvBakeOnStatic(0));
    d.SetKeyValue(k[eLight_VisibleThresholdScale], 1.0f);
    d.SetKeyValue(k[eLight_ShadowMapQualityDistanceScale], 10.0f);
    d.SetKeyValue(k[eLight_EnlightenIntensity], 1.0f);
    d.SetKeyValue(k[eLight_EnlightenBakeBehavior], EnumK7LightEnvEnlightenBakeBehavior(0));
    // The set is a local, so nothing reaches the file before this call; a default added below it
    // would be lost.
    PropertySet::CreateOrMergePropFile(location, String(kLightFile), d);
}

// Same pattern as the light file, with a default for each of the four LightGroupKey entries.
void WriteLightGroupFile(ResourceConcreteLocation* location) {
    const Symbol* k = kLightGroupKeys;
    PropertySet d;
    d.SetKeyValue(k[eLightGroup_Enabled], true);
    d.SetKeyValue(k[eLightGroup_Priority], int32_t(0));
    d.SetKeyValue(k[eLightGroup_EnlightenIntensity], 1.0f);
    d.SetKeyValue(k[eLightGroup_Groups], Group0());
    PropertySet::CreateOrMergePropFile(location, String(kLightGroupFile), d);
}

// The three quality switches start on along with the main one, so a new environment is not held
// back at any of these levels until someone turns one off.
void WriteEnvironmentFile(ResourceConcreteLocation* location) {
    const Symbol* k = kEnvironmentKeys;
    PropertySet d;
    d.SetKeyValue(k[eEnv_Enabled], true);
    d.SetKeyValue(k[eEnv_EnabledOnHigh], true);
    d.SetKeyValue(k[eEnv_EnabledOnMedium], true);
    d.SetKeyValue(k[eEnv_EnabledOnLow], true);
    d.SetKeyValue(k[eEnv_Priority], int32_t(0));
    // Fog starts off while its other keys already hold usable values, so switching on this single
    // key gives white fog with density 1 and a maximum opacity of 1.
    d.SetKeyValue(k[eEnv_FogEnabled], false);
    d.SetKeyValue(k[eEnv_FogColor], Color{1, 1, 1, 1});
    d.SetKeyValue(k[eEnv_FogMaxOpacity], 1.0f);
    d.SetKeyValue(k[eEnv_FogStartDistance], 0.0f);
    d.SetKeyValue(k[eEnv_FogHeight], 0.0f);
    d.SetKeyValue(k[eEnv_FogHeightFalloff], 1.0f);
    d.SetKeyValue(k[eEnv_FogDensity], 1.0f);
    d.SetKeyValue(k[eEnv_Groups], Group0());
    PropertySet::CreateOrMergePropFile(location, String(kEnvironmentFile), d);
}

void WriteTileFile(ResourceConcreteLocation* location) {
    const Symbol* k = kTileKeys;
    PropertySet d;
    // The two handles are empty but typed, which fixes the kind of asset each key holds before any
    // tile names one.
    d.SetKeyValue(k[eTile_LightProbeData], Handle<LightProbeData>());
    d.SetKeyValue(k[eTile_ReflectionTexture], Handle<K7Texture>());
    d.SetKeyValue(k[eTile_ReflectionLocalEnable], false);
    PropertySet::CreateOrMergePropFile(location, String(kTileFile), d);
}

}  // namespace EnvironmentKeys
