// SSLinesResolve_<k>x_Pass0 and _Pass1: the screen-space line target
// resolved into the scene colour with a kernel that widens with the
// picture's height (k = 1 to 4, LINES_2X, LINES_3X, LINES_4X; k = 1
// otherwise). Input 0 is the line target (red: line coverage) in pass 0
// and pass 0's result in pass 1.
//
// Pass 0 (LINES_PASS0) spreads the coverage: the largest coverage within k
// texels along both axes (a square dilation). Pass 1 (LINES_PASS1) softens
// it with a 3 x 3 box of k-texel steps and writes black of 0.75 times that
// coverage for the blend over the scene colour (alpha blending: the scene
// darkened where lines are).
#if defined(LINES_4X)
const int kWidth = 4;
#elif defined(LINES_3X)
const int kWidth = 3;
#elif defined(LINES_2X)
const int kWidth = 2;
#else
const int kWidth = 1;
#endif
layout(binding = QV_SRV(0)) uniform sampler2D Sampler_sPostInput0;
layout(location = 0) in vec2 vTexCoord;
layout(location = 0) out vec4 outColor;

void main() {
    ivec2 size = textureSize(Sampler_sPostInput0, 0);
    ivec2 p = ivec2(gl_FragCoord.xy);
#ifdef LINES_PASS0
    float best = 0.0;
    for (int y = -kWidth; y <= kWidth; ++y)
        for (int x = -kWidth; x <= kWidth; ++x)
            best = max(best, texelFetch(Sampler_sPostInput0, clamp(p + ivec2(x, y), ivec2(0), size - 1), 0).r);
    outColor = vec4(best, 0.0, 0.0, 1.0);
#else
    float sum = 0.0;
    for (int y = -1; y <= 1; ++y)
        for (int x = -1; x <= 1; ++x)
            sum += texelFetch(Sampler_sPostInput0, clamp(p + ivec2(x, y) * kWidth, ivec2(0), size - 1), 0).r;
    outColor = vec4(0.0, 0.0, 0.0, 0.75 * clamp(sum / 9.0, 0.0, 1.0));
#endif
}
