// Shared constants and switches, built before main and destroyed after it.
#include "gameengine/core/shared/sharedconstants.h"

// Fixed names plus a preload switch and a constant flag word read through small functions. The
// order of the names is their meaning: entry 1 is "eNodeChoices" and entry 20 "eNodeClassLast", so
// inserting one shifts all later numbers.
const String gDlgNodeClassNames[kDlgNodeClassNameCount] = {
    "eNodeClassStart",    "eNodeChoices",      "eNodeConditional", "eNodeChore",      "eNodeExchange",
    "eNodeExit",          "eNodeIdle",         "eNodeJump",        "eNodeLogic",      "eNodeScript",
    "eNodeSequence",      "eNodeStart",        "eNodeText",        "eNodeWait",       "eNodeNotes",
    "eNodeCancelChoices", "eNodeParallel",     "eNodeMarker",      "eNodeStoryBoard", "eNodeStats",
    "eNodeClassLast",     "eNodeClassInvalid", "eNodeClassAll",    "eChildChoices",   "eChildConditional",
};

const String gCubemapName("Cubemap");

namespace {

bool sLowQualityPreload = false;
constexpr uint32_t kEngineFlags = 0x47;

}  // namespace

void SetLowQualityPreload(bool enabled) { sLowQualityPreload = enabled; }

bool GetLowQualityPreload() { return sLowQualityPreload; }

// 0x47 has bits 0, 1, 2 and 6 set, so this answers false.
bool EngineFlagBit12() { return (kEngineFlags >> 12) & 1u; }
