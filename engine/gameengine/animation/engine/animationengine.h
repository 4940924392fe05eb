// AnimationEngine: how the animation area joins the engine: the controllers'
// frame step and script hooks, and the mixers the meta operations make.
#pragma once

class Scene;

namespace AnimationEngine {

// Fills the frame slots of the playback controllers (right after the frame
// timing) and of the agents' animation, registers the chores' sync values
// (ChoreInst::UpdateAllSyncValues) with the latter, installs the
// controllers' and AnimOrChore's script hooks and the mixer maker. Called by
// the process entry before the engine starts.
void Install();
// The frame step: every controller advanced by the frame's game and real time.
void UpdateControllers();
// The agents' animation step: the playing chores' sync values, then every
// animation manager with everything but the skeletons (which update
// themselves).
void UpdateAgents();
// The chores' per-frame control of their controllers (time, contribution,
// additive mix), run at the start of UpdateAgents: once Install ran,
// ChoreInst::UpdateAllSyncValues, called directly.
using SyncValueUpdate = void (*)();
// Test double's entry: the engine never calls this; tests inject an update in
// its place, and null turns the sync values off until Install.
void SetSyncValueUpdate(SyncValueUpdate update);
// A scene's time scale changed: its controllers are flagged as having had
// their time placed (the scene's time-scale slot).
void FlagSceneControllers(Scene* scene);

}  // namespace AnimationEngine
