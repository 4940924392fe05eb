// Effect features and quality techniques: the feature table, the quality
// table, feature-set splitting and the normalisations.
#include "gameengine/render/gfx/effects/k7effectfeatures.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>

#include "gameengine/app/shell/platform/qvplatform.h"
#include "gameengine/core/base/string.h"
#include "gameengine/render/gfx/effects/k7effectcache.h"
#include "gameengine/render/gfx/k7effectparametertable.h"
#include "gameengine/render/gfx/effects/k7effecttypes.h"
#include "gameengine/render/gfx/renderconfig.h"

namespace {

// Holds the rule table for the 84 effect features and reduces a requested feature set to one its
// rules permit. InitializeEffectFeatures copies the constant rows into gFeatures, which the
// lookup, normalising and dump functions then read, so it has to run before them. A full set is
// three words; the Extract functions split it into 54 static and 30 dynamic features and
// JoinEffectFeatures puts them back together. Static features are normalised first, because the
// dynamic pass tests its rules against the static set it is given. The trace hook is separate
// state that can be changed at any time.
struct FeatureRow {
    const char* mpMacro;
    // Empty for rows 0 to 53. The dynamic rows carry text here, which
    // FindDynamicFeatureByDisplayName matches exactly.
    const char* mpDisplayName;
    // Has to begin with an underscore, since FindEffectFeatureByToken skips the first character
    // without looking at it.
    const char* mpSuffix;
    // Static features that must all be present, as bits over two words. Row 40 has 0x80 in the
    // second word, bit 7, so it needs feature 32 + 7 = 39.
    uint32_t mRequired[2];
    // Static features of which none may be present. Row 23 has 0x3F000000, bits 24 to 29, so any
    // one of features 24 to 29 removes it.
    uint32_t mExcluded[2];
    // Dynamic features switched on along with this one, numbered from the first dynamic row. Row
    // 60 has 0x20, bit 5, which is feature 54 + 5 = 59. NormalizeDynamicFeatures follows these for
    // one step, so a row has to list the whole chain: row 62 has 0x88 for features 57 and 61,
    // although 61 already implies 57.
    uint32_t mImplied;
    // A set bit n removes the feature at effect quality n, an index into kQualities. Row 64 has
    // 0x1B, bits 0, 1, 3 and 4, which leaves it available at quality 2 alone among the five.
    uint32_t mQualityExclusion;
    // A set bit n removes the feature on platform number n. Row 78 has 0xFFFFFEFF, where bit 8 is
    // the one clear bit, so of platforms 0 to 31 just number 8 keeps it.
    uint32_t mPlatformExclusion;
    // Lowest and highest effect version that has the feature, both inclusive; a negative value
    // means no limit on that side.
    int32_t mMinVersion;
    int32_t mMaxVersion;
};

// The row position is the feature number, and the masks in other rows refer to it by bit. Rows 0
// to 53 are static and rows 54 to 83 dynamic, so inserting or moving a row shifts the meaning of
// the required, excluded and implied masks, and of feature sets already built with the old
// numbers.
const FeatureRow kFeatureRows[84] = {
    {"QUORVANE_TOOL",
     "",
     "_TOOL",
     {0x00000000u, 0x00000000u},
     {0x00000000u, 0x00000000u},
     0x00000000u,
     0x00000000u,
     0x00000000u,
     -1,
     -1},  // 0
    {"SKINNING_ON",
     "",
     "_SKN",
     {0x00000000u, 0x00000000u},
     {0x00000000u, 0x00000000u},
     0x00000000u,
     0x00000003u,
     0x00000000u,
     -1,
     -1},  // 1
    {"SKINNING_SINGLE",
     "",
     "_1SKN",
     {0x00000002u, 0x00000000u},
     {0x00000000u, 0x00000000u},
     0x00000000u,
     0x00000003u,
     0x00000000u,
     -1,
     -1},  // 2
    {"SKINNING_COMPUTE",
     "",
     "_SKNCS",
     {0x00000000u, 0x00000000u},
     {0x00000000u, 0x00000000u},
     0x00000000u,
     0xFFFFFFFCu,
     0x00000000u,
     -1,
     -1},  // 3
    {"LGT_TEXTURE",
     "",
     "_LM",
     {0x00000000u, 0x00000000u},
     {0x00000000u, 0x00000000u},
     0x00000000u,
     0x00000000u,
     0x00000000u,
     -1,
     -1},  // 4
    {"STATIC_SHADOW_TEXTURE",
     "",
     "_SSM",
     {0x00000000u, 0x00000000u},
     {0x00000000u, 0x00000000u},
     0x00000000u,
     0x00000000u,
     0x00000000u,
     -1,
     0},  // 5
    {"VERTEX_COLOR",
     "",
     "_VC",
     {0x00000000u, 0x00000000u},
     {0x00000000u, 0x00000000u},
     0x00000000u,
     0x00000000u,
     0x00000000u,
     -1,
     -1},  // 6
    {"SOFT_DEPTH_TEST",
     "",
     "_SOFTZ",
     {0x00000000u, 0x00000000u},
     {0x00000000u, 0x00000000u},
     0x00000000u,
     0x00000000u,
     0x00000000u,
     -1,
     -1},  // 7
    {"ALLOW_HBAO",
     "",
     "_ALLOWHBO",
     {0x00000000u, 0x00000000u},
     {0x00000000u, 0x00000000u},
     0x00000000u,
     0xFFFFFFFCu,
     0x00000000u,
     -1,
     -1},  // 8
    {"PARTICLE_FACING",
     "",
     "_FACE",
     {0x00000000u, 0x00000000u},
     {0x00000000u, 0x00000000u},
     0x00000000u,
     0x00000000u,
     0x00000000u,
     -1,
     -1},  // 9
    {"PARTICLE_FACING_3D",
     "",
     "_FACE3D",
     {0x00000000u, 0x00000000u},
     {0x00000000u, 0x00000000u},
     0x00000000u,
     0x00000000u,
     0x00000000u,
     -1,
     -1},  // 10
    {"PARTICLE_SMOOTH_ANIMATION",
     "",
     "_SMOOTH",
     {0x00000000u, 0x00000000u},
     {0x00000000u, 0x00000000u},
     0x00000000u,
     0x00000000u,
     0x00000000u,
     -1,
     -1},  // 11
    {"PARTICLE_ROTATION_3D",
     "",
     "_R3D",
     {0x00000000u, 0x00000000u},
     {0x00000000u, 0x00000000u},
     0x00000000u,
     0x00000000u,
     0x00000000u,
     -1,
     -1},  // 12
    {"PARTICLE_ROTATION_3D_TEXTURE",
     "",
     "_R3DTX",
     {0x00001000u, 0x00000000u},
     {0x00000000u, 0x00000000u},
     0x00000000u,
     0x00000000u,
     0x00000000u,
     -1,
     -1},  // 13
    {"PARTICLE_TEXCOORD",
     "",
     "_TC",
     {0x00000000u, 0x00000000u},
     {0x00000000u, 0x00000000u},
     0x00000000u,
     0x00000000u,
     0x00000000u,
     -1,
     -1},  // 14
    {"POST_LEVELS",
     "",
     "_LEVELS",
     {0x00000000u, 0x00000000u},
     {0x00000000u, 0x00000000u},
     0x00000000u,
     0x00000000u,
     0x00000000u,
     -1,
     -1},  // 15
    {"POST_RADIAL_BLUR",
     "",
     "_RADIAL",
     {0x00000000u, 0x00000000u},
     {0x00000000u, 0x00000000u},
     0x00000000u,
     0x00000000u,
     0x00000000u,
     -1,
     -1},  // 16
    {"POST_TONEMAP",
     "",
     "_TONE",
     {0x00000000u, 0x00000000u},
     {0x00000000u, 0x00000000u},
     0x00000000u,
     0x00000000u,
     0x00000000u,
     -1,
     -1},  // 17
    {"POST_TONEMAP_INTENSITY",
     "",
     "_TINT",
     {0x00000000u, 0x00000000u},
     {0x00000000u, 0x00000000u},
     0x00000000u,
     0x00000000u,
     0x00000000u,
     -1,
     -1},  // 18
    {"POST_TONEMAP_FILMIC",
     "",
     "_FILM",
     {0x00020000u, 0x00000000u},
     {0x00000000u, 0x00000000u},
     0x00000000u,
     0x00000000u,
     0x00000000u,
     -1,
     -1},  // 19
    {"POST_TONEMAP_RGB",
     "",
     "_FILMRGB",
     {0x00000000u, 0x00000000u},
     {0x00000000u, 0x00000000u},
     0x00000000u,
     0x00000000u,
     0x00000000u,
     -1,
     -1},  // 20
    {"POST_TONEMAP_DOF",
     "",
     "_TONEDOF",
     {0x00020000u, 0x00000000u},
     {0x00000000u, 0x00000000u},
     0x00000000u,
     0x00000000u,
     0x00000000u,
     -1,
     0},  // 21
    {"POST_VIGNETTE_TINT",
     "",
     "_VTINT",
     {0x00000000u, 0x00000000u},
     {0x00000000u, 0x00000000u},
     0x00000000u,
     0x00000000u,
     0x00000000u,
     -1,
     -1},  // 22
    {"POST_DEPTH_OF_FIELD_1X",
     "",
     "_DOF1",
     {0x00000000u, 0x00000000u},
     {0x3F000000u, 0x00000000u},
     0x00000000u,
     0x00000000u,
     0x00000000u,
     -1,
     0},  // 23
    {"POST_DEPTH_OF_FIELD_2X",
     "",
     "_DOF2",
     {0x00000000u, 0x00000000u},
     {0x3E800000u, 0x00000000u},
     0x00000000u,
     0x00000000u,
     0x00000000u,
     -1,
     0},  // 24
    {"POST_DEPTH_OF_FIELD_3X",
     "",
     "_DOF3",
     {0x00000000u, 0x00000000u},
     {0x3D800000u, 0x00000000u},
     0x00000000u,
     0x00000000u,
     0x00000000u,
     -1,
     0},  // 25
    {"POST_NEW_DEPTH_OF_FIELD",
     "",
     "_NEWDOF",
     {0x00000000u, 0x00000000u},
     {0x00000000u, 0x00000000u},
     0x00000000u,
     0x00000000u,
     0x00000000u,
     -1,
     -1},  // 26
    {"POST_NEW_DEPTH_OF_FIELD_LOW_QUALITY",
     "",
     "_NEWDOFLOW",
     {0x04000000u, 0x00000000u},
     {0x33800000u, 0x00000000u},
     0x00000000u,
     0x00000000u,
     0x00000000u,
     -1,
     -1},  // 27
    {"POST_NEW_DEPTH_OF_FIELD_MEDIUM_QUALITY",
     "",
     "_NEWDOFMEDIUM",
     {0x04000000u, 0x00000000u},
     {0x2B800000u, 0x00000000u},
     0x00000000u,
     0xFFFFFFFCu,
     0x00000000u,
     -1,
     -1},  // 28
    {"POST_NEW_DEPTH_OF_FIELD_HIGH_QUALITY",
     "",
     "_NEWDOFHIGH",
     {0x04000000u, 0x00000000u},
     {0x1B800000u, 0x00000000u},
     0x00000000u,
     0xFFFFFFFEu,
     0x00000000u,
     -1,
     -1},  // 29
    {"POST_NEW_DEPTH_OF_FIELD_NO_MRT",
     "",
     "_NEWDOFNOMRT",
     {0x04000000u, 0x00000000u},
     {0x00000000u, 0x00000000u},
     0x00000000u,
     0x00000000u,
     0x00000000u,
     -1,
     -1},  // 30
    {"POST_NEW_DEPTH_OF_FIELD_MC_LEGACY",
     "",
     "_NEWDOFMCLEG",
     {0x04000000u, 0x00000000u},
     {0x00000000u, 0x00000000u},
     0x00000000u,
     0xFFFFFFFCu,
     0x00000000u,
     -1,
     -1},  // 31
    {"BOKEH_GS",
     "",
     "_BOKEHGS",
     {0x00000000u, 0x00000000u},
     {0x00000000u, 0x00000000u},
     0x00000000u,
     0x00000000u,
     0x00000000u,
     -1,
     -1},  // 32
    {"BOKEH_ABERRATION",
     "",
     "_BOKEHAB",
     {0x00000000u, 0x00000000u},
     {0x00000000u, 0x00000000u},
     0x00000000u,
     0x00000000u,
     0x00000000u,
     -1,
     -1},  // 33
    {"BOKEH_ZTEST",
     "",
     "_BOKEHZTEST",
     {0x00000000u, 0x00000000u},
     {0x00000000u, 0x00000000u},
     0x00000000u,
     0x00000000u,
     0x00000000u,
     -1,
     -1},  // 34
    {"BOKEH_SCALE_OCCLUSION",
     "",
     "_BOKEHSOCCL",
     {0x00000000u, 0x00000000u},
     {0x00000000u, 0x00000000u},
     0x00000000u,
     0x00000000u,
     0x00000000u,
     -1,
     -1},  // 35
    {"POST_BOKEH",
     "",
     "_BOKEH",
     {0x04000000u, 0x00000000u},
     {0x00000000u, 0x00000000u},
     0x00000000u,
     0x00000000u,
     0x00000000u,
     -1,
     -1},  // 36
    {"DEBUG_HBAO",
     "",
     "_HBAODBG",
     {0x00000000u, 0x00000000u},
     {0x00000000u, 0x00000000u},
     0x00000000u,
     0x00000000u,
     0x00000000u,
     -1,
     -1},  // 37
    {"POST_CONVERT_SRGB",
     "",
     "_CSRGB",
     {0x00000000u, 0x00000000u},
     {0x00000000u, 0x00000000u},
     0x00000000u,
     0x00000000u,
     0x00000000u,
     -1,
     -1},  // 38
    {"POST_HDR10",
     "",
     "_HDR10",
     {0x00000000u, 0x00000000u},
     {0x00000000u, 0x00000000u},
     0x00000000u,
     0x00000000u,
     0x00000000u,
     -1,
     -1},  // 39
    {"POST_HDR_MULTI",
     "",
     "_HDRMULT",
     {0x00000000u, 0x00000080u},
     {0x00000000u, 0x00000040u},
     0x00000000u,
     0xFFFFFFFEu,
     0x00000000u,
     -1,
     -1},  // 40
    {"DOF_VIGNETTE",
     "",
     "_VDOF",
     {0x00000000u, 0x00000000u},
     {0x00000000u, 0x00000000u},
     0x00000000u,
     0x00000000u,
     0x00000000u,
     -1,
     -1},  // 41
    {"BRUSH_OUTLINE",
     "",
     "_BOUT",
     {0x00000000u, 0x00000000u},
     {0x00000000u, 0x00000000u},
     0x00000000u,
     0x00000000u,
     0x00000000u,
     -1,
     -1},  // 42
    {"BRUSH_DEPTH_OF_FIELD",
     "",
     "_BDOF",
     {0x00000000u, 0x00000000u},
     {0x00000000u, 0x00000000u},
     0x00000000u,
     0x00000000u,
     0x00000000u,
     -1,
     -1},  // 43
    {"POST_TEXTURE_ARRAY",
     "",
     "_ARR",
     {0x00000000u, 0x00000000u},
     {0x00000000u, 0x00000000u},
     0x00000000u,
     0x00000000u,
     0x00000000u,
     -1,
     -1},  // 44
    {"SHADOW_INPUT_2x",
     "",
     "_S2x",
     {0x00000000u, 0x00000000u},
     {0x00000000u, 0x00000000u},
     0x00000000u,
     0x00000000u,
     0x00000000u,
     -1,
     -1},  // 45
    {"POST_SHADOW_SDSM",
     "",
     "_SDSM",
     {0x00000000u, 0x00000000u},
     {0x00000000u, 0x00000000u},
     0x00000000u,
     0x00000000u,
     0x00000000u,
     -1,
     -1},  // 46
    {"SHADOW_APPLY_TILE",
     "",
     "_TILE",
     {0x00000000u, 0x00000000u},
     {0x00000000u, 0x00000000u},
     0x00000000u,
     0x00000000u,
     0x00000000u,
     -1,
     -1},  // 47
    {"SHADOW_APPLY_MODULATED",
     "",
     "_MOD",
     {0x00000000u, 0x00000000u},
     {0x00000000u, 0x00000000u},
     0x00000000u,
     0x00000000u,
     0x00000000u,
     -1,
     -1},  // 48
    {"SHADOW_APPLY_GOBO",
     "",
     "_GOBO",
     {0x00000000u, 0x00000000u},
     {0x00000000u, 0x00000000u},
     0x00000000u,
     0x00000000u,
     0x00000000u,
     -1,
     -1},  // 49
    {"HBAO_DEINTERLEAVED",
     "",
     "_HBAOD",
     {0x00000000u, 0x00000000u},
     {0x00000000u, 0x00000000u},
     0x00000000u,
     0x00000000u,
     0x00000000u,
     -1,
     -1},  // 50
    {"HBAO_DEINTERLEAVED_2X",
     "",
     "_HBAOD2X",
     {0x00000000u, 0x00000000u},
     {0x00000000u, 0x00000000u},
     0x00000000u,
     0x00000000u,
     0x00000000u,
     -1,
     -1},  // 51
    {"HBAO_DEINTERLEAVED_4X",
     "",
     "_HBAOD4X",
     {0x00000000u, 0x00000000u},
     {0x00000000u, 0x00000000u},
     0x00000000u,
     0x00000000u,
     0x00000000u,
     -1,
     -1},  // 52
    {"LIGHT_BAKE_FLAT",
     "",
     "_FLAT",
     {0x00000000u, 0x00000000u},
     {0x00000000u, 0x00000000u},
     0x00000000u,
     0x00000000u,
     0x00000000u,
     -1,
     -1},  // 53
    {"VAR_RIM_LIGHT",
     "rim light",
     "_RIM",
     {0x00000000u, 0x00000000u},
     {0x00000000u, 0x00000000u},
     0x00000000u,
     0x00000000u,
     0x00000000u,
     -1,
     0},  // 54
    {"MESH_SPECULAR_ENVIRONMENT",
     "spec env",
     "_SENV",
     {0x00000000u, 0x00000000u},
     {0x00000000u, 0x00000000u},
     0x00000000u,
     0x00000000u,
     0x00000000u,
     -1,
     -1},  // 55
    {"VAR_SHADOW",
     "shadow",
     "_SHADOW",
     {0x00000000u, 0x00000000u},
     {0x00000000u, 0x00000000u},
     0x00000000u,
     0xFFFFFFFEu,
     0x00000000u,
     -1,
     0},  // 56
    {"ENV_LIGHTING",
     "env lighting",
     "_ENVLIT",
     {0x00000000u, 0x00000000u},
     {0x00000000u, 0x00000000u},
     0x00000000u,
     0x00000000u,
     0x00000000u,
     1,
     -1},  // 57
    {"CIN_LIGHTING",
     "cin lighting",
     "_CINLIT",
     {0x00000000u, 0x00000000u},
     {0x00000000u, 0x00000000u},
     0x00000000u,
     0x00000000u,
     0x00000000u,
     1,
     -1},  // 58
    {"ENV_KEY_LIGHT",
     "env key light",
     "_KEYLIT",
     {0x00000000u, 0x00000000u},
     {0x00000000u, 0x00000000u},
     0x00000000u,
     0x00000000u,
     0x00000000u,
     1,
     -1},  // 59
    {"ENV_KEY_LIGHT_SHADOW",
     "env key shadow",
     "_KEYSHDW",
     {0x00000000u, 0x00000000u},
     {0x00000000u, 0x00000000u},
     0x00000020u,
     0xFFFFFFF7u,
     0x00000000u,
     1,
     -1},  // 60
    {"ENV_LIGHT_2X",
     "env light 2x",
     "_ENV2X",
     {0x00000000u, 0x00000000u},
     {0x00000000u, 0x00000000u},
     0x00000008u,
     0xFFFFFFE3u,
     0x00000000u,
     1,
     -1},  // 61
    {"ENV_LIGHT_3X",
     "env light 3x",
     "_ENV3X",
     {0x00000000u, 0x00000000u},
     {0x00000000u, 0x00000000u},
     0x00000088u,
     0xFFFFFFE3u,
     0x00000000u,
     1,
     -1},  // 62
    {"ENL_TEXTURE",
     "enlighten",
     "_ENL",
     {0x00000000u, 0x00000000u},
     {0x00000000u, 0x00000000u},
     0x00000000u,
     0xFFFFFFFCu,
     0x00008000u,
     1,
     -1},  // 63
    {"GLOW_OUTPUT",
     "glow output",
     "_GLOW",
     {0x00000000u, 0x00000000u},
     {0x00000000u, 0x00000000u},
     0x00000000u,
     0x0000001Bu,
     0x00000000u,
     1,
     -1},  // 64
    {"GBUFFER_OUTPUT",
     "gbuffer output",
     "_GBFFR",
     {0x00000000u, 0x00000000u},
     {0x00000000u, 0x00000000u},
     0x00000000u,
     0xFFFFFFF3u,
     0x00000000u,
     1,
     -1},  // 65
    {"DECAL_APPLY",
     "decal apply",
     "_DECAL",
     {0x00000000u, 0x00000000u},
     {0x00000000u, 0x00000000u},
     0x00000000u,
     0x00000000u,
     0x00000000u,
     1,
     -1},  // 66
    {"VAR_CLIP_PLANE",
     "clip plane",
     "_CLIP",
     {0x00000000u, 0x00000000u},
     {0x00000000u, 0x00000000u},
     0x00000000u,
     0x00000000u,
     0x00000000u,
     -1,
     -1},  // 67
    {"VAR_CAMERA_CLIP_PLANES",
     "camera clip planes",
     "_CLIP4",
     {0x00000000u, 0x00000000u},
     {0x00000000u, 0x00000000u},
     0x00000000u,
     0x00000000u,
     0x00000010u,
     -1,
     -1},  // 68
    {"MESH_SHADOW_CASCADE",
     "shadow cascades",
     "_CSM",
     {0x00000000u, 0x00000000u},
     {0x00000000u, 0x00000000u},
     0x00000000u,
     0xFFFFFFFCu,
     0x00000000u,
     1,
     -1},  // 69
    {"MESH_SHADOW_DEPTH2",
     "shadow depth 2",
     "_SD2",
     {0x00000000u, 0x00000000u},
     {0x00000000u, 0x00000000u},
     0x00000000u,
     0x00000000u,
     0x00000000u,
     1,
     -1},  // 70
    {"MESH_SHADOW_OUTPUT_COLOR",
     "shadow output color",
     "_SC",
     {0x00000000u, 0x00000000u},
     {0x00000000u, 0x00000000u},
     0x00000000u,
     0x00000000u,
     0x00000000u,
     1,
     -1},  // 71
    {"ALPHA_TEST",
     "alpha test",
     "_ATST",
     {0x00000000u, 0x00000000u},
     {0x00000000u, 0x00000000u},
     0x00000000u,
     0x00000000u,
     0x00000000u,
     -1,
     -1},  // 72
    {"MSAA_ALPHA_TEST",
     "msaa alpha test",
     "_SSAT",
     {0x00000000u, 0x00000000u},
     {0x00000000u, 0x00000000u},
     0x00000000u,
     0x00000000u,
     0x00000000u,
     -1,
     -1},  // 73
    {"VAR_DISSOLVE",
     "dissolve",
     "_DISOLVE",
     {0x00000000u, 0x00000000u},
     {0x00000000u, 0x00000000u},
     0x00000188u,
     0x00000000u,
     0x00000000u,
     -1,
     -1},  // 74
    {"VAR_SHARP_SHADOWS",
     "sharp shadows",
     "_SHARP",
     {0x00000000u, 0x00000000u},
     {0x00000000u, 0x00000000u},
     0x00000000u,
     0x00000000u,
     0x00000000u,
     -1,
     0},  // 75
    {"VAR_LINEAR_DEPTH_FETCH",
     "linear depth fetch",
     "_LDFETCH",
     {0x00000000u, 0x00000000u},
     {0x00000000u, 0x00000000u},
     0x00000000u,
     0xFFFFFFF5u,
     0x00000000u,
     -1,
     -1},  // 76
    {"VAR_FRAMEBUFFER_FETCH",
     "framebuffer fetch",
     "_FBFETCH",
     {0x00000000u, 0x00000000u},
     {0x00000000u, 0x00000000u},
     0x01400000u,
     0xFFFFFFF5u,
     0xFFFFFC7Fu,
     -1,
     -1},  // 77
    {"VAR_DEPTHBUFFER_FETCH",
     "depth buffer fetch",
     "_DBFETCH",
     {0x00000000u, 0x00000000u},
     {0x00000000u, 0x00000000u},
     0x00400000u,
     0xFFFFFFF5u,
     0xFFFFFEFFu,
     -1,
     -1},  // 78
    {"VAR_CREASE_LINES",
     "crease lines",
     "_CREL",
     {0x00000000u, 0x00000000u},
     {0x00000000u, 0x00000000u},
     0x00000000u,
     0xFFFFFFFEu,
     0x00000000u,
     -1,
     -1},  // 79
    {"VAR_BOUNDARY_LINES",
     "boundary lines",
     "_BOUL",
     {0x00000000u, 0x00000000u},
     {0x00000000u, 0x00000000u},
     0x00000000u,
     0xFFFFFFFEu,
     0x00000000u,
     -1,
     -1},  // 80
    {"VAR_JAGGED_LINES",
     "jagged lines",
     "_JAGL",
     {0x00000000u, 0x00000000u},
     {0x00000000u, 0x00000000u},
     0x00000000u,
     0xFFFFFFFEu,
     0x00000000u,
     -1,
     -1},  // 81
    {"VAR_SMOOTH_LINES",
     "smooth lines",
     "_SMOL",
     {0x00000000u, 0x00000000u},
     {0x00000000u, 0x00000000u},
     0x00000000u,
     0xFFFFFFFEu,
     0x00000000u,
     -1,
     -1},  // 82
    {"VAR_DEBUG",
     "debug",
     "_DBG",
     {0x00000000u, 0x00000000u},
     {0x00000000u, 0x00000000u},
     0x00000000u,
     0x00000000u,
     0xFFFFE7FBu,
     -1,
     -1},  // 83
};

// Ordered by effect quality. The position is also the bit number in the quality exclusion masks,
// so reordering these entries would change which features each quality drops.
const K7EffectQualityDesc kQualities[kEffectQualityCount] = {
    {"K7_TECH_HIGH", "_QHI"}, {"K7_TECH_MEDIUM", "_QMD"}, {"K7_TECH_LOWPLUS", "_QLP"},
    {"K7_TECH_LOW", "_QLO"},  {"K7_TECH_LOWEST", "_QLS"},
};

// Run-time copy of the rows, filled by InitializeEffectFeatures. The functions below read it
// without a lock, so it must not be written while they may be running.
K7EffectFeatureDesc gFeatures[kEffectFeatureCount];
K7EffectFeatures gAllStatic;
K7EffectFeatures gAllDynamic;
K7EffectStaticFeatures gAllStaticWords;
K7EffectDynamicFeatures gAllDynamicWord = 0;
// Stored with release after the tables are filled and loaded with acquire, so a thread that reads
// true also sees the finished tables.
std::atomic<bool> gInitialized{false};

// A null hook means tracing is off, and EffectTrace then returns before it formats anything.
std::atomic<EffectTraceHook> gTraceHook{nullptr};
std::atomic<void*> gTraceUser{nullptr};

// Both limits are inclusive. At version 1, row 5 with maximum 0 is refused, while row 57 with
// minimum 1 and no maximum passes.
bool VersionAllows(const K7EffectFeatureDesc& f) {
    const int32_t v = GetEffectVersion();
    if (f.mMinVersion >= 0 && v < f.mMinVersion) return false;
    if (f.mMaxVersion >= 0 && v > f.mMaxVersion) return false;
    return true;
}

bool QualityExcludes(const K7EffectFeatureDesc& f, int32_t quality) {
    // The range test comes before the shift because shifting a 32-bit value by a negative amount
    // or by 32 or more is undefined. A quality outside 0 to 31 therefore excludes nothing, which
    // lets a caller pass a negative quality to skip this rule.
    return quality >= 0 && quality < 32 && ((f.mQualityExclusion >> quality) & 1u);
}

bool PlatformExcludes(const K7EffectFeatureDesc& f, int32_t platform) {
    // Same form as the quality test: a platform number outside 0 to 31 excludes nothing. Row 63
    // has 0x8000, so it is removed on platform 15.
    return platform >= 0 && platform < 32 && ((f.mPlatformExclusion >> platform) & 1u);
}

// An empty `need` gives true, so a row without requirements passes for any set.
bool ContainsAll(const K7EffectStaticFeatures& set, const K7EffectStaticFeatures& need) {
    return (set.mWords[0] & need.mWords[0]) == need.mWords[0] &&
           (set.mWords[1] & need.mWords[1]) == need.mWords[1];
}

// An empty `any` gives false, so a row without exclusions is not blocked by any set.
bool ContainsAny(const K7EffectStaticFeatures& set, const K7EffectStaticFeatures& any) {
    return ((set.mWords[0] & any.mWords[0]) | (set.mWords[1] & any.mWords[1])) != 0;
}

// Scans from the lowest feature and starts again after every drop, so no
// remaining feature breaks a rule against what remains.
K7EffectStaticFeatures DropStaticRuleBreakers(K7EffectStaticFeatures result, int32_t quality) {
    int32_t i = 0;
    while (i < kEffectStaticFeatureCount) {
        if (!result.Has(i)) {
            ++i;
            continue;
        }
        const K7EffectFeatureDesc& f = gFeatures[i];
        // When two features exclude each other, the lower number is reached first and goes. At
        // quality 0, the set {26, 27, 28} loses 27 because 28 is still present; on the next scan
        // 28 finds 26 present and 27 gone, so {26, 28} remains.
        if (QualityExcludes(f, quality) || !ContainsAll(result, f.mRequired) ||
            ContainsAny(result, f.mExcluded) || !VersionAllows(f)) {
            result.Clear(i);
            // The dropped feature may have been required by one that already passed, so the scan
            // starts over. This keeps the result right even if a row requires a higher-numbered
            // feature. The loop ends because each restart has cleared one bit, which allows at
            // most 54 restarts.
            i = 0;
            continue;
        }
        ++i;
    }
    return result;
}

// Folds ASCII letters alone, independent of the locale. `a` needs no terminator since its length
// is used, but `b` must be a terminated, non-null string.
bool EqualsNoCase(std::string_view a, const char* b) {
    size_t i = 0;
    for (; i < a.size(); ++i) {
        const char cb = b[i];
        // `b` has ended before `a`; stopping here keeps the index from running past its
        // terminator.
        if (!cb) return false;
        char ca = a[i];
        char cc = cb;
        if (ca >= 'A' && ca <= 'Z') ca = char(ca - 'A' + 'a');
        if (cc >= 'A' && cc <= 'Z') cc = char(cc - 'A' + 'a');
        if (ca != cc) return false;
    }
    // Equal so far, so `b` must end here too. Without this test a prefix would match: "sk" against
    // "SKN" stops with 'N' left over and gives false.
    return b[i] == 0;
}

}  // namespace

// Start-up step that fills the tables the rest of the code reads. The flag is set once the feature
// table and the effect types are ready; the parameter buffers and the effect cache follow, so a
// true AreEffectFeaturesInitialized does not cover those two.
void InitializeEffectFeatures() {
    gAllStatic = {};
    gAllDynamic = {};
    // Sets bits 0 to 53 in the static set and bits 54 to 83 in the dynamic one, each at the
    // feature's own position in the three-word layout.
    for (int32_t n = 0; n < kEffectFeatureCount; ++n)
        (n < kEffectStaticFeatureCount ? gAllStatic : gAllDynamic).Set(n);
    gAllStaticWords = {{gAllStatic.mWords[0], gAllStatic.mWords[1]}};
    // Thirty ones, one for each dynamic feature, shifted down so that feature 54 is bit 0. The
    // same mask appears in ExtractDynamicFeatures and JoinEffectFeatures and has to change with
    // them if the number of dynamic features changes.
    gAllDynamicWord = 0x3FFFFFFFu;
    for (int32_t n = 0; n < kEffectFeatureCount; ++n) {
        const FeatureRow& r = kFeatureRows[n];
        K7EffectFeatureDesc& f = gFeatures[n];
        f.mpMacro = r.mpMacro;
        f.mpDisplayName = r.mpDisplayName;
        f.mpSuffix = r.mpSuffix;
        f.mRequired = {{r.mRequired[0], r.mRequired[1]}};
        f.mExcluded = {{r.mExcluded[0], r.mExcluded[1]}};
        f.mImplied = r.mImplied;
        // Zero turns off the any-of test in NormalizeDynamicFeatures.
        f.mAnyOf = 0;
        f.mQualityExclusion = r.mQualityExclusion;
        f.mPlatformExclusion = r.mPlatformExclusion;
        f.mMinVersion = r.mMinVersion;
        f.mMaxVersion = r.mMaxVersion;
    }
    // A static feature is part of the set it is tested against, so one that listed itself as
    // excluded would be dropped each time. Clearing its own bit lets a row be written with the
    // mask of a whole exclusive group.
    for (int32_t n = 0; n < kEffectStaticFeatureCount; ++n)
        gFeatures[n].mExcluded.Clear(n);
    InitializeEffectTypes();
    gInitialized.store(true, std::memory_order_release);
    DeclareParameterBuffers();
    K7EffectCache::Create();
}

bool AreEffectFeaturesInitialized() { return gInitialized.load(std::memory_order_acquire); }

// The index is not checked, so the caller must keep it within 0 to 83. The reference points into
// gFeatures and stays valid for the life of the process.
const K7EffectFeatureDesc& GetEffectFeatureDesc(int32_t feature) { return gFeatures[feature]; }

const K7EffectQualityDesc& GetEffectQualityDesc(int32_t quality) {
    // A negative quality is treated as 0, the high one. There is no upper check, so the value must
    // be below kEffectQualityCount; MapQualityToEffectQuality yields values that fit.
    return kQualities[quality < 0 ? 0 : quality];
}

const char* GetEffectQualityMacro(int32_t quality) { return GetEffectQualityDesc(quality).mpMacro; }

const K7EffectFeatures& GetAllStaticFeatures() { return gAllStatic; }
const K7EffectFeatures& GetAllDynamicFeatures() { return gAllDynamic; }
const K7EffectStaticFeatures& GetAllStaticFeatureWords() { return gAllStaticWords; }
const K7EffectDynamicFeatures& GetAllDynamicFeatureWord() { return gAllDynamicWord; }

K7EffectStaticFeatures ExtractStaticFeatures(const K7EffectFeatures& features) {
    // The second word is shared: its low 22 bits are static features 32 to 53 and its top 10 bits
    // are the first dynamic ones. The mask removes the latter, so sets that differ just in dynamic
    // features give equal static sets.
    return {{features.mWords[0], features.mWords[1] & 0x003FFFFFu}};
}

K7EffectDynamicFeatures ExtractDynamicFeatures(const K7EffectFeatures& features) {
    // Dynamic bits 0 to 9 come from the top of the second word and bits 10 to 29 from the third.
    // Feature 57 is bit 25 of the second word and lands on 25 - 22 = 3; feature 77 is bit 13 of
    // the third and lands on 13 + 10 = 23, which equals 77 - 54. The mask clears the two bits
    // beyond the last feature.
    return ((features.mWords[1] >> 22) | (features.mWords[2] << 10)) & 0x3FFFFFFFu;
}

K7EffectFeatures JoinEffectFeatures(const K7EffectStaticFeatures& s, K7EffectDynamicFeatures d) {
    // Stray bits 30 and 31 would otherwise end up in the third word as features 84 and 85, which
    // have no row.
    d &= 0x3FFFFFFFu;
    K7EffectFeatures f;
    f.mWords[0] = s.mWords[0];
    // The left shift keeps dynamic bits 0 to 9 and pushes the others out at the top; the next line
    // stores those in the third word. The static mask stops stray high bits from being read as
    // dynamic features.
    f.mWords[1] = (s.mWords[1] & 0x003FFFFFu) | (d << 22);
    f.mWords[2] = d >> 10;
    return f;
}

// Replaces the whole output instead of merging into it, so dynamic bits that `out` held before are
// lost.
void ExpandStaticEffectFeatures(K7EffectFeatures& out, const K7EffectStaticFeatures& staticFeatures) {
    out = JoinEffectFeatures(staticFeatures, 0);
}

void ExpandDynamicEffectFeatures(K7EffectFeatures& out, K7EffectDynamicFeatures dynamicFeatures) {
    out = JoinEffectFeatures(K7EffectStaticFeatures{}, dynamicFeatures);
}

void ExtractStaticEffectFeatures(K7EffectStaticFeatures& out, const K7EffectFeatures& features) {
    out = ExtractStaticFeatures(features);
}

void ExtractDynamicEffectFeatures(K7EffectDynamicFeatures& out, const K7EffectFeatures& features) {
    out = ExtractDynamicFeatures(features);
}

// Decides which rows are live. At 1, the rows with maximum 0 (5, 21, 23, 24, 25, 54, 56 and 75)
// are dropped, and those with minimum 1, such as 57 to 66, can be used.
int32_t GetEffectVersion() { return 1; }

K7EffectStaticFeatures NormalizeStaticFeatures(int32_t effectType, const K7EffectStaticFeatures& requested,
                                               int32_t quality) {
    // The type's allowed set is applied before the rules, so a feature whose requirement the type
    // does not allow goes as well. If a type allows 13 but not 12, a request for both ends with
    // neither.
    const K7EffectStaticFeatures& allowed = GetEffectAllowedStatic(effectType, quality);
    return DropStaticRuleBreakers(
        {{requested.mWords[0] & allowed.mWords[0], requested.mWords[1] & allowed.mWords[1]}}, quality);
}

// Applies the row rules without an effect type, so features that a given type does not allow can
// remain in the result.
K7EffectStaticFeatures NormalizeStaticFeaturesForQuality(const K7EffectStaticFeatures& requested,
                                                         int32_t quality) {
    return DropStaticRuleBreakers(requested, quality);
}

// Adds what the request implies, cuts that to what the type allows at this quality, then removes
// features whose own rules fail. The static set is taken as it is, so pass it already normalised.
// Requesting 0x100 (feature 62) adds 0x88 and gives 0x188. If the type allows all three, quality 2
// keeps them, while quality 0 removes 61 and 62 and leaves 0x008.
K7EffectDynamicFeatures NormalizeDynamicFeatures(int32_t effectType,
                                                 const K7EffectStaticFeatures& staticFeatures,
                                                 K7EffectDynamicFeatures requested, int32_t quality,
                                                 int32_t platform) {
    K7EffectDynamicFeatures result = requested;
    for (int32_t n = 0; n < kEffectStaticFeatureCount; ++n)
        if (staticFeatures.Has(n)) result |= gFeatures[n].mImplied;
    // Tests `requested`, not the growing result, so features that were just added do not bring in
    // their own implied ones. That makes the outcome independent of the loop order.
    for (int32_t d = 0; d < kEffectDynamicFeatureCount; ++d)
        if ((requested >> d) & 1u) result |= gFeatures[kEffectStaticFeatureCount + d].mImplied;
    // Comes after the implied features are added, so that an implied feature the type does not
    // allow is removed too.
    result &= GetEffectAllowedDynamic(effectType, quality);
    // The drops below are decided against this fixed copy, so the any-of test does not depend on
    // which bit is visited first. A drop does not cascade: feature 77 implies 78, and on a
    // platform that excludes just 78, feature 77 stays without it.
    const K7EffectDynamicFeatures snapshot = result;
    for (int32_t d = 0; d < kEffectDynamicFeatureCount; ++d) {
        if (!((snapshot >> d) & 1u)) continue;
        const K7EffectFeatureDesc& f = gFeatures[kEffectStaticFeatureCount + d];
        if (QualityExcludes(f, quality) || PlatformExcludes(f, platform) ||
            !ContainsAll(staticFeatures, f.mRequired) || ContainsAny(staticFeatures, f.mExcluded) ||
            (f.mAnyOf && !(f.mAnyOf & snapshot)) || !VersionAllows(f))
            result &= ~(1u << d);
    }
    return result;
}

// Counts the single dynamic features that can be turned on, not their combinations: three usable
// features give 3, not 8. The platform is the one the program is running on.
int32_t CountDynamicFeatureVariants(int32_t effectType, const K7EffectStaticFeatures& staticFeatures,
                                    int32_t quality) {
    const K7EffectDynamicFeatures allowed = GetEffectAllowedDynamic(effectType, quality);
    const int32_t platform = QVPlatform::GetPlatformType();
    int32_t count = 0;
    for (int32_t d = 0; d < kEffectDynamicFeatureCount; ++d) {
        if (!((allowed >> d) & 1u)) continue;
        const K7EffectFeatureDesc& f = gFeatures[kEffectStaticFeatureCount + d];
        if (!QualityExcludes(f, quality) && !PlatformExcludes(f, platform) &&
            ContainsAll(staticFeatures, f.mRequired) && VersionAllows(f))
            ++count;
    }
    return count;
}

// Looks at quality and platform alone. Effect type, static features and version limits are left to
// NormalizeDynamicFeatures, so a feature reported here, such as 54 with its maximum version of 0,
// may still be dropped there.
K7EffectDynamicFeatures GetAvailableDynamicFeatures(int32_t quality, int32_t platform) {
    K7EffectDynamicFeatures result = 0;
    // The last dynamic feature (the debug variant) is never offered.
    for (int32_t d = 0; d < kEffectDynamicFeatureCount - 1; ++d) {
        const K7EffectFeatureDesc& f = gFeatures[kEffectStaticFeatureCount + d];
        if (!QualityExcludes(f, quality) && !PlatformExcludes(f, platform)) result |= 1u << d;
    }
    return result;
}

// True when normalising would change nothing. One disallowed feature or one unmet requirement is
// enough to give false.
bool AreStaticFeaturesNormalized(int32_t effectType, const K7EffectStaticFeatures& features,
                                 int32_t quality) {
    return NormalizeStaticFeatures(effectType, features, quality) == features;
}

// Gives false for a missing implied feature as well as for a surplus one: 0x100 alone is not
// normalised, because feature 62 brings in 57 and 61.
bool AreDynamicFeaturesNormalized(int32_t effectType, const K7EffectStaticFeatures& staticFeatures,
                                  K7EffectDynamicFeatures features, int32_t quality, int32_t platform) {
    return NormalizeDynamicFeatures(effectType, staticFeatures, features, quality, platform) == features;
}

bool IsEffectFeatureInVersion(int32_t feature) {
    const K7EffectFeatureDesc& f = gFeatures[feature];
    const int32_t v = GetEffectVersion();
    return (f.mMinVersion < 0 || v >= f.mMinVersion) && (f.mMaxVersion < 0 || f.mMaxVersion >= v);
}

int32_t MapQualityToEffectQuality(int32_t level) {
    switch (level) {
        case 0:
        case 1:
        case 2:
        case 4:
            return level;
        // Level 3 and any level outside 0 to 4, negative ones included, become 3, the low quality.
        // The result can therefore index kQualities directly.
        default:
            return 3;
    }
}

int32_t GetCurrentEffectQuality() { return MapQualityToEffectQuality(RenderConfig::GetQualityLevel()); }

// Five ones, one per entry of kQualities; it has to grow with that table.
uint32_t GetAllEffectQualitiesMask() { return 0x1Fu; }

uint32_t MapQualityMaskToEffectQualityMask(uint32_t mask) {
    uint32_t result = 0;
    // Reads the low five bits and ignores the rest, so unknown high levels do not turn into low
    // quality here: 0xFF gives 0x1F.
    for (int32_t i = 0; i < kEffectQualityCount; ++i)
        if ((mask >> i) & 1u) result |= 1u << MapQualityToEffectQuality(i);
    return result;
}

// Accepts a suffix or a macro name in any letter case, with one leading underscore and a file
// extension allowed. "_SKN.fx" becomes "SKN" and gives 1. The token must name a single feature, so
// "SKN_VC" gives -1, as does an empty token. The lowest matching row wins.
int32_t FindEffectFeatureByToken(std::string_view token) {
    if (!token.empty() && token.front() == '_') token.remove_prefix(1);
    // Cuts at the last dot, so with two dots the first stays in the token and "a.b.c" is compared
    // as "a.b".
    const size_t dot = token.rfind('.');
    if (dot != std::string_view::npos) token = token.substr(0, dot);
    for (int32_t n = 0; n < kEffectFeatureCount; ++n) {
        const K7EffectFeatureDesc& f = gFeatures[n];
        // The token has lost its underscore by now, so the suffix is compared from its second
        // character.
        if (f.mpSuffix && EqualsNoCase(token, f.mpSuffix + 1)) return n;
        if (f.mpMacro && EqualsNoCase(token, f.mpMacro)) return n;
    }
    return -1;
}

int32_t FindEffectFeatureByToken(const String& token) {
    return FindEffectFeatureByToken(std::string_view(token.data(), token.size()));
}

// Compares the exact text, case included, and returns the overall feature number instead of the
// dynamic bit. "env lighting" gives 57; subtract 54 to get bit 3. "rim light" and "debug" give -1
// because their rows lie outside the searched range.
int32_t FindDynamicFeatureByDisplayName(std::string_view name) {
    // The first and last dynamic features are not searched.
    for (int32_t n = kEffectStaticFeatureCount + 1; n < kEffectFeatureCount - 1; ++n)
        if (gFeatures[n].mpDisplayName && name == gFeatures[n].mpDisplayName) return n;
    return -1;
}

int32_t FindDynamicFeatureByDisplayName(const String& name) {
    return FindDynamicFeatureByDisplayName(std::string_view(name.data(), name.size()));
}

// Writes one trace line per feature in rising order, beginning with the second dynamic one; static
// features are not listed. Nothing is written while no hook is set.
void DumpEffectFeatures(const K7EffectFeatures& features) {
    EffectTrace("Features:\n");
    for (int32_t n = kEffectStaticFeatureCount + 1; n < kEffectFeatureCount; ++n)
        if (features.Has(n)) EffectTrace("%s\n", gFeatures[n].mpMacro);
}

void SetEffectTraceHook(EffectTraceHook hook, void* user) {
    // The user pointer goes first and the hook follows with release. EffectTrace loads the hook
    // with acquire before it reads the pointer, so a thread that sees this hook also sees the
    // pointer stored ahead of it. Swapping the two stores would lose that.
    gTraceUser.store(user, std::memory_order_relaxed);
    gTraceHook.store(hook, std::memory_order_release);
}

// Takes a printf format and passes the text on as it is, so callers add their own line break. The
// hook runs on the calling thread before this returns.
void EffectTrace(const char* format, ...) {
    const EffectTraceHook hook = gTraceHook.load(std::memory_order_acquire);
    if (!hook) return;
    char line[1024];
    va_list args;
    va_start(args, format);
    // vsnprintf ends the text within the buffer, so a line longer than 1023 characters is cut, not
    // overrun.
    vsnprintf(line, sizeof(line), format, args);
    va_end(args);
    // `line` lives on this stack frame, so a hook that wants to keep the text has to copy it.
    hook(line, gTraceUser.load(std::memory_order_relaxed));
}
