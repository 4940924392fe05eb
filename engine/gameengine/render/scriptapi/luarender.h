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
// Test double's entry: no renderer reads the switches; tests read what scripts set.
const RecordedSwitches& GetRecordedSwitches();
// Back to the values at start (tests).
// Test double's entry: the engine never calls this; tests start from the defaults.
void ResetRecordedSwitches();

// The debug print's text of the last RenderTargetDebugDump (tests).
// Test double's entry: the engine never asks; tests read the dump's text.
const char* GetLastTargetDump();

}  // namespace LuaRender
