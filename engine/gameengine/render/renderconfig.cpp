// RenderConfig: the quality level until the render configuration exists.
#include "gameengine/render/renderconfig.h"

#include <atomic>

namespace {

// High and Mid on this platform.
constexpr uint32_t kAllowedLevels = 0x3;
std::atomic<int32_t> gQualityLevel{-1};

}  // namespace

uint32_t RenderConfig::GetAllowedQualityLevels() { return kAllowedLevels; }

int32_t RenderConfig::GetQualityLevel() { return gQualityLevel.load(std::memory_order_relaxed); }

void RenderConfig::SetQualityLevel(int32_t level) {
    if (level != -1 && (level < 0 || level > 4 || !((kAllowedLevels >> level) & 1u))) return;
    gQualityLevel.store(level, std::memory_order_relaxed);
}

const char* RenderConfig::GetQualityLevelName(int32_t level) {
    static const char* const kNames[5] = {"High", "Mid", "Low+", "Low", "Lowest"};
    return level >= 0 && level < 5 ? kNames[level] : "None";
}
