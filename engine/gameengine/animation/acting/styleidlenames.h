// The keys of the style module and the style idles: the agent's slot keys,
// the keys of an idle's property set and the preferences they read. Stored
// property files know most of them by value only, so those are fixed by value.
#pragma once

#include <cstdint>

#include "gameengine/core/text/symbol.h"

namespace StyleIdleKeys {

inline constexpr const char* kModuleFile = "module_style.prop";
inline constexpr int32_t kSlotCount = 5;

// Per slot (index 0 is slot 1): the idle, the style guide and the refresh key.
inline constexpr Symbol kIdle[kSlotCount] = {Symbol("Style Idle"), Symbol("Style Idle2"),
                                             Symbol("Style Idle3"), Symbol("Style Idle4"),
                                             Symbol("Style Idle5")};
inline constexpr Symbol kGuide[kSlotCount] = {Symbol("Style Guide"), Symbol("Style Guide2"),
                                              Symbol("Style Guide3"), Symbol("Style Guide4"),
                                              Symbol("Style Guide5")};
inline constexpr Symbol kRefresh[kSlotCount] = {
    Symbol(uint64_t(0xBCE3F22B573AE08Full)), Symbol(uint64_t(0x7BF2D017AD04BB3Aull)),
    Symbol(uint64_t(0x390231FC04EE8DA9ull)), Symbol(uint64_t(0xB7207585F0923AC3ull)),
    Symbol(uint64_t(0xF5D0946E59780C50ull))};
inline constexpr Symbol kSlotProps[kSlotCount] = {
    Symbol(uint64_t(0xC9685747F6CD6901ull)), Symbol(uint64_t(0x0E79757B0CF332B4ull)),
    Symbol(uint64_t(0x4C899490A5190427ull)), Symbol(uint64_t(0xC2ABD0E95165B34Dull)),
    Symbol(uint64_t(0x805B3102F88F85DEull))};
// Module keys: bool, default false; AnimOrChore, default empty.
inline constexpr Symbol kStyleIdleActive(uint64_t(0x225F4A10E80B37ADull));
inline constexpr Symbol kStyleBaseIdle(uint64_t(0x1DB0F9232E38E12Full));

// The keys of an idle's property set.
inline constexpr Symbol kIdleAnimation(uint64_t(0xBE5E3A8138ECF470ull));
inline constexpr Symbol kTalkingIdleAnimation(uint64_t(0x5C177E064C323E30ull));
inline constexpr Symbol kIdleMumbleMouth(uint64_t(0x1CAD794A0BE45604ull));
inline constexpr Symbol kIdleTransitionKind(uint64_t(0x6C81DCA1626444BFull));
inline constexpr Symbol kIdleTransitionTime(uint64_t(0xFBF49D080300DD41ull));
inline constexpr Symbol kIdleTransitionMap(uint64_t(0xCB7E5AD6E58FCD44ull));

// Agent keys the idles write or read.
inline constexpr Symbol kAgentTalkingIdle(uint64_t(0x93E1A45962F19E8Eull));
inline constexpr const char* kMumbleMouthAnimation = "Mumble Mouth Animation";
inline constexpr Symbol kIdleFadeOutTime(uint64_t(0x91D4A69332144484ull));

// Preferences (the acting preferences hold them too).
inline constexpr Symbol kPaletteGroupTransitionTime(uint64_t(0x6BDE8E8578A2708Full));
inline constexpr Symbol kStyleBaseIdleFadeTime(uint64_t(0x3974E6A76464C68Aull));
inline constexpr const char* kUseNewStyleIdles = "Use New Style Idles";

// Idle controllers' mixing priorities.
inline constexpr int32_t kIdlePriority = -600;
inline constexpr int32_t kBaseIdlePriority = -999;

}  // namespace StyleIdleKeys
