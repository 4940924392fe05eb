// Small services of the particle bucket for the kernels: the per-particle
// emitter fade of every vertex fill.
#include <algorithm>
#include <cmath>

#include "gameengine/render/particles/particlebucket.h"

// Multiplies two clamped distance ramps, the emitter's opacity and global alpha, and an axis fade
// taken from the emitter's position, so only d differs between particles of one emitter.
float ParticleBucket::ComputeEmitterFade(float d, const ParticleEmitterState& st) {
    const float nearFade = std::clamp((d - st.mfNearFadeZero) * st.mfNearFadeInv, 0.0f, 1.0f);
    const float farFade = std::clamp((st.mfFarFadeZero - d) * st.mfFarFadeInv, 0.0f, 1.0f);
    float axisFade = 1.0f;
    const float s = st.mfAxisFade;
    if (s != 0.0f) {
        const float w = st.mfAxisFadeWidth;
        Vector3 v = st.mTransform.mTrans - st.mCameraTransform.mTrans;
        const float lsq = v.LengthSquared();
        if (lsq >= 1e-20f) v = v / std::sqrt(lsq);
        const float* axis = st.mWorld.m[2];
        const float a = 1.0f - std::fabs(v.x * axis[0] + v.y * axis[1] + v.z * axis[2] + axis[3]);
        // The floor keeps a zero width from dividing by zero below.
        const float e = std::max(std::fabs(w), 1.1920929e-7f);
        const float h = std::min(a, e) / e;
        const float k = (std::max(a, 1.0f - e) - (1.0f - e)) / e;
        // A negative width ramps near a = 1 instead of a = 0: with s = 1, w = -0.25 and a = 0.9, k
        // is 0.6 and t is 0.4.
        const float t = ((1.0f - k - h) * (w < 0.0f ? 1.0f : 0.0f) + h) * s;
        const float m = (s + 1.0f) * 0.5f;
        // At s = 1 this is t; at s = -1 it is 1 - |t|.
        axisFade = std::min(1.0f, (1.0f - std::fabs(t)) * (1.0f - m) + m * t + 1.0f - std::fabs(s));
    }
    return nearFade * farFade * st.mfOpacity * st.mfGlobalAlpha * axisFade;
}
