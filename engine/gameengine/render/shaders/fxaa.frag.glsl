// FX_FXAA: the presented picture (input 0) with its aliased edges softened.
// Per pixel: the luma (Rec. 601 weights of the colour) of the pixel and its
// four neighbours; where their contrast is under max(0.0312, 0.125 x the
// brightest) nothing changes. Otherwise the edge runs across the axis of
// the larger luma gradient (corners included), and the pixel is blended with
// its neighbour on the steeper side. How much comes from two measures, the
// larger of which wins:
// - the edge's span: the line halfway between the pixel and that neighbour
//   is followed both ways (1-pixel steps, then 2, then 4 and 8, up to 21
//   pixels)
//   until its luma leaves the pair's mean by a quarter of the gradient: the
//   ends of a stair step. A pixel near the end of a step whose far side
//   matches its own blends by up to half, falling to nothing mid-step, so a
//   long shallow staircase becomes a ramp;
// - the sub-pixel amount: how far the pixel differs from the mean of its
//   eight neighbours (the corners weighted half) relative to the local
//   contrast, smoothed, squared and scaled by 0.75 (single-pixel features).
// Flat areas stay as they are.
layout(binding = QV_SRV(0)) uniform sampler2D Sampler_sPostInput0;
layout(location = 0) in vec2 vTexCoord;
layout(location = 0) out vec4 outColor;

float Luma(vec3 c) { return dot(c, vec3(0.299, 0.587, 0.114)); }

vec4 At(ivec2 p) {
    ivec2 size = textureSize(Sampler_sPostInput0, 0);
    return texelFetch(Sampler_sPostInput0, clamp(p, ivec2(0), size - 1), 0);
}

float LumaAt(ivec2 p) { return Luma(At(p).rgb); }

const int kSearchSteps = 8;
const float kStep[kSearchSteps] = float[](1.0, 1.0, 1.0, 2.0, 2.0, 2.0, 4.0, 8.0);

void main() {
    ivec2 p = ivec2(gl_FragCoord.xy);
    vec4 centre = At(p);
    float m = Luma(centre.rgb);
    float n = LumaAt(p + ivec2(0, 1)), s = LumaAt(p - ivec2(0, 1));
    float e = LumaAt(p + ivec2(1, 0)), w = LumaAt(p - ivec2(1, 0));
    float hi = max(m, max(max(n, s), max(e, w)));
    float lo = min(m, min(min(n, s), min(e, w)));
    float contrast = hi - lo;
    if (contrast < max(0.0312, 0.125 * hi)) {
        outColor = centre;
        return;
    }
    float ne = LumaAt(p + ivec2(1, 1)), nw = LumaAt(p + ivec2(-1, 1));
    float se = LumaAt(p + ivec2(1, -1)), sw = LumaAt(p + ivec2(-1, -1));

    float mean = (2.0 * (n + s + e + w) + (ne + nw + se + sw)) / 12.0;
    float sub = clamp(abs(mean - m) / contrast, 0.0, 1.0);
    float subSmooth = smoothstep(0.0, 1.0, sub);
    float subAmount = subSmooth * subSmooth * 0.75;

    float horizontal = abs(n + s - 2.0 * m) * 2.0 + abs(ne + se - 2.0 * e) + abs(nw + sw - 2.0 * w);
    float vertical = abs(e + w - 2.0 * m) * 2.0 + abs(ne + nw - 2.0 * n) + abs(se + sw - 2.0 * s);
    bool horizontalEdge = horizontal >= vertical;
    // Across the edge: towards the steeper of the two neighbours; along it:
    // the other axis.
    float towards = horizontalEdge ? n : e, away = horizontalEdge ? s : w;
    ivec2 axis = horizontalEdge ? ivec2(0, 1) : ivec2(1, 0);
    bool steeperTowards = abs(towards - m) >= abs(away - m);
    ivec2 across = steeperTowards ? axis : -axis;
    float pair = steeperTowards ? towards : away;
    float gradient = max(abs(towards - m), abs(away - m));
    ivec2 along = horizontalEdge ? ivec2(1, 0) : ivec2(0, 1);

    // Follow the line between the pixel and its pair both ways to the ends
    // of the step.
    float edgeMean = 0.5 * (m + pair);
    float limit = 0.25 * gradient;
    float distNeg = 0.0, distPos = 0.0, endNeg = 0.0, endPos = 0.0;
    bool doneNeg = false, donePos = false;
    for (int i = 0; i < kSearchSteps && !(doneNeg && donePos); ++i) {
        if (!doneNeg) {
            distNeg += kStep[i];
            ivec2 q = p - along * int(distNeg);
            endNeg = 0.5 * (LumaAt(q) + LumaAt(q + across)) - edgeMean;
            doneNeg = abs(endNeg) >= limit;
        }
        if (!donePos) {
            distPos += kStep[i];
            ivec2 q = p + along * int(distPos);
            endPos = 0.5 * (LumaAt(q) + LumaAt(q + across)) - edgeMean;
            donePos = abs(endPos) >= limit;
        }
    }
    bool nearerNeg = distNeg < distPos;
    float nearest = min(distNeg, distPos);
    float endNearest = nearerNeg ? endNeg : endPos;
    // Only the end whose far side differs from the edge's mean the way this
    // pixel does is where the step turns towards this pixel's side.
    bool goodSpan = (endNearest < 0.0) != (m - edgeMean < 0.0);
    float spanAmount = goodSpan ? 0.5 - nearest / (distNeg + distPos) : 0.0;

    float amount = max(spanAmount, subAmount);
    outColor = mix(centre, At(p + across), amount);
}
