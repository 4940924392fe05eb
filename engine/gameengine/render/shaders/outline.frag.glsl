// The brush outline family: screen-space outlines of the scene from its
// depth, blurred and brought back onto the scene colour.
//
// FX_CreateOutlineSrc (OUTLINE_SRC): the outline source, 1 where the view
// depth (Sampler_sLinearDepthMap, red) jumps by more than 2 % of its own
// towards a neighbour (a silhouette), else 0, in red.
// FX_CreateOutlineSrcQuarter (OUTLINE_SRC_QUARTER): input 0 (the source,
// or the scene colour) at half size, the largest red of the 2 x 2 texels
// under each output texel, or of its luma where that is larger (a scene
// colour input).
// FX_CreateOutline (OUTLINE_CREATE): the outline, where the half-size
// source (input 1) changes: its largest less its smallest value over the
// 3 x 3 texels around, at most 1.
// FX_GaussianBlur_Outline (OUTLINE_BLUR): input 0 blurred by the 3 x 3
// binomial kernel into a smaller target.
// FX_BlurUp (OUTLINE_BLUR_UP): input 0 plus half the smaller blur (input
// 1) read bilinearly, at most 1.
// FX_BrushOutline (OUTLINE_BRUSH): the brush offset target: a small
// texture-space offset along the outline's gradient (red, green) and the
// outline itself (blue).
// FX_BrushOutline_Simple (OUTLINE_BRUSH_SIMPLE): the scene colour (input
// 1) darkened by the outline (input 0): colour x (1 - 0.8 outline).
// FX_BrushOffsetApply (OUTLINE_OFFSET_APPLY): the scene colour (input 0)
// read at the offset of the brush offset target (input 1) and darkened by
// its outline as above.
// FX_BrushOutlineBlurPrepare and FX_BrushOutlineBlur (OUTLINE_FILTER): the
// scene colour (input 0) softened where the outline (input 1) is: a 3 x 3
// box of depth-alike taps (input 2, the linear depth) mixed in by the
// outline's strength.
layout(location = 0) in vec2 vTexCoord;
layout(location = 0) out vec4 outColor;
#if defined(OUTLINE_SRC)
layout(binding = QV_SRV(0)) uniform sampler2D Sampler_sLinearDepthMap;
#else
layout(binding = QV_SRV(0)) uniform sampler2D Sampler_sPostInput0;
#endif
#if defined(OUTLINE_CREATE) || defined(OUTLINE_BLUR_UP) || defined(OUTLINE_BRUSH_SIMPLE) || defined(OUTLINE_OFFSET_APPLY) || defined(OUTLINE_FILTER)
layout(binding = QV_SRV(1)) uniform sampler2D Sampler_sPostInput1;
#endif
#ifdef OUTLINE_FILTER
layout(binding = QV_SRV(2)) uniform sampler2D Sampler_sPostInput2;
#endif

float Luma(vec3 c) { return dot(c, vec3(0.299, 0.587, 0.114)); }

void main() {
#if defined(OUTLINE_SRC)
    vec2 texel = 1.0 / vec2(textureSize(Sampler_sLinearDepthMap, 0));
    float depth = texture(Sampler_sLinearDepthMap, vTexCoord).r;
    float edge = 0.0;
    for (int i = 0; i < 4; ++i) {
        vec2 o = vec2(i == 0 ? 1 : i == 1 ? -1 : 0, i == 2 ? 1 : i == 3 ? -1 : 0) * texel;
        if (texture(Sampler_sLinearDepthMap, vTexCoord + o).r - depth > 0.02 * max(abs(depth), 1e-4)) edge = 1.0;
    }
    outColor = vec4(edge, 0.0, 0.0, 1.0);
#elif defined(OUTLINE_SRC_QUARTER)
    vec2 texel = 1.0 / vec2(textureSize(Sampler_sPostInput0, 0));
    float best = 0.0;
    for (int i = 0; i < 4; ++i) {
        vec4 v = texture(Sampler_sPostInput0, vTexCoord + (vec2(i & 1, i >> 1) - 0.5) * texel);
        best = max(best, max(v.r, Luma(v.rgb)));
    }
    outColor = vec4(best, 0.0, 0.0, 1.0);
#elif defined(OUTLINE_CREATE)
    vec2 texel = 1.0 / vec2(textureSize(Sampler_sPostInput1, 0));
    float hi = 0.0, lo = 1e30;
    for (int y = -1; y <= 1; ++y)
        for (int x = -1; x <= 1; ++x) {
            float v = texture(Sampler_sPostInput1, vTexCoord + vec2(x, y) * texel).r;
            hi = max(hi, v);
            lo = min(lo, v);
        }
    outColor = vec4(clamp(hi - lo, 0.0, 1.0), 0.0, 0.0, 1.0);
#elif defined(OUTLINE_BLUR)
    vec2 texel = 1.0 / vec2(textureSize(Sampler_sPostInput0, 0));
    vec4 sum = vec4(0.0);
    for (int y = -1; y <= 1; ++y)
        for (int x = -1; x <= 1; ++x)
            sum += (x == 0 ? 0.5 : 0.25) * (y == 0 ? 0.5 : 0.25) * texture(Sampler_sPostInput0, vTexCoord + vec2(x, y) * texel);
    outColor = sum;
#elif defined(OUTLINE_BLUR_UP)
    outColor = min(texture(Sampler_sPostInput0, vTexCoord) + 0.5 * texture(Sampler_sPostInput1, vTexCoord), vec4(1.0));
#elif defined(OUTLINE_BRUSH)
    vec2 texel = 1.0 / vec2(textureSize(Sampler_sPostInput0, 0));
    float c = texture(Sampler_sPostInput0, vTexCoord).r;
    vec2 g = vec2(texture(Sampler_sPostInput0, vTexCoord + vec2(texel.x, 0.0)).r -
                      texture(Sampler_sPostInput0, vTexCoord - vec2(texel.x, 0.0)).r,
                  texture(Sampler_sPostInput0, vTexCoord + vec2(0.0, texel.y)).r -
                      texture(Sampler_sPostInput0, vTexCoord - vec2(0.0, texel.y)).r);
    outColor = vec4(0.5 + 0.25 * g, c, 1.0);
#elif defined(OUTLINE_BRUSH_SIMPLE)
    vec4 scene = texture(Sampler_sPostInput1, vTexCoord);
    outColor = vec4(scene.rgb * (1.0 - 0.8 * clamp(texture(Sampler_sPostInput0, vTexCoord).r, 0.0, 1.0)), scene.a);
#elif defined(OUTLINE_OFFSET_APPLY)
    vec4 brush = texture(Sampler_sPostInput1, vTexCoord);
    vec2 texel = 1.0 / vec2(textureSize(Sampler_sPostInput0, 0));
    vec4 scene = texture(Sampler_sPostInput0, vTexCoord + (brush.rg - 0.5) * 4.0 * texel);
    outColor = vec4(scene.rgb * (1.0 - 0.8 * clamp(brush.b, 0.0, 1.0)), scene.a);
#elif defined(OUTLINE_FILTER)
    vec2 texel = 1.0 / vec2(textureSize(Sampler_sPostInput0, 0));
    float outline = clamp(texture(Sampler_sPostInput1, vTexCoord).r, 0.0, 1.0);
    float depth = texture(Sampler_sPostInput2, vTexCoord).r;
    vec4 centre = texture(Sampler_sPostInput0, vTexCoord);
    vec4 sum = vec4(0.0);
    float total = 0.0;
    for (int y = -1; y <= 1; ++y)
        for (int x = -1; x <= 1; ++x) {
            vec2 uv = vTexCoord + vec2(x, y) * texel;
            if (abs(texture(Sampler_sPostInput2, uv).r - depth) > 0.02 * max(abs(depth), 1e-4)) continue;
            sum += texture(Sampler_sPostInput0, uv);
            total += 1.0;
        }
    outColor = mix(centre, total > 0.0 ? sum / total : centre, outline);
#endif
}
