// The chain pass of a chain emitter's private bucket, run by the simulation
// after the particle update. The chain constraints join with the affector
// module; until then the pass changes nothing and answers false.
#include "gameengine/render/particles/particlebucket.h"

template <int32_t N>
bool ParticleBucketImpl<N>::ApplyChainConstraints(float) {
    return false;
}

template bool ParticleBucketImpl<0>::ApplyChainConstraints(float);
template bool ParticleBucketImpl<1>::ApplyChainConstraints(float);
template bool ParticleBucketImpl<2>::ApplyChainConstraints(float);
template bool ParticleBucketImpl<3>::ApplyChainConstraints(float);
template bool ParticleBucketImpl<4>::ApplyChainConstraints(float);
template bool ParticleBucketImpl<5>::ApplyChainConstraints(float);
template bool ParticleBucketImpl<6>::ApplyChainConstraints(float);
template bool ParticleBucketImpl<7>::ApplyChainConstraints(float);
template bool ParticleBucketImpl<8>::ApplyChainConstraints(float);
template bool ParticleBucketImpl<9>::ApplyChainConstraints(float);
template bool ParticleBucketImpl<10>::ApplyChainConstraints(float);
template bool ParticleBucketImpl<11>::ApplyChainConstraints(float);
template bool ParticleBucketImpl<12>::ApplyChainConstraints(float);
template bool ParticleBucketImpl<13>::ApplyChainConstraints(float);
template bool ParticleBucketImpl<14>::ApplyChainConstraints(float);
template bool ParticleBucketImpl<15>::ApplyChainConstraints(float);
