// The morphological antialiasing of the presented picture in three passes.
//
// FX_SMAA_EdgeDetect (SMAA_EDGES): input 0 the picture. Red marks an edge
// on the pixel's left side, green one on its top side: where the luma
// (Rec. 601 weights) differs from that neighbour's by more than 0.1 and by
// at least half the largest difference around the pixel (local contrast
// adaptation, so a faint edge beside a strong one is left alone).
//
// FX_SMAA_BlendWeight (SMAA_WEIGHTS): input 0 the edges. For each edge side
// the length of the edge run through the pixel is searched along the edge
// up to 8 pixels each way; a pixel near the end of a short run (a step of a
// staircase) gets the area a straight line through the step's middle would
// cut off: 0.5 at the step, falling linearly to 0 across the run; a long
// straight edge (no end within the search) gets none, so it stays sharp.
// Red is the weight towards the left neighbour, green towards the top one.
//
// FX_SMAA_Final (SMAA_BLEND): input 0 the picture, input 1 the weights:
// each pixel mixed with its left and top neighbours by its own weights and
// with its right and bottom ones by theirs, so both sides of an edge blend.
layout(binding = QV_SRV(0)) uniform sampler2D Sampler_sPostInput0;
#ifdef SMAA_BLEND
layout(binding = QV_SRV(1)) uniform sampler2D Sampler_sPostInput1;
#endif
layout(location = 0) in vec2 vTexCoord;
layout(location = 0) out vec4 outColor;

ivec2 Clamped(ivec2 p) { return clamp(p, ivec2(0), textureSize(Sampler_sPostInput0, 0) - 1); }
vec4 At(ivec2 p) { return texelFetch(Sampler_sPostInput0, Clamped(p), 0); }
float Luma(ivec2 p) { return dot(At(p).rgb, vec3(0.299, 0.587, 0.114)); }

#ifdef SMAA_WEIGHTS
// Along `axis` from p, how many pixels the edge (channel c) runs on, up to 8.
int Run(ivec2 p, ivec2 axis, int c) {
    int n = 0;
    for (int i = 1; i <= 8; ++i) {
        if (At(p + axis * i)[c] < 0.5) break;
        n = i;
    }
    return n;
}
float Weight(ivec2 p, ivec2 along, int c) {
    if (At(p)[c] < 0.5) return 0.0;
    int a = Run(p, -along, c), b = Run(p, along, c);
    if (a == 8 && b == 8) return 0.0;
    float length = float(a + b + 1);
    // Distance from the nearer end of the run, in pixels, from the pixel's middle.
    float d = float(min(a, b)) + 0.5;
    return max(0.5 * (1.0 - 2.0 * d / length), 0.0) + (length <= 2.0 ? 0.25 : 0.0);
}
#endif

void main() {
    ivec2 p = ivec2(gl_FragCoord.xy);
#if defined(SMAA_EDGES)
    float m = Luma(p);
    float l = abs(m - Luma(p - ivec2(1, 0))), t = abs(m - Luma(p + ivec2(0, 1)));
    float r = abs(m - Luma(p + ivec2(1, 0))), b = abs(m - Luma(p - ivec2(0, 1)));
    float most = max(max(l, t), max(r, b));
    vec2 edges = vec2(l > 0.1 && l >= 0.5 * most ? 1.0 : 0.0, t > 0.1 && t >= 0.5 * most ? 1.0 : 0.0);
    outColor = vec4(edges, 0.0, 1.0);
#elif defined(SMAA_WEIGHTS)
    outColor = vec4(Weight(p, ivec2(0, 1), 0), Weight(p, ivec2(1, 0), 1), 0.0, 1.0);
#else
    ivec2 size = textureSize(Sampler_sPostInput0, 0);
    vec2 own = texelFetch(Sampler_sPostInput1, p, 0).rg;
    float right = texelFetch(Sampler_sPostInput1, Clamped(p + ivec2(1, 0)), 0).r;
    float below = texelFetch(Sampler_sPostInput1, Clamped(p - ivec2(0, 1)), 0).g;
    if (p.x + 1 >= size.x) right = 0.0;
    if (p.y == 0) below = 0.0;
    vec4 c = At(p);
    vec4 sum = c * (1.0 - own.r - own.g - right - below) + At(p - ivec2(1, 0)) * own.r + At(p + ivec2(0, 1)) * own.g +
               At(p + ivec2(1, 0)) * right + At(p - ivec2(0, 1)) * below;
    outColor = own.r + own.g + right + below > 0.0 ? sum : c;
#endif
}
