// AnimationEngine: how the animation area joins the engine: the controllers'
// frame step and script hooks, and the mixers the meta operations make.
#pragma once

class Scene;

namespace AnimationEngine {

// Fills the frame slot of the playback controllers (right after the frame
// timing), installs the controllers' and AnimOrChore's script hooks and the
// mixer maker.
// Called by the process entry before the engine starts.
void Install();
// The frame step: every controller advanced by the frame's game and real time.
void UpdateControllers();
// A scene's time scale changed: its controllers are flagged as having had
// their time placed (the scene's time-scale slot).
void FlagSceneControllers(Scene* scene);

}  // namespace AnimationEngine
