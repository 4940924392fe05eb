// Per-object light selection: what the object tells its selection
// (ObjectLightInfo) with its group index in the light scene's table, the
// lights block writer and the handler the light manager calls with light
// changes. ObjectLightSelection itself (the record every mesh embeds per
// view slot) is declared with the light scene's lists in
// materials/k7lightselection.h; its choosing lives here.
#pragma once

#include <cstdint>

#include "gameengine/core/math/vector.h"
#include "gameengine/render/materials/k7lightselection.h"

struct ObjectLightInfo {
    int32_t mLightGroup = 0;
    Vector3 mCentre;
    float mRadius = 0.0f;
    bool mbOwnStationaryList = false;
    const uint32_t* mpStationaryLights = nullptr;  // light identifiers (entry indices of the frame's table)
    uint32_t mStationaryLightCount = 0;
    bool mbExcluded = false;  // leaves out lights flagged as excluded from such objects
};

constexpr uint32_t kObjectLightBlockBytes = 384;
constexpr uint32_t kObjectLightCountOffset = 140;  // bytes: the count, or -1.0 on overflow

// Writes light `slot` (0..3) of the block: position and 1 / radius, colour
// times intensity and dimmer with the weight, the spot axis and cone
// cosines, the stationary channel and type.
void FillObjectLightParameters(float* block, uint32_t slot, const LightSceneEntry& light, float weight,
                               int32_t stationaryChannel);

// The candidates that do not fit a thread's scratch come from the frame
// heap; the scratch (per thread, grown on demand) keeps this many.
constexpr uint32_t kObjectLightScratchCandidates = 256;
