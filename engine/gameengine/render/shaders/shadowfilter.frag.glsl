// The ray-traced shadow mask's filter. Input 0 is the mask (or the pass
// before's result), Sampler_sLinearDepthMap the view-space depth (red).
//
// FX_ShadowFilter_Pass0 (SHADOW_PASS0) keeps the mask; with SHADOW_TAA
// (FX_ShadowFilter_Pass0_TAA) it blends in last frame's result
// (Sampler_sDeferredShadowsPrev) at the place the velocity (input 1, in
// texture units) says the texel came from: 0.2 of the mask and 0.8 of the
// history, clamped into the mask's 3 x 3 range so that moved shadows do not
// trail.
//
// FX_ShadowFilter_Blur0 and _Blur1 (SHADOW_BLUR_H, SHADOW_BLUR_V): a
// seven-tap blur along one axis whose taps are weighted by a Gaussian and by
// how close their depth is to the centre's (a tap more than 2 % of the
// depth away counts for nothing), so shadows do not bleed across edges.
layout(binding = QV_SRV(0)) uniform sampler2D Sampler_sPostInput0;
layout(binding = QV_SRV(1)) uniform sampler2D Sampler_sLinearDepthMap;
#ifdef SHADOW_TAA
layout(binding = QV_SRV(2)) uniform sampler2D Sampler_sPostInput1;
layout(binding = QV_SRV(3)) uniform sampler2D Sampler_sDeferredShadowsPrev;
#endif
layout(location = 0) in vec2 vTexCoord;
layout(location = 0) out vec4 outColor;

void main() {
    vec2 texel = 1.0 / vec2(textureSize(Sampler_sPostInput0, 0));
#if defined(SHADOW_BLUR_H) || defined(SHADOW_BLUR_V)
#ifdef SHADOW_BLUR_H
    vec2 axis = vec2(texel.x, 0.0);
#else
    vec2 axis = vec2(0.0, texel.y);
#endif
    float depth = texture(Sampler_sLinearDepthMap, vTexCoord).r;
    const float weights[4] = float[4](0.383, 0.242, 0.061, 0.006);
    vec4 sum = vec4(0.0);
    float total = 0.0;
    for (int i = -3; i <= 3; ++i) {
        vec2 uv = vTexCoord + float(i) * axis;
        float d = texture(Sampler_sLinearDepthMap, uv).r;
        float w = weights[abs(i)] * (abs(d - depth) <= 0.02 * max(abs(depth), 1e-4) ? 1.0 : 0.0);
        sum += w * texture(Sampler_sPostInput0, uv);
        total += w;
    }
    outColor = total > 0.0 ? sum / total : texture(Sampler_sPostInput0, vTexCoord);
#else
    vec4 mask = texture(Sampler_sPostInput0, vTexCoord);
#ifdef SHADOW_TAA
    vec4 lo = mask, hi = mask;
    for (int y = -1; y <= 1; ++y)
        for (int x = -1; x <= 1; ++x) {
            vec4 c = texture(Sampler_sPostInput0, vTexCoord + vec2(x, y) * texel);
            lo = min(lo, c);
            hi = max(hi, c);
        }
    vec2 velocity = texture(Sampler_sPostInput1, vTexCoord).rg;
    vec4 history = clamp(texture(Sampler_sDeferredShadowsPrev, vTexCoord - velocity), lo, hi);
    outColor = mix(history, mask, 0.2);
#else
    outColor = mask;
#endif
#endif
}
