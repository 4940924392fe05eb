// FX_GBufferDownSample: the linear depth, G-buffer and velocity at half
// size for the low-resolution lighting. Of the 2 x 2 full-size texels under
// a half-size texel the one nearest the camera is kept whole (its depth,
// G-buffer words and velocity: values of one surface, never blends across
// an edge), and its device depth goes into the half-size depth buffer.
layout(binding = QV_SRV(0)) uniform sampler2D Sampler_sPostInput0;
layout(binding = QV_SRV(1)) uniform sampler2D Sampler_sPostInput1;
layout(binding = QV_SRV(2)) uniform sampler2D Sampler_sPostInput2;
layout(location = 0) out vec4 outLinearDepth;
layout(location = 1) out vec4 outGBuffer0;
layout(location = 2) out vec4 outVelocity;

void main() {
    ivec2 base = ivec2(gl_FragCoord.xy) * 2;
    ivec2 size = textureSize(Sampler_sPostInput0, 0);
    ivec2 best = min(base, size - 1);
    vec4 bestDepth = texelFetch(Sampler_sPostInput0, best, 0);
    for (int i = 1; i < 4; ++i) {
        ivec2 at = min(base + ivec2(i & 1, i >> 1), size - 1);
        vec4 depth = texelFetch(Sampler_sPostInput0, at, 0);
        if (depth.r < bestDepth.r) {
            bestDepth = depth;
            best = at;
        }
    }
    outLinearDepth = bestDepth;
    outGBuffer0 = texelFetch(Sampler_sPostInput1, best, 0);
    outVelocity = texelFetch(Sampler_sPostInput2, best, 0);
    gl_FragDepth = bestDepth.g;
}
