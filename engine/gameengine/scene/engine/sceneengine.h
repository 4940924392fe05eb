// How the scene area joins the engine: its type catalogue, the script
// runtime's agent and scene hooks, its script functions and the engine
// steps it fills (scene requests, agent set-up, agent modules, teardown).
#pragma once

namespace SceneEngine {

// Before the engine starts: fills the step slots and installs the
// catalogue. Touches no allocator and no description.
void Install();
// The hooks and types the script runtime reads (engine start-up's agent
// modules step; tests call it themselves).
void InstallScriptHooks();
// The frame's scene step with the frame's game-time step.
void FrameSceneRequests();

}  // namespace SceneEngine
