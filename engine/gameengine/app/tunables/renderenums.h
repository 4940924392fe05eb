// The render-quality enumerations the tunables hold (anti-aliasing and its
// temporal jitter, ambient occlusion, bokeh, depth of field, glow): 32-bit
// wrappers stored as their value, described by the app layout table.
#pragma once

#include "gameengine/meta/system/types/enumbase.h"

QV_ENUM_WRAPPER(EnumBokehOcclusionType);
QV_ENUM_WRAPPER(EnumBokehQualityLevel);
QV_ENUM_WRAPPER(EnumDOFQualityLevel);
QV_ENUM_WRAPPER(EnumGlowQualityLevel);
QV_ENUM_WRAPPER(EnumHBAODeinterleaving);
QV_ENUM_WRAPPER(EnumHBAOPreset);
QV_ENUM_WRAPPER(EnumHBAOQualityLevel);
QV_ENUM_WRAPPER(EnumHBAOResolution);
QV_ENUM_WRAPPER(EnumRenderAntialiasType);
QV_ENUM_WRAPPER(EnumRenderTAAJitterType);
// The scene's "FX Tonemap Type" key: 1 default, 2 filmic.
QV_ENUM_WRAPPER(EnumTonemapType);

QV_ENUM_WRAPPER_META(EnumBokehOcclusionType, "struct EnumBokehOcclusionType");
QV_ENUM_WRAPPER_META(EnumBokehQualityLevel, "struct EnumBokehQualityLevel");
QV_ENUM_WRAPPER_META(EnumDOFQualityLevel, "struct EnumDOFQualityLevel");
QV_ENUM_WRAPPER_META(EnumGlowQualityLevel, "struct EnumGlowQualityLevel");
QV_ENUM_WRAPPER_META(EnumHBAODeinterleaving, "struct EnumHBAODeinterleaving");
QV_ENUM_WRAPPER_META(EnumHBAOPreset, "struct EnumHBAOPreset");
QV_ENUM_WRAPPER_META(EnumHBAOQualityLevel, "struct EnumHBAOQualityLevel");
QV_ENUM_WRAPPER_META(EnumHBAOResolution, "struct EnumHBAOResolution");
QV_ENUM_WRAPPER_META(EnumRenderAntialiasType, "struct EnumRenderAntialiasType");
QV_ENUM_WRAPPER_META(EnumRenderTAAJitterType, "struct EnumRenderTAAJitterType");
QV_ENUM_WRAPPER_META(EnumTonemapType, "struct EnumTonemapType");

// The app area's type catalogue (generated from its layout tables).
struct MetaTypeCatalogue;
MetaTypeCatalogue* MetaCatalogue_app();
