// FX_LinearDownSampleDepth: the quarter-size linear depth from the full one
// (Sampler_sLinearDepthMap: view-space depth in red, device depth in
// green): of the 2 x 2 texels under each output texel the one nearest the
// camera, both channels, so that thin foreground stays in front.
layout(binding = QV_SRV(0)) uniform sampler2D Sampler_sLinearDepthMap;
layout(location = 0) out vec4 outColor;

void main() {
    ivec2 size = textureSize(Sampler_sLinearDepthMap, 0);
    ivec2 p = ivec2(gl_FragCoord.xy) * 2;
    vec2 best = texelFetch(Sampler_sLinearDepthMap, clamp(p, ivec2(0), size - 1), 0).rg;
    for (int i = 1; i < 4; ++i) {
        vec2 v = texelFetch(Sampler_sLinearDepthMap, clamp(p + ivec2(i & 1, i >> 1), ivec2(0), size - 1), 0).rg;
        if (v.r < best.r) best = v;
    }
    outColor = vec4(best, 0.0, 0.0);
}
