// The agent sound modules' place in the engine: the footsteps, 3D sound,
// snapshot, event emitter and voice speaker modules fill their set-up
// routines and default-file writers in the registry's fixed order, and the
// three playback modules their queues of the sound update's module pass.
#pragma once

namespace SoundModuleTypes {

void Install();
// Empties what Install filled (tests).
// Test double's entry: the engine never calls this; tests empty what Install filled.
void Uninstall();

}  // namespace SoundModuleTypes
