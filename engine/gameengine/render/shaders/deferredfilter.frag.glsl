// FX_DeferredFilter_Light, _Shadow and _LightShadow: the quarter-resolution
// deferred lighting (FILTER_LIGHT: both deferred-light targets) and
// deferred shadows (FILTER_SHADOW) brought up to the full-resolution
// targets. Each full pixel takes the four quarter texels around it with
// their bilinear weights, each also weighted by how near its linear depth
// (input 0, the quarter linear depth) is to the nearest of the four, so
// light and shadow do not bleed across depth edges. Outputs in order: the
// two light targets (FILTER_LIGHT), then the shadow target (FILTER_SHADOW).
layout(binding = QV_SRV(0)) uniform sampler2D Sampler_sPostInput0;
#ifdef FILTER_LIGHT
layout(binding = QV_SRV(1)) uniform sampler2D Sampler_sDeferredLight0;
layout(binding = QV_SRV(2)) uniform sampler2D Sampler_sDeferredLight1;
#endif
#ifdef FILTER_SHADOW
layout(binding = QV_SRV(3)) uniform sampler2D Sampler_sDeferredShadows;
#endif
layout(location = 0) in vec2 vTexCoord;
#ifdef FILTER_LIGHT
layout(location = 0) out vec4 outLight0;
layout(location = 1) out vec4 outLight1;
#ifdef FILTER_SHADOW
layout(location = 2) out vec4 outShadow;
#endif
#else
layout(location = 0) out vec4 outShadow;
#endif

void main() {
    ivec2 size = max(textureSize(Sampler_sPostInput0, 0), ivec2(1));
    vec2 at = vTexCoord * vec2(size) - 0.5;
    ivec2 base = ivec2(floor(at));
    vec2 f = at - vec2(base);
    ivec2 taps[4] = ivec2[4](base, base + ivec2(1, 0), base + ivec2(0, 1), base + ivec2(1, 1));
    float bilinear[4] = float[4]((1.0 - f.x) * (1.0 - f.y), f.x * (1.0 - f.y), (1.0 - f.x) * f.y, f.x * f.y);
    float depth[4];
    float nearest = 1e30;
    for (int i = 0; i < 4; ++i) {
        taps[i] = clamp(taps[i], ivec2(0), size - 1);
        depth[i] = texelFetch(Sampler_sPostInput0, taps[i], 0).r;
        nearest = min(nearest, depth[i]);
    }
    float total = 0.0;
    vec4 light0 = vec4(0.0), light1 = vec4(0.0), shadow = vec4(0.0);
    for (int i = 0; i < 4; ++i) {
        float w = bilinear[i] / (1.0 + abs(depth[i] - nearest) * 4.0 / max(nearest, 1e-3)) + 1e-5;
        total += w;
#ifdef FILTER_LIGHT
        light0 += w * texelFetch(Sampler_sDeferredLight0, taps[i], 0);
        light1 += w * texelFetch(Sampler_sDeferredLight1, taps[i], 0);
#endif
#ifdef FILTER_SHADOW
        shadow += w * texelFetch(Sampler_sDeferredShadows, taps[i], 0);
#endif
    }
#ifdef FILTER_LIGHT
    outLight0 = light0 / total;
    outLight1 = light1 / total;
#endif
#ifdef FILTER_SHADOW
    outShadow = shadow / total;
#endif
}
