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
    // The box of the sums, scaled once: a power of two's reciprocal scales
    // every sum exactly, so the box is that of the averages.
    vec4 sum = CurrentSum(p, size);
    vec4 lo = sum, hi = sum;
    // The eight neighbours; the centre is in the box already (read once:
    // with MSAA each read is every sample of the pixel).
    for (int y = -1; y <= 1; ++y)
        for (int x = -1; x <= 1; ++x) {
            if (x == 0 && y == 0) continue;
            vec4 c = CurrentSum(p + ivec2(x, y), size);
            lo = min(lo, c);
            hi = max(hi, c);
        }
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
