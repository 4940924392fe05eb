// The camera script functions: activating, pushing and popping a camera on
// its scene's layers, the field of view, logical screen positions, the
// navigation camera's keys and settling, and the cameras of a scene's top
// layer. The two that drive render and animation objects (the camera
// user-input flag, the navigation camera's chore) are the render area's
// (render/scriptapi/luaagentrender.cpp).
#pragma once

#include <cstdint>

#include "gameengine/core/text/symbol.h"

class Agent;
class MetaClassDescription;

namespace LuaCamera {

// Binds the functions to the names the runtime published (once).
void BindScriptFunctions();
// Raises the engine's render-delay frame count to at least `frames`, so that
// the frame after a camera activation is not drawn; by default the engine's
// skipped-frame count (`GameEngine::RaiseSkipRenderCount`), replaceable in
// tests.
using RenderDelayHook = void (*)(int32_t frames);
// Test double's entry: the engine never calls this; tests inject a recorder of the render delays.
void SetRenderDelayHook(RenderDelayHook hook);

// The navigation camera's keys in its agent's property set, fixed by their
// values (the module file stores them so). The navigation camera module
// reads the same keys and reacts to their changes; the script functions
// write them whether or not the agent carries the module.
namespace NavCamKeys {
inline constexpr Symbol kMode{uint64_t(0xEB9185900628A086ull)};             // the module's mode type
inline constexpr Symbol kTarget{uint64_t(0xFD0676EFBFC030F4ull)};           // String: an agent name
inline constexpr Symbol kTargetOffset{uint64_t(0xAAF81C1ED1C9164Dull)};     // Vector3
inline constexpr Symbol kHome{uint64_t(0x679E51D1F0B914DCull)};             // Vector3
inline constexpr Symbol kResetOnActivate{uint64_t(0x90BCEA75B007737Eull)};  // bool
inline constexpr Symbol kChore{uint64_t(0x69A6CA56926B0CD2ull)};            // AnimOrChore
}  // namespace NavCamKeys

// What the script functions ask of an agent's navigation camera (the
// walking and navigation module registers it with the module). Until then
// no agent carries one: CameraGetSettled answers true, CameraSettle does
// nothing, and the mode key holds the mode as an int32_t.
struct NavCamServices {
    // False when the agent carries no navigation camera; else true, with
    // `settled` its settled flag.
    bool (*mpGetSettled)(Agent* agent, bool& settled) = nullptr;
    // Stores the settle request and, when it is true, settles at once; false
    // when the agent carries no navigation camera.
    bool (*mpSetSettleRequest)(Agent* agent, bool settle) = nullptr;
    // The description of the mode key's values (four bytes holding 1 to 8).
    MetaClassDescription* (*mpGetModeType)() = nullptr;
};
void SetNavCamServices(const NavCamServices& services);

// Writes the navigation camera key into the agent's own property set (made
// there when absent; the key's callbacks fire). False without the agent or
// its set.
bool SetNavCamKey(Agent* agent, Symbol key, const void* value, MetaClassDescription* type);

}  // namespace LuaCamera
