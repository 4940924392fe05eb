// FX_SceneResolve_TAA and FX_MSAASceneResolve_TAA_<n>x: the temporal
// resolve of the jittered scene colour. Input 0 is the HDR scene colour
// (multisampled with MSAA_SCENE, its n samples averaged per pixel, n = 2,
// 4 with MSAA_4X or 8 with MSAA_8X); last frame's result is
// Sampler_sRenderTargetHDRPrevMap and its linear depth
// Sampler_sLinearDepthPrevMap, this frame's linear depth
// Sampler_sLinearDepthMap (view-space depth in red).
//
// The history is clamped into the box (per channel minimum and maximum) of
// the current pixel's 3 x 3 neighbourhood, so that what moved or appeared
// does not ghost, and dropped where the depth there changed by more than
// 5 %. The result, current x w + history x (1 - w) with the scene's TAA
// weight w (its "FX TAA Weight", 1 after a camera cut or a long frame: the
// current colour alone; the current colour alone without history), goes
// to both outputs: the scene colour and the history target next frame
// reads. A still scene converges to the mean of its jittered pictures.
#if defined(MSAA_8X)
const int kSamples = 8;
#elif defined(MSAA_4X)
const int kSamples = 4;
#else
const int kSamples = 2;
#endif
#ifdef MSAA_SCENE
layout(binding = QV_SRV(0)) uniform sampler2DMS Sampler_sPostInput0;
#else
layout(binding = QV_SRV(0)) uniform sampler2D Sampler_sPostInput0;
#endif
QV_PARAMETER_BLOCK(BufferScene, 1);
layout(binding = QV_SRV(1)) uniform sampler2D Sampler_sRenderTargetHDRPrevMap;
layout(binding = QV_SRV(2)) uniform sampler2D Sampler_sLinearDepthPrevMap;
layout(binding = QV_SRV(3)) uniform sampler2D Sampler_sLinearDepthMap;
layout(location = 0) in vec2 vTexCoord;
layout(location = 0) out vec4 outColor;
layout(location = 1) out vec4 outHistory;

// The scene colour of pixel `p` (clamped into the target of `size`), its
// samples summed (times kSamples).
vec4 CurrentSum(ivec2 p, ivec2 size) {
    p = clamp(p, ivec2(0), size - 1);
#ifdef MSAA_SCENE
    vec4 sum = texelFetch(Sampler_sPostInput0, p, 0);
    for (int i = 1; i < kSamples; ++i)
        sum += texelFetch(Sampler_sPostInput0, p, i);
    return sum;
#else
    return texelFetch(Sampler_sPostInput0, p, 0);
#endif
}

// `v` of the pixel beside this one in its 2 x 2 quad, across x (`y`
// false) or y, bit for bit: the derivative of each half of the bits, a
// whole number, is the exact difference; `first` +1 where this pixel is the
// one the difference is taken from, else -1.
vec4 QuadMate(vec4 v, bool y, float first) {
    const uvec4 bits = floatBitsToUint(v);
    const vec4 high = vec4(bits >> 16u), low = vec4(bits & 0xFFFFu);
    const vec4 dHigh = y ? dFdyFine(high) : dFdxFine(high), dLow = y ? dFdyFine(low) : dFdxFine(low);
    return uintBitsToFloat((uvec4(high + first * dHigh) << 16u) | uvec4(low + first * dLow));
}

void main() {
    const ivec2 size = textureSize(Sampler_sPostInput0
#ifndef MSAA_SCENE
                                   , 0
#endif
    );
#ifdef MSAA_SCENE
    const float scale = 1.0 / float(kSamples);
#else
    const float scale = 1.0;
#endif
    ivec2 p = ivec2(gl_FragCoord.xy);
    // The 3 x 3 neighbourhood's box, of the sums (scaled once: a power of
    // two's reciprocal scales every sum exactly, so the box is that of the
    // averages), shared within the pixel's 2 x 2 quad, whose 4 x 4 pixels
    // hold its four pixels' neighbourhoods: each pixel reads the 2 x 2 of
    // itself and its outer neighbours (away from the quad), then takes the
    // quad mate's column across x and, across y, the mate's row of three.
    // The quad's order, per axis: `first` +1 where this pixel is the one
    // differences are taken from, `outer` the step away from its quad mate.
    const vec2 parity = mod(floor(gl_FragCoord.xy), 2.0);
    const vec2 step = vec2(dFdxFine(gl_FragCoord.x), dFdyFine(gl_FragCoord.y));
    const vec2 firstParity = vec2(dFdxFine(parity.x) > 0.0 ? 0.0 : 1.0, dFdyFine(parity.y) > 0.0 ? 0.0 : 1.0);
    const vec2 first = vec2(parity.x == firstParity.x ? 1.0 : -1.0, parity.y == firstParity.y ? 1.0 : -1.0);
    const ivec2 outer = -ivec2(first * sign(step));
    const vec4 sum = CurrentSum(p, size);
    const vec4 sumX = CurrentSum(p + ivec2(outer.x, 0), size);
    const vec4 sumY = CurrentSum(p + ivec2(0, outer.y), size);
    const vec4 sumXY = CurrentSum(p + outer, size);
    vec4 lo = min(min(sum, sumX), min(sumY, sumXY)), hi = max(max(sum, sumX), max(sumY, sumXY));
    // Across x: the mate's own column (its pixel and its outer one in y),
    // and its pixel, the third of this pixel's row.
    const vec4 mateColumnLo = QuadMate(min(sum, sumY), false, first.x);
    const vec4 mateColumnHi = QuadMate(max(sum, sumY), false, first.x);
    const vec4 mateSum = QuadMate(sum, false, first.x);
    lo = min(lo, mateColumnLo);
    hi = max(hi, mateColumnHi);
    // Across y: the mate's row of three.
    lo = min(lo, QuadMate(min(min(sum, sumX), mateSum), true, first.y));
    hi = max(hi, QuadMate(max(max(sum, sumX), mateSum), true, first.y));
    vec4 current = sum * scale;
    lo *= scale;
    hi *= scale;
    float depth = texture(Sampler_sLinearDepthMap, vTexCoord).r;
    float previousDepth = texture(Sampler_sLinearDepthPrevMap, vTexCoord).r;
    vec4 result = current;
    if (abs(previousDepth - depth) <= 0.05 * max(abs(depth), 1e-4)) {
        vec4 history = clamp(texture(Sampler_sRenderTargetHDRPrevMap, vTexCoord), lo, hi);
        result = mix(history, current, clamp(sTAAWeight, 0.0, 1.0));
    }
    outColor = result;
    outHistory = result;
}
