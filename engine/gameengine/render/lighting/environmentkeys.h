// The property keys of the environment modules (environment lights, light
// groups, environments and tiles), built once as process-wide constants, and
// the writers of their four module files. The modules bind their key
// callbacks to these Symbols.
#pragma once

#include <cstdint>

#include "gameengine/core/text/symbol.h"

class ResourceConcreteLocation;

namespace EnvironmentKeys {

inline constexpr const char* kLightFile = "module_env_light.prop";
inline constexpr const char* kLightGroupFile = "module_env_lightgroup.prop";
inline constexpr const char* kEnvironmentFile = "module_environment.prop";
inline constexpr const char* kTileFile = "module_env_tile.prop";

// "module_env_light.prop", in registration order.
enum LightKey : int32_t {
    eLight_InternalData,
    eLight_Type,
    eLight_Mobility,
    eLight_Color,
    eLight_Intensity,
    eLight_IntensityDimmer,
    eLight_IntensityDiffuse,
    eLight_IntensitySpecular,
    eLight_NPRBanding,
    eLight_NPRBandThresholds,
    eLight_LocalPosition,
    eLight_LocalRotation,
    eLight_Radius,
    eLight_Wrap,
    eLight_Opacity,
    eLight_Priority,
    eLight_DistanceFalloff,
    eLight_SpotAngleInner,
    eLight_SpotAngleOuter,
    eLight_ShadowType,
    eLight_ShadowQuality,
    eLight_ShadowSoftness,
    eLight_ShadowModulatedIntensity,
    eLight_ShadowNearClip,
    eLight_ShadowDepthBias,
    eLight_ShadowGobo,
    eLight_ShadowGoboScaleU,
    eLight_ShadowGoboScaleV,
    eLight_ShadowGoboTranslateU,
    eLight_ShadowGoboTranslateV,
    eLight_Groups,
    eLight_Enabled,
    eLight_EnabledGroup,
    eLight_LODActive,
    eLight_LODBehavior,
    eLight_HBAOParticipationType,
    eLight_BakeAllowedOnStatic,
    eLight_VisibleThresholdScale,
    eLight_ShadowMapQualityDistanceScale,
    eLight_EnlightenIntensity,
    eLight_EnlightenBakeBehavior,
    eLight_KeyCount
};

enum LightGroupKey : int32_t {
    eLightGroup_Enabled,
    eLightGroup_Priority,
    eLightGroup_EnlightenIntensity,
    eLightGroup_Groups,
    eLightGroup_KeyCount
};

enum EnvironmentKey : int32_t {
    eEnv_Enabled,
    eEnv_EnabledOnHigh,
    eEnv_EnabledOnMedium,
    eEnv_EnabledOnLow,
    eEnv_Priority,
    eEnv_FogEnabled,
    eEnv_FogColor,
    eEnv_FogMaxOpacity,
    eEnv_FogStartDistance,
    eEnv_FogHeight,
    eEnv_FogHeightFalloff,
    eEnv_FogDensity,
    eEnv_Groups,
    eEnv_KeyCount
};

enum TileKey : int32_t {
    eTile_LightProbeData,
    eTile_ReflectionTexture,
    eTile_ReflectionLocalEnable,
    eTile_KeyCount
};

// The key names and Symbols of each file, in registration order.
extern const char* const kLightKeyNames[eLight_KeyCount];
extern const char* const kLightGroupKeyNames[eLightGroup_KeyCount];
extern const char* const kEnvironmentKeyNames[eEnv_KeyCount];
extern const char* const kTileKeyNames[eTile_KeyCount];
extern const Symbol kLightKeys[eLight_KeyCount];
extern const Symbol kLightGroupKeys[eLightGroup_KeyCount];
extern const Symbol kEnvironmentKeys[eEnv_KeyCount];
extern const Symbol kTileKeys[eTile_KeyCount];

// The writers "env_light", "env_lightgroup", "environment" and "env_tile".
void WriteLightFile(ResourceConcreteLocation* location);
void WriteLightGroupFile(ResourceConcreteLocation* location);
void WriteEnvironmentFile(ResourceConcreteLocation* location);
void WriteTileFile(ResourceConcreteLocation* location);

}  // namespace EnvironmentKeys
