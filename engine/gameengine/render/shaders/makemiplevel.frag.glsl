// MakeMipLevel and its blur variants: the next mip level from the one
// above, as a box filter or a three-tap blur along one axis (the step in
// the simple block's first texture-matrix row).
QV_PARAMETER_BLOCK(BufferSimple, 2);
layout(binding = QV_SRV(0)) uniform sampler2D Sampler_sPostInput0;
layout(location = 0) in vec2 vTexCoord;
layout(location = 0) out vec4 outColor;

void main() {
#if defined(MAKE_MIP_LEVEL_BLUR_H) || defined(MAKE_MIP_LEVEL_BLUR_V)
#ifdef MAKE_MIP_LEVEL_BLUR_H
    vec2 step = vec2(sTextureMatrix0.x, 0.0);
#else
    vec2 step = vec2(0.0, sTextureMatrix0.y);
#endif
    outColor = 0.25 * texture(Sampler_sPostInput0, vTexCoord - step) + 0.5 * texture(Sampler_sPostInput0, vTexCoord) +
               0.25 * texture(Sampler_sPostInput0, vTexCoord + step);
#else
    outColor = texture(Sampler_sPostInput0, vTexCoord);
#endif
}
