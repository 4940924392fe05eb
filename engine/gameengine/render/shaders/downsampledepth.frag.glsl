// FX_DownSampleDepth: the quarter-size depth buffer from the full one
// (input 0): of the 2 x 2 depths under each output texel the nearest (the
// smallest device depth), written as depth, so that thin foreground stays
// in front of what the quarter-size passes draw. No colour.
layout(binding = QV_SRV(0)) uniform sampler2D Sampler_sPostInput0;

void main() {
    ivec2 size = textureSize(Sampler_sPostInput0, 0);
    ivec2 p = ivec2(gl_FragCoord.xy) * 2;
    float nearest = 1.0;
    for (int i = 0; i < 4; ++i)
        nearest = min(nearest, texelFetch(Sampler_sPostInput0, clamp(p + ivec2(i & 1, i >> 1), ivec2(0), size - 1), 0).r);
    gl_FragDepth = nearest;
}
