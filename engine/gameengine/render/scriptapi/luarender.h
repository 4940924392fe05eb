// The render control and display script functions: rendering on and off and
// held back, quality levels and features, shadow and texture quality,
// resolution, scale and aspect, the per-level visibility thresholds, HDR,
// intensity, and the recording and playing of shader preload packs.
#pragma once

#include <cstdint>

namespace LuaRender {

// Binds the family's names over their stubs; once (RenderEngine::Install).
void BindScriptFunctions();

// The switches scripts set that no renderer of this engine reads
// (RenderEnlightenTexture, RenderLightmaps, RenderPassDisable), kept as set.
enum Pass : int32_t { ePass_Alpha, ePass_Lines, ePass_AfterPost, ePass_AfterAA, ePass_Main, ePass_Count };
struct RecordedSwitches {
    bool mbEnlightenTexture = false;
    bool mbLightmaps = false;
    bool mPassDisabled[ePass_Count] = {};
};
const RecordedSwitches& GetRecordedSwitches();
// Back to the values at start (tests).
void ResetRecordedSwitches();

// The debug print's text of the last RenderTargetDebugDump (tests).
const char* GetLastTargetDump();

}  // namespace LuaRender
