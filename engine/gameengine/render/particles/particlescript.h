// The particle script functions: an agent's emitter's live particle count
// and its read-and-clear spawn counter.
#pragma once

namespace ParticleScript {

void BindScriptFunctions();

}  // namespace ParticleScript
