// The stored enumerations of the engine: the wrapper types with their stored
// names. Wrappers named inside another class live in a namespace named after
// it ("EnlightenModuleEnums::EnumeQuality" is "EnlightenModule::EnumeQuality"),
// which that class takes them from when it exists.
#pragma once

#include "gameengine/meta/system/types/enumbase.h"

// Declares a wrapper type for each enumeration that stored data holds, and binds each one to the
// name it is stored under. The work is done in two passes: QV_ENUM_WRAPPER declares the types,
// some of them inside namespaces, and QV_ENUM_WRAPPER_META then pairs each type with a string at
// global scope. A new enumeration needs a line in both passes, the declaration first. The records
// that use a wrapper brace-initialise it with a number and read that number back as mVal, so it is
// the number that carries the meaning; the value names are not listed here.
QV_ENUM_WRAPPER(EnumHBAOBlurQuality);
QV_ENUM_WRAPPER(EnumHBAOParticipationType);
QV_ENUM_WRAPPER(EnumHBAOPerPixelNormals);
QV_ENUM_WRAPPER(EnumRenderLightmapUVGenerationType);
QV_ENUM_WRAPPER(EnumK7LightEnvBakeOnStatic);
QV_ENUM_WRAPPER(EnumK7LightEnvEnlightenBakeBehavior);
QV_ENUM_WRAPPER(EnumK7LightEnvLODBehavior);
QV_ENUM_WRAPPER(EnumK7LightEnvMobility);
QV_ENUM_WRAPPER(EnumK7LightEnvShadowQuality);
QV_ENUM_WRAPPER(EnumK7LightEnvShadowType);
QV_ENUM_WRAPPER(EnumK7LightEnvType);
// K7MaterialSwizzleParams holds an array of four of these and gives them no number of its own, so
// a new one starts with the wrapper's own default.
QV_ENUM_WRAPPER(EnumK7MaterialSwizzleType);
QV_ENUM_WRAPPER(EnumK7DetailShadingType);
QV_ENUM_WRAPPER(EnumK7NPRSpecularType);
QV_ENUM_WRAPPER(EnumParticlePropDriver);
QV_ENUM_WRAPPER(EnumParticlePropModifier);
QV_ENUM_WRAPPER(EnumPlatformType);
QV_ENUM_WRAPPER(EnumDepthOfFieldType);
QV_ENUM_WRAPPER(EnumRenderTextureResolution);
QV_ENUM_WRAPPER(EnumK7MaterialLODFullyRough);
QV_ENUM_WRAPPER(EnumK7MaterialNormalSpaceType);
QV_ENUM_WRAPPER(EnumK7MaterialLightModelType);
// A tangent mode (TangentMode) where a property set holds one.
QV_ENUM_WRAPPER(EnumeTangentModes);

namespace ChoreEnums {
// The namespace leaves the name Chore free for the class itself, so the pairing below has to spell
// this type ChoreEnums::EnumExtentsMode.
QV_ENUM_WRAPPER(EnumExtentsMode);
}  // namespace ChoreEnums

namespace MovieCaptureInfoEnums {
// MovieCaptureInfo takes this one in through a using alias, so
// MovieCaptureInfo::EnumCompressorType is this same type and not a copy. Its mCType starts at 1,
// "Uncompressed".
QV_ENUM_WRAPPER(EnumCompressorType);
}  // namespace MovieCaptureInfoEnums

namespace PhysicsObjectEnums {
QV_ENUM_WRAPPER(EnumePhysicsBoundingVolumeType);
QV_ENUM_WRAPPER(EnumePhysicsCollisionType);
}  // namespace PhysicsObjectEnums

namespace EnlightenModuleEnums {
QV_ENUM_WRAPPER(EnumeAutoUVSimplificationMode);
QV_ENUM_WRAPPER(EnumeBackfaceType);
QV_ENUM_WRAPPER(EnumeProbeSampleMethod);
QV_ENUM_WRAPPER(EnumeAgentUsage);
// "High" is 2 here but 3 in EnumeQuality, so a number must not be carried from one of these types
// to the other.
QV_ENUM_WRAPPER(EnumeDisplayQuality);
QV_ENUM_WRAPPER(EnumeDistributedBuildSystem);
// Known numbers are 0 "Radiosity", 2 "Fully Dynamic" and 4 "Auto".
// EnlightenSettings::AutoLightMode holds what "Auto" stands for: 0 for static objects, 2 for
// deformable and dynamic ones.
QV_ENUM_WRAPPER(EnumeInstanceType);
QV_ENUM_WRAPPER(EnumeProbeResolution);
QV_ENUM_WRAPPER(EnumeProbeResolutionWithDefault);
// The numbers run 0 "Background", 1 "Low", 2 "Medium", 3 "High", 4 "Auto".
// QualityLevels::GetQuality switches on them directly, so renumbering would silently pick another
// level; 3 and 4 both end at the high one.
QV_ENUM_WRAPPER(EnumeQuality);
// Has the further value 5, "Use Default", which EnlightenPrimitiveSettings starts with. It is a
// type of its own with its own stored name, and GetQuality is declared for EnumeQuality, not for
// this one.
QV_ENUM_WRAPPER(EnumeQualityWithDefault);
// The number is used as an index into a table of four rows (0 to 3) of sample counts and factors,
// so the order of the values matters. EnlightenSettings starts at 2, "High".
QV_ENUM_WRAPPER(EnumeRadiositySampleRate);
QV_ENUM_WRAPPER(EnumeSceneOptimisationMode);
QV_ENUM_WRAPPER(EnumeSimplifyMode);
// "Auto" is 2 here, while it is 4 in EnumeQuality and EnumeInstanceType.
QV_ENUM_WRAPPER(EnumeUpdateMethod);
QV_ENUM_WRAPPER(EnumeUpdateMethodWithDefault);
}  // namespace EnlightenModuleEnums

namespace SoundFootstepsEnums {
// A short, general name that the namespace keeps out of the global scope; its stored name is
// qualified by SoundFootsteps in the same way.
QV_ENUM_WRAPPER(EnumMaterial);
}  // namespace SoundFootstepsEnums

// The string, including the leading "struct ", is the stored name. It is written out by hand, so
// renaming the C++ type leaves it as it was, while editing the string changes the name itself.
QV_ENUM_WRAPPER_META(EnumHBAOBlurQuality, "struct EnumHBAOBlurQuality");
QV_ENUM_WRAPPER_META(EnumHBAOParticipationType, "struct EnumHBAOParticipationType");
QV_ENUM_WRAPPER_META(EnumHBAOPerPixelNormals, "struct EnumHBAOPerPixelNormals");
QV_ENUM_WRAPPER_META(EnumRenderLightmapUVGenerationType, "struct EnumRenderLightmapUVGenerationType");
QV_ENUM_WRAPPER_META(EnumK7LightEnvBakeOnStatic, "struct EnumK7LightEnvBakeOnStatic");
QV_ENUM_WRAPPER_META(EnumK7LightEnvEnlightenBakeBehavior, "struct EnumK7LightEnvEnlightenBakeBehavior");
QV_ENUM_WRAPPER_META(EnumK7LightEnvLODBehavior, "struct EnumK7LightEnvLODBehavior");
QV_ENUM_WRAPPER_META(EnumK7LightEnvMobility, "struct EnumK7LightEnvMobility");
QV_ENUM_WRAPPER_META(EnumK7LightEnvShadowQuality, "struct EnumK7LightEnvShadowQuality");
QV_ENUM_WRAPPER_META(EnumK7LightEnvShadowType, "struct EnumK7LightEnvShadowType");
QV_ENUM_WRAPPER_META(EnumK7LightEnvType, "struct EnumK7LightEnvType");
QV_ENUM_WRAPPER_META(EnumK7MaterialSwizzleType, "struct EnumK7MaterialSwizzleType");
QV_ENUM_WRAPPER_META(EnumK7DetailShadingType, "struct EnumK7DetailShadingType");
QV_ENUM_WRAPPER_META(EnumK7NPRSpecularType, "struct EnumK7NPRSpecularType");
QV_ENUM_WRAPPER_META(EnumParticlePropDriver, "struct EnumParticlePropDriver");
QV_ENUM_WRAPPER_META(EnumeTangentModes, "struct EnumeTangentModes");
QV_ENUM_WRAPPER_META(EnumParticlePropModifier, "struct EnumParticlePropModifier");
// For a namespaced wrapper the two arguments differ: the C++ side says MovieCaptureInfoEnums, the
// stored name says MovieCaptureInfo. The "Enums" ending must stay out of the string.
QV_ENUM_WRAPPER_META(MovieCaptureInfoEnums::EnumCompressorType,
                     "struct MovieCaptureInfo::EnumCompressorType");
QV_ENUM_WRAPPER_META(PhysicsObjectEnums::EnumePhysicsBoundingVolumeType,
                     "struct PhysicsObject::EnumePhysicsBoundingVolumeType");
QV_ENUM_WRAPPER_META(PhysicsObjectEnums::EnumePhysicsCollisionType,
                     "struct PhysicsObject::EnumePhysicsCollisionType");
QV_ENUM_WRAPPER_META(EnlightenModuleEnums::EnumeAutoUVSimplificationMode,
                     "struct EnlightenModule::EnumeAutoUVSimplificationMode");
QV_ENUM_WRAPPER_META(EnlightenModuleEnums::EnumeBackfaceType, "struct EnlightenModule::EnumeBackfaceType");
QV_ENUM_WRAPPER_META(EnlightenModuleEnums::EnumeProbeSampleMethod,
                     "struct EnlightenModule::EnumeProbeSampleMethod");
QV_ENUM_WRAPPER_META(EnlightenModuleEnums::EnumeAgentUsage, "struct EnlightenModule::EnumeAgentUsage");
QV_ENUM_WRAPPER_META(EnlightenModuleEnums::EnumeDisplayQuality,
                     "struct EnlightenModule::EnumeDisplayQuality");
QV_ENUM_WRAPPER_META(EnlightenModuleEnums::EnumeDistributedBuildSystem,
                     "struct EnlightenModule::EnumeDistributedBuildSystem");
QV_ENUM_WRAPPER_META(EnlightenModuleEnums::EnumeInstanceType, "struct EnlightenModule::EnumeInstanceType");
QV_ENUM_WRAPPER_META(EnlightenModuleEnums::EnumeProbeResolution,
                     "struct EnlightenModule::EnumeProbeResolution");
QV_ENUM_WRAPPER_META(EnlightenModuleEnums::EnumeQuality, "struct EnlightenModule::EnumeQuality");
QV_ENUM_WRAPPER_META(EnlightenModuleEnums::EnumeQualityWithDefault,
                     "struct EnlightenModule::EnumeQualityWithDefault");
QV_ENUM_WRAPPER_META(EnlightenModuleEnums::EnumeRadiositySampleRate,
                     "struct EnlightenModule::EnumeRadiositySampleRate");
QV_ENUM_WRAPPER_META(EnlightenModuleEnums::EnumeSceneOptimisationMode,
                     "struct EnlightenModule::EnumeSceneOptimisationMode");
QV_ENUM_WRAPPER_META(EnlightenModuleEnums::EnumeSimplifyMode, "struct EnlightenModule::EnumeSimplifyMode");
QV_ENUM_WRAPPER_META(EnlightenModuleEnums::EnumeUpdateMethod, "struct EnlightenModule::EnumeUpdateMethod");
QV_ENUM_WRAPPER_META(SoundFootstepsEnums::EnumMaterial, "struct SoundFootsteps::EnumMaterial");
QV_ENUM_WRAPPER_META(EnumPlatformType, "struct EnumPlatformType");
// The value lists of these come from the layout tables (tools/metagen).
QV_ENUM_WRAPPER_META(EnumDepthOfFieldType, "struct EnumDepthOfFieldType");
QV_ENUM_WRAPPER_META(EnumRenderTextureResolution, "struct EnumRenderTextureResolution");
QV_ENUM_WRAPPER_META(EnumK7MaterialLODFullyRough, "struct EnumK7MaterialLODFullyRough");
QV_ENUM_WRAPPER_META(EnumK7MaterialNormalSpaceType, "struct EnumK7MaterialNormalSpaceType");
QV_ENUM_WRAPPER_META(EnumK7MaterialLightModelType, "struct EnumK7MaterialLightModelType");
QV_ENUM_WRAPPER_META(ChoreEnums::EnumExtentsMode, "struct Chore::EnumExtentsMode");
QV_ENUM_WRAPPER_META(EnlightenModuleEnums::EnumeProbeResolutionWithDefault,
                     "struct EnlightenModule::EnumeProbeResolutionWithDefault");
QV_ENUM_WRAPPER_META(EnlightenModuleEnums::EnumeUpdateMethodWithDefault,
                     "struct EnlightenModule::EnumeUpdateMethodWithDefault");
