// The keys of "module_renderable.prop" that the mesh object mirrors: the
// value types of its keys (camera facing, depth test, mask write, debug
// render, light-environment group set, the scene's lightmap and indirect
// lighting data of the mesh) and the keys without text, by Symbol.
#pragma once

#include <cstdint>

#include "gameengine/core/text/symbol.h"
#include "gameengine/core/math/vector.h"
#include "gameengine/meta/system/containers/dcarray.h"
#include "gameengine/meta/system/types/enumbase.h"
#include "gameengine/meta/system/types/flags.h"
#include "gameengine/meta/base/metainstance.h"
#include "gameengine/meta/system/types/metaintrinsics.h"
#include "gameengine/meta/system/description/metatype.h"
#include "gameengine/meta/base/metatypename.h"

// Holds the property values a mesh object reads as small plain structs and names their keys by
// constant symbols; nothing here accesses a property set itself. Each wrapper starts from a usable
// default, and those with an equality operator can be compared to tell whether a value changed.
// The scene structs group per-mesh lighting data and have no equality of their own. The macros at
// the end declare descriptions for these types and their arrays, so a new value type needs an
// entry there as well as its definition.
struct CameraFacingTypes {
    int32_t mCameraFacingType = 0;
    friend bool operator==(const CameraFacingTypes&, const CameraFacingTypes&) = default;
};

struct ZTestFunction {
    int32_t mZTestType = 4;
    friend bool operator==(const ZTestFunction&, const ZTestFunction&) = default;
};

// The enumerators start at 1, so a zeroed value matches none of them. mVal is a plain int32_t and
// can hold numbers outside the list, so code that switches on it needs a default case.
struct EnumRenderMaskWrite : EnumBase {
    enum : int32_t { eRenderMaskWrite_None = 1, eRenderMaskWrite_Set = 2, eRenderMaskWrite_Clear = 3 };
    int32_t mVal = eRenderMaskWrite_None;
    // Compares mVal alone. A defaulted operator would compare the EnumBase part as well.
    friend bool operator==(EnumRenderMaskWrite a, EnumRenderMaskWrite b) { return a.mVal == b.mVal; }
};

// Declares no equality operator, unlike EnumRenderMaskWrite; compare mVal directly. Here too zero
// is not an enumerator.
struct EnumMeshDebugRenderType : EnumBase {
    enum : int32_t { eMeshRender_Solid = 1, eMeshRender_Wirefame = 2 };
    int32_t mVal = eMeshRender_Solid;
};

// Bit n stands for light-environment group n ("Group0" 0x1 .. "Ambient Group3" 0x80000).
struct FlagsK7LightEnvGroupSet {
    // Groups 0 and 3 together are 0x1 | 0x8 = 0x9. The highest named value, 0x80000, is bit 19, so
    // groups 0 to 19 take the low twenty bits.
    Flags mFlags;
    friend bool operator==(const FlagsK7LightEnvGroupSet&, const FlagsK7LightEnvGroupSet&) = default;
};

// Each entry carries its own mesh name and level index, so one array can describe several meshes
// and several levels of each.
struct MeshSceneLightmapData {
    struct Entry {
        Symbol mMeshName;
        uint32_t mLODIndex = 0;
        int32_t mLightQuality = 2;
        // Zero by default, whereas MeshLODInstance::mLightmapScale starts at one. Multiplying by
        // this default collapses every coordinate to zero, so an entry needs a real scale before
        // it is used.
        Vector2 mTextureScale{0.0f, 0.0f};
        Vector2 mTextureOffset{0.0f, 0.0f};
        uint32_t mTexturePage = 0;
    };
    DCArray<Entry> mEntries;
    // Sixteen-bit elements, so an index above 65535 does not fit.
    DCArray<uint16_t> mStationaryLightIndices;
    Flags mFlags;
};

struct MeshSceneEnlightenData {
    // A mask to test against mFlags, not a bit number: value 1 is bit 0, and a further flag would
    // take 2, then 4.
    enum : uint32_t { eMeshSceneEnlightenFlag_ProbeLit = 1 };
    Symbol mSystemName;
    // Starts at 1, 1, 0, 0, unlike the lightmap entry, whose scale and offset are all zero.
    Vector4 mUVTransform{1.0f, 1.0f, 0.0f, 0.0f};
    Flags mFlags;
};

// ---- Keys without text, by their Symbol values ----
inline constexpr Symbol kMeshKeyMeshList = Symbol(0x35295C4882D6F1DAull);
// The 64-bit value is what identifies a key; the constant's name is only a label in the code.
// Renaming a constant changes nothing in the data, while altering one digit makes it a different
// key.
inline constexpr Symbol kMeshKeyAlphaMultiply = Symbol(0xAEF3248F77DD875Eull);
inline constexpr Symbol kMeshKeyToonOutline = Symbol(0xBD7A6684923C1BB5ull);
inline constexpr Symbol kMeshKeyToonOutlineColor = Symbol(0xE19CAF7906D51210ull);
inline constexpr Symbol kMeshKeyOverrideToonOutlineColor = Symbol(0xC93DC4F1D9C332D0ull);
// The suffix is only ull. The B in front of it is the sixteenth hex digit and must stay with the
// number, as in the other values here that end in B.
inline constexpr Symbol kMeshKeyNPRLineFalloff = Symbol(0x45089F9DD9D1918Bull);
inline constexpr Symbol kMeshKeyNPRLineBias = Symbol(0x1D5330902F0513FBull);
inline constexpr Symbol kMeshKeyNPRLineFalloffBiasOverride = Symbol(0x346B1046A1B29CFEull);
inline constexpr Symbol kMeshKeySSLineEnable = Symbol(0x81A74BC48A5B3411ull);
inline constexpr Symbol kMeshKeyConstantEmission = Symbol(0x3FA7CB85A838EDF7ull);
inline constexpr Symbol kMeshKeyConstantEmissionAlpha = Symbol(0x23CE88E89B8A7C03ull);
inline constexpr Symbol kMeshKeyForceLinearDepth = Symbol(0x9A5E5392E33618B0ull);
inline constexpr Symbol kMeshKeyAfterPostEffects = Symbol(0xA8917024B578A407ull);
inline constexpr Symbol kMeshKeyAfterAntialiasing = Symbol(0x8938AC8EF4CE0384ull);
inline constexpr Symbol kMeshKeyLockTransform = Symbol(0x17FA81336941D61Eull);
inline constexpr Symbol kMeshKeyCategoryOptionA = Symbol(0x569FCDF2A0C1909Cull);
inline constexpr Symbol kMeshKeyCategoryOptionB = Symbol(0x17D5FAC2ECB0C177ull);
inline constexpr Symbol kMeshKeyRenderMaskWrite = Symbol(0x1046C0EA2B07292Cull);
inline constexpr Symbol kMeshKeyRenderMaskTest = Symbol(0xFC52194295602381ull);
// The leading zero only pads the value to sixteen digits.
inline constexpr Symbol kMeshKeyResetLightGroups = Symbol(0x0614170E707FC700ull);
inline constexpr Symbol kMeshKeyBrushScale = Symbol(0xD8781A89EC61A52Bull);
inline constexpr Symbol kMeshKeyBrushNearDetailBias = Symbol(0x6E7DF02AC553D593ull);
inline constexpr Symbol kMeshKeyBrushFarDetailBias = Symbol(0xD3435E6AE44DAA32ull);
inline constexpr Symbol kMeshKeyBrushPerVertex = Symbol(0xA8161638015F1287ull);
inline constexpr Symbol kMeshKeyBrushOffset = Symbol(0xD7959CABAE0CE1AAull);
inline constexpr Symbol kMeshKeyAmbientLightEnable = Symbol(0xEAF8071864C15DD5ull);
inline constexpr Symbol kMeshKeyReflectionEnable = Symbol(0x006A498666CA1C03ull);
inline constexpr Symbol kMeshKeyProbeBoneName = Symbol(0x96FAD3DB44E7B86Dull);
inline constexpr Symbol kMeshKeyLightingDirtyFloat = Symbol(0x8399916DBA021EA1ull);
inline constexpr Symbol kMeshKeyReflectionIntensity = Symbol(0x4650BC8D523131F2ull);
inline constexpr Symbol kMeshKeySceneDepthRange = Symbol(0x35B3E314DBC20D7Dull);
inline constexpr Symbol kMeshKeyLODScale = Symbol(0x8A7FA0E73B719005ull);
inline constexpr Symbol kMeshKeyLODBias = Symbol(0x51D5B83844E16469ull);
inline constexpr Symbol kMeshKeyMaterialValue = Symbol(0x5D1169157DA037DAull);
inline constexpr Symbol kMeshKeyDiffuseColor = Symbol(0x209E9D1E85AAB89Bull);
inline constexpr Symbol kMeshKeyGenerateLines = Symbol(0xBE3F397946425C71ull);
inline constexpr Symbol kMeshKeyVisibilityQueryValue = Symbol(0x1172032423245828ull);
// A different key from kMeshKeyEnvShadowCaster below, despite the similar name; the two are not
// interchangeable.
inline constexpr Symbol kMeshKeyEnvShadowCasterValue = Symbol(0xE4DB9FFA7620210Bull);
inline constexpr Symbol kMeshKeyRebuildRequest = Symbol(0x3B0E78BBE6416F32ull);
inline constexpr Symbol kMeshKeyAntialiasedAlpha = Symbol(0xBC10559C3FEA4037ull);
// Separate from kMeshKeyLightEnvGroupSet on the next line: each has its own value, so a lookup of
// one does not find the other.
inline constexpr Symbol kMeshKeyLightEnvGroup = Symbol(0x81519BC9BA42FEA8ull);
inline constexpr Symbol kMeshKeyLightEnvGroupSet = Symbol(0x0D57C8B0B5D49447ull);
inline constexpr Symbol kMeshKeyEnvShadowCaster = Symbol(0x9563B3ACB13D5345ull);
inline constexpr Symbol kMeshKeyLightmapData = Symbol(0x15D3E1F1D7692817ull);
inline constexpr Symbol kMeshKeyEnlightenData = Symbol(0xC55F8064D4908C0Bull);
inline constexpr Symbol kMeshKeyLightRigName = Symbol(0xD0A61612BEB021DAull);
// In the module file without a callback of the object.
inline constexpr Symbol kMeshKeyModuleOnlyBool = Symbol(0x37124E09BF119821ull);
inline constexpr Symbol kMeshKeyModuleOnlyFloat = Symbol(0x96FAC740F229C787ull);
inline constexpr Symbol kMeshKeyLightmapUVGeneration = Symbol(0x488DBC06EB264EDEull);

// The type name is a string literal and does not follow a rename of the C++ type. Each struct here
// takes a pair of lines, its name and then its declaration.
QV_META_TYPE_NAME(CameraFacingTypes, "struct CameraFacingTypes");
QV_META_DECLARE_TYPE(CameraFacingTypes);
QV_META_TYPE_NAME(ZTestFunction, "struct ZTestFunction");
QV_META_DECLARE_TYPE(ZTestFunction);
// The enum wrappers use one macro in place of the name and declaration pair.
QV_ENUM_WRAPPER_META(EnumRenderMaskWrite, "struct EnumRenderMaskWrite");
QV_ENUM_WRAPPER_META(EnumMeshDebugRenderType, "struct EnumMeshDebugRenderType");
QV_META_TYPE_NAME(FlagsK7LightEnvGroupSet, "struct FlagsK7LightEnvGroupSet");
QV_META_DECLARE_TYPE(FlagsK7LightEnvGroupSet);
// The nested type is declared on its own, ahead of the struct whose array holds it.
QV_META_TYPE_NAME(MeshSceneLightmapData::Entry, "struct MeshSceneLightmapData::Entry");
QV_META_DECLARE_TYPE(MeshSceneLightmapData::Entry);
QV_META_TYPE_NAME(MeshSceneLightmapData, "struct MeshSceneLightmapData");
QV_META_DECLARE_TYPE(MeshSceneLightmapData);
QV_META_TYPE_NAME(MeshSceneEnlightenData, "struct MeshSceneEnlightenData");
QV_META_DECLARE_TYPE(MeshSceneEnlightenData);
QV_DECLARE_CONTAINER(DCArray<MeshSceneLightmapData::Entry>);
// Covers mStationaryLightIndices, the other array in MeshSceneLightmapData.
QV_DECLARE_CONTAINER(DCArray<uint16_t>);
