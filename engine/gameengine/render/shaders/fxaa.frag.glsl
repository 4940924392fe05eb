// FX_FXAA: the presented picture (input 0) with its aliased edges softened.
// Per pixel: the luma (Rec. 601 weights of the colour) of the pixel and its
// four neighbours; where their contrast is under max(0.0312, 0.125 x the
// brightest) nothing changes. Otherwise the edge runs across the axis of
// the larger luma gradient, and the pixel is blended with the neighbour on
// the steeper side by the sub-pixel amount: how far the pixel differs from
// the mean of its eight neighbours (the corners weighted half) relative to
// the local contrast, smoothed and at most 0.75, halved. A hard diagonal edge thus
// gets intermediate values on both sides; flat areas stay as they are.
layout(binding = QV_SRV(0)) uniform sampler2D Sampler_sPostInput0;
layout(location = 0) in vec2 vTexCoord;
layout(location = 0) out vec4 outColor;

float Luma(vec3 c) { return dot(c, vec3(0.299, 0.587, 0.114)); }

vec4 At(ivec2 p) {
    ivec2 size = textureSize(Sampler_sPostInput0, 0);
    return texelFetch(Sampler_sPostInput0, clamp(p, ivec2(0), size - 1), 0);
}

void main() {
    ivec2 p = ivec2(gl_FragCoord.xy);
    vec4 centre = At(p);
    float m = Luma(centre.rgb);
    float n = Luma(At(p + ivec2(0, 1)).rgb), s = Luma(At(p - ivec2(0, 1)).rgb);
    float e = Luma(At(p + ivec2(1, 0)).rgb), w = Luma(At(p - ivec2(1, 0)).rgb);
    float hi = max(m, max(max(n, s), max(e, w)));
    float lo = min(m, min(min(n, s), min(e, w)));
    float contrast = hi - lo;
    if (contrast < max(0.0312, 0.125 * hi)) {
        outColor = centre;
        return;
    }
    float ne = Luma(At(p + ivec2(1, 1)).rgb), nw = Luma(At(p + ivec2(-1, 1)).rgb);
    float se = Luma(At(p + ivec2(1, -1)).rgb), sw = Luma(At(p + ivec2(-1, -1)).rgb);
    float mean = (2.0 * (n + s + e + w) + (ne + nw + se + sw)) / 12.0;
    float sub = clamp(abs(mean - m) / contrast, 0.0, 1.0);
    float amount = min(smoothstep(0.0, 1.0, sub), 0.75);
    float horizontal = abs(n + s - 2.0 * m) * 2.0 + abs(ne + se - 2.0 * e) + abs(nw + sw - 2.0 * w);
    float vertical = abs(e + w - 2.0 * m) * 2.0 + abs(ne + nw - 2.0 * n) + abs(se + sw - 2.0 * s);
    ivec2 across;
    if (horizontal >= vertical)
        across = abs(n - m) >= abs(s - m) ? ivec2(0, 1) : ivec2(0, -1);
    else
        across = abs(e - m) >= abs(w - m) ? ivec2(1, 0) : ivec2(-1, 0);
    outColor = mix(centre, At(p + across), 0.5 * amount);
}
