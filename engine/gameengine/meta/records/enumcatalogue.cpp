// The value lists of the stored enumerations, in registration order.
#include "gameengine/meta/records/enumcatalogue.h"

// Each entry ties the names of one enumeration to their numbers, and the number is written out
// because it need not equal the position in the list. Some lists start at 1, as the compressor
// types do, and some skip numbers: the shadow types go from 0 to 2, the instance types from 0 to
// 2, the particle modifiers from 4 to 6. The same name can carry different numbers, so "Auto" is 4
// as a quality but 2 as an update method. Defaults in recordcatalogue.h, such as
// mEnlightenQuality{4}, are bare numbers that rely on these pairs, so renumbering an entry changes
// what they mean.
QV_ENUM_VALUES(EnumHBAOBlurQuality, {"eHBAOBlurQualityNone", 0}, {"eHBAOBlurQualityNarrow", 1},
               {"eHBAOBlurQualityMedium", 2}, {"eHBAOBlurQualityWide", 3}, {"eHBAOBlurQualityExtraWide", 4})
QV_ENUM_VALUES(EnumHBAOParticipationType, {"eHBAOParticipationTypeAuto", 0},
               {"eHBAOParticipationTypeForceOn", 1}, {"eHBAOParticipationTypeForceOff", 2})
QV_ENUM_VALUES(EnumHBAOPerPixelNormals, {"eHBAOPerPixelNormalsGBuffer", 0},
               {"eHBAOPerPixelNormalsReconstructed", 1})
QV_ENUM_VALUES(EnumRenderLightmapUVGenerationType, {"eRenderLightmapUVGeneration_Default", 0},
               {"eRenderLightmapUVGeneration_Auto", 1}, {"eRenderLightmapUVGeneration_UV0", 2},
               {"eRenderLightmapUVGeneration_UV1", 3}, {"eRenderLightmapUVGeneration_UV2", 4},
               {"eRenderLightmapUVGeneration_UV3", 5})
QV_ENUM_VALUES(EnumK7LightEnvBakeOnStatic, {"eLightEnvBakeOnStatic_Default", 0},
               {"eLightEnvBakeOnStatic_AlwaysAllow", 1}, {"eLightEnvBakeOnStatic_NeverAllow", 2})
QV_ENUM_VALUES(EnumK7LightEnvEnlightenBakeBehavior, {"eLightEnvEnlightenBake_Auto", 0},
               {"eLightEnvEnlightenBake_Enable", 1}, {"eLightEnvEnlightenBake_Disable", 2})
QV_ENUM_VALUES(EnumK7LightEnvLODBehavior, {"eLightEnvLOD_Disable", 0}, {"eLightEnvLOD_BakeOnly", 1})
QV_ENUM_VALUES(EnumK7LightEnvMobility, {"eLightEnvMobility_Static", 0}, {"eLightEnvMobility_Stationary", 1},
               {"eLightEnvMobility_Moveable", 2})
QV_ENUM_VALUES(EnumK7LightEnvShadowQuality, {"eLightEnvShadowQuality_Low", 0},
               {"eLightEnvShadowQuality_Medium", 1}, {"eLightEnvShadowQuality_High", 2})
QV_ENUM_VALUES(EnumK7LightEnvShadowType, {"eLightEnvShadowType_None", 0}, {"eLightEnvShadowType_PerLight", 2},
               {"eLightEnvShadowType_Modulated", 3})
QV_ENUM_VALUES(EnumK7LightEnvType, {"eLightEnvType_Point", 0}, {"eLightEnvType_Spot", 1},
               {"eLightEnvType_DirectionalKey", 2}, {"eLightEnvType_Ambient", 3},
               {"eLightEnvType_DirectionalAmbient", 4})
QV_ENUM_VALUES(EnumK7MaterialSwizzleType, {"eMaterialSwizzle_None", 0}, {"eMaterialSwizzle_X", 1},
               {"eMaterialSwizzle_Y", 2}, {"eMaterialSwizzle_Z", 3}, {"eMaterialSwizzle_W", 4},
               {"eMaterialSwizzle_Zero", 5}, {"eMaterialSwizzle_One", 6})
QV_ENUM_VALUES(EnumK7DetailShadingType, {"K7DetailShadingType_No_Detail_Map", 0},
               {"K7DetailShadingType_Old_Toon", 1}, {"K7DetailShadingType_Sharp_Detail", 2},
               {"K7DetailShadingType_Packed_Detail_And_Tiled_Packed_Detail", 3},
               {"K7DetailShadingType_Packed_Detail", 4}, {"K7DetailShadingType_Single_Channel_Detail", 5},
               {"K7DetailShadingType_Animated_Detail", 6})
QV_ENUM_VALUES(EnumK7NPRSpecularType, {"K7NPRSpecularType_None", 0}, {"K7NPRSpecularType_Isotropic", 1},
               {"K7NPRSpecularType_Anisotropic", 2})
QV_ENUM_VALUES(EnumParticlePropDriver, {"ePartPropDriver_EmitterSpeed", 1},
               {"ePartPropDriver_DistanceToTarget", 2}, {"ePartPropDriver_BurstTime", 3},
               {"ePartPropDriver_CameraDot", 4}, {"ePartPropDriver_KeyControl01", 5},
               {"ePartPropDriver_KeyControl02", 6}, {"ePartPropDriver_KeyControl03", 7},
               {"ePartPropDriver_KeyControl04", 8}, {"ePartPropDriver_DistanceToCamera", 9})
QV_ENUM_VALUES(EnumParticlePropModifier, {"ePartPropModifier_Constraint_Length", 0},
               {"ePartPropModifier_Effect_Scale", 1}, {"ePartPropModifier_Geometry_Turbulence", 2},
               {"ePartPropModifier_Global_Alpha", 3}, {"ePartPropModifier_Global_Acceleration", 4},
               {"ePartPropModifier_PP_Scale", 6}, {"ePartPropModifier_PP_Lifespan", 7},
               {"ePartPropModifier_PP_Rotation", 8}, {"ePartPropModifier_PP_RotationSpeed", 9},
               {"ePartPropModifier_PP_Speed", 10}, {"ePartPropModifier_PP_Intensity", 11},
               {"ePartPropModifier_Time_Scale", 12}, {"ePartPropModifier_Sprite_Animation_Rate", 13},
               {"ePartPropModifier_Sprite_Animation_Cycles", 14}, {"ePartPropModifier_Spawn_Angle", 15},
               {"ePartPropModifier_Spawn_Volume_Sweep", 16},
               {"ePartPropModifier_Spawn_Volume_Sweep_Offset", 17},
               {"ePartPropModifier_Target_Render_Lerp", 18},
               {"ePartPropModifier_Velocity_Turbulence_Force", 19},
               {"ePartPropModifier_Velocity_Turbulence_Speed", 20},
               {"ePartPropModifier_Velocity_Timescale_Modifier", 21}, {"ePartPropModifier_KeyControl01", 22},
               {"ePartPropModifier_KeyControl02", 23}, {"ePartPropModifier_KeyControl03", 24},
               {"ePartPropModifier_KeyControl04", 25}, {"ePartPropModifier_PP_Alpha", 26},
               {"ePartPropModifier_Geometry_Scale", 27}, {"ePartPropModifier_Enable", 28})
QV_ENUM_VALUES(MovieCaptureInfoEnums::EnumCompressorType, {"Uncompressed", 1}, {"CVID", 2}, {"IV32", 3},
               {"MSVC", 4}, {"IV50", 5})
QV_ENUM_VALUES(PhysicsObjectEnums::EnumePhysicsBoundingVolumeType, {"Cylinder", 0}, {"Box", 1}, {"Sphere", 2})
QV_ENUM_VALUES(PhysicsObjectEnums::EnumePhysicsCollisionType, {"InterAgent", 0}, {"Raycast", 1})
QV_ENUM_VALUES(EnlightenModuleEnums::EnumeAutoUVSimplificationMode, {"EAUM Automatic", 0},
               {"EAUM Override", 1}, {"EAUM Disable", 2})
QV_ENUM_VALUES(EnlightenModuleEnums::EnumeBackfaceType, {"auto", 0}, {"invalid", 1}, {"black", 2},
               {"transparent", 3}, {"doubleSided", 4})
QV_ENUM_VALUES(EnlightenModuleEnums::EnumeProbeSampleMethod, {"Use Bounds", 0}, {"Force Single", 1},
               {"Force Multiple", 2})
QV_ENUM_VALUES(EnlightenModuleEnums::EnumeAgentUsage, {"Default", 0}, {"Aggressive", 1}, {"Conservative", 2})
QV_ENUM_VALUES(EnlightenModuleEnums::EnumeDisplayQuality, {"Low", 0}, {"Medium", 1}, {"High", 2})
QV_ENUM_VALUES(EnlightenModuleEnums::EnumeDistributedBuildSystem, {"None", 0}, {"SN-DBS", 1},
               {"Incredibuild", 2})
QV_ENUM_VALUES(EnlightenModuleEnums::EnumeInstanceType, {"Radiosity", 0}, {"Fully Dynamic", 2},
               {"Probe Radiosity", 3}, {"Auto", 4}, {"Disabled", 5})
QV_ENUM_VALUES(EnlightenModuleEnums::EnumeProbeResolution, {"Full", 0}, {"1/2", 1}, {"1/4", 2}, {"1/8", 3})
QV_ENUM_VALUES(EnlightenModuleEnums::EnumeQuality, {"Background", 0}, {"Low", 1}, {"Medium", 2}, {"High", 3},
               {"Auto", 4})
QV_ENUM_VALUES(EnlightenModuleEnums::EnumeQualityWithDefault, {"Background", 0}, {"Low", 1}, {"Medium", 2},
               {"High", 3}, {"Auto", 4}, {"Use Default", 5})
QV_ENUM_VALUES(EnlightenModuleEnums::EnumeRadiositySampleRate, {"Low", 0}, {"Medium", 1}, {"High", 2},
               {"VeryHigh", 3})
QV_ENUM_VALUES(EnlightenModuleEnums::EnumeSceneOptimisationMode, {"None", 0}, {"Equal Pixel Area", 1},
               {"Voxelisation", 2})
QV_ENUM_VALUES(EnlightenModuleEnums::EnumeSimplifyMode, {"none", 0}, {"simplifyNoUvs", 1},
               {"simplifyUsingUvs", 2})
QV_ENUM_VALUES(EnlightenModuleEnums::EnumeUpdateMethod, {"Dynamic", 0}, {"Static", 1}, {"Auto", 2})
QV_ENUM_VALUES(SoundFootstepsEnums::EnumMaterial, {"Default", 1}, {"Carpet", 2}, {"Concrete", 3},
               {"Concrete (Wet)", 4}, {"Dirt", 5}, {"Grass", 6}, {"Grass (Tall)", 7}, {"Gravel", 8},
               {"Leaves", 9}, {"Linoleum", 10}, {"Metal (Thick)", 11}, {"Metal (Thin)", 12}, {"Mud", 13},
               {"Puddle", 14}, {"Sand", 15}, {"Snow", 16}, {"Tile (Hard)", 17}, {"Wood", 18})
QV_ENUM_VALUES(EnumPlatformType, {"ePlatform_None", 0}, {"ePlatform_All", 1}, {"ePlatform_PC", 2},
               {"ePlatform_Wii", 3}, {"ePlatform_Xbox", 4}, {"ePlatform_PS3", 5}, {"ePlatform_Mac", 6},
               {"ePlatform_iPhone", 7}, {"ePlatform_Android", 8}, {"ePlatform_Vita", 9},
               {"ePlatform_Linux", 10}, {"ePlatform_PS4", 11}, {"ePlatform_XBOne", 12},
               {"ePlatform_WiiU", 13}, {"ePlatform_Win10", 14}, {"ePlatform_NX", 15}, {"ePlatform_Count", 16})
