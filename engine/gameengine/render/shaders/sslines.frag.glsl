// SSLines: the screen-space line target from the scene. A texel is on a
// line where the view-space depth (Sampler_sLinearDepthMap, red) jumps by
// more than 2 % of its own towards any of its four neighbours (an outline
// against what lies behind), or where the HDR scene colour's luma
// (Sampler_sRenderTargetHDRMap, Rec. 601 weights) changes by more than 0.25
// (a crease of strong contrast), the depth edge counting fully and the
// colour edge half. The one channel of the line target is the line's
// coverage; the line resolve spreads and blends it.
layout(binding = QV_SRV(0)) uniform sampler2D Sampler_sRenderTargetHDRMap;
layout(binding = QV_SRV(1)) uniform sampler2D Sampler_sLinearDepthMap;
layout(location = 0) in vec2 vTexCoord;
layout(location = 0) out vec4 outColor;

float Luma(vec3 c) { return dot(c, vec3(0.299, 0.587, 0.114)); }

void main() {
    ivec2 size = textureSize(Sampler_sLinearDepthMap, 0);
    ivec2 p = ivec2(vTexCoord * vec2(size));
    float depth = texelFetch(Sampler_sLinearDepthMap, clamp(p, ivec2(0), size - 1), 0).r;
    vec3 color = texture(Sampler_sRenderTargetHDRMap, vTexCoord).rgb;
    vec2 texel = 1.0 / vec2(textureSize(Sampler_sRenderTargetHDRMap, 0));
    float depthEdge = 0.0, colorEdge = 0.0;
    const ivec2 around[4] = ivec2[4](ivec2(1, 0), ivec2(-1, 0), ivec2(0, 1), ivec2(0, -1));
    for (int i = 0; i < 4; ++i) {
        float d = texelFetch(Sampler_sLinearDepthMap, clamp(p + around[i], ivec2(0), size - 1), 0).r;
        if (d - depth > 0.02 * max(abs(depth), 1e-4)) depthEdge = 1.0;
        vec3 c = texture(Sampler_sRenderTargetHDRMap, vTexCoord + vec2(around[i]) * texel).rgb;
        if (abs(Luma(c) - Luma(color)) > 0.25) colorEdge = 0.5;
    }
    float coverage = max(depthEdge, colorEdge);
    outColor = vec4(coverage, 0.0, 0.0, 1.0);
}
