// FX_OcclusionFilter: the deferred shadow and occlusion mask (input 0)
// smoothed in place: a 3 x 3 box whose taps count only where their linear
// depth (Sampler_sLinearDepthMap, red) is within 2 % of the centre's, so
// the mask does not bleed across silhouettes.
layout(binding = QV_SRV(0)) uniform sampler2D Sampler_sPostInput0;
layout(binding = QV_SRV(1)) uniform sampler2D Sampler_sLinearDepthMap;
layout(location = 0) in vec2 vTexCoord;
layout(location = 0) out vec4 outColor;

void main() {
    vec2 texel = 1.0 / vec2(textureSize(Sampler_sPostInput0, 0));
    float depth = texture(Sampler_sLinearDepthMap, vTexCoord).r;
    vec4 sum = vec4(0.0);
    float total = 0.0;
    for (int y = -1; y <= 1; ++y)
        for (int x = -1; x <= 1; ++x) {
            vec2 uv = vTexCoord + vec2(x, y) * texel;
            float d = texture(Sampler_sLinearDepthMap, uv).r;
            if (abs(d - depth) > 0.02 * max(abs(depth), 1e-4)) continue;
            sum += texture(Sampler_sPostInput0, uv);
            total += 1.0;
        }
    outColor = total > 0.0 ? sum / total : texture(Sampler_sPostInput0, vTexCoord);
}
