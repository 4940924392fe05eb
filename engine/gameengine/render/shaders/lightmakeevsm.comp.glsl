// CS_EnvLightMakeEVSM_*: an environment light's shadow depth map turned into
// an exponential variance shadow map, one thread per texel of the light's
// block in the shadow atlas.
//
// Input 0 is the light's static map (or its dynamic map when it has no
// static one); with SHADOW_INPUT_2x input 1 is its dynamic map and the
// nearer of the two depths is the caster depth. POST_TEXTURE_ARRAY reads
// the inputs as array textures (slice 0). The depth d is the value the
// receivers compare with: with MAKE_EVSM_LINEAR the light-space distance
// scaled to 0..1 (held there), with MAKE_EVSM_NONLINEAR the projected
// depth. It is warped to x = 2 d - 1 and its two moments
// (e^(c x), e^(2 c x)), c = 5 (so that the second stays within half-float
// range), are averaged over the 3 x 3 or 9 x 9 texels around it with
// MAKE_EVSM_BLUR3x3 and MAKE_EVSM_BLUR9x9 (taps past the map's edge clamp
// to it), alone with MAKE_EVSM_BLUR0.
//
// The atlas holds one 32-bit word per texel: the two moments as half floats
// (packHalf2x16, the first in the low half). The light's block is
// sShadowViewport.xy (its first texel) and sShadowViewport.z texels wide on
// slice sShadowArrayIndex; a receiver reads the word at its texel and
// takes the Chebyshev bound of the moments.
//
// The map read starts at texel sShadowTextureMatrix1 of the inputs: (0, 0)
// for a light's own maps, the first texel of the cascade's band when a key
// light's cascade is converted out of its cascade atlas (its bands one under
// the other).
//
// The blurs also come in two dispatches, the same sums taken a line at a
// time (taps clamp to the map's edge one axis at a time, so the square's
// sum is the sum of its rows' sums): MAKE_EVSM_ROWS sums each texel's row of
// moments into the block's scratch (Sampler_sPostOutput1, two floats a
// texel, the block's texel (x, y) at (x, y)); MAKE_EVSM_COLUMNS sums each
// texel's column of those (Sampler_sPostInput2) and writes the packed
// average. Each texel then reads 2 (2 r + 1) values instead of (2 r + 1)^2.
layout(local_size_x = 8, local_size_y = 8, local_size_z = 1) in;

QV_PARAMETER_BLOCK(BufferShadow, 0);

#ifdef POST_TEXTURE_ARRAY
layout(binding = QV_SRV(0)) uniform sampler2DArray Sampler_sPostInput0;
#ifdef SHADOW_INPUT_2x
layout(binding = QV_SRV(1)) uniform sampler2DArray Sampler_sPostInput1;
#endif
#define FETCH_DEPTH(source, texel) texelFetch(source, ivec3(texel, 0), 0).r
#else
layout(binding = QV_SRV(0)) uniform sampler2D Sampler_sPostInput0;
#ifdef SHADOW_INPUT_2x
layout(binding = QV_SRV(1)) uniform sampler2D Sampler_sPostInput1;
#endif
#define FETCH_DEPTH(source, texel) texelFetch(source, texel, 0).r
#endif
#ifdef MAKE_EVSM_ROWS
layout(rg32f, binding = QV_UAV(1)) uniform writeonly image2D Sampler_sPostOutput1;
#else
layout(r32ui, binding = QV_UAV(0)) uniform writeonly uimage2DArray Sampler_sPostOutput0;
#endif
#ifdef MAKE_EVSM_COLUMNS
layout(binding = QV_SRV(2)) uniform sampler2D Sampler_sPostInput2;
#endif

const float kExponent = 5.0;

#if defined(MAKE_EVSM_BLUR9x9)
const int kRadius = 4;
#elif defined(MAKE_EVSM_BLUR3x3)
const int kRadius = 1;
#else
const int kRadius = 0;
#endif

float CasterDepth(ivec2 texel) {
    float d = FETCH_DEPTH(Sampler_sPostInput0, texel);
#ifdef SHADOW_INPUT_2x
    d = min(d, FETCH_DEPTH(Sampler_sPostInput1, texel));
#endif
#ifdef MAKE_EVSM_LINEAR
    d = clamp(d, 0.0, 1.0);
#endif
    return d;
}

vec2 Warp(float depth) {
    float p = exp(kExponent * (2.0 * depth - 1.0));
    return vec2(p, p * p);
}

void main() {
    int size = int(sShadowViewport.z);
    ivec2 id = ivec2(gl_GlobalInvocationID.xy);
    if (id.x >= size || id.y >= size) return;
    ivec2 source = ivec2(sShadowTextureMatrix1);
    vec2 sum = vec2(0.0);
#if defined(MAKE_EVSM_ROWS)
    for (int x = -kRadius; x <= kRadius; ++x)
        sum += Warp(CasterDepth(source + ivec2(clamp(id.x + x, 0, size - 1), id.y)));
    imageStore(Sampler_sPostOutput1, id, vec4(sum, 0.0, 0.0));
#elif defined(MAKE_EVSM_COLUMNS)
    for (int y = -kRadius; y <= kRadius; ++y)
        sum += texelFetch(Sampler_sPostInput2, ivec2(id.x, clamp(id.y + y, 0, size - 1)), 0).rg;
#else
    for (int y = -kRadius; y <= kRadius; ++y)
        for (int x = -kRadius; x <= kRadius; ++x)
            sum += Warp(CasterDepth(source + clamp(id + ivec2(x, y), ivec2(0), ivec2(size - 1))));
#endif
#ifndef MAKE_EVSM_ROWS
    float taps = float((2 * kRadius + 1) * (2 * kRadius + 1));
    ivec2 at = ivec2(sShadowViewport.xy) + id;
    imageStore(Sampler_sPostOutput0, ivec3(at, int(sShadowArrayIndex)), uvec4(packHalf2x16(sum / taps), 0u, 0u, 0u));
#endif
}
