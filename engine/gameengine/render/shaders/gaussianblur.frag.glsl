// FX_GaussianBlur: input 0 blurred into the output, which may be smaller
// (the glow's and depth of field's down-sampling chain): a 5 x 5 binomial
// kernel (weights 1 4 6 4 1 over 16 on each axis) in the input's texels
// around the output texel's centre, taken as nine bilinear reads (each pair
// of taps 1 4 / 4 6 merged into one read between them), so the result is
// the same for any output size.
layout(binding = QV_SRV(0)) uniform sampler2D Sampler_sPostInput0;
layout(location = 0) in vec2 vTexCoord;
layout(location = 0) out vec4 outColor;

void main() {
    vec2 texel = 1.0 / vec2(textureSize(Sampler_sPostInput0, 0));
    // Taps at -2, -1 (weights 1, 4) read at -1.2 with weight 5; 0 alone with 6; +1.2 with 5.
    const float offsets[3] = float[3](-1.2, 0.0, 1.2);
    const float weights[3] = float[3](5.0 / 16.0, 6.0 / 16.0, 5.0 / 16.0);
    vec4 sum = vec4(0.0);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x)
            sum += weights[x] * weights[y] *
                   texture(Sampler_sPostInput0, vTexCoord + vec2(offsets[x], offsets[y]) * texel);
    outColor = sum;
}
