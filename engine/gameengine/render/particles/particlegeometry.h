// The particle geometry builders the geometry jobs call, and the fade of a
// particle by its emitter's distance and view-angle settings.
#pragma once

#include <cstdint>

struct GFXDrawCall;
struct ParticleDrawRecord;
struct ParticleEmitterState;
struct ParticleGeometryInput;

// The fade factor of a particle of this emitter at view depth d.
float ComputeParticleFade(const ParticleEmitterState& state, float depth);
// A view's vertices for the bucket's layout mask; answers the particles written.
int32_t BuildParticleGeometry(const ParticleGeometryInput& input);
// What a finalised draw record asks of its device draw: primitive type,
// count, instances, vertex offset and range (type 0, never submitted, for
// a record of no primitives).
void ApplyDrawPrimitives(GFXDrawCall& draw, const ParticleDrawRecord& record);
// Fills the geometry jobs' builder hook (at start-up).
void InstallParticleGeometryBuilders();
