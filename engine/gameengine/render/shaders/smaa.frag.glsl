// The morphological antialiasing (SMAA) of the presented picture in three
// passes. Pixels are addressed as the target stores them: +y is the row
// above.
//
// FX_SMAA_EdgeDetect (SMAA_EDGES): input 0 the picture. Red marks an edge
// on the pixel's left side, green one on its top side: where the luma
// (Rec. 601 weights) differs from that neighbour's by more than 0.1 and by
// at least half the largest difference around the pixel (local contrast
// adaptation, so a faint edge beside a strong one is left alone).
//
// FX_SMAA_BlendWeight (SMAA_WEIGHTS): input 0 the edges and the two tables
// of the game data, "smaa_area_lookup.d3dtx" and "smaa_search_lookup.d3dtx"
// (the layouts the demo's generator documents, tools/qvlookup-build/
// lookupimages.h). For each edge side of the pixel, the run of the edge
// through it is searched both ways, two pixels a step (at most
// kSearchSteps steps), each pair read as one filtered fetch would read it;
// the search table turns the last pair into the exact end. The crossing
// edges at the two ends name the run's pattern (a staircase step, a U, an
// L, none) and the area table gives the area the pixel takes from the pixel
// across the edge, and the area that one takes from it, by the pattern and
// the square roots of the distances to the ends. Where an end's crossing
// edge goes on past one row it is a corner, not a step: its area is cut to
// a quarter, so a rectangle keeps most of its corners. A run with no
// crossing edge at either end (a straight edge) gets nothing and stays
// sharp.
// Output: red what the pixel takes from the one above, green what that one
// takes from it, blue what the pixel takes from its left neighbour, alpha
// what that one takes from it.
//
// FX_SMAA_Final (SMAA_BLEND): input 0 the picture, input 1 the weights:
// each pixel's weights towards its four neighbours are its own red and
// blue and its right neighbour's alpha and lower neighbour's green; it
// blends along the axis with the larger weight, with both neighbours on
// that axis by their weights. The tables are read texel by texel and the
// filtered reads made by hand, so no sampler state matters; without the
// tables the weights are 0 and the picture passes unchanged.
layout(binding = QV_SRV(0)) uniform sampler2D Sampler_sPostInput0;
#ifdef SMAA_BLEND
layout(binding = QV_SRV(1)) uniform sampler2D Sampler_sPostInput1;
#endif
#ifdef SMAA_WEIGHTS
layout(binding = QV_SRV(1)) uniform sampler2D Sampler_sSMAAAreaLookup;
layout(binding = QV_SRV(2)) uniform sampler2D Sampler_sSMAASearchLookup;
#endif
layout(location = 0) in vec2 vTexCoord;
layout(location = 0) out vec4 outColor;

ivec2 Clamped(ivec2 p) { return clamp(p, ivec2(0), textureSize(Sampler_sPostInput0, 0) - 1); }
vec4 At(ivec2 p) { return texelFetch(Sampler_sPostInput0, Clamped(p), 0); }
float Luma(ivec2 p) { return dot(At(p).rgb, vec3(0.299, 0.587, 0.114)); }

#ifdef SMAA_WEIGHTS
const int kSearchSteps = 16;
// An end's area is cut to this share where its crossing edge goes on (a corner).
const float kCornerShare = 0.25;

// The edge and crossing flags of p for an edge along the top side
// (vertical false: green, red) or the left side (true: red, green); none
// outside the picture, so a run ends at the border.
vec2 Flags(ivec2 p, bool vertical) {
    ivec2 size = textureSize(Sampler_sPostInput0, 0);
    if (any(lessThan(p, ivec2(0))) || any(greaterThanEqual(p, size))) return vec2(0.0);
    vec2 e = texelFetch(Sampler_sPostInput0, p, 0).rg;
    return vertical ? e : e.yx;
}

// The pair A, A + s read as one filtered fetch: 0.75 A, 0.25 B along the
// run; 0.875 the pixels' own row, 0.125 the row across the edge.
vec2 Pair(ivec2 a, ivec2 s, ivec2 across, bool vertical) {
    return 0.875 * (0.75 * Flags(a, vertical) + 0.25 * Flags(a + s, vertical)) +
           0.125 * (0.75 * Flags(a + across, vertical) + 0.25 * Flags(a + s + across, vertical));
}

// The last pixel of p's run in direction s: towards the run's first end
// (second false) or its second end.
ivec2 RunEnd(ivec2 p, ivec2 s, ivec2 across, bool vertical, bool second) {
    ivec2 a = second ? p + s : p;
    vec2 e = Pair(a, s, across, vertical);
    for (int k = 1; k < kSearchSteps && e.x > 0.8281 && e.y < 0.01; ++k) {
        a += 2 * s;
        e = Pair(a, s, across, vertical);
    }
    ivec2 texel = ivec2(round(vec2(32.0 * e.y + (second ? 33.0 : 0.0), 32.0 - 32.0 * e.x)));
    texel = clamp(texel, ivec2(0), textureSize(Sampler_sSMAASearchLookup, 0) - 1);
    int d = int(round(texelFetch(Sampler_sSMAASearchLookup, texel, 0).r * 255.0 / 127.0));
    return a + s * (d - 1);
}

// The crossing code of the end whose crossing flags are those of pixel q.
float Crossing(ivec2 q, ivec2 across, bool vertical) {
    return round(4.0 * (0.75 * Flags(q, vertical).y + 0.25 * Flags(q + across, vertical).y));
}

vec2 AreaTexel(ivec2 t) {
    return texelFetch(Sampler_sSMAAAreaLookup, clamp(t, ivec2(0), textureSize(Sampler_sSMAAAreaLookup, 0) - 1), 0).rg;
}

// The areas of pattern (c1, c2) at distances whose square roots are r,
// filtered between the table's texels.
vec2 Area(vec2 r, float c1, float c2) {
    vec2 at = 16.0 * vec2(c1, c2) + r;
    ivec2 i = ivec2(floor(at));
    vec2 f = at - vec2(i);
    return mix(mix(AreaTexel(i), AreaTexel(i + ivec2(1, 0)), f.x),
               mix(AreaTexel(i + ivec2(0, 1)), AreaTexel(i + ivec2(1, 1)), f.x), f.y);
}

// The weights (taken from across, given across) of p's edge along the axis
// `s` (from the run's second end towards its first), `across` pointing over
// the edge.
vec2 Weights(ivec2 p, ivec2 s, ivec2 across, bool vertical) {
    ivec2 first = RunEnd(p, s, across, vertical, false);
    ivec2 last = RunEnd(p, -s, across, vertical, true);
    // The runs are along one axis: a distance is the one non-zero component.
    ivec2 o1 = first - p, o2 = last - p;
    float d1 = float(abs(o1.x + o1.y)), d2 = float(abs(o2.x + o2.y));
    // The first end's crossing flags are its own pixel's, the second's the next pixel's.
    ivec2 q1 = first, q2 = last - s;
    float c1 = Crossing(q1, across, vertical), c2 = Crossing(q2, across, vertical);
    vec2 w = Area(sqrt(vec2(d1, d2)), c1, c2);
    // Corners: the nearer end (both when equal) loses its rounding where its
    // crossing edge goes on into the next row, on the own side (one row
    // away from the edge) for the own area, past the far row for the other.
    vec2 near = vec2(d1 <= d2 ? 1.0 : 0.0, d2 <= d1 ? 1.0 : 0.0);
    near *= (1.0 - kCornerShare) / (near.x + near.y);
    vec2 keep = vec2(1.0);
    keep.x -= near.x * Flags(q1 - across, vertical).y + near.y * Flags(q2 - across, vertical).y;
    keep.y -= near.x * Flags(q1 + 2 * across, vertical).y + near.y * Flags(q2 + 2 * across, vertical).y;
    return w * clamp(keep, 0.0, 1.0);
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
    vec2 e = texelFetch(Sampler_sPostInput0, p, 0).rg;
    vec4 w = vec4(0.0);
    // The top side's run goes along x (first end to the left), the pixel above across.
    if (e.g > 0.5) w.rg = Weights(p, ivec2(-1, 0), ivec2(0, 1), false);
    // The left side's run goes along y (first end above), the left neighbour across.
    if (e.r > 0.5) w.ba = Weights(p, ivec2(0, 1), ivec2(-1, 0), true);
    outColor = w;
#else
    ivec2 size = textureSize(Sampler_sPostInput0, 0);
    vec4 own = texelFetch(Sampler_sPostInput1, p, 0);
    // Towards the right, below, left and above.
    float right = p.x + 1 < size.x ? texelFetch(Sampler_sPostInput1, p + ivec2(1, 0), 0).a : 0.0;
    float below = p.y > 0 ? texelFetch(Sampler_sPostInput1, p - ivec2(0, 1), 0).g : 0.0;
    float left = own.b, above = own.r;
    vec4 c = At(p);
    if (max(right, left) > max(below, above)) {
        outColor = (right * mix(c, At(p + ivec2(1, 0)), right) + left * mix(c, At(p - ivec2(1, 0)), left)) /
                   (right + left);
    } else if (below + above > 0.0) {
        outColor = (below * mix(c, At(p - ivec2(0, 1)), below) + above * mix(c, At(p + ivec2(0, 1)), above)) /
                   (below + above);
    } else {
        outColor = c;
    }
#endif
}
